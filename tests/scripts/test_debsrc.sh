#!/usr/bin/env bash
# scripts/debsrc.sh makes its private deb-src list from the machine's Debian sources, as a
# stock install, a root made by mmdebstrap and an older machine keep them; nothing else.
set -euo pipefail
debsrc=$(cd "$(dirname "$0")/../.." && pwd)/scripts/debsrc.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

deb822='Types: deb
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
Enabled: no
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
'
classic='deb http://archive.example/debian bookworm main
# deb http://commented.example/debian bookworm main
deb-src http://archive.example/debian bookworm main
'
other='Types: deb
URIs: http://third-party.example/repo
Suites: stable
Components: main
'

# check NAME FILE TEXT WANT UNWANTED: TEXT as FILE under etc/apt gives a list holding each
# ;-separated line of WANT and nothing matching UNWANTED; an empty WANT: no list, an error.
check() {
    local name=$1 file=$2 text=$3 want=$4 unwanted=$5 etc status=0 out ok=1 line lines
    etc=$work/$name/etc
    mkdir -p "$etc/sources.list.d"
    printf '%s' "$text" >"$etc/$file"
    out=$(DEBSRC_APT_ETC=$etc DEBSRC_SOURCES_ONLY=1 "$debsrc" "$work/$name/dest" somepackage 2>&1) ||
        status=$?
    if [ -z "$want" ]; then
        [ $status -ne 0 ] && grep -q "no Debian archive" <<<"$out" || ok=0
    else
        [ $status = 0 ] || ok=0
        IFS=';' read -ra lines <<<"$want"
        for line in "${lines[@]}"; do grep -qxF "$line" <<<"$out" || ok=0; done
        [ -z "$unwanted" ] || ! grep -q "$unwanted" <<<"$out" || ok=0
    fi
    if [ $ok = 1 ]; then
        echo "ok: $name"
    else
        echo "FAIL: $name (status $status):"
        echo "  ${out//$'\n'/$'\n'  }"
        failures=$((failures + 1))
    fi
}

check stock-install sources.list.d/debian.sources "$deb822" \
    "Types: deb-src;URIs: http://archive.example/debian;Suites: bookworm bookworm-updates;Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    disabled.example
check mmdebstrap-root sources.list.d/0000debian.sources "$deb822" \
    "Types: deb-src;URIs: http://archive.example/debian" disabled.example
check classic-list sources.list "$classic" "deb-src http://archive.example/debian bookworm main" \
    commented.example
check third-party-only sources.list.d/other.sources "$other" "" ""
exit $((failures > 0))
