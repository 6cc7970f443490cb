#!/usr/bin/env bash
# The intro on a Wayland desktop: a headless sway compositor of its own, no X server at all.
#
#   run_wayland.sh VORTANE VORTANE_RENDER
#
# With only WAYLAND_DISPLAY set, SDL picks Wayland by itself (the window is an xdg-shell
# client, full screen); the picture covers the output 4:3-centred with black bars and equals
# the renderer's frame of the same tick, sharp-scaled, within one level, with no pointer over
# it; a letter does not end the intro (the compositor's keys are told apart by key symbol);
# Escape ends it with status 0, and the payload files go as on X11.
set -euo pipefail
vortane=$1 render=$2
# shellcheck source=tests/e2e/desktop.sh
. "$(dirname "$0")/desktop.sh"

need sway:sway swaymsg:sway grim:grim wtype:wtype setpriv:util-linux
need_python numpy:python3-numpy

start_sway 1920x1080
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw

# How the intro's window stands in the compositor: "shell fullscreen_mode", or nothing.
window_state() {
    swaymsg -t get_tree | "$py" -c '
import json, sys
def walk(n):
    if n.get("app_id") == "vortane" or n.get("name") == "Vortane":
        print(n.get("shell"), n.get("fullscreen_mode"))
        sys.exit()
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}

# Whether a screenshot shows anything but black.
lit() { "$py" -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(d[d.index(b"255\n") + 4:].count(0) == len(d) - d.index(b"255\n") - 4)' "$1"; }

render_frames
# The intro runs as this user: its temporary directory is its own, not the compositor's (a
# parent that belongs to someone else is refused, as it would let them move the payload away).
mkdir -p "$work/intro-tmp"
chmod 0700 "$work/intro-tmp"
export TMPDIR=$work/intro-tmp
start_intro
state=""
window_seen() {
    state=$(window_state)
    [ -n "$state" ] && return 0
    alive "$pid" || fail "the intro ended by itself"
    return 1
}
wait_until "$patience" window_seen || true
[ "$state" = "xdg_shell 1" ] || fail "no full-screen Wayland window (\"$state\")"

# The scene: the first picture comes on tick 101.
scene_lit() { grim -t ppm "$work/shot.ppm" && lit "$work/shot.ppm"; }
wait_step=0.05 wait_until "$patience" scene_lit || fail "the scene never came on screen"
payload_present
# A pointer, if the seat has one, goes over the middle of the picture, and the screenshot
# includes it.
swaymsg "seat seat0 cursor set 960 540" >/dev/null 2>&1 || true
# Without a GPU, Wayland gives the intro no window pixels of its own: the picture is scaled by
# SDL's OpenGL ES renderer on the software rasteriser, whose linear step rounds up to two
# levels away from the model. Waiting for the glyphs and matching take the same tolerance.
levels=2
wait_glyphs $levels grim -t ppm
# A capture can show a tick the renders do not hold: one taken while the scene stalls, or
# one before the first letter rises (a screenshot taken while the window was still being
# placed passes for "glyphs out", and the flap frames before the letters are left out of the
# renders). So captures go on until one matches, within the patience.
scene_matches() {
    grim -c -t ppm "$work/shot.ppm"
    tick_of "$work/shot.ppm" --levels "$levels" >/dev/null
}
wait_step=0.2 wait_until "$patience" scene_matches ||
    fail "the picture is not the scene, full and sharp"

# wtype's virtual keyboard must exist before its key counts: -s waits for that. Its first
# key gets the key code that Escape has on a keyboard, with the letter's key symbol.
wtype -s 1000 -k a
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "a letter ended the intro"
wtype -s 1000 -k Escape
wait_intro
payload_gone
pass wayland
