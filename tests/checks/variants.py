#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the library in many compiler and flag variants and holds each to
its contract:

  run variants   library, moire-dump and the caller-mode tests; every
                 committed vector must match, streams and results, the
                 caller's floating-point mode must neither reach the stream
                 nor the math library's calls, and the library passes the
                 ELF check;
  ELF variants   the library alone, for targets this machine may not run and
                 the levels users pick; it passes the ELF check (one export,
                 NEEDED libm.so.6 alone, math imports only, no FMA).

Also checks that -Ofast is refused at configure time.

    python3 -m checks.variants SOURCE_DIR WORK_DIR [--jobs N]
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys

from checks import elf
from checks.report import Report

# Each compiler, optimisation level, target level and user flag of concern
# appears at least once; every -march but x86-64 has FMA, so those builds
# are where a contraction would show.
RUN_VARIANTS = [
    ("gcc", "-O0 -march=x86-64"),
    ("gcc", "-O3 -march=x86-64-v3"),
    ("gcc", "-O3 -march=x86-64-v3 -ffp-contract=fast"),
    ("gcc", "-O3 -march=x86-64-v3 -ffast-math"),
    ("gcc", "-O2 -march=native -ffast-math -ffp-contract=fast"),
    ("gcc", "-O3 -march=x86-64-v3", "portable"),
    ("clang", "-O0 -march=x86-64"),
    ("clang", "-O3 -march=x86-64-v3"),
    ("clang", "-O3 -march=x86-64-v3 -ffp-contract=fast"),
    ("clang", "-O3 -march=x86-64-v3 -ffast-math"),
    ("clang", "-O2 -march=native", "portable"),
]
ELF_VARIANTS = [
    (cc, flags, *rest) for cc in ("gcc", "clang") for flags, *rest in [
        ("-O1 -march=znver3",),
        ("-O2 -march=znver3",),
        ("-O3 -march=znver3 -funroll-loops -ffp-contract=fast",),
        ("-Os -march=skylake-avx512",),
        ("-O2 -march=skylake-avx512 -funroll-loops",),
        ("-O3 -march=x86-64-v4",),
        ("-O2 -march=x86-64-v4 -ffast-math", "portable"),
        ("-Os -march=znver3", "portable"),
        # Distribution package flags, as dpkg-buildflags gives them.
        ("-g -O2 -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2",),
    ]
]
# 32-bit x86 with the user asking for x87 arithmetic: the library must
# still compute with SSE2 (the ELF check looks for x87 arithmetic).
ELF_VARIANTS += [("i686-linux-gnu-gcc", "-O2 -mfpmath=387 -mno-sse")]
COMPILERS = {"gcc": "g++", "clang": "clang++", "i686-linux-gnu-gcc": "i686-linux-gnu-g++"}
# The caller-mode tests, built with each run variant's flags: a compiler
# that moves arithmetic across the mode switches shows there.
CALLER_MODE_TESTS = [("moire_tests_arch", "Modes/CallerMode.*"),
                     ("moire_tests_libm_mode", "Modes/LibmMode.*")]


def name_of(cc, flags, portable):
    words = [w.lstrip("-").replace("march=", "").replace("=", "-") for w in flags.split()
             if not w.startswith("-D")]
    return "-".join([cc, *words] + (["portable"] if portable else []))


def configure(source, build, cc, flags, portable=False, examples=True, tests=False):
    return subprocess.run(
        ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=None",
         f"-DCMAKE_C_COMPILER={cc}", f"-DCMAKE_CXX_COMPILER={COMPILERS[cc]}",
         f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}",
         f"-DMOIRE_PORTABLE={'ON' if portable else 'OFF'}",
         f"-DMOIRE_BUILD_EXAMPLES={'ON' if examples else 'OFF'}",
         f"-DMOIRE_BUILD_TESTS={'ON' if tests else 'OFF'}", "-DMOIRE_BUILD_BENCHMARKS=OFF",
         "-DMOIRE_INSTALL=OFF",
         "-DMOIRE_PYTHON=OFF"],
        capture_output=True, text=True)


def elf_check(build, cc):
    prefix = cc[:-len("gcc")] if cc.endswith("-gcc") else ""
    errors = elf.problems(os.path.join(build, "libmoire.so.1"), prefix)
    return not errors, "\n".join(errors)


def one(source, work, cc, flags, portable, run):
    """(ok, line, details) for one variant."""
    name = name_of(cc, flags, portable)
    build = os.path.join(work, name)
    r = configure(source, build, cc, flags, portable, examples=run, tests=run)
    if r.returncode != 0:
        return False, f"{name}: configure failed", r.stdout + r.stderr
    targets = ["moire", "moire-dump", *(t for t, _ in CALLER_MODE_TESTS)] if run else ["moire"]
    r = subprocess.run(["cmake", "--build", build, "-j", "1", "--target", *targets],
                       capture_output=True, text=True)
    if r.returncode != 0:
        return False, f"{name}: build failed", r.stdout + r.stderr
    elf_ok, elf_out = elf_check(build, cc)
    summary, details, ok = "ELF ok" if elf_ok else "ELF FAILED", "" if elf_ok else elf_out, elf_ok
    if run:
        r = subprocess.run([os.path.join(build, "moire-dump"), "--check"],
                           capture_output=True, text=True)
        # "streams: 32/32 match" and the like; every count must be whole.
        tail = [line for line in r.stdout.splitlines() if line.endswith(" match")]
        fractions = [line.split()[-2].split("/") for line in tail]
        all_match = r.returncode == 0 and len(tail) >= 2 and all(a == b for a, b in fractions)
        ok = ok and all_match
        summary += "; " + "; ".join(tail)
        if not all_match:
            details += r.stdout
        for program, cases in CALLER_MODE_TESTS:
            r = subprocess.run([os.path.join(build, "tests", program), f"--gtest_filter={cases}"],
                               capture_output=True, text=True)
            mode_ok = r.returncode == 0 and "[  PASSED  ]" in r.stdout
            ok = ok and mode_ok
            summary += f"; {cases.split('.')[0]} {'ok' if mode_ok else 'FAILED'}"
            if not mode_ok:
                details += r.stdout + r.stderr
    return ok, f"{name:48} {summary}", details


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("work")
    # Builds at once: each is a one-job build, so this is the parallelism
    # the caller asked cmake --build for, or one per core.
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or 0)
                        or os.cpu_count() or 2)
    args = parser.parse_args()
    jobs = [(cc, flags, "portable" in rest, True) for cc, flags, *rest in RUN_VARIANTS]
    jobs += [(cc, flags, "portable" in rest, False) for cc, flags, *rest in ELF_VARIANTS]
    report = Report(f"variants ({len(RUN_VARIANTS)} run with the vectors, "
                    f"{len(ELF_VARIANTS)} ELF only)")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(one, args.source, args.work, *job) for job in jobs]
        for future in futures:
            ok, line, details = future.result()
            report.check(ok, line)
            if details:
                print(details)

    r = configure(args.source, os.path.join(args.work, "ofast"), "gcc", "-Ofast")
    report.check(r.returncode != 0 and "-Ofast" in r.stderr and "flush-to-zero" in r.stderr,
                 "-Ofast is refused at configure time, for its flush-to-zero")
    return report.status()


if __name__ == "__main__":
    sys.exit(main())
