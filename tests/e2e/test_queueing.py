# SPDX-License-Identifier: MIT
"""Requests handed to the running instance: queued behind the request in
progress and run in order, the update notice of marked requests shown once,
and a notice never changing the outcome of the request that is running."""

import json
import os
import pwd
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

OTHER = "com.example.other"
OTHER_COMMAND = "android-start -u Vandu " + OTHER
BUSY = "Starting the program"
SETTINGS_FILE = "/usr/share/config/android_app.json"


def started_apps():
    return [c[-1] for c in calls("android-start")]


def running_tool(tool):
    """The stand-ins of the tool still running (zombies left out)."""
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except (OSError, ValueError):
            continue
        if (any(os.path.basename(a) == tool.encode() for a in argv[:3])
                and stat[stat.rindex(")") + 2] != "Z"):
            pids.append(int(entry))
    return pids


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def wait_for_exit(process, timeout):
    """The exit status, None when it is still running; its output is left
    unread, as a process it left behind may still hold the pipes."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def end_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


def prompt_box_setting():
    with open(SETTINGS_FILE, encoding="utf-8") as f:
        return json.load(f).get("PromptBox")


class Queueing(LauncherTestCase):
    def fresh(self, **knobs):
        settings = dict(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", APK_FILES="",
                        INSTALLED=",".join([SYSTEM_PACKAGES, PACKAGE, OTHER]),
                        PROMPT_BOX="False")
        settings.update(knobs)
        fresh(**settings)

    def start_first_into_environment_start(self):
        """The first request, held inside the 10 s wait for the environment."""
        first = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(STARTING_ENVIRONMENT, 20), windows())
        return first

    def forward(self, *args):
        """A later start: its exit status and how long it took."""
        began = time.monotonic()
        process = start_for(self, *args)
        status = finish(process, 20)
        return status, time.monotonic() - began

    def assertBothServedInOrder(self):
        self.assertEqual(started_apps(), [PACKAGE, OTHER])
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end",
                           OTHER + "  begin", OTHER + "  end"])

    def test_second_start_is_queued_behind_environment_start(self):
        self.fresh(ENV_UP="0")
        first = self.start_first_into_environment_start()
        status, took = self.forward(OTHER, OTHER_COMMAND, "unused")
        self.assertEqual(status, 0)
        self.assertLess(took, 2.0)
        # Handed over, not run: the first is still waiting and nothing started.
        self.assertIsNone(first.poll())
        self.assertEqual(started_apps(), [])
        self.assertLogged([PACKAGE + "  begin"])

        self.assertEqual(finish(first, 60), 0)
        self.assertBothServedInOrder()
        print("\nqueued start returned after %.0f ms" % (took * 1000), file=sys.stderr)

    def test_update_notice_shown_once(self):
        self.fresh(UPGRADABLE=PACKAGE, PROMPT_BOX="True")
        process = start_for(self, PACKAGE, START_COMMAND, "unused")
        answer(UPDATE_NOTICE, 0)
        self.assertEqual(finish(process), 0)
        self.assertEqual(prompt_box_setting(), "False")
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])

        # Still marked, no longer due: the request runs without any dialog.
        simctl("calls", "--clear")
        process = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertEqual(finish(process, 30), 0)
        self.assertEqual(started_apps(), [PACKAGE])
        self.assertEqual(prompt_box_setting(), "False")

    def test_update_notice_once_per_user_while_the_file_stays_roots(self):
        # The advised set-up: the shared file root's and 0644, which an
        # ordinary user cannot clear; each user sees the notice once, and
        # again only after the file changes.
        self.fresh(UPGRADABLE=PACKAGE, PROMPT_BOX="True")
        os.chown(SETTINGS_FILE, 0, 0)
        os.chmod(SETTINGS_FILE, 0o644)
        open_sandbox_to_users()
        with open(SETTINGS_FILE, "rb") as f:
            original = f.read()

        def start(uid, notice):
            simctl("calls", "--clear")
            process = start_as(self, uid, PACKAGE, START_COMMAND, "unused")
            if notice:
                answer(UPDATE_NOTICE, 0)
            # A notice not answered would hold the launcher past this bound.
            self.assertEqual(finish(process, 30), 0)
            self.assertEqual(started_apps(), [PACKAGE])

        # Two accounts every Debian system has; the bus turns away a uid without one.
        first, second = pwd.getpwnam("nobody").pw_uid, pwd.getpwnam("daemon").pw_uid
        for uid, notice in ((first, True), (first, False), (second, True), (second, False)):
            with self.subTest(uid=uid, notice=notice):
                start(uid, notice)
        with open(SETTINGS_FILE, "rb") as f:
            self.assertEqual(f.read(), original, "an ordinary user wrote the shared file")

        # The next upgrade writes the file anew: due again for each user.
        with open(SETTINGS_FILE, "wb") as f:
            f.write(original.replace(b"{", b'{"Upgraded": 1, ', 1))
        start(first, True)
        start(first, False)

    @full
    def test_marked_request_during_running_request(self):
        # "absent": the settings file has no notice flag, so reading it
        # fails; that failure belongs to nobody's request, and the flag is
        # not added.
        for prompt_box, shown, flag_after in (("True", True, "False"), ("absent", False, None)):
            with self.subTest(prompt_box=prompt_box):
                self.fresh(ENV_UP="0", UPGRADABLE=OTHER, PROMPT_BOX=prompt_box)
                first = self.start_first_into_environment_start()
                status, _ = self.forward(OTHER, OTHER_COMMAND, "unused")
                self.assertEqual(status, 0)
                if shown:
                    answer(UPDATE_NOTICE, 0)
                self.assertEqual(finish(first, 60), 0)
                self.assertBothServedInOrder()
                self.assertEqual(prompt_box_setting(), flag_after)

    @full
    def test_second_marked_request_in_same_instance_shows_nothing(self):
        self.fresh(ENV_UP="0", UPGRADABLE=",".join([PACKAGE, OTHER]), PROMPT_BOX="True")
        first = start_for(self, PACKAGE, START_COMMAND, "unused")
        answer(UPDATE_NOTICE, 0)
        self.assertTrue(wait_window(STARTING_ENVIRONMENT, 20), windows())
        status, _ = self.forward(OTHER, OTHER_COMMAND, "unused")
        self.assertEqual(status, 0)
        # Nobody answers any further dialog: a second notice would hold the
        # first request until it is killed.
        self.assertEqual(finish(first, 60), 0)
        self.assertBothServedInOrder()

    def test_busy_dialog_shows_while_the_upgrade_check_runs(self):
        # The upgradable list answers only after 6 s; the request is marked.
        self.fresh(UPGRADABLE=PACKAGE, PROMPT_BOX="True", HANG="apt", HANG_SECONDS="6")
        began = time.monotonic()
        first = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(BUSY, 4), windows())
        self.assertLess(time.monotonic() - began, 5.0)
        self.assertNotIn(UPDATE_NOTICE, windows())
        self.assertEqual(started_apps(), [])
        # The marked request's notice follows the check's answer.
        answer(UPDATE_NOTICE, 0, 20)
        self.assertEqual(finish(first, 60), 0)
        self.assertEqual(started_apps(), [PACKAGE])
        self.assertEqual(prompt_box_setting(), "False")

    def test_ending_signal_ends_the_commands_started(self):
        # The upgrade check, then a shell command of the adapter, hangs.
        for tool, number in (("apt", signal.SIGTERM), ("apt", signal.SIGHUP),
                             ("ps", signal.SIGTERM), ("ps", signal.SIGHUP)):
            with self.subTest(tool=tool, signal=number.name):
                self.fresh(HANG=tool, HANG_SECONDS="600")
                launcher = start_for(self, PACKAGE, START_COMMAND, "unused")
                self.assertTrue(wait_until(lambda: running_tool(tool), 20))
                launcher.send_signal(number)
                # Ended as the signal ends a process, and nothing of it is left.
                status = wait_for_exit(launcher, 10)
                gone = wait_until(lambda: not running_tool(tool), 3)
                left = end_all(running_tool(tool))
                finish(launcher)
                self.assertEqual(status, -number)
                self.assertTrue(gone, left)
                # An orderly end: the next start finds no lock to take over.
                lock = os.path.join(os.environ["XDG_RUNTIME_DIR"], "VanduAppLauncher.lock")
                self.assertEqual(os.path.getsize(lock), 0)

    @full
    def test_upgrade_check_ends_at_its_bound_after_a_kill(self):
        self.fresh(HANG="apt", HANG_SECONDS="600")
        launcher = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_until(lambda: running_tool("apt"), 20))
        launcher.send_signal(signal.SIGKILL)
        killed = time.monotonic()
        status = wait_for_exit(launcher, 10)
        # Its bound of 20 s counts from its start, a little before the kill.
        gone = wait_until(lambda: not running_tool("apt"), 25)
        took = time.monotonic() - killed
        left = end_all(running_tool("apt"))
        finish(launcher)
        # A killed launcher leaves its lock file's content, which the next
        # start would report taking over.
        with open(os.path.join(os.environ["XDG_RUNTIME_DIR"], "VanduAppLauncher.lock"), "w"):
            pass
        self.assertEqual(status, -signal.SIGKILL)
        self.assertTrue(gone, left)
        self.assertLess(took, 21)

    @full
    def test_forwarded_request_waits_for_its_upgrade_check(self):
        # Only the second start's package is upgradable, and its check is slow.
        self.fresh(ENV_UP="0", UPGRADABLE=OTHER, PROMPT_BOX="True")
        first = self.start_first_into_environment_start()
        self.assertNotIn(UPDATE_NOTICE, windows())
        simctl("set", "HANG", "apt")
        simctl("set", "HANG_SECONDS", "2")
        status, took = self.forward(OTHER, OTHER_COMMAND, "unused")
        self.assertEqual(status, 0)
        self.assertGreaterEqual(took, 2.0)
        # Handed over whole: the running instance shows its notice.
        answer(UPDATE_NOTICE, 0, 20)
        self.assertEqual(finish(first, 60), 0)
        self.assertBothServedInOrder()

    def test_second_start_while_the_first_notice_is_open(self):
        self.fresh(UPGRADABLE=PACKAGE, PROMPT_BOX="True")
        first = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(UPDATE_NOTICE, 20), windows())
        status, took = self.forward(OTHER, OTHER_COMMAND, "unused")
        self.assertEqual(status, 0)
        self.assertLess(took, 2.0)
        answer(UPDATE_NOTICE, 0)
        self.assertEqual(finish(first, 60), 0)
        self.assertBothServedInOrder()

    @full
    def test_start_during_a_long_blocking_step_is_handed_over_at_once(self):
        # The first request's environment check hangs in `ps` for 70 s.
        self.fresh(HANG="ps", HANG_SECONDS="70")
        first = start_for(self, PACKAGE, START_COMMAND, "unused")
        deadline = time.monotonic() + 20
        while not calls("ps"):
            self.assertLess(time.monotonic(), deadline, "the environment check never ran")
            time.sleep(0.1)
        simctl("set", "HANG", "")
        status, took = self.forward(OTHER, OTHER_COMMAND, "unused")
        self.assertEqual(status, 0)
        self.assertLess(took, 2.0)
        self.assertEqual(finish(first, 120), 0)
        self.assertBothServedInOrder()
        print("\nstart during a 70 s block returned after %.0f ms" % (took * 1000), file=sys.stderr)

    @full
    def test_startup_sequences_end(self):
        self.fresh(ENV_UP="0")
        watcher = subprocess.Popen([DRIVER, "watch-startup"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(watcher.wait)
        self.addCleanup(watcher.kill)
        self.assertEqual(watcher.stdout.readline(), "ready\n")

        first = start_for(self, PACKAGE, START_COMMAND, "unused",
                          env={"DESKTOP_STARTUP_ID": "first_TIME1"})
        self.assertTrue(wait_window(STARTING_ENVIRONMENT, 20), windows())
        forwarded = start_for(self, OTHER, OTHER_COMMAND, "unused",
                              env={"DESKTOP_STARTUP_ID": 'second "start"_TIME2'})
        self.assertEqual(finish(forwarded, 20), 0)
        acknowledged = time.monotonic()
        self.assertEqual(finish(self.launch_plain(), 20), 0)
        self.assertEqual(finish(first, 60), 0)
        watcher.kill()
        lines = watcher.communicate()[0].splitlines()
        messages = [line.split(" ", 1)[1] for line in lines]
        self.assertEqual(messages, ['remove: ID=first_TIME1', r'remove: ID="second \"start\"_TIME2"'])
        self.assertLess(float(lines[1].split(" ")[0]), acknowledged + 1.0)

    def launch_plain(self):
        """A start without a startup sequence of its own."""
        env = dict(os.environ)
        env.pop("DESKTOP_STARTUP_ID", None)
        process = subprocess.Popen([LAUNCHER, OTHER, OTHER_COMMAND, "unused"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process


if __name__ == "__main__":
    unittest.main(verbosity=2)
