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
exit $status
