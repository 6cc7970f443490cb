#!/usr/bin/env bash
# Runs a program on a virtual X display of its own, without a window manager.
#
#   with_xvfb.sh WIDTHxHEIGHT PROGRAM [ARGS...]
#
# The program sees DISPLAY, SDL's X11 video driver and its dummy sound driver; its exit status
# is this script's.
set -euo pipefail

size=$1
shift
work=$(mktemp -d)
xvfb=""
cleanup() {
    # Wait for the server to be gone: a dying server still holds its display number.
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server takes a free display number itself and reports it once it accepts
# connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb reported no display" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
unset XAUTHORITY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# Sanitizer builds: leaks inside the system's X and OpenGL libraries are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
status=0
"$@" || status=$?
exit $status
