#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every package needed to build, test and run the launcher and its
# simulated environment on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qtbase5-dev qttools5-dev qttools5-dev-tools qt5-qmake
  libqt5svg5-dev libqt5svg5 qt5-image-formats-plugins libxcb1-dev
  dbus dbus-x11 xvfb xauth x11-utils xdotool imagemagick
  fonts-noto-cjk fonts-dejavu-core locales
  openbox
  sway weston grim wtype xwayland qtwayland5
  util-linux procps python3 python3-xlib time acl
  clang-14 libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The zh_CN locale lets the translated user interface be exercised.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/; s/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
