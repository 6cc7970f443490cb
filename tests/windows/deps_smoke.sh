#!/usr/bin/env bash
# Proves the Windows toolchain and libraries end to end: cross-builds SDL2 and libxmp (cached),
# links deps_smoke.exe against them, checks that it imports only system DLLs, and runs it
# under Wine on a private X server with a private PulseAudio sink, where it must draw with
# SDL's software renderer, load the intro's module with libxmp and be heard.
#
#   tests/windows/deps_smoke.sh [BUILD_DIR]      (default build-win; exit 77: skipped)
deps_set=--windows
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
build=$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)
here=$root/tests/windows

want x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix wine:wine Xvfb:xvfb \
    pulseaudio:pulseaudio parec:pulseaudio-utils

"$root/scripts/windows-deps.sh" "$build"
deps=$build/deps
cmake -S "$here/deps_smoke" -B "$build/deps_smoke" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$deps" -DCMAKE_PREFIX_PATH="$deps" >"$build/deps_smoke.log" 2>&1 &&
    cmake --build "$build/deps_smoke" -j "${JOBS:-2}" >>"$build/deps_smoke.log" 2>&1 ||
    { tail -30 "$build/deps_smoke.log" >&2; fail "deps_smoke.exe does not build"; }
exe=$build/deps_smoke/deps_smoke.exe

# Only DLLs every Windows has: no C++ runtime, winpthread, SDL or libxmp DLL may be needed.
system_dlls=" advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll "
system_dlls+=" setupapi.dll shell32.dll user32.dll version.dll winmm.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
for dll in $imports; do
    [[ $system_dlls == *" $dll "* ]] || fail "deps_smoke.exe imports $dll"
done
echo "imports: ${imports//$'\n'/ }"

start_wine "$build/wine-smoke"
echo "Wine prefix made in ${wine_seconds} s"
record_sink wine_out "$build/wine-smoke/rec.raw"
cp "$exe" "$root/assets/module.mod" "$wine_temp/"
status=0
wine "$wine_temp/deps_smoke.exe" "$wine_temp_win\\module.mod" 3 \
    >"$build/wine-smoke/out.txt" 2>&1 || status=$?
sleep 0.5 # the sink's last buffers reach the recorder
cat "$build/wine-smoke/out.txt"
[ "$status" = 0 ] || fail "deps_smoke.exe exited with $status"
grep -q '^audio wasapi' "$build/wine-smoke/out.txt" || fail "not played through WASAPI"

# Heard: how many half seconds of the recording carry sound (3 s were played).
python3 - "$build/wine-smoke/rec.raw" <<'EOF'
import array, math, sys
samples = array.array("h")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
block = 44100  # half a second of stereo samples
loud = 0
for start in range(0, len(samples) - block + 1, block):
    part = samples[start:start + block]
    if math.sqrt(sum(s * s for s in part) / block) > 500:
        loud += 1
print(f"recorded: {loud / 2:.1f} s of sound in {len(samples) / 88200:.1f} s")
sys.exit(0 if loud >= 4 else 1)
EOF
pass "static SDL2 and libxmp run under Wine"
