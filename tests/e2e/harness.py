# SPDX-License-Identifier: MIT
"""Runs the real launcher inside the simulated environment and answers its
dialogs the way a person would. Test modules run inside sim/run-sandbox; each
test case starts from a fresh environment with `fresh(...)`."""

import json
import os
import shutil
import signal
import subprocess
import time
import unittest

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAUNCHER = os.environ.get("LAUNCHER_BIN", os.path.join(SOURCE_DIR, "build/src/VanduAppLauncher"))
DRIVER = os.path.join(SOURCE_DIR, "sim/driver")
LOG_FILE = "/usr/share/log/log.txt"
SCREENSHOTS = os.environ.get("E2E_SCREENSHOTS", "")

PACKAGE = "com.example.notes"
START_COMMAND = "android-start -u Vandu com.example.notes"
# The Android packages an environment lists before any application is installed.
SYSTEM_PACKAGES = "com.android.documentsui,com.android.settings"
ANDROID_SCRIPT = "/usr/bin/vandu-android-script"
# Commands for the launch service's shell carry the checked tool by its
# quoted absolute path.
SCRIPT_AS_RUN = "'%s'" % ANDROID_SCRIPT

# Message box titles, as the launcher shows them.
TOO_FEW = "Too few parameters, exit now"
DBUS_ERROR = "Dbus service error"
VERSION_ERROR = "Failed to get the version of Android environment"
ATTRIBUTES_ERROR = "apk attributes error"
LAUNCHER_ERROR = "Failed to create apklauncher"
ENVIRONMENT_ERROR = "Errors occurred in the Android environment, please restart your computer"
INSTALL_ERROR = "Installation failed"
START_ERROR = "Failed to start the app"
INVALID_NAME = "Invalid package name"
SEPARATOR_IN_ARGUMENT = 'An argument contains the request separator "####"'
STARTING_ENVIRONMENT = "Starting the Android environment..."
SHORTCUT_QUESTION = "Do you want to create a desktop shortcut?"
UPDATE_NOTICE = ("The new version of the Android environment is available. Enjoy it by updating "
                 "Android apps. Once update, the running Android apps will be closed.")


def simctl(*args):
    return subprocess.run(["simctl", *args], check=True, capture_output=True,
                          text=True).stdout


def fresh(**knobs):
    """Resets the environment's knobs, state and files, the log and the desktop."""
    args = ["init"]
    for key, value in knobs.items():
        args += ["--set", "%s=%s" % (key, value)]
    simctl(*args)
    simctl("layout")
    simctl("calls", "--clear")
    with open(LOG_FILE, "w"):
        pass
    shutil.rmtree(os.path.join(os.environ["HOME"], "Desktop"), ignore_errors=True)


def driver(*args, check=True):
    result = subprocess.run([DRIVER, *args], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError("driver %s failed: %s%s" % (args, result.stdout, result.stderr))
    return result


def wait_window(title, timeout=20):
    return driver("wait-window", title, str(timeout), check=False).returncode == 0


def windows():
    return [w for w in driver("windows").stdout.split("\n") if w]


def answer(title, index=0, timeout=20):
    """Waits for the dialog and presses its button with the given index."""
    if not wait_window(title, timeout):
        raise AssertionError("no window %r; windows: %r" % (title, windows()))
    driver("click", title, str(index))


def close_window(title, timeout=20):
    if not wait_window(title, timeout):
        raise AssertionError("no window %r; windows: %r" % (title, windows()))
    driver("close", title)


def screenshot(name):
    path = os.path.join(SCREENSHOTS, name) if SCREENSHOTS else name
    driver("screenshot", path)
    return path


def start(*args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.Popen([LAUNCHER, *args], env=full_env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(process, timeout=60):
    """The launcher's exit status; kills it when it does not end in time."""
    try:
        process.output, process.errors = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGKILL)
        process.communicate()
        raise AssertionError("launcher still running after %s s; windows: %r"
                             % (timeout, windows()))
    return process.returncode


def log_entries():
    """The log's lines as dicts: error, code, file, line, text."""
    entries = []
    with open(LOG_FILE, encoding="utf-8", errors="replace") as f:
        for raw in f.read().split("\n"):
            if not raw:
                continue
            head, _, text = raw.partition("    errorDes: ")
            fields = head.split()
            entries.append({
                "error": head.split("error: ")[1].split()[0] if "error: " in head else "",
                "code": int(head.split("errorCode: ")[1].split()[0]),
                "file": head.split("callfunc: ")[1].split()[0],
                "line": int(head.split("line:")[1].split()[0]),
                "text": text,
                "raw": raw,
                "fields": fields,
            })
    return entries


def calls(tool=None):
    entries = json.loads(simctl("calls", "--json"))
    return [c for c in entries if tool is None or c[0] == tool]


def journal():
    """The launch service's calls: (method, args...) tuples, replies left out."""
    rows = []
    for line in simctl("journal").split("\n"):
        fields = line.split("\t")
        if len(fields) >= 2 and fields[1] not in ("reply", "started"):
            rows.append(tuple(fields[1:]))
    return rows


def installed():
    return [n for n in simctl("installed").split("\n") if n]


def desktop_shortcut():
    return os.path.join(os.environ["HOME"], "Desktop", PACKAGE + ".desktop")


def open_sandbox_to_users():
    """Lets ordinary users' starts write the log and the stand-in tools'
    journal and state, as the sandbox's own files are root's."""
    os.chmod(LOG_FILE, 0o666)
    state = os.environ["SIM_STATE"]
    for folder, _, files in os.walk(state):
        os.chmod(folder, 0o777)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o666)


def start_as(test, uid, *args, env=None, cwd=None):
    """start_for() as the ordinary user uid, with a home and runtime folder of
    its own inside the sandbox."""
    home = os.path.join(os.environ["SIM_ROOT"], "users", str(uid))
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, exist_ok=True)
    for folder, mode in ((home, 0o755), (runtime, 0o700)):
        os.chown(folder, uid, uid)
        os.chmod(folder, mode)
    full_env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime)
    full_env.pop("XDG_STATE_HOME", None)
    full_env.update(env or {})
    process = subprocess.Popen(
        ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", LAUNCHER, *args],
        env=full_env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    test.addCleanup(stop_launchers, [process])
    return process


class LauncherTestCase(unittest.TestCase):
    def assertLogged(self, texts):
        """The log holds exactly these descriptions, in order."""
        self.assertEqual([e["text"] for e in log_entries()], texts)

    def assertReported(self, title, error, code, exit_status=0, process=None, timeout=30):
        """A message box with the title is shown, answered, logged with the code."""
        answer(title, 0, timeout)
        if process is not None:
            self.assertEqual(finish(process), exit_status)
        entries = [e for e in log_entries() if e["text"] == title]
        self.assertEqual(len(entries), 1, log_entries())
        self.assertEqual((entries[0]["error"], entries[0]["code"]), (error, code))


def full(test):
    """Marks a row that waits the environment's real times (10 to 30 s) or
    stresses the machine: the quick tier leaves it out."""
    test.full_row = True
    return test


def load_tests(loader, tests, pattern):
    """The rows of one tier: E2E_TIER=quick leaves the full rows out,
    E2E_TIER=full runs them alone; unset, every row runs. Test files take this
    in with the harness's other names."""
    tier = os.environ.get("E2E_TIER")
    if not tier:
        return tests

    def rows(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                yield from rows(test)
            else:
                yield test

    chosen = unittest.TestSuite()
    for test in rows(tests):
        is_full = getattr(getattr(test, test._testMethodName, None), "full_row", False)
        if is_full == (tier == "full"):
            chosen.addTest(test)
    return chosen


def stop_launchers(processes):
    """Ends and reaps the launchers still running among these, so that a
    failed case leaves no running instance to the next one."""
    for process in processes:
        if process.poll() is None:
            process.kill()
        process.communicate()


def start_for(test, *args, env=None):
    """start(), and the launcher is killed when the test case ends with it still
    running, so a failed case leaves no running instance to the next one."""
    process = start(*args, env=env)

    test.addCleanup(stop_launchers, [process])
    return process
