#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need, if any is missing.
#
#   deps.sh [--test] [--deb] [--package] [--fuzz]
#
# Without options: what the build needs. --test adds what the tests run, --deb what building
# the Debian package takes, --package what checking the built package takes, --fuzz the
# compiler and runtime of the music library's fuzz target.
set -euo pipefail
build=(cmake make g++ pkg-config libsdl2-dev libxmp-dev libpng-dev libgtest-dev libgmock-dev
       libbenchmark-dev python3)
check=(xvfb imagemagick xdotool sox x11-utils groff-base man-db desktop-file-utils appstream)
# Building the Debian package and checking it.
deb=(dpkg-dev debhelper lintian)
want=("${build[@]}")
for set in "$@"; do
    case "$set" in
    --test) want+=("${check[@]}") ;;
    --deb) want+=("${deb[@]}") ;;
    --fuzz) want+=(clang libclang-rt-14-dev) ;;
    --package) want+=("${deb[@]}" "${check[@]}") ;;
    *) echo "deps.sh: unknown set $set" >&2; exit 2 ;;
    esac
done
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
