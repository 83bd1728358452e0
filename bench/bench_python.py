#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Speed of the Python package against the C library's own time for the
same call, side by side in one run, at 16, 1000 and 1,048,576 bytes.

    PYTHONPATH=build/python python3 bench/bench_python.py build/bench/moire_bench

The C time is moire_bench's BM_Library (the shared library called from C);
the Python times are moire.keystream (a new bytes object each call) and
moire.keystream_into (a preallocated bytearray). Each is the median of its
repetitions, and the C benchmark runs before and after the Python ones so
that drift shows.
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


def c_times(binary, repetitions):
    """Median ns per call of BM_Library at each length."""
    out = subprocess.run(
        [binary, "--benchmark_filter=^BM_Library/", f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            times[int(b["run_name"].split("/")[1])] = b["real_time"] * scale
    return times


def python_times(repetitions):
    """Median ns per call of each (length, statement), the repetitions of
    all of them interleaved so that a slow moment of the machine spreads
    over all, after one warm-up round."""
    timers = {}
    for n in LENGTHS:
        # As a caller writes it: a module attribute, a call, constants.
        names = dict(moire=moire, buf=bytearray(n), n=n, phase_word=PHASE_WORD, angle=ANGLE)
        number = max(3, int(0.1e9 / (n * 40 + 1000)))
        for kind, stmt in (("into", "moire.keystream_into(buf, phase_word, angle)"),
                           ("new", "moire.keystream(n, phase_word, angle)")):
            timers[n, kind] = (timeit.Timer(stmt, globals=names), number)
    samples = {key: [] for key in timers}
    for rep in range(repetitions + 1):
        for key, (timer, number) in timers.items():
            t = timer.timeit(number) / number * 1e9
            if rep > 0:
                samples[key].append(t)
    return {key: statistics.median(v) for key, v in samples.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("moire_bench")
    parser.add_argument("--repetitions", type=int, default=9)
    args = parser.parse_args()
    before = c_times(args.moire_bench, args.repetitions)
    py = python_times(args.repetitions)
    rows = [(n, py[n, "into"], py[n, "new"]) for n in LENGTHS]
    after = c_times(args.moire_bench, args.repetitions)
    print(f"moire {moire.__version__} from {moire.__file__}")
    print(f"{'length':>9} {'C ns':>12} {'into ns':>12} {'new ns':>12} "
          f"{'into/C':>7} {'new/C':>7}")
    for n, into, new in rows:
        c = (before[n] + after[n]) / 2
        print(f"{n:>9} {c:>12.0f} {into:>12.0f} {new:>12.0f} {into / c:>7.3f} {new / c:>7.3f}")
    drift = max(abs(before[n] - after[n]) / before[n] for n in LENGTHS)
    print(f"C time drift between the two C runs: {drift:.1%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
