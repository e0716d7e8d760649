# SPDX-License-Identifier: MIT
"""Without the environment's launch service the first instance reports it and
ends before any request runs."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403


class ServiceGone(LauncherTestCase):
    def test_missing_launch_service_ends_the_process(self):
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1",
              INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="")
        process = start(PACKAGE, START_COMMAND, "unused")
        self.assertReported(DBUS_ERROR, "DBusServiceError", 8, 8, process)
        self.assertLogged([DBUS_ERROR])
        self.assertTrue(log_entries()[0]["file"].endswith("src/work.cpp"))
        self.assertEqual(calls("android-script") + calls("android-start"), [])

    def test_starts_waiting_on_the_ending_instance_report_for_themselves(self):
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1",
              INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="")
        starts = [start_for(self, PACKAGE, START_COMMAND, "unused")]
        self.assertTrue(wait_window(DBUS_ERROR, 20), windows())
        starts += [start_for(self, PACKAGE, START_COMMAND, "unused") for _ in range(2)]
        time.sleep(1)
        # Nothing has taken their requests: they wait, not end.
        self.assertEqual([s.poll() for s in starts], [None, None, None])
        # Each becomes the running instance in turn and shows its own box.
        for answered in range(1, len(starts) + 1):
            answer(DBUS_ERROR, 0)
            deadline = time.monotonic() + 20
            while sum(s.poll() is not None for s in starts) < answered:
                self.assertLess(time.monotonic(), deadline, "no start ended after its box")
                time.sleep(0.1)
        self.assertEqual([finish(s) for s in starts], [8, 8, 8])
        self.assertLogged([DBUS_ERROR] * 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
