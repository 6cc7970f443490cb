#!/usr/bin/env bash
# Builds the Debian package, installs it with apt and runs what it installed as a user would,
# then removes it and checks that nothing of it is left. It installs and removes packages, so
# it runs only when asked: VORTANE_PACKAGE_TEST=1 (CI sets it); otherwise it reports skipped.
#
#   run_package.sh BUILT_RENDER
#
# BUILT_RENDER is the vortane-render of the tree under test: the installed one must write the
# same frames.
built_render=$(realpath "$1")
deps_set=--package
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
[ "${VORTANE_PACKAGE_TEST:-}" = 1 ] || skip "installs a package; set VORTANE_PACKAGE_TEST=1 to run it"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
installed=""
remove_installed() { [ -z "$installed" ] || $sudo apt-get remove -y -qq vortane >/dev/null 2>&1; }
at_exit remove_installed

dpkg-query -W -f='${Status}' vortane 2>/dev/null | grep -q 'install ok installed' &&
    fail "vortane is installed already; this test would replace and remove it"
"$root/scripts/deps.sh" --package

# Build, then lint.
deb=$("$root/scripts/deb.sh" "$work/out" | tail -n 1)
[ "$(find "$work/out" -maxdepth 1 -name '*.deb' | wc -l)" = 1 ] || fail "not exactly one .deb"
lintian --fail-on error --info "$deb" | tee "$work/lintian.txt" || fail "lintian reports errors"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
grep -q -- '-dev\b' <<<"$depends" && fail "depends on a development package: $depends"
for lib in libsdl2 libxmp libpng; do
    grep -q "$lib" <<<"$depends" || fail "no dependency on $lib: $depends"
done
cmake_version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1)
[ "$(dpkg-deb -f "$deb" Version)" = "$cmake_version" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) is not the project's $cmake_version"

# Install with apt, as a user would.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
installed=yes
dpkg -L vortane >"$work/files"
vortane=$(grep -E '/games/vortane$' "$work/files")
render=$(grep -E '/games/vortane-render$' "$work/files")

desktop=/usr/share/applications/org.vortane.vortane.desktop
metainfo=/usr/share/metainfo/org.vortane.vortane.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "metainfo"
[ "$(sed -n 's/^Exec=//p' "$desktop")" = vortane ] || fail "the desktop entry does not start vortane"
for page in vortane vortane-render; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
done

# The installed intro, end to end: full screen, the scene appears, Escape ends it with status 0;
# with the music played, its temporary files are gone.
for scenario in screen music; do
    "$root/tests/e2e/run_intro.sh" "$vortane" "$scenario"
done

# The installed renderer writes a picture, and the same frames as the tree under test.
( cd "$work" && TMPDIR=$work "$render" --ticks 2000 --out png )
[ "$(identify -format '%m %wx%h' "$work/png/tick-002000.png")" = "PNG 320x240" ] ||
    fail "the installed vortane-render wrote no 320x240 PNG"
ticks=101,150,2000
TMPDIR=$work "$render" --ticks $ticks --out "$work/installed" --raw
TMPDIR=$work ASAN_OPTIONS=detect_leaks=0 "$built_render" --ticks $ticks --out "$work/built" --raw
diff -r "$work/installed" "$work/built" >/dev/null || fail "installed and built frames differ"

# Removed, it leaves nothing: every file gone, and every directory still there belongs to
# another package or holds files of others.
$sudo apt-get remove -y -qq vortane >/dev/null
installed=""
dpkg-query -W -f='${Status}' vortane 2>/dev/null | grep -q 'install ok installed' &&
    fail "still installed after removal"
while read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        dpkg -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
            fail "empty directory left behind: $path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "file left behind: $path"
    fi
done <"$work/files"
pass package
