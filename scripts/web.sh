#!/usr/bin/env bash
# Builds the intro as a web page into BUILD_DIR/site: a static site nothing outside of which is
# fetched (index.html, shell.js, page.css, vortane.js, vortane.wasm, title.png, favicon.png,
# THIRD-PARTY-NOTICES.txt). libxmp for WebAssembly comes from scripts/web-deps.sh (built once,
# cached in BUILD_DIR); the asset embedder is built for this machine, since it runs at build
# time, and so is the headless renderer, which draws the start screen's title picture.
#
#   web.sh [BUILD_DIR]      (default build-web)
#
# VORTANE_RENDER=PATH uses that vortane-render for the title picture rather than building one
# in BUILD_DIR/host-render.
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

# --- The rest of the site: the page around the program ------------------------------------
site=$build/site
web=$root/platform/web
# The title picture: a frame of the intro (the page dims it), drawn by the headless renderer.
title_tick=400
render=${VORTANE_RENDER:-}
if [ -z "$render" ]; then
    cmake -S "$root" -B "$build/host-render" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build/host-render" -j "$jobs" --target vortane-render >/dev/null
    render=$build/host-render/vortane-render
fi
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
"$render" --ticks "$title_tick" --out "$frames" >/dev/null
cp "$frames/tick-$(printf %06d "$title_tick").png" "$site/title.png"
# The favicon: the program's own icon, 32x32 as drawn.
python3 "$root/tools/gen_icons.py" "$root/assets/icon.bmp" "$frames/icons" vortane
cp "$frames/icons/32x32/apps/vortane.png" "$site/favicon.png"
# The page knows the program's size, to show the download's progress however it is served.
sed "s/@WASM_BYTES@/$(stat -c %s "$site/vortane.wasm")/" "$web/index.html" >"$site/index.html"
# The page around the program, its comments and spaces taken out by the optimizer emscripten
# runs over vortane.js, which takes a third off its download.
node "$(dirname "$(readlink -f "$(command -v emcc)")")/tools/acorn-optimizer.js" \
    "$web/shell.js" minifyWhitespace >"$site/shell.js"
cp "$web/page.css" "$site/"
cp "$root/THIRD-PARTY-NOTICES" "$site/THIRD-PARTY-NOTICES.txt"
ls -l "$site"
