#!/usr/bin/env bash
# Runs every benchmark program the build made.
set -euo pipefail
build=${1:-build}
status=0
seen=""
# The whole tick first, then the parts.
for b in "$build"/bench/bench_tick "$build"/bench/bench_*; do
    case " $seen " in *" $b "*) continue ;; esac
    seen="$seen $b"
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true || status=1
done
# The intro's timing through real sound servers (gaps, clicks, start of the music, Escape).
echo "== bench_desktop"
"$(dirname "$0")/bench_desktop.sh" "$build" || status=1
exit $status
