#!/usr/bin/env bash
# Cross-builds libxmp for the web (WebAssembly, Debian's emscripten) as a static library, from
# Debian's own source package, into BUILD_DIR/deps (a prefix: include/xmp.h, lib/libxmp.a).
#
#   web-deps.sh BUILD_DIR
#
# Built once: BUILD_DIR/deps/.stamp records the source version, this recipe and the compiler,
# and a second run with the same ones does nothing. Sources are cached in BUILD_DIR/src.
#
# Users compile with -DXMP_SYM_VISIBILITY: without it xmp.h, seeing emscripten, includes
# <emscripten.h> inside its extern "C" block, which C++ refuses.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: web-deps.sh BUILD_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
deps=$build/deps
work=$build/deps-build
jobs=${JOBS:-2}

for tool in emcc emconfigure emmake make; do
    command -v "$tool" >/dev/null ||
        { echo "web-deps.sh: $tool missing (scripts/deps.sh --web)" >&2; exit 1; }
done
# Debian's emscripten runs its JavaScript tools with acorn from Debian's node modules, which a
# node other than Debian's does not search by itself.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

xmp_src=$("$root/scripts/debsrc.sh" "$build/src" libxmp)

key="libxmp $(cat "$xmp_src/.debsrc-version")
recipe $(sha256sum <"$0" | cut -c1-16)
compiler $(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || emcc --version | head -n 1)"
if [ -f "$deps/.stamp" ] && [ "$(cat "$deps/.stamp")" = "$key" ]; then
    exit 0
fi
rm -rf "$deps" "$work"
mkdir -p "$deps" "$work"

# Built in a copy, so the unpacked source stays as Debian has it.
echo "web-deps.sh: libxmp $(cat "$xmp_src/.debsrc-version")" >&2
SECONDS=0
cp -a "$xmp_src" "$work/xmp"
(
    cd "$work/xmp"
    emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$deps" \
        --disable-shared --enable-static CFLAGS="-O2"
    emmake make -j "$jobs"
    emmake make install
) >"$work/xmp.log" 2>&1 || { tail -40 "$work/xmp.log" >&2; exit 1; }

echo "web-deps.sh: libxmp built in $SECONDS s" >&2

echo "$key" >"$deps/.stamp"
rm -rf "$work"
