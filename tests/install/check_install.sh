#!/usr/bin/env bash
# Installs a built tree into a scratch prefix, as a user without root would, and checks what
# lands there: exactly the expected files, nothing outside the prefix, valid desktop entry and
# metainfo, icons of their stated sizes, manual pages that render without a warning.
#
#   check_install.sh BUILD_DIR
build=$1
deps_set=--test
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
need desktop-file-validate:desktop-file-utils appstreamcli:appstream identify:imagemagick \
    man:man-db groff:groff-base
prefix=$work/prefix
mkdir -p "$prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.vortane.vortane
sizes="16 24 32 48 64 128 256"
expected=$(
    printf '%s\n' bin/vortane bin/vortane-render \
        share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
        share/man/man6/vortane.6 share/man/man6/vortane-render.6 \
        share/doc/vortane/README.md share/doc/vortane/LICENSE share/doc/vortane/docs/screenshot.png
    for s in $sizes; do echo "share/icons/hicolor/${s}x$s/apps/$id.png"; done
)
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||')
diff <(sort <<<"$expected") <(sort <<<"$got") || fail "installed files differ from the list above"
while read -r file; do
    case "$file" in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
done <"$build/install_manifest.txt"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "metainfo: $(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml")"
for s in $sizes; do
    got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${s}x$s/apps/$id.png")
    [ "$got" = "${s}x$s" ] || fail "the ${s}x$s icon is $got"
done
for page in "$prefix"/share/man/man6/*.6; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    warnings=$(groff -ww -man -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
for program in vortane vortane-render; do
    [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done
pass install
