# SPDX-License-Identifier: MIT
"""The sandbox shows the fixed paths, writes nothing to the real disk, passes the
command's exit status on and leaves no process, mount or folder behind, also
after a failing and after an interrupted run."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simtest import REPO_DIR, RUN_SANDBOX, launch_service_contract, sandbox  # noqa: E402

FIXED_DIRS = ["/usr/share/config", "/opt/apps/com.example.app/files", "/usr/share/log", "/home/Vandu/icons",
              "/usr/share/applications", "/usr/share/VanduAppLauncher/translations"]
FIXED_FILES = ["/usr/share/config/vandu_version.json", "/usr/share/config/android_app.json",
               "/opt/apps/com.example.app/files/com.example.app.apk",
               "/opt/apps/com.example.app/entries/applications/com.example.app.desktop",
               "/opt/apps/com.example.app/entries/icons/hicolor/512x512/apps/com.example.app.png",
               "/etc/systemd/system/zazuved-daemon.service", "/usr/bin/Vandu", "/usr/bin/vandu-android-script"]

# Records what the cleanup checks need: the temporary root, the mount namespace and Xvfb's process.
RECORD = 'printf "%s\\n%s\\n%s\\n" "$SIM_ROOT" "$(readlink /proc/self/ns/mnt)" ' \
         '"$(cat "$SIM_ROOT/run/xvfb.pid")" > "$MARKER"'


def read(path):
    with open(path) as f:
        return f.read()


def host_mounts():
    with open("/proc/self/mountinfo") as f:
        return f.read()


def pids_in_namespace(ns):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/ns/mnt" % entry) == ns:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


class SandboxTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sim-sandbox-test-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.marker = os.path.join(self.dir, "marker")
        self.env = dict(os.environ, MARKER=self.marker)

    def assert_nothing_left(self, folder_too=True):
        root, ns, xvfb = read(self.marker).split("\n")[:3]
        self.assertTrue(root.startswith("/") and ns.startswith("mnt:") and xvfb.isdigit(), (root, ns, xvfb))
        self.assertEqual(os.path.exists(root), not folder_too, "temporary root")
        self.assertEqual(pids_in_namespace(ns), [], "processes of the sandbox left behind")
        self.assertFalse(alive(int(xvfb)), "Xvfb left behind")
        self.assertNotIn(root, host_mounts())

    def test_fixed_paths_environment_and_real_disk_untouched(self):
        qm = os.path.join(self.dir, "qm")
        os.mkdir(qm)
        open(os.path.join(qm, "vanduapplauncher_zh_CN.qm"), "w").close()
        fresh = [p for p in ["/usr/share/config", "/opt/apps", "/usr/bin/Vandu", "/home/Vandu", "/home/Vandu3",
                             "/usr/bin/sim-probe"]
                 if not os.path.exists(p)]
        before = sorted(os.listdir("/usr/share/applications"))
        checks = " && ".join(["test -d %s" % d for d in FIXED_DIRS] + ["test -f %s" % f for f in FIXED_FILES])
        command = checks + r""" &&
            test -f /usr/share/VanduAppLauncher/translations/vanduapplauncher_zh_CN.qm &&
            test "$(ls /usr/share/applications)" = "" &&
            test "$(command -v ps)" = "$SIM_ROOT/bin/ps" && test "${PATH%%:*}" = "$SIM_ROOT/bin" &&
            test "$HOME" = "$SIM_ROOT/home" && test -d "$HOME" && test ! -e "$HOME/Desktop" &&
            test "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 &&
            test "$SIM_STATE" = "$SIM_ROOT/state" && test "$SIM_JOURNAL" = "$SIM_STATE/journal.txt" &&
            case "$DBUS_SESSION_BUS_ADDRESS" in unix:path=*) ! test -e "${DBUS_SESSION_BUS_ADDRESS#unix:path=}";; *) false;; esac &&
            xdpyinfo >/dev/null && test "$PWD" = "$ORIGIN" &&
            test -x /usr/bin/Vandu && Vandu launcher checkready &&
            echo "a log line" > /usr/share/log/log.txt && touch /usr/bin/sim-probe /opt/apps/new-file &&
            mkdir -p "$HOME/Desktop" &&
            simctl set DOCUMENTSUI_ENTRY present && simctl set VANDU_USER Vandu3 && simctl set ENV_ICON equal &&
            simctl layout && test -f /usr/share/applications/com.android.documentsui.desktop &&
            test -f /home/Vandu3/icons/com.example.app.png && grep -q User=Vandu3 /etc/systemd/system/zazuved-daemon.service &&
            simctl set ENV_UP 0 && echo ALL-GOOD"""
        p = subprocess.run([RUN_SANDBOX, "--translations", qm, "--out", os.path.join(self.dir, "out"),
                            "--", "bash", "-c", command], capture_output=True, text=True, timeout=120, cwd=REPO_DIR,
                           env=dict(self.env, ORIGIN=REPO_DIR))
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("ALL-GOOD", p.stdout)
        for path in fresh:
            self.assertFalse(os.path.exists(path), "%s written to the real disk" % path)
        self.assertEqual(sorted(os.listdir("/usr/share/applications")), before)
        out = os.path.join(self.dir, "out")
        with open(os.path.join(out, "log.txt")) as f:
            self.assertEqual(f.read(), "a log line\n")
        with open(os.path.join(out, "state", "knobs", "ENV_UP")) as f:
            self.assertEqual(f.read(), "0")
        self.assertTrue(os.path.isdir(os.path.join(out, "home", "Desktop")))
        self.assertIn("\tstarted\n", read(os.path.join(out, "journal.txt")))

    def test_system_translations_left_as_they_are(self):
        qm = os.path.join(self.dir, "qm")
        os.mkdir(qm)
        open(os.path.join(qm, "vanduapplauncher_zh_CN.qm"), "w").close()
        folder = "/usr/share/VanduAppLauncher/translations"
        on_host = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        # The folder is the system's, not a mount; the other fixed folders are still the sandbox's.
        command = ("mountpoint -q /usr/share/log && ! mountpoint -q %s && "
                   "{ ls -A %s 2>/dev/null || true; }" % (folder, folder))
        p = subprocess.run([RUN_SANDBOX, "--translations", qm, "--system-translations",
                            "--", "bash", "-c", command], capture_output=True, text=True, timeout=120,
                           cwd=REPO_DIR, env=self.env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(sorted(p.stdout.split()), on_host)

    def test_failing_command_status_and_cleanup(self):
        command = RECORD + "; sleep 600 & setsid sleep 600 & exit 7"
        p = subprocess.run([RUN_SANDBOX, "--", "bash", "-c", command], capture_output=True, text=True,
                           timeout=120, env=self.env)
        self.assertEqual(p.returncode, 7, p.stderr)
        self.assert_nothing_left()

    def test_interrupted_run_cleanup(self):
        cases = [("INT to the runner", signal.SIGINT, False, 130), ("Ctrl-C to the group", signal.SIGINT, True, 130),
                 ("TERM to the runner", signal.SIGTERM, False, 143)]
        for name, sig, group, status in cases:
            with self.subTest(name):
                if os.path.exists(self.marker):
                    os.unlink(self.marker)
                runner = subprocess.Popen([RUN_SANDBOX, "--", "bash", "-c", RECORD + "; sleep 600 & exec sleep 600"],
                                          env=self.env, start_new_session=True, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 60
                while not (os.path.exists(self.marker) and read(self.marker).count("\n") == 3):
                    self.assertLess(time.monotonic(), deadline, "the sandbox did not start")
                    time.sleep(0.1)
                root = read(self.marker).split("\n")[0]
                self.assertNotIn(root, host_mounts(), "mounts must not propagate to the host")
                if group:
                    os.killpg(runner.pid, sig)
                else:
                    runner.send_signal(sig)
                start = time.monotonic()
                self.assertEqual(runner.wait(timeout=30), status)
                self.assertLess(time.monotonic() - start, 10)
                self.assert_nothing_left()

    def test_killed_runner_leaves_no_process(self):
        runner = subprocess.Popen([RUN_SANDBOX, "--", "bash", "-c", RECORD + "; sleep 600 & setsid sleep 600 & exec sleep 600"],
                                  env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not (os.path.exists(self.marker) and read(self.marker).count("\n") == 3):
            self.assertLess(time.monotonic(), deadline, "the sandbox did not start")
            time.sleep(0.1)
        runner.kill()
        runner.wait()
        # Xvfb and the namespace end on signals sent at the runner's death; give them time to act on them.
        deadline = time.monotonic() + 10
        root, ns, xvfb = read(self.marker).split("\n")[:3]
        while (pids_in_namespace(ns) or alive(int(xvfb))) and time.monotonic() < deadline:
            time.sleep(0.1)
        # Nothing can remove the folder of a runner killed outright; the next run does.
        self.assert_nothing_left(folder_too=False)
        self.assertEqual(sandbox("true").returncode, 0)
        self.assertFalse(os.path.exists(root), "the next run removes the killed run's folder")

    @unittest.skipUnless(os.getuid() == 0 and shutil.which("setpriv"), "needs root to switch to an ordinary user")
    def test_ordinary_user(self):
        service, path, interface = launch_service_contract()
        command = RECORD + """; test "$(id -u)" = 0 && test -f /usr/share/config/vandu_version.json &&
            test -x /usr/bin/Vandu && echo x > /usr/share/log/log.txt &&
            dbus-send --system --print-reply=literal --dest=%s %s \
                %s.startCmd string:"echo from-service" int32:1""" % (service, path, interface)
        # The checkout may lie where the ordinary user cannot reach (root's 0700 home), so the user runs a
        # copy of the simulator and of the service binary from the test's own world-readable folder.
        os.chmod(self.dir, 0o777)
        sim_copy = os.path.join(self.dir, "sim")
        shutil.copytree(os.path.dirname(RUN_SANDBOX), sim_copy, ignore=shutil.ignore_patterns("tests", "__pycache__"))
        service = shutil.copy(os.environ["SIM_LAUNCH_SERVICE_BIN"], os.path.join(self.dir, "vandu-launch-service"))
        env = dict(self.env, SIM_LAUNCH_SERVICE_BIN=service)
        p = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            os.path.join(sim_copy, "run-sandbox"), "--", "bash", "-c", command],
                           capture_output=True, text=True, timeout=120, env=env, cwd=self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "   from-service\n")
        self.assert_nothing_left()

    def test_bad_scenario_is_refused_cleanly(self):
        p = sandbox("true", "=no-key")
        self.assertEqual(p.returncode, 125)
        self.assertIn("bad knob name", p.stderr)


if __name__ == "__main__":
    unittest.main()
