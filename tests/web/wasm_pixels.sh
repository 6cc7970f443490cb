#!/usr/bin/env bash
# One of the page's pixel routines checked as it runs in the page and natively: CHECK is a
# program in tests/web/CHECK/CHECK.cpp (widen: the picture's widening, over every RGB565
# value; keyed: the keyed copy; rows: the rows put on the canvas again), built with
# WebAssembly SIMD and run under node, and built without it natively.
#
#   tests/web/wasm_pixels.sh CHECK [BUILD_DIR]      (default build-web; exit 77: skipped)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: wasm_pixels.sh CHECK [BUILD_DIR]" >&2; exit 2; }
check=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${2:-$root/build-web}" && cd "${2:-$root/build-web}" && pwd)
for tool in em++ node c++; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/deps.sh --web)"; exit 77; }
done
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
out=$build/$check
mkdir -p "$out"
flags=(-std=c++20 -O2 -Wall -Wextra -Werror -I"$root/platform" "$root/tests/web/$check/$check.cpp"
       "$root/platform/pixels/Blit.cpp")
em++ "${flags[@]}" -msimd128 -sENVIRONMENT=node -o "$out/$check.js"
c++ "${flags[@]}" -o "$out/$check-native"
node --no-experimental-fetch "$out/$check.js"
"$out/$check-native"
