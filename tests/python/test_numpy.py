# SPDX-License-Identifier: MIT
"""NumPy scalars as arguments: its integers and floats pass as ints and
floats, its bool is refused as a bool is, although it has __index__ and
__float__.

The extension knows NumPy's bool by its type's name, numpy.bool_ up to
NumPy 1 and numpy.bool from NumPy 2 on; stand-ins of each name show both
refused whichever NumPy is installed, or none.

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


def stand_in(name):
    """An object of a type named name that passes as 1 or 1.0, as NumPy's
    bool would if it were not refused."""
    return type(name, (), {"__index__": lambda self: 1, "__float__": lambda self: 1.0})()


# (position, the message when that argument is NumPy's bool).
POSITIONS = [(0, "length must be an integer, not {}"),
             (1, "phase_word must be an integer, not {}"),
             (2, "angle must be a real number, not {}")]


@pytest.mark.parametrize("name", ["numpy.bool_", "numpy.bool"])
@pytest.mark.parametrize("position,message", POSITIONS, ids=["length", "phase_word", "angle"])
def test_numpy_bool_of_either_name_is_refused(name, position, message):
    args = [16, 7, 0.5]
    args[position] = stand_in(name)
    with pytest.raises(TypeError) as raised:
        moire.keystream(*args)
    assert str(raised.value) == message.format(name)
    if position > 0:
        buf = bytearray(b"\xa5" * 16)
        with pytest.raises(TypeError) as raised:
            moire.keystream_into(buf, *args[1:])
        assert str(raised.value) == message.format(name)
        assert buf == bytearray(b"\xa5" * 16)


def test_a_stand_in_of_another_name_passes():
    # The refusal above is by name: the same object named otherwise is 1.
    assert moire.keystream(stand_in("numpy.int_"), stand_in("numpy.uint32"), 0.5) == \
        moire.keystream(1, 1, 0.5)
    assert moire.keystream(1, 0, stand_in("numpy.float_")) == moire.keystream(1, 0, 1.0)
