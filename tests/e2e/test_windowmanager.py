# SPDX-License-Identifier: MIT
"""The launcher's dialogs under a real window manager (openbox): the manager
adds no frame of its own to them, they are dialog windows to it, their title
area drags them, and Escape closes the shortcut question and an error box as
their buttons would."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

DIALOG = "_NET_WM_WINDOW_TYPE_DIALOG"
SCREEN = (1280, 1024)


def centred(info):
    """Where the launcher centres a window of this size: raised by 100."""
    width, height = info["geometry"][2:]
    return [SCREEN[0] // 2 - width // 2, SCREEN[1] // 2 - height // 2 - 100]


class UnderWindowManager(LauncherTestCase):
    @classmethod
    def setUpClass(cls):
        cls.window_manager = subprocess.Popen(["openbox", "--sm-disable"],
                                              stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL)
        if driver("wait-wm", "20", check=False).returncode != 0:
            cls.stop_window_manager()
            raise AssertionError("openbox did not start")

    @classmethod
    def tearDownClass(cls):
        cls.stop_window_manager()

    @classmethod
    def stop_window_manager(cls):
        cls.window_manager.terminate()
        try:
            cls.window_manager.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.window_manager.kill()
            cls.window_manager.wait()

    def describe(self, title):
        self.assertTrue(wait_window(title, 30), windows())
        return json.loads(driver("describe", title).stdout)

    def assertUnframedDialog(self, title):
        info = self.describe(title)
        self.assertEqual(info["frame_extents"], [0, 0, 0, 0], info)
        self.assertEqual(info["types"][:1], [DIALOG], info)
        self.assertTrue(info["transient_for"], info)
        # Not where the window manager would put a new window, top left.
        self.assertEqual(info["geometry"][:2], centred(info), info)
        # Run with exec: the manager keeps it modal.
        self.assertIn("_NET_WM_STATE_MODAL", info["state"], info)
        return info

    def assertDraggedByTitleOnly(self, title):
        """A drag from the title area moves the dialog; one from the gap
        between its message and its buttons does not."""
        x, y, width, height = self.describe(title)["geometry"]
        driver("drag", title, str(width // 2), "12", "90", "70")
        moved = [x + 90, y + 70, width, height]
        # The window manager moves it as the pointer goes; give it a moment.
        deadline = time.monotonic() + 5
        while self.describe(title)["geometry"] != moved and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.describe(title)["geometry"], moved)
        driver("drag", title, str(width // 2), str(height - 64), "-90", "-70")
        time.sleep(0.5)
        self.assertEqual(self.describe(title)["geometry"], moved)

    def run_install(self, answer_question, answer_error):
        """A fresh installation whose start fails: the question, then an
        error box, each answered as given. Returns what the run left behind."""
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=SYSTEM_PACKAGES,
              DESKTOP_ENTRY="present", APP_ICON="present", PROMPT_BOX="False", START="fail",
              # Long enough an installation to look at the busy dialog.
              HANG="install", HANG_SECONDS="2")
        process = start_for(self, PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(STARTING_ENVIRONMENT, 30), windows())
        busy = self.describe(STARTING_ENVIRONMENT)
        self.assertEqual(busy["frame_extents"], [0, 0, 0, 0], busy)
        self.assertEqual(busy["types"][:1], [DIALOG], busy)
        # Centred when shown; it grows to the right and down afterwards (50
        # pixels wider for the installation, the spinner's first frame).
        for got, wanted in zip(busy["geometry"][:2], centred(busy)):
            self.assertLessEqual(abs(got - wanted), 25, busy)
        # The busy dialog leaves the keyboard focus to the starting application.
        self.assertFalse(busy["input"], busy)

        self.assertUnframedDialog(SHORTCUT_QUESTION)
        self.assertDraggedByTitleOnly(SHORTCUT_QUESTION)
        answer_question(SHORTCUT_QUESTION)
        self.assertUnframedDialog(START_ERROR)
        self.assertNotIn(SHORTCUT_QUESTION, windows())
        answer_error(START_ERROR)
        self.assertEqual(finish(process), 0)
        return {
            "log": [(e["text"], e["error"], e["code"]) for e in log_entries()],
            "shortcut": os.path.exists(desktop_shortcut()),
            "installed": PACKAGE in installed(),
            "started": [c[1:] for c in calls("android-start")],
        }

    def test_escape_acts_as_cancel_and_ok(self):
        with_buttons = self.run_install(lambda title: answer(title, 1),
                                        lambda title: answer(title, 0))
        with_escape = self.run_install(lambda title: driver("key", title, "Escape"),
                                       lambda title: driver("key", title, "Escape"))
        self.assertEqual(with_escape, with_buttons)
        self.assertEqual(with_escape["log"], [(PACKAGE + "  begin", "Normal", 0),
                                              (START_ERROR, "ApkStartErro", 7),
                                              (PACKAGE + "  end", "ApkStartErro", 7)])
        self.assertFalse(with_escape["shortcut"])
        self.assertTrue(with_escape["installed"])
        self.assertEqual(with_escape["started"], [["-u", "Vandu", PACKAGE]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
