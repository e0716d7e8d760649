# SPDX-License-Identifier: MIT
"""The launch service answers on the sandbox's system bus as the launcher relies on.

Run without arguments, each test class starts a sandbox that runs this file
again with --inside, where the cases talk to the service with dbus-send.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simtest import RUN_SANDBOX, launch_service_contract  # noqa: E402

SERVICE, PATH, INTERFACE = launch_service_contract()


def call(method, *args, timeout=25):
    """Calls a method with dbus-send; returns (status, reply text or error)."""
    command = ["dbus-send", "--system", "--print-reply=literal", "--reply-timeout=%d" % (timeout * 1000),
               "--dest=" + SERVICE, PATH, INTERFACE + "." + method] + list(args)
    p = subprocess.run(command, capture_output=True, text=True, timeout=timeout + 5)
    return p.returncode, p.stdout if p.returncode == 0 else p.stderr


def reply_string(text):
    # --print-reply=literal prints the string indented by three blanks, adding nothing after it.
    assert text.startswith("   "), repr(text)
    return text[3:]


def journal():
    with open(os.environ["SIM_JOURNAL"]) as f:
        return [line.split("\t")[1:] for line in f.read().splitlines()]


def simctl(*args):
    subprocess.run(["simctl"] + list(args), check=True)


class InsideService(unittest.TestCase):
    def test_startcmd_replies_with_standard_output(self):
        cases = [  # command, reply
            ("printf 'install success\\n'", "install success\n"),
            ("printf 'READY'; exit 3", "READY"),
            ("echo out; echo err >&2", "out\n"),
            ("printf '\\344\\270\\255\\n'", "\u4e2d\n"),
            ("vandu-android-script package-list org.other", "org.other\n"),
        ]
        simctl("set", "INSTALLED", "org.other")
        for command, expected in cases:
            with self.subTest(command=command):
                status, text = call("startCmd", "string:" + command, "int32:4242")
                self.assertEqual(status, 0, text)
                self.assertEqual(reply_string(text), expected)
        self.assertIn(["startCmd", "printf 'install success\\\\n'", "4242"], journal())

    def test_startcmd_runs_commands_concurrently(self):
        slow = subprocess.Popen(["dbus-send", "--system", "--print-reply", "--dest=" + SERVICE, PATH,
                                 INTERFACE + ".startCmd", "string:sleep 3", "int32:1"],
                                stdout=subprocess.DEVNULL)
        self.addCleanup(slow.wait)
        start = time.monotonic()
        self.assertEqual(reply_string(call("startCmd", "string:echo quick", "int32:2")[1]), "quick\n")
        self.assertLess(time.monotonic() - start, 2.5, "a slow command must not block other callers")

    def test_removeapk_removes_only_apk_files(self):
        files = "/opt/apps/com.example.app/files"
        for name in ("a.apk", "B.apk", "notes.txt"):
            open(os.path.join(files, name), "w").close()
        self.assertEqual(call("removeApk", "string:com.example.app", "int32:7")[0], 0)
        self.assertEqual(sorted(os.listdir(files)), ["notes.txt"])
        self.assertEqual(call("removeApk", "string:..", "int32:7")[0], 0)
        self.assertIn(["removeApk", "com.example.app", "7"], journal())

    def test_quit_answers_and_the_service_stays(self):
        self.assertEqual(call("quit")[0], 0)
        self.assertEqual(reply_string(call("startCmd", "string:echo still", "int32:1")[1]), "still\n")
        self.assertIn(["quit"], journal())

    def test_reply_delay_knob(self):
        simctl("set", "SERVICE_DELAY_MS", "1500")
        self.addCleanup(simctl, "set", "SERVICE_DELAY_MS", "0")
        start = time.monotonic()
        self.assertEqual(call("quit")[0], 0)
        self.assertGreaterEqual(time.monotonic() - start, 1.5)

    def test_zz_service_vanishes_mid_request(self):
        # Runs last: the service is gone afterwards.
        with open(os.path.join(os.environ["SIM_STATE"], "state", "service_calls")) as f:
            calls = int(f.read())
        simctl("set", "SERVICE_EXIT_AFTER", str(calls + 2))
        self.assertEqual(call("startCmd", "string:echo one", "int32:1")[0], 0)
        status, error = call("startCmd", "string:echo two", "int32:1")
        self.assertNotEqual(status, 0)
        self.assertIn("NoReply", error)
        self.assertEqual(journal()[-1], ["exit", "without reply"])
        status, error = call("quit")
        self.assertIn("ServiceUnknown", error)


class InsideAbsentService(unittest.TestCase):
    def test_no_owner_on_the_bus(self):
        status, error = call("quit")
        self.assertNotEqual(status, 0)
        self.assertIn("ServiceUnknown", error)
        self.assertTrue(os.environ["DBUS_SYSTEM_BUS_ADDRESS"].startswith("unix:path="))


class ServiceTests(unittest.TestCase):
    def run_inside(self, test_class, *settings):
        args = [RUN_SANDBOX]
        for s in settings:
            args += ["--set", s]
        args += ["--", sys.executable, os.path.abspath(__file__), "--inside", test_class]
        p = subprocess.run(args, capture_output=True, text=True, timeout=240)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertRegex(p.stderr, r"\nOK\n")
        return p.stderr

    def test_service(self):
        output = self.run_inside("InsideService")
        self.assertRegex(output, re.compile(r"^Ran 6 tests", re.M))

    def test_absent_service(self):
        self.run_inside("InsideAbsentService", "SERVICE=absent")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[sys.argv[2]])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        sys.exit(0 if result.wasSuccessful() else 1)
    unittest.main(defaultTest="ServiceTests")
