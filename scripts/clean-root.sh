# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the scripts that work in a clean Debian 12 root: make_clean_root
# builds one with debootstrap (minbase) from the mirror this machine's apt
# uses; in_root runs a command as root inside it. Both need root.

# The new root reaches Debian's packages the way this machine's apt does.
clean_root_sources_uris() {
    grep -h -E '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*//' || true
}

# make_clean_root ROOT: ROOT (an empty folder) becomes a minimal Debian 12
# root with apt sources; debootstrap's log is ROOT.debootstrap.log.
make_clean_root() {
    local root=$1 mirror security
    if ! command -v debootstrap >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
    fi
    mirror=$(clean_root_sources_uris | grep -m 1 -E '/debian/?$' || true)
    security=$(clean_root_sources_uris | grep -m 1 -E '/debian-security/?$' || true)
    mirror=${mirror:-http://deb.debian.org/debian}
    security=${security:-http://deb.debian.org/debian-security}
    echo "== debootstrap bookworm (minbase) from $mirror into $root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -n 20 "$root.debootstrap.log" >&2; return 1; }
    cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
    # A dated snapshot mirror has Release files past their validity.
    if apt-config dump | grep -q '^Acquire::Check-Valid-Until "false"'; then
        echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99check-valid-until"
    fi
}

# in_root ROOT DIR COMMAND...: runs COMMAND as root in the folder DIR inside
# ROOT, with a clean environment. Its own mount and PID namespaces, so every
# mount and process ends with it; pivot_root rather than a plain chroot, so
# that the user namespaces the sandbox makes are allowed.
in_root() {
    local root=$1 dir=$2
    shift 2
    unshare --mount --propagation private --pid --fork --kill-child -- bash -c '
        set -e
        root=$1
        shift
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount -t sysfs sysfs "$root/sys"
        mount --rbind /dev "$root/dev"
        cp /etc/resolv.conf "$root/etc/resolv.conf"
        mkdir -p "$root/.old-root"
        cd "$root"
        pivot_root . .old-root
        exec chroot . /bin/bash -c "umount -l /.old-root && rmdir /.old-root && exec \"\$@\"" bash "$@"
    ' bash "$root" env -i HOME=/root TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c 'cd "$1" && shift && exec "$@"' bash "$dir" "$@"
}

# remove_clean_root ROOT: removes ROOT once no mount is left below it.
remove_clean_root() {
    local root=$1
    if findmnt -rn -o TARGET | grep -q "^$root"; then
        echo "mounts left under $root, not removed" >&2
        return 1
    fi
    rm -rf "$root"
}
