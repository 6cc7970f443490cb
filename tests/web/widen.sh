#!/usr/bin/env bash
# The page's picture widening (platform/web/WidenToCanvas.h), checked over every RGB565 value:
# built with WebAssembly SIMD and run under node, and built without it natively.
#
#   tests/web/widen.sh [BUILD_DIR]      (default build-web; exit 77: skipped)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(mkdir -p "${1:-$root/build-web}" && cd "${1:-$root/build-web}" && pwd)
for tool in em++ node c++; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/deps.sh --web)"; exit 77; }
done
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
out=$build/widen
mkdir -p "$out"
flags=(-std=c++20 -O2 -Wall -Wextra -Werror -I"$root/platform" "$root/tests/web/widen/widen.cpp")
em++ "${flags[@]}" -msimd128 -sENVIRONMENT=node -o "$out/widen.js"
c++ "${flags[@]}" -o "$out/widen-native"
node --no-experimental-fetch "$out/widen.js"
"$out/widen-native"
