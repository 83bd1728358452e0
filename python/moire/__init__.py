# SPDX-License-Identifier: MIT
"""moire: a deterministic keystream from a closed-form IEEE-754 formula.

    >>> import moire
    >>> data, last = moire.keystream(16, 0x9E3779B9, 0.5)
    >>> buf = bytearray(1000)
    >>> last = moire.keystream_into(buf, 0x9E3779B9, 0.5)

keystream(length, phase_word, angle) -> (bytes, float)
    A new stream of `length` bytes and the last byte's unreduced value
    (`angle` itself when length is 0).

keystream_into(buffer, phase_word, angle) -> float
    Writes buffer.nbytes bytes (all of it, whatever its shape) into any
    writable, C-contiguous buffer of bytes, format 'B', 'b' or 'c'
    (bytearray, memoryview slice, mmap, NumPy uint8 or int8 array), in
    place, and returns the last byte's unreduced value.

certify(length, phase_word, angle, ulps=1) -> list of (int, float, float)
    Proves that each byte of that stream is the same under every faithful
    math library (each sin, cos and pow result less than one step of the
    binary64 number line from the true value), or with ulps, under every
    one whose results are less than ulps steps from it. [] when every byte
    is; otherwise (index, low, high) for each byte that could differ, with
    the bounds of its unreduced value. See docs/reproducibility.md.

Every argument may also be given by name.

Errors:
    TypeError      length or phase_word not an int (bools too); angle not a
                   real number; buffer not a buffer, read-only, or with
                   items other than bytes (a NumPy bool array, say); ulps
                   not an int; an argument missing, repeated or unknown
    ValueError     length outside 0..2**31 - 1; phase_word outside
                   0..2**32 - 1; ulps outside 1..2**62; buffer not
                   C-contiguous or longer than 2**31 - 1 bytes
    OverflowError  angle an int too large for a double (10**400)

All three release the GIL while they compute. The generator is compiled
into this package; it never loads a system libmoire. The keystream is not a
cipher: never use it to protect secrets.
"""
from ._moire import __version__, certify, keystream, keystream_into

__all__ = ["__version__", "certify", "keystream", "keystream_into"]
