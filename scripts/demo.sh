#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: sets up, builds, and starts a sample Android app through the
# launcher in the simulated environment, twice (a first start that brings the
# environment up and installs the app, then a plain start).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target VanduAppLauncher vandu-launch-service translations

out=$(mktemp -d /tmp/vandu-demo.XXXXXX)
display_args=()
interactive=0
if [ -n "${DISPLAY:-}" ] && [ "${DEMO_HEADLESS:-0}" != 1 ]; then
    display_args=(--display)
    interactive=1
fi

sim/run-sandbox --scenario scripts/demo.scenario "${display_args[@]}" \
    --launch-service-bin build/sim/vandu-launch-service --translations build/translations \
    --out "$out" -- bash scripts/demo-inside.sh "$PWD/build/src/VanduAppLauncher" "$interactive"

if [ "$interactive" = 0 ]; then
    echo "== screenshots"
    ls "$out"/screenshots/*.png 2>/dev/null | sed 's/^/   /'
fi
echo "== everything the run left: $out"
