#!/usr/bin/env bash
# Runs one check of the intro's web page (tests/web/browser/intro_test.js) in Debian's chromium,
# on the site scripts/web.sh built in BUILD_DIR/site, with the harness browser_smoke.sh
# installed in BUILD_DIR/web-test.
#
#   tests/web/page_test.sh CHECK BUILD_DIR [ARGS...]
[ $# -ge 2 ] || { echo "usage: page_test.sh CHECK BUILD_DIR [ARGS...]" >&2; exit 2; }
check=$1
build=$(cd "$2" && pwd)
shift 2
deps_set=--web
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
browser_env "$build"
for item in site/index.html site/shell.js site/vortane.js site/vortane.wasm; do
    [ -e "$build/$item" ] || fail "$build/$item missing (scripts/web.sh)"
done
run_browser "$root/tests/web/browser/intro_test.js" "$check" "$build/site" \
    "$build/page-tests/$check" "$@"
