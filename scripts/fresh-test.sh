#!/usr/bin/env bash
# `make check` as a new user meets it: in a minimal Debian 12 root made fresh for the run, a
# clean clone of this repository's HEAD, nothing installed but make, sudo, git and the
# certificates. The root comes from this machine's own apt sources and settings, so no
# mirror is named here.
#
#   fresh-test.sh [WORKDIR]    (root only; WORKDIR default build-fresh)
#
# The root is removed afterwards, unless VORTANE_FRESH_KEEP is set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$here/build-fresh}")
[ "$(id -u)" -eq 0 ] || { echo "fresh-test.sh: needs root (chroot and mounts)" >&2; exit 1; }
"$here/scripts/deps.sh" --fresh

# The machine's own sources: deb822 where it has them, else the classic list.
sources=()
for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -q '^[^#]*\(deb\|URIs:\)' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "fresh-test.sh: no apt sources on this machine" >&2; exit 1; }
# And its settings on how to reach them (a snapshot's validity, a proxy).
aptopts=()
for f in /etc/apt/apt.conf.d/*; do
    grep -q '^[[:space:]]*Acquire::' "$f" 2>/dev/null && aptopts+=("--aptopt=$f")
done

root=$work/root
mounted=()
teardown() {
    local i p
    # Whatever a failed run left running in the root (a server a test did not end) ends with it.
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}" 2>/dev/null || true
    done
    if [ -z "${VORTANE_FRESH_KEEP:-}" ]; then rm -rf --one-file-system "$root"; fi
}
trap teardown EXIT
rm -rf --one-file-system "$root"
mkdir -p "$work"

t0=$SECONDS
echo "== making a fresh Debian 12 root in $root"
mmdebstrap --quiet --variant=apt --include=make,sudo,ca-certificates,git "${aptopts[@]}" \
    bookworm "$root" "${sources[@]}"
echo "== root made in $((SECONDS - t0)) s"

# A clean clone of what is committed, not the work tree.
git clone --quiet --no-local "$here" "$root/work/vortane"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The network's own certificate authorities, as this machine trusts them (a network that
# inspects TLS, as npm's registry is reached here, needs its own): added locally, so trusted
# there too (Debian's node reads the system's store).
cas=()
for f in /usr/local/share/ca-certificates/*.crt; do
    [ -f "$f" ] && cas+=("$f")
done
if [ ${#cas[@]} -gt 0 ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp "${cas[@]}" "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null
fi
# The root is a mount of its own, as a machine's / is: a run that makes a mount namespace
# (unshare -m, for a read-only file system of its own) first makes / private, which only a
# mount point can be.
mount --bind "$root" "$root"
mount --make-private "$root"
mounted+=("$root")
for m in proc sys dev; do
    mkdir -p "$root/$m"
    case $m in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount --rbind /sys "$root/sys"; mount --make-rslave "$root/sys" ;;
    dev) mount --rbind /dev "$root/dev"; mount --make-rslave "$root/dev" ;;
    esac
    mounted+=("$root/$m")
done
# A tmpfs of the root's own for shared memory (sound servers and X use it).
mkdir -p "$root/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
mounted+=("$root/dev/shm")

t1=$SECONDS
echo "== make check in the fresh root"
status=0
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb CI="${CI:-}" VORTANE_PACKAGE_TEST="${VORTANE_PACKAGE_TEST:-}" \
    bash -c 'cd /work/vortane && make check' || status=$?
echo "== make check in the fresh root: status $status after $((SECONDS - t1)) s (root made in $((t1 - t0)) s)"
exit $status
