#!/usr/bin/env bash
# Fetches Debian source packages and unpacks them with Debian's patches applied, into DEST.
#
#   debsrc.sh DEST PACKAGE...
#
# Prints the unpacked source directory of each package, one a line, in the order asked. A
# package unpacked once is reused from DEST without asking the network again; DEBSRC_UPDATE=1
# asks for the newest version all the same (a newer one is unpacked beside the old).
#
# The machine's apt sources lack deb-src entries on a stock install, and the system's apt setup
# is not ours to change: the Debian archives it already trusts (URIs, suites, components,
# signing keys) are copied into a private deb-src list under DEST/apt, with its own package
# lists and cache. Needs apt and dpkg-source (dpkg-dev); no root. DEBSRC_SOURCES_ONLY=1 only
# writes that list and prints it.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: debsrc.sh DEST PACKAGE..." >&2; exit 2; }
dest=$(mkdir -p "$1" && cd "$1" && pwd)
shift
# Where the machine's apt sources are read from.
etc=${DEBSRC_APT_ETC:-/etc/apt}

cached() { # the unpacked directory recorded for package $1, if it is still there
    local dir
    [ -f "$dest/$1.dir" ] || return 1
    dir=$(cat "$dest/$1.dir")
    [ -n "$dir" ] && [ -d "$dest/$dir" ] && echo "$dest/$dir"
}

want=()
for pkg in "$@"; do
    [ "${DEBSRC_UPDATE:-0}" = 1 ] || ! cached "$pkg" >/dev/null && want+=("$pkg")
done

if [ ${#want[@]} -gt 0 ]; then
    apt=$dest/apt
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
    # Debian 12's own deb822 file (debian.sources; a root made by mmdebstrap has
    # 0000debian.sources); a classic one-line sources.list where that is what the machine has.
    # Other archives (third parties') may have no sources to offer, so only Debian's files are
    # read. Disabled entries and source entries are left out.
    rm -f "$apt/sources/"*
    deb822=()
    for f in "$etc"/sources.list.d/*debian.sources; do
        [ -f "$f" ] && deb822+=("$f")
    done
    if [ ${#deb822[@]} -gt 0 ]; then
        awk '
            function flush() {
                if (isdeb && enabled && uris != "" && suites != "") {
                    print "Types: deb-src"; print uris; print suites
                    if (comps != "") print comps
                    if (signed != "") printf "%s", signed
                    print ""
                }
                isdeb = 0; enabled = 1; uris = suites = comps = signed = ""; field = ""
            }
            BEGIN { enabled = 1 }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { if (field == "signed-by") signed = signed $0 "\n"; next }
            {
                field = tolower(substr($0, 1, index($0, ":") - 1))
                if (field == "types") isdeb = ($0 ~ /[ \t]deb([ \t]|$)/)
                else if (field == "enabled") enabled = ($0 !~ /:[ \t]*(no|false)/)
                else if (field == "uris") uris = $0
                else if (field == "suites") suites = $0
                else if (field == "components") comps = $0
                else if (field == "signed-by") signed = $0 "\n"
            }
            END { flush() }' "${deb822[@]}" >"$apt/sources/debsrc.sources"
    elif [ -f "$etc/sources.list" ]; then
        sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' "$etc/sources.list" >"$apt/sources/debsrc.list"
    fi
    if [ -z "$(cat "$apt/sources/"* 2>/dev/null)" ]; then
        echo "debsrc.sh: no Debian archive in $etc/sources.list.d/*debian.sources or $etc/sources.list" >&2
        exit 1
    fi
    if [ "${DEBSRC_SOURCES_ONLY:-0}" = 1 ]; then
        cat "$apt/sources/"*
        exit 0
    fi
    command -v dpkg-source >/dev/null || { echo "debsrc.sh: dpkg-source missing (dpkg-dev)" >&2; exit 1; }
    opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources"
          -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
          -o DPkg::Lock::Timeout=600 -o Acquire::Languages=none)
    # As root apt hands downloads to its unprivileged user, which cannot write into a build
    # tree the root user owns; the files are checked against the signed lists either way.
    [ "$(id -u)" -ne 0 ] || opts+=(-o APT::Sandbox::User=root)
    apt-get "${opts[@]}" -qq update >&2
    for pkg in "${want[@]}"; do
        dl=$dest/download
        rm -rf "$dl"
        mkdir -p "$dl"
        (cd "$dl" && apt-get "${opts[@]}" -qq source --download-only "$pkg" >&2)
        dsc=$(ls "$dl"/*.dsc)
        # The directory dpkg-source makes: source name and upstream version.
        srcname=$(sed -n 's/^Source: //p' "$dsc")
        version=$(sed -n 's/^Version: //p' "$dsc")
        upstream=${version#*:}
        upstream=${upstream%-*}
        dir=$srcname-$upstream
        if [ ! -d "$dest/$dir" ] || [ "$(cat "$dest/$dir/.debsrc-version" 2>/dev/null)" != "$version" ]; then
            rm -rf "${dest:?}/$dir"
            # The .dsc's signature needs debian-keyring to check; apt has already checked each
            # file against the signed archive lists, and dpkg-source checks them again.
            (cd "$dest" && dpkg-source --no-copy -x "$dsc" "$dir" >"$dest/$pkg.log" 2>&1) ||
                { cat "$dest/$pkg.log" >&2; exit 1; }
            echo "$version" >"$dest/$dir/.debsrc-version"
        fi
        echo "$dir" >"$dest/$pkg.dir"
        rm -rf "$dl"
    done
fi

for pkg in "$@"; do
    cached "$pkg" || { echo "debsrc.sh: $pkg was not unpacked" >&2; exit 1; }
done
