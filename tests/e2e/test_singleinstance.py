# SPDX-License-Identifier: MIT
"""One running instance per user under stress: a burst of starts, starts that
reach the running instance while it ends, and the start after the running
instance was killed. Every request is served exactly once."""

import os
import signal
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403

# The 1.0 environment lists packages through the launch service, so every
# request leaves the pid of the instance that ran it in the service journal.
LISTING = SCRIPT_AS_RUN + " package-list " + PACKAGE


# Launches many starts faster than one Python process can, then reports the
# time it took and each start's pid and exit status.
BURST_SCRIPT = r"""
count=$1; shift
began=$EPOCHREALTIME
for ((i = 0; i < count; i++)); do "$@" >/dev/null 2>&1 & pids+=($!); done
echo "$began $EPOCHREALTIME"
for pid in "${pids[@]}"; do wait "$pid"; echo "$pid $?"; done
"""


def burst(count, *args):
    """(seconds taken to launch them all, [(pid, exit status), ...])"""
    output = subprocess.run(["bash", "-c", BURST_SCRIPT, "burst", str(count), LAUNCHER, *args],
                            check=True, capture_output=True, text=True, timeout=120).stdout
    lines = output.split("\n")
    began, ended = (float(t) for t in lines[0].split())
    return ended - began, [tuple(int(f) for f in line.split()) for line in lines[1:] if line]


def started_count():
    return len(calls("android-start"))


def log_count(word):
    return sum(1 for e in log_entries() if e["text"] == PACKAGE + "  " + word)


def listing_pids(rows):
    return [int(row[2]) for row in rows if row[0] == "startCmd" and row[1] == LISTING]


def quit_count(rows):
    return sum(1 for row in rows if row[0] == "quit")


class SingleInstance(LauncherTestCase):
    def fresh_installed(self, **knobs):
        settings = dict(GENERATION="1.0", ACTIVE_TIME="past", PACKAGE=PACKAGE, ENV_UP="1",
                        APK_FILES="", INSTALLED=SYSTEM_PACKAGES + "," + PACKAGE,
                        PROMPT_BOX="False")
        settings.update(knobs)
        fresh(**settings)

    def launch(self):
        return start_for(self, PACKAGE, START_COMMAND, "unused")

    def test_burst_of_starts_gives_one_running_instance(self):
        self.fresh_installed()
        before = len(journal())
        span, results = burst(20, PACKAGE, START_COMMAND, "unused")
        self.assertLess(span, 0.1)
        self.assertEqual([status for _, status in results], [0] * 20)

        rows = journal()[before:]
        pids = listing_pids(rows)
        self.assertEqual(len(pids), 20)
        self.assertEqual(len(set(pids)), 1, pids)
        self.assertIn(pids[0], [pid for pid, _ in results])
        self.assertEqual(quit_count(rows), 1)
        self.assertEqual(started_count(), 20)
        self.assertEqual((log_count("begin"), log_count("end")), (20, 20))
        print("\n20 starts launched within %.0f ms" % (span * 1000), file=sys.stderr)

    @full
    def test_starts_reaching_an_ending_instance_are_served(self):
        self.fresh_installed()
        lifetimes = []
        for _ in range(3):
            began = time.monotonic()
            self.assertEqual(finish(self.launch()), 0)
            lifetimes.append(time.monotonic() - began)
        lifetime = statistics.median(lifetimes)

        # The second start is launched ever later, from early in the first
        # one's life to after its end, so that across the runs its request
        # arrives in every moment of the first instance's ending: during its
        # last 100 ms pause, while it stops listening, and after it let go.
        rounds = 50
        served_by_first = 0
        outcomes = ""
        for i in range(rounds):
            with self.subTest(round=i):
                offset = lifetime * (0.2 + 1.0 * i / (rounds - 1))
                simctl("calls", "--clear")
                before = len(journal())
                first = self.launch()
                time.sleep(offset)
                second = self.launch()
                self.assertEqual((finish(first), finish(second)), (0, 0))
                self.assertEqual(started_count(), 2)
                rows = journal()[before:]
                self.assertEqual(len(listing_pids(rows)), 2)
                instances = quit_count(rows)
                outcomes += str(instances)
                if instances == 1:
                    served_by_first += 1
        # Early starts are handed over; how many later ones are depends on
        # the machine's load, so that split is reported, not asserted.
        self.assertGreater(served_by_first, 0)
        self.assertEqual((log_count("begin"), log_count("end")), (2 * rounds + 3, 2 * rounds + 3))
        print("\nlifetime of one instance %.0f ms; %d of %d second starts served by the first;"
              " running instances per round: %s"
              % (lifetime * 1000, served_by_first, rounds, outcomes), file=sys.stderr)

    def test_start_after_killed_instance_is_served(self):
        self.fresh_installed(GENERATION="2.0", INSTALLED=SYSTEM_PACKAGES,
                             APK_FILES=PACKAGE + ".apk", DESKTOP_ENTRY="present")
        killed = self.launch()
        self.assertTrue(wait_window(SHORTCUT_QUESTION, 30), windows())
        killed.send_signal(signal.SIGKILL)
        killed.communicate()

        began = time.monotonic()
        process = self.launch()
        self.assertEqual(finish(process, 30), 0)
        took = time.monotonic() - began
        self.assertLess(took, 10)
        self.assertEqual(calls("android-start"), [["android-start", "-u", "Vandu", PACKAGE]])
        self.assertLogged([PACKAGE + "  begin",
                           "took over from a launcher that ended without letting go of its lock "
                           "(it held: %d)" % killed.pid,
                           PACKAGE + "  begin", PACKAGE + "  end"])
        print("\nstart after the killed instance served in %.0f ms" % (took * 1000),
              file=sys.stderr)

    def test_leftover_lock_file_lets_the_next_start_run(self):
        lock = os.path.join(os.environ["XDG_RUNTIME_DIR"], "VanduAppLauncher.lock")
        cases = [("empty", b"", None),
                 ("garbage", b"\x01\xffgarbage\n", "\ufffdgarbage"),
                 ("another host's", b"4242\nVanduAppLauncher\nelsewhere\n", "4242 VanduAppLauncher elsewhere")]
        for name, content, reported in cases:
            with self.subTest(name):
                self.fresh_installed()
                with open(lock, "wb") as f:
                    f.write(content)
                began = time.monotonic()
                self.assertEqual(finish(self.launch(), 30), 0)
                self.assertLess(time.monotonic() - began, 10)
                self.assertEqual(started_count(), 1)
                taken_over = [] if reported is None else [
                    "took over from a launcher that ended without letting go of its lock "
                    "(it held: %s)" % reported]
                self.assertLogged(taken_over + [PACKAGE + "  begin", PACKAGE + "  end"])
                with open(lock, "rb") as f:
                    self.assertEqual(f.read(), b"", "an instance that ends leaves nothing behind")


if __name__ == "__main__":
    unittest.main(verbosity=2)
