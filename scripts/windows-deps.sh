#!/usr/bin/env bash
# Cross-builds SDL2 and libxmp for 64-bit Windows as static libraries, from Debian's own
# source packages, into BUILD_DIR/deps (a prefix: include/, lib/, lib/cmake/SDL2/).
#
#   windows-deps.sh BUILD_DIR
#
# Built once: BUILD_DIR/deps/.stamp records the source versions and this build's recipe, and a
# second run with the same ones does nothing. Sources are cached in BUILD_DIR/src.
#
# Users: find_package(SDL2 CONFIG) with the prefix in CMAKE_FIND_ROOT_PATH and
# CMAKE_PREFIX_PATH gives SDL2::SDL2-static and SDL2::SDL2main; libxmp is lib/libxmp.a, and
# whatever includes xmp.h must define BUILDING_STATIC (else it declares dllimport functions).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: windows-deps.sh BUILD_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
deps=$build/deps
work=$build/deps-build
jobs=${JOBS:-2}
toolchain=$root/cmake/toolchain-mingw64.cmake
triplet=x86_64-w64-mingw32

for tool in $triplet-gcc-posix $triplet-g++-posix $triplet-windres cmake make; do
    command -v "$tool" >/dev/null ||
        { echo "windows-deps.sh: $tool missing (scripts/deps.sh --windows)" >&2; exit 1; }
done

dirs=$("$root/scripts/debsrc.sh" "$build/src" libsdl2 libxmp)
mapfile -t srcdirs <<<"$dirs"
sdl_src=${srcdirs[0]}
xmp_src=${srcdirs[1]}

# The recipe is this script and the toolchain file: a change to either builds again.
key="sdl2 $(cat "$sdl_src/.debsrc-version") libxmp $(cat "$xmp_src/.debsrc-version")
recipe $(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
compiler $($triplet-gcc-posix -dumpfullversion)"
if [ -f "$deps/.stamp" ] && [ "$(cat "$deps/.stamp")" = "$key" ]; then
    exit 0
fi
rm -rf "$deps" "$work"
mkdir -p "$deps" "$work"

# SDL2: only what the intro uses on Windows. Video through direct3d11 or the software renderer
# (no Direct3D 9 or 12, OpenGL or Vulkan); sound through WASAPI, DirectSound or winmm, plus
# SDL's disk and dummy drivers for headless runs; no joystick, haptic or sensor input.
# Direct3D 9 and 12 have no switch of their own: their header checks are answered "absent".
echo "windows-deps.sh: SDL2 $(cat "$sdl_src/.debsrc-version")" >&2
SECONDS=0
cmake -S "$sdl_src" -B "$work/sdl2" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_CCACHE=OFF \
    -DSDL_WASAPI=ON -DSDL_DIRECTX=ON -DSDL_DISKAUDIO=ON -DSDL_DUMMYAUDIO=ON \
    -DSDL_RENDER_D3D=ON -DHAVE_D3D_H=OFF -DHAVE_D3D12_H=OFF \
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_XINPUT=OFF \
    >"$work/sdl2.log" 2>&1 || { tail -40 "$work/sdl2.log" >&2; exit 1; }
cmake --build "$work/sdl2" -j "$jobs" >>"$work/sdl2.log" 2>&1 || { tail -40 "$work/sdl2.log" >&2; exit 1; }
cmake --install "$work/sdl2" >>"$work/sdl2.log" 2>&1
config=$work/sdl2/include-config-release/SDL2/SDL_config.h
[ -f "$config" ] || config=$(find "$work/sdl2" -name SDL_config.h | head -1)
for want in SDL_AUDIO_DRIVER_WASAPI SDL_AUDIO_DRIVER_DSOUND SDL_AUDIO_DRIVER_WINMM \
    SDL_VIDEO_RENDER_D3D11; do
    grep -q "#define $want 1" "$config" || { echo "windows-deps.sh: SDL2 built without $want" >&2; exit 1; }
done

echo "windows-deps.sh: SDL2 built in $SECONDS s" >&2

# libxmp with its own autotools, built in a copy so the unpacked source stays as Debian has it.
echo "windows-deps.sh: libxmp $(cat "$xmp_src/.debsrc-version")" >&2
SECONDS=0
cp -a "$xmp_src" "$work/xmp"
(
    cd "$work/xmp"
    ./configure --host=$triplet --prefix="$deps" --disable-shared --enable-static \
        CC=$triplet-gcc-posix AR=$triplet-ar RANLIB=$triplet-ranlib CFLAGS="-O2"
    make -j "$jobs"
    make install
) >"$work/xmp.log" 2>&1 || { tail -40 "$work/xmp.log" >&2; exit 1; }

echo "windows-deps.sh: libxmp built in $SECONDS s" >&2

echo "$key" >"$deps/.stamp"
rm -rf "$work"
