// SPDX-License-Identifier: MIT
// The CPython extension moire._moire: the generator compiled in, so that
// `import moire` always runs this build's code, never another libmoire
// that happens to be on the system. The version script keeps every symbol
// but PyInit__moire local, so no other loaded copy can interpose either.
//
// Both functions release the GIL while the generator runs, holding the
// caller's buffer (or the new bytes object) for the whole call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "moire/keystream.h"

namespace {

constexpr long long kMaxLength = 2147483647;
constexpr long long kMaxPhaseWord = 4294967295;

// Python's bool or NumPy's. numpy.bool_ is no subclass of bool, yet has
// __index__ and __float__ (NumPy 1 only deprecates the first), so it
// would pass as 1 or 1.0; it is named numpy.bool from NumPy 2 on.
bool is_bool(PyObject *obj) {
  if (PyBool_Check(obj)) return true;
  const char *type = Py_TYPE(obj)->tp_name;
  return std::strcmp(type, "numpy.bool_") == 0 || std::strcmp(type, "numpy.bool") == 0;
}

// An int (or an object with __index__, but not a bool) in 0..top.
bool integer_in_range(PyObject *obj, const char *name, long long top, long long *out) {
  if (is_bool(obj) || !PyIndex_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "%s must be an integer, not %.100s", name, Py_TYPE(obj)->tp_name);
    return false;
  }
  PyObject *index = PyNumber_Index(obj);
  if (index == nullptr) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow != 0 || v < 0 || v > top) {
    PyErr_Format(PyExc_ValueError, "%s must be in 0..%lld", name, top);
    return false;
  }
  *out = v;
  return true;
}

// A real number as a double: a float, an int, or anything with __float__
// or __index__, but not a bool. An int too large for a double raises
// OverflowError, as float() does.
bool angle_of(PyObject *obj, double *out) {
  if (PyFloat_CheckExact(obj)) {
    *out = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  if (is_bool(obj)) {
    PyErr_Format(PyExc_TypeError, "angle must be a real number, not %.100s", Py_TYPE(obj)->tp_name);
    return false;
  }
  const double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Format(PyExc_TypeError, "angle must be a real number, not %.100s",
                   Py_TYPE(obj)->tp_name);
    } else if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_SetString(PyExc_OverflowError, "angle is too large for a double");
    }
    return false;
  }
  *out = v;
  return true;
}

// Gathers a call's three arguments, by position or by keyword, into args,
// with the messages CPython's own functions give.
bool three_arguments(const char *function, const char *const names[3], PyObject *const *given,
                     Py_ssize_t nargs, PyObject *kwnames, PyObject *args[3]) {
  if (nargs > 3) {
    PyErr_Format(PyExc_TypeError, "%s() takes 3 arguments but %zd were given", function, nargs);
    return false;
  }
  for (int k = 0; k < 3; ++k) args[k] = k < nargs ? given[k] : nullptr;
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject *name = PyTuple_GET_ITEM(kwnames, i);
    int k = 0;
    while (k < 3 && PyUnicode_CompareWithASCIIString(name, names[k]) != 0) ++k;
    if (k == 3) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, name);
      return false;
    }
    if (args[k] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                   names[k]);
      return false;
    }
    args[k] = given[nargs + i];
  }
  for (int k = 0; k < 3; ++k) {
    if (args[k] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %d)", function,
                   names[k], k + 1);
      return false;
    }
  }
  return true;
}

bool phase_and_angle(PyObject *const *args, uint32_t *phase_word, double *angle) {
  long long pw = 0;
  if (!integer_in_range(args[1], "phase_word", kMaxPhaseWord, &pw)) return false;
  *phase_word = static_cast<uint32_t>(pw);
  return angle_of(args[2], angle);
}

// The buffer's items are bytes: unsigned or signed char, or char (format
// B, b or c, with any byte-order prefix; a NULL format means B). An empty
// format or a lone prefix describes no item (struct gives it size 0), and
// other one-byte formats, such as NumPy's bool '?', would be filled with
// values they cannot hold.
bool byte_format(const char *format) {
  if (format == nullptr) return true;
  if (*format != '\0' && std::strchr("@=<>!", *format) != nullptr) ++format;
  return (format[0] == 'B' || format[0] == 'b' || format[0] == 'c') && format[1] == '\0';
}

const char *const kKeystreamNames[3] = {"length", "phase_word", "angle"};
const char *const kKeystreamIntoNames[3] = {"buffer", "phase_word", "angle"};

PyObject *keystream(PyObject *, PyObject *const *given, Py_ssize_t nargs, PyObject *kwnames) {
  long long length = 0;
  uint32_t phase_word = 0;
  double angle = 0.0;
  PyObject *args[3];
  if (!three_arguments("keystream", kKeystreamNames, given, nargs, kwnames, args) ||
      !integer_in_range(args[0], "length", kMaxLength, &length) ||
      !phase_and_angle(args, &phase_word, &angle)) {
    return nullptr;
  }
  PyObject *bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length));
  if (bytes == nullptr) return nullptr;
  auto *out = reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(bytes));
  PyThreadState *thread = PyEval_SaveThread();
  const double result = moire_keystream_c(out, static_cast<int32_t>(length), phase_word, angle);
  PyEval_RestoreThread(thread);
  PyObject *value = PyFloat_FromDouble(result);
  if (value == nullptr) {
    Py_DECREF(bytes);
    return nullptr;
  }
  PyObject *pair = PyTuple_Pack(2, bytes, value);
  Py_DECREF(bytes);
  Py_DECREF(value);
  return pair;
}

PyObject *keystream_into(PyObject *, PyObject *const *given, Py_ssize_t nargs, PyObject *kwnames) {
  uint32_t phase_word = 0;
  double angle = 0.0;
  PyObject *args[3];
  if (!three_arguments("keystream_into", kKeystreamIntoNames, given, nargs, kwnames, args)) {
    return nullptr;
  }
  if (!PyObject_CheckBuffer(args[0])) {
    PyErr_Format(PyExc_TypeError, "buffer must support the buffer protocol, not %.100s",
                 Py_TYPE(args[0])->tp_name);
    return nullptr;
  }
  if (!phase_and_angle(args, &phase_word, &angle)) return nullptr;
  Py_buffer view;
  // Asks for strides and format so that any exporter answers, then checks.
  if (PyObject_GetBuffer(args[0], &view, PyBUF_FULL_RO) != 0) return nullptr;
  const char *problem = nullptr;
  PyObject *error = PyExc_ValueError;
  if (view.readonly) {
    problem = "buffer is read-only";
    error = PyExc_TypeError;
  } else if (view.itemsize != 1 || !byte_format(view.format)) {
    problem = "buffer items must be bytes (format 'B', 'b' or 'c')";
    error = PyExc_TypeError;
  } else if (!PyBuffer_IsContiguous(&view, 'C')) {
    problem = "buffer must be C-contiguous";
  } else if (view.len > kMaxLength) {
    problem = "buffer is longer than 2**31 - 1 bytes";
  }
  if (problem != nullptr) {
    PyBuffer_Release(&view);
    PyErr_SetString(error, problem);
    return nullptr;
  }
  PyThreadState *thread = PyEval_SaveThread();
  const double result = moire_keystream_c(static_cast<uint8_t *>(view.buf),
                                          static_cast<int32_t>(view.len), phase_word, angle);
  PyEval_RestoreThread(thread);
  PyBuffer_Release(&view);
  return PyFloat_FromDouble(result);
}

// The first lines of each docstring are its text signature, which
// inspect.signature reads.
PyMethodDef methods[] = {
    {"keystream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(keystream)),
     METH_FASTCALL | METH_KEYWORDS,
     "keystream($module, /, length, phase_word, angle)\n--\n\n"
     "A new stream of length bytes and the last byte's unreduced value\n"
     "(angle itself when length is 0), as a (bytes, float) pair."},
    {"keystream_into", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(keystream_into)),
     METH_FASTCALL | METH_KEYWORDS,
     "keystream_into($module, /, buffer, phase_word, angle)\n--\n\n"
     "Writes buffer.nbytes keystream bytes into a writable, C-contiguous\n"
     "buffer of bytes (format 'B', 'b' or 'c'), in place, and returns the\n"
     "last byte's unreduced value."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "moire._moire",
    "The moire keystream generator, compiled in.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__moire() {
  PyObject *m = PyModule_Create(&module);
  if (m == nullptr) return nullptr;
  if (PyModule_AddStringConstant(m, "__version__", MOIRE_VERSION_STRING) != 0) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
