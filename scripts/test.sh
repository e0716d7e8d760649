#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds everything and runs the tests through CTest.
#
#   scripts/test.sh          the quick tier: every test but the rows labelled
#                            full (a few minutes), for use between edits;
#   scripts/test.sh --full   adds the full rows (the environment's real waits,
#                            the stress and kill tests), ThreadSanitizer,
#                            ASan/UBSan, the fuzz corpus and timed fuzzing, and
#                            the arm64 build under emulation. CI runs this.
#
# LAUNCHER_SKIP_TSAN, _ASAN, _FUZZ or _ARM64=1 leave a step of --full out.
set -euo pipefail
cd "$(dirname "$0")/.."

full=0
case "${1:-}" in
"") ;;
--full) full=1 ;;
*)
    echo "usage: $0 [--full]" >&2
    exit 2
    ;;
esac

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

if [ $full = 0 ]; then
    # Most tests wait on the simulated environment rather than the CPU.
    (cd build && ctest --output-on-failure -j 4 --timeout 900 -LE full)
    exit 0
fi

# A ThreadSanitizer build of the tests that exercise threads.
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
    # slowdown distorts. The Wayland rows' leaks at exit lie in Qt's Wayland
    # plugin and the machine's Mesa, and differ with the GL stack installed;
    # their native launchers also run as the compositor's user, who cannot
    # write reports into a clone under /root. Both run in the plain build above.
    (cd build-asan && ctest --output-on-failure -L 'core|ui|launch|e2e|singleinstance' \
        -E '^(e2e_stress|e2e_wayland)$' -j 2 --timeout 900)
fi

# The fuzz targets: each replays its corpus, then fuzzes FUZZ_SECONDS (default
# 60).
if [ "${LAUNCHER_SKIP_FUZZ:-0}" != 1 ]; then
    bash scripts/fuzz.sh
fi

# The arm64 cross build's unit and probe tests under emulation (a few minutes
# on 2 cores, plus the arm64 packages' installation on a fresh machine).
if [ "${LAUNCHER_SKIP_ARM64:-0}" != 1 ]; then
    bash scripts/test-arm64.sh
fi
