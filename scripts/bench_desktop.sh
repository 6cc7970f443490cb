#!/usr/bin/env bash
# The intro's timing on real sound servers, as figures: the same runs as the end-to-end sound
# tests (tests/e2e/run_sound.sh), several times each, with what they measured collected.
#
#   bench_desktop.sh BUILD [RUNS]
#
# Per server: gaps and clicks a minute of music, when the music starts after the first (black)
# frame and against the first picture (tick 100 and 101), the last sound after Escape, Escape
# to exit, and how long the machine itself stalled. Median and range over RUNS (default 3).
# These depend on the machine and its load, so they are measured here, never failed in tests.
set -euo pipefail
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
servers=(pulseaudio pipewire pipewire-pulse)
# Interleaved, so a change in the machine's load touches every server alike.
for ((r = 1; r <= runs; r++)); do
    for s in "${servers[@]}"; do
        VORTANE_FIGURES=$out/$s.$r "$here/tests/e2e/run_sound.sh" "$build/vortane" \
            "$build/tools/modwav" "$here/assets/module.mod" "$s" play >"$out/$s.$r.log" 2>&1 ||
            { echo "run $r on $s failed:"; tail -n 5 "$out/$s.$r.log"; }
    done
done
python3 - "$out" "$runs" "${servers[@]}" <<'PY'
import collections, statistics, sys
out, runs, servers = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
names = ["gaps_per_min", "clicks_per_min", "start_after_black_s", "start_from_picture_s",
         "last_sound_after_key_s", "escape_to_exit_s", "stalled_s_per_min", "start_after_exec_s"]
print(f"| figure ({runs} runs: median, min-max) | " + " | ".join(servers) + " |")
print("|---|" + "---|" * len(servers))
table = {}
for s in servers:
    f = collections.defaultdict(list)
    for r in range(1, runs + 1):
        try:
            for line in open(f"{out}/{s}.{r}"):
                name, value = line.split()
                f[name].append(float(value))
        except OSError:
            pass
    table[s] = f
for n in names:
    cells = []
    for s in servers:
        v = table[s].get(n)
        cells.append(f"{statistics.median(v):.3g} ({min(v):.3g}-{max(v):.3g})" if v else "-")
    print(f"| {n} | " + " | ".join(cells) + " |")
PY
