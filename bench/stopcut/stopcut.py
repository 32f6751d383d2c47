#!/usr/bin/env python3
"""How fast a Stop and an exit signal end a play that waits for a receiver
that stopped answering.

Runs the two cases of the executable against a stopped receiver (the
suite's AppProcessStoppedReceiverNetnsTest, in network namespaces of their
own, the display on Xorg's dummy driver) a number of times and reads back
the times they print: the play's end after the Stop (from the
application's own log stamps) and the process's end after SIGTERM. Prints
minimum, median and maximum of each against its goal: the Stop answers
within 0.5 s, SIGTERM ends the process within 1 s. The cases themselves
only tell a cut wait from one that runs its 15 s course; the goals are
judged here.

    bench/stopcut/stopcut.py [--build build/asan] [--repetitions 10]

The build is a test build (the sanitizer builds of test.sh are the usual
ones; a sanitizer's exit work counts against the signal's time).
"""
import argparse
import re
import statistics
import subprocess
import sys

CASES = {
    "Stop during the wait, play ended": (
        "AppProcessStoppedReceiverNetnsTest.AStopEndsThePlayAtOnceAndPutsTheModeBack",
        r"the play ended ([0-9.]+) s after the stop", 0.5),
    "SIGTERM during the wait, process ended": (
        "AppProcessStoppedReceiverNetnsTest.AnExitSignalDuringThePlayEndsTheProcessAtOnceAndPutsTheModeBack",
        r"the process ended ([0-9.]+) s after signal 15", 1.0),
}


def run_case(build, test_name, pattern):
    result = subprocess.run(
        ["ctest", "--test-dir", build, "-R", "^[^ ]*" + re.escape(test_name) + "$", "-V", "--no-tests=error"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    found = re.findall(pattern, result.stdout)
    if result.returncode != 0 or not found:
        sys.stderr.write(result.stdout[-4000:])
        raise SystemExit("stopcut: %s failed or printed no time" % test_name)
    return float(found[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/asan")
    parser.add_argument("--repetitions", type=int, default=10)
    options = parser.parse_args()
    with open("/proc/loadavg") as loadavg:
        load_start = loadavg.read().split()[0]
    times = {name: [] for name in CASES}
    for repetition in range(options.repetitions):
        for name, (test_name, pattern, _) in CASES.items():
            times[name].append(run_case(options.build, test_name, pattern))
        print("repetition %d: %s" % (repetition + 1, ", ".join(
            "%.3f" % times[name][-1] for name in CASES)), flush=True)
    with open("/proc/loadavg") as loadavg:
        load_end = loadavg.read().split()[0]
    print("\nload average (1 min): %s at the start, %s at the end; %d repetitions\n"
          % (load_start, load_end, options.repetitions))
    print("| case | min s | median s | max s | goal | met in every repetition |")
    print("|---|---:|---:|---:|---|---|")
    for name, (_, _, goal) in CASES.items():
        values = times[name]
        print("| %s | %.3f | %.3f | %.3f | under %.1f s | %s |" % (
            name, min(values), statistics.median(values), max(values), goal,
            "yes" if max(values) < goal else "no"))


if __name__ == "__main__":
    main()
