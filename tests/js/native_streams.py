#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Random arguments for the package's tests, and the native library's
streams for them: the one generator of random cases the JavaScript tests
use.

    python3 native_streams.py cases COUNT SEED      (lines: LENGTH PHASE_WORD ANGLE_BITS)
    python3 native_streams.py LIBRARY COUNT SEED
    python3 native_streams.py LIBRARY - < cases     (lines: LENGTH PHASE_WORD ANGLE_BITS)

With a library, one JSON object per line: the arguments, the bytes in
hex, the stream as the vector files write it and the result's bits.

Lengths run from 0 to 5,000, phase words over all 32 bits, and angles are
of every kind: small, large, huge and tiny, random bit patterns, signed
zeros, infinities, NaNs with any payload, subnormals. Before them come the
cases of CANCELLING.
"""
import ctypes
import json
import random
import sys
from pathlib import Path

# moire_vectors is imported from the source tree, which must stay as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "reference"))
from moire_vectors import bits, from_bits, stream_field  # noqa: E402

SIGN = 1 << 63
# Each kind of angle, drawn from rng.
ANGLE_KINDS = [
    lambda rng: rng.uniform(-4.0, 4.0),
    lambda rng: rng.uniform(-1e4, 1e4),
    lambda rng: rng.uniform(-1e-3, 1e-3),
    lambda rng: rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(-12, 300),
    lambda rng: from_bits(rng.getrandbits(64)),
    # JavaScript's own NaN among the specials.
    lambda rng: rng.choice([0.0, -0.0, float("inf"), float("-inf"), from_bits(0x7FF8000000000000)]),
    # NaNs, quiet or signalling, with any payload and either sign.
    lambda rng: from_bits(0x7FF0000000000000 | rng.getrandbits(52) | 1 | rng.getrandbits(1) << 63),
    lambda rng: from_bits(rng.getrandbits(52) | 1 | rng.getrandbits(1) * SIGN),
    # The smallest subnormals.
    lambda rng: from_bits(rng.randrange(1, 1 << 20) | rng.getrandbits(1) * SIGN),
]


# Where the sum nearly cancels, the result is small beside the others and
# the WebAssembly module's last-bit libm differences weigh most there (95
# and 470 ulp): random draws reach such a case about once in 40,000.
CANCELLING = [
    (2273, 0xA207BD4D, from_bits(0xBF4910CFA8ABD92F)),  # result 13.4
    (1, 0x3F200E89, from_bits(0xD9E0A43FD02224E7)),  # result 4.54
]


def random_cases(count, seed):
    """The cases of CANCELLING, then count random ones."""
    yield from CANCELLING
    rng = random.Random(seed)
    for _ in range(count):
        length = rng.choice([rng.randrange(0, 65), rng.randrange(0, 5001)])
        yield length, rng.getrandbits(32), rng.choice(ANGLE_KINDS)(rng)


def read_cases(lines):
    for line in lines:
        length, phase, angle = line.split()
        yield int(length), int(phase, 0), from_bits(int(angle, 0))


def main(argv):
    if argv[1] == "cases":
        for length, phase, angle in random_cases(int(argv[2]), int(argv[3])):
            print(f"{length} 0x{phase:08x} 0x{bits(angle):016x}")
        return 0
    lib = ctypes.CDLL(argv[1])
    generate = lib.moire_keystream_c
    generate.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_double]
    generate.restype = ctypes.c_double
    cases = read_cases(sys.stdin) if argv[2] == "-" else random_cases(int(argv[2]), int(argv[3]))
    for length, phase, angle in cases:
        out = ctypes.create_string_buffer(max(length, 1))
        result = generate(out, length, phase, angle)
        data = out.raw[:length]
        print(json.dumps({"length": length, "phaseWord": phase, "angleBits": f"0x{bits(angle):016x}",
                          "bytes": data.hex(), "stream": stream_field(data),
                          "resultBits": f"0x{bits(result):016x}"}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
