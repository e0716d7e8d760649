#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs inside the simulated environment: starts the sample app twice through
# the launcher. Headless, it answers the dialogs itself and takes screenshots.
set -uo pipefail
launcher=$1
interactive=$2
package=com.example.notes
command="android-start -u Vandu $package"
driver="$(dirname "$0")/../sim/driver"

shot() { [ "$interactive" = 1 ] || "$driver" screenshot "$1" >/dev/null; }

echo "== first start: environment down, app not installed"
"$launcher" "$package" "$command" desktop &
pid=$!
if [ "$interactive" = 1 ]; then
    echo "   answer the launcher's dialogs on your display"
else
    "$driver" wait-window "Starting the Android environment..." 30 && sleep 0.5 && shot 1-starting-environment.png
    question="Do you want to create a desktop shortcut?"
    if "$driver" wait-window "$question" 90; then
        shot 2-shortcut-question.png
        "$driver" click "$question" 0
    fi
fi
wait $pid
echo "   launcher exit status: $?"

echo "== second start: the app is installed and current"
"$launcher" "$package" "$command" desktop &
pid=$!
[ "$interactive" = 1 ] || { "$driver" wait-window "Starting the program" 20 && shot 3-starting-program.png; }
wait $pid
echo "   launcher exit status: $?"

echo "== what happened"
echo "-- apps started in the environment:"
simctl calls | awk -F'\t' '$1 == "android-start" { print "   " $0 }'
echo "-- installed Android packages:"
simctl installed | sed 's/^/   /'
echo "-- desktop shortcut:"
ls -l "$HOME/Desktop" 2>/dev/null | sed 1d | sed 's/^/   /'
echo "-- launcher log (/usr/share/log/log.txt):"
sed 's/^/   /' /usr/share/log/log.txt
