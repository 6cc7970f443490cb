#!/usr/bin/env bash
# The web page's figures, in one run: sizes (plain, gzipped, brotli), click to the first
# picture, ticks a second at the browser's animation frames, and main-thread time per tick in
# chromium (in animation frames, and in the sound's messages) against the native tick
# (bench_tick, 1:1 window), each as a median with its range over five windows or repetitions.
# The page's time is taken twice in the same windows: wall-clock, as the program reads it
# around its turns, and processor time, as chromium's trace gives it for the main thread's
# callbacks; the native tick is processor time.
#
#   web-bench.sh [WEB_BUILD [NATIVE_BUILD]]    (defaults build-web, build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=${1:-$root/build-web}
native=${2:-$root/build}
"$root/scripts/web.sh" "$web" >/dev/null
"$root/tests/web/browser_smoke.sh" "$web" >/dev/null

echo "== sizes (bytes: plain, gzip -9, brotli -q 11)"
code=0
code_br=0
site=0
for path in "$web"/site/*; do
    f=$(basename "$path")
    plain=$(stat -c %s "$path")
    packed=$(gzip -9c "$path" | wc -c)
    br=$(node -e 'const z = require("zlib"), d = require("fs").readFileSync(process.argv[1]);
        process.stdout.write(String(z.brotliCompressSync(d, { params: {
            [z.constants.BROTLI_PARAM_QUALITY]: 11 } }).length))' "$path")
    echo "$f $plain $packed $br"
    site=$((site + packed))
    case $f in
    *.js | *.wasm)
        code=$((code + packed))
        code_br=$((code_br + br))
        ;;
    esac
done
echo "the page's code (every .js and .wasm): $code gzipped, $code_br brotli"
echo "the whole site, gzipped: $site"

# The machine's load (1, 5 and 15 minutes) beside the figures it weighs on.
echo "== the page in chromium (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
page=$("$root/tests/web/page_test.sh" figures "$web" | grep -v 'unexpected operator')
echo "$page"
echo "(load after: $(cut -d' ' -f1-3 /proc/loadavg))"

echo "== the native tick (five repetitions)"
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVORTANE_BENCH=ON >/dev/null
cmake --build "$native" -j "${JOBS:-2}" --target bench_tick >/dev/null
# CPU time of each repetition: on a busy machine wall time counts other processes too. (So the
# ratio with the browser's wall-clock figure errs against the browser.)
mapfile -t ticks < <("$native/bench/bench_tick" --benchmark_filter='BM_IntroTick/1$' \
    --benchmark_repetitions=5 --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /^"?BM_IntroTick\/1"?$/ { print $4 }')
echo "native tick (bench_tick, 1:1), us: ${ticks[*]}"
# Medians and ranges; a ratio's range pairs the browser's extremes with the native's.
read -r n_med n_min n_max < <(printf '%s\n' "${ticks[@]}" | sort -g |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')
figure() { # the median and range the page printed on its line starting $1: "median min max", ms
    echo "$page" | awk -v what="$1" 'index($0, what) == 1 {
        r = $NF; gsub(/[()]/, "", r); split(r, x, "-"); print $(NF - 1), x[1], x[2] }'
}
read -r f_med f_min f_max < <(figure 'main-thread ms per tick in animation frames')
read -r s_med s_min s_max < <(figure 'main-thread ms per tick in sound messages')
read -r fc_med fc_min fc_max < <(figure 'main-thread processor ms per tick in animation frames')
read -r sc_med sc_min sc_max < <(figure 'main-thread processor ms per tick in sound messages')
ratio() { # browser ms median, min, max against the native tick in us
    awk -v m="$1" -v lo="$2" -v hi="$3" -v nm="$n_med" -v nl="$n_min" -v nh="$n_max" \
        'BEGIN { printf "%.2f (%.2f-%.2f)", m * 1000 / nm, lo * 1000 / nh, hi * 1000 / nl }'
}
echo "native tick, us: median $n_med (range $n_min-$n_max)"
sum() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
echo "browser / native per tick, in animation frames, wall-clock: $(ratio "$f_med" "$f_min" "$f_max")"
echo "browser / native per tick, in animation frames, processor: $(ratio "$fc_med" "$fc_min" "$fc_max")"
echo "browser / native per tick, frames and sound, wall-clock: $(ratio "$(sum "$f_med" "$s_med")" \
    "$(sum "$f_min" "$s_min")" "$(sum "$f_max" "$s_max")")"
echo "browser / native per tick, frames and sound, processor: $(ratio "$(sum "$fc_med" "$sc_med")" \
    "$(sum "$fc_min" "$sc_min")" "$(sum "$fc_max" "$sc_max")")"
