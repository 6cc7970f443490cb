#!/usr/bin/env bash
# Processor time per tick, and ticks a second, of the intro at 1280x1024 on the processor path:
# the Windows program under Wine against the native Linux program, one after the other in the
# same run on the same private X server. A figure, never a verdict.
#
#   windows-bench.sh WIN_BUILD LINUX_VORTANE [SECONDS]     (default 20 s each)
#
# Both programs report their frames and processor time at exit (VORTANE_DEBUG=1). Under Wine,
# wineserver's share of the work is not counted in the program's own time: it is measured
# apart from its /proc entry.
build=$(cd "$1" && pwd) native=$2 seconds=${3:-20}
deps_set=--windows
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../tests/lib/harness.sh"
need xdotool:xdotool bc:bc
start_wine "$build/bench"

window_shown() {
    window=$(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ]
}

run() { # NAME COMMAND...: prints "NAME frames seconds processor"
    local name=$1 log=$build/bench/$1.log
    window=""
    shift
    env SDL_RENDER_DRIVER=software VORTANE_DEBUG=1 "$@" >"$log" 2>&1 &
    local pid=$!
    wait_step=0.2 wait_until "$patience" window_shown || true
    sleep "$seconds"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key Escape
    wait "$pid" || true
    sed -n 's/.* \([0-9]*\) frames in \([0-9.]*\) s, \([0-9.]*\) s processor time.*/'"$name"' \1 \2 \3/p' "$log"
}

# This prefix's wineserver (others may run theirs), its user and system clock ticks so far.
server_ticks() {
    local p
    for p in $(pgrep -x 'wineserver(64)?'); do
        if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            awk '{print $14 + $15}' "/proc/$p/stat"
            return
        fi
    done
    echo 0
}
linux=$(run linux "$native")
wineserver -p # stays up until killed at the end, so its time can be read after the run
sleep 1
before=$(server_ticks)
wine=$(run wine wine "$build/vortane.exe")
server=$(echo "($(server_ticks) - $before) / $(getconf CLK_TCK)" | bc -l)
echo "$linux"
echo "$wine (wineserver $(printf %.3f "$server") s)"
read -r _ lf _ lp <<<"$linux"
read -r _ wf _ wp <<<"$wine"
printf 'processor ms per tick: linux %.3f, wine %.3f, wine with wineserver %.3f; ratio %.2f (%.2f)\n' \
    "$(echo "1000 * $lp / $lf" | bc -l)" "$(echo "1000 * $wp / $wf" | bc -l)" \
    "$(echo "1000 * ($wp + $server) / $wf" | bc -l)" \
    "$(echo "($wp / $wf) / ($lp / $lf)" | bc -l)" "$(echo "(($wp + $server) / $wf) / ($lp / $lf)" | bc -l)"
# The 16 ms tick runs at 62.5 a second at most: the next tick is due 16 ms after this one
# began, so each late wake-up takes it below.
read -r _ _ ls _ <<<"$linux"
read -r _ _ ws _ <<<"$wine"
printf 'ticks a second: linux %.2f, wine %.2f\n' "$(echo "$lf / $ls" | bc -l)" \
    "$(echo "$wf / $ws" | bc -l)"
