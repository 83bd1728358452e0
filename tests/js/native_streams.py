#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The native library's streams for random arguments, for the package's
native comparison: one JSON object per line, with the arguments, the bytes
in hex and the result's bits.

    python3 native_streams.py LIBRARY COUNT SEED
    python3 native_streams.py LIBRARY - < cases     (lines: LENGTH PHASE_WORD ANGLE_BITS)

Lengths run from 0 to 5,000, phase words over all 32 bits, and angles are
small, large, random bit patterns, signed zeros, infinities, NaNs and
subnormals.
"""
import ctypes
import json
import random
import struct
import sys


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def random_angle(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return rng.uniform(-4.0, 4.0)
    if kind == 1:
        return rng.uniform(-1e4, 1e4)
    if kind == 2:
        return rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-12, 300)
    if kind == 3:
        return from_bits(rng.getrandbits(64))
    if kind == 4:
        return rng.choice([0.0, -0.0, float("inf"), float("-inf")])
    if kind == 5:
        return from_bits(0x7FF0000000000000 | rng.getrandbits(52) | 1 | rng.getrandbits(1) << 63)
    if kind == 6:
        return from_bits(rng.getrandbits(52) | 1 | rng.getrandbits(1) << 63)  # subnormal
    return rng.uniform(-1.0, 1.0) * 1e-3


def cases(argv):
    if argv[2] == "-":
        for line in sys.stdin:
            length, phase, angle = line.split()
            yield int(length), int(phase, 0), from_bits(int(angle, 0))
        return
    rng = random.Random(int(argv[3]))
    for _ in range(int(argv[2])):
        length = rng.choice([rng.randrange(0, 65), rng.randrange(0, 5001)])
        yield length, rng.getrandbits(32), random_angle(rng)


def main(argv):
    lib = ctypes.CDLL(argv[1])
    generate = lib.moire_keystream_c
    generate.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_double]
    generate.restype = ctypes.c_double
    for length, phase, angle in cases(argv):
        out = ctypes.create_string_buffer(max(length, 1))
        result = generate(out, length, phase, angle)
        print(json.dumps({"length": length, "phaseWord": phase, "angleBits": f"0x{bits(angle):016x}",
                          "bytes": out.raw[:length].hex(), "resultBits": f"0x{bits(result):016x}"}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
