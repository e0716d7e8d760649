# SPDX-License-Identifier: MIT
"""A smoke test of an installed package: the launcher and the probe from
/usr/bin and the translation from /usr/share, run inside the simulated
environment (scripts/check-install.sh runs it in a clean Debian root)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from harness import *  # noqa: E402,F401,F403

INSTALLED_LAUNCHER = "/usr/bin/VanduAppLauncher"
INSTALLED_PROBE = "/usr/bin/i2cprobe"
INSTALLED_QM = "/usr/share/VanduAppLauncher/translations/vanduapplauncher_zh_CN.qm"
USAGE = "usage: VanduAppLauncher PACKAGE START_COMMAND [UNUSED [ANDROID_PACKAGE]]"
CHINESE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "LANGUAGE": "zh_CN"}
TOO_FEW_ZH = "参数过少，即将退出"


class Installed(LauncherTestCase):
    def test_runs_the_installed_files(self):
        self.assertEqual(LAUNCHER, INSTALLED_LAUNCHER)
        self.assertTrue(os.path.isfile(INSTALLED_QM))

    def test_too_few_arguments(self):
        fresh(GENERATION="2.1", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=SYSTEM_PACKAGES)
        process = start_for(self, PACKAGE)
        self.assertReported(TOO_FEW, "ArgumentsError", 1, 1, process)
        self.assertIn(USAGE, process.errors)

    def test_warm_start_in_generation_21(self):
        fresh(GENERATION="2.1", PACKAGE=PACKAGE, ENV_UP="1", APK_FILES="",
              INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, DESKTOP_ENTRY="present",
              DOCUMENTSUI_ENTRY="present", PROMPT_BOX="False")
        process = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertEqual(finish(process), 0)
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])
        self.assertEqual([c[1:] for c in calls("android-start")], [["-u", "Vandu", PACKAGE]])

    def test_chinese_translation_loads(self):
        fresh(GENERATION="2.1", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=SYSTEM_PACKAGES)
        process = start_for(self, env=CHINESE)
        self.assertReported(TOO_FEW_ZH, "ArgumentsError", 1, 1, process)

    def test_probe_without_device(self):
        self.assertFalse(os.path.exists("/dev/i2c-1"))
        probe = subprocess.run([INSTALLED_PROBE], capture_output=True, text=True, timeout=30)
        self.assertEqual(probe.returncode, 1)
        self.assertEqual(probe.stdout, "")
        self.assertEqual(probe.stderr, "open failed:: No such file or directory\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
