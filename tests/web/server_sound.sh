#!/usr/bin/env bash
# The page's sound through a real sound server: chromium plays the intro into a private
# PulseAudio's null sink, recorded from its monitor, and the recording is coarsely the module
# (its spectrum; see sound_check.py). The exact check is web_page_sound's tap inside the page;
# here, where the machine's load starves the browser, gaps are a figure, never a verdict.
#
#   tests/web/server_sound.sh BUILD_DIR MODWAV MODULE
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: server_sound.sh BUILD_DIR MODWAV MODULE" >&2; exit 2; }
build=$(cd "$1" && pwd) modwav=$2 module=$3
. "$(dirname "$0")/../e2e/desktop.sh"
root=$(cd "$here/../.." && pwd)

need node:nodejs chromium:chromium pulseaudio:pulseaudio parec:pulseaudio-utils bc:bc
need_numpy
for item in site/index.html web-test/node_modules; do
    [ -e "$build/$item" ] || fail "$build/$item missing (scripts/web.sh, browser_smoke.sh)"
done

private web
# norewinds=1: a null sink that rewinds drops what the recorder has not read yet.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-null-sink sink_name=vsink rate=44100 channels=2 norewinds=1" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pa.sock" \
    >"$work/pulseaudio.log" 2>&1 &
track $!
await_socket "$XDG_RUNTIME_DIR/pa.sock"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pa.sock
parec --latency-msec=10 -d vsink.monitor --format=s16le --rate=44100 --channels=2 --raw \
    >"$work/rec.raw" 2>"$work/recorder.log" &
track $!

"$modwav" "$module" "$work/reference.wav" 0.15 >/dev/null
seconds=12
NODE_PATH=$build/web-test/node_modules node "$root/tests/web/browser/intro_test.js" aloud \
    "$build/site" "$work/page" "$seconds" || fail "the page did not play its music"
sleep 1 # what the sink still held

check() { "$py" "$here/sound_check.py" "$@"; }
heard=$(check heard "$work/rec.raw")
[ "$heard" != none ] || fail "nothing the page played reached the sound server"
to=$(echo "$heard + 10" | bc)
check level "$work/rec.raw" --from "$heard" --to "$to" | tee "$work/level.out" ||
    fail "the music does not play through"
check spectrum "$work/rec.raw" "$work/reference.wav" --from "$heard" ||
    fail "what reached the sound server is not the module"
figure web_server_silent_blocks "$(awk '{ print $(NF-4) }' "$work/level.out")"
echo "ok: the page's music reached the sound server"
