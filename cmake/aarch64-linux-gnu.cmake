# SPDX-License-Identifier: MIT
# Cross-building for arm64 (AArch64) on another Debian machine with multiarch:
# the arm64 compilers of crossbuild-essential-arm64, the arm64 Qt development
# packages, the build machine's moc, rcc, uic and lrelease. Programs built
# here run under user-mode emulation (qemu-user-static), which CTest uses for
# the tests; no binfmt registration is needed.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the target")

find_program(LAUNCHER_QEMU_AARCH64 qemu-aarch64-static)
if(LAUNCHER_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LAUNCHER_QEMU_AARCH64})
endif()
