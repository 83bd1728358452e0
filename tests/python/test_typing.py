# SPDX-License-Identifier: MIT
"""The package's type stub against its runtime: each call below is checked
by mypy --strict and made for real, and the two must agree on which are
accepted; the types the stub gives the results (assert_type) are the
runtime's, and its parameters are the runtime's, by name and kind. Calls whose fault a type cannot express (a bool for an int, a
value out of range) are the runtime tests' business, not listed here.
Needs mypy (Debian's python3-mypy); skipped without it.
"""
import ast
import inspect
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import moire

# Definitions both mypy and the runtime see before each call.
HEADER = """\
import array
from fractions import Fraction
import moire
buf = bytearray(4)
class Index:
    def __index__(self) -> int:
        return 4
class Real:
    def __float__(self) -> float:
        return 0.5
class Sub(float):
    pass
"""

# (call, accepted).
CALLS = [
    ("moire.keystream(4, 0x9E3779B9, 0.5)", True),
    ("moire.keystream(length=4, phase_word=0, angle=0.5)", True),
    ("moire.keystream(4, 0, angle=1)", True),
    ("moire.keystream(Index(), Index(), 0.5)", True),
    ("moire.keystream(4, 0, Real())", True),
    ("moire.keystream(4, 0, Index())", True),
    ("moire.keystream(4, 0, Sub(0.5))", True),
    ("moire.keystream(4, 0, Fraction(1, 2))", True),
    ("moire.keystream_into(buf, 0, 0.5)", True),
    ("moire.keystream_into(buffer=buf, phase_word=0, angle=0.5)", True),
    ("moire.keystream_into(memoryview(buf)[1:], 0, 0.5)", True),
    ("moire.keystream_into(array.array('B', bytes(4)), 0, 0.5)", True),
    ("moire.keystream('4', 0, 0.5)", False),
    ("moire.keystream(4.0, 0, 0.5)", False),
    ("moire.keystream(Real(), 0, 0.5)", False),
    ("moire.keystream(4, 0, '0.5')", False),
    ("moire.keystream(4, 0, None)", False),
    ("moire.keystream(4, 0)", False),
    ("moire.keystream(4, 0, 0.5, 1)", False),
    ("moire.keystream(size=4, phase_word=0, angle=0.5)", False),
    ("moire.keystream_into(b'abcd', 0, 0.5)", False),
    ("moire.keystream_into(4, 0, 0.5)", False),
    ("moire.keystream_into(None, 0, 0.5)", False),
    ("moire.keystream_into(bytearray(4), 0)", False),
    ("moire.certify(4, 0x9E3779B9, 0.5)", True),
    ("moire.certify(4, 0, 0.5, 2)", True),
    ("moire.certify(length=4, phase_word=0, angle=1, ulps=Index())", True),
    ("moire.certify(4, 0, 0.5, 2.0)", False),
    ("moire.certify(4, 0, 0.5, '2')", False),
    ("moire.certify(4, 0, 0.5, 1, 1)", False),
    ("moire.certify(4, 0)", False),
]

# What the stub says each result is, checked by mypy (assert_type), and
# the same expression's type at run time.
RESULTS = [
    ("moire.keystream(4, 0, 0.5)", "Tuple[bytes, float]", lambda v: type(v) is tuple and
     len(v) == 2 and type(v[0]) is bytes and type(v[1]) is float),
    ("moire.keystream(0, 0, 3)", "Tuple[bytes, float]", lambda v: type(v) is tuple and
     len(v) == 2 and type(v[0]) is bytes and type(v[1]) is float),
    ("moire.keystream(4, 0, Index())[1]", "float", lambda v: type(v) is float),
    ("moire.keystream_into(buf, 0, 0.5)", "float", lambda v: type(v) is float),
    ("moire.keystream_into(bytearray(), 0, 7)", "float", lambda v: type(v) is float),
    ("moire.__version__", "str", lambda v: type(v) is str),
    ("moire.certify(4, 0, 0.5)", "List[Tuple[int, float, float]]", lambda v: v == []),
    ("moire.certify(1000, 0, 0.5, 2**40)[0]", "Tuple[int, float, float]",
     lambda v: type(v) is tuple and [type(x) for x in v] == [int, float, float]),
]


def namespace():
    names = {}
    exec(HEADER, names)
    return names


def runtime_accepts(call):
    try:
        eval(call, namespace())
    except TypeError:
        return False
    return True


def mypy(tmp_path, source_text):
    """mypy --strict's report on source_text and the lines it rejects."""
    source = tmp_path / "calls.py"
    source.write_text(source_text)
    r = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                        "--cache-dir", str(tmp_path / "cache"), str(source)],
                       capture_output=True, text=True)
    if "No module named mypy" in r.stderr:
        pytest.skip("mypy is not installed (apt-get install python3-mypy)")
    assert r.returncode in (0, 1), r.stdout + r.stderr
    rejected = set()
    for line in r.stdout.splitlines():
        parts = line.split(":")
        if len(parts) > 2 and parts[0] == str(source) and parts[2].strip() == "error":
            rejected.add(int(parts[1]))
    return rejected, r.stdout


def mypy_rejected_lines(tmp_path):
    """The line numbers of CALLS, from 1, that mypy --strict rejects."""
    rejected, report = mypy(tmp_path, HEADER + "".join(f"{call}\n" for call, _ in CALLS))
    offset = HEADER.count("\n")
    return {n - offset for n in rejected}, report


def test_stub_and_runtime_accept_the_same_calls(tmp_path):
    rejected, report = mypy_rejected_lines(tmp_path)
    for n, (call, accepted) in enumerate(CALLS, start=1):
        assert runtime_accepts(call) == accepted, f"runtime: {call}"
        assert (n not in rejected) == accepted, f"mypy: {call}\n" + textwrap.indent(report, "  ")


def test_stub_gives_the_runtimes_result_types(tmp_path):
    source = "from typing import List, Tuple, assert_type\n" + HEADER + "".join(
        f"assert_type({expression}, {stub_type})\n" for expression, stub_type, _ in RESULTS)
    rejected, report = mypy(tmp_path, source)
    assert not rejected, report
    for expression, stub_type, is_runtime_type in RESULTS:
        assert is_runtime_type(eval(expression, namespace())), (expression, stub_type)


def test_stub_names_the_runtimes_parameters():
    stub = ast.parse((Path(moire.__file__).parent / "_moire.pyi").read_text())
    functions = {f.name: f for f in stub.body if isinstance(f, ast.FunctionDef)}
    for name in ("keystream", "keystream_into", "certify"):
        parameters = inspect.signature(getattr(moire, name)).parameters.values()
        assert [(p.name, p.kind.name) for p in parameters] == \
            [(a.arg, "POSITIONAL_OR_KEYWORD") for a in functions[name].args.args], name
        assert not functions[name].args.kwonlyargs and not functions[name].args.posonlyargs
