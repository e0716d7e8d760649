#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The clean-root check: runs the README's two commands as a new user would on
# a fresh Debian 12 machine. It builds a minimal Debian 12 root with
# debootstrap (minbase), clones the project's committed state into root's home
# folder there, and runs as root inside it `bash scripts/demo.sh`, then
# `bash scripts/test.sh --full`, each timed. Must run as root.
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
# shellcheck source=scripts/clean-root.sh
source scripts/clean-root.sh

if [ $# = 1 ]; then
    root=$(realpath -m "$1")
    [ ! -e "$root" ] || [ -z "$(ls -A "$root")" ] || { echo "check-clean-root: $root is not empty" >&2; exit 2; }
    mkdir -p "$root"
else
    root=$(mktemp -d /var/tmp/vandu-clean-root.XXXXXX)
fi
chmod 755 "$root"

elapsed() { local s=$(($(date +%s) - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

start=$(date +%s)
make_clean_root "$root" || exit 1
echo "   $(elapsed "$start")"

# Only the committed state, as a clone would bring it.
git clone -q "$project" "$root/root/VanduAppLauncher"

status=0
for step in demo test; do
    # The tests' full tier, so that every step's set-up is checked.
    arguments=()
    [ "$step" = demo ] || arguments=(--full)
    echo "== bash scripts/$step.sh ${arguments[*]} (log: $root.$step.log)"
    start=$(date +%s)
    if in_root "$root" /root/VanduAppLauncher bash "scripts/$step.sh" "${arguments[@]}" </dev/null >"$root.$step.log" 2>&1; then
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
    remove_clean_root "$root" || true
fi
[ "$status" = 0 ] && echo "== the clean-root check passed" || echo "== the clean-root check failed; the root is kept in $root"
exit "$status"
