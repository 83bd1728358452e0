# SPDX-License-Identifier: MIT
"""moire-dump as a user runs it: its output modes, its self-check and its
answers to bad command lines. MOIRE_DUMP names the program."""
import os
import re
import shlex
import subprocess
import unittest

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


class Modes(unittest.TestCase):
    def test_hex_dump_and_result(self):
        r = dump("16", "0", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "00000000  f5 e3 74 ee 81 45 ba 51  30 28 a6 ac a8 1a 18 37",
            "result: 43575.757659035429 0x1.546f83ebe2956p+15 bits 0x40e546f83ebe2956",
        ])

    def test_numbers_in_hex_and_hex_float_angle(self):
        self.assertEqual(dump("0x10", "0x0", "0x0p+0").stdout,
                         dump("16", "0", "0.0").stdout)
        # The largest phase word, an uppercase prefix, negative angles: not options.
        for args, same in ((("16", "0XFFFFFFFF", "-2e-3"), ("16", "4294967295", "-0.002")),
                           (("8", "0", "-inf"), ("8", "0", "inf")),
                           (("8", "0", "-nan"), ("8", "0", "nan"))):
            with self.subTest(args=args):
                r = dump(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.splitlines()[0], dump(*same).stdout.splitlines()[0])

    def test_raw(self):
        r = dump("--raw", "16", "0", "0")
        self.assertEqual((r.returncode, r.stdout), (0, STREAM16))

    def test_pgm(self):
        r = dump("--pgm", "4", "16", "0", "0")
        self.assertEqual((r.returncode, r.stdout), (0, b"P5\n4 4\n255\n" + STREAM16))

    def test_result_line_shows_the_bits(self):
        # A zero length returns the angle itself, so the bit pattern shows
        # what %g and %a cannot: the sign of zero and a NaN's payload.
        for angle, line in (("-0.0", "result: -0 -0x0p+0 bits 0x8000000000000000"),
                            ("nan(0x123)", "result: nan nan bits 0x7ff8000000000123"),
                            ("-nan(0x5)", "result: -nan -nan bits 0xfff8000000000005"),
                            # a subnormal, accepted and kept
                            ("4e-320", "result: 3.999955468730732e-320 0x0.0000000001fap-1022 "
                                       "bits 0x0000000000001fa0")):
            with self.subTest(angle=angle):
                r = dump("0", "0", angle)
                self.assertEqual((r.returncode, r.stdout.decode()), (0, line + "\n"))

    def test_help(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag=flag):
                r = dump(flag)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.startswith(b"usage: moire-dump"))
                self.assertIn(b"--version", r.stdout)
                self.assertEqual(r.stderr, b"")

    @unittest.skipUnless(os.environ.get("MOIRE_MANPAGE"), "MOIRE_MANPAGE not set")
    def test_manual_page_matches_help(self):
        # The same options, exit statuses and environment as --help.
        with open(os.environ["MOIRE_MANPAGE"]) as f:
            page = f.read().replace("\\-", "-")
        usage = dump("--help").stdout.decode()
        options = set(re.findall(r"(?<![\w-])(--?[a-z]+)", usage))
        self.assertEqual(set(re.findall(r"(?<![\w-])(--?[a-z]+)\b", page)) & options, options)
        # Each option's .TP heading in the OPTIONS section.
        section = page.split(".SH OPTIONS", 1)[1].split(".SH", 1)[0]
        headings = re.findall(r"^\.TP\n(.*)$", section, re.M)
        documented = set(re.findall(r"(?<![\w-])(--?[a-z]+)", " ".join(headings)))
        self.assertEqual(documented, options)
        for status in ("0", "1", "2"):
            self.assertIn(f".B {status}\n", page)
        self.assertIn("MOIRE_LIBRARY", page)
        self.assertIn("not a cipher", page)

    def test_version_names_the_library(self):
        r = dump("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[0], f"moire-dump {VERSION}")
        m = re.fullmatch(r"library: (/\S+) \((libmoire\.so\.\d+)\)", lines[1])
        self.assertIsNotNone(m, lines[1])
        self.assertTrue(os.path.isfile(m.group(1)))
        self.assertEqual(m.group(2), "libmoire.so." + VERSION.split(".")[0])

    def test_check_passes_on_this_platform(self):
        r = dump("--check")
        self.assertEqual(r.returncode, 0, r.stdout)
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^library: /\S+libmoire\.so\.\d+\S* \(libmoire\.so\.\d+\)$")
        self.assertRegex(lines[1], r"^streams: (\d+)/\1 match$")
        self.assertRegex(lines[2], r"^long streams: (8)/\1 match$")
        self.assertRegex(lines[3], r"^results: (\d+)/\1 match$")

    @unittest.skipUnless(os.environ.get("MOIRE_FAULTY_LIBRARIES"), "no faulty libraries")
    def test_check_fails_on_a_faulty_library(self):
        # One flipped bit in a 4 MiB stream; an empty call's result that is
        # not the angle.
        byte, empty = os.environ["MOIRE_FAULTY_LIBRARIES"].split(":")
        for library, named in ((byte, "stream differs: length 4194304"),
                               (empty, "result differs: length 0")):
            with self.subTest(library=library):
                r = dump("--library", library, "--check")
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(named, r.stdout.decode())

    def test_write_errors_fail_in_every_mode(self):
        # Short output fails at the final flush; output larger than stdio's
        # buffer fails in the middle of a write.
        for args in (("16", "0", "0"), ("--raw", "16", "0", "0"), ("--check",),
                     ("--version",), ("--help",), ("--raw", "100000", "0", "0"),
                     ("--pgm", "100", "100000", "0", "0"), ("20000", "0", "0")):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = subprocess.run([*DUMP, *args], stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"write error", r.stderr)


class BadInput(unittest.TestCase):
    CASES = [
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

    def test_bad_arguments(self):
        for args, named in self.CASES:
            with self.subTest(args=args):
                r = dump(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = r.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(named, err)

    def test_unloadable_library(self):
        for library, named in (("/nonexistent/libmoire.so.1", "nonexistent"),
                               ("libm.so.6", "moire_keystream_c")):
            for args in (("16", "0", "0"), ("--check",)):
                with self.subTest(library=library, args=args):
                    r = dump("--library", library, *args)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(r.stderr.decode().count("\n"), 1)
                    self.assertIn(named, r.stderr.decode())

    def test_library_from_environment(self):
        r = dump("16", "0", "0", env={"MOIRE_LIBRARY": "/nonexistent/libmoire.so.1"})
        self.assertEqual(r.returncode, 2)
        self.assertIn("nonexistent", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
