#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures the launcher's start-up and idle figures inside the simulated
environment (run by bench/run.sh, inside sim/run-sandbox), each beside its
floor measured in the same run, and prints them as a Markdown table.

Environment: LAUNCHER_BIN (the launcher), FLOOR_BIN (bench-floor),
BENCH_DIR (this folder), BENCH_REPEAT (runs per figure, default 5),
BENCH_IDLE_SECONDS (CPU window, default 6), BENCH_WAKEUP (line of the
event-wait test's median, optional)."""

import os
import shlex
import signal
import statistics
import subprocess
import sys
import time

from Xlib import X, display

LAUNCHER = os.environ["LAUNCHER_BIN"]
FLOOR = os.environ["FLOOR_BIN"]
BENCH_DIR = os.environ["BENCH_DIR"]
STATE = os.environ["SIM_STATE"]
REPEAT = int(os.environ.get("BENCH_REPEAT", "5"))
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "6"))
PACKAGE = "com.example.app"
START = "android-start -u Vandu " + PACKAGE
MARK = os.path.join(STATE, "bench-started")
# The start command notes the moment it runs, then starts the application.
MARKED_START = "date +%%s.%%N > %s; %s" % (shlex.quote(MARK), START)
QUESTION = "Do you want to create a desktop shortcut?"
STARTING_ENVIRONMENT = "Starting the Android environment..."
BOUND = 120


def simctl(*args):
    subprocess.run(["simctl"] + list(args), check=True, stdout=subprocess.DEVNULL)


def knobs(**values):
    for key, value in values.items():
        simctl("set", key, str(value))
    simctl("layout")


def warm():
    """Environment up, application installed and current, instant tools."""
    knobs(GENERATION="2.0", ENV_UP=1, INSTALLED=PACKAGE, APK_FILES="", HANG="",
          ENV_START_DELAY=3)


def finish(process, timeout=BOUND):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise SystemExit("bench: %s still running after %d s" % (process.args[0], timeout))


def start(argv):
    return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def until_mapped(d, started, process, timeout=BOUND):
    """Seconds from `started` to the first top-level window mapped by anyone."""
    root = d.screen().root
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.MapNotify and not event.override:
                return time.monotonic() - started
        if process.poll() is not None:
            raise SystemExit("bench: %s ended without a window" % process.args[0])
        time.sleep(0.001)
        root.get_attributes()  # a round trip: fetches the queued events
    raise SystemExit("bench: no window after %d s" % timeout)


def first_window(d, argv):
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    while d.pending_events():
        d.next_event()
    started = time.monotonic()
    process = start(argv)
    took = until_mapped(d, started, process)
    d.screen().root.change_attributes(event_mask=0)
    d.sync()
    return took, process


def cpu_seconds(pid):
    """CPU time of every thread of the process so far (scheduler's own count)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def cpu_share(pid, seconds):
    before, at = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / (time.monotonic() - at)


def wait_title(title, timeout=BOUND):
    return subprocess.run([os.path.join(BENCH_DIR, "..", "sim", "driver"), "wait-window", title,
                           str(timeout)], stdout=subprocess.DEVNULL).returncode == 0


def driver(*args):
    subprocess.run([os.path.join(BENCH_DIR, "..", "sim", "driver")] + list(args),
                   stdout=subprocess.DEVNULL, check=True)


def peak_rss_kib(argv):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "--"] + argv, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, timeout=BOUND)
    return int(out.stderr.strip().splitlines()[-1])


def marked_run(argv):
    """Seconds from exec to the moment the start command ran."""
    if os.path.exists(MARK):
        os.unlink(MARK)
    wall = time.time()
    process = start(argv)
    finish(process)
    with open(MARK) as f:
        return float(f.read()) - wall


# --- figures ------------------------------------------------------------------


def figure_first_window(d):
    warm()
    knobs(HANG="apt", HANG_SECONDS=1.5)
    ours, floor = [], []
    for _ in range(REPEAT):
        took, process = first_window(d, [LAUNCHER, PACKAGE, START, "x"])
        finish(process)
        ours.append(took)
        took, process = first_window(d, [FLOOR, "--exit-shown"])
        finish(process)
        floor.append(took)
    knobs(HANG="")
    return ours, floor


def floor_idle_share():
    process = start([FLOOR, "--seconds", str(int(IDLE_SECONDS + 10))])
    if not wait_title("floor", 30):
        raise SystemExit("bench: the floor's dialog never showed")
    time.sleep(1)
    share = cpu_share(process.pid, IDLE_SECONDS)
    process.terminate()
    finish(process)
    return share


def figure_question_idle():
    ours, floor = [], []
    for _ in range(max(1, REPEAT // 2)):
        knobs(GENERATION="2.0", ENV_UP=1, INSTALLED="", APK_FILES=PACKAGE + ".apk", HANG="")
        shortcut = os.path.join(os.environ["HOME"], "Desktop", PACKAGE + ".desktop")
        if os.path.exists(shortcut):
            os.unlink(shortcut)
        process = start([LAUNCHER, PACKAGE, START, "x"])
        if not wait_title(QUESTION, 60):
            raise SystemExit("bench: the shortcut question never showed")
        time.sleep(1)
        ours.append(cpu_share(process.pid, IDLE_SECONDS))
        driver("click", QUESTION, "1")
        finish(process)
        floor.append(floor_idle_share())
    return ours, floor


def figure_environment_start():
    ours, floor = [], []
    for _ in range(max(1, REPEAT // 2)):
        # The 2.0 adapter gives the environment 10 s after its first listing.
        knobs(GENERATION="2.0", ENV_UP=0, ENV_START_DELAY=9, INSTALLED=PACKAGE, APK_FILES="",
              HANG="")
        process = start([LAUNCHER, PACKAGE, START, "x"])
        if not wait_title(STARTING_ENVIRONMENT, 60):
            raise SystemExit("bench: the environment start was never announced")
        time.sleep(0.5)
        ours.append(cpu_share(process.pid, min(8.0, IDLE_SECONDS + 2)))
        finish(process)
        floor.append(floor_idle_share())
    warm()
    return ours, floor


def figure_warm_launch():
    warm()
    floor_script = os.path.join(BENCH_DIR, "floor.sh")
    ours, floor = [], []
    for _ in range(REPEAT):
        ours.append(marked_run([LAUNCHER, PACKAGE, MARKED_START, "x"]))
        floor.append(marked_run(["/bin/sh", floor_script, FLOOR, PACKAGE, MARKED_START]))
    return ours, floor


def figure_peak_rss():
    warm()
    ours, floor = [], []
    for _ in range(max(1, REPEAT // 2)):
        ours.append(peak_rss_kib([LAUNCHER, PACKAGE, START, "x"]))
        floor.append(peak_rss_kib([FLOOR, "--exit-shown"]))
    return ours, floor


def main():
    d = display.Display()
    rows = []

    def ms(values):
        return "%.0f ms" % (statistics.median(values) * 1000)

    def share(values):
        return "%.5f" % statistics.median(values)

    ours, floor = figure_first_window(d)
    rows.append(("Exec to the first visible window, upgrade check 1.5 s", ms(ours),
                 ms(floor) + " (to its dialog)", "at most 150 ms",
                 "%s to %s" % (ms([min(ours)]), ms([max(ours)]))))
    ours, floor = figure_question_idle()
    rows.append(("CPU while the shortcut question waits (cores)", share(ours), share(floor),
                 "at most 0.002", ""))
    ours, floor = figure_environment_start()
    rows.append(("CPU during a 10 s environment start, spinner shown (cores)", share(ours),
                 share(floor), "at most 0.02", ""))
    ours, floor = figure_warm_launch()
    ratio = statistics.median(ours) / statistics.median(floor)
    rows.append(("Warm launch, exec to the start command running", ms(ours), ms(floor),
                 "ratio at most 1.10", "ratio %.2f" % ratio))
    ours, floor = figure_peak_rss()
    ratio = statistics.median(ours) / statistics.median(floor)
    rows.append(("Peak RSS", "%d KiB" % statistics.median(ours),
                 "%d KiB" % statistics.median(floor), "ratio at most 1.25",
                 "ratio %.2f" % ratio))
    wakeup = os.environ.get("BENCH_WAKEUP", "")
    rows.append(("Worker done to waiting call resumed (median)", wakeup or "not measured",
                 "-", "under 5 ms", ""))

    print("| Figure | Launcher | Floor | Goal | Note |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print("Median of %d runs (%d for CPU and RSS); CPU window %.0f s." %
          (REPEAT, max(1, REPEAT // 2), IDLE_SECONDS))
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
