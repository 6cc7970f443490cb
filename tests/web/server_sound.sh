#!/usr/bin/env bash
# The page's sound through a real sound server: chromium plays the intro into a private
# PulseAudio's null sink, recorded from its monitor, and the recording is coarsely the module
# (its spectrum; see sound_check.py). The exact check is web_page_sound's tap inside the page;
# here, where the machine's load starves the browser, gaps are a figure, never a verdict.
#
#   tests/web/server_sound.sh BUILD_DIR MODWAV MODULE
[ $# -eq 3 ] || { echo "usage: server_sound.sh BUILD_DIR MODWAV MODULE" >&2; exit 2; }
build=$(cd "$1" && pwd) modwav=$2 module=$3
deps_set=--web
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
here=$root/tests/e2e

need pulseaudio:pulseaudio parec:pulseaudio-utils bc:bc
need_python numpy:python3-numpy
browser_env "$build"
[ -e "$build/site/index.html" ] || fail "$build/site/index.html missing (scripts/web.sh)"

private web
# norewinds=1: a null sink that rewinds drops what the recorder has not read yet.
start_pulseaudio vsink norewinds=1
record_sink vsink "$work/rec.raw"

"$modwav" "$module" "$work/reference.wav" 0.15 >/dev/null
seconds=12
run_browser "$root/tests/web/browser/intro_test.js" aloud "$build/site" "$work/page" "$seconds" ||
    fail "the page did not play its music"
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
pass "the page's music reached the sound server"
