#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs inside the sandbox's private mount namespace: makes the fixed paths
# appear (overlay or tmpfs on missing parents, then bind mounts from the
# temporary root), starts the private system bus and the launch service, and
# runs the command. Everything it starts is stopped by run-sandbox, which
# finds the processes by this namespace.
set -euo pipefail

die() {
    echo "run-sandbox: $*" >&2
    exit 125
}

# Never touch mounts unless this really is a namespace of our own.
[ "$(readlink /proc/self/ns/mnt)" != "$SIM_HOST_MNT_NS" ] || die "not in a private mount namespace"
readlink /proc/self/ns/mnt >"$SIM_ROOT/run/mnt-ns"
mount --make-rprivate /

scratch="$SIM_ROOT/scratch"
mount -t tmpfs -o mode=0755 sim-scratch "$scratch"

# Fixed paths: folders and single files, bound from $SIM_ROOT/fs.
dirs=(/usr/share/config /opt/apps /usr/share/log /etc/systemd/system
      "/home/$SIM_VANDU_USER/icons" /usr/share/applications)
# The installed translations stay visible with --system-translations.
[ "${SIM_SYSTEM_TRANSLATIONS:-0}" = 1 ] || dirs+=(/usr/share/VanduAppLauncher/translations)
files=(/usr/bin/Vandu "$SIM_ANDROID_SCRIPT")

nearest_existing() {
    local p=$1
    while [ ! -e "$p" ] && [ ! -L "$p" ]; do p=$(dirname "$p"); done
    printf '%s\n' "$p"
}

# Parents that need an upper layer because a target is missing below them.
declare -A wanted=()
for t in "${dirs[@]}" "${files[@]}"; do
    [ -e "$t" ] || wanted[$(nearest_existing "$t")]=1
done
parents=()
for a in "${!wanted[@]}"; do
    nested=0
    for b in "${!wanted[@]}"; do
        if [ "$a" != "$b" ] && { [ "$b" = / ] || [[ "$a" == "$b"/* ]]; }; then nested=1; fi
    done
    [ "$nested" = 1 ] || parents+=("$a")
done

layer=0
for a in "${parents[@]}"; do
    [ "$a" != / ] || die "cannot lay a writable layer over /"
    layer=$((layer + 1))
    keep="$scratch/keep$layer"
    mkdir -p "$keep" "$scratch/up$layer" "$scratch/work$layer"
    # Mounts below the parent would be hidden by the new layer: keep a view of
    # them and put them back afterwards.
    mount --rbind "$a" "$keep"
    submounts=$(awk -v a="$a" '{ if (index($5, a "/") == 1) print $5 }' /proc/self/mountinfo | sort -u)
    if mount -t overlay sim-overlay \
        -o "lowerdir=$a,upperdir=$scratch/up$layer,workdir=$scratch/work$layer" "$a" 2>/dev/null; then
        :
    else
        # No overlay (older kernels in a user namespace): an empty tmpfs with the
        # original entries bound back one by one.
        mount -t tmpfs -o mode=0755 sim-layer "$a"
        for entry in "$keep"/* "$keep"/.[!.]*; do
            [ -e "$entry" ] || [ -L "$entry" ] || continue
            name=${entry##*/}
            if [ -L "$entry" ]; then
                cp -P "$entry" "$a/$name"
            elif [ -d "$entry" ]; then
                mkdir "$a/$name" && mount --rbind "$entry" "$a/$name"
            else
                touch "$a/$name" && mount --bind "$entry" "$a/$name"
            fi
        done
    fi
    for m in $submounts; do
        m=$(printf "%b" "$m")
        [ -e "$m" ] || continue
        mount --rbind "$keep${m#"$a"}" "$m" 2>/dev/null || true
    done
done

for t in "${dirs[@]}"; do
    mkdir -p "$t"
    mount --bind "$SIM_ROOT/fs$t" "$t"
done
for t in "${files[@]}"; do
    [ -e "$t" ] || { mkdir -p "$(dirname "$t")" && touch "$t"; }
    mount --bind "$SIM_ROOT/bin/${t##*/}" "$t"
done

# Private system bus with a configuration of our own.
sed "s|@SOCKET@|$SIM_ROOT/run/system_bus_socket|" "$SIM_DIR/lib/system-bus.conf.in" >"$SIM_ROOT/run/system-bus.conf"
mkfifo "$SIM_ROOT/run/bus-address"
dbus-daemon --config-file="$SIM_ROOT/run/system-bus.conf" --nofork --nopidfile \
    --print-address=3 3>"$SIM_ROOT/run/bus-address" </dev/null >/dev/null 2>"$SIM_ROOT/run/dbus.log" &
read -r -t 10 address <"$SIM_ROOT/run/bus-address" || die "the private system bus did not start"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$SIM_ROOT/run/system_bus_socket"

if [ "$(simctl get SERVICE)" != absent ]; then
    "$SIM_SERVICE_BIN" </dev/null >>"$SIM_ROOT/run/service.log" 2>&1 &
    deadline=$((SECONDS + 10))
    # The service journals "started" once it owns its name on the bus.
    until grep -qs "$(printf '\t')started\$" "$SIM_JOURNAL"; do
        [ $SECONDS -lt $deadline ] || die "the launch service did not start (see $SIM_ROOT/run/service.log)"
        sleep 0.05
    done
fi

set +e
"$@"
exit $?
