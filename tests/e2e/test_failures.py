# SPDX-License-Identifier: MIT
"""Failures end to end: start-up errors that end the process, every check point
of a request with its message box and log line, the queue going on after a
failed request, and invalid package names refused before anything runs."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

WITH_APP = SYSTEM_PACKAGES + "," + PACKAGE
BUSY = "Starting the program"


def settings(**objects):
    """A settings file with the notice already shown and the given objects."""
    content = {"PromptBox": "False", "AppList": {}}
    content.update(objects)
    return json.dumps(content)


class FailureTestCase(LauncherTestCase):
    def setUp(self):
        # A command that reaches a shell unquoted would leave this file behind.
        self.workdir = tempfile.TemporaryDirectory()
        self.addCleanup(self.workdir.cleanup)
        self.previous_dir = os.getcwd()
        os.chdir(self.workdir.name)
        self.addCleanup(os.chdir, self.previous_dir)
        self.launched = []
        self.addCleanup(self.stop_leftovers)

    def launch(self, *args):
        process = start(*args)
        self.launched.append(process)
        return process

    def stop_leftovers(self):
        stop_launchers(self.launched)
        self.launched = []

    def fresh(self, **knobs):
        self.stop_leftovers()
        base = dict(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=SYSTEM_PACKAGES,
                    DESKTOP_ENTRY="present", PROMPT_BOX="False")
        base.update(knobs)
        fresh(**base)
        # The service's journal runs on across cases.
        self.journal_start = len(journal())

    def service_calls(self):
        return journal()[self.journal_start:]

    def canary(self):
        return os.path.join(self.workdir.name, "CANARY")

    def started_apps(self):
        return [c[1:] for c in calls("android-start")]

    def assertLogLine(self, entry, error, code, source, text):
        self.assertEqual((entry["error"], entry["code"], entry["text"]), (error, code, text))
        self.assertTrue(entry["file"].endswith(source), entry["file"])
        self.assertGreater(entry["line"], 0)


class StartupFailures(FailureTestCase):
    def test_too_few_arguments(self):
        for args in ([], [PACKAGE]):
            with self.subTest(args=args):
                self.fresh()
                process = self.launch(*args)
                self.assertTrue(wait_window(TOO_FEW), windows())
                self.assertReported(TOO_FEW, "ArgumentsError", 1, 1, process)
                self.assertLogLine(log_entries()[0], "ArgumentsError", 1, "src/startup.cpp",
                                   TOO_FEW)
                usage = [line for line in process.errors.splitlines()
                         if line.startswith("usage:")]
                self.assertEqual(len(usage), 1, process.errors)
                self.assertIn("PACKAGE START_COMMAND", usage[0])
                self.assertEqual(calls(), [])
                self.assertEqual(self.service_calls(), [])

    def test_too_few_arguments_leave_the_running_instance_alone(self):
        self.fresh()
        running = self.launch(PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(SHORTCUT_QUESTION), windows())
        apt_calls = len(calls("apt"))
        short = self.launch(PACKAGE)
        self.assertReported(TOO_FEW, "ArgumentsError", 1, 1, short)
        self.assertEqual(len(calls("apt")), apt_calls)
        answer(SHORTCUT_QUESTION, 1)
        self.assertEqual(finish(running), 0)
        self.assertLogged([PACKAGE + "  begin", TOO_FEW, PACKAGE + "  end"])
        self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])

    def test_unknown_environment_version_ends_the_process(self):
        self.fresh(VERSION_JSON='{"Version": "Vandu_9"}')
        process = self.launch(PACKAGE, START_COMMAND, "unused")
        self.assertReported(VERSION_ERROR, "VanduVersionError", 6, 6, process)
        self.assertLogged([VERSION_ERROR])
        self.assertLogLine(log_entries()[0], "VanduVersionError", 6, "src/work.cpp",
                           VERSION_ERROR)
        self.assertEqual(calls("android-script") + calls("android-start"), [])
        # A launcher that could not start says nothing to the service.
        self.assertEqual([row for row in self.service_calls() if row[0] == "quit"], [])

    def test_three_arguments_without_settings_report_the_request(self):
        # The start-command lookup fails on the missing file; the request
        # itself reports that, not the generation check at start-up.
        self.fresh(SETTINGS_JSON="absent", INSTALLED=WITH_APP, APK_FILES="")
        process = self.launch(PACKAGE, START_COMMAND)
        self.assertReported(ATTRIBUTES_ERROR, "ApkInfoError", 2, 0, process)
        self.assertLogged([PACKAGE + "  begin", ATTRIBUTES_ERROR])
        self.assertLogLine(log_entries()[1], "ApkInfoError", 2, "src/work.cpp",
                           ATTRIBUTES_ERROR)
        self.assertEqual(self.started_apps(), [])


class CheckPoints(FailureTestCase):
    # name, knobs, message, error name, code, busy dialog title at the report
    # (None: no busy dialog yet), log ends with the end line
    CASES = [
        ("user name missing", dict(UNIT_FILE="nouser"),
         LAUNCHER_ERROR, "VanduVersionError", 6, None, False),
        ("user name not Vandu", dict(VANDU_USER="android"),
         LAUNCHER_ERROR, "VanduVersionError", 6, None, False),
        ("no generation attributes", dict(SETTINGS_JSON=settings(
            Vandu_1_0={"androidScript": ANDROID_SCRIPT})),
         ATTRIBUTES_ERROR, "ApkInfoError", 2, None, False),
        ("generation without adapter", dict(GENERATION="2.3", SETTINGS_JSON=settings(
            Vandu_2_3={"androidScript": ANDROID_SCRIPT})),
         LAUNCHER_ERROR, "ApkLauncherError", 3, None, False),
        ("environment never comes up", dict(ENV_UP="0", ENV_CAN_START="0"),
         ENVIRONMENT_ERROR, "PreconditionsError", 4, STARTING_ENVIRONMENT, False),
        ("listing fails", dict(LIST="fail"),
         ENVIRONMENT_ERROR, "PreconditionsError", 4, BUSY, False),
        ("listing empty", dict(LIST="empty"),
         ENVIRONMENT_ERROR, "PreconditionsError", 4, BUSY, False),
        ("installation fails", dict(INSTALL="fail"),
         INSTALL_ERROR, "ApkInstallError", 5, STARTING_ENVIRONMENT, False),
        ("start fails", dict(INSTALLED=WITH_APP, APK_FILES="", START="fail"),
         START_ERROR, "ApkStartErro", 7, BUSY, True),
    ]

    def test_each_check_point_reports_and_ends_the_request(self):
        for name, knobs, message, error, code, busy, ended in self.CASES:
            with self.subTest(name):
                self.fresh(**knobs)
                process = self.launch(PACKAGE, START_COMMAND, "unused")
                self.assertTrue(wait_window(message, 30), windows())
                shown = windows()
                if busy is None:
                    self.assertFalse([w for w in shown if w.startswith("Starting the ")], shown)
                else:
                    self.assertIn(busy, shown)
                self.assertNotIn(SHORTCUT_QUESTION, shown)
                self.assertReported(message, error, code, 0, process)
                expected = [PACKAGE + "  begin", message] + ([PACKAGE + "  end"] if ended else [])
                self.assertLogged(expected)
                self.assertLogLine(log_entries()[1], error, code, "src/work.cpp", message)
                if code != 7:
                    self.assertEqual(self.started_apps(), [])
                self.assertFalse(os.path.exists(desktop_shortcut()))

    def test_next_request_runs_after_a_failed_one(self):
        self.fresh(INSTALLED=WITH_APP, APK_FILES="")
        first = self.launch(PACKAGE, "android-start -u Vandu com.example.missing", "unused")
        self.assertTrue(wait_window(START_ERROR), windows())
        second = self.launch(PACKAGE, START_COMMAND, "unused")
        # Handed over while the first request's box is still up.
        self.assertEqual(finish(second, 30), 0)
        self.assertReported(START_ERROR, "ApkStartErro", 7, 0, first)
        self.assertLogged([PACKAGE + "  begin", START_ERROR, PACKAGE + "  end",
                           PACKAGE + "  begin", PACKAGE + "  end"])
        # The begin line still carries the failed request's code; the end line is clean.
        self.assertEqual([e["code"] for e in log_entries()], [0, 7, 7, 7, 0])
        self.assertEqual(self.started_apps(), [["-u", "Vandu", "com.example.missing"],
                                               ["-u", "Vandu", PACKAGE]])


class InvalidNames(FailureTestCase):
    BAD_PACKAGES = ["notes;touch CANARY", "notes$(touch CANARY)", "notes'", "com.example notes",
                    "com.example\nnotes", "Com.Example.Notes", b"com.example.n\xffotes", "-notes",
                    "n"]
    BAD_ANDROID_PACKAGES = ["com.example;touch CANARY", "com.$(touch CANARY)", "com.it's",
                            "com.example notes", "com.example\nnotes", b"com.example.n\xffotes",
                            "com.1notes", "com..notes"]

    def assertRefusedAtStart(self, process):
        self.assertReported(INVALID_NAME, "ArgumentsError", 1, 1, process)
        self.assertLogged([INVALID_NAME])
        self.assertLogLine(log_entries()[0], "ArgumentsError", 1, "src/startup.cpp", INVALID_NAME)
        self.assertEqual(calls(), [])
        self.assertEqual(self.service_calls(), [])
        self.assertFalse(os.path.exists(self.canary()))

    def test_invalid_package_refused_at_start(self):
        for name in self.BAD_PACKAGES:
            with self.subTest(package=name):
                self.fresh()
                self.assertRefusedAtStart(self.launch(name, START_COMMAND, "unused"))

    def test_invalid_android_package_refused_at_start(self):
        for name in self.BAD_ANDROID_PACKAGES:
            with self.subTest(android_package=name):
                self.fresh()
                self.assertRefusedAtStart(self.launch(PACKAGE, START_COMMAND, "unused", name))

    def test_separator_refused_at_start(self):
        # A field holding the separator would be read as other fields.
        for args in ([PACKAGE + "####com.other.app", START_COMMAND, "unused"],
                     [PACKAGE, "echo done####ok > /tmp/f", "unused"],
                     [PACKAGE, START_COMMAND, "unused", "com.example####x"],
                     [PACKAGE, "android-start####com.example;touch CANARY"]):
            with self.subTest(args=args):
                self.fresh()
                process = self.launch(*args)
                self.assertReported(SEPARATOR_IN_ARGUMENT, "ArgumentsError", 1, 1, process)
                self.assertLogged([SEPARATOR_IN_ARGUMENT])
                self.assertLogLine(log_entries()[0], "ArgumentsError", 1, "src/startup.cpp",
                                   SEPARATOR_IN_ARGUMENT)
                self.assertEqual(calls(), [])
                self.assertEqual(self.service_calls(), [])
                self.assertFalse(os.path.exists(self.canary()))

    def test_separator_refused_beside_running_instance(self):
        self.fresh()
        running = self.launch(PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(SHORTCUT_QUESTION), windows())
        # Refused by the start itself: the running instance never sees it.
        refused = self.launch(PACKAGE, "android-start####com.example;touch CANARY", "unused")
        self.assertReported(SEPARATOR_IN_ARGUMENT, "ArgumentsError", 1, 1, refused)
        answer(SHORTCUT_QUESTION, 1)
        self.assertEqual(finish(running), 0)
        self.assertLogged([PACKAGE + "  begin", SEPARATOR_IN_ARGUMENT, PACKAGE + "  end"])
        begin, separator, end = log_entries()
        self.assertLogLine(separator, "ArgumentsError", 1, "src/startup.cpp",
                           SEPARATOR_IN_ARGUMENT)
        self.assertEqual((end["error"], end["code"]), ("Normal", 0))
        self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])
        self.assertIn(PACKAGE, installed())
        self.assertFalse(os.path.exists(self.canary()))

if __name__ == "__main__":
    unittest.main(verbosity=2)
