#!/usr/bin/env bash
# Runs one check of the intro's web page (tests/web/browser/intro_test.js) in Debian's chromium,
# on the site scripts/web.sh built in BUILD_DIR/site, with the harness browser_smoke.sh
# installed in BUILD_DIR/web-test.
#
#   tests/web/page_test.sh CHECK BUILD_DIR [ARGS...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: page_test.sh CHECK BUILD_DIR [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$1
build=$(cd "$2" && pwd)
shift 2
for tool in node chromium; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/deps.sh --web)"; exit 1; }
done
for need in site/index.html site/shell.js site/vortane.js site/vortane.wasm web-test/node_modules; do
    [ -e "$build/$need" ] || { echo "FAIL: $build/$need missing (scripts/web.sh, browser_smoke.sh)"; exit 1; }
done
NODE_PATH=$build/web-test/node_modules exec node "$root/tests/web/browser/intro_test.js" \
    "$check" "$build/site" "$build/page-tests/$check" "$@"
