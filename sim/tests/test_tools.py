# SPDX-License-Identifier: MIT
"""The stand-in tools answer as the launcher relies on, and every knob takes effect.

The tools run here outside any sandbox, against a temporary state folder and a
temporary layout root, exactly as run-sandbox prepares them.
"""

import json
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simtest import SIM_DIR, SIMTOOL  # noqa: E402

TOOLS = ["ps", "systemctl", "dpkg", "apt", "android-start", "simctl", "Vandu", "vandu-android-script"]


class ToolFixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sim-tools-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for tool in TOOLS:
            os.symlink(SIMTOOL, os.path.join(self.bin, tool))
        self.env = dict(os.environ, SIM_STATE=os.path.join(self.dir, "state"),
                        PATH=self.bin + ":" + os.environ["PATH"])
        self.simctl("init", "--set", "ENV_START_DELAY=0.5", "--set", "INSTALLED=com.example.app,org.other")

    def sh(self, command, timeout=30):
        """Runs a command line through the shell, as the launcher does."""
        p = subprocess.run(["/bin/sh", "-c", command], env=self.env, capture_output=True, text=True,
                           timeout=timeout)
        return p.returncode, p.stdout

    def run_tool(self, *args, timeout=30):
        p = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stdout

    def simctl(self, *args):
        p = subprocess.run(["simctl"] + list(args), env=self.env, capture_output=True, text=True, timeout=30,
                           check=True)
        return p.stdout

    def set(self, **knobs):
        for key, value in knobs.items():
            self.simctl("set", key, str(value))

    def installed(self):
        return self.simctl("installed").split()


class AndroidScriptTests(ToolFixture):
    def test_listing_modes(self):
        cases = [  # LIST, argument, (status, output)
            ("normal", None, (0, "com.android.settings\ncom.example.app\norg.other\n")),
            ("normal", "org.other", (0, "org.other\n")),
            ("normal", "EXAMPLE", (0, "com.example.app\n")),
            ("normal", "org.none", (0, "no matching package\n")),
            ("fail", None, (1, "")),
            ("empty", None, (0, "")),
            ("error", "org.other", (0, "ERROR: package service unavailable\n")),
        ]
        self.set(SYSTEM_PACKAGES="com.android.settings")
        for mode, name, expected in cases:
            with self.subTest(mode=mode, name=name):
                self.set(LIST=mode)
                args = ["vandu-android-script", "package-list"] + ([name] if name else [])
                self.assertEqual(self.run_tool(*args), expected)
        self.set(LIST="normal", LIST_NOMATCH="")
        self.assertEqual(self.run_tool("vandu-android-script", "package-list", "org.none"), (0, ""))

    def test_install_modes(self):
        apk = os.path.join(self.dir, "notes_1.2.apk")
        open(apk, "w").close()
        cases = [  # INSTALL, arguments, (status, output), installed afterwards
            ("normal", ["install", apk], (0, "install success\n"), True),
            ("normal", ["install", "-r", apk], (0, "install success\n"), True),
            ("noeol", ["install", "-r", apk], (0, "install success"), True),
            ("fail", ["install", "-r", apk], (1, "install failed: INSTALL_FAILED_INVALID_APK\n"), False),
            ("normal", ["install", apk + ".missing.apk"], (1, "install failed: INSTALL_FAILED_INVALID_APK\n"),
             False),
        ]
        for mode, args, expected, added in cases:
            with self.subTest(mode=mode, args=args):
                self.set(INSTALLED="", INSTALL=mode, APK_PACKAGE="com.example.notes")
                self.assertEqual(self.run_tool("vandu-android-script", *args), expected)
                self.assertEqual("com.example.notes" in self.installed(), added)

    def test_uninstall_keeps_or_removes(self):
        self.assertEqual(self.run_tool("vandu-android-script", "uninstall", "-k", "org.other")[0], 0)
        self.assertEqual(self.installed(), ["com.example.app"])
        self.set(UNINSTALL="fail")
        self.assertEqual(self.run_tool("vandu-android-script", "uninstall", "-k", "com.example.app")[0], 1)
        self.assertEqual(self.installed(), ["com.example.app"])

    def test_arguments_are_recorded_verbatim_and_never_run(self):
        marker = os.path.join(self.dir, "ran")
        name = "a'b\"; touch %s; $(touch %s)`touch %s`\nnext\tline\\" % (marker, marker, marker)
        self.simctl("calls", "--clear")
        self.run_tool("vandu-android-script", "package-list", name)
        self.run_tool("vandu-android-script", "uninstall", "-k", name)
        self.run_tool("dpkg", "-s", name)
        self.assertFalse(os.path.exists(marker))
        calls = json.loads(self.simctl("calls", "--json"))
        self.assertEqual(calls[0], ["android-script", "package-list", name])
        self.assertEqual(calls[1], ["android-script", "uninstall", "-k", name])
        self.assertEqual(calls[2], ["dpkg", "-s", name])
        lines = self.simctl("calls").splitlines()
        self.assertEqual(len(lines), 3, "one line per call, also with a line feed in an argument")
        self.assertIn("a'b\"; touch %s; $(touch %s)" % (marker, marker), lines[0])

    def test_a_hanging_tool_blocks_until_its_time(self):
        self.set(HANG="package-list", HANG_SECONDS="1")
        start = time.monotonic()
        self.assertEqual(self.run_tool("vandu-android-script", "package-list")[0], 0)
        self.assertGreaterEqual(time.monotonic() - start, 1.0)
        self.set(HANG="checkready,ps", HANG_SECONDS="3600")
        for args in (["Vandu", "launcher", "checkready"], ["ps", "aux"]):
            with self.assertRaises(subprocess.TimeoutExpired):
                self.run_tool(*args, timeout=1)


class EnvironmentTests(ToolFixture):
    PS = "ps aux|grep Vandu|grep -v grep|grep merivad"

    def test_generation_2_comes_up_after_the_first_listing(self):
        for generation in ("2.0", "2.1"):
            with self.subTest(generation=generation):
                self.set(GENERATION=generation, ENV_UP=0)
                self.assertEqual(self.sh(self.PS)[1], "")
                status, output = self.run_tool("vandu-android-script", "package-list")
                self.assertEqual((status, output.startswith("ERROR")), (1, True))
                self.assertEqual(self.simctl("get", "env_up"), "0\n")
                time.sleep(0.7)
                self.assertRegex(self.sh(self.PS)[1], r"^Vandu +\d+ .*merivad")
                self.assertEqual(self.run_tool("vandu-android-script", "package-list", "org.other"),
                                 (0, "org.other\n"))
                self.assertIn("com.android.documentsui\n", self.run_tool("vandu-android-script", "package-list")[1])

    def test_generation_1_comes_up_by_systemctl_start(self):
        status_cmd = "systemctl status --user vandu-container.service |grep 'Active:'"
        self.set(GENERATION="1.0", ENV_UP=0)
        self.assertEqual(self.sh(status_cmd)[1], "     Active: inactive (dead)\n")
        self.run_tool("vandu-android-script", "package-list")
        time.sleep(0.7)
        self.assertEqual(self.simctl("get", "env_up"), "0\n", "a listing does not start a 1.0 environment")
        self.assertEqual(self.sh("systemctl start --user vandu-container.service")[0], 0)
        time.sleep(0.7)
        line = self.sh(status_cmd)[1]
        stamp = re.search(r"([0-9]{2,4}-)+[0-9]{2} ([0-9]{2}:)+[0-9]{2}", line).group(0)
        age = time.time() - datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S").timestamp()
        self.assertTrue(0 <= age < 3, line)
        self.assertEqual(self.run_tool("systemctl", "start", "--user", "other.service")[0], 5)

    def test_environment_that_cannot_start_stays_down(self):
        self.set(ENV_UP=0, ENV_CAN_START=0)
        self.run_tool("vandu-android-script", "package-list")
        time.sleep(0.7)
        self.assertEqual(self.sh(self.PS)[1], "")
        self.assertEqual(self.run_tool("Vandu", "launcher", "checkready"), (1, "NOT READY\n"))
        self.assertEqual(self.run_tool("android-start", "-u", "Vandu", "com.example.app")[0], 1)

    def test_merivad_owner(self):
        self.set(ENV_ACCOUNT="root")
        self.assertTrue(self.sh(self.PS)[1].startswith("root "))

    def test_active_time_knob(self):
        cmd = "systemctl status --user vandu-container.service |grep 'Active:'"
        cases = [("past", -3600), ("recent", -5), ("future", 3600), ("absent", None), ("none", None)]
        for mode, offset in cases:
            with self.subTest(mode=mode):
                self.set(ACTIVE_TIME=mode)
                output = self.sh(cmd)[1]
                if mode == "none":
                    self.assertEqual(output, "")
                    continue
                match = re.search(r"([0-9]{2,4}-)+[0-9]{2} ([0-9]{2}:)+[0-9]{2}", output)
                if offset is None:
                    self.assertIsNone(match, output)
                    continue
                moment = datetime.strptime(match.group(0), "%Y-%m-%d %H:%M:%S").timestamp()
                self.assertAlmostEqual(moment - time.time(), offset, delta=3)
        self.set(ACTIVE_TIME="2020-01-02 03:04:05")
        self.assertIn("since 2020-01-02 03:04:05", self.sh(cmd)[1])

    def test_checkready_modes(self):
        cases = [("ready", (0, "READY\n")), ("never", (1, "NOT READY\n")), ("noeol", (0, "READY")),
                 ("fail", (1, "READY\n"))]
        for mode, expected in cases:
            with self.subTest(mode=mode):
                self.set(CHECKREADY=mode)
                self.assertEqual(self.run_tool("Vandu", "launcher", "checkready"), expected)

    def test_checkready_after_delay_counts_from_first_probe(self):
        self.set(CHECKREADY="after:1")
        self.assertEqual(self.run_tool("Vandu", "launcher", "checkready"), (1, "NOT READY\n"))
        time.sleep(1.1)
        self.assertEqual(self.run_tool("Vandu", "launcher", "checkready"), (0, "READY\n"))
        self.set(CHECKREADY="after:1")
        self.assertEqual(self.run_tool("Vandu", "launcher", "checkready")[0], 1, "setting the knob restarts the wait")

    def test_createicon_writes_the_desktop_entry(self):
        folder = os.path.join(self.dir, "applications")
        os.mkdir(folder)
        cmd = "Vandu launcher createicon -n com.android.documentsui -p %s/" % folder
        self.assertEqual(self.sh(cmd)[0], 0)
        with open(os.path.join(folder, "com.android.documentsui.desktop")) as f:
            self.assertIn("[Desktop Entry]", f.read())

    def test_start_command(self):
        cases = [  # knobs, arguments, status
            ({}, ["-u", "Vandu", "com.example.app"], 0),
            ({}, ["-u", "Vandu", "com.not.installed"], 1),
            ({}, ["-u", "Vandu2", "com.example.app"], 1),
            ({"VANDU_USER": "Vandu2"}, ["-u", "Vandu2", "com.example.app"], 0),
            ({"START": "fail"}, ["-u", "Vandu", "com.example.app"], 1),
            ({"ENV_UP": 0}, ["-u", "Vandu", "com.example.app"], 1),
        ]
        for knobs, args, status in cases:
            with self.subTest(knobs=knobs, args=args):
                self.set(START="ok", ENV_UP=1, VANDU_USER="Vandu")
                self.set(**knobs)
                self.assertEqual(self.run_tool("android-start", *args)[0], status)

    def test_dpkg_and_apt(self):
        version_cmd = "dpkg -s com.example.app|grep Version|awk -F ' ' '{print $2}'"
        self.set(PACKAGE_VERSION="5.15.1")
        self.assertEqual(self.sh(version_cmd), (0, "5.15.1\n"))
        self.set(PACKAGE_VERSION="absent")
        self.assertEqual(self.sh(version_cmd)[1], "")
        self.assertEqual(self.run_tool("dpkg", "-s", "com.example.app")[0], 1)
        self.assertEqual(self.sh("apt list --upgradable|grep com.example.app")[1], "")
        self.set(UPGRADABLE="org.x,com.example.app")
        self.assertRegex(self.sh("apt list --upgradable|grep com.example.app")[1],
                         r"^com.example.app/stable \S+ arm64 \[upgradable from: absent\]\n$")


class LayoutTests(ToolFixture):
    def layout(self, **knobs):
        self.set(**knobs)
        root = os.path.join(self.dir, "fs")
        self.simctl("layout", "--root", root)
        return root

    def read(self, root, path, mode="r"):
        with open(root + path, mode) as f:
            return f.read()

    def test_generation_files(self):
        root = self.layout(GENERATION="1.0", REAL_VERSION="Vandu_2_4", PROMPT_BOX="False")
        self.assertEqual(json.loads(self.read(root, "/usr/share/config/vandu_version.json")),
                         {"Version": "Vandu_1_0", "VanduRealVersion": "Vandu_2_4"})
        settings = json.loads(self.read(root, "/usr/share/config/android_app.json"))
        self.assertEqual(settings["PromptBox"], "False")
        self.assertEqual(settings["Vandu_1_0"], {"androidScript": "/usr/bin/vandu-android-script",
                                                 "service": "vandu-container.service"})
        self.assertEqual(settings["AppList"]["com.example.app"]["Vandu_2_0"],
                         "android-start -u Vandu com.example.app")
        self.layout(VERSION_JSON="absent", SETTINGS_JSON='{"Vandu_2_0": {}}', PROMPT_BOX="absent")
        self.assertFalse(os.path.exists(root + "/usr/share/config/vandu_version.json"))
        self.assertEqual(self.read(root, "/usr/share/config/android_app.json"), '{"Vandu_2_0": {}}')

    def test_package_files(self):
        root = self.layout(PACKAGE="com.x", APK_FILES="b.apk,A.apk,dingding_v5.1.5.apk")
        self.assertEqual(sorted(os.listdir(root + "/opt/apps/com.x/files")), ["A.apk", "b.apk", "dingding_v5.1.5.apk"])
        icon = self.read(root, "/opt/apps/com.x/entries/icons/hicolor/512x512/apps/com.x.png", "rb")
        self.assertEqual(icon[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(icon[16:24], bytes.fromhex("0000020000000200"), "512x512")
        self.assertTrue(os.path.exists(root + "/opt/apps/com.x/entries/applications/com.x.desktop"))
        self.layout(APK_FILES="", DESKTOP_ENTRY="absent", APP_ICON="absent")
        self.assertEqual(os.listdir(root + "/opt/apps/com.x/files"), [])
        self.assertFalse(os.path.exists(root + "/opt/apps/com.x/entries/applications/com.x.desktop"))
        self.assertFalse(os.path.exists(root + "/opt/apps/com.x/entries/icons/hicolor/512x512/apps/com.x.png"))

    def test_environment_icon_and_user(self):
        def digest(root, path):
            return hashlib.md5(self.read(root, path, "rb")).hexdigest()

        app_icon = "/opt/apps/com.example.app/entries/icons/hicolor/512x512/apps/com.example.app.png"
        root = self.layout(VANDU_USER="Vandu2", ENV_ICON="equal")
        env_icon = "/home/Vandu2/icons/com.example.app.png"
        self.assertEqual(digest(root, env_icon), digest(root, app_icon))
        self.layout(ENV_ICON="different")
        self.assertNotEqual(digest(root, env_icon), digest(root, app_icon))
        self.layout(ENV_ICON="absent")
        self.assertFalse(os.path.exists(root + env_icon))
        unit = "/etc/systemd/system/zazuved-daemon.service"
        self.assertIn("\nUser=Vandu2\n", self.read(root, unit))
        self.layout(UNIT_FILE="nouser")
        self.assertNotIn("User=", self.read(root, unit))
        self.layout(UNIT_FILE="absent")
        self.assertFalse(os.path.exists(root + unit))

    def test_documentsui_entry(self):
        root = self.layout(DOCUMENTSUI_ENTRY="present")
        path = root + "/usr/share/applications/com.android.documentsui.desktop"
        self.assertTrue(os.path.exists(path))
        self.layout(DOCUMENTSUI_ENTRY="absent")
        self.assertFalse(os.path.exists(path))

    def test_scenario_file_and_overrides(self):
        scenario = os.path.join(self.dir, "s.scenario")
        with open(scenario, "w") as f:
            f.write("# a comment\n\nGENERATION=1.0\nPACKAGE=com.y   # trailing comment\nINSTALLED=p,q\n")
        self.simctl("init", "--scenario", scenario, "--set", "GENERATION=2.1")
        self.assertEqual(self.simctl("get", "GENERATION"), "2.1\n")
        self.assertEqual(self.simctl("get", "PACKAGE"), "com.y\n")
        self.assertEqual(self.simctl("get", "ANDROID_PACKAGE"), "com.y\n")
        self.assertEqual(self.installed(), ["p", "q"])



class KnobDefaultTests(ToolFixture):
    def test_init_forgets_knobs_set_before(self):
        self.simctl("init", "--set", "HANG=ps", "--set", "SERVICE_EXIT_AFTER=3")
        self.simctl("init", "--set", "LIST=fail")
        self.assertEqual(self.simctl("get", "HANG"), "\n")
        self.assertEqual(self.simctl("get", "SERVICE_EXIT_AFTER"), "0\n")
        self.assertEqual(self.simctl("get", "LIST"), "fail\n")

    def test_readme_names_the_tools_defaults(self):
        self.simctl("init")
        defaults = dict(line.split("=", 1) for line in self.simctl("knobs").splitlines())
        with open(os.path.join(SIM_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        knobs_section = readme.split("\n## Knobs\n", 1)[1].split("\n## ", 1)[0]
        documented = {}
        for key, values in re.findall(r"^\| `([A-Z_]+)` \| ([^|]*) \|", knobs_section, re.M):
            first = re.match(r"\s*(?:`([^`]*)`|(empty))", values)
            self.assertIsNotNone(first, "no default in the row of %s" % key)
            # <KEY> stands for another knob's value.
            documented[key] = re.sub(r"<([A-Z_]+)>", lambda m: defaults[m.group(1)], first.group(1) or "")
        for key, value in defaults.items():
            if key in documented:
                self.assertEqual(documented[key], value, key)
            else:
                self.assertIn("`%s` (default %s)" % (key, value), knobs_section, key)
        self.assertEqual(sorted(set(documented) - set(defaults)), [])


if __name__ == "__main__":
    unittest.main()
