#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the stream's pictures and statistical profile for the README and
docs/statistics.md, and prints the profile's tables:

  docs/moire.png       256 x 256 bytes of the stream, one grey pixel each
  docs/histogram.png   the byte histogram, overall and per index mod 8
  docs/cycles.png      the mean and the number of distinct values per cycle
  docs/trends.png      chi-squared against uniform and serial correlation,
                       by length and by angle

    /usr/bin/python3 docs/make_figures.py build/libmoire.so.1

It needs Debian's python3-matplotlib and python3-numpy, loads the library
with ctypes, and writes the same PNG files byte for byte on every run with
the same matplotlib (no timestamp or version is stored in them).
"""
import ctypes
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from pgm_to_png import png  # noqa: E402  (docs/pgm_to_png.py)

HERE = os.path.dirname(os.path.abspath(__file__))
WORD, ANGLE, LENGTH = 0x9E3779B9, 0.5, 1 << 20
LENGTHS = [1 << k for k in range(6, 25, 2)]
ANGLES = [-1000.0, -3.0, 0.0, 0.5, 1.0, 2.0, 10.0, 1e3, 1e6, 1e17]
PNG = {"metadata": {"Software": None}, "dpi": 100}


def loader(path):
    fn = ctypes.CDLL(path).moire_keystream_c
    fn.restype = ctypes.c_double
    fn.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_double]

    def stream(length, word=WORD, angle=ANGLE):
        buf = np.empty(length, dtype=np.uint8)
        fn(buf.ctypes.data, length, word, angle)
        return buf
    return stream


def chi2(data):
    """Chi-squared of the byte counts against uniform (255 degrees of freedom)."""
    counts = np.bincount(data, minlength=256).astype(float)
    expected = len(data) / 256
    return float(((counts - expected) ** 2 / expected).sum())


def serial(data):
    """Correlation of each byte with the next."""
    x = data.astype(float)
    return float(np.corrcoef(x[:-1], x[1:])[0, 1])


def histogram(data):
    fig, axes = plt.subplots(3, 3, figsize=(10, 7.5), sharex=True)
    cells = [("all bytes", data)] + [(f"index mod 8 = {c}", data[c::8]) for c in range(8)]
    for ax, (title, part) in zip(axes.flat, cells):
        ax.bar(range(256), np.bincount(part, minlength=256), width=1.0, color="#345")
        ax.axhline(len(part) / 256, color="#c33", linewidth=0.8)
        ax.set_title(title, fontsize=9)
        ax.tick_params(labelsize=7)
        ax.set_xlim(0, 256)
    fig.suptitle(f"Byte counts, {LENGTH:,} bytes, phase word {WORD:#x}, angle {ANGLE} "
                 "(red: uniform)", fontsize=10)
    fig.tight_layout()
    fig.savefig(os.path.join(HERE, "histogram.png"), **PNG)
    plt.close(fig)


def cycles(data):
    means = [float(data[c::8].mean()) for c in range(8)]
    kinds = [len(np.unique(data[c::8])) for c in range(8)]
    fig, (left, right) = plt.subplots(1, 2, figsize=(9, 3.2))
    left.bar(range(8), means, color="#345")
    left.axhline(127.5, color="#c33", linewidth=0.8)
    left.set(title="mean byte (red: uniform 127.5)", xlabel="index mod 8")
    right.bar(range(8), kinds, color="#345")
    right.set(title="distinct values (of 256)", xlabel="index mod 8", ylim=(0, 256))
    fig.tight_layout()
    fig.savefig(os.path.join(HERE, "cycles.png"), **PNG)
    plt.close(fig)
    return means, kinds


def trends(stream):
    by_length = [(n, stream(n)) for n in LENGTHS]
    by_angle = [(a, stream(LENGTH, angle=a)) for a in ANGLES]
    fig, ((a, b), (c, d)) = plt.subplots(2, 2, figsize=(10, 6))
    a.loglog([n for n, _ in by_length], [chi2(s) / 255 for _, s in by_length], "o-",
             color="#345")
    a.set(title="chi-squared / 255 by length (1: uniform)", xlabel="length")
    b.semilogx([n for n, _ in by_length], [serial(s) for _, s in by_length], "o-",
               color="#345")
    b.set(title="serial correlation by length", xlabel="length")
    labels = [f"{x:g}" for x in ANGLES]
    c.bar(labels, [chi2(s) / 255 for _, s in by_angle], color="#345")
    c.set(title=f"chi-squared / 255 by angle, {LENGTH:,} bytes", yscale="log")
    d.bar(labels, [serial(s) for _, s in by_angle], color="#345")
    d.set(title=f"serial correlation by angle, {LENGTH:,} bytes")
    for ax in (c, d):
        ax.tick_params(axis="x", labelsize=7, rotation=45)
    fig.tight_layout()
    fig.savefig(os.path.join(HERE, "trends.png"), **PNG)
    plt.close(fig)
    return by_length, by_angle


def main(library):
    stream = loader(library)
    with open(os.path.join(HERE, "moire.png"), "wb") as f:
        f.write(png(256, 256, stream(256 * 256).tobytes()))
    data = stream(LENGTH)
    histogram(data)
    means, kinds = cycles(data)
    by_length, by_angle = trends(stream)

    print(f"{LENGTH:,} bytes, phase word {WORD:#x}, angle {ANGLE}: chi-squared "
          f"{chi2(data):,.0f} (255 degrees of freedom), serial correlation "
          f"{serial(data):.4f}, mean {data.mean():.2f}\n")
    print("| index mod 8 | " + " | ".join(str(c) for c in range(8)) + " |")
    print("|---|" + "---:|" * 8)
    print("| mean | " + " | ".join(f"{m:.1f}" for m in means) + " |")
    print("| distinct values | " + " | ".join(str(k) for k in kinds) + " |\n")
    print("| length | chi-squared | serial correlation |")
    print("|---:|---:|---:|")
    for n, s in by_length:
        print(f"| {n:,} | {chi2(s):,.0f} | {serial(s):.4f} |")
    print(f"\n| angle ({LENGTH:,} bytes) | chi-squared | serial correlation | mean |")
    print("|---:|---:|---:|---:|")
    for x, s in by_angle:
        print(f"| {x:g} | {chi2(s):,.0f} | {serial(s):.4f} | {s.mean():.1f} |")


if __name__ == "__main__":
    main(sys.argv[1])
