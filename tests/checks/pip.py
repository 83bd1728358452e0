#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package as a user installs it: pip, offline, into a fresh
virtual environment of Debian's own Python, then the Python tests from
outside the source tree against the installed copy, including the longest
buffer a call accepts.

    python3 -m checks.pip SOURCE_DIR MOIRE_DUMP
"""
import os
import subprocess
import sys
import tempfile

from checks.report import Report

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python")


def main(source, dump):
    report = Report("pip-installed Python package")
    with tempfile.TemporaryDirectory() as work:
        venv = os.path.join(work, "v")
        python = os.path.join(venv, "bin", "python")
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv],
                       check=True)
        r = subprocess.run([python, "-m", "pip", "install", "-q", "--no-index",
                            "--no-build-isolation", source])
        if report.check(r.returncode == 0, f"pip install {source}"):
            env = dict(os.environ, MOIRE_SOURCE_DIR=source, MOIRE_DUMP=dump,
                       MOIRE_LONGEST_BUFFER="1", PYTHONDONTWRITEBYTECODE="1")
            env.pop("PYTHONPATH", None)
            # In parallel where pytest-xdist is installed (Debian's
            # python3-pytest-xdist, seen through --system-site-packages).
            workers = os.environ.get("CTEST_PARALLEL_LEVEL") or "auto"
            has_xdist = subprocess.run([python, "-c", "import xdist"],
                                       capture_output=True).returncode == 0
            r = subprocess.run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                                *(["-n", workers] if has_xdist else []),
                                os.path.abspath(TESTS)], cwd=work, env=env)
            report.check(r.returncode == 0, "pytest against the installed package")
    return report.status()


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
