# SPDX-License-Identifier: MIT
"""The committed vectors' reader for Python: the format that vectors.h
describes, the FNV-1a digest of long streams and the rule for results.

    from moire_vectors import load, stream_field, result_matches

Each case is (length, phase_word, angle, stream, result_bits), with the
angle as a float and the stream field as written in the file.
"""
import math
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Streams longer than this are written as their digest.
MAX_HEX_LENGTH = 64


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def load(name="vectors.txt"):
    """The cases of reference/NAME: vectors.txt or long_streams.txt."""
    cases = []
    for line in (HERE / name).read_text().splitlines():
        if line and not line.startswith("#"):
            length, phase, angle, stream, result = line.split()
            cases.append((int(length), int(phase, 16), from_bits(int(angle, 16)), stream,
                          int(result, 16)))
    return cases


def stream_field(data):
    """How the file writes these bytes."""
    if len(data) > MAX_HEX_LENGTH:
        return f"fnv1a64:{fnv1a64(data):016x}"
    return data.hex() or "-"


def result_matches(length, got, want_bits):
    """A NaN result matches any NaN, except that a length of 0 or less
    returns the angle itself, whose bits must match exactly."""
    if length > 0 and math.isnan(from_bits(want_bits)):
        return math.isnan(got)
    return bits(got) == want_bits
