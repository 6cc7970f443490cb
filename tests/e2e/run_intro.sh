#!/usr/bin/env bash
# Runs the built intro as a user would, on a virtual X display, and checks what it does.
#
#   run_intro.sh VORTANE SCENARIO
#
# Scenarios:
#   screen       the window covers the screen, black at the edges, the scene in the middle;
#                a letter key does nothing; Escape ends it with status 0
#   shift-escape Shift+Escape ends it the same way
#   music        with SDL's disk audio driver: Escape once a second of music is written, the
#                recorded sound is not silent and both payload files are gone
#   early-exit   Escape after 0.5 s: both payload files stay
set -euo pipefail

vortane=$1
scenario=$2
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
fail_logs+=("$work/out.log")

start_xvfb 1280x1024
unset WAYLAND_DISPLAY
xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer"

# shellcheck source=tests/e2e/intro_env.sh
. "$(dirname "$0")/intro_env.sh"

"$vortane" >"$work/out.log" 2>&1 &
pid=$!
track "$pid"

# The window that is on screen (the renderer may replace the first one SDL makes).
window_shown() {
    window=$(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | tail -n 1 || true)
    [ -n "$window" ]
}
find_window() { wait_until "$patience" window_shown || fail "no Vortane window appeared"; }
find_window
sleep 0.5
find_window
xdotool windowfocus --sync "$window" 2>/dev/null || true

# Presses keys, then waits for the intro to end; returns its status.
press_and_wait() {
    xdotool key --clearmodifiers "$@"
    wait_exit "$pid"
    return "$status"
}

case "$scenario" in
screen)
    sleep 2
    import -window root "$work/screen.png"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$X$Y" = 00 ] && [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ] ||
        fail "window is ${WIDTH}x${HEIGHT} at $X,$Y, not the whole 1280x1024 screen"
    for corner in 0,0 1279,0 0,1023 1279,1023; do
        sum=$(convert "$work/screen.png" -format "%[fx:p{$corner}.r+p{$corner}.g+p{$corner}.b]" info:)
        [ "$sum" = 0 ] || fail "corner $corner is not black ($sum)"
    done
    # The scene follows about 1.6 s after start-up (later in a sanitizer build).
    scene_shown() {
        import -window root "$work/screen.png"
        mean=$(convert "$work/screen.png" -crop 1280x400+0+100 -colorspace gray -format "%[fx:mean]" info:)
        awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }'
    }
    wait_step=0.2 wait_until "$patience" scene_shown || fail "the scene never came on screen (mean $mean)"
    xdotool key a
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "a letter key ended the intro"
    status=0
    press_and_wait Escape || status=$?
    [ "$status" = 0 ] || fail "exit status $status"
    ;;
shift-escape)
    sleep 1
    status=0
    press_and_wait shift+Escape || status=$?
    [ "$status" = 0 ] || fail "exit status $status"
    ;;
music)
    # The music starts on tick 100, 1.6 s in on an idle machine and later on a busy one or in a
    # sanitizer build: wait for a second of it (44.1 kHz, 16-bit stereo) rather than a set time.
    second_of_music() {
        [ "$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)" -ge 176400 ] && return 0
        alive "$pid" || fail "the intro ended before its music"
        return 1
    }
    wait_until "$patience" second_of_music || true
    [ -f "$payload/BassMod.DLL" ] && [ -f "$payload/Module.MOD" ] || fail "payload files missing while running"
    status=0
    press_and_wait Escape || status=$?
    [ "$status" = 0 ] || fail "exit status $status"
    [ ! -e "$payload/BassMod.DLL" ] || fail "library file left behind"
    [ ! -e "$payload/Module.MOD" ] || fail "module file left behind"
    [ -s "$work/audio.raw" ] || fail "no sound was written"
    peak=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/audio.raw" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')
    awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "the sound is silent (peak $peak)"
    ;;
early-exit)
    sleep 0.5
    status=0
    press_and_wait Escape || status=$?
    [ "$status" = 0 ] || fail "exit status $status"
    [ -f "$payload/BassMod.DLL" ] || fail "library file was deleted"
    [ -f "$payload/Module.MOD" ] || fail "module file was deleted"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
pass "$scenario"
