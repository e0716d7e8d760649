#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

# A ThreadSanitizer build of the tests that exercise worker threads.
if [ "${LAUNCHER_SKIP_TSAN:-0}" != 1 ]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_TSAN=ON
    cmake --build build-tsan -j "$jobs" --target tst_eventwait tst_adapters tst_adapterwaits \
        tst_singleinstanceprotocol tst_singleinstancestress tst_singleinstancekill
    # Most of these wait on the simulated environment rather than the CPU.
    (cd build-tsan && ctest --output-on-failure -L threads -j 8)
fi

(cd build && ctest --output-on-failure -j 4 --timeout 900)

# An AddressSanitizer and UndefinedBehaviorSanitizer build (clang) against
# which the unit and end-to-end tests run; any report fails them.
if [ "${LAUNCHER_SKIP_ASAN:-0}" != 1 ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DLAUNCHER_ASAN=ON
    cmake --build build-asan -j "$jobs"
    # The stress test times starts to the millisecond, which the sanitizers'
    # slowdown distorts; it runs in the plain build above.
    (cd build-asan && ctest --output-on-failure -L 'core|ui|launch|e2e|singleinstance' \
        -E '^e2e_stress$' -j 2 --timeout 900)
fi

# The fuzz targets, FUZZ_SECONDS (default 60) each.
if [ "${LAUNCHER_SKIP_FUZZ:-0}" != 1 ]; then
    bash scripts/fuzz.sh
fi

# The arm64 cross build's unit and probe tests under emulation (a few minutes
# on 2 cores, plus the arm64 packages' installation on a fresh machine).
if [ "${LAUNCHER_SKIP_ARM64:-0}" != 1 ]; then
    bash scripts/test-arm64.sh
fi
