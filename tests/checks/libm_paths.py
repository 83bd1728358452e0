#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares the library's output under glibc's default (FMA) math functions
with its output under the baseline ones that GLIBC_TUNABLES forces, over a
fixed pseudo-random set of parameters. Every stream must match; differing
results are counted and the largest difference in ulps reported. Under
each of those code paths moire-dump --check must also pass: the committed
vectors and long streams.

    MOIRE_LIBRARY=build/libmoire.so.1 [MOIRE_DUMP=build/moire-dump] \
        python3 -m checks.libm_paths [--cases N]

moire-dump defaults to the one beside the library, as a build tree has it.
The full test command runs 20,000 cases; the README's figures come from
--cases 1000000.
"""
import argparse
import concurrent.futures
import ctypes
import hashlib
import json
import os
import random
import subprocess
import sys

from checks.report import Report

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "reference"))
from moire_vectors import bits, from_bits  # noqa: E402  (reference/moire_vectors.py)

TUNABLES = {
    "FMA off": "glibc.cpu.hwcaps=-AVX2,-FMA",
    "AVX, AVX2 and FMA off": "glibc.cpu.hwcaps=-AVX,-AVX2,-FMA",
}


def parameters(n):
    rng = random.Random(20261222)
    cases = []
    for _ in range(n):
        length = rng.choice([1, 2, 7, 64, 65, 200, rng.randint(1, 3000)])
        angle = rng.choice([rng.uniform(-4, 4), rng.uniform(-1e6, 1e6),
                            rng.uniform(-1e-3, 1e-3), 10.0 ** rng.uniform(-300, 300)])
        cases.append((length, rng.getrandbits(32), angle))
    return cases


def child():
    # The parameters come from the parent: generating them here would use
    # this process's pow, which is the very thing being varied.
    lib = ctypes.CDLL(os.environ["MOIRE_LIBRARY"])
    fn = lib.moire_keystream_c
    fn.restype = ctypes.c_double
    fn.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_double]
    out = []
    for length, phase, angle_bits in json.load(sys.stdin):
        buf = ctypes.create_string_buffer(max(length, 1))
        result = fn(buf, length, phase, from_bits(angle_bits))
        data = buf.raw[:length]
        out.append([hashlib.sha256(data).hexdigest(), bits(result)])
    json.dump(out, sys.stdout)


def environment(tunables):
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    if tunables:
        env["GLIBC_TUNABLES"] = tunables
    return env


def run(cases, tunables):
    r = subprocess.run([sys.executable, "-m", "checks.libm_paths", "--child"],
                       env=environment(tunables), check=True, input=json.dumps(cases),
                       capture_output=True, text=True)
    return json.loads(r.stdout)


def dump_check(dump, tunables):
    """moire-dump --check under these tunables: its exit status and output."""
    r = subprocess.run([dump, "--check"], env=environment(tunables), capture_output=True,
                       text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", type=int, default=20000)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        child()
        return 0
    dump = os.environ.get("MOIRE_DUMP") or os.path.join(
        os.path.dirname(os.environ["MOIRE_LIBRARY"]), "moire-dump")
    cases = [[length, phase, bits(angle)] for length, phase, angle in parameters(args.cases)]
    total_bytes = sum(max(length, 0) for length, _, _ in cases)
    print(f"{args.cases} calls, {total_bytes} bytes per code path")
    # The code paths run side by side, each in its own process.
    with concurrent.futures.ThreadPoolExecutor(2 * len(TUNABLES) + 1) as pool:
        runs = [pool.submit(run, cases, t) for t in [None, *TUNABLES.values()]]
        checks = [pool.submit(dump_check, dump, t) for t in TUNABLES.values()]
        default, *others = [r.result() for r in runs]
        checks = [c.result() for c in checks]
    report = Report("glibc math code paths")
    for (name, tunables), (status, output) in zip(TUNABLES.items(), checks):
        report.check(status == 0, f"{name} ({tunables}): moire-dump --check")
        print("".join(f"     {line}\n" for line in output.splitlines()), end="")
    for (name, tunables), other in zip(TUNABLES.items(), others):
        streams = sum(a[0] != b[0] for a, b in zip(default, other))
        results = sum(a[1] != b[1] for a, b in zip(default, other))
        # Results are positive or NaN, so the distance in ulps is the
        # distance between the bit patterns.
        ulps = max((abs(a[1] - b[1]) for a, b in zip(default, other)), default=0)
        report.check(not streams, f"{name} ({tunables}): {streams}/{args.cases} streams "
                     f"differ, {results}/{args.cases} results differ, by at most {ulps} ulp")
    return report.status()


if __name__ == "__main__":
    sys.exit(main())
