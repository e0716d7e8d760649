#!/usr/bin/env bash
# The clean-root check: runs the README's two commands as a new user would on
# a fresh Debian 12 machine. It builds a minimal Debian 12 root with
# debootstrap (minbase), clones the project's committed state into root's home
# folder there, and runs as root inside it `bash scripts/demo.sh`, then
# `bash scripts/test.sh`, each timed. Must run as root.
#
#   scripts/check-clean-root.sh [--keep] [FOLDER]
#
# FOLDER (default: a new folder under /var/tmp) receives the root; the logs of
# the two commands lie beside it as FOLDER.demo.log and FOLDER.test.log. The
# root is removed after a passing check unless --keep is given.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

keep=0
if [ "${1:-}" = --keep ]; then
    keep=1
    shift
fi
[ $# -le 1 ] || { echo "usage: scripts/check-clean-root.sh [--keep] [FOLDER]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "check-clean-root: must run as root (debootstrap, mounts)" >&2; exit 2; }
if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

# The new root reaches Debian's packages the way this machine's apt does.
sources_uris() {
    grep -h -E '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*//' || true
}
mirror=$(sources_uris | grep -m 1 -E '/debian/?$' || true)
security=$(sources_uris | grep -m 1 -E '/debian-security/?$' || true)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

if [ $# = 1 ]; then
    root=$(realpath -m "$1")
    [ ! -e "$root" ] || [ -z "$(ls -A "$root")" ] || { echo "check-clean-root: $root is not empty" >&2; exit 2; }
    mkdir -p "$root"
else
    root=$(mktemp -d /var/tmp/vandu-clean-root.XXXXXX)
fi
chmod 755 "$root"

elapsed() { local s=$(($(date +%s) - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

echo "== debootstrap bookworm (minbase) from $mirror into $root"
start=$(date +%s)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
# A dated snapshot mirror has Release files past their validity.
if apt-config dump | grep -q '^Acquire::Check-Valid-Until "false"'; then
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99check-valid-until"
fi
echo "   $(elapsed "$start")"

# Only the committed state, as a clone would bring it.
git clone -q "$project" "$root/root/VanduAppLauncher"

# Runs a command as root inside the new root: its own mount and PID
# namespaces, so every mount and process ends with it; pivot_root rather than
# a plain chroot, so that the user namespaces the sandbox makes are allowed.
in_root() {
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
        bash -c 'cd /root/VanduAppLauncher && exec "$@"' bash "$@"
}

status=0
for step in demo test; do
    echo "== bash scripts/$step.sh (log: $root.$step.log)"
    start=$(date +%s)
    if in_root bash "scripts/$step.sh" </dev/null >"$root.$step.log" 2>&1; then
        echo "   passed in $(elapsed "$start")"
    else
        echo "   FAILED after $(elapsed "$start"); its last lines:"
        tail -n 40 "$root.$step.log" | sed 's/^/   | /'
        status=1
        break
    fi
done

if [ "$status" = 0 ] && [ "$keep" = 0 ]; then
    # The mounts lived only in the finished namespace; make sure before removing.
    if findmnt -rn -o TARGET | grep -q "^$root"; then
        echo "check-clean-root: mounts left under $root, not removed" >&2
    else
        rm -rf "$root"
    fi
fi
[ "$status" = 0 ] && echo "== the clean-root check passed" || echo "== the clean-root check failed; the root is kept in $root"
exit "$status"
