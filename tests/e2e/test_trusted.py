# SPDX-License-Identifier: MIT
"""Programs named by the shared settings file run only from places no other
user can change: a script tool or a listed start command anywhere else is
refused with the attributes error and a log line naming the path, and nothing
of it runs."""

import json
import os
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

WITH_APP = SYSTEM_PACKAGES + "," + PACKAGE
SETTINGS = "/usr/share/config/android_app.json"
USER = 65534
OTHER_USER = 65533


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
                # Checked where the adapter is about to run it.
                self.assertRefused(script, process, 0, "src/adapters/apklauncher.cpp")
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


    # Nothing the settings file names runs when another user could have
    # written it, whatever the text hides after or around its first word.

    def planted(self):
        """A program of the attacker's, in a folder every user may write."""
        folder = os.path.join(self.base, "open")
        if not os.path.isdir(folder):
            self.folder("open", 0o777)
        return self.tool(folder, owner=OTHER_USER)

    def working_folder(self):
        """A working folder holding ./android-start and ./<VT>/usr/bin/... ."""
        cwd = self.folder("cwd", 0o777)
        for name in ("android-start", "\v" + ANDROID_SCRIPT):
            path = cwd + "/" + name
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("#!/bin/sh\ntouch %s\n" % self.canary)
            os.chmod(path, 0o755)
        return cwd

    def payloads(self):
        """(name, knobs, settings objects, arguments, environment, source of
        the refusal, exit status, start command that must never reach startCmd)"""
        planted = self.planted()
        listed = START_COMMAND + " ; " + planted
        return [
            ("listed start command with a script after ;", {}, dict(
                AppList={PACKAGE: {"Vandu_2_0": listed}},
                Vandu_2_0={"androidScript": ANDROID_SCRIPT}),
             (PACKAGE, "ignored"), {}, "src/startup.cpp", 2, None),
            ("androidScript through /usr/bin/env", {}, dict(
                Vandu_2_0={"androidScript": "/usr/bin/env " + planted}),
             (PACKAGE, START_COMMAND, "unused"), {}, "src/adapters/apklauncher.cpp", 0, None),
            ("leading vertical tab", {}, dict(
                Vandu_2_0={"androidScript": "\v" + ANDROID_SCRIPT}),
             (PACKAGE, START_COMMAND, "unused"), {}, "src/adapters/apklauncher.cpp", 0, None),
            ("PATH with an empty entry", {}, dict(
                AppList={PACKAGE: {"Vandu_2_0": START_COMMAND}},
                Vandu_2_0={"androidScript": ANDROID_SCRIPT}),
             (PACKAGE, "ignored"), {"PATH": ":" + os.environ["PATH"]}, "src/startup.cpp", 2, None),
            ("1.0 androidScript sent to startCmd", {"GENERATION": "1.0", "ACTIVE_TIME": "past"}, dict(
                Vandu_1_0={"androidScript": ANDROID_SCRIPT + " ; touch %s #" % self.canary,
                           "service": "vandu-container.service"}),
             (PACKAGE, START_COMMAND, "unused"), {}, "src/adapters/apklauncher.cpp", 0, "touch"),
        ]

    def lay_out(self, knobs, objects, owner=0, mode=0o644):
        if os.path.exists(SETTINGS):
            os.remove(SETTINGS)
        fresh(**dict(dict(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=WITH_APP,
                          APK_FILES=""), **knobs), SETTINGS_JSON=self.settings(**objects))
        os.chown(SETTINGS, owner, owner)
        os.chmod(SETTINGS, mode)
        self.addCleanup(lambda: os.path.exists(SETTINGS) and os.remove(SETTINGS))

    def test_bypasses_of_an_untrusted_file_run_nothing(self):
        # As root and as an ordinary user: the file of another user, or one
        # that its group or everyone may write.
        layouts = [
            ("root, file of another user", 0, USER, 0o644, "belongs to user %d" % USER),
            ("root, group-writable file", 0, 0, 0o664, "writable by its group"),
            ("root, world-writable file", 0, 0, 0o666, "writable by everyone"),
            ("ordinary user, file of another user", USER, OTHER_USER, 0o644,
             "belongs to user %d" % OTHER_USER),
            ("ordinary user, world-writable root file", USER, 0, 0o666, "writable by everyone"),
        ]
        for layout, uid, owner, mode, reason in layouts:
            for name, knobs, objects, args, env, source, status, never in self.payloads():
                with self.subTest(layout=layout, payload=name):
                    self.empty_base()
                    cwd = self.working_folder()
                    env = dict(env)
                    self.lay_out(knobs, objects, owner, mode)
                    if uid:
                        open_sandbox_to_users()
                        process = start_as(self, uid, *args, env=env, cwd=cwd)
                    else:
                        process = self.start_in(cwd, args, env)
                    self.assertReported(ATTRIBUTES_ERROR, "ApkInfoError", 2, status, process)
                    refusals = [e for e in log_entries() if " refused: " in e["text"]]
                    self.assertEqual(len(refusals), 1, log_entries())
                    text = refusals[0]["text"]
                    self.assertIn("the settings file %s (owner %d, mode 0%o)"
                                  % (SETTINGS, owner, mode), text)
                    self.assertIn(reason, text)
                    self.assertTrue(refusals[0]["file"].endswith(source), refusals[0]["file"])
                    self.assertFalse(os.path.exists(self.canary), "a planted program ran")
                    self.assertEqual(calls("android-start"), [])
                    self.assertEqual(calls("android-script"), [])
                    if never:
                        self.assertEqual([r for r in journal() if never in "".join(r)], [])

    def start_in(self, cwd, args, env):
        full_env = dict(os.environ)
        full_env.update(env)
        process = subprocess.Popen([LAUNCHER, *args], env=full_env, cwd=cwd,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        self.addCleanup(process.communicate)
        return process

    def test_trusted_file_runs_what_it_names_by_absolute_path(self):
        marker = os.path.join(self.base, "MARKER")
        cases = [
            # Written by root and 0644: the administrator's own command, as written.
            ("listed command with ;", dict(AppList={PACKAGE: {"Vandu_2_0": START_COMMAND
                                                             + " ; touch " + marker}}),
             {}, True),
            # The working folder is never searched, whatever PATH says.
            ("PATH with an empty entry", dict(AppList={PACKAGE: {"Vandu_2_0": START_COMMAND}}),
             {"PATH": ":" + os.environ["PATH"]}, False),
        ]
        for uid in (0, USER):
            for name, objects, env, marked in cases:
                with self.subTest(user=uid, case=name):
                    self.empty_base()
                    os.chmod(self.base, 0o777)
                    cwd = self.working_folder()
                    objects = dict(objects, Vandu_2_0={"androidScript": ANDROID_SCRIPT})
                    self.lay_out({}, objects)
                    if uid:
                        open_sandbox_to_users()
                        process = start_as(self, uid, PACKAGE, "ignored", env=env, cwd=cwd)
                    else:
                        process = self.start_in(cwd, (PACKAGE, "ignored"), env)
                    self.assertEqual(finish(process), 0, process.errors)
                    self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])
                    self.assertEqual(calls("android-start"),
                                     [["android-start", "-u", "Vandu", PACKAGE]])
                    self.assertEqual(os.path.exists(marker), marked)
                    self.assertFalse(os.path.exists(self.canary), "./android-start ran")
                    if os.path.exists(marker):
                        os.remove(marker)

    def test_unknown_generation_reports_the_factory(self):
        # Nothing runs for a generation without an adapter: the tool is
        # never looked at, so the factory's error is the one reported.
        self.lay_out({"GENERATION": "2.3"},
                     dict(Vandu_2_3={"androidScript": self.planted()}), 0, 0o666)
        process = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertReported(LAUNCHER_ERROR, "ApkLauncherError", 3, 0, process)
        self.assertEqual([e for e in log_entries() if " refused: " in e["text"]], [])
        self.assertFalse(os.path.exists(self.canary))


if __name__ == "__main__":
    unittest.main(verbosity=2)
