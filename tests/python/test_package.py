# SPDX-License-Identifier: MIT
"""The installed moire package as a Python host uses it: the committed
vectors, writing into every kind of buffer, the answer to every bad input,
and threads. Run with pytest from outside the source tree, so that the
installed package is the one imported.

MOIRE_SOURCE_DIR names the source tree, for reference/ (the vectors and
their reader); by default the one this file is in. MOIRE_DUMP, if set, is
a moire-dump to compare with.
"""
import array
import ctypes
import inspect
import math
import mmap
import os
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import moire

try:
    import numpy as np
except ImportError:  # the NumPy cases are left out
    np = None

SOURCE = Path(os.environ.get("MOIRE_SOURCE_DIR", Path(__file__).resolve().parents[2]))


sys.path.insert(0, str(SOURCE / "reference"))
from moire_vectors import bits, load, result_matches, stream_field  # noqa: E402


def test_version_is_the_headers():
    header = (SOURCE / "include" / "moire" / "keystream.h").read_text()
    assert f'#define MOIRE_VERSION_STRING "{moire.__version__}"' in header


def test_imported_from_the_installed_package():
    # Not the source tree's python/moire, which has no extension module.
    assert SOURCE / "python" not in Path(moire.__file__).resolve().parents


@pytest.mark.parametrize("name", ["vectors.txt", "long_streams.txt"])
def test_committed_vectors(name):
    for length, phase, angle, stream, result_bits in load(name):
        # Negative lengths are not a Python length: the C contract for them
        # (write nothing, return the angle) is what length 0 gives.
        data, result = moire.keystream(max(length, 0), phase, angle)
        assert stream_field(data) == stream, (length, phase, angle.hex())
        assert result_matches(length, result, result_bits), (length, phase, angle.hex())


@pytest.mark.skipif("MOIRE_DUMP" not in os.environ, reason="MOIRE_DUMP not set")
def test_same_bytes_as_moire_dump():
    raw = subprocess.run([os.environ["MOIRE_DUMP"], "--raw", "1000", "0x9E3779B9", "0.5"],
                         check=True, capture_output=True).stdout
    assert moire.keystream(1000, 0x9E3779B9, 0.5)[0] == raw


# certify proves every committed vector (test_dump.py has moire-dump prove
# the long streams too).
def test_certify_proves_the_committed_vectors():
    for length, phase, angle, _, _ in load("vectors.txt"):
        assert moire.certify(max(length, 0), phase, angle) == [], (length, phase, angle.hex())


# Under a wide bound, the bytes that could differ, in index order, each
# with bounds whose bytes hold this build's own; the same as moire-dump's.
def test_certify_names_the_bytes_that_could_differ():
    args = (100000, 0x9E3779B9, 0.5)
    found = moire.certify(*args, ulps=2**30 + 1)
    data, _ = moire.keystream(*args)
    assert len(found) > 10 and [i for i, _, _ in found] == sorted({i for i, _, _ in found})
    for i, low, high in found:
        assert type(i) is int and 0 <= low < high and int(low) != int(high), (i, low, high)
        assert data[i] in {n % 256 for n in range(int(low), int(high) + 1)}, (i, low, high)
    assert moire.certify(length=100000, phase_word=0x9E3779B9, angle=0.5, ulps=2**30 + 1) == found
    assert moire.certify(*args) == []
    if "MOIRE_DUMP" in os.environ:
        out = subprocess.run([os.environ["MOIRE_DUMP"], f"--certify={2**30 + 1}", "100000",
                              "0x9E3779B9", "0.5"], capture_output=True, text=True).stdout
        named = [line.split()[:3] for line in out.splitlines()]
        assert [(int(i), float.fromhex(low), float.fromhex(high)) for i, low, high in named] == \
            found


# The certificate is computed in the default floating-point mode whatever
# mode the caller's thread is in, as the library's calls are, and hands
# the caller's mode back: rounding upward would move its bounds.
@pytest.mark.skipif(not (sys.platform.startswith("linux") and os.uname().machine == "x86_64"),
                    reason="FE_UPWARD's value is x86-64's")
def test_certify_in_the_default_mode_whatever_the_callers():
    libm = ctypes.CDLL("libm.so.6")
    fe_upward, fe_tonearest = 0x800, 0
    args = (100000, 0x9E3779B9, 0.5)
    wanted = moire.certify(*args, ulps=2**30 + 1)
    assert libm.fesetround(fe_upward) == 0
    try:
        found = moire.certify(*args, ulps=2**30 + 1)
        mode = libm.fegetround()
    finally:
        libm.fesetround(fe_tonearest)
    assert mode == fe_upward, "the caller's mode is handed back"
    assert found == wanted


def writable_buffers(n):
    """(name, buffer, bytes-of-buffer) for each kind of writable buffer."""
    backing = bytearray(n + 10)
    yield "bytearray", bytearray(n), bytes
    yield "memoryview slice", memoryview(backing)[5:5 + n], bytes
    yield "array('B')", array.array("B", bytes(n)), bytes
    yield "mmap", mmap.mmap(-1, n), lambda b: b[:]
    yield "ctypes char array", (ctypes.c_char * n)(), lambda c: c.raw
    # ctypes gives its byte arrays a byte-order prefix: '<B' and '<b'.
    yield "ctypes c_ubyte array", (ctypes.c_ubyte * n)(), bytes
    yield "ctypes c_byte array", (ctypes.c_byte * n)(), bytes
    if np is not None:
        yield "numpy uint8", np.zeros(n, dtype=np.uint8), lambda a: a.tobytes()
        yield "numpy int8 slice", np.zeros(n + 4, dtype=np.int8)[2:2 + n], lambda a: a.tobytes()


@pytest.mark.parametrize("n", [1, 64, 1000])
def test_keystream_into_every_buffer_kind(n):
    want, want_result = moire.keystream(n, 0x9E3779B9, 0.5)
    for name, buf, to_bytes in writable_buffers(n):
        result = moire.keystream_into(buf, 0x9E3779B9, 0.5)
        assert to_bytes(buf) == want, name
        assert bits(result) == bits(want_result), name


@pytest.fixture(scope="module")
def testbuffer():
    """CPython's _testbuffer, whose ndarray exports any struct format."""
    return pytest.importorskip("_testbuffer", reason="this Python lacks _testbuffer")


def exported(testbuffer, fmt, n):
    """A writable buffer of n items of format fmt, exported as written."""
    item = {"c": b"\xa5", "?": True}.get(fmt[-1], 0x25)
    buf = testbuffer.ndarray([item] * n, shape=[n], format=fmt, flags=testbuffer.ND_WRITABLE)
    assert memoryview(buf).format == fmt
    return buf


# For a one-byte item every byte-order prefix means the same, and struct
# knows five: native, standard native, little, big and network order.
@pytest.mark.parametrize("fmt", [order + item for item in "Bbc" for order in "@=<>!"])
def test_keystream_into_bytes_with_any_byte_order_prefix(testbuffer, fmt):
    buf = exported(testbuffer, fmt, 24)
    want, want_result = moire.keystream(24, 7, 0.5)
    assert bits(moire.keystream_into(buf, 7, 0.5)) == bits(want_result)
    assert buf.tobytes() == want


# Items that are not bytes, prefix or none, with the same message.
@pytest.mark.parametrize("fmt", ["<H", "!?", "?", "=h", ">?"])
def test_keystream_into_refuses_other_items_whatever_their_prefix(testbuffer, fmt):
    buf = exported(testbuffer, fmt, 4)
    before = buf.tobytes()
    with pytest.raises(TypeError) as raised:
        moire.keystream_into(buf, 0, 0.5)
    assert str(raised.value) == "buffer items must be bytes (format 'B', 'b' or 'c')"
    assert buf.tobytes() == before


class PyBuffer(ctypes.Structure):
    """Py_buffer, as CPython's Include/pybuffer.h lays it out."""
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.c_void_p), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int),
                ("ndim", ctypes.c_int), ("format", ctypes.c_void_p),
                ("shape", ctypes.c_void_p), ("strides", ctypes.c_void_p),
                ("suboffsets", ctypes.c_void_p), ("internal", ctypes.c_void_p)]


@pytest.fixture(scope="module")
def format_exporter():
    """A class whose objects export n writable one-byte items under any
    format string, or with none (NULL): what _testbuffer cannot make, since
    it takes the item size from the format. Its buffer slot is a ctypes
    callback on a type made with PyType_FromSpec."""
    fill = ctypes.pythonapi.PyBuffer_FillInfo
    fill.argtypes = [ctypes.POINTER(PyBuffer), ctypes.py_object, ctypes.c_void_p,
                     ctypes.c_ssize_t, ctypes.c_int, ctypes.c_int]

    @ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int)
    def getbuffer(exporter, view, flags):
        # Filled as bytes with format "B" or none, as flags ask; then the
        # exporter's own format, whatever the flags.
        if fill(view, exporter, ctypes.addressof(exporter.data), len(exporter.data), 0, flags):
            return -1
        view.contents.format = None if exporter.format is None else \
            ctypes.addressof(exporter.format)
        return 0

    class Slot(ctypes.Structure):
        _fields_ = [("slot", ctypes.c_int), ("pfunc", ctypes.c_void_p)]

    class PyTypeSpec(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("basicsize", ctypes.c_int),
                    ("itemsize", ctypes.c_int), ("flags", ctypes.c_uint),
                    ("slots", ctypes.POINTER(Slot))]

    bf_getbuffer, basetype = 1, 1 << 10  # Py_bf_getbuffer, Py_TPFLAGS_BASETYPE
    slots = (Slot * 2)(Slot(bf_getbuffer, ctypes.cast(getbuffer, ctypes.c_void_p)), Slot(0, None))
    type_spec = PyTypeSpec(b"test_package.Exporter", object.__basicsize__, 0, basetype, slots)
    ctypes.pythonapi.PyType_FromSpec.argtypes = [ctypes.POINTER(PyTypeSpec)]
    ctypes.pythonapi.PyType_FromSpec.restype = ctypes.py_object
    base = ctypes.pythonapi.PyType_FromSpec(ctypes.byref(type_spec))

    class Exporter(base):
        def __init__(self, fmt, n):
            self.data = (ctypes.c_char * n)(*b"\xa5" * n)
            # "\0B" after the string: a reader that steps past its end
            # finds a byte format there.
            self.format = None if fmt is None else ctypes.create_string_buffer(fmt + b"\0B")

    Exporter.keep = getbuffer, slots, type_spec  # alive as long as the class
    return Exporter


# Formats _testbuffer cannot export. None is NULL, which the buffer
# protocol reads as "B", as memoryview does; "" and a lone byte-order
# prefix describe no item at all to struct, so not the one-byte items
# the exporter claims: memoryview cannot index such a buffer and NumPy
# refuses it.
@pytest.mark.parametrize("fmt,filled", [(None, True), (b"B", True), (b"<b", True),
                                        (b"", False), (b"@", False), (b"<", False)])
def test_keystream_into_null_format_filled_empty_or_lone_prefix_refused(format_exporter, fmt, filled):
    buf = format_exporter(fmt, 24)
    read_as = b"B" if fmt is None else fmt
    assert memoryview(buf).format == read_as.decode()
    assert (struct.calcsize(read_as) == 1) == filled
    want, want_result = moire.keystream(24, 7, 0.5)
    if filled:
        assert bits(moire.keystream_into(buf, 7, 0.5)) == bits(want_result)
        assert bytes(buf.data) == want
    else:
        with pytest.raises(TypeError) as raised:
            moire.keystream_into(buf, 7, 0.5)
        assert str(raised.value) == "buffer items must be bytes (format 'B', 'b' or 'c')"
        assert bytes(buf.data) == b"\xa5" * 24


def test_keystream_into_fills_every_byte_of_a_2d_array():
    np_ = pytest.importorskip("numpy")
    buf = np_.zeros((10, 100), dtype=np_.uint8)
    moire.keystream_into(buf, 3, 0.5)
    assert buf.tobytes() == moire.keystream(1000, 3, 0.5)[0]


def test_arguments_by_name():
    data, result = moire.keystream(4, 0, 0.5)
    assert moire.keystream(length=4, phase_word=0, angle=0.5) == (data, result)
    assert moire.keystream(4, angle=0.5, phase_word=0) == (data, result)
    buf = bytearray(4)
    assert bits(moire.keystream_into(buffer=buf, phase_word=0, angle=0.5)) == bits(result)
    assert buf == data
    assert [list(inspect.signature(f).parameters) for f in (moire.keystream,
                                                            moire.keystream_into,
                                                            moire.certify)] == \
        [["length", "phase_word", "angle"], ["buffer", "phase_word", "angle"],
         ["length", "phase_word", "angle", "ulps"]]


@pytest.mark.parametrize("call", [
    lambda: moire.keystream(4, 0, 0.5, length=4),          # given twice
    lambda: moire.keystream(size=4, phase_word=0, angle=0.5),  # unknown name
    lambda: moire.keystream(4, phase_word=0),              # one missing
    lambda: moire.keystream_into(bytearray(4), 0, buffer=bytearray(4)),
])
def test_arguments_by_name_refused(call):
    with pytest.raises(TypeError):
        call()


def test_keystream_into_writes_only_its_slice():
    backing = bytearray(b"\xa5" * 40)
    moire.keystream_into(memoryview(backing)[10:30], 7, 1.25)
    assert backing[:10] == b"\xa5" * 10 and backing[30:] == b"\xa5" * 10
    assert bytes(backing[10:30]) == moire.keystream(20, 7, 1.25)[0]


def test_empty_buffer_and_zero_length_return_the_angle():
    assert bits(moire.keystream_into(bytearray(), 0, -0.0)) == bits(-0.0)
    data, result = moire.keystream(0, 5, -0.0)
    assert data == b"" and bits(result) == bits(-0.0)


BAD_KEYSTREAM = [
    ((-1, 0, 0.0), ValueError),
    ((2**31, 0, 0.0), ValueError),
    ((2**100, 0, 0.0), ValueError),
    ((1, -1, 0.0), ValueError),
    ((1, 2**32, 0.0), ValueError),
    ((1.0, 0, 0.0), TypeError),
    ((True, 0, 0.0), TypeError),
    ((1, False, 0.0), TypeError),
    ((1, "0", 0.0), TypeError),
    ((1, 0, "0.5"), TypeError),
    ((1, 0, None), TypeError),
    ((1, 0, True), TypeError),
    ((1, 0, 1j), TypeError),
    ((1, 0, 10**400), OverflowError),
    ((1, 0), TypeError),
    ((1, 0, 0.0, 0), TypeError),
]


BAD_ULPS = [
    ((1, 0, 0.0, 0), ValueError),
    ((1, 0, 0.0, 2**62 + 1), ValueError),
    ((1, 0, 0.0, -1), ValueError),
    ((1, 0, 0.0, 1.0), TypeError),
    ((1, 0, 0.0, True), TypeError),
    ((1, 0, 0.0, None), TypeError),
    ((1, 0, 0.0, 1, 1), TypeError),
]


@pytest.mark.parametrize("args,error", BAD_KEYSTREAM)
def test_keystream_bad_input(args, error):
    with pytest.raises(error):
        moire.keystream(*args)


# certify takes keystream's three arguments by its rules, and ulps.
@pytest.mark.parametrize("args,error", [row for row in BAD_KEYSTREAM if len(row[0]) < 4] + BAD_ULPS)
def test_certify_bad_input(args, error):
    with pytest.raises(error):
        moire.certify(*args)


def bad_buffers():
    yield "bytes", b"abc", TypeError
    yield "str", "abc", TypeError
    yield "int", 5, TypeError
    yield "read-only memoryview", memoryview(bytearray(4)).toreadonly(), TypeError
    yield "array('I')", array.array("I", [0, 0]), TypeError
    yield "strided memoryview", memoryview(bytearray(8))[::2], ValueError
    yield "ctypes c_bool array", (ctypes.c_bool * 4)(), TypeError
    if np is not None:
        yield "numpy bool", np.zeros(4, dtype=np.bool_), TypeError
        yield "numpy uint16", np.zeros(4, dtype=np.uint16), TypeError
        yield "numpy strided", np.zeros(8, dtype=np.uint8)[::2], ValueError
        yield "numpy Fortran 2-D", np.zeros((3, 4), dtype=np.uint8, order="F"), ValueError
        ro = np.zeros(4, dtype=np.uint8)
        ro.flags.writeable = False
        yield "numpy read-only", ro, TypeError


# Named by the case alone: a buffer's repr holds its address, and the
# workers of a parallel run must agree on every test's name.
BAD_BUFFERS = list(bad_buffers())


@pytest.mark.parametrize("name,buf,error", BAD_BUFFERS, ids=[name for name, _, _ in BAD_BUFFERS])
def test_keystream_into_bad_buffer(name, buf, error):
    with pytest.raises(error):
        moire.keystream_into(buf, 0, 0.0)


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class RealAndIndex(Real):
    def __index__(self):
        return 3


class FloatSubclass(float):
    def __float__(self):
        return 2.0


class FailingReal:
    def __float__(self):
        raise ValueError("no value here")


# Every message the module writes itself, matched whole.
MESSAGES = [
    (lambda: moire.keystream(1.0, 0, 0.0), TypeError, "length must be an integer, not float"),
    (lambda: moire.keystream(True, 0, 0.0), TypeError, "length must be an integer, not bool"),
    (lambda: moire.keystream(Real(1.0), 0, 0.0), TypeError, "length must be an integer, not Real"),
    (lambda: moire.keystream(1, "0", 0.0), TypeError, "phase_word must be an integer, not str"),
    (lambda: moire.keystream_into(bytearray(1), None, 0.0), TypeError,
     "phase_word must be an integer, not NoneType"),
    (lambda: moire.keystream(-1, 0, 0.0), ValueError, "length must be in 0..2147483647"),
    (lambda: moire.keystream(Index(2**31), 0, 0.0), ValueError, "length must be in 0..2147483647"),
    (lambda: moire.keystream(1, 2**32, 0.0), ValueError, "phase_word must be in 0..4294967295"),
    (lambda: moire.keystream_into(bytearray(1), -1, 0.0), ValueError,
     "phase_word must be in 0..4294967295"),
    (lambda: moire.keystream(1, 0, True), TypeError, "angle must be a real number, not bool"),
    (lambda: moire.keystream(1, 0, "0.5"), TypeError, "angle must be a real number, not str"),
    (lambda: moire.keystream(1, 0, 1j), TypeError, "angle must be a real number, not complex"),
    (lambda: moire.keystream_into(bytearray(1), 0, None), TypeError,
     "angle must be a real number, not NoneType"),
    (lambda: moire.keystream(1, 0, 10**400), OverflowError, "angle is too large for a double"),
    (lambda: moire.keystream(1, 0, 0.0, 0), TypeError,
     "keystream() takes 3 arguments but 4 were given"),
    (lambda: moire.certify(1, 0, 0.0, 1, 0), TypeError,
     "certify() takes from 3 to 4 arguments but 5 were given"),
    (lambda: moire.certify(1.0, 0, 0.0), TypeError, "length must be an integer, not float"),
    (lambda: moire.certify(-1, 0, 0.0), ValueError, "length must be in 0..2147483647"),
    (lambda: moire.certify(1, 2**32, 0.0), ValueError, "phase_word must be in 0..4294967295"),
    (lambda: moire.certify(1, 0, "0.5"), TypeError, "angle must be a real number, not str"),
    (lambda: moire.certify(1, 0, 0.0, 0), ValueError, "ulps must be in 1..4611686018427387904"),
    (lambda: moire.certify(1, 0, 0.0, ulps=2**62 + 1), ValueError,
     "ulps must be in 1..4611686018427387904"),
    (lambda: moire.certify(1, 0, 0.0, 2.0), TypeError, "ulps must be an integer, not float"),
    (lambda: moire.certify(1, 0, 0.0, ulp=2), TypeError,
     "certify() got an unexpected keyword argument 'ulp'"),
    (lambda: moire.certify(1, 0, 0.0, 2, ulps=2), TypeError,
     "certify() got multiple values for argument 'ulps'"),
    (lambda: moire.certify(1, 0, ulps=2), TypeError,
     "certify() missing required argument 'angle' (pos 3)"),
    (lambda: moire.keystream_into(bytearray(1), 0, 0.0, 0, 0), TypeError,
     "keystream_into() takes 3 arguments but 5 were given"),
    (lambda: moire.keystream(size=4, phase_word=0, angle=0.5), TypeError,
     "keystream() got an unexpected keyword argument 'size'"),
    (lambda: moire.keystream_into(bytearray(1), 0, 0.5, buf=1), TypeError,
     "keystream_into() got an unexpected keyword argument 'buf'"),
    (lambda: moire.keystream(4, 0, 0.5, length=4), TypeError,
     "keystream() got multiple values for argument 'length'"),
    (lambda: moire.keystream_into(bytearray(1), 0, phase_word=0), TypeError,
     "keystream_into() got multiple values for argument 'phase_word'"),
    (lambda: moire.keystream(), TypeError, "keystream() missing required argument 'length' (pos 1)"),
    (lambda: moire.keystream(4, angle=0.5), TypeError,
     "keystream() missing required argument 'phase_word' (pos 2)"),
    (lambda: moire.keystream(4, 0), TypeError, "keystream() missing required argument 'angle' (pos 3)"),
    (lambda: moire.keystream_into(phase_word=0, angle=0.5), TypeError,
     "keystream_into() missing required argument 'buffer' (pos 1)"),
    (lambda: moire.keystream_into(5, 0, 0.0), TypeError,
     "buffer must support the buffer protocol, not int"),
    (lambda: moire.keystream_into("abc", 0, 0.0), TypeError,
     "buffer must support the buffer protocol, not str"),
    (lambda: moire.keystream_into(b"ab", 0, 0.0), TypeError, "buffer is read-only"),
    (lambda: moire.keystream_into(array.array("I", [0]), 0, 0.0), TypeError,
     "buffer items must be bytes (format 'B', 'b' or 'c')"),
    (lambda: moire.keystream_into((ctypes.c_bool * 4)(), 0, 0.0), TypeError,
     "buffer items must be bytes (format 'B', 'b' or 'c')"),
    (lambda: moire.keystream_into(memoryview(bytearray(8))[::2], 0, 0.0), ValueError,
     "buffer must be C-contiguous"),
    # Address space only, never written.
    (lambda: moire.keystream_into(mmap.mmap(-1, 2**31), 0, 0.0), ValueError,
     "buffer is longer than 2**31 - 1 bytes"),
]


@pytest.mark.parametrize("call,error,message", MESSAGES, ids=[m[2] for m in MESSAGES])
def test_messages(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    assert str(raised.value) == message


# What number other objects give: an object's __float__, else its
# __index__; a float subclass's own value, as the math module reads it,
# not its __float__; an integer argument's __index__. An error of the
# object's own passes through.
@pytest.mark.parametrize("args,same", [
    ((4, 0, Real(0.5)), (4, 0, 0.5)),
    ((4, 0, Index(3)), (4, 0, 3.0)),
    ((4, 0, RealAndIndex(0.5)), (4, 0, 0.5)),
    ((4, 0, FloatSubclass(0.5)), (4, 0, 0.5)),
    ((Index(4), Index(7), 0.5), (4, 7, 0.5)),
    ((0, 0, Real(-0.0)), (0, 0, -0.0)),
    ((0, 0, Index(3)), (0, 0, 3.0)),
])
def test_numbers_from_other_objects(args, same):
    data, result = moire.keystream(*args)
    want_data, want_result = moire.keystream(*same)
    assert (data, bits(result)) == (want_data, bits(want_result))
    assert type(result) is float
    assert math.sin(FloatSubclass(0.5)) == math.sin(0.5)
    buf = bytearray(len(data))
    assert bits(moire.keystream_into(buf, *args[1:])) == bits(want_result)
    assert buf == want_data


def test_an_objects_own_error_passes_through():
    with pytest.raises(ValueError, match="no value here"):
        moire.keystream(4, 0, FailingReal())


def test_keystream_into_bad_parameters_leave_the_buffer_alone():
    buf = bytearray(b"\xa5" * 8)
    for phase, angle, error in ((2**32, 0.0, ValueError), (0, "x", TypeError),
                                (0, 10**400, OverflowError)):
        with pytest.raises(error):
            moire.keystream_into(buf, phase, angle)
    assert buf == bytearray(b"\xa5" * 8)


def test_buffer_longer_than_a_call_is_refused_before_writing():
    # An anonymous mapping is only address space until written, so 2 GiB
    # costs nothing here.
    m = mmap.mmap(-1, 2**31)
    with pytest.raises(ValueError):
        moire.keystream_into(m, 0, 0.0)
    assert m[:16] == bytes(16) and m[-16:] == bytes(16)
    m.close()


def test_the_longest_buffer_is_accepted_and_the_next_refused():
    # 2^31 - 1 bytes is the longest call; 2^31 is refused before writing
    # (test_buffer_longer_than_a_call_is_refused_before_writing).
    if not os.environ.get("MOIRE_LONGEST_BUFFER"):
        pytest.skip("2 GiB and a minute: set MOIRE_LONGEST_BUFFER=1 (the pip check does)")
    from test_transcription import byte_value, reduce
    n = 2**31 - 1
    m = mmap.mmap(-1, n)
    result = moire.keystream_into(m, 0x9E3779B9, 0.5)
    assert bits(result) == bits(byte_value(n - 1, n, 0x9E3779B9, 0.5))
    for i in [*range(0, n, 99991), *range(n - 64, n)]:
        assert m[i] == reduce(byte_value(i, n, 0x9E3779B9, 0.5)), i
    m.close()


def test_calls_take_and_give_back_exactly_their_references():
    # Arguments are borrowed, on success and on every error path; results
    # are new objects that only the caller holds.
    buf, phase, angle = bytearray(64), 2**31 + 5, 12345.678
    wide = array.array("I", [0, 0])
    before = [sys.getrefcount(x) for x in (buf, phase, angle, wide)]
    for _ in range(100):
        moire.keystream_into(buf, phase, angle)
        moire.keystream(64, phase, angle)
        moire.keystream(length=64, phase_word=phase, angle=angle)
        moire.keystream_into(buffer=buf, phase_word=phase, angle=angle)
        for call, error in ((lambda: moire.keystream_into(wide, phase, angle), TypeError),
                            (lambda: moire.keystream_into(buf, 2**32, angle), ValueError),
                            (lambda: moire.keystream_into(buf, phase, "x"), TypeError),
                            (lambda: moire.keystream(-1, phase, angle), ValueError)):
            with pytest.raises(error):
                call()
    assert [sys.getrefcount(x) for x in (buf, phase, angle, wide)] == before
    plain = (bytes(range(64)), float("1.5"))
    got = moire.keystream(64, phase, angle)
    assert sys.getrefcount(got) == sys.getrefcount(plain)
    assert [sys.getrefcount(x) for x in got] == [sys.getrefcount(x) for x in plain]
    result = moire.keystream_into(buf, phase, angle)
    assert sys.getrefcount(result) == sys.getrefcount(float("2.5"))


def test_the_buffer_is_released_after_every_call():
    # A bytearray cannot grow, nor an array append, nor an mmap close, while
    # a buffer of theirs is held: each raises BufferError. The array of
    # 4-byte items is refused after its buffer was taken.
    grows, mapped, wide = bytearray(16), mmap.mmap(-1, 4096), array.array("I", [0])
    moire.keystream_into(grows, 0, 0.5)
    moire.keystream_into(mapped, 0, 0.5)
    with pytest.raises(TypeError):
        moire.keystream_into(wide, 0, 0.5)
    grows.extend(b"x")
    wide.append(1)
    mapped.close()


def test_threads_match_single_threaded():
    jobs = [(1 + 997 * k, 0x9E3779B9 * k & 0xFFFFFFFF, 0.25 * k - 3.0) for k in range(16)]
    want = [moire.keystream(*job) for job in jobs]
    got = [None] * len(jobs)
    bufs = [bytearray(job[0]) for job in jobs]

    def worker(k):
        for _ in range(5):
            result = moire.keystream_into(bufs[k], jobs[k][1], jobs[k][2])
            got[k] = (bytes(bufs[k]), result)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for (wd, wr), (gd, gr) in zip(want, got):
        assert gd == wd and bits(gr) == bits(wr)


@pytest.mark.parametrize("function", ["keystream", "keystream_into", "certify"])
def test_the_gil_is_released_during_a_call(function):
    # While a worker thread is inside one long call, this thread must keep
    # running Python code. A switch interval of a second keeps the
    # interpreter from handing the GIL over on its own during the test, so
    # this thread runs during the call only if the call releases the GIL;
    # holding it would leave no tick between the call's start and end.
    n = 16 << 20
    buf = bytearray(n)
    span = {}
    started = threading.Event()

    def long_call():
        started.set()
        span["start"] = time.monotonic()
        if function == "keystream":
            moire.keystream(n, 1, 0.5)
        elif function == "certify":
            moire.certify(n, 1, 0.5)
        else:
            moire.keystream_into(buf, 1, 0.5)
        span["end"] = time.monotonic()

    t = threading.Thread(target=long_call)
    ticks = []
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1.0)
    try:
        t.start()
        started.wait()
        while t.is_alive():
            ticks.append(time.monotonic())
        t.join()
    finally:
        sys.setswitchinterval(interval)
    start, end = span["start"], span["end"]
    inside = [x for x in ticks if start < x < end]
    assert end - start > 0.05, "the call was too short to tell"
    assert len(inside) > 1000, f"{len(inside)} ticks during a {end - start:.3f} s call"


def test_readme_example_runs():
    # The README's Python example, as written (it needs NumPy).
    pytest.importorskip("numpy")
    readme = (SOURCE / "README.md").read_text()
    example = readme.split("### From Python", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]
    exec(compile(example, "README.md", "exec"), {})
