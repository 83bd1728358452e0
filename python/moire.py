# SPDX-License-Identifier: MIT
"""Python binding for libmoire through ctypes.

    >>> import moire
    >>> data, result = moire.keystream(16, 0, 0.5)

The library is the one named by $MOIRE_LIBRARY, else the system's
libmoire.so.1, else the one in this repository's build/ directory.
The keystream is deterministic and is not a cipher.
"""
import ctypes
import math
import numbers
import operator
import os

__all__ = ["keystream", "library_path", "SONAME"]

SONAME = "libmoire.so.1"
_BUILD_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           os.pardir, "build", SONAME)


def _load():
    explicit = os.environ.get("MOIRE_LIBRARY")
    if explicit:
        # A library named explicitly must load; falling back would hide it.
        return ctypes.CDLL(explicit), explicit
    errors = []
    for path in (SONAME, os.path.normpath(_BUILD_TREE)):
        try:
            return ctypes.CDLL(path), path
        except OSError as e:
            errors.append(str(e))
    raise OSError("cannot load libmoire: " + "; ".join(errors))


_lib, library_path = _load()
_fn = _lib.moire_keystream_c
_fn.restype = ctypes.c_double
_fn.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32,
                ctypes.c_double]


def _integer(name, value, top):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    value = operator.index(value)
    if not 0 <= value <= top:
        raise ValueError(f"{name} must be in 0..{top}, got {value}")
    return value


def keystream(length, phase_word, angle):
    """Returns (bytes, float): `length` keystream bytes and the last byte's
    unreduced value (`angle` itself when length is 0)."""
    length = _integer("length", length, 2**31 - 1)
    phase_word = _integer("phase_word", phase_word, 2**32 - 1)
    if isinstance(angle, bool) or not isinstance(angle, numbers.Real):
        raise TypeError(f"angle must be a real number, not {type(angle).__name__}")
    angle = float(angle)
    buf = ctypes.create_string_buffer(max(length, 1))
    result = _fn(buf, length, phase_word, angle)
    return buf.raw[:length], result
