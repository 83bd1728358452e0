# SPDX-License-Identifier: MIT
"""The certificate (reference/certify.c) against real and planted math
libraries. libm_shim.c, preloaded into certify_probe, moves every sin, cos
and pow result of the library as a test asks; the certificate is computed
in another process, with this machine's libm. The library returns its last
byte's unreduced value, so each call shows one byte's value.

    MOIRE_CERTIFY_PROBE  certify_probe
    MOIRE_LIBM_SHIM      the shim, libm_shim.c built
    MOIRE_LIBRARY_UNDER_TEST  the library
"""
import math
import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "reference"))
sys.path.insert(0, str(HERE.parent / "js"))
from moire_vectors import bits, from_bits  # noqa: E402
from native_streams import random_cases  # noqa: E402  (the one generator of random cases)

PROBE = os.environ.get("MOIRE_CERTIFY_PROBE", "")
SHIM = os.environ.get("MOIRE_LIBM_SHIM", "")
LIBRARY = os.environ.get("MOIRE_LIBRARY_UNDER_TEST", "")
pytestmark = pytest.mark.skipif(not (PROBE and SHIM and LIBRARY),
                                reason="set MOIRE_CERTIFY_PROBE, MOIRE_LIBM_SHIM and "
                                       "MOIRE_LIBRARY_UNDER_TEST")

PI = from_bits(0x400921FB54442D18)
PHI = from_bits(0x3FF9E3779B97F4A8)
GOLDEN_RAD = from_bits(0x4003331FEBFA4BFC)


def word_phase(phase_word):
    return ((phase_word * 2.0**-32) * 2.0) * PI


def spiral_argument(i, length, angle):
    pos = i / (length - 1 if length >= 2 else 1)
    return (i * GOLDEN_RAD) + ((((pos + pos) * PI) / PHI) + angle)


def clamp_fixtures():
    """Streams whose last byte has a sine or cosine of exactly +-1 or an
    argument of 0, each checked to be so with this machine's libm."""
    cases = []
    # Byte 0's beat argument is the angle less the word phase: 0 where they
    # are equal (cos(0) is exactly 1), one step from 0 at the next angle
    # (cos rounds to 1, which the clamp holds the window to).
    for phase_word in (0x9E3779B9, 0xFFFFFFFF, 1):
        for angle in (word_phase(phase_word), math.nextafter(word_phase(phase_word), math.inf)):
            assert math.cos(angle - word_phase(phase_word)) == 1.0
            cases.append((1, phase_word, angle))
    # Byte 1 of 2 whose beat argument is an odd multiple of pi, to a step:
    # its cosine is exactly -1, where (beat * 0.5) + 0.5 is 0, and would be
    # below 0 one step further down.
    for phase_word in (0, 0x9E3779B9, 0x40000000):
        for k in (1, 3, -1):
            angle = k * PI + PI + word_phase(phase_word) - (2.0 * PI) / PHI
            sweep = ((2.0 * PI) / PHI) + angle
            assert math.cos(sweep - (PI + word_phase(phase_word))) == -1.0
            cases.append((2, phase_word, angle))
        # And byte 0, where SIB is 0: the envelope is 0, and the floor acts.
        cases.append((1, phase_word, word_phase(phase_word) + PI))
    # Byte 7 of 8 whose spiral argument is within 1e-8 of an odd multiple of
    # pi / 2: its sine is exactly +-1, and the base exactly 1.
    for k in range(6):
        angle = (PI / 2 + k * PI) - 7 * GOLDEN_RAD - ((2.0 * PI) / PHI)
        assert abs(math.sin(spiral_argument(7, 8, angle))) == 1.0
        cases.append((8, 0x12345678, angle))
    # Byte 0 alone, whose spiral argument is the angle, near pi / 2: sines
    # of 1 and its first four predecessors, whose bases come within a step
    # or two of 1, where a power can round to 1 and its window reach above.
    target = 1.0
    for _ in range(5):
        angle = PI / 2 + math.sqrt(2 * (1 - target))
        for _ in range(1000):
            if math.sin(angle) == target:
                break
            angle = math.nextafter(angle, 4.0 if math.sin(angle) > target else 0.0)
        assert math.sin(angle) == target
        cases.append((1, 0x9E3779B9, angle))
        target = math.nextafter(target, 0.0)
    # A sine 1.5 * 2^21 steps below 1: at ULPS 2^20 its window ends below 1,
    # the base's power rounds to within the window of 1, and its window
    # reaches above 1, where no power of a base below 1 lies.
    angle = PI / 2 + math.sqrt(3 * 2.0**-32)
    assert 1 - 2.0**-31 < math.sin(angle) < 1 - 2.0**-32
    cases.append((1, 0x9E3779B9, angle))
    # Angle 0: every ripple argument is 0, and byte 0's spiral argument.
    cases += [(1, 0, 0.0), (8, 7, 0.0), (8, 7, -0.0)]
    return cases


def case_lines(cases):
    return "".join(f"{n} 0x{p:08x} 0x{bits(a):016x}\n" for n, p, a in cases)


def library(cases, shim=None, seed=1, counts=None):
    """[(result, bytes)] of each case from the library, under the shim's
    mode when one is named (MOIRE_SHIM), else under libm's own."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("MOIRE_SHIM", "LD_PRELOAD"))}
    if shim:
        env.update(LD_PRELOAD=SHIM, MOIRE_SHIM=shim, MOIRE_SHIM_SEED=str(seed))
        if counts:
            env["MOIRE_SHIM_COUNTS"] = str(counts)
    r = subprocess.run([PROBE, "library", LIBRARY], input=case_lines(cases), env=env,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    out = []
    for line in r.stdout.splitlines():
        result, data = line.split()
        out.append((from_bits(int(result, 16)), b"" if data == "-" else bytes.fromhex(data)))
    assert len(out) == len(cases)
    return out


def certificate(cases, ulps=1):
    """For each case, ({index: (low, high)} of its undetermined bytes,
    (low, high, own value) of its last byte or None), from the certificate
    with this machine's libm. The probe fails where this machine's own
    value of any byte lies outside its bounds."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    r = subprocess.run([PROBE, "bounds", str(ulps)], input=case_lines(cases), env=env,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    out = []
    for line in r.stdout.splitlines():
        *undetermined, last = line.split()
        named = {}
        for entry in undetermined:
            i, low, high = entry.split(":")
            named[int(i)] = (from_bits(int(low, 16)), from_bits(int(high, 16)))
        ends = last.split(":")[1:]
        out.append((named, None if ends == ["-"] else tuple(from_bits(int(e, 16)) for e in ends)))
    assert len(out) == len(cases)
    return out


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or bits(a) == bits(b)


def within(value, low, high):
    return math.isnan(value) if math.isnan(low) else low <= value <= high


def bytes_between(low, high):
    """The bytes a value in [low, high] gives (values are >= 0)."""
    if math.isnan(low):
        return {0}
    top = min(int(high), 2**31 - 1) if high < 2**31 else 2**31 - 1
    found = {n % 256 for n in range(int(low), min(top, int(low) + 256) + 1)} \
        if low < 2**31 else set()
    return found | ({0} if high >= 2**31 else set())


def shim_counts(path):
    words = path.read_text().split()
    return int(words[1]), int(words[3])


FIXTURES = clamp_fixtures()
ATTAINING_CASES = FIXTURES + list(random_cases(2000, 35))


# The library under the shims that move every result to an edge of the
# window returns, bit for bit, the certificate's bound for its last byte:
# the bounds are tight as well as sound; at ULPS 1, the faithful window,
# and at 2^20, whose window is 2^21 - 1 steps. Under libm's own results it
# returns the certificate's own value of that byte, which the probe holds
# within the bounds for every byte.
@pytest.mark.parametrize("direction,ulps", [("up", 1), ("down", 1), (None, 1),
                                            ("up", 2**20), ("down", 2**20)])
def test_bound_attaining_shims_return_the_bounds(direction, ulps):
    certified = certificate(ATTAINING_CASES, ulps)
    got = library(ATTAINING_CASES, direction and (direction if ulps == 1 else
                                                  f"{direction}:{2 * ulps - 1}"))
    which = {"up": 1, "down": 0, None: 2}[direction]
    wrong = [(case, result, last[which])
             for case, (result, _), (_, last) in zip(ATTAINING_CASES, got, certified)
             if last is not None and not same(result, last[which])]
    assert not wrong, f"{len(wrong)} of {len(ATTAINING_CASES)}, first {wrong[0]}"


# A random shim of one step either way, a faithful library of its own
# kind, over more than 10^7 bytes: it moves most results, and no byte the
# certificate proved changes; each result stays within its bounds.
def test_random_one_step_shim_changes_no_proven_byte(tmp_path):
    cases = list(random_cases(2000, 36)) + [(1 << 21, p, a) for p, a in (
        (0x9E3779B9, 0.5), (0, 0.0), (0xDEADBEEF, -1234.5), (0x80000000, 3e5))]
    assert sum(max(n, 0) for n, _, _ in cases) >= 10**7
    counts = tmp_path / "counts"
    plain, moved = library(cases), library(cases, "random:1", seed=7, counts=counts)
    calls, changed_results = shim_counts(counts)
    assert changed_results > calls // 2, (calls, changed_results)
    certified = certificate(cases)
    for case, (_, want), (result, got), (named, last) in zip(cases, plain, moved, certified):
        changed = [i for i in range(len(want)) if want[i] != got[i]] if want != got else []
        assert set(changed) <= set(named), (case, changed)
        assert last is None or within(result, last[0], last[1]), case


# A shim of K steps on sin, spiral and ripple alike, which no faithful
# library is: it changes bytes, and each one it changes is one the
# certificate at ULPS K + 1 names (the shim moves this machine's results,
# each already up to a step from the true value), with a byte its bounds
# allow; each result lies within its bounds. At K = 2^61 a sine's window
# crosses 0 by far.
@pytest.mark.parametrize("width", [2**30, 2**61])
def test_wide_shim_on_sin_changes_only_named_bytes(width):
    cases = [(100000, 0x9E3779B9, 0.5)] + list(random_cases(300, 37))
    plain = library(cases)
    moved = library(cases, f"random:{width}:s", seed=11)
    certified = certificate(cases, width + 1)
    total = 0
    for case, (_, want), (result, got), (named, last) in zip(cases, plain, moved, certified):
        changed = [i for i in range(len(want)) if want[i] != got[i]] if want != got else []
        total += len(changed)
        assert set(changed) <= set(named), (case, sorted(set(changed) - set(named))[:5])
        for i in changed:
            assert got[i] in bytes_between(*named[i]), (case, i, named[i], got[i])
        assert last is None or within(result, last[0], last[1]), (case, result, last)
    assert total > 0, "the shim changed no byte"
