"""Without the environment's launch service the first instance reports it and
ends before any request runs."""

import os
import sys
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
