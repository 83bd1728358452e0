#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's Quick start on a machine with only a compiler and CMake.

Runs the Quick start command exactly as the README writes it, in a copy of
the source tree, with GoogleTest, Google Benchmark and Python hidden from
CMake as if they were not installed. It must print the hex dump, and
configure must say in one line what it left out. Then an explicit
-DMOIRE_BUILD_TESTS=ON must fail and name the Debian package.

    python3 -m checks.quick_start SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

from checks.report import Report
from checks.source_tree import copy_source_tree

HIDDEN = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
          "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
          "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"]


def quick_start_command(readme):
    section = readme.split("## Quick start", 1)[1]
    return re.search(r"```sh\n(.*?)\n```", section, re.S).group(1).strip()


def main(source):
    report = Report("quick start without test frameworks")
    with open(os.path.join(source, "README.md")) as f:
        command = quick_start_command(f.read())
    configure = "cmake -S . -B build"
    if configure not in command:
        report.fail(f"the Quick start no longer starts with '{configure}': {command}")
        return report.status()
    with tempfile.TemporaryDirectory() as tmp:
        tree = os.path.join(tmp, "moire")
        copy_source_tree(source, tree)
        bare = command.replace(configure, " ".join([configure, *HIDDEN]), 1)
        print("+", command)
        r = subprocess.run(["bash", "-c", bare], cwd=tree, capture_output=True, text=True)
        if r.returncode != 0:
            report.fail(f"exit status {r.returncode}:\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
        if not re.search(r"^00000000  ([0-9a-f]{2} ){8} [0-9a-f]{2}", r.stdout, re.M) or \
                "result: " not in r.stdout:
            report.fail("no hex dump in the output")
        notes = [l for l in r.stdout.splitlines() if l.startswith("-- moire:")]
        if len(notes) != 1 or not all(w in notes[0] for w in ("apt-get install", "libgtest-dev",
                                                               "python3-dev")):
            report.fail(f"want one configure line naming what is missing, got {notes}")
        else:
            print(notes[0])

        r = subprocess.run(["cmake", "-S", ".", "-B", "build-on", "-DMOIRE_BUILD_TESTS=ON",
                            *HIDDEN], cwd=tree, capture_output=True, text=True)
        if r.returncode == 0 or "libgtest-dev" not in r.stderr:
            report.fail("MOIRE_BUILD_TESTS=ON without GoogleTest did not fail naming "
                            "libgtest-dev")
    return report.status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
