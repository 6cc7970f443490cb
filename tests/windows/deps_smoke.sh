#!/usr/bin/env bash
# Proves the Windows toolchain and libraries end to end: cross-builds SDL2 and libxmp (cached),
# links deps_smoke.exe against them, checks that it imports only system DLLs, and runs it
# under Wine on a private X server with a private PulseAudio sink, where it must draw with
# SDL's software renderer, load the intro's module with libxmp and be heard.
#
#   tests/windows/deps_smoke.sh [BUILD_DIR]      (default build-win; exit 77: skipped)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)
here=$root/tests/windows

for tool in x86_64-w64-mingw32-g++-posix wine Xvfb pulseaudio parec; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/deps.sh --windows)"; exit 77; }
done

"$root/scripts/windows-deps.sh" "$build"
deps=$build/deps
cmake -S "$here/deps_smoke" -B "$build/deps_smoke" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$deps" -DCMAKE_PREFIX_PATH="$deps" >"$build/deps_smoke.log" 2>&1 &&
    cmake --build "$build/deps_smoke" -j "${JOBS:-2}" >>"$build/deps_smoke.log" 2>&1 ||
    { tail -30 "$build/deps_smoke.log" >&2; exit 1; }
exe=$build/deps_smoke/deps_smoke.exe

# Only DLLs every Windows has: no C++ runtime, winpthread, SDL or libxmp DLL may be needed.
system_dlls=" advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll "
system_dlls+=" setupapi.dll shell32.dll user32.dll version.dll winmm.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
    [[ $system_dlls == *" $dll "* ]] || { echo "FAIL: deps_smoke.exe imports $dll"; exit 1; }
done
echo "imports: $(echo $imports)"

. "$here/wine_env.sh"
trap wine_env_stop EXIT
wine_env_start "$build/wine-smoke"
echo "Wine prefix made in ${wine_env_seconds} s"
wine_env_record "$build/wine-smoke/rec.raw"
cp "$exe" "$root/assets/module.mod" "$wine_env_temp/"
status=0
wine "$wine_env_temp/deps_smoke.exe" "$wine_env_temp_win\\module.mod" 3 \
    >"$build/wine-smoke/out.txt" 2>&1 || status=$?
sleep 0.5 # the sink's last buffers reach the recorder
cat "$build/wine-smoke/out.txt"
[ "$status" = 0 ] || { echo "FAIL: deps_smoke.exe exited with $status"; exit 1; }
grep -q '^audio wasapi' "$build/wine-smoke/out.txt" || { echo "FAIL: not played through WASAPI"; exit 1; }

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
echo "PASS: static SDL2 and libxmp run under Wine"
