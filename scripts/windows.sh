#!/usr/bin/env bash
# The Windows build: cross-compiles vortane.exe (with its music library, BassMod.DLL, inside)
# and packs build-win/vortane-<version>-win64.zip: one folder of that name holding the program,
# the README for Windows users, the licence and the third-party notices.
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
# One folder in the zip, so unpacking it anywhere (Downloads) makes no mess beside it.
name=vortane-$version-win64
zip=$build/$name.zip
stage=$build/zip
rm -rf "$stage" "$zip"
mkdir -p "$stage/$name"
cp "$build/vortane.exe" "$stage/$name/vortane.exe"
# Windows' editors and viewers want CR LF, and a .txt ending to open them with a double-click.
sed 's/$/\r/' "$root/windows/README.txt" >"$stage/$name/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/$name/LICENSE.txt"
sed 's/$/\r/' "$root/THIRD-PARTY-NOTICES" >"$stage/$name/THIRD-PARTY-NOTICES.txt"
# Fixed times and order: the same sources make the same zip.
touch -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)" "$stage/$name" "$stage/$name"/*
(cd "$stage" && zip -X -q -9 "$zip" "$name/" "$name/vortane.exe" "$name/README.txt" \
    "$name/LICENSE.txt" "$name/THIRD-PARTY-NOTICES.txt")
echo "windows.sh: $zip ($(stat -c %s "$zip") bytes; vortane.exe $(stat -c %s "$build/vortane.exe"))" >&2
