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

. "$(dirname "$0")/xvfb.sh"
status=0
xvfb_start "$work" "$size" || status=$?
xvfb=$xvfb_pid
[ $status = 0 ] || exit 1
unset WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# Sanitizer builds: leaks inside the system's X and OpenGL libraries are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
status=0
"$@" || status=$?
exit $status
