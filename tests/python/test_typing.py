# SPDX-License-Identifier: MIT
"""The package's type stub against its runtime: each call below is checked
by mypy --strict and made for real, and the two must agree on which are
accepted. Calls whose fault a type cannot express (a bool for an int, a
value out of range) are the runtime tests' business, not listed here.
Needs mypy (Debian's python3-mypy); skipped without it.
"""
import subprocess
import sys
import textwrap

import pytest

import moire

# (call, accepted); each runs with moire imported and buf a bytearray(4).
CALLS = [
    ("moire.keystream(4, 0x9E3779B9, 0.5)", True),
    ("moire.keystream(length=4, phase_word=0, angle=0.5)", True),
    ("moire.keystream(4, 0, angle=1)", True),
    ("moire.keystream_into(buf, 0, 0.5)", True),
    ("moire.keystream_into(buffer=buf, phase_word=0, angle=0.5)", True),
    ("moire.keystream_into(memoryview(buf)[1:], 0, 0.5)", True),
    ("moire.keystream('4', 0, 0.5)", False),
    ("moire.keystream(4.0, 0, 0.5)", False),
    ("moire.keystream(4, 0, '0.5')", False),
    ("moire.keystream(4, 0)", False),
    ("moire.keystream(4, 0, 0.5, 1)", False),
    ("moire.keystream(size=4, phase_word=0, angle=0.5)", False),
    ("moire.keystream_into(b'abcd', 0, 0.5)", False),
    ("moire.keystream_into(4, 0, 0.5)", False),
    ("moire.keystream_into(bytearray(4), 0)", False),
]


def runtime_accepts(call):
    try:
        eval(call, {"moire": moire, "buf": bytearray(4)})
    except TypeError:
        return False
    return True


def mypy_rejected_lines(tmp_path):
    """The line numbers of CALLS, from 1, that mypy --strict rejects."""
    source = tmp_path / "calls.py"
    header = "import moire\nbuf = bytearray(4)\n"
    source.write_text(header + "".join(f"{call}\n" for call, _ in CALLS))
    r = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                        "--cache-dir", str(tmp_path / "cache"), str(source)],
                       capture_output=True, text=True)
    if "No module named mypy" in r.stderr:
        pytest.skip("mypy is not installed (apt-get install python3-mypy)")
    assert r.returncode in (0, 1), r.stdout + r.stderr
    offset = header.count("\n")
    rejected = set()
    for line in r.stdout.splitlines():
        parts = line.split(":")
        if len(parts) > 2 and parts[0] == str(source) and parts[2].strip() == "error":
            rejected.add(int(parts[1]) - offset)
    return rejected, r.stdout


def test_stub_and_runtime_accept_the_same_calls(tmp_path):
    rejected, report = mypy_rejected_lines(tmp_path)
    for n, (call, accepted) in enumerate(CALLS, start=1):
        assert runtime_accepts(call) == accepted, f"runtime: {call}"
        assert (n not in rejected) == accepted, f"mypy: {call}\n" + textwrap.indent(report, "  ")
