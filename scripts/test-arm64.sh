#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the launcher, the probe and their unit tests for arm64 in
# build-arm64 (cmake/aarch64-linux-gnu.cmake) and runs the unit tests and the
# probe's tests under user-mode emulation (qemu-aarch64-static, offscreen Qt),
# printing how long the build and the tests took.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-package.sh

build="build-arm64"
labels='core|ui|launch|i2cprobe'
# Whether the translation source is current is a fact of the tree, checked by
# the native build; it has no arm64 program. The other three start programs
# of their own (a copy of themselves as another user or to be signalled, the
# system's setfacl), which a test run by the emulator cannot without the
# kernel's help; they run in the native builds.
exclude='^(translations_current|tst_errorlog|tst_environmentsettings|tst_upgradecheck)$'
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The programs, and the tests of those labels with what they need.
mapfile -t tests < <(cd "$build" && ctest -N -L "$labels" -E "$exclude" | sed -n 's/^ *Test *#[0-9]*: //p')
targets=(VanduAppLauncher i2cprobe i2cfakebus translations "${tests[@]}")

start=$(date +%s)
nice -n 5 cmake --build "$build" -j "${ARM64_JOBS:-2}" --target "${targets[@]}"
built=$(date +%s)
status=0
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L "$labels" -E "$exclude" --timeout 900) ||
    status=$?
echo "arm64: build $((built - start)) s, tests $(($(date +%s) - built)) s"
exit "$status"
