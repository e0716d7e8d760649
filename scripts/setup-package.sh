#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building the Debian packages (amd64 and, cross-built, arm64),
# testing the arm64 build under emulation and the install test need, on top
# of scripts/setup.sh: debhelper and lintian, arm64 multiarch with the cross
# compilers and the arm64 Qt development packages, qemu-user-static, and
# debootstrap. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

packages=(
  debhelper dpkg-dev lintian file debootstrap qemu-user-static
  crossbuild-essential-arm64
  qtbase5-dev:arm64 qttools5-dev:arm64 libqt5svg5-dev:arm64 libxcb1-dev:arm64 pkg-config:arm64
)

added=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  added=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ "$added" = 1 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
