#!/usr/bin/env bash
# Cross-builds libxmp for the web (WebAssembly, Debian's emscripten) as a static library, from
# Debian's own source package, into BUILD_DIR/deps (a prefix: include/xmp.h, lib/libxmp.a).
#
#   web-deps.sh BUILD_DIR
#
# Only the part the page plays with: libxmp's core player (LIBXMP_CORE_PLAYER, without the
# Impulse Tracker extras) and the MOD loader, whose format table and two loader helpers come
# from platform/web/libxmp_core.c. No other loaders, depackers or format conversion: they were
# most of the page's download.
#
# Built once: BUILD_DIR/deps/.stamp records the source version, this recipe, the format table
# and the compiler, and a second run with the same ones does nothing. Sources are cached in
# BUILD_DIR/src.
#
# Users compile with -DXMP_SYM_VISIBILITY: without it xmp.h, seeing emscripten, includes
# <emscripten.h> inside its extern "C" block, which C++ refuses, and marks every entry point
# to be kept whether the program calls it or not.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: web-deps.sh BUILD_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
deps=$build/deps
work=$build/deps-build
jobs=${JOBS:-2}

for tool in emcc emar; do
    command -v "$tool" >/dev/null ||
        { echo "web-deps.sh: $tool missing (scripts/deps.sh --web)" >&2; exit 1; }
done
# Debian's emscripten runs its JavaScript tools with acorn from Debian's node modules, which a
# node other than Debian's does not search by itself.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

xmp_src=$("$root/scripts/debsrc.sh" "$build/src" libxmp)

core=$root/platform/web/libxmp_core.c
key="libxmp $(cat "$xmp_src/.debsrc-version")
recipe $(cat "$0" "$core" | sha256sum | cut -c1-16)
compiler $(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || emcc --version | head -n 1)"
if [ -f "$deps/.stamp" ] && [ "$(cat "$deps/.stamp")" = "$key" ]; then
    exit 0
fi
rm -rf "$deps" "$work"
mkdir -p "$deps/include" "$deps/lib" "$work"

# The player, the mixer, loading from memory, and the MOD loader with what it calls.
sources=(virtual period player read_event dataio misc lfo scan control filter effects mixer
         mix_all load_helpers load hio smix memio loaders/common loaders/sample loaders/mod_load)
# Small code: mixing a tick of sound is a small share of the page's time.
flags=(-Oz -DLIBXMP_CORE_PLAYER -DLIBXMP_CORE_DISABLE_IT -DLIBXMP_NO_PROWIZARD
       -DLIBXMP_NO_DEPACKERS -fvisibility=hidden -DXMP_SYM_VISIBILITY
       -I"$xmp_src/include" -I"$xmp_src/src")

echo "web-deps.sh: libxmp $(cat "$xmp_src/.debsrc-version") (core player, MOD loader)" >&2
SECONDS=0
compile() { # source, object: a failure leaves its messages in the log
    emcc -c "${flags[@]}" "$1" -o "$2" >>"$work/xmp.log" 2>&1
}
running=0
for name in "${sources[@]}"; do
    compile "$xmp_src/src/$name.c" "$work/${name//\//_}.o" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || { tail -40 "$work/xmp.log" >&2; exit 1; }
        running=$((running - 1))
    fi
done
compile "$core" "$work/libxmp_core.o" || { tail -40 "$work/xmp.log" >&2; exit 1; }
for _ in $(seq "$running"); do
    wait -n || { tail -40 "$work/xmp.log" >&2; exit 1; }
done
emar rcs "$deps/lib/libxmp.a" "$work"/*.o
cp "$xmp_src/include/xmp.h" "$deps/include/"

echo "web-deps.sh: libxmp built in $SECONDS s" >&2

echo "$key" >"$deps/.stamp"
rm -rf "$work"
