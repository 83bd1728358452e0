# SPDX-License-Identifier: MIT
"""The rule that decides whether a result matches a committed vector
(reference/moire_vectors.py): bit for bit, but for a length above 0,
where any NaN stands for a wanted NaN. For a length of 0 or less the
result is the angle itself, so a NaN there must be the angle's NaN, sign
and payload included. vectors.h's rule has the same table
(tests/unit/test_vector_rules.cpp).
"""
import os
import sys
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("MOIRE_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE / "reference"))
from moire_vectors import bits, from_bits, result_matches  # noqa: E402

ONE = 0x3FF0000000000000
QUIET_NAN = 0x7FF8000000000000
NAN_WITH_PAYLOAD = 0x7FF8000000000123
NEGATIVE_NAN = 0xFFF8000000000000
NEGATIVE_ZERO = 0x8000000000000000

# (length, result bits, wanted bits, whether they match).
CASES = [
    (16, ONE, ONE, True),
    (16, ONE + 1, ONE, False),              # the last bit
    (16, NEGATIVE_ZERO, 0, False),          # the sign of zero
    (16, QUIET_NAN, NAN_WITH_PAYLOAD, True),  # any NaN for a NaN
    (1, NEGATIVE_NAN, QUIET_NAN, True),
    (16, ONE, QUIET_NAN, False),            # a number for a NaN
    (16, QUIET_NAN, ONE, False),            # a NaN for a number
    (0, NAN_WITH_PAYLOAD, NAN_WITH_PAYLOAD, True),
    (0, QUIET_NAN, NAN_WITH_PAYLOAD, False),  # another payload
    (-1, NEGATIVE_NAN, QUIET_NAN, False),     # another sign
    (-2**31, QUIET_NAN, NAN_WITH_PAYLOAD, False),
    (0, NEGATIVE_ZERO, 0, False),
    (-5, ONE, ONE, True),
    (0, ONE, QUIET_NAN, False),
]


@pytest.mark.parametrize("length,got,want,matches", CASES,
                         ids=[f"{c[0]}:{c[1]:#x}:{c[2]:#x}" for c in CASES])
def test_result_matches(length, got, want, matches):
    assert bits(from_bits(got)) == got  # the NaN kept its payload on the way
    assert result_matches(length, from_bits(got), want) is matches
