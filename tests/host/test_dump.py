# SPDX-License-Identifier: MIT
"""moire-dump as a user runs it: its output modes, its self-check and its
answers to bad command lines. MOIRE_DUMP names the program."""
import os
import re
import shlex
import subprocess

import pytest

# MOIRE_EMULATOR, when set, runs a cross-built moire-dump (qemu-aarch64 -L ...).
DUMP = [*shlex.split(os.environ.get("MOIRE_EMULATOR", "")),
        os.environ.get("MOIRE_DUMP", "moire-dump")]
VERSION = os.environ.get("MOIRE_VERSION", "")
# From vectors.txt: length 16, phase word 0, angle 0.0.
STREAM16 = bytes.fromhex("f5e374ee8145ba513028a6aca81a1837")


def dump(*args, env=None):
    base = {k: v for k, v in os.environ.items() if k != "MOIRE_LIBRARY"}
    return subprocess.run([*DUMP, *args], capture_output=True,
                          env=dict(base, **(env or {})))


def test_hex_dump_and_result():
    r = dump("16", "0", "0")
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().splitlines() == [
        "00000000  f5 e3 74 ee 81 45 ba 51  30 28 a6 ac a8 1a 18 37",
        "result: 43575.757659035429 0x1.546f83ebe2956p+15 bits 0x40e546f83ebe2956",
    ]


# Hex numbers, a hex-float angle, the largest phase word, an uppercase
# prefix and negative angles (which are not options), each against the
# same parameters written plainly.
@pytest.mark.parametrize("args,same", [
    (("0x10", "0x0", "0x0p+0"), ("16", "0", "0.0")),
    (("16", "0XFFFFFFFF", "-2e-3"), ("16", "4294967295", "-0.002")),
    (("8", "0", "-inf"), ("8", "0", "inf")),
    (("8", "0", "-nan"), ("8", "0", "nan")),
])
def test_number_forms(args, same):
    r = dump(*args)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0] == dump(*same).stdout.splitlines()[0]


def test_raw():
    r = dump("--raw", "16", "0", "0")
    assert (r.returncode, r.stdout) == (0, STREAM16)


def test_pgm():
    r = dump("--pgm", "4", "16", "0", "0")
    assert (r.returncode, r.stdout) == (0, b"P5\n4 4\n255\n" + STREAM16)


# A zero length returns the angle itself, so the bit pattern shows what %g
# and %a cannot: the sign of zero and a NaN's payload.
@pytest.mark.parametrize("angle,line", [
    ("-0.0", "result: -0 -0x0p+0 bits 0x8000000000000000"),
    ("nan(0x123)", "result: nan nan bits 0x7ff8000000000123"),
    ("-nan(0x5)", "result: -nan -nan bits 0xfff8000000000005"),
    # a subnormal, accepted and kept
    ("4e-320", "result: 3.999955468730732e-320 0x0.0000000001fap-1022 bits 0x0000000000001fa0"),
])
def test_result_line_shows_the_bits(angle, line):
    r = dump("0", "0", angle)
    assert (r.returncode, r.stdout.decode()) == (0, line + "\n")


@pytest.mark.parametrize("flag", ["-h", "--help"])
def test_help(flag):
    r = dump(flag)
    assert r.returncode == 0
    assert r.stdout.startswith(b"usage: moire-dump")
    assert b"--version" in r.stdout
    assert r.stderr == b""


@pytest.mark.skipif(not os.environ.get("MOIRE_MANPAGE"), reason="MOIRE_MANPAGE not set")
def test_manual_page_matches_help():
    # The same options, exit statuses and environment as --help.
    with open(os.environ["MOIRE_MANPAGE"]) as f:
        page = f.read().replace("\\-", "-")
    usage = dump("--help").stdout.decode()
    options = set(re.findall(r"(?<![\w-])(--?[a-z]+)", usage))
    assert set(re.findall(r"(?<![\w-])(--?[a-z]+)\b", page)) & options == options
    # Each option's .TP heading in the OPTIONS section.
    section = page.split(".SH OPTIONS", 1)[1].split(".SH", 1)[0]
    headings = re.findall(r"^\.TP\n(.*)$", section, re.M)
    assert set(re.findall(r"(?<![\w-])(--?[a-z]+)", " ".join(headings))) == options
    for status in ("0", "1", "2"):
        assert f".B {status}\n" in page
    assert "MOIRE_LIBRARY" in page
    assert "not a cipher" in page


def test_version_names_the_library():
    r = dump("--version")
    assert r.returncode == 0, r.stderr
    lines = r.stdout.decode().splitlines()
    assert lines[0] == f"moire-dump {VERSION}"
    m = re.fullmatch(r"library: (/\S+) \((libmoire\.so\.\d+)\)", lines[1])
    assert m, lines[1]
    assert os.path.isfile(m.group(1))
    assert m.group(2) == "libmoire.so." + VERSION.split(".")[0]


def test_check_passes_on_this_platform():
    r = dump("--check")
    assert r.returncode == 0, r.stdout
    lines = r.stdout.decode().splitlines()
    assert re.match(r"^library: /\S+libmoire\.so\.\d+\S* \(libmoire\.so\.\d+\)$", lines[0])
    assert re.match(r"^streams: (\d+)/\1 match$", lines[1])
    assert re.match(r"^long streams: (8)/\1 match$", lines[2])
    assert re.match(r"^results: (\d+)/\1 match$", lines[3])


FAULTY = os.environ.get("MOIRE_FAULTY_LIBRARIES", "").split(":")


# One flipped bit in a 4 MiB stream; an empty call's result that is not the
# angle.
@pytest.mark.skipif(len(FAULTY) != 2, reason="no faulty libraries")
@pytest.mark.parametrize("which,named", [(0, "stream differs: length 4194304"),
                                         (1, "result differs: length 0")])
def test_check_fails_on_a_faulty_library(which, named):
    r = dump("--library", FAULTY[which], "--check")
    assert r.returncode == 1, r.stdout
    assert named in r.stdout.decode()


# Short output fails at the final flush; output larger than stdio's buffer
# fails in the middle of a write.
@pytest.mark.parametrize("args", [
    ("16", "0", "0"), ("--raw", "16", "0", "0"), ("--check",), ("--version",), ("--help",),
    ("--raw", "100000", "0", "0"), ("--pgm", "100", "100000", "0", "0"), ("20000", "0", "0"),
])
def test_write_errors_fail_in_every_mode(args):
    with open("/dev/full", "wb") as full:
        r = subprocess.run([*DUMP, *args], stdout=full, stderr=subprocess.PIPE)
    assert r.returncode == 1
    assert b"write error" in r.stderr


BAD_ARGUMENTS = [
    ((), "LENGTH"),
    (("16",), "PHASE_WORD"),
    (("16", "0"), "ANGLE"),
    (("abc", "0", "0"), "LENGTH"),
    (("", "0", "0"), "LENGTH"),
    (("16x", "0", "0"), "LENGTH"),
    ((" 16", "0", "0"), "LENGTH"),
    (("-1", "0", "0"), "LENGTH"),
    (("2147483648", "0", "0"), "LENGTH"),
    (("99999999999999999999999", "0", "0"), "LENGTH"),
    (("0x", "0", "0"), "LENGTH"),
    (("16", "4294967296", "0"), "PHASE_WORD"),
    (("16", "-5", "0"), "PHASE_WORD"),
    (("16", "0x1g", "0"), "PHASE_WORD"),
    (("16", "0", "zero"), "ANGLE"),
    (("16", "0", "1.5e"), "ANGLE"),
    (("16", "0", "1e999"), "too large"),
    (("16", "0", "-1e400"), "too large"),
    (("16", "0", "1e-400"), "too small"),
    (("16", "0", "-0x1p-1100"), "too small"),
    (("16", "0", ""), "ANGLE"),
    (("16", "0", "0", "extra"), "argument"),
    (("--frobnicate", "16", "0", "0"), "--frobnicate"),
    (("--pgm",), "--pgm"),
    (("--pgm", "5", "16", "0", "0"), "--pgm"),
    (("--raw", "--pgm", "4", "16", "0", "0"), "--pgm"),
    (("--check", "16"), "--check"),
    (("--version", "16"), "--version"),
    (("--check", "--version"), "--version"),
    (("--library",), "--library"),
    # Short and single-dash options are options too, named as unknown.
    (("-v",), "unknown option '-v'"),
    (("-V",), "unknown option '-V'"),
    (("-help",), "unknown option '-help'"),
    (("-r", "4", "0", "0"), "unknown option '-r'"),
    (("4", "0", "0", "-x"), "unknown option '-x'"),
    # The range a message gives is the one accepted.
    (("--pgm", "-2", "16", "0", "0"), "WIDTH: out of range 1..2147483647"),
    (("--pgm", "0", "16", "0", "0"), "WIDTH: out of range 1..2147483647"),
    (("-1", "0", "0"), "LENGTH: out of range 0..2147483647"),
    (("16", "0x100000000", "0"), "PHASE_WORD: out of range 0..4294967295"),
]


@pytest.mark.parametrize("args,named", BAD_ARGUMENTS)
def test_bad_arguments(args, named):
    r = dump(*args)
    assert r.returncode == 2
    assert r.stdout == b""
    err = r.stderr.decode()
    assert err.count("\n") == 1, err
    assert named in err


@pytest.mark.parametrize("library,named", [("/nonexistent/libmoire.so.1", "nonexistent"),
                                           ("libm.so.6", "moire_keystream_c")])
@pytest.mark.parametrize("args", [("16", "0", "0"), ("--check",)])
def test_unloadable_library(library, named, args):
    r = dump("--library", library, *args)
    assert r.returncode == 2
    assert r.stdout == b""
    assert r.stderr.decode().count("\n") == 1
    assert named in r.stderr.decode()


def test_library_from_environment():
    r = dump("16", "0", "0", env={"MOIRE_LIBRARY": "/nonexistent/libmoire.so.1"})
    assert r.returncode == 2
    assert "nonexistent" in r.stderr.decode()
