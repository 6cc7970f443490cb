# shellcheck shell=bash disable=SC2034,SC2154  # shares variables with the script that sources it
# Sourced by the end-to-end scripts: the environment the intro runs in, under $work.
# Sets $payload, the intro's private payload directory.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
payload=$TMPDIR/vortane-$(id -u)
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE=$work/audio.raw
# Sanitizer builds: leaks inside the system's X and sound libraries are not the intro's.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
