# SPDX-License-Identifier: MIT
"""A request in a 1.0 environment: the launcher starts the environment's user
unit itself and waits for it, lists and installs through the launch service,
offers the shortcut and starts the application."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

UNIT = "vandu-container.service"
APK = "notes_1.2.apk"


class Generation10(LauncherTestCase):
    def fresh(self, **knobs):
        settings = dict(GENERATION="1.0", PACKAGE=PACKAGE, ACTIVE_TIME="auto",
                        DESKTOP_ENTRY="present", PROMPT_BOX="False", APK_FILES=APK)
        settings.update(knobs)
        fresh(**settings)

    def service_calls(self, before):
        return [row for row in journal()[before:] if row[0] in ("startCmd", "removeApk")]

    @full
    def test_cold_start_then_installation_through_launch_service(self):
        self.fresh(ENV_UP="0", INSTALLED=SYSTEM_PACKAGES)
        before = len(journal())
        began = time.monotonic()
        process = start_for(self, PACKAGE, START_COMMAND, "unused")

        self.assertTrue(wait_window(STARTING_ENVIRONMENT, 20), windows())
        self.assertEqual([c[1:] for c in calls("systemctl")],
                         [["status", "--user", UNIT], ["start", "--user", UNIT]])
        self.assertNotIn(PACKAGE, installed())

        # The unit is given its full start-up time before it is looked at again.
        answer(SHORTCUT_QUESTION, 0, 60)
        self.assertGreaterEqual(time.monotonic() - began, 25)
        self.assertEqual(finish(process), 0)
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])

        self.assertEqual([c[1:] for c in calls("systemctl")],
                         [["status", "--user", UNIT], ["start", "--user", UNIT],
                          ["status", "--user", UNIT]])
        pid = str(process.pid)
        self.assertEqual(self.service_calls(before), [
            ("startCmd", "%s package-list %s" % (SCRIPT_AS_RUN, PACKAGE), pid),
            ("startCmd", "%s install -r /opt/apps/%s/files/%s" % (SCRIPT_AS_RUN, PACKAGE, APK),
             pid),
            ("removeApk", PACKAGE, pid),
        ])
        self.assertIn(PACKAGE, installed())
        self.assertEqual(os.listdir("/opt/apps/%s/files" % PACKAGE), [])
        self.assertTrue(os.path.isfile(desktop_shortcut()))
        self.assertEqual(calls("android-start"), [["android-start", "-u", "Vandu", PACKAGE]])

    def test_running_unit_and_installed_copy_start_straight_away(self):
        self.fresh(ENV_UP="1", ACTIVE_TIME="past", INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE)
        before = len(journal())
        process = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertEqual(finish(process, 20), 0)
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])
        self.assertEqual([c[1:] for c in calls("systemctl")], [["status", "--user", UNIT]])
        self.assertEqual(self.service_calls(before), [
            ("startCmd", "%s package-list %s" % (SCRIPT_AS_RUN, PACKAGE), str(process.pid))])
        self.assertEqual(os.listdir("/opt/apps/%s/files" % PACKAGE), [APK])
        self.assertFalse(os.path.exists(desktop_shortcut()))
        self.assertEqual(calls("android-start"), [["android-start", "-u", "Vandu", PACKAGE]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
