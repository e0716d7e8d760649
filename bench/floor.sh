#!/bin/sh
# SPDX-License-Identifier: MIT
# The floor of a warm launch: the minimal Qt program (system bus, one dialog
# painted), then the external commands a warm launch of the 2.0 environment
# runs, in the same form, one after another.
# Usage: floor.sh FLOOR_PROGRAM PACKAGE START_COMMAND
floor=$1 package=$2 start=$3
"$floor" --exit-shown || exit 1
apt list --upgradable 2>/dev/null | grep -F -e "$package" >/dev/null
grep User= /etc/systemd/system/zazuved-daemon.service | awk -F '=' '{print $2}' >/dev/null
ps aux | grep Vandu | grep -v grep | grep merivad >/dev/null
/usr/bin/vandu-android-script package-list >/dev/null
/bin/sh -c "$start" >/dev/null
