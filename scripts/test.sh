#!/usr/bin/env bash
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
    cmake --build build-tsan -j "$jobs" --target tst_workercall tst_adapters tst_adapters_slow
    # Most of these wait on the simulated environment rather than the CPU.
    (cd build-tsan && ctest --output-on-failure -L threads -j 8)
fi

cd build
ctest --output-on-failure -j 4 --timeout 900
