#!/usr/bin/env python3
"""Builds the library in several compiler and flag variants and runs
moire-dump --check against each: every stream and every result must match
the committed vectors. Also checks that -Ofast is refused at configure time.

    check_variants.py SOURCE_DIR WORK_DIR [--jobs N]
"""
import argparse
import os
import subprocess
import sys

# Each compiler, optimisation level, target level and user flag of concern
# appears at least once; the -march=x86-64-v3 builds have FMA available, so
# they are where a contraction would show.
VARIANTS = [
    ("gcc-O0-x86-64", "gcc", "g++", "-O0 -march=x86-64"),
    ("gcc-O3-x86-64-v3", "gcc", "g++", "-O3 -march=x86-64-v3"),
    ("gcc-O3-v3-contract-fast", "gcc", "g++", "-O3 -march=x86-64-v3 -ffp-contract=fast"),
    ("gcc-O3-v3-fast-math", "gcc", "g++", "-O3 -march=x86-64-v3 -ffast-math"),
    ("gcc-O2-native-fast-math", "gcc", "g++", "-O2 -march=native -ffast-math -ffp-contract=fast"),
    ("clang-O0-x86-64", "clang", "clang++", "-O0 -march=x86-64"),
    ("clang-O3-x86-64-v3", "clang", "clang++", "-O3 -march=x86-64-v3"),
    ("clang-O3-v3-contract-fast", "clang", "clang++", "-O3 -march=x86-64-v3 -ffp-contract=fast"),
    ("clang-O3-v3-fast-math", "clang", "clang++", "-O3 -march=x86-64-v3 -ffast-math"),
]


def configure(source, build, cc, cxx, flags, check=True):
    return subprocess.run(
        ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=None",
         f"-DCMAKE_C_COMPILER={cc}", f"-DCMAKE_CXX_COMPILER={cxx}",
         f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}",
         "-DMOIRE_BUILD_TESTS=OFF", "-DMOIRE_BUILD_BENCHMARKS=OFF", "-DMOIRE_INSTALL=OFF"],
        check=check, capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("work")
    parser.add_argument("--jobs", default=str(os.cpu_count() or 2))
    args = parser.parse_args()
    failures = 0
    for name, cc, cxx, flags in VARIANTS:
        build = os.path.join(args.work, name)
        configure(args.source, build, cc, cxx, flags)
        subprocess.run(["cmake", "--build", build, "-j", args.jobs], check=True,
                       capture_output=True)
        r = subprocess.run([os.path.join(build, "moire-dump"), "--check"],
                           capture_output=True, text=True)
        summary = r.stdout.strip().splitlines()[-2:]
        streams, results = (line.split()[1] for line in summary)
        ok = r.returncode == 0 and results.split("/")[0] == results.split("/")[1]
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name:28} {flags:52} streams {streams} results {results}")
        if not ok:
            print(r.stdout)

    r = configure(args.source, os.path.join(args.work, "ofast"), "gcc", "g++", "-Ofast",
                  check=False)
    refused = r.returncode != 0 and "-Ofast" in r.stderr
    failures += not refused
    print(f"{'ok  ' if refused else 'FAIL'} -Ofast is refused at configure time")
    print(f"variants: {len(VARIANTS) - failures + refused}/{len(VARIANTS) + 1} ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
