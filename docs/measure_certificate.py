#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How many bytes the certificate leaves undetermined: the figures of
docs/reproducibility.md. A measurement, not a test.

    PYTHONPATH=build/python python3 docs/measure_certificate.py [--bytes N] [--seed S]
        [--ulps U] [--jobs J] [--long]

For each kind of angle of the JavaScript tests' random cases
(tests/js/native_streams.py), random streams of lengths 0 to 5,000 and
any phase word until N bytes (10^9 by default) are certified with
moire.certify, in J processes; it prints, per kind, the bytes, the
undetermined ones and their share. With --long, the committed long
streams (reference/long_streams.txt) too, each with its time.
"""
import argparse
import multiprocessing
import random
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "reference"))
sys.path.insert(0, str(ROOT / "tests" / "js"))
import moire  # noqa: E402
from moire_vectors import load  # noqa: E402
from native_streams import ANGLE_KINDS  # noqa: E402

KIND_NAMES = ["uniform in [-4, 4]", "uniform in [-1e4, 1e4]", "uniform in [-1e-3, 1e-3]",
              "+-10^[-12, 300]", "random bit patterns", "0, -0, +-inf, NaN",
              "NaNs of any payload", "subnormals", "the smallest subnormals"]


assert len(KIND_NAMES) == len(ANGLE_KINDS)


def batch(job):
    """(bytes, undetermined) of the streams drawn for one job."""
    kind, seed, budget, ulps = job
    rng = random.Random(seed)
    done = undetermined = 0
    while done < budget:
        length = rng.choice([rng.randrange(0, 65), rng.randrange(0, 5001)])
        phase_word = rng.getrandbits(32)
        angle = ANGLE_KINDS[kind](rng)
        undetermined += len(moire.certify(length, phase_word, angle, ulps))
        done += length
    return done, undetermined


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bytes", type=float, default=1e9, help="bytes per kind of angle")
    parser.add_argument("--seed", type=int, default=35)
    parser.add_argument("--ulps", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=multiprocessing.cpu_count())
    parser.add_argument("--long", action="store_true")
    args = parser.parse_args()
    per_job = 10_000_000
    print(f"{'angles':<26} {'bytes':>14} {'undetermined':>13} {'share':>10}")
    with multiprocessing.Pool(args.jobs) as pool:
        total = total_undetermined = 0
        for kind, name in enumerate(KIND_NAMES):
            jobs = [(kind, args.seed * 1000003 + kind * 100003 + k, per_job, args.ulps)
                    for k in range(max(1, int(args.bytes) // per_job))]
            done = undetermined = 0
            for d, u in pool.imap_unordered(batch, jobs):
                done += d
                undetermined += u
            total += done
            total_undetermined += undetermined
            print(f"{name:<26} {done:>14,} {undetermined:>13,} {undetermined / done:>10.2e}")
        print(f"{'all':<26} {total:>14,} {total_undetermined:>13,} "
              f"{total_undetermined / total:>10.2e}")
    if args.long:
        for length, phase_word, angle, _, _ in load("long_streams.txt"):
            start = time.monotonic()
            found = moire.certify(length, phase_word, angle, args.ulps)
            print(f"{length} 0x{phase_word:08x} {angle!r}: {len(found)} undetermined, "
                  f"{time.monotonic() - start:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
