# SPDX-License-Identifier: MIT
"""A run under a Simplified Chinese locale: the launcher's boxes, busy dialog
and question carry the translated texts. Screenshots of each are saved."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

CHINESE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "LANGUAGE": "zh_CN"}

TOO_FEW_ZH = "参数过少，即将退出"
STARTING_ENVIRONMENT_ZH = "正在启动安卓环境…"
SHORTCUT_QUESTION_ZH = "是否创建桌面快捷方式？"
START_ERROR_ZH = "应用启动失败"


class Translated(LauncherTestCase):
    def test_too_few_arguments_box_in_chinese(self):
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=SYSTEM_PACKAGES)
        process = start(env=CHINESE)
        self.assertTrue(wait_window(TOO_FEW_ZH), windows())
        screenshot("zh_CN-too-few-arguments.png")
        self.assertReported(TOO_FEW_ZH, "ArgumentsError", 1, 1, process)

    def test_request_dialogs_in_chinese(self):
        fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="0", ENV_START_DELAY="1",
              INSTALLED=SYSTEM_PACKAGES, DESKTOP_ENTRY="present", APP_ICON="present",
              PROMPT_BOX="False", START="fail")
        process = start(PACKAGE, START_COMMAND, "unused", env=CHINESE)
        self.assertTrue(wait_window(STARTING_ENVIRONMENT_ZH), windows())
        screenshot("zh_CN-busy-dialog.png")
        self.assertTrue(wait_window(SHORTCUT_QUESTION_ZH, 30), windows())
        screenshot("zh_CN-shortcut-question.png")
        answer(SHORTCUT_QUESTION_ZH, 0)
        self.assertTrue(wait_window(START_ERROR_ZH), windows())
        screenshot("zh_CN-start-failed.png")
        self.assertReported(START_ERROR_ZH, "ApkStartErro", 7, 0, process)
        self.assertLogged([PACKAGE + "  begin", START_ERROR_ZH, PACKAGE + "  end"])
        self.assertTrue(os.path.isfile(desktop_shortcut()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
