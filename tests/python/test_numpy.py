# SPDX-License-Identifier: MIT
"""NumPy scalars as arguments: its integers and floats pass as ints and
floats, its bool is refused as a bool is, although it has __index__ and
__float__.

Skipped without NumPy, except under CI=true, where the test command has
installed it (python3-numpy) and a missing NumPy is a failure.
"""
import os

import pytest

import moire


@pytest.fixture(scope="module")
def np():
    try:
        import numpy
    except ImportError:
        if os.environ.get("CI") == "true":
            pytest.fail("CI=true, but NumPy is missing (apt-get install python3-numpy)")
        pytest.skip("NumPy is not installed")
    return numpy


def test_numpy_numbers_pass_as_python_numbers(np):
    plain = (16, 0x9E3779B9, 0.5)
    expected = moire.keystream(*plain)
    for args in ((np.int64(16), 0x9E3779B9, 0.5), (16, np.uint32(0x9E3779B9), 0.5),
                 (16, 0x9E3779B9, np.float64(0.5)), (16, 0x9E3779B9, np.float32(0.5))):
        assert moire.keystream(*args) == expected, args
        buf = bytearray(16)
        assert moire.keystream_into(buf, *args[1:]) == expected[1], args
        assert bytes(buf) == expected[0], args


@pytest.mark.parametrize("position", [0, 1, 2], ids=["length", "phase_word", "angle"])
def test_numpy_bool_is_refused_as_a_bool(np, position):
    for value in (np.True_, np.False_):
        args = [16, 7, 0.5]
        args[position] = value
        with pytest.raises(TypeError, match="not numpy.bool"):
            moire.keystream(*args)
        if position > 0:  # keystream_into takes the length from the buffer
            buf = bytearray(b"\xa5" * 16)
            with pytest.raises(TypeError, match="not numpy.bool"):
                moire.keystream_into(buf, *args[1:])
            assert buf == bytearray(b"\xa5" * 16)
