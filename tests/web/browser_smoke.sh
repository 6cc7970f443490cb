#!/usr/bin/env bash
# Installs the browser harness's npm packages into the build tree (once; the lock file pins
# them) and proves it: Debian's chromium opens a page from a server on 127.0.0.1, and its
# screenshot shows the page's canvas sharp-scaled.
#
#   tests/web/browser_smoke.sh [BUILD_DIR]      (default build-web; exit 77: skipped)
deps_set=--web
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
build=$(mkdir -p "${1:-$root/build-web}" && cd "${1:-$root/build-web}" && pwd)
here=$root/tests/web/browser
want node:nodejs npm:npm chromium:chromium

# node_modules lives in the build tree; the copy of the lock file there says what it holds.
# The lock file names no registry (made with: npm install --package-lock-only
# --omit-lockfile-registry-resolved), so npm fetches from whichever one it is set up with.
modules=$build/web-test
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules" ]; then
    rm -rf "$modules"
    mkdir -p "$modules"
    cp "$here/package.json" "$here/package-lock.json" "$modules/"
    (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
fi
browser_env "$build"
run_browser "$here/smoke.js" "$build/browser-smoke"
