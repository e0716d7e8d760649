#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install test: installs the amd64 package with apt into a clean Debian 12
# root (debootstrap, minbase) and runs a smoke test against the installed
# files inside the simulated environment there: the launcher and the probe
# from /usr/bin, the translation from /usr/share. The simulator comes from
# this tree (its launch service from build/, built when missing). Must run as
# root.
#
#   scripts/check-install.sh [--keep] [PACKAGE.deb]
#
# PACKAGE.deb defaults to dist/'s amd64 package (bash scripts/package.sh). The
# root and its logs (ROOT.install.log, ROOT.smoke.log) lie under /var/tmp; the
# root is removed after a passing test unless --keep is given.
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
if [ "${1:-}" = --keep ]; then
    keep=1
    shift
fi
[ $# -le 1 ] || { echo "usage: scripts/check-install.sh [--keep] [PACKAGE.deb]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "check-install: must run as root (debootstrap, mounts)" >&2; exit 2; }
# shellcheck source=scripts/clean-root.sh
source scripts/clean-root.sh

deb=${1:-$(ls -t dist/*_amd64.deb 2>/dev/null | head -n 1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then echo "check-install: no package (bash scripts/package.sh)" >&2; exit 2; fi

service=build/sim/vandu-launch-service
if [ ! -x "$service" ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    nice -n 5 cmake --build build -j 2 --target vandu-launch-service
fi

elapsed() { local s=$(($(date +%s) - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

root=$(mktemp -d /var/tmp/vandu-install-root.XXXXXX)
chmod 755 "$root"
start=$(date +%s)
make_clean_root "$root" || exit 1
echo "   $(elapsed "$start")"

# The package, the simulator and the smoke test; nothing of the build tree
# but the simulator's launch service.
check="$root/root/check"
mkdir -p "$check/tests/e2e" "$check/build/sim"
cp "$deb" "$check/"
cp -a sim tests/install "$check/" && mv "$check/install" "$check/tests/"
cp tests/e2e/harness.py "$check/tests/e2e/"
cp "$service" "$check/build/sim/"

status=0
echo "== apt install ./$(basename "$deb") and the simulator's tools (log: $root.install.log)"
start=$(date +%s)
if in_root "$root" /root/check bash -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends ./$(basename "$deb") \
        dbus xvfb xauth xdotool python3 python3-xlib procps mount" \
        </dev/null >"$root.install.log" 2>&1; then
    echo "   installed in $(elapsed "$start")"
else
    echo "   FAILED after $(elapsed "$start"); its last lines:"
    tail -n 30 "$root.install.log" | sed 's/^/   | /'
    status=1
fi

if [ "$status" = 0 ]; then
    echo "== the smoke test against the installed files (log: $root.smoke.log)"
    start=$(date +%s)
    if in_root "$root" /root/check env LAUNCHER_BIN=/usr/bin/VanduAppLauncher \
            timeout -k 10 600 sim/run-sandbox --launch-service-bin build/sim/vandu-launch-service \
            --system-translations -- python3 tests/install/test_installed.py \
            </dev/null >"$root.smoke.log" 2>&1; then
        echo "   passed in $(elapsed "$start")"
    else
        status=1
        echo "   FAILED after $(elapsed "$start")"
    fi
    grep -E '^(test_|Ran |OK|FAILED)' "$root.smoke.log" | sed 's/^/   | /' || true
    [ "$status" = 0 ] || tail -n 40 "$root.smoke.log" | sed 's/^/   | /'
fi

if [ "$status" = 0 ] && [ "$keep" = 0 ]; then
    remove_clean_root "$root" && rm -f "$root".*.log
fi
[ "$status" = 0 ] && echo "== the install test passed" || echo "== the install test failed; the root is kept in $root"
exit "$status"
