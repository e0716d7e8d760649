# SPDX-License-Identifier: MIT
"""A request from start to end in 2.0 and 2.1 environments: installation with
the shortcut question, current and outdated copies, start failures, the user
name in the start command and the icon refresh."""

import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403



class Generation20(LauncherTestCase):
    generation = "2.0"

    def setUp(self):
        self.knobs = dict(GENERATION=self.generation, PACKAGE=PACKAGE, ENV_UP="1",
                          INSTALLED=SYSTEM_PACKAGES, DESKTOP_ENTRY="present",
                          DOCUMENTSUI_ENTRY="present", PROMPT_BOX="False")

    def fresh(self, **knobs):
        self.knobs.update(knobs)
        fresh(**self.knobs)

    def run_launcher(self, *extra):
        return start(PACKAGE, START_COMMAND, *extra)

    def started_apps(self):
        return [c[1:] for c in calls("android-start")]

    def assertCompleted(self, process):
        self.assertEqual(finish(process), 0)
        self.assertLogged([PACKAGE + "  begin", PACKAGE + "  end"])

    def test_fresh_installation_offers_shortcut(self):
        for answer_kind in ("create", "cancel", "close"):
            with self.subTest(answer=answer_kind):
                self.fresh()
                process = self.run_launcher("unused")
                if answer_kind == "create":
                    answer(SHORTCUT_QUESTION, 0)
                elif answer_kind == "cancel":
                    answer(SHORTCUT_QUESTION, 1)
                else:
                    close_window(SHORTCUT_QUESTION)
                self.assertCompleted(process)
                self.assertIn(PACKAGE, installed())
                self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])
                self.assertIn(("removeApk", PACKAGE, str(process.pid)), journal())
                self.assertEqual(os.listdir("/opt/apps/%s/files" % PACKAGE), [])
                shortcut = desktop_shortcut()
                if answer_kind == "create":
                    self.assertTrue(os.path.isfile(shortcut))
                    self.assertTrue(os.stat(shortcut).st_mode & stat.S_IXUSR)
                    with open(shortcut) as made, open(
                            "/opt/apps/%s/entries/applications/%s.desktop"
                            % (PACKAGE, PACKAGE)) as entry:
                        self.assertEqual(made.read(), entry.read())
                else:
                    self.assertFalse(os.path.exists(shortcut))

    def test_no_question_without_desktop_entry(self):
        self.fresh(DESKTOP_ENTRY="absent")
        process = self.run_launcher("unused")
        self.assertCompleted(process)
        self.assertFalse(os.path.exists(desktop_shortcut()))
        self.assertIn(PACKAGE, installed())

    def test_current_copy_starts_straight_away(self):
        self.fresh(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="dingding_v5.1.5.apk",
                   PACKAGE_VERSION="5.15.1")
        process = self.run_launcher("unused")
        self.assertCompleted(process)
        self.assertEqual(calls("android-script"), [["android-script", "package-list"]])
        self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])
        self.assertIn(("removeApk", PACKAGE, str(process.pid)), journal())

    def test_outdated_copy_is_replaced(self):
        self.fresh(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="dingding_v5.1.5.apk",
                   PACKAGE_VERSION="5.15.2")
        process = self.run_launcher("unused")
        answer(SHORTCUT_QUESTION, 1)
        self.assertCompleted(process)
        script = [c[1:] for c in calls("android-script")]
        self.assertIn(["uninstall", "-k", PACKAGE], script)
        self.assertIn(["install", "/opt/apps/%s/files/dingding_v5.1.5.apk" % PACKAGE], script)
        self.assertLess(script.index(["uninstall", "-k", PACKAGE]),
                        script.index(["install", "/opt/apps/%s/files/dingding_v5.1.5.apk"
                                      % PACKAGE]))
        self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])

    def test_failed_start_is_reported_then_request_ends(self):
        self.fresh(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="", START="fail")
        process = self.run_launcher("unused")
        self.assertReported(START_ERROR, "ApkStartErro", 7, 0, process)
        self.assertLogged([PACKAGE + "  begin", START_ERROR, PACKAGE + "  end"])

    def test_environment_user_replaces_vandu_in_start_command(self):
        self.fresh(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="", VANDU_USER="Vandu2")
        process = self.run_launcher("unused")
        self.assertCompleted(process)
        self.assertEqual(self.started_apps(), [["-u", "Vandu2", PACKAGE]])

    def test_icon_refresh(self):
        icon = "/opt/apps/%s/entries/icons/hicolor/512x512/apps/%s.png" % (PACKAGE, PACKAGE)
        folder = "/home/Vandu/icons"
        env_icon = "%s/%s.png" % (folder, PACKAGE)
        copy = "cp --remove-destination %s %s" % (icon, env_icon)
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        target = os.path.join(scratch, "root-only")
        secret = b"root's own file\n"

        def icon_is_link():
            with open(target, "wb") as f:
                f.write(secret)
            os.chmod(target, 0o600)
            os.unlink(env_icon)
            os.symlink(target, env_icon)

        def folder_of_another_user():
            os.chown(folder, 65534, 65534)

        # environment icon, real version, what is done to it, copy asked for
        cases = [("different", "", None, True), ("equal", "", None, False),
                 ("absent", "", None, False), ("different", "Vandu_2_4", None, False),
                 ("different", "", icon_is_link, True),
                 ("different", "", folder_of_another_user, False)]
        for env_icon_kind, real_version, change, copied in cases:
            name = change.__name__ if change else ""
            with self.subTest(env_icon=env_icon_kind, real_version=real_version, change=name):
                if os.path.islink(env_icon):
                    os.unlink(env_icon)
                self.fresh(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="",
                           ENV_ICON=env_icon_kind, REAL_VERSION=real_version)
                if change:
                    change()
                try:
                    before = len(journal())
                    process = self.run_launcher("unused")
                    self.assertEqual(finish(process), 0)
                finally:
                    os.chown(folder, 0, 0)
                if change is icon_is_link:
                    # The link is replaced; the file it pointed to is left alone.
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), secret)
                    self.assertFalse(os.path.islink(env_icon))
                    with open(env_icon, "rb") as copied_icon, open(icon, "rb") as shipped:
                        self.assertEqual(copied_icon.read(), shipped.read())
                asked = [row for row in journal()[before:]
                         if row[0] == "startCmd" and row[1].startswith("cp ")]
                self.assertEqual(asked, [("startCmd", copy, str(process.pid))] if copied else [])
                texts = [e["text"] for e in log_entries()]
                if change is folder_of_another_user:
                    self.assertEqual(len(texts), 3, texts)
                    self.assertTrue(texts[1].startswith("icon refresh skipped: %s belongs to "
                                                        "user 65534" % folder), texts)
                else:
                    self.assertEqual(texts, [PACKAGE + "  begin", PACKAGE + "  end"])

    @full
    def test_environment_brought_up_first(self):
        self.fresh(ENV_UP="0", ENV_START_DELAY="1", INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE,
                   APK_FILES="")
        process = self.run_launcher("unused")
        self.assertTrue(wait_window(STARTING_ENVIRONMENT, 10))
        self.assertCompleted(process)
        self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])


class Generation21(Generation20):
    generation = "2.1"

    def test_waits_for_readiness(self):
        self.fresh(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="", CHECKREADY="after:1")
        process = self.run_launcher("unused")
        self.assertCompleted(process)
        self.assertEqual(self.started_apps(), [["-u", "Vandu", PACKAGE]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
