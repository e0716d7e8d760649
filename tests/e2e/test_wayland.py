# SPDX-License-Identifier: MIT
"""The launcher's dialogs under real Wayland compositors, headless: sway, a
tiling compositor that floats only windows that cannot be resized (and
dialogs of X clients), natively and through Xwayland; and weston, a stacking
one. The dialogs float at the size their layout gives them, draw their own
title area and border, Escape answers the question and the error box as on
X11, and the app starts."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

OUTPUT = (1280, 1024)
# sway refuses to run as root; its session belongs to an ordinary user.
SWAY_USER = 65534
# The sandbox's copy of the driver, which an ordinary user can run wherever
# the project lies (a clone in /root, say).
USER_DRIVER = os.path.join(os.environ.get("SIM_ROOT", "/nonexistent"), "bin", ".driver")
DIALOGS = (STARTING_ENVIRONMENT, SHORTCUT_QUESTION, START_ERROR)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError("%s: not within %s s" % (what, timeout))
        time.sleep(0.1)


def steady(read):
    """What read() returns once two readings half a second apart agree."""
    last = read()
    for _ in range(20):
        time.sleep(0.5)
        now = read()
        if now == last:
            return now
        last = now
    raise AssertionError("still changing: %r" % (last,))


def private_folder(path, uid):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    os.chown(path, uid, uid)
    os.chmod(path, 0o700)
    return path


def end(process):
    """Ends a helper the test started and reaps it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def changed_areas(before, after):
    """(width, height, x, y) of each part of the screen that differs between
    two screenshots, below the top 40 rows (a panel's clock may tick): one a
    window that was not there before."""
    top = 40
    report = subprocess.run(
        ["convert", before, after, "-compose", "difference", "-composite",
         "-crop", "%dx%d+0+%d" % (OUTPUT[0], OUTPUT[1] - top, top), "+repage",
         "-colorspace", "gray", "-threshold", "2%",
         "-define", "connected-components:verbose=true",
         "-define", "connected-components:area-threshold=2000",
         "-connected-components", "8", "null:"],
        check=True, capture_output=True, text=True).stdout
    areas = []
    for found in re.finditer(r"(\d+)x(\d+)\+(\d+)\+(\d+) \S+ \d+ gray\(255\)", report):
        width, height, x, y = (int(v) for v in found.groups())
        areas.append((width, height, x, y + top))
    return areas


class Compositor:
    """A headless compositor started for one test, with the helpers that
    serve it; the launcher reaches it by the absolute path of its socket.
    One that does not come up is ended at once."""

    def __init__(self):
        self.helpers = []
        self.shots = tempfile.mkdtemp(dir=os.environ["SIM_ROOT"])
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   **kwargs)
        self.helpers.append(process)
        return process

    def stop(self):
        for process in reversed(self.helpers):
            end(process)

    def wayland_env(self):
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket)
        env.pop("DISPLAY", None)
        return env

    def launcher_env(self, platform):
        env = {"QT_QPA_PLATFORM": platform, "WAYLAND_DISPLAY": self.socket,
               "DISPLAY": self.x_display or ""}
        return env

    def screenshot(self, name):
        path = os.path.join(self.shots, name)
        self.take_screenshot(path)
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            shutil.copy(path, os.path.join(SCREENSHOTS, name))
        return path


class Sway(Compositor):
    def __init__(self, xwayland):
        self.xwayland = xwayland
        super().__init__()

    def start(self):
        xwayland = self.xwayland
        home = os.path.join(os.environ["SIM_ROOT"], "users", str(SWAY_USER))
        os.makedirs(home, exist_ok=True)
        self.runtime = private_folder(os.path.join(home, "sway-run"), SWAY_USER)
        config = os.path.join(home, "sway-config")
        display_file = os.path.join(self.runtime, "display")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d\n" % OUTPUT)
            if xwayland:
                # Started at once rather than on the first X client; the
                # command runs once it is up and says where.
                f.write("xwayland force\n")
                f.write("exec sh -c 'echo \"$DISPLAY\" > %s'\n" % display_file)
            else:
                f.write("xwayland disable\n")
        env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1"}
        self.process = self.spawn(["setpriv", "--reuid=%d" % SWAY_USER,
                                   "--regid=%d" % SWAY_USER, "--clear-groups",
                                   "sway", "-c", config], env=env)
        self.socket = os.path.join(self.runtime, "wayland-1")
        self.ipc = wait_for(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")),
                            20, "sway's IPC socket")[0]
        wait_for(lambda: os.path.exists(self.socket), 20, "sway's Wayland socket")
        self.x_display = None
        if xwayland:
            def display():
                try:
                    with open(display_file) as f:
                        return f.read().strip()
                except FileNotFoundError:
                    return ""
            self.x_display = wait_for(display, 20, "sway's Xwayland")
        # The session's keyboard: a virtual one, held for the whole session so
        # that clients see a keyboard on the seat before the first key.
        self.spawn(["wtype", "-s", "3600000"], env=self.wayland_env())
        wait_for(lambda: self.seat_has_keyboard(), 10, "a keyboard on sway's seat")

    def msg(self, kind):
        return json.loads(subprocess.run(["swaymsg", "-s", self.ipc, "-r", "-t", kind],
                                         check=True, capture_output=True, text=True).stdout)

    def seat_has_keyboard(self):
        return any(seat["capabilities"] & 2 for seat in self.msg("get_seats"))

    def views(self):
        """Every window by its title: whether it floats, its box on the output
        and the size of the window itself."""
        found = {}

        def walk(node, floating):
            if node.get("pid"):
                found[node["name"]] = {"floating": floating, "rect": node["rect"],
                                       "geometry": node["geometry"], "border": node["border"],
                                       "shell": node.get("shell")}
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(self.msg("get_tree"), False)
        return found

    def wait_view(self, title, timeout=30):
        return wait_for(lambda: self.views().get(title), timeout,
                        "sway window %r" % title)

    def press(self, key):
        subprocess.run(["wtype", "-k", key], env=self.wayland_env(), check=True)

    def take_screenshot(self, path):
        subprocess.run(["grim", path], env=self.wayland_env(), check=True)


class Weston(Compositor):
    def start(self):
        self.runtime = private_folder(os.path.join(os.environ["SIM_ROOT"], "weston-run"), 0)
        log = os.path.join(self.runtime, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # --debug offers the screenshot protocol.
        self.process = self.spawn(["weston", "--backend=headless-backend.so", "--use-pixman",
                                   "--debug", "--xwayland", "--socket=wayland-weston",
                                   "--width=%d" % OUTPUT[0], "--height=%d" % OUTPUT[1],
                                   "--log=%s" % log], env=env)
        self.socket = os.path.join(self.runtime, "wayland-weston")
        wait_for(lambda: os.path.exists(self.socket), 20, "weston's Wayland socket")

        def display():
            with open(log) as f:
                found = re.search(r"xserver listening on display (:\d+)", f.read())
            return found and found.group(1)
        self.x_display = wait_for(display, 20, "weston's Xwayland")
        # The shell's background and panel are drawn a moment after start.
        time.sleep(2)

    def take_screenshot(self, path):
        folder = tempfile.mkdtemp(dir=self.shots)
        subprocess.run(["weston-screenshooter"], env=self.wayland_env(), cwd=folder,
                       check=True, capture_output=True)
        shot = wait_for(lambda: glob.glob(os.path.join(folder, "*.png")), 10,
                        "weston's screenshot")[0]
        shutil.move(shot, path)
        shutil.rmtree(folder)


def install_failing_start(**knobs):
    """A fresh installation whose start fails: the busy dialog for a moment,
    the shortcut question, then the error box."""
    settings = dict(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", INSTALLED=SYSTEM_PACKAGES,
                    DESKTOP_ENTRY="present", APP_ICON="present", PROMPT_BOX="False",
                    START="fail", HANG="install", HANG_SECONDS="4")
    settings.update(knobs)
    fresh(**settings)


def outcome():
    return {
        "log": [(e["text"], e["error"], e["code"]) for e in log_entries()],
        "shortcut": os.path.exists(desktop_shortcut()),
        "installed": PACKAGE in installed(),
        "started": [c[1:] for c in calls("android-start")],
    }


ESCAPED_OUTCOME = {
    "log": [(PACKAGE + "  begin", "Normal", 0), (START_ERROR, "ApkStartErro", 7),
            (PACKAGE + "  end", "ApkStartErro", 7)],
    "shortcut": False,
    "installed": True,
    "started": [["-u", "Vandu", PACKAGE]],
}


class UnderSway(LauncherTestCase):
    """sway as an ordinary user's session, the launcher on the Wayland
    platform and, with Xwayland, on the X platform."""

    def run_session(self, platform, xwayland):
        sway = Sway(xwayland)
        self.addCleanup(sway.stop)
        install_failing_start()
        # The session's user starts it: Xwayland takes X clients of its own
        # user only.
        open_sandbox_to_users()
        process = start_as(self, SWAY_USER, PACKAGE, START_COMMAND, "unused",
                           env=sway.launcher_env(platform))
        sizes = {}
        for title in DIALOGS:
            sway.wait_view(title)
            # The busy dialog's title comes a moment before its new width.
            view = steady(lambda: sway.wait_view(title))
            # Floating at the window's own size, not tiled over the output,
            # and with no border or title bar of sway's: the dialog draws its own.
            self.assertTrue(view["floating"], view)
            self.assertEqual(view["border"], "csd", view)
            size = [view["rect"]["width"], view["rect"]["height"]]
            self.assertLess(size[0], OUTPUT[0] // 2, view)
            self.assertLess(size[1], OUTPUT[1] // 3, view)
            sizes[title] = size
            if platform == "xcb":
                self.assertEqual(view["shell"], "xwayland", view)
                # The X window is as large as sway shows it.
                described = json.loads(driver_on(sway.x_display, "describe", title))
                self.assertEqual(described["geometry"][2:], size, described)
            else:
                self.assertEqual(view["shell"], "xdg_shell", view)
            if title == SHORTCUT_QUESTION:
                sway.screenshot("sway_%s_question.png" % platform)
            if title != STARTING_ENVIRONMENT:
                # The dialog has the keyboard once it shows: Escape is Cancel
                # for the question and closes the error box.
                time.sleep(0.5)
                sway.press("Escape")
                wait_for(lambda: title not in sway.views(), 10, "%r closed" % title)
        self.assertEqual(finish(process), 0)
        self.assertEqual(outcome(), ESCAPED_OUTCOME)
        print("\n%s under sway: %s" % (platform, sizes), file=sys.stderr)
        return sizes

    def test_dialogs_float_natively_as_through_xwayland(self):
        through_x = self.run_session("xcb", xwayland=True)
        native = self.run_session("wayland", xwayland=False)
        # The answered dialogs are as large as on an X display; the busy
        # dialog's size depends on how far it got when it was read.
        for title in (SHORTCUT_QUESTION, START_ERROR):
            self.assertEqual(native[title], through_x[title], title)


    def test_startup_sequence_ends_on_x11_only(self):
        """A forwarded start ends its startup sequence with a message to the X
        display on the X platform; natively it sends nothing there, though
        the session's Xwayland is at hand."""
        sway = Sway(xwayland=True)
        self.addCleanup(sway.stop)
        seen = {}
        for platform in ("xcb", "wayland"):
            fresh(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="0", APK_FILES="",
                  INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE)
            open_sandbox_to_users()
            watcher = subprocess.Popen(
                ["setpriv", "--reuid=%d" % SWAY_USER, "--regid=%d" % SWAY_USER,
                 "--clear-groups", USER_DRIVER, "watch-startup"],
                env=dict(os.environ, DISPLAY=sway.x_display), stdout=subprocess.PIPE, text=True)
            self.addCleanup(end, watcher)
            self.assertEqual(watcher.stdout.readline(), "ready\n")
            env = sway.launcher_env(platform)
            first = start_as(self, SWAY_USER, PACKAGE, START_COMMAND, "unused", env=env)
            sway.wait_view(STARTING_ENVIRONMENT)
            forwarded = start_as(self, SWAY_USER, PACKAGE, START_COMMAND, "unused",
                                 env=dict(env, DESKTOP_STARTUP_ID="forwarded_TIME2"))
            self.assertEqual(finish(forwarded, 20), 0)
            self.assertEqual(finish(first, 60), 0)
            self.assertEqual(len(calls("android-start")), 2)
            end(watcher)
            with watcher.stdout:
                seen[platform] = [line.split(" ", 1)[1]
                                  for line in watcher.stdout.read().splitlines()]
        self.assertEqual(seen, {"xcb": ["remove: ID=forwarded_TIME2"], "wayland": []})


class UnderWeston(LauncherTestCase):
    """weston, stacking, run by root: the dialogs through Xwayland, answered
    with Escape; then natively, where the headless compositor has no seat
    at all, so what can be seen is what is checked."""

    def x_window(self, title):
        return wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^%s$" % re.escape(title)],
            env=dict(os.environ, DISPLAY=self.weston.x_display), capture_output=True,
            text=True).stdout.split(), 30, "X window %r" % title)[0]

    def x_size(self, title):
        """The X window's size. (The driver's description waits for frame
        extents, which weston never sets.)"""
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.x_window(title)],
                               env=dict(os.environ, DISPLAY=self.weston.x_display),
                               check=True, capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shell.split())
        return [int(values["WIDTH"]), int(values["HEIGHT"])]

    def press_x(self, title, key):
        # Without a seat Xwayland has no keyboard to type on: the key goes to
        # the window as an X event of its own.
        subprocess.run(["xdotool", "key", "--window", self.x_window(title), key],
                       env=dict(os.environ, DISPLAY=self.weston.x_display),
                       capture_output=True)

    def test_dialogs_under_a_stacking_compositor(self):
        self.weston = Weston()
        self.addCleanup(self.weston.stop)
        background = self.weston.screenshot("weston_background.png")

        install_failing_start()
        process = start_for(self, PACKAGE, START_COMMAND, "unused",
                            env=self.weston.launcher_env("xcb"))
        sizes = {}
        for title in DIALOGS:
            driver_on(self.weston.x_display, "wait-window", title, "30", as_user=False)
            sizes[title] = steady(lambda: self.x_size(title))
            if title != STARTING_ENVIRONMENT:
                self.press_x(title, "Escape")
                wait_for(lambda: not subprocess.run(
                    ["xdotool", "search", "--name", "^%s$" % re.escape(title)],
                    env=dict(os.environ, DISPLAY=self.weston.x_display),
                    capture_output=True).stdout, 10, "%r closed" % title)
        self.assertEqual(finish(process), 0)
        self.assertEqual(outcome(), ESCAPED_OUTCOME)

        # Natively: the busy dialog during the installation, then the
        # question; then the error box of a start that fails. Each is on the
        # screen at the size it has on X11; nothing can answer it, so a
        # signal ends the launcher, as the end of a session would.
        for knobs, dialogs in (
                ({}, (STARTING_ENVIRONMENT, SHORTCUT_QUESTION)),
                (dict(INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE, APK_FILES="", HANG=""),
                 (START_ERROR,))):
            install_failing_start(**knobs)
            process = start_for(self, PACKAGE, START_COMMAND, "unused",
                                env=self.weston.launcher_env("wayland"))
            for title in dialogs:
                name = "weston_%s.png" % title.split()[0].lower()
                area = wait_for(lambda: self.shown_at(background, name, sizes[title]), 30,
                                "%r on the screen at %s" % (title, sizes[title]))
                print("\nweston: %r at %s" % (title, area), file=sys.stderr)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(finish(process), -signal.SIGTERM)

    def shown_at(self, background, name, size):
        """Where a window of the dialog's size is on the screen, if it is.
        weston places a window by its first size and leaves it there when it
        grows (the busy dialog widens), so the output's right or bottom edge
        may cut it."""
        for width, height, x, y in changed_areas(background, self.weston.screenshot(name)):
            wide = width == size[0] or (x + width == OUTPUT[0] and width < size[0])
            tall = height == size[1] or (y + height == OUTPUT[1] and height < size[1])
            if wide and tall:
                return (width, height, x, y)
        return None


def driver_on(display, *args, as_user=True):
    """The driver on an Xwayland display, as sway's user where it is theirs."""
    user = ["setpriv", "--reuid=%d" % SWAY_USER, "--regid=%d" % SWAY_USER,
            "--clear-groups"] if as_user else []
    result = subprocess.run([*user, USER_DRIVER if as_user else DRIVER, *args],
                            env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("driver %s failed: %s%s" % (args, result.stdout, result.stderr))
    return result.stdout


if __name__ == "__main__":
    unittest.main(verbosity=2)
