#!/usr/bin/env bash
# The Windows build: cross-compiles vortane.exe (with its music library, BassMod.DLL, inside)
# and packs build-win/vortane-<version>-win64.zip with the README and licence for Windows users.
#
#   windows.sh [BUILD_DIR]       (default build-win)
#
# SDL2 and libxmp are cross-built once into BUILD_DIR/deps (scripts/windows-deps.sh) and reused.
# Needs the packages of `scripts/deps.sh --windows`. Prints how long each step took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build-win}" && cd "${1:-$root/build-win}" && pwd)
jobs=${JOBS:-2}
triplet=x86_64-w64-mingw32

SECONDS=0
"$root/scripts/windows-deps.sh" "$build"
echo "windows.sh: libraries ready in $SECONDS s" >&2

SECONDS=0
cmake -S "$root" -B "$build/intro" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVORTANE_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$build/deps" -DCMAKE_PREFIX_PATH="$build/deps" \
    >"$build/intro.log" 2>&1 || { tail -30 "$build/intro.log" >&2; exit 1; }
cmake --build "$build/intro" -j "$jobs" --target vortane >>"$build/intro.log" 2>&1 ||
    { grep -B2 -A12 -m3 'error' "$build/intro.log" >&2 || tail -30 "$build/intro.log" >&2; exit 1; }
# Symbols are for debugging on the build machine; the program users get is stripped.
$triplet-strip -o "$build/vortane.exe" "$build/intro/vortane.exe"
echo "windows.sh: vortane.exe built in $SECONDS s" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/intro/CMakeCache.txt")
zip=$build/vortane-$version-win64.zip
stage=$build/zip
rm -rf "$stage" "$zip"
mkdir -p "$stage"
cp "$build/vortane.exe" "$stage/vortane.exe"
# Windows' editors and viewers want CR LF.
sed 's/$/\r/' "$root/windows/README.txt" >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
# Fixed times and order: the same sources make the same zip.
touch -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)" "$stage"/*
(cd "$stage" && zip -X -q -9 "$zip" vortane.exe README.txt LICENSE.txt)
echo "windows.sh: $zip ($(stat -c %s "$zip") bytes; vortane.exe $(stat -c %s "$build/vortane.exe"))" >&2
