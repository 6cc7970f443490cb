#!/usr/bin/env bash
# The music on the web is the music on the desktop: the library's mixing core, built for
# WebAssembly against libxmp cross-built from Debian's source (scripts/web-deps.sh) and run
# under node, mixes the intro's module byte for byte as the same core built natively against
# Debian's libxmp does, across the loop point: the first pass (99.84 s) ends in a position jump
# back to the A theme, and the 5 s after it show that both builds take it.
#
#   tests/web/mix_identity.sh [BUILD_DIR [SECONDS]]   (default build-web, 105; exit 77: skipped)
deps_set=--web
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
build=$(mkdir -p "${1:-$root/build-web}" && cd "${1:-$root/build-web}" && pwd)
seconds=${2:-105}
want em++:emscripten node:nodejs g++:g++ pkg-config:pkg-config
pkg-config --exists libxmp || skip "libxmp-dev missing: run scripts/deps.sh $deps_set"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

"$root/scripts/web-deps.sh" "$build"
out=$build/mix
mkdir -p "$out"
sources=("$root/tests/web/mix/mix.cpp" "$root/bassmod/src/ModulePlayer.cpp")
includes=(-I"$root/bassmod/src" -I"$root/bassmod/include")
read -ra xmp_flags <<<"$(pkg-config --cflags --libs libxmp)"

g++ -std=c++20 -O2 -Wall -Wextra -Werror "${includes[@]}" "${sources[@]}" \
    "${xmp_flags[@]}" -o "$out/mix-native"
# NODERAWFS: under node the program reads and writes the machine's files directly.
em++ -std=c++20 -O2 -Wall -Wextra -Werror -DXMP_SYM_VISIBILITY "${includes[@]}" \
    -I"$build/deps/include" "${sources[@]}" "$build/deps/lib/libxmp.a" \
    -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -o "$out/mix.js"

"$out/mix-native" "$root/assets/module.mod" "$seconds" "$out/native.raw"
node --no-experimental-fetch "$out/mix.js" "$root/assets/module.mod" "$seconds" "$out/wasm.raw"

size=$(stat -c %s "$out/native.raw")
[ "$size" = $((seconds * 44100 * 4)) ] || fail "the native mix has $size bytes"
cmp "$out/native.raw" "$out/wasm.raw" || fail "the WebAssembly mix differs from the native one"
# A mix of silence would match too.
python3 - "$out/native.raw" <<'EOF'
import array, sys
samples = array.array("h")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read(44100 * 4 * 10))
peak = max(abs(s) for s in samples)
sys.exit(0 if peak > 1000 else f"FAIL: the mix is silent (peak {peak})")
EOF
pass "$seconds s of WebAssembly mix equal the native mix ($size bytes)"
