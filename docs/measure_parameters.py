#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures how the phase word and the angle act on the stream, for the
README's "Choosing phase words and angles": the spacing two words or two
angles need for their streams to differ, how many distinct streams a run
of words gives, plainly numbered and spread by an odd multiplier, and from
which angle on the stream stops depending on its length and phase word;
and how close together the spread words of N stream numbers can come.

    python3 docs/measure_parameters.py build/libmoire.so.1
    python3 docs/measure_parameters.py --spacing

It loads the library with ctypes (any Python 3 will do), runs calls on
every core (ctypes releases the GIL) and prints Markdown tables. The pairs
come from a fixed seed, so a rerun prints the same figures. With
--spacing it prints only the spacing of the spread words, which needs no
library.
"""
import concurrent.futures
import ctypes
import math
import os
import random
import sys

PAIRS = 2000           # random pairs per spacing: 99.9 % is at most 2 alike
SPREAD = 0x9E3779B9    # 2^32 / golden ratio, odd: word = n * SPREAD mod 2^32
SPACING_N = 65536      # the spacing holds for every N from 2 to this


def load(path):
    fn = ctypes.CDLL(path).moire_keystream_c
    fn.restype = ctypes.c_double
    fn.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_double]

    def stream(length, phase_word, angle):
        buf = ctypes.create_string_buffer(length)
        fn(buf, length, phase_word, angle)
        return buf.raw
    return stream


def differing(pool, stream, length, pairs):
    """How many of the (a, b) parameter pairs give different streams."""
    def one(pair):
        (pa, aa), (pb, ab) = pair
        return stream(length, pa, aa) != stream(length, pb, ab)
    return sum(pool.map(one, pairs, chunksize=16))


def smallest_spacing(pool, stream, length, pairs_for, spacings):
    """The first spacing at which 99.9 % of pairs differ, with the share of
    pairs that differ at the smallest spacing."""
    first = None
    for d in spacings:
        share = differing(pool, stream, length, pairs_for(d)) / PAIRS
        first = share if first is None else first
        if share >= 0.999:
            return d, first
    return None, first


def distinct(pool, stream, length, words, angle=0.5):
    return len(set(pool.map(lambda w: stream(length, w, angle), words, chunksize=256)))


def spacing(n_max=SPACING_N):
    """The spread words of stream numbers 0 .. N-1 lie on a turn of 2^32.
    Words n and m are (n - m) * SPREAD apart, so the closest two among N
    words are the d < N whose d * SPREAD comes nearest a whole turn; a
    running minimum over d gives every N at once. Returns the least c with
    two decimals such that for every N from 2 to n_max the closest two are
    at least 2^32 / (c N) apart, the N where they come closest to that,
    and how far apart they are there."""
    closest, worst_n, worst_gap = 2**32, None, None
    for n in range(2, n_max + 1):
        w = (n - 1) * SPREAD % 2**32
        closest = min(closest, w, 2**32 - w)
        if worst_n is None or n * closest < worst_n * worst_gap:
            worst_n, worst_gap = n, closest
    hundredths = -(-100 * 2**32 // (worst_n * worst_gap))  # rounded up
    return hundredths / 100, worst_n, worst_gap


def print_spacing():
    c, n, gap = spacing()
    print(f"Phase words n * 0x{SPREAD:X} mod 2^32 for n = 0 .. N-1, every N from 2 to "
          f"{SPACING_N:,}: the closest two are at least 2^32 / ({c:.2f} N) apart. "
          f"They come nearest that at N = {n:,}, {gap:,} apart.")


def main(library):
    stream = load(library)
    rng = random.Random(20261224)
    words = [rng.getrandbits(32) for _ in range(PAIRS)]
    angles = [rng.uniform(-4.0, 4.0) for _ in range(PAIRS)]
    lengths = [16, 256, 4096, 65536]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        print("Phase words p and p + d (mod 2^32), angle 0.5, "
              f"{PAIRS} random p per spacing d = 2^k:\n")
        print("| length | p and p + 1 differ | smallest d where 99.9 % differ |")
        print("|---:|---:|---:|")
        for length in lengths:
            d, first = smallest_spacing(
                pool, stream, length,
                lambda d: [((p, 0.5), ((p + d) % 2**32, 0.5)) for p in words],
                [2**k for k in range(32)])
            print(f"| {length:,} | {first:.1%} | 2^{d.bit_length() - 1} |")

        print(f"\nAngles a and a + d, phase word {SPREAD:#x}, {PAIRS} random a in "
              "[-4, 4] per spacing d = 10^-k:\n")
        print("| length | smallest d where 99.9 % differ |")
        print("|---:|---:|")
        for length in lengths:
            d, _ = smallest_spacing(
                pool, stream, length,
                lambda d: [((SPREAD, a), (SPREAD, a + d)) for a in angles],
                [10.0**-k for k in range(16, -1, -1)])
            print(f"| {length:,} | 1e{round(math.log10(d))} |")

        print("\nDistinct streams (angle 0.5) among N phase words, numbered "
              f"0 .. N-1 and spread as n * {SPREAD:#x} mod 2^32:\n")
        print("| length | N | words 0 .. N-1 | n * 0x9E3779B9 |")
        print("|---:|---:|---:|---:|")
        for length, n in ((16, 4096), (1000, 4096), (16, 65536), (1000, 65536),
                          (16, 1 << 20)):
            plain = distinct(pool, stream, length, range(n))
            spread = distinct(pool, stream, length, [k * SPREAD % 2**32 for k in range(n)])
            print(f"| {length:,} | {n:,} | {plain:,} | {spread:,} |")

        print("\nHuge angles (phase words 0 and 0x9E3779B9, lengths 2 to 1,000):\n")
        print("| angle | the n-byte stream is a prefix of the (n+1)-byte one | "
              "the phase word changes the stream |")
        print("|---:|---|---|")
        for k in (0, 10, 15, 16, 17, 18, 20, 25, 26, 27, 30, 100, 300):
            a = 10.0**k
            prefix = all(stream(n + 1, SPREAD, a)[:n] == stream(n, SPREAD, a)
                         for n in (2, 16, 100, 1000))
            word = stream(1000, 0, a) != stream(1000, SPREAD, a)
            print(f"| 1e{k} | {'yes' if prefix else 'no'} | {'yes' if word else 'no'} |")

    print()
    print_spacing()


if __name__ == "__main__":
    if sys.argv[1:] == ["--spacing"]:
        print_spacing()
    else:
        main(sys.argv[1])
