#!/usr/bin/env bash
# Runs the music library's fuzz target for a bounded time: fuzz.sh BUILD_DIR SECONDS.
# Starts from generated modules of each tracker format, the intro's module and every kept
# regression case; a crashing, leaking or hanging input found is copied into the regression
# folder, which the test suite replays, and the run fails so it is noticed.
set -euo pipefail
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
regressions=$root/tests/bassmod/hostile
corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$artifacts" "$regressions"
"$build/tests/fuzz/fuzz_bassmod_seeds" "$corpus"
cp "$root/assets/module.mod" "$corpus/seed-intro.mod"
before=$(find "$artifacts" -mindepth 1 -maxdepth 1 | wc -l)

# One worker per core at most; -timeout catches a load or a quarter second of mixing that
# takes seconds (a hang), -rss_limit_mb a runaway allocation.
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_bassmod" "$corpus" "$regressions" \
    -dict="$root/tests/fuzz/modules.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?

found=$(find "$artifacts" -mindepth 1 -maxdepth 1 | wc -l)
if [ "$found" -gt "$before" ] || [ "$status" -ne 0 ]; then
    for f in "$artifacts"/*; do
        [ -e "$f" ] && cp -n "$f" "$regressions/$(basename "$f")"
    done
    echo "fuzz: findings copied into $regressions (status $status)" >&2
    exit 1
fi
echo "fuzz: nothing found in ${seconds} s"
