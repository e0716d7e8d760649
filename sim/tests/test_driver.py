# SPDX-License-Identifier: MIT
"""The driver answers real dialogs under the sandbox's Xvfb as a person would."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simtest import DRIVER, TESTDIALOG, sandbox  # noqa: E402

# Each case opens the test dialog, lets the driver answer it and prints the
# dialog's own account of what happened and its exit status.
SCRIPT = r"""
set -u
answer() {  # answer TITLE DRIVER-ARGS... -- BUTTONS...
    local title=$1; shift
    local args=()
    while [ "$1" != -- ]; do args+=("$1"); shift; done; shift
    "$DIALOG" "$title" "$@" > "$SIM_ROOT/dialog.out" & local pid=$!
    "$DRIVER" wait-window "$title" 20 || { echo "no window $title"; kill $pid; return; }
    "$DRIVER" "${args[@]}"
    # A dialog the keys missed must not hold the test until its time-out.
    (sleep 30; kill $pid 2>/dev/null) & local watchdog=$!
    wait $pid; local status=$?
    kill $watchdog 2>/dev/null
    echo "$title: $(tail -n 1 "$SIM_ROOT/dialog.out") status=$status"
}
answer "Do you want to create a desktop shortcut?" click "Do you want to create a desktop shortcut?" 0 -- Create Cancel
answer "Do you want to create a desktop shortcut?" click "Do you want to create a desktop shortcut?" 1 -- Create Cancel
answer "Third" click Third 2 -- A B C
answer "Installation failed" close "Installation failed" -- OK
answer "Failed to start the app" press-return "Failed to start the app" -- OK Other
answer "安装失败" click "安装失败" 1 -- 确定 取消

"$DIALOG" "Shown" OK > /dev/null & pid=$!
"$DRIVER" wait-window Shown 20
echo "windows: $("$DRIVER" windows | tr '\n' '|')"
"$DRIVER" screenshot shot.png && echo "screenshot: $(identify -format '%m %wx%h' "$SIM_STATE/screenshots/shot.png")"
"$DRIVER" close Shown
(sleep 30; kill $pid 2>/dev/null) & watchdog=$!
wait $pid; echo "closed Shown status=$?"; kill $watchdog 2>/dev/null
start=$(date +%s%N)
"$DRIVER" wait-window "Nothing like this" 1; echo "absent window status=$? after $(( $(date +%s%N) - start >= 1000000000 ))"
"$DRIVER" click "Nothing like this" 0; echo "click on absent window status=$?"
"""


class DriverTests(unittest.TestCase):
    def test_dialogs_answered(self):
        self.assertTrue(os.access(TESTDIALOG, os.X_OK), "build the target sim-testdialog")
        os.environ.update(DIALOG=TESTDIALOG, DRIVER=DRIVER)
        p = sandbox(SCRIPT, timeout=240)
        self.assertEqual(p.returncode, 0, p.stderr)
        lines = p.stdout.splitlines()
        expected = [
            "Do you want to create a desktop shortcut?: clicked 0 Create status=0",
            "Do you want to create a desktop shortcut?: clicked 1 Cancel status=1",
            "Third: clicked 2 C status=2",
            "Installation failed: closed status=100",
            "Failed to start the app: clicked 0 OK status=0",
            "安装失败: clicked 1 取消 status=1",
            "windows: Shown|",
            "screenshot: PNG 1280x1024",
            "closed Shown status=100",
            "absent window status=1 after 1",
            "click on absent window status=1",
        ]
        self.assertEqual(lines, expected, p.stderr)


if __name__ == "__main__":
    unittest.main()
