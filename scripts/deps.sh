#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need, if any is missing.
set -euo pipefail
build=(cmake make g++ pkg-config libsdl2-dev libxmp-dev libpng-dev libgtest-dev libgmock-dev
       libbenchmark-dev python3)
check=(xvfb imagemagick xdotool sox x11-utils)
want=("${build[@]}")
[ "${1:-}" = "--test" ] && want+=("${check[@]}")
missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
