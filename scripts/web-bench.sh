#!/usr/bin/env bash
# The web page's figures, in one run: sizes (plain and gzipped), click to the first picture,
# ticks a second at the browser's animation frames, and main-thread time per tick in chromium
# against the native tick (bench_tick, 1:1 window) as a ratio.
#
#   web-bench.sh [WEB_BUILD [NATIVE_BUILD]]    (defaults build-web, build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=${1:-$root/build-web}
native=${2:-$root/build}
"$root/scripts/web.sh" "$web" >/dev/null
"$root/tests/web/browser_smoke.sh" "$web" >/dev/null

echo "== sizes (bytes, gzip -9)"
total=0
for f in index.html vortane.js vortane.wasm; do
    plain=$(stat -c %s "$web/site/$f")
    packed=$(gzip -9c "$web/site/$f" | wc -c)
    echo "$f $plain $packed"
    [ "$f" = index.html ] || total=$((total + packed))
done
echo "vortane.js + vortane.wasm gzipped: $total"

echo "== the page in chromium"
page=$("$root/tests/web/page_test.sh" figures "$web" | grep -v 'unexpected operator')
echo "$page"

echo "== the native tick"
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVORTANE_BENCH=ON >/dev/null
cmake --build "$native" -j "${JOBS:-2}" --target bench_tick >/dev/null
tick=$("$native/bench/bench_tick" --benchmark_filter='BM_IntroTick/1$' --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_IntroTick\/1"?,/ { print $4; exit }')
echo "native tick (bench_tick, 1:1): $tick us"
web_ms=$(echo "$page" | awk '/main-thread ms per tick/ { print $NF }')
awk -v w="$web_ms" -v n="$tick" 'BEGIN { printf "browser / native time per tick: %.2f\n", (w * 1000) / n }'
