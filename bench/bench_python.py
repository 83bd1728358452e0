#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed of the Python package against the C library's own time for the
same call, side by side in one run, at 16, 1000 and 1,048,576 bytes.

    PYTHONPATH=build/python python3 bench/bench_python.py build/bench/moire_bench

The C time is moire_bench's BM_Library (the shared library called from C);
the Python times are moire.keystream (a new bytes object each call) and
moire.keystream_into (a preallocated bytearray). The two alternate in
rounds, each round one C run and one sample of every Python call, so that
both see the same state of the machine; the ratios are the medians of the
per-round ratios, and the times the medians of the rounds.
"""
import argparse
import json
import statistics
import subprocess
import sys
import timeit

import moire

LENGTHS = [16, 1000, 1 << 20]
PHASE_WORD, ANGLE = 0x9E3779B9, 0.5


def c_times(binary):
    """ns per call of BM_Library at each length, from one short run."""
    out = subprocess.run(
        [binary, "--benchmark_filter=^BM_Library/", "--benchmark_min_time=0.2",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        times[int(b["run_name"].split("/")[1])] = b["real_time"] * scale
    return times


def python_timers():
    """A timer and its call count for each (length, statement)."""
    timers = {}
    for n in LENGTHS:
        # As a caller writes it: a module attribute, a call, constants.
        names = dict(moire=moire, buf=bytearray(n), n=n, phase_word=PHASE_WORD, angle=ANGLE)
        number = max(3, int(0.1e9 / (n * 40 + 1000)))
        for kind, stmt in (("into", "moire.keystream_into(buf, phase_word, angle)"),
                           ("new", "moire.keystream(n, phase_word, angle)")):
            timers[n, kind] = (timeit.Timer(stmt, globals=names), number)
    return timers


def python_times(timers):
    """ns per call of each (length, statement), one sample each."""
    return {key: timer.timeit(number) / number * 1e9 for key, (timer, number) in timers.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("moire_bench")
    parser.add_argument("--repetitions", type=int, default=9)
    args = parser.parse_args()
    timers = python_timers()
    python_times(timers)  # warm-up
    rounds = []
    for r in range(args.repetitions):
        # Which goes first alternates, so neither always follows the other.
        if r % 2 == 0:
            c = c_times(args.moire_bench)
            py = python_times(timers)
        else:
            py = python_times(timers)
            c = c_times(args.moire_bench)
        rounds.append((c, py))
    med = statistics.median
    print(f"moire {moire.__version__} from {moire.__file__}")
    print(f"{'length':>9} {'C ns':>12} {'into ns':>12} {'new ns':>12} "
          f"{'into/C':>7} {'new/C':>7}")
    for n in LENGTHS:
        c_ns = med(c[n] for c, _ in rounds)
        into_ns = med(py[n, "into"] for _, py in rounds)
        new_ns = med(py[n, "new"] for _, py in rounds)
        into_ratio = med(py[n, "into"] / c[n] for c, py in rounds)
        new_ratio = med(py[n, "new"] / c[n] for c, py in rounds)
        print(f"{n:>9} {c_ns:>12.0f} {into_ns:>12.0f} {new_ns:>12.0f} "
              f"{into_ratio:>7.3f} {new_ratio:>7.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
