#!/usr/bin/env bash
# Builds the Debian package from debian/ and leaves the one .deb in OUT (default build/).
#
#   deb.sh [OUT]
#
# The package is built from a copy of the tree, so debhelper's files and its build directory
# never land in the sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
stage=$out/deb
rm -rf "$stage"
mkdir -p "$stage/vortane-$version"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude=./out \
    --exclude=__pycache__ -cf - . | tar -C "$stage/vortane-$version" -xf -

cd "$stage/vortane-$version"
# No separate debug-symbol package: the one .deb is what a user installs.
DEB_BUILD_OPTIONS="noautodbgsym nocheck parallel=${JOBS:-2} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb=vortane_${version}_${arch}.deb
rm -f "$out"/vortane_*.deb
mv "$stage/$deb" "$out/"
rm -rf "$stage"
echo "$out/$deb"
