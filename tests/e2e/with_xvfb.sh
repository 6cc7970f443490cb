#!/usr/bin/env bash
# Runs a program on a virtual X display of its own, without a window manager.
#
#   with_xvfb.sh WIDTHxHEIGHT PROGRAM [ARGS...]
#
# The program sees DISPLAY, SDL's X11 video driver and its dummy sound driver; its exit status
# is this script's.
size=$1
shift
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"

start_xvfb "$size"
unset WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
# Sanitizer builds: leaks inside the system's X and OpenGL libraries are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
status=0
"$@" || status=$?
exit $status
