#!/usr/bin/env bash
# The intro under a window manager (openbox on a virtual X display).
#
#   run_wm.sh VORTANE VORTANE_RENDER CHECK
#
# CHECK:
#   alt-f4  Alt+F4 (the window manager's close) ends the intro like Escape: status 0, the
#           payload files gone
#   focus   another window taking the focus pauses the scene (two screenshots 1 s apart show
#           the same tick) while the music plays on (its recording is not silent then);
#           taking the focus back resumes the scene, with no burst of ticks (never more than
#           one tick per 16 ms since the focus came back, however slow the machine)
set -euo pipefail
vortane=$1 render=$2 check=$3
# shellcheck source=tests/e2e/desktop.sh
. "$(dirname "$0")/desktop.sh"

need Xvfb:xvfb xdotool:xdotool openbox:openbox xmessage:x11-utils xprop:x11-utils
need_python numpy:python3-numpy

private wm
start_xvfb
start_openbox

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/rec.raw
render_frames
start_intro
"$py" "$here/firstframe.py" "$patience" >"$work/frame" || fail "the scene never came on screen"
window=$(xdotool search --onlyvisible --name '^Vortane$' | tail -n 1)
[ -n "$window" ] || fail "no Vortane window"

shot() { import -window root -depth 8 "$work/$1.ppm"; }

case "$check" in
alt-f4)
    sleep 0.5
    payload_present
    xdotool key --clearmodifiers alt+F4
    wait_intro
    payload_gone
    ;;
focus)
    wait_glyphs 1 import -window root -depth 8
    # Another window, in the corner; the window manager gives it the focus.
    xmessage -geometry 240x60+0+0 "another window" &
    track $!
    other=""
    other_shown() {
        other=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -n 1) || true
        [ -n "$other" ]
    }
    wait_until "$patience" other_shown || fail "the other window did not appear"
    xdotool windowactivate --sync "$other"
    eval "$(xdotool getwindowgeometry --shell "$other")"
    # The other window with its frame, and the intro's first frame after losing the focus.
    mask="0,0,$((X + WIDTH + 16)),$((Y + HEIGHT + 16))"
    # The intro may take a moment to hear of the focus change on a busy machine: the scene
    # must come to stand, two screenshots 1 s apart showing the same tick.
    paused=""
    scene_stands() {
        read -r paused_from _ <<<"$("$py" "$here/recpos.py" "$work/rec.raw")"
        shot paused1
        sleep 1
        shot paused2
        read -r paused_to _ <<<"$("$py" "$here/recpos.py" "$work/rec.raw")"
        paused=$(tick_of "$work/paused1.ppm" --same "$work/paused2.ppm" --mask "$mask") || paused=""
        [ -n "$paused" ]
    }
    wait_until "$patience" scene_stands || fail "the scene did not pause"
    "$py" "$here/sound_check.py" level "$work/rec.raw" --from "$paused_from" --to "$paused_to" ||
        fail "the music did not play on while the scene paused"
    back=$EPOCHREALTIME
    xdotool windowactivate --sync "$window"
    # Screenshots until the scene has moved on; each is bounded by the ticks that 16 ms steps
    # since the focus came back allow.
    resumed=""
    scene_moves_on() {
        shot resumed
        done_at=$EPOCHREALTIME
        r=$(tick_of "$work/resumed.ppm") || fail "no full picture after taking the focus back"
        most=$(awk -v a="$back" -v b="$done_at" 'BEGIN { printf "%d", 1 + (b - a) / 0.016 }')
        [ $((r - paused)) -le "$most" ] ||
            fail "a burst of ticks: $((r - paused)) ticks in at most $most ticks' time"
        [ "$r" -gt "$paused" ] && resumed=$r
    }
    sleep 0.5
    wait_step=0.5 wait_until "$patience" scene_moves_on ||
        fail "the scene did not resume (still tick $paused)"
    echo "paused at tick $paused; tick $resumed after the focus came back (at most $most ticks could pass)"
    ;;
*) fail "unknown check $check" ;;
esac
pass "openbox $check"
