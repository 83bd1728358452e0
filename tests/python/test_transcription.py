# SPDX-License-Identifier: MIT
"""The installed package against a Python transcription of the formula.
Python floats are binary64 and its math module calls the same libm, so the
bytes and the results must agree exactly.
"""
import math
import os
import sys
from pathlib import Path

import moire
import pytest

SOURCE = Path(os.environ.get("MOIRE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE / "reference"))
from moire_vectors import bits, from_bits  # noqa: E402

PHI = from_bits(0x3FF9E3779B97F4A8)
PI = from_bits(0x400921FB54442D18)
GOLDEN_RAD = from_bits(0x4003331FEBFA4BFC)
GOLDEN_DEG = from_bits(0x4061303F9A649FE8)

SEEDS = [math.sqrt(k + 2) for k in range(64)]
SIB = [k / 8 for k in range(8)]
FIB = [1.0, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0, 21.0]
PRIMES = [2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0]


def sin(x):  # math.sin raises for infinities where C returns NaN
    return math.sin(x) if math.isfinite(x) else math.nan


def cos(x):
    return math.cos(x) if math.isfinite(x) else math.nan


def byte_value(i, length, phase_word, angle):
    """The unreduced value of byte i of a stream of length bytes."""
    span = float(length - 1) if length >= 2 else 1.0
    word_phase = ((phase_word * 2.0**-32) * 2.0) * PI
    cycle, seed_index = i % 8, i % 64
    pos = i / span
    sweep = (((pos + pos) * PI) / PHI) + angle
    spiral = sin((i * GOLDEN_RAD) + sweep)
    base = (abs(spiral) * 0.7) + 0.3
    exponent = (cycle + 2) * 0.125
    shape = math.pow(base, exponent)
    beat = cos(sweep - ((pos * PI) + word_phase))
    ripple = sin(SEEDS[seed_index] * angle)
    envelope = (0.05 * SIB[cycle]) + (((abs(ripple) * 0.1) + 0.9) *
                                      ((beat * 0.5) + 0.5))
    gain = 1e-9 if 1e-9 > envelope else envelope
    magnitude = math.sqrt(((2.0**(cycle + 1) * (PHI * FIB[cycle])) *
                           PRIMES[cycle]) * gain)
    return (shape * magnitude) * GOLDEN_DEG


def reduce(value):
    return int(value) & 0xFF if math.isfinite(value) and value < 2.0**31 else 0


def transcription(length, phase_word, angle):
    if length <= 0:
        return b"", angle
    values = [byte_value(i, length, phase_word, angle) for i in range(length)]
    return bytes(reduce(v) for v in values), values[-1]


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or bits(a) == bits(b)


HUGE = 1.7976931348623157e308 / 2


@pytest.mark.parametrize("length", [1, 2, 9, 64, 65, 1000])
@pytest.mark.parametrize("phase_word", [0, 1, 2**31, 2**32 - 1])
def test_matches_transcription(length, phase_word):
    for angle in (0.0, -0.0, 5e-324, 0.75, -3.5, 1e10, HUGE, math.inf, math.nan):
        got = moire.keystream(length, phase_word, angle)
        want = transcription(length, phase_word, angle)
        assert got[0] == want[0], angle
        assert same(got[1], want[1]), (angle, got[1], want[1])


def test_zero_length_returns_angle():
    data, result = moire.keystream(0, 5, -0.0)
    assert data == b""
    assert bits(result) == bits(-0.0)
