#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need, if any is missing.
#
#   deps.sh [--test] [--deb] [--package] [--fuzz] [--windows] [--web]
#
# Without options: what the build needs. --test adds what the tests run, --deb what building
# the Debian package takes, --package what checking the built package takes, --fuzz the
# compiler and runtime of the music library's fuzz target, --windows the cross-compiler and
# Wine, --web emscripten, node with npm and chromium.
set -euo pipefail
build=(cmake make g++ pkg-config libsdl2-dev libx11-dev libxmp-dev libpng-dev libavformat-dev libavcodec-dev
       libswresample-dev libavutil-dev libswscale-dev libgtest-dev libgmock-dev
       libbenchmark-dev python3)
check=(xvfb imagemagick xdotool sox x11-utils groff-base man-db desktop-file-utils appstream)
# Building the Debian package and checking it.
deb=(dpkg-dev debhelper lintian)
# The end-to-end runs on real desktop parts: a Wayland compositor, both sound servers, a
# window manager. Each run installs what is still missing itself and skips, saying why, when
# it cannot; so failing to install these does not stop the other tests.
desktop=(sway grim wtype pulseaudio pulseaudio-utils dbus-daemon pipewire pipewire-bin
         wireplumber pipewire-pulse openbox python3-numpy)
# Cross-building for Windows (from Debian's source packages) and running the result under Wine.
windows=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev wine zip xvfb
         pulseaudio pulseaudio-utils python3)
# Building for the web and testing the page in a real browser (a font for its text, a sound
# server to record it).
web=(dpkg-dev make emscripten nodejs chromium fonts-dejavu-core libxmp-dev pkg-config g++ python3
     pulseaudio pulseaudio-utils)
want=()
optional=()
for set in "$@"; do
    case "$set" in
    --test) want+=("${check[@]}"); optional+=("${desktop[@]}") ;;
    --deb) want+=("${deb[@]}") ;;
    --fuzz) want+=(clang libclang-rt-14-dev) ;;
    --package) want+=("${deb[@]}" "${check[@]}") ;;
    --windows) want+=("${windows[@]}") ;;
    # A node from elsewhere (not Debian's) brings its own npm, which Debian's npm conflicts with.
    --web) want+=("${web[@]}"); command -v npm >/dev/null || want+=(npm) ;;
    *) echo "deps.sh: unknown set $set" >&2; exit 2 ;;
    esac
done
missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}
mapfile -t need < <(missing "${build[@]}" "${want[@]}")
mapfile -t extra < <(missing "${optional[@]}")
[ ${#need[@]} -eq 0 ] && [ ${#extra[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
install() {
    echo "Installing: $*"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "$@"
}
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
[ ${#need[@]} -eq 0 ] || install "${need[@]}"
[ ${#extra[@]} -eq 0 ] || install "${extra[@]}" ||
    echo "Could not install ${extra[*]}: the end-to-end runs that need them will skip" >&2
