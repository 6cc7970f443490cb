#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need, if any is missing.
# This is the one place that installs them: the tests themselves install nothing, and fail
# naming the package when a command they need is missing.
#
#   deps.sh [--test] [--e2e] [--lint] [--deb] [--package] [--fuzz] [--fresh] [--windows] [--web]
#
# Without options: what the build needs, read from debian/control's Build-Depends so the list
# is written once. --test adds what `make test` runs (no display or sound server), --e2e the
# servers and tools of the end-to-end runs, --lint the linters, --deb what building the Debian
# package takes, --package what checking the built package takes, --fuzz the compiler and
# runtime of the music library's fuzz target, --fresh what making a fresh Debian root takes,
# --windows the cross-compiler and Wine, --web emscripten, node with npm and chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Build-Depends, one package a line: versions and architectures dropped, the first of any
# alternatives; debhelper-compat is a virtual package that only building the .deb needs.
build_depends() {
    awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
         on && /^[ \t]/ { print; next }
         { on = 0 }' "$root/debian/control" |
        tr ',' '\n' | sed 's/|.*//; s/([^)]*)//g; s/\[[^]]*\]//g; s/<[^>]*>//g' |
        awk 'NF { print $1 }' | grep -vx 'debhelper-compat'
}
mapfile -t build < <(build_depends)
build+=(make g++)
# The test programs' own libraries and the benchmarks'.
tests=(libgtest-dev libgmock-dev libbenchmark-dev libswscale-dev)
# What the tests without servers run: manual-page, desktop-file and icon checks, the sound
# checks' numbers, the scripts' own tools.
unit=(imagemagick groff-base man-db desktop-file-utils appstream python3-numpy util-linux git)
# The end-to-end runs: virtual displays and their tools, and real desktop parts (a Wayland
# compositor, both sound servers, a window manager).
e2e=(xvfb imagemagick xdotool sox x11-utils python3-numpy util-linux
     sway grim wtype pulseaudio pulseaudio-utils dbus-daemon pipewire pipewire-bin
     wireplumber pipewire-pulse openbox)
# The linters; clang-tidy reads a configured build (with its test libraries) and Python.
lint=(clang-format clang-tidy shellcheck flake8 cmake python3 git)
# Building the Debian package and checking it.
deb=(dpkg-dev debhelper lintian)
# Cross-building for Windows (from Debian's source packages) and running the result under Wine.
# bc for the runs' arithmetic on times; mount for a read-only file system in a namespace;
# xdotool to find and press the windows.
windows=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev wine zip xvfb
         xdotool pulseaudio pulseaudio-utils python3 bc mount)
# Building for the web and testing the page in a real browser (a font for its text, a sound
# server to record it).
web=(dpkg-dev make emscripten nodejs chromium fonts-dejavu-core libxmp-dev pkg-config g++ python3
     pulseaudio pulseaudio-utils bc)
want=()
for set in "$@"; do
    case "$set" in
    --test) want+=("${tests[@]}" "${unit[@]}") ;;
    --e2e) want+=("${e2e[@]}") ;;
    --lint) want+=("${tests[@]}" "${lint[@]}") ;;
    --deb) want+=("${deb[@]}") ;;
    --fuzz) want+=(clang libclang-rt-14-dev) ;;
    --package) want+=("${deb[@]}" "${unit[@]}" "${e2e[@]}") ;;
    --fresh) want+=(mmdebstrap git ca-certificates) ;;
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
mapfile -t need < <(missing "${build[@]}" "${want[@]}" | sort -u)
[ ${#need[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${need[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${need[@]}"
