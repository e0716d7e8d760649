# SPDX-License-Identifier: MIT
"""One running instance per user under load: a burst of starts for many
applications, a long chain of starts each aimed at the last moments of the
instance that is running, and the start that follows an instance killed
outright. Every request is served exactly once, and the next start after a
kill is served at once."""

import os
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

OTHER = "com.example.other"


def start_command(android_package, then=""):
    return "android-start -u Vandu " + android_package + then


class CallWatcher:
    """Follows the environment's calls file as it grows, to time the moment a
    call is made within a few milliseconds (a `simctl` round trip takes tens)."""

    def __init__(self):
        self.path = os.path.join(os.environ["SIM_STATE"], "calls.txt")
        with open(self.path, "rb") as f:
            self.offset = len(f.read())
        self.pending = b""

    def new_calls(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        lines = (self.pending + data).split(b"\n")
        self.pending = lines.pop()
        return [line.decode("utf-8", "surrogateescape").split("\t") for line in lines]

    def wait_start(self, android_package, timeout, process=None):
        """Monotonic time at which `android-start ... android_package` was
        seen, or None after the time-out or once the process has ended
        without it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for fields in self.new_calls():
                if fields[0] == "android-start" and fields[-1] == android_package:
                    return time.monotonic()
            if process is not None and process.poll() is not None:
                process = None
                deadline = min(deadline, time.monotonic() + 0.5)
            time.sleep(0.002)
        return None


class ExitClock:
    """Starts launchers without pipes and notes when each one ends."""

    def __init__(self, test):
        self.processes = []
        self.ended = {}
        test.addCleanup(self.stop)

    def launch(self, *args):
        process = subprocess.Popen([LAUNCHER, *args], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        threading.Thread(target=self._reap, args=(process,), daemon=True).start()
        return process

    def _reap(self, process):
        process.wait()
        self.ended[process.pid] = time.monotonic()

    def wait_all(self, timeout):
        deadline = time.monotonic() + timeout
        for process in self.processes:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                return False
        return True

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()


def listing_pids():
    """Android package -> pids of the instances that listed it (a 1.0
    environment lists through the launch service, which records the pid)."""
    pids = {}
    prefix = "'%s' package-list " % ANDROID_SCRIPT
    for row in journal():
        if row[0] == "startCmd" and row[1].startswith(prefix):
            pids.setdefault(row[1][len(prefix):], []).append(int(row[2]))
    return pids


def log_words(package):
    return [e["text"][len(package) + 2:] for e in log_entries()
            if e["text"].startswith(package + "  ")]


def burst(packages):
    """Starts one launcher per package all at once: each is forked first and
    held at a gate, then every one is let go together and execs the launcher.
    Returns the spread of the exec moments in seconds and each start's pid and
    exit status (None for one still running after three minutes)."""
    gate_read, gate_write = os.pipe()
    times_read, times_write = os.pipe()
    env = dict(os.environ)
    pids = []
    try:
        for package in packages:
            pid = os.fork()
            if pid == 0:  # the child: wait at the gate, note the moment, exec
                try:
                    os.close(gate_write)
                    os.close(times_read)
                    quiet = os.open(os.devnull, os.O_RDWR)
                    os.dup2(quiet, 1)
                    os.dup2(quiet, 2)
                    # Let go ahead of everything else, where that is allowed:
                    # otherwise a loaded machine spreads the launches out.
                    try:
                        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
                        realtime = True
                    except PermissionError:
                        realtime = False
                    os.read(gate_read, 1)
                    os.write(times_write, struct.pack("d", time.monotonic()))
                    if realtime:
                        os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
                    os.execve(LAUNCHER, [LAUNCHER, package, start_command(package), "x"], env)
                finally:
                    os._exit(127)
            pids.append(pid)
    finally:
        os.close(gate_read)
        os.close(gate_write)  # lets them all go
        os.close(times_write)
        moments = []
        with os.fdopen(times_read, "rb") as f:
            data = f.read()
        moments = [m for (m,) in struct.iter_unpack("d", data)]
        deadline = time.monotonic() + 180
        statuses = [wait_pid(pid, deadline) for pid in pids]
    spread = max(moments) - min(moments) if moments else float("inf")
    return spread, list(zip(pids, statuses))


def wait_pid(pid, deadline):
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None
        time.sleep(0.02)


class Stress(LauncherTestCase):
    def fresh_10(self, packages):
        fresh(GENERATION="1.0", ACTIVE_TIME="past", PACKAGE=PACKAGE, ENV_UP="1", APK_FILES="",
              INSTALLED=",".join([SYSTEM_PACKAGES] + packages), PROMPT_BOX="False")

    def test_burst_for_thirty_applications_runs_each_once_in_one_instance(self):
        packages = ["com.example.burst%02d" % i for i in range(30)]
        self.fresh_10(packages)
        span, results = burst(packages)

        self.assertLess(span, 0.1)
        self.assertEqual([status for _, status in results], [0] * 30)
        pids = listing_pids()
        serving = {pid for package in packages for pid in pids.get(package, [])}
        self.assertEqual(len(serving), 1, pids)
        self.assertIn(serving.pop(), [pid for pid, _ in results])
        self.assertEqual(sum(1 for row in journal() if row[0] == "quit"), 1)
        started = [c[-1] for c in calls("android-start")]
        self.assertEqual(sorted(started), packages)
        for package in packages:
            self.assertEqual(log_words(package), ["begin", "end"], package)
        self.assertEqual(len(log_entries()), 60)
        print("\n30 starts for 30 applications let go within %.0f ms: 1 instance, "
              "each application started once" % (span * 1000), file=sys.stderr)

    def test_starts_aimed_at_the_end_of_the_running_instance_run_once(self):
        """A chain of starts: each one is launched so that it reaches the
        running instance in the last 150 ms of the life it would have after
        its current request, timed from that request's start of the
        application. It is handed over, or finds the instance gone and
        becomes the next one; either way it runs once."""
        count, window, hold = 200, 0.150, 0.2
        chain = ["com.example.chain%03d" % i for i in range(count + 1)]
        probes = ["com.example.probe%d" % i for i in range(7)]
        self.fresh_10(chain + probes)
        clock = ExitClock(self)
        watcher = CallWatcher()

        # Calibration: from the start of the application to the end of an
        # instance with nothing else to do ...
        to_end = []
        for package in probes[:3]:
            process = clock.launch(package, start_command(package, "; sleep %s" % hold), "x")
            seen = watcher.wait_start(package, 20, process)
            self.assertIsNotNone(seen, package)
            process.wait(20)
            to_end.append(clock_ended(clock, process) - seen)
        to_end = statistics.median(to_end)
        # ... and from the launch of a start to its hand-over to a busy instance.
        busy = clock.launch(probes[3], start_command(probes[3], "; sleep 3"), "x")
        self.assertIsNotNone(watcher.wait_start(probes[3], 20, busy))
        handed = []
        for package in probes[4:]:
            began = time.monotonic()
            process = clock.launch(package, start_command(package), "x")
            process.wait(20)
            handed.append(clock_ended(clock, process) - began)
        handed = statistics.median(handed)
        self.assertTrue(clock.wait_all(60))
        lead = to_end - handed - window
        self.assertGreater(lead, 0, "a start takes longer to hand over than the instance lives")

        simctl("calls", "--clear")
        with open(LOG_FILE, "w"):
            pass
        watcher = CallWatcher()
        began = time.monotonic()
        arrivals = []
        clock.launch(chain[0], start_command(chain[0], "; sleep %s" % hold), "x")
        for i in range(1, count + 1):
            seen = watcher.wait_start(chain[i - 1], 30)
            self.assertIsNotNone(seen, "%s never started; windows %r" % (chain[i - 1], windows()))
            # A golden-ratio sweep spreads the aims evenly over the window.
            aim = seen + lead + window * ((i * 0.6180339887) % 1.0)
            time.sleep(max(0.0, aim - time.monotonic()))
            process = clock.launch(chain[i], start_command(chain[i], "; sleep %s" % hold), "x")
            # When the instance running the previous request would end.
            arrivals.append((seen + to_end, process))
            self.assertLess(time.monotonic() - began, 240, "chain too slow")
        self.assertIsNotNone(watcher.wait_start(chain[-1], 30))
        self.assertTrue(clock.wait_all(60), "launchers still running")
        took = time.monotonic() - began

        self.assertEqual([p.returncode for p in clock.processes], [0] * len(clock.processes))
        started = [c[-1] for c in calls("android-start")]
        lost = [p for p in chain if p not in started]
        doubled = sorted({p for p in started if started.count(p) > 1})
        self.assertEqual((lost, doubled), ([], []))
        self.assertEqual(started, chain, "requests ran out of order")
        pids = listing_pids()
        for package in chain:
            self.assertEqual(len(pids.get(package, [])), 1, package)
            self.assertEqual(log_words(package), ["begin", "end"], package)
        self.assertEqual(len(log_entries()), 2 * len(chain))
        handed_over = sum(1 for a, b in zip(chain, chain[1:]) if pids[a] == pids[b])
        # A start handed over returns at once: its end is its arrival.
        behind = sorted((clock_ended(clock, process) - end) * 1000
                        for end, process in arrivals
                        if pids[process.args[1]] != [process.pid])
        self.assertGreater(handed_over, 0, "no start reached a running instance")
        print("\n%d aimed starts in %.0f s: 0 lost, 0 doubled; %d handed to the running instance"
              " (returning %+.0f to %+.0f ms, median %+.0f ms, from its planned end), %d became the"
              " next instance; calibrated: application start to instance end %.0f ms,"
              " launch to hand-over %.0f ms"
              % (count, took, handed_over, behind[0], behind[-1], statistics.median(behind),
                 count - handed_over, to_end * 1000, handed * 1000), file=sys.stderr)

    def test_start_after_kill_is_served_within_a_second(self):
        # name, knobs, how the instance is brought to where it is killed
        cases = [
            ("idle between two requests", dict(), "between"),
            ("inside a long environment start", dict(ENV_UP="0", ENV_START_DELAY="60"),
             "environment"),
            ("while its shortcut question is open",
             dict(INSTALLED=SYSTEM_PACKAGES + "," + OTHER, APK_FILES=PACKAGE + ".apk"),
             "dialog"),
        ]
        figures = []
        for name, knobs, where in cases:
            with self.subTest(name):
                settings = dict(GENERATION="2.0", PACKAGE=PACKAGE, ENV_UP="1", APK_FILES="",
                                INSTALLED=",".join([SYSTEM_PACKAGES, PACKAGE, OTHER]),
                                DESKTOP_ENTRY="present", PROMPT_BOX="False")
                settings.update(knobs)
                fresh(**settings)
                if where == "between":
                    killed = start_for(self, PACKAGE, start_command(PACKAGE, "; sleep 1"), "x")
                    self.assertIsNotNone(CallWatcher().wait_start(PACKAGE, 20, killed))
                    queued = start_for(self, OTHER, start_command(OTHER), "x")
                    self.assertEqual(finish(queued, 20), 0)
                    self.assertTrue(wait_log_line(PACKAGE + "  end", 20), log_entries())
                elif where == "environment":
                    killed = start_for(self, PACKAGE, START_COMMAND, "x")
                    self.assertTrue(wait_window(STARTING_ENVIRONMENT, 20), windows())
                else:
                    killed = start_for(self, PACKAGE, START_COMMAND, "x")
                    self.assertTrue(wait_window(SHORTCUT_QUESTION, 20), windows())
                killed.send_signal(signal.SIGKILL)
                killed.communicate()
                self.assertEqual(killed.returncode, -signal.SIGKILL, "it had ended already")
                logged_before = [e["text"] for e in log_entries()]
                if where == "between":
                    self.assertEqual(logged_before, [PACKAGE + "  begin", PACKAGE + "  end"])
                if where == "environment":
                    simctl("set", "ENV_UP", "1")

                watcher = CallWatcher()
                began = time.monotonic()
                process = start_for(self, OTHER, start_command(OTHER), "x")
                seen = watcher.wait_start(OTHER, 10, process)
                self.assertIsNotNone(seen, "not served; windows %r" % windows())
                self.assertEqual(finish(process, 20), 0)
                took = seen - began
                figures.append("%.0f ms %s" % (took * 1000, name))
                self.assertLess(took, 1.0)
                self.assertEqual([e["text"] for e in log_entries()], logged_before + [
                    "took over from a launcher that ended without letting go of its lock "
                    "(it held: %d)" % killed.pid, OTHER + "  begin", OTHER + "  end"])
        print("\nserved after kill -9: " + "; ".join(figures), file=sys.stderr)


def clock_ended(clock, process):
    deadline = time.monotonic() + 5
    while process.pid not in clock.ended and time.monotonic() < deadline:
        time.sleep(0.001)
    return clock.ended[process.pid]


def wait_log_line(text, timeout):
    """Waits for a log line with this description, polling every 2 ms."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(LOG_FILE, encoding="utf-8", errors="replace") as f:
            if any(line.endswith("errorDes: " + text) for line in f.read().split("\n")):
                return True
        time.sleep(0.002)
    return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
