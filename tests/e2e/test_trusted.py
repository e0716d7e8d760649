# SPDX-License-Identifier: MIT
"""Programs named by the shared settings file run only from places no other
user can change: a script tool or a listed start command anywhere else is
refused with the attributes error and a log line naming the path, and nothing
of it runs."""

import json
import os
import shutil
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

WITH_APP = SYSTEM_PACKAGES + "," + PACKAGE


class TrustedPrograms(LauncherTestCase):
    def setUp(self):
        # Inside the sandbox's own root-owned folder, so nothing reaches the real disk.
        self.base = os.path.join(os.environ["SIM_ROOT"], "trust")
        self.canary = os.path.join(self.base, "CANARY")
        self.empty_base()
        self.addCleanup(shutil.rmtree, self.base, True)

    def empty_base(self):
        shutil.rmtree(self.base, ignore_errors=True)
        os.mkdir(self.base, 0o755)

    def folder(self, name, mode, owner=0):
        path = os.path.join(self.base, name)
        os.mkdir(path)
        os.chmod(path, mode)
        os.chown(path, owner, owner)
        return path

    def tool(self, folder, owner=0):
        """A script that leaves the canary behind if it ever runs."""
        path = os.path.join(folder, "vandu-android-script")
        with open(path, "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % self.canary)
        os.chmod(path, 0o755)
        os.chown(path, owner, owner)
        return path

    def layout(self, name):
        """The script tool's path in the named layout."""
        if name == "folder every user may write":
            return self.tool(self.folder("open", 0o777))
        if name == "file of another user":
            return self.tool(self.folder("other", 0o755), owner=65534)
        if name == "link into an open folder":
            target = self.tool(self.folder("open", 0o777))
            link = os.path.join(self.folder("links", 0o755), "vandu-android-script")
            os.symlink(target, link)
            return link
        if name == "group-writable folder":
            return self.tool(self.folder("group", 0o775))
        if name == "folder of another user":
            return self.tool(self.folder("theirs", 0o755, owner=65534))
        raise ValueError(name)

    def settings(self, **objects):
        content = {"PromptBox": "False", "AppList": {}}
        content.update(objects)
        return json.dumps(content)

    def assertRefused(self, path, process, status, source):
        self.assertReported(ATTRIBUTES_ERROR, "ApkInfoError", 2, status, process)
        refusals = [e for e in log_entries() if " refused: " in e["text"]]
        self.assertEqual(len(refusals), 1, log_entries())
        self.assertIn(path, refusals[0]["text"])
        self.assertTrue(refusals[0]["file"].endswith(source), refusals[0]["file"])
        self.assertFalse(os.path.exists(self.canary), "the refused program ran")
        self.assertEqual(calls("android-start"), [])

    def test_script_tool_outside_trusted_places_is_refused(self):
        for name in ("folder every user may write", "file of another user",
                     "link into an open folder", "group-writable folder",
                     "folder of another user"):
            with self.subTest(name):
                self.empty_base()
                script = self.layout(name)
                fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=WITH_APP,
                      APK_FILES="", SETTINGS_JSON=self.settings(
                          Vandu_2_0={"androidScript": script}))
                process = start_for(self, PACKAGE, START_COMMAND, "unused")
                self.assertRefused(script, process, 0, "src/work.cpp")
                texts = [e["text"] for e in log_entries()]
                self.assertEqual(texts[0], PACKAGE + "  begin")
                self.assertEqual(texts[-1], ATTRIBUTES_ERROR)
                self.assertEqual(calls("vandu-android-script"), [])

    def test_listed_start_command_outside_trusted_places_is_refused(self):
        evil = self.tool(self.folder("open", 0o777))
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=WITH_APP, APK_FILES="",
              SETTINGS_JSON=self.settings(
                  AppList={PACKAGE: {"Vandu_2_0": evil + " -u Vandu " + PACKAGE}},
                  Vandu_2_0={"androidScript": ANDROID_SCRIPT}))
        # Three arguments: the table's start command replaces the given one.
        process = start_for(self, PACKAGE, START_COMMAND)
        self.assertRefused(evil, process, 2, "src/startup.cpp")
        self.assertEqual(len(log_entries()), 2)

    def test_trusted_places_run_as_before(self):
        # A link in a root-owned folder to the environment's own tool, and a
        # listed start command found on PATH.
        links = self.folder("links", 0o755)
        script = os.path.join(links, os.path.basename(ANDROID_SCRIPT))
        os.symlink(ANDROID_SCRIPT, script)
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=WITH_APP, APK_FILES="",
              SETTINGS_JSON=self.settings(
                  AppList={PACKAGE: {"Vandu_2_0": START_COMMAND}},
                  Vandu_2_0={"androidScript": script}))
        process = start_for(self, PACKAGE, "ignored")
        self.assertEqual(finish(process), 0)
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])
        self.assertEqual(calls("android-start"), [["android-start", "-u", "Vandu", PACKAGE]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
