# SPDX-License-Identifier: MIT
"""Hostile and corrupt input end to end. Command-line arguments and whole
request strings full of shell syntax, separators, line feeds, bytes that are
no UTF-8 and oversized values are refused or run as the launcher defines,
and nothing injected ever runs; broken, odd or huge settings files and an
odd log file give the launcher's own outcome without a crash or a hang."""

import json
import os
import re
import socket
import stat
import struct
import subprocess
import sys
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

OTHER = "com.example.other"
OTHER_COMMAND = "android-start -u Vandu " + OTHER
VERSION_FILE = "/usr/share/config/vandu_version.json"
SETTINGS_FILE = "/usr/share/config/android_app.json"
LOG_LIMIT = 104857600
# The longest single argument the kernel passes to a program (its 128 KiB
# limit includes the terminating NUL).
LONGEST_ARGUMENT = 128 * 1024 - 1
# The most the running instance takes in one message.
MAX_MESSAGE = 1024 * 1024
# Runs the launcher as root without the capabilities that let root read and
# write whatever it likes, so that a file's mode bits apply to it.
WITHOUT_OVERRIDE = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search", "--"]

# A command that reaches a shell anywhere leaves this file behind.
CANARY = "/tmp/vandu-canary-" + uuid.uuid4().hex
TOUCH = "touch " + CANARY
FORGED = ("Date: 2020.01.01 00:00:00      error: Normal    errorCode: 0   callfunc: forged"
          "     line:1    errorDes: forged")
# Where a symbolic link at the log's path points.
LINK_TARGET = "/tmp/vandu-log-target-" + uuid.uuid4().hex
EARLIER = b"an earlier line\n"
LOG_LINE = re.compile(r"Date: \d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d      error: [A-Za-z]*    "
                      r"errorCode: -?\d+   callfunc: \S+     line:\d+    errorDes: .*")


# Every message box the launcher may show.
BOXES = (TOO_FEW, DBUS_ERROR, VERSION_ERROR, ATTRIBUTES_ERROR, LAUNCHER_ERROR, ENVIRONMENT_ERROR,
         INSTALL_ERROR, START_ERROR, INVALID_NAME, SEPARATOR_IN_ARGUMENT)
# Each outcome shows within a second or two.
BOUND = 10


def raw_log_lines():
    with open(LOG_FILE, "rb") as f:
        data = f.read()
    return [line.decode("utf-8", "replace") for line in data.split(b"\n")[:-1]], data


def tally(outcomes):
    counts = {}
    for outcome in outcomes:
        counts[outcome] = counts.get(outcome, 0) + 1
    return ", ".join("%d %s" % (n, outcome) for outcome, n in counts.items())


def started_apps():
    return [c[1:] for c in calls("android-start")]


def ran(package):
    return ["-u", "Vandu", package]


class HostileTestCase(LauncherTestCase):
    def setUp(self):
        self.launched = []
        self.addCleanup(self.stop_leftovers)
        self.addCleanup(lambda: os.path.exists(CANARY) and os.remove(CANARY))

    def launch(self, *args, prefix=()):
        process = subprocess.Popen([*prefix, LAUNCHER, *args], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.launched.append(process)
        return process

    def stop_leftovers(self):
        stop_launchers(self.launched)
        self.launched = []

    def fresh(self, **knobs):
        self.stop_leftovers()
        # A killed launcher leaves its pid in the lock file, which the next
        # start would report; an instance that ends leaves it empty.
        lock = os.path.join(os.environ["XDG_RUNTIME_DIR"], "VanduAppLauncher.lock")
        if os.path.exists(lock):
            os.truncate(lock, 0)
        fresh(**knobs)

    def assertCleanLog(self, descriptions):
        """One well-formed line per event, these and no others, nothing forged."""
        lines, data = raw_log_lines()
        for line in lines:
            self.assertRegex(line, LOG_LINE)
        self.assertNotIn(b"forged", data)
        self.assertLogged(descriptions)

    def assertEndsWithoutBox(self, process, timeout=BOUND):
        """The start's exit status, once it has ended without any message box."""
        deadline = time.monotonic() + timeout
        while process.poll() is None:
            shown = [w for w in windows() if w in BOXES]
            self.assertEqual(shown, [], "a box instead of the run")
            if time.monotonic() > deadline:
                self.fail("still running after %d s; windows %r" % (timeout, windows()))
            time.sleep(0.1)
        return finish(process)

    def assertOutcome(self, process, package, outcome, timeout=BOUND):
        """Waits for the start's outcome, answering its box, and checks it."""
        kind = outcome[0]
        if kind == "refused":
            source = outcome[1]
            self.assertReported(INVALID_NAME, "ArgumentsError", 1,
                                1 if source == "startup" else 0, process, timeout)
            self.assertCleanLog([INVALID_NAME])
            self.assertTrue(log_entries()[0]["file"].endswith("src/%s.cpp" % source))
            if source == "startup":
                self.assertEqual(calls(), [])
            self.assertEqual(started_apps(), [])
        elif kind == "separator":
            self.assertReported(SEPARATOR_IN_ARGUMENT, "ArgumentsError", 1, 1, process, timeout)
            self.assertCleanLog([SEPARATOR_IN_ARGUMENT])
            self.assertTrue(log_entries()[0]["file"].endswith("src/startup.cpp"))
            self.assertEqual(calls(), [])
            self.assertEqual(started_apps(), [])
        elif kind == "start failed":
            self.assertReported(START_ERROR, "ApkStartErro", 7, 0, process, timeout)
            self.assertCleanLog([package + "  begin", START_ERROR, package + "  end"])
            self.assertEqual(started_apps(), [outcome[1]])
        else:
            self.assertEqual(self.assertEndsWithoutBox(process, timeout), 0)
            self.assertCleanLog([package + "  begin", package + "  end"])
            self.assertEqual(started_apps(), [outcome[1]] if kind == "started" else [])
        self.assertFalse(os.path.exists(CANARY), "an injected command ran")


class HostileArguments(HostileTestCase):
    # name, package, start command, Android package (None: a start with three
    # arguments and an unread third), outcome
    CASES = [
        ("package: backquotes", "com.`%s`" % TOUCH, START_COMMAND, None, ("refused", "startup")),
        ("package: pipe", "com.example|" + TOUCH, START_COMMAND, None, ("refused", "startup")),
        ("package: ampersand", "com.example&" + TOUCH, START_COMMAND, None,
         ("refused", "startup")),
        ("package: double quotes", 'com."example";' + TOUCH, START_COMMAND, None,
         ("refused", "startup")),
        ("package: redirection", "com.example>" + CANARY, START_COMMAND, None,
         ("refused", "startup")),
        ("package: forged log line", PACKAGE + "\n" + FORGED, START_COMMAND, None,
         ("refused", "startup")),
        ("package: carriage return", PACKAGE + "\r", START_COMMAND, None, ("refused", "startup")),
        ("package: tab", "com.example\tnotes", START_COMMAND, None, ("refused", "startup")),
        ("package: separator", PACKAGE + "####" + OTHER, START_COMMAND, None, ("separator",)),
        ("package: empty", "", START_COMMAND, None, ("refused", "startup")),
        ("package: path", "com.example/../../tmp", START_COMMAND, None, ("refused", "startup")),
        ("package: wildcard", "com.example.*", START_COMMAND, None, ("refused", "startup")),
        ("package: look-alike letter", "com.ex\u0430mple.notes", START_COMMAND, None,
         ("refused", "startup")),
        ("package: 1000 characters", "a" * 1000, START_COMMAND, None, ("refused", "startup")),
        ("package: longest argument", "a" * LONGEST_ARGUMENT, START_COMMAND, None,
         ("refused", "startup")),
        ("Android package: backquotes", PACKAGE, START_COMMAND, "com.`%s`" % TOUCH,
         ("refused", "startup")),
        ("Android package: pipe", PACKAGE, START_COMMAND, "com.example|" + TOUCH,
         ("refused", "startup")),
        ("Android package: ampersand", PACKAGE, START_COMMAND, "com.example&" + TOUCH,
         ("refused", "startup")),
        ("Android package: double quotes", PACKAGE, START_COMMAND, 'com."x";' + TOUCH,
         ("refused", "startup")),
        ("Android package: redirection", PACKAGE, START_COMMAND, "com.example>" + CANARY,
         ("refused", "startup")),
        ("Android package: forged log line", PACKAGE, START_COMMAND, PACKAGE + "\n" + FORGED,
         ("refused", "startup")),
        ("Android package: separator", PACKAGE, START_COMMAND, PACKAGE + "####x", ("separator",)),
        ("Android package: path", PACKAGE, START_COMMAND, "com/../../tmp",
         ("refused", "startup")),
        ("Android package: look-alike letter", PACKAGE, START_COMMAND, "com.ex\u0430mple",
         ("refused", "startup")),
        # An empty Android package stands for the package itself.
        ("Android package: empty", PACKAGE, START_COMMAND, "", ("started", ran(PACKAGE))),
        # Start commands are run as they are, by a shell: what it takes
        # literally reaches the start tool literally, once.
        ("start command: shell syntax in a comment", PACKAGE,
         "%s #;%s $(%s) `%s` |%s &%s >%s" % (START_COMMAND, TOUCH, TOUCH, TOUCH, TOUCH, TOUCH,
                                              CANARY), None, ("started", ran(PACKAGE))),
        ("start command: shell syntax quoted", PACKAGE,
         "android-start -u Vandu '%s;$(%s)`%s`|&>%s'" % (PACKAGE, TOUCH, TOUCH, CANARY), None,
         ("start failed", ran("%s;$(%s)`%s`|&>%s" % (PACKAGE, TOUCH, TOUCH, CANARY)))),
        ("start command: forged log line quoted", PACKAGE,
         "android-start -u Vandu '%s\n%s'" % (PACKAGE, FORGED), None,
         ("start failed", ran(PACKAGE + "\n" + FORGED))),
        ("start command: empty", PACKAGE, "", None, ("nothing started",)),
        ("start command: longest argument", PACKAGE,
         (START_COMMAND + " #").ljust(LONGEST_ARGUMENT, "x"), None, ("started", ran(PACKAGE))),
        ("start command: no UTF-8", PACKAGE, START_COMMAND.encode() + b" #caf\xe9\xff", None,
         ("started", ran(PACKAGE))),
        # The separator would split the request into other fields.
        ("start command: separator and a valid field", PACKAGE,
         OTHER_COMMAND + "####" + OTHER, None, ("separator",)),
        ("start command: separator and an injected field", PACKAGE,
         "android-start####com.example;" + TOUCH, None, ("separator",)),
        ("start command: separator, marker and an injected field", PACKAGE,
         "android-start####showBox####com.$(%s)" % TOUCH, None, ("separator",)),
        ("start command: separator in a command that runs", PACKAGE,
         "echo done####ok > /tmp/f", None, ("separator",)),
        ("start command: separator at the end", PACKAGE, START_COMMAND + "####", None,
         ("separator",)),
        # With exactly three arguments the listed start command replaces the given one.
        ("start command: replaced by the listed one", PACKAGE,
         "android-start -u Vandu %s;%s" % (PACKAGE, TOUCH), "three", ("started", ran(PACKAGE))),
    ]

    @full
    def test_hostile_arguments(self):
        passed, began = [], time.monotonic()
        for name, package, command, android, outcome in self.CASES:
            with self.subTest(name):
                self.fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", APK_FILES="",
                           INSTALLED=",".join([SYSTEM_PACKAGES, PACKAGE, OTHER]),
                           PROMPT_BOX="False")
                if android == "three":
                    args = [package, command]
                elif android is None:
                    args = [package, command, "unused"]
                else:
                    args = [package, command, "unused", android]
                self.assertOutcome(self.launch(*args), package, outcome)
                kind = outcome[0]
                if kind == "refused":
                    kind += " at start" if outcome[1] == "startup" else " by the instance"
                passed.append(kind)
        print("\nhostile arguments: %d of %d as expected in %.0f s (%s), each without an"
              " injected command run or a forged log line"
              % (len(passed), len(self.CASES), time.monotonic() - began, tally(passed)),
              file=sys.stderr)


def send_request(payload, size=None):
    """Hands a request string to the running instance as a later start does;
    True when the instance acknowledged it, False when it closed the connection
    without an answer."""
    frame = struct.pack(">IQ", len(payload) if size is None else size,
                        uuid.uuid4().int & (2 ** 64 - 1)) + payload
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], "VanduAppLauncher.socket")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
        peer.settimeout(10)
        peer.connect(path)
        try:
            peer.sendall(frame)
            reply = peer.recv(1)
        except (BrokenPipeError, ConnectionResetError):
            return False
        except socket.timeout:
            raise AssertionError("neither answered nor closed within 10 s")
    if reply not in (b"", b"\x06"):
        raise AssertionError("unexpected answer %r" % reply)
    return reply == b"\x06"


def padded_request(size):
    """A request string of exactly `size` bytes whose start command is padded
    with a shell comment."""
    head = ("%s####%s #" % (PACKAGE, START_COMMAND)).encode()
    return head + b"x" * (size - len(head))


class HostileRequests(HostileTestCase):
    # name, request bytes, size announced in the header (None: the true one),
    # outcome: dropped (taken, nothing queued or logged), refused (box and log
    # line), not taken (connection closed unanswered), or what the queued
    # request does once the running instance gets to it
    CASES = [
        ("one field", PACKAGE.encode(), None, ("dropped",)),
        ("empty", b"", None, ("dropped",)),
        ("only the separator", b"####", None, ("refused",)),
        ("empty start command", (PACKAGE + "####").encode(), None, ("nothing started",)),
        ("backquotes in the package", ("com.`%s`####%s" % (TOUCH, START_COMMAND)).encode(),
         None, ("refused",)),
        ("pipe in the Android package",
         ("%s####%s####com.x|%s" % (PACKAGE, START_COMMAND, TOUCH)).encode(), None,
         ("refused",)),
        ("ampersand in a marked request's Android package",
         ("%s####%s####showBox####com.x&%s" % (PACKAGE, START_COMMAND, TOUCH)).encode(), None,
         ("refused",)),
        ("forged log line in the package",
         ("%s\n%s####%s" % (PACKAGE, FORGED, START_COMMAND)).encode(), None, ("refused",)),
        ("no UTF-8 in the package", b"com.example.n\xffotes####" + START_COMMAND.encode(),
         None, ("refused",)),
        ("NUL in the package", PACKAGE.encode() + b"\0####" + START_COMMAND.encode(), None,
         ("refused",)),
        ("package leading out of its folder", ("..####" + START_COMMAND).encode(), None,
         ("refused",)),
        # Five fields and more name no Android package: the package stands for it.
        ("five fields", ("%s####%s####x####%s####y" % (PACKAGE, OTHER_COMMAND, OTHER)).encode(),
         None, ("started", ran(OTHER))),
        # Taken whole; the shell cannot be given a command that long, so the start fails.
        ("the largest message", padded_request(MAX_MESSAGE), None, ("start failed",)),
        ("one byte over the largest message", padded_request(MAX_MESSAGE + 1), None,
         ("not taken",)),
        ("size far beyond what follows", b"x" * 16, 0xFFFFFFFF, ("not taken",)),
    ]

    def test_hostile_requests_to_the_running_instance(self):
        """Requests sent straight to the running instance, which is held in
        its first request's shortcut question meanwhile."""
        self.fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", APK_FILES=PACKAGE + ".apk",
                   INSTALLED=SYSTEM_PACKAGES + "," + OTHER, DESKTOP_ENTRY="present",
                   PROMPT_BOX="False")
        running = self.launch(PACKAGE, START_COMMAND, "unused")
        self.assertTrue(wait_window(SHORTCUT_QUESTION, 30), windows())
        expected_log = [PACKAGE + "  begin"]
        queued, passed, began = [], [], time.monotonic()
        for name, payload, size, outcome in self.CASES:
            with self.subTest(name):
                taken = send_request(payload, size)
                self.assertEqual(taken, outcome[0] != "not taken")
                if outcome[0] == "refused":
                    answer(INVALID_NAME)
                    expected_log.append(INVALID_NAME)
                    refusal = log_entries()[-1]
                    self.assertEqual((refusal["error"], refusal["code"]), ("ArgumentsError", 1))
                    self.assertTrue(refusal["file"].endswith("src/work.cpp"))
                elif outcome[0] not in ("dropped", "not taken"):
                    queued.append((name, outcome))
                # Nothing but the question is left once a refusal is answered.
                deadline = time.monotonic() + 2
                while windows() != [SHORTCUT_QUESTION] and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(windows(), [SHORTCUT_QUESTION])
                self.assertCleanLog(expected_log)
                self.assertFalse(os.path.exists(CANARY), "an injected command ran")
                passed.append(outcome[0] if outcome[0] in ("dropped", "refused", "not taken")
                              else "queued")
        self.assertEqual(len(queued), 3)

        simctl("calls", "--clear")
        answer(SHORTCUT_QUESTION, 1)
        expected_log.append(PACKAGE + "  end")
        expected_apps = [ran(PACKAGE)]
        for name, outcome in queued:
            expected_log.append(PACKAGE + "  begin")
            if outcome[0] == "start failed":
                answer(START_ERROR, 0, 30)
                expected_log.append(START_ERROR)
            if outcome[0] == "started":
                expected_apps.append(outcome[1])
            expected_log.append(PACKAGE + "  end")
        self.assertEqual(finish(running, 60), 0)
        self.assertCleanLog(expected_log)
        self.assertEqual(started_apps(), expected_apps)
        self.assertFalse(os.path.exists(CANARY), "an injected command ran")
        print("\nhostile requests to the running instance: %d of %d as expected in %.0f s (%s),"
              " each without an injected command run or a forged log line; the queued ones ran"
              " once each" % (len(passed), len(self.CASES), time.monotonic() - began,
                              tally(passed)), file=sys.stderr)


def write(content):
    def make(path):
        with open(path, "wb") as f:
            f.write(content)
    return make


def with_mode(content, mode):
    def make(path):
        write(content)(path)
        os.chmod(path, mode)
    return make


def sized(size):
    def make(path):
        write(b"")(path)
        os.truncate(path, size)  # sparse: nothing is written
    return make


def link_to(target):
    def make(path):
        os.symlink(target, path)
    return make


def huge(document):
    """The document with a padding entry that makes it 100 MB long."""
    def make(path):
        text = json.dumps(dict(document, padding="")).encode()
        with open(path, "wb") as f:
            f.write(text[:-2])  # up to the padding's opening quote
            f.write(b"x" * (100_000_000 - len(text)))
            f.write(text[-2:])
    return make


def nested(depth):
    return write(b'{"a":' * depth + b"{}" + b"}" * depth)


def settings(**entries):
    document = {"PromptBox": "False", "AppList": {}, "Vandu_1_0": {
        "androidScript": ANDROID_SCRIPT, "service": "vandu-container.service"},
        "Vandu_2_0": {"androidScript": ANDROID_SCRIPT}}
    document.update(entries)
    return document


class CorruptFiles(HostileTestCase):
    VERSION_2_0 = b'{"Version": "Vandu_2_0"}'
    # file, name, how it is made, outcome: "1.0" (an unusable version file
    # reads as the first generation), "2.0" (read as written), "version
    # error" (the start ends with the version error) or "attributes error"
    # (the request ends with the attributes error)
    CONFIG_CASES = [
        (VERSION_FILE, "truncated", write(VERSION_2_0[:-1]), "1.0"),
        (VERSION_FILE, "empty", write(b""), "1.0"),
        (VERSION_FILE, "an array", write(b'["Vandu_2_0"]'), "1.0"),
        (VERSION_FILE, "a number as version", write(b'{"Version": 2}'), "version error"),
        (VERSION_FILE, "nested 100000 deep", write(b"[" * 100000 + b"]" * 100000), "1.0"),
        (VERSION_FILE, "100 MB", huge({"Version": "Vandu_2_0"}), "2.0"),
        # Unreadable: the launcher runs without the capabilities that override modes.
        (VERSION_FILE, "unreadable", with_mode(VERSION_2_0, 0), "1.0"),
        (VERSION_FILE, "a folder", os.mkdir, "1.0"),
        (VERSION_FILE, "a FIFO", os.mkfifo, "1.0"),
        (VERSION_FILE, "no UTF-8 in another entry",
         write(b'{"Version": "Vandu_2_0", "Note": "caf\xe9"}'), "2.0"),
        # Text files end at their first NUL byte.
        (VERSION_FILE, "text after a NUL", write(VERSION_2_0 + b"\0{{{"), "2.0"),
        (SETTINGS_FILE, "truncated", write(json.dumps(settings()).encode()[:-1]),
         "attributes error"),
        (SETTINGS_FILE, "empty", write(b""), "attributes error"),
        (SETTINGS_FILE, "an array", write(json.dumps([settings()]).encode()),
         "attributes error"),
        (SETTINGS_FILE, "a string as generation entry",
         write(json.dumps(settings(Vandu_2_0=ANDROID_SCRIPT)).encode()), "attributes error"),
        # Taken as an empty attribute, which the adapter reports.
        (SETTINGS_FILE, "a number as Android script",
         write(json.dumps(settings(Vandu_2_0={"androidScript": 7})).encode()),
         "attributes error"),
        (SETTINGS_FILE, "nested 100000 deep", nested(100000), "attributes error"),
        (SETTINGS_FILE, "100 MB", huge(settings()), "2.0"),
        (SETTINGS_FILE, "unreadable", with_mode(json.dumps(settings()).encode(), 0),
         "attributes error"),
        (SETTINGS_FILE, "a folder", os.mkdir, "attributes error"),
        (SETTINGS_FILE, "a FIFO", os.mkfifo, "attributes error"),
        (SETTINGS_FILE, "no UTF-8 in another entry",
         write(json.dumps(settings(Note="@")).encode().replace(b"@", b"caf\xe9")), "2.0"),
    ]

    def fresh_installed(self):
        self.fresh(GENERATION="2.0", ACTIVE_TIME="past", PACKAGE=PACKAGE, ENV_UP="1",
                   APK_FILES="", INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, PROMPT_BOX="False")

    def replace(self, path, make):
        """Puts what `make` creates in place of the file; returns the undo."""
        os.remove(path)
        make(path)

        def undo():
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            elif os.path.lexists(path):
                os.remove(path)
        return undo

    def test_corrupt_settings_files(self):
        passed, times = [], []
        for path, name, make, outcome in self.CONFIG_CASES:
            with self.subTest("%s %s" % (os.path.basename(path), name)):
                self.fresh_installed()
                undo = self.replace(path, make)
                began = time.monotonic()
                try:
                    prefix = WITHOUT_OVERRIDE if name == "unreadable" else ()
                    process = self.launch(PACKAGE, START_COMMAND, "unused", prefix=prefix)
                    if outcome == "version error":
                        self.assertReported(VERSION_ERROR, "VanduVersionError", 6, 6, process,
                                            BOUND)
                        self.assertCleanLog([VERSION_ERROR])
                        self.assertEqual(started_apps(), [])
                    elif outcome == "attributes error":
                        self.assertReported(ATTRIBUTES_ERROR, "ApkInfoError", 2, 0, process,
                                            BOUND)
                        self.assertCleanLog([PACKAGE + "  begin", ATTRIBUTES_ERROR])
                        self.assertEqual(started_apps(), [])
                    else:
                        self.assertEqual(self.assertEndsWithoutBox(process), 0)
                        self.assertCleanLog([PACKAGE + "  begin", PACKAGE + "  end"])
                        self.assertEqual(started_apps(), [ran(PACKAGE)])
                        # The 1.0 adapter asks systemd, the 2.0 adapter the process list.
                        self.assertEqual(
                            (bool(calls("systemctl")), bool(calls("ps"))),
                            (outcome == "1.0", outcome == "2.0"))
                    passed.append(outcome)
                finally:
                    times.append((time.monotonic() - began, os.path.basename(path) + " " + name))
                    self.stop_leftovers()
                    undo()
        print("\ncorrupt settings files: %d of %d as expected (%s); slowest row: %s, %.1f s"
              % (len(passed), len(self.CONFIG_CASES), tally(passed), max(times)[1],
                 max(times)[0]), file=sys.stderr)

    # name, how the log file is made, prefix the launcher runs with, what the
    # log file holds afterwards: None for unchanged, else its lines. A file
    # of exactly 100 MiB is kept and takes the begin line; being over the
    # limit then, it is emptied before the end line.
    LOG_CASES = [
        ("a folder", os.mkdir, (), None),
        ("a symbolic link", link_to(LINK_TARGET), (), None),
        ("a FIFO", os.mkfifo, (), None),
        ("unwritable", with_mode(EARLIER, 0o444), WITHOUT_OVERRIDE, None),
        ("at 100 MiB", sized(LOG_LIMIT), (), [PACKAGE + "  end"]),
        ("over 100 MiB", sized(LOG_LIMIT + 1), (), [PACKAGE + "  begin", PACKAGE + "  end"]),
    ]

    def test_odd_log_files(self):
        self.addCleanup(lambda: os.path.exists(LINK_TARGET) and os.remove(LINK_TARGET))
        passed, began = [], time.monotonic()
        for name, make, prefix, afterwards in self.LOG_CASES:
            with self.subTest(name):
                self.fresh_installed()
                write(EARLIER)(LINK_TARGET)
                undo = self.replace(LOG_FILE, make)
                try:
                    kind = stat.S_IFMT(os.lstat(LOG_FILE).st_mode)
                    process = self.launch(PACKAGE, START_COMMAND, "unused", prefix=prefix)
                    self.assertEqual(self.assertEndsWithoutBox(process), 0)
                    self.assertEqual(started_apps(), [ran(PACKAGE)])
                    self.assertEqual(stat.S_IFMT(os.lstat(LOG_FILE).st_mode), kind)
                    if afterwards is not None:
                        self.assertCleanLog(afterwards)
                    elif kind == stat.S_IFDIR:
                        self.assertEqual(os.listdir(LOG_FILE), [])
                    elif kind in (stat.S_IFLNK, stat.S_IFREG):
                        with open(LINK_TARGET if kind == stat.S_IFLNK else LOG_FILE, "rb") as f:
                            self.assertEqual(f.read(), EARLIER)
                    passed.append(name)
                finally:
                    self.stop_leftovers()
                    undo()
        print("\nodd log files: %d of %d as expected in %.0f s (request served, log file as"
              " described)" % (len(passed), len(self.LOG_CASES), time.monotonic() - began),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
