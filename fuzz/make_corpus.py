#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus: one 16-byte input per edge case, in the layout
fuzz_keystream.cpp reads (int32 length, uint32 phase word, angle bits)."""
import os
import struct

MAX = 1.7976931348623157e308
CASES = {
    "zero-length": (0, 0, 0.0),
    "negative-length": (-1, 0, -0.0),
    "int32-min-length-nan-payload": (-2**31, 7, struct.unpack("<d", struct.pack("<Q", 0x7FF4000000000123))[0]),
    "length-1": (1, 0, 0.5),
    "length-2-pi-phase": (2, 2**31, 1.0),
    "length-63": (63, 1, -1.25),
    "length-64-max-phase": (64, 2**32 - 1, 3.0),
    "length-65": (65, 0x9E3779B9, 1e6),
    "length-4096": (4096, 12345, 0.001),
    "subnormal-angle": (100, 5, 5e-324),
    "negative-zero-angle": (9, 3, -0.0),
    "huge-angle": (200, 9, 1e300),
    "overflowing-ripple": (130, 3, MAX / 2),
    "max-angle": (70, 1, MAX),
    "positive-infinity": (16, 0, float("inf")),
    "negative-infinity": (16, 0, float("-inf")),
    "nan-payload": (16, 9, struct.unpack("<d", struct.pack("<Q", 0x7FF800000000BEEF))[0]),
}


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(here, exist_ok=True)
    for name, (length, phase, angle) in CASES.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(struct.pack("<iId", length, phase, angle))


if __name__ == "__main__":
    main()
