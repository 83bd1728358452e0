# SPDX-License-Identifier: MIT
"""moire-dump as a user runs it: its output modes, its self-check and its
answers to bad command lines. MOIRE_DUMP names the program."""
import concurrent.futures
import ctypes
import functools
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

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


def refusal(*args):
    """The one line a refused command line writes, and nothing else."""
    r = dump(*args)
    assert (r.returncode, r.stdout) == (2, b""), (args, r)
    return r.stderr.decode()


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


# How each number argument is read back: LENGTH as the number of raw
# bytes, WIDTH as the PGM header's first number (with a LENGTH of the
# value wanted, one row), PHASE_WORD as the bytes of the same value
# written in decimal, ANGLE as the bit pattern a zero length returns.
def read_back(argument, spelling, want=1):
    if argument == "LENGTH":
        r = dump("--raw", spelling, "0", "0")
        return r, len(r.stdout)
    if argument == "WIDTH":
        r = dump("--pgm", spelling, str(want), "0", "0")
        m = re.match(rb"P5\n(\d+) (\d+)\n255\n", r.stdout)
        return r, m and int(m.group(1))
    if argument == "PHASE_WORD":
        r = dump("--raw", "8", spelling, "0.5")
        return r, r.stdout
    r = dump("0", "0", spelling)
    m = re.search(rb"bits 0x([0-9a-f]{16})\n$", r.stdout)
    return r, m and int(m.group(1), 16)


def expected_read_back(argument, value):
    if argument == "PHASE_WORD":
        return dump("--raw", "8", str(value), "0.5").stdout
    return value


RANGES = {"LENGTH": (0, 2**31 - 1), "PHASE_WORD": (0, 2**32 - 1), "WIDTH": (1, 2**31 - 1),
          "ULPS": (1, 2**62)}


def not_a_number(argument, spelling):
    return f"moire-dump: {argument}: not a number: '{spelling}' (see --help)\n"


def out_of_range(argument, spelling):
    low, high = RANGES.get(argument, (0, 0))
    return f"moire-dump: {argument}: out of range {low}..{high}: '{spelling}' (see --help)\n"


def unknown_option(spelling):
    return f"moire-dump: option: unknown option '{spelling}' (see --help)\n"


# Every hexadecimal digit value in the first, a middle and the last
# position of each integer argument, in both cases, with both cases of
# prefix; (spelling, value).
HEX_DIGITS = [
    spelled
    for digit in "0123456789abcdefABCDEF"
    for spelled in [(f"0x{digit}", int(digit, 16)),
                    (f"0X{digit}00", int(digit, 16) * 256),
                    (f"0x1{digit}1", 256 + int(digit, 16) * 16 + 1),
                    (f"0x10{digit}", 256 + int(digit, 16))]
]


@pytest.mark.parametrize("argument", ["LENGTH", "PHASE_WORD", "WIDTH"])
def test_every_hex_digit_in_every_position(argument):
    for spelling, value in HEX_DIGITS:
        if argument == "WIDTH" and value == 0:
            assert refusal("--pgm", spelling, "1", "0", "0") == out_of_range("WIDTH", spelling)
            continue
        r, got = read_back(argument, spelling, value)
        assert (r.returncode, got) == (0, expected_read_back(argument, value)), \
            (spelling, r.stderr)


# (argument, spelling, value or the whole message); the integer arguments
# share their parser, so each row is tried where it fits.
INTEGER_SPELLINGS = [
    ("16", 16),
    ("016", 16),          # decimal, not octal
    ("0x0010", 16),
    ("0X10", 16),
    ("-0", 0),            # minus zero is zero
    ("-0x0", 0),
    ("0", 0),
    ("", not_a_number),
    (" 16", not_a_number),
    ("16 ", not_a_number),
    ("\t16", not_a_number),
    ("16\n", not_a_number),
    ("+16", not_a_number),
    ("+0x10", not_a_number),
    ("0x", not_a_number),
    ("0X", not_a_number),
    ("0x 1", not_a_number),
    ("0x+1", not_a_number),
    ("0x-1", not_a_number),
    ("00x10", not_a_number),
    ("0b101", not_a_number),
    ("1e3", not_a_number),
    ("16.0", not_a_number),
    ("0x1g", not_a_number),
    ("-1e3", not_a_number),      # a number to strtod, so not an option
    ("-0x1p4", not_a_number),
    ("-inf", not_a_number),
    ("-nan", not_a_number),
    ("-1", out_of_range),
    ("-0x1", out_of_range),
    ("18446744073709551615", out_of_range),   # 2^64 - 1
    ("18446744073709551616", out_of_range),   # 2^64: strtoull overflows
    ("0x10000000000000000", out_of_range),
    ("-18446744073709551616", out_of_range),
    ("99999999999999999999999", out_of_range),
    # Not numbers to strtod: options, named as unknown.
    ("-x", unknown_option),
    ("-", unknown_option),
    ("--16", unknown_option),
    ("-0x", unknown_option),
    ("-5x", unknown_option),
]
# The bounds of each range, and one past them.
BOUNDS = [
    ("LENGTH", "2147483647", None), ("LENGTH", "0x7fffffff", None),
    ("LENGTH", "2147483648", out_of_range), ("LENGTH", "0x80000000", out_of_range),
    ("PHASE_WORD", "4294967295", 2**32 - 1), ("PHASE_WORD", "0xFFFFFFFF", 2**32 - 1),
    ("PHASE_WORD", "0xffffffff", 2**32 - 1),
    ("PHASE_WORD", "4294967296", out_of_range), ("PHASE_WORD", "0x100000000", out_of_range),
    ("WIDTH", "1", 1), ("WIDTH", "0", out_of_range), ("WIDTH", "-0", out_of_range),
    ("WIDTH", "2147483648", out_of_range), ("WIDTH", "0x80000000", out_of_range),
]


def integer_rows():
    for argument in ("LENGTH", "PHASE_WORD", "WIDTH"):
        for spelling, want in INTEGER_SPELLINGS:
            if argument == "WIDTH" and want == 0:
                want = out_of_range
            if argument == "WIDTH" and want is unknown_option:
                # --pgm takes the next argument, whatever it looks like.
                want = not_a_number
            yield argument, spelling, want
    yield from BOUNDS


def command_line(argument, spelling):
    return {"LENGTH": (spelling, "0", "0"), "PHASE_WORD": ("16", spelling, "0"),
            "WIDTH": ("--pgm", spelling, "16", "0", "0"), "ANGLE": ("16", "0", spelling)}[argument]


@pytest.mark.parametrize("argument,spelling,want", list(integer_rows()))
def test_integer_spellings(argument, spelling, want):
    if want is None:  # accepted; too long to write, so only its refusal elsewhere is checked
        r = dump("--pgm", "3", spelling, "0", "0")
        assert r.returncode == 2 and "multiple of WIDTH" in r.stderr.decode(), r.stderr
    elif callable(want):
        message = want(spelling) if want is unknown_option else want(argument, spelling)
        assert refusal(*command_line(argument, spelling)) == message
    else:
        r, got = read_back(argument, spelling, want)
        assert (r.returncode, got) == (0, expected_read_back(argument, want)), r.stderr


def too_large(spelling):
    return f"moire-dump: ANGLE: too large for a double: '{spelling}' (see --help)\n"


def too_small(spelling):
    return f"moire-dump: ANGLE: too small for a double, would be 0: '{spelling}' (see --help)\n"


# (spelling, bits or the whole message).
ANGLE_SPELLINGS = [
    ("0", 0), ("-0", 1 << 63), ("0.0", 0), ("0e-400", 0),  # an exact zero is no underflow
    ("1.5", 0x3FF8000000000000), ("+1.5", 0x3FF8000000000000), (".5", 0x3FE0000000000000),
    ("5.", 0x4014000000000000), ("-2e-3", 0xBF60624DD2F1A9FC),
    ("0x1.8p+1", 0x4008000000000000), ("0X1.8P+1", 0x4008000000000000),
    ("1e308", 0x7FE1CCF385EBC8A0), ("0x1.fffffffffffffp+1023", 0x7FEFFFFFFFFFFFFF),
    ("0x1p-1074", 1), ("4e-324", 1), ("0x1.8p-1075", 1),   # subnormals are kept
    ("-0x1p-1074", (1 << 63) | 1),
    ("inf", 0x7FF0000000000000), ("INF", 0x7FF0000000000000),
    ("Infinity", 0x7FF0000000000000), ("-inf", 0xFFF0000000000000),
    ("nan", 0x7FF8000000000000), ("NAN", 0x7FF8000000000000), ("-nan", 0xFFF8000000000000),
    ("nan(0x123)", 0x7FF8000000000123),
    ("", not_a_number), (" 1", not_a_number), ("\t1", not_a_number), ("\n1", not_a_number),
    ("\v1", not_a_number), ("\f1", not_a_number), ("\r1", not_a_number),
    ("1 ", not_a_number), ("1.5e", not_a_number), ("1.5e+", not_a_number),
    ("0x", not_a_number), ("0x1p", not_a_number), ("1,5", not_a_number),
    ("one", not_a_number), ("infinit", not_a_number), ("nanx", not_a_number),
    ("1e309", too_large), ("-1e309", too_large), ("0x1p1024", too_large),
    ("1.8e308", too_large),
    ("1e-400", too_small), ("-1e-400", too_small), ("0x1p-1075", too_small),
    ("2.4e-324", too_small),
    ("-x", unknown_option), ("-", unknown_option), ("-0x", unknown_option),
    ("--1.5", unknown_option),
]


@pytest.mark.parametrize("spelling,want", ANGLE_SPELLINGS)
def test_angle_spellings(spelling, want):
    if callable(want):
        message = want(spelling) if want in (unknown_option, too_large, too_small) \
            else want("ANGLE", spelling)
        assert refusal(*command_line("ANGLE", spelling)) == message
    else:
        r, got = read_back("ANGLE", spelling)
        assert (r.returncode, got) == (0, want), r.stderr


# After "--" everything is an argument; options may follow the numbers.
@pytest.mark.parametrize("args,message", [
    (("--", "-1", "0", "0"), out_of_range("LENGTH", "-1")),
    (("--", "--raw", "0", "0"), not_a_number("LENGTH", "--raw")),
    (("--", "-h", "0", "0"), not_a_number("LENGTH", "-h")),
    (("16", "0", "--", "-x"), not_a_number("ANGLE", "-x")),
    (("--pgm", "--raw", "16", "0", "0"), not_a_number("WIDTH", "--raw")),
    (("--pgm", "4", "0", "0", "0"),
     "moire-dump: --pgm: LENGTH must be a positive multiple of WIDTH: '0' (see --help)\n"),
    (("--library", ""), "moire-dump: --library: empty value (see --help)\n"),
])
def test_arguments_after_options(args, message):
    assert refusal(*args) == message


def test_options_after_the_numbers():
    assert dump("16", "0", "0", "--raw").stdout == STREAM16


def test_raw():
    r = dump("--raw", "16", "0", "0")
    assert (r.returncode, r.stdout) == (0, STREAM16)


def test_pgm():
    r = dump("--pgm", "4", "16", "0", "0")
    assert (r.returncode, r.stdout) == (0, b"P5\n4 4\n255\n" + STREAM16)


# Width and height differ, so their order in the header shows.
@pytest.mark.parametrize("width,length", [(8, 24), (1, 3), (5, 5), (3, 300)])
def test_pgm_header_is_width_then_height(width, length):
    raw = dump("--raw", str(length), "0x9E3779B9", "0.5").stdout
    r = dump("--pgm", str(width), str(length), "0x9E3779B9", "0.5")
    assert (r.returncode, r.stdout) == (0, f"P5\n{width} {length // width}\n255\n".encode() + raw)


# Every row of the dump against --raw, the last partial one above all.
@pytest.mark.parametrize("length", [0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 100])
def test_hex_rows_hold_the_raw_bytes(length):
    raw = dump("--raw", str(length), "7", "-3.25").stdout
    lines = dump(str(length), "7", "-3.25").stdout.decode().splitlines()
    want = []
    for row in range(0, length, 16):
        left, right = raw[row:row + 8], raw[row + 8:row + 16]
        want.append(f"{row:08x}  " + " ".join(f"{b:02x}" for b in left) +
                    ("  " + " ".join(f"{b:02x}" for b in right) if right else ""))
    assert len(raw) == length
    assert lines[:-1] == want
    assert lines[-1].startswith("result: ")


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


def synopsis_of_manual_page(page):
    """The SYNOPSIS section's forms as plain text, one per line."""
    section = page.split(".SH SYNOPSIS\n", 1)[1].split("\n.SH", 1)[0]
    forms = []
    for form in section.split("\n.br\n"):
        words = []
        for line in form.splitlines():
            macro, _, rest = line.partition(" ")
            rest = re.sub(r"\\f[BIR]", "", rest)  # font changes within a word
            parts = shlex.split(rest)
            # .B and .I set one font; .RB, .IR and the like alternate two,
            # with nothing between the parts.
            words.append(" ".join(parts) if macro in (".B", ".I") else "".join(parts))
        forms.append(" ".join(words))
    return forms


@pytest.mark.skipif(not os.environ.get("MOIRE_MANPAGE"), reason="MOIRE_MANPAGE not set")
def test_help_synopsis_is_the_manual_pages():
    with open(os.environ["MOIRE_MANPAGE"]) as f:
        page = f.read().replace("\\-", "-")
    usage = dump("--help").stdout.decode().split("\n\n", 1)[0].splitlines()
    assert [line.removeprefix("usage:").strip() for line in usage] == \
        synopsis_of_manual_page(page)


NUMBER_ARGUMENTS = ("LENGTH", "PHASE_WORD", "WIDTH", "ULPS")


def ranges_in_help():
    """{argument: (low, high)} as --help states each range."""
    usage = dump("--help").stdout.decode()
    ranges = {}
    # An entry starts at two spaces of indent and goes on at more.
    for entry in re.split(r"\n(?=  \S)", usage.split("\n\n")[1]):
        heading = re.match(r"  (\S+(?: [A-Z_]+)?)", entry)
        found = re.findall(r"(\d+) to (\d+)", entry)
        if heading and found:
            assert len(found) == 1, entry
            ranges[heading.group(1).split()[-1]] = tuple(map(int, found[0]))
    return ranges


def ranges_in_manual_page(page):
    """{argument: (low, high)} as the manual page's DESCRIPTION and
    OPTIONS state each range: the one range that follows the argument's
    name in a sentence, before another argument is named."""
    text = page.split(".SH DESCRIPTION", 1)[1].split(".SH EXIT STATUS", 1)[0]
    # Its words alone: no macro names, no quotes.
    text = " ".join(re.sub(r"^\.[A-Z]+ ?", "", line).replace('"', "")
                    for line in text.replace("\\-", "-").splitlines())
    ranges = {}
    for name in NUMBER_ARGUMENTS:
        others = "|".join(n for n in NUMBER_ARGUMENTS if n != name)
        found = set(re.findall(rf"\b{name}\b(?:(?!\b(?:{others}|{name})\b)[^.;])*?"
                               rf"(\d+) to (\d+)", text))
        assert len(found) <= 1, (name, found)
        if found:
            ranges[name] = tuple(map(int, found.pop()))
    return ranges


def parser_accepts(argument, value):
    """Whether moire-dump's parser takes value for argument: the command
    line is then refused for the argument read after it, ANGLE or LENGTH,
    so nothing is written. Otherwise the refusal must be the range's."""
    if argument in ("WIDTH", "ULPS"):
        option = ("--pgm", str(value)) if argument == "WIDTH" else (f"--certify={value}",)
        args, next_argument = (*option, "x", "0", "0"), "LENGTH"
    else:
        args = (str(value), "x", "x") if argument == "LENGTH" else ("0", str(value), "x")
        next_argument = "PHASE_WORD" if argument == "LENGTH" else "ANGLE"
    message = refusal(*args)
    if message == not_a_number(next_argument, "x"):
        return True
    low, high = ranges_in_help()[argument]
    assert message == f"moire-dump: {argument}: out of range {low}..{high}: '{value}' " \
        "(see --help)\n", (args, message)
    return False


# Each number argument's range: the same in --help, in the manual page, in
# the parser's refusals and in this file's table, and the parser's at both
# ends: the bottom and the top accepted, one past either refused.
@pytest.mark.skipif(not os.environ.get("MOIRE_MANPAGE"), reason="MOIRE_MANPAGE not set")
@pytest.mark.parametrize("argument", NUMBER_ARGUMENTS)
def test_each_range_in_help_is_the_manual_pages_and_the_parsers(argument):
    with open(os.environ["MOIRE_MANPAGE"]) as f:
        page = f.read()
    stated = ranges_in_help()
    assert set(stated) == set(NUMBER_ARGUMENTS)
    low, high = stated[argument]
    assert ranges_in_manual_page(page)[argument] == (low, high)
    assert RANGES[argument] == (low, high)
    assert [parser_accepts(argument, v) for v in (low - 1, low, high, high + 1)] == \
        [False, True, True, False]


def test_empty_library_variable_is_unset():
    # An empty MOIRE_LIBRARY names no library: the one beside the program
    # is loaded, as without the variable.
    for args in (("--version",), ("16", "0", "0")):
        unset, empty = dump(*args), dump(*args, env={"MOIRE_LIBRARY": ""})
        assert (empty.returncode, empty.stdout) == (0, unset.stdout), empty.stderr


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


FAULTY = os.environ.get("MOIRE_FAULTY_LIBRARY", "")
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "reference"))
from moire_vectors import bits, from_bits, load, result_matches  # noqa: E402

TABLES = [load("vectors.txt"), load("long_streams.txt")]
LIBC = ctypes.CDLL(None)


def c_float(x):
    """x as C's %a writes it, which is how --check names an angle."""
    out = ctypes.create_string_buffer(64)
    LIBC.snprintf(out, len(out), b"%a", ctypes.c_double(x))
    return out.value.decode()


def spoilt(fault, case):
    """Whether the faulty library spoils this case's stream and its result,
    and the result it returns (faulty_library.c)."""
    length, _, angle, _, want = case
    if fault.startswith("byte:"):
        at = {"first": 0, "middle": length // 2, "last": length - 1}.get(fault[5:])
        return 0 <= (int(fault[5:]) if at is None else at) < length, False, None
    if fault == "result":
        got = from_bits(want ^ 1)
        return False, length > 0 and not result_matches(length, got, want), got
    flip = {"empty:sign": 1 << 63, "empty:payload": 1, "empty:quiet": 1 << 51}[fault]
    got = from_bits(bits(angle) ^ flip)
    return False, length <= 0, got


def case_key(case):
    length, phase, angle = case[:3]
    return f"{length} 0x{phase:08x} 0x{bits(angle):016x}"


def expected_check(fault, only=None):
    """moire-dump --check's report, after its first line, and its status,
    on the faulty library; from the committed vectors alone."""
    lines, counts, status = [], [], 0
    for table in TABLES:
        streams = results = 0
        for case in table:
            length, phase, angle, _, want = case
            bad_stream, bad_result, got = (spoilt(fault, case) if only in (None, case_key(case))
                                           else (False, False, None))
            named = f"length {length} phase_word 0x{phase:08x} angle {c_float(angle)}"
            if bad_stream:
                lines.append(f"stream differs: {named}")
            if bad_result:
                lines.append(f"result differs: {named}: {c_float(got)}, want bits 0x{want:016x}")
            streams += not bad_stream
            results += not bad_result
            status |= bad_stream or (bad_result and length <= 0)
        counts.append((streams, results, len(table)))
    (short, short_results, n_short), (long, long_results, n_long) = counts
    lines += [f"streams: {short}/{n_short} match", f"long streams: {long}/{n_long} match",
              f"results: {short_results + long_results}/{n_short + n_long} match"]
    return lines, int(status)


ZERO_LENGTH = [case_key(c) for table in TABLES for c in table if c[0] <= 0]
EDGE_CASES = [case_key(streams[k]) for streams in ([c for c in t if c[0] > 0] for t in TABLES)
              for k in (0, -1)]
# (MOIRE_FAULT, MOIRE_FAULT_CASE): every case at once, and single cases:
# each zero-length result, and the first and last case of each table.
# Under an emulator or a sanitizer each --check takes many seconds; what
# these runs test is moire-dump's own logic, the same on every CPU and in
# every build, so there only a byte late in a long stream and an empty
# call's result are spoilt, and the release build runs the whole table.
if os.environ.get("MOIRE_EMULATOR") or os.environ.get("MOIRE_SANITIZED"):
    FAULTS = [("byte:3000000", None), ("empty:sign", None)]
else:
    FAULTS = [(f, None) for f in ("byte:first", "byte:middle", "byte:last", "byte:63",
                                  "byte:100000", "byte:3000000", "result",
                                  "empty:sign", "empty:payload", "empty:quiet")]
    FAULTS += [(f, key) for key in ZERO_LENGTH
               for f in ("empty:sign", "empty:payload", "empty:quiet")]
    FAULTS += [("byte:last", key) for key in EDGE_CASES]


@functools.lru_cache(maxsize=None)
def faulty_checks():
    """--check on every fault, run at once: each takes seconds."""
    def run(fault):
        env = {"MOIRE_FAULT": fault[0]}
        if fault[1] is not None:
            env["MOIRE_FAULT_CASE"] = fault[1]
        return dump("--library", FAULTY, "--check", env=env)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        return dict(zip(FAULTS, pool.map(run, FAULTS)))


# Every stream and result of every committed case, named when spoilt, at
# the first, a middle and the last byte of a stream or its digest; each
# count of the summary; and the status: 1 for a stream, or for the result
# of a length of 0 or less, that differs. Other results are reported but
# pass, as they may differ in their last bits on another math library.
@pytest.mark.skipif(not FAULTY, reason="no faulty library")
@pytest.mark.parametrize("fault,only", FAULTS)
def test_check_fails_on_a_faulty_library(fault, only):
    r = faulty_checks()[(fault, only)]
    lines, status = expected_check(fault, only)
    out = r.stdout.decode().splitlines()
    assert re.fullmatch(r"library: \S+ \(\S+\)", out[0]), out[0]
    assert (r.returncode, out[1:]) == (status, lines), r.stderr
    assert status == 1 or fault == "result"


# Short output fails at the final flush; output larger than stdio's buffer
# fails in the middle of a write.
@pytest.mark.parametrize("args", [
    ("16", "0", "0"), ("--raw", "16", "0", "0"), ("--check",), ("--version",), ("--help",),
    ("--raw", "100000", "0", "0"), ("--pgm", "100", "100000", "0", "0"), ("20000", "0", "0"),
    ("--certify", "16", "0", "0"), ("--certify=1073741825", "100000", "0x9E3779B9", "0.5"),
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
    (("--certify", "--raw", "16", "0", "0"), "--raw"),
    (("--certify", "--check"), "--check"),
    (("--certify", "16", "0"), "ANGLE"),
    (("--certify=", "16", "0", "0"), "ULPS: not a number"),
    (("--certify=x", "16", "0", "0"), "ULPS: not a number"),
    (("--certify=1.5", "16", "0", "0"), "ULPS: not a number"),
    (("--certify=-1", "16", "0", "0"), "ULPS: out of range 1..4611686018427387904"),
    (("--certify=0", "16", "0", "0"), "ULPS: out of range 1..4611686018427387904"),
    (("--certify=0x4000000000000001", "16", "0", "0"), "ULPS: out of range"),
    (("--certify 2", "16", "0", "0"), "unknown option '--certify 2'"),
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


# --certify. The bounds themselves are held to real and planted math
# libraries in test_certify.py; here, what the command writes and its status.
PORTABLE = "portable: all {} bytes are the same under every faithful math library"
EMULATED = bool(os.environ.get("MOIRE_EMULATOR") or os.environ.get("MOIRE_SANITIZED"))


# Every committed vector and long stream is proven, the library giving the
# same bytes: there is no exception to list. (A length of 0 or less is
# the empty stream.) Under an emulator or a sanitizer, the short ones.
@pytest.mark.parametrize("table", ["vectors.txt", "long_streams.txt"])
def test_certify_proves_every_committed_stream(table):
    if EMULATED and table == "long_streams.txt":
        pytest.skip("4 MiB streams take minutes here; the release build proves them")
    cases = [(max(c[0], 0), c[1], c[2]) for c in load(table)]

    def run(case):
        length, phase, angle = case
        return dump("--certify", str(length), f"0x{phase:08x}", c_float(angle))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for case, r in zip(cases, pool.map(run, cases)):
            assert (r.returncode, r.stdout.decode()) == (0, PORTABLE.format(case[0]) + "\n"), \
                (case, r.stderr)


# Where a wider bound leaves bytes undetermined: one line each, in index
# order, with the bounds as hex floats and every byte from the integer
# part of the low one to that of the high one; the stream's own byte is
# among them, and the status is 1.
def test_certify_names_each_undetermined_byte():
    args = ("100000", "0x9E3779B9", "0.5")
    r = dump("--certify=1073741825", *args)
    raw = dump("--raw", *args).stdout
    lines = r.stdout.decode().splitlines()
    assert r.returncode == 1 and r.stderr == b"" and len(lines) > 10, r
    indices = []
    for line in lines:
        m = re.fullmatch(r"(\d+) (\S+) (\S+) bytes((?: [0-9a-f]{2})+)", line)
        assert m, line
        index, low, high = int(m.group(1)), float.fromhex(m.group(2)), float.fromhex(m.group(3))
        assert c_float(low) == m.group(2) and c_float(high) == m.group(3)
        can = [int(b, 16) for b in m.group(4).split()]
        assert 0 <= low < high and int(low) != int(high), line
        assert can == [n % 256 for n in range(int(low), int(high) + 1)], line
        assert raw[index] in can, line
        indices.append(index)
    assert indices == sorted(set(indices))
    # Every byte proven at the default bound, which says so.
    r = dump("--certify", *args)
    assert (r.returncode, r.stdout.decode()) == (0, PORTABLE.format(100000) + "\n")


# Another bound is named in the verdict.
def test_certify_with_another_bound_names_it():
    r = dump("--certify=0x10", "1000", "0", "0.5")
    assert (r.returncode, r.stdout.decode()) == (0, "portable: all 1000 bytes are the same under "
                                                 "every math library whose sin, cos and pow are "
                                                 "less than 16 steps from the true value\n")


# The library's bytes against the certificate's: a library spoilt in one
# byte of each stream (faulty_library.c) is named, with both bytes.
@pytest.mark.skipif(not FAULTY, reason="no faulty library")
@pytest.mark.parametrize("fault,at", [("byte:first", 0), ("byte:100", 100), ("byte:last", 999)])
def test_certify_finds_a_library_that_differs(fault, at):
    args = ("1000", "0x9E3779B9", "0.5")
    good = dump("--raw", *args).stdout[at]
    r = dump("--library", FAULTY, "--certify", *args, env={"MOIRE_FAULT": fault})
    assert (r.returncode, r.stdout.decode()) == (
        1, f"library differs: 1 of 1000 bytes, the first at {at}: {good ^ 1:02x} from the "
           f"library, {good:02x} here\n"), r.stderr
