#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs every benchmark against the simulated environment and prints the table
# of figures, each beside its floor measured in the same run.
# Usage: bench/run.sh [BUILD_DIR]   (default: build; BENCH_REPEAT=N runs per figure,
# LAUNCHER_BIN=PATH measures another launcher binary)
# Needs the targets VanduAppLauncher, vandu-launch-service and bench-floor, and
# /usr/bin/time (scripts/setup.sh installs it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
launcher=${LAUNCHER_BIN:-$build/src/VanduAppLauncher}
floor=$build/bench/bench-floor
for program in "$launcher" "$floor" "$build/sim/vandu-launch-service" /usr/bin/time; do
    [ -x "$program" ] || { echo "bench: $program is missing; build it first" >&2; exit 2; }
done

# The wake-up figure of waiting for work done elsewhere comes from its own
# test, when it has been built.
wakeup=
if [ -x "$build/tests/adapters/tst_eventwait" ]; then
    wakeup=$(QT_QPA_PLATFORM=offscreen "$build/tests/adapters/tst_eventwait" 2>&1 |
                 sed -n 's/.*median \([0-9.]*\) ms.*/\1 ms/p' | head -n 1 || true)
fi

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), load $(cut -d' ' -f1-3 /proc/loadavg)"
export LAUNCHER_BIN=$launcher FLOOR_BIN=$floor BENCH_DIR=$here BENCH_WAKEUP=$wakeup
exec "$root/sim/run-sandbox" --launch-service-bin "$build/sim/vandu-launch-service" \
    -- /usr/bin/python3 "$here/bench.py"
