#!/usr/bin/env bash
# Builds the intro as a web page into BUILD_DIR/site: index.html, vortane.js, vortane.wasm, a
# static site nothing outside of which is fetched. libxmp for WebAssembly comes from
# scripts/web-deps.sh (built once, cached in BUILD_DIR); the asset embedder is built for this
# machine, since it runs at build time.
#
#   web.sh [BUILD_DIR]      (default build-web)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build-web}" && cd "${1:-$root/build-web}" && pwd)
jobs=${JOBS:-2}
for tool in emcmake emcc c++ cmake; do
    command -v "$tool" >/dev/null || { echo "web.sh: $tool missing (scripts/deps.sh --web)" >&2; exit 1; }
done
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

"$root/scripts/web-deps.sh" "$build"

embed=$build/host/vortane-embed
if [ ! -x "$embed" ] || [ "$root/tools/embed/embed.cpp" -nt "$embed" ]; then
    mkdir -p "$build/host"
    c++ -std=c++20 -O2 "$root/tools/embed/embed.cpp" -o "$embed"
fi

emcmake cmake -S "$root" -B "$build/cmake" -DCMAKE_BUILD_TYPE=MinSizeRel -DVORTANE_WERROR=ON \
    -DVORTANE_WEB_DEPS="$build/deps" -DVORTANE_EMBED="$embed" -DVORTANE_SITE_DIR="$build/site" \
    >/dev/null
cmake --build "$build/cmake" -j "$jobs" --target vortane
ls -l "$build/site"
