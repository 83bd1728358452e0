// SPDX-License-Identifier: MIT
// The CPython extension moire._moire: the generator compiled in, so that
// `import moire` always runs this build's code, never another libmoire
// that happens to be on the system. The version script keeps every symbol
// but PyInit__moire local, so no other loaded copy can interpose either.
//
// Every function releases the GIL while the generator or the certificate
// runs, holding the caller's buffer (or the new bytes object) for the
// whole call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "certify.h"
#include "moire/keystream.h"

namespace {

constexpr long long kMaxLength = 2147483647;
constexpr long long kMaxPhaseWord = 4294967295;
constexpr long long kMaxUlps = static_cast<long long>(MOIRE_CERTIFY_MAX_ULPS);

// Python's bool or NumPy's. numpy.bool_ is no subclass of bool, yet has
// __index__ and __float__ (NumPy 1 only deprecates the first), so it
// would pass as 1 or 1.0; it is named numpy.bool from NumPy 2 on.
bool is_bool(PyObject *obj) {
  if (PyBool_Check(obj)) return true;
  const char *type = Py_TYPE(obj)->tp_name;
  return std::strcmp(type, "numpy.bool_") == 0 || std::strcmp(type, "numpy.bool") == 0;
}

// An int (or an object with __index__, but not a bool) in bottom..top.
bool integer_in_range(PyObject *obj, const char *name, long long bottom, long long top,
                      long long *out) {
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
  if (overflow != 0 || v < bottom || v > top) {
    PyErr_Format(PyExc_ValueError, "%s must be in %lld..%lld", name, bottom, top);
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

// Gathers a call's count arguments, by position or by keyword, into args,
// with the messages CPython's own functions give. The first three are
// required; any others are left null when not given.
bool gather_arguments(const char *function, const char *const names[], int count,
                      PyObject *const *given, Py_ssize_t nargs, PyObject *kwnames,
                      PyObject *args[]) {
  constexpr int kRequired = 3;
  if (nargs > count) {
    if (count == kRequired) {
      PyErr_Format(PyExc_TypeError, "%s() takes %d arguments but %zd were given", function, count,
                   nargs);
    } else {
      PyErr_Format(PyExc_TypeError, "%s() takes from %d to %d arguments but %zd were given",
                   function, kRequired, count, nargs);
    }
    return false;
  }
  for (int k = 0; k < count; ++k) args[k] = k < nargs ? given[k] : nullptr;
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < nkw; ++i) {
    PyObject *name = PyTuple_GET_ITEM(kwnames, i);
    int k = 0;
    while (k < count && PyUnicode_CompareWithASCIIString(name, names[k]) != 0) ++k;
    if (k == count) {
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
  for (int k = 0; k < kRequired; ++k) {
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
  if (!integer_in_range(args[1], "phase_word", 0, kMaxPhaseWord, &pw)) return false;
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
const char *const kCertifyNames[4] = {"length", "phase_word", "angle", "ulps"};

PyObject *keystream(PyObject *, PyObject *const *given, Py_ssize_t nargs, PyObject *kwnames) {
  long long length = 0;
  uint32_t phase_word = 0;
  double angle = 0.0;
  PyObject *args[3];
  if (!gather_arguments("keystream", kKeystreamNames, 3, given, nargs, kwnames, args) ||
      !integer_in_range(args[0], "length", 0, kMaxLength, &length) ||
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
  if (!gather_arguments("keystream_into", kKeystreamIntoNames, 3, given, nargs, kwnames, args)) {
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

// The bytes the certificate leaves undetermined, gathered while the GIL is
// released: nothing here may touch a Python object.
struct Undetermined {
  struct Byte {
    int32_t index;
    double low, high;
  } *bytes = nullptr;
  size_t count = 0, room = 0;
  bool out_of_memory = false;

  void add(int32_t index, double low, double high) {
    if (count == room) {
      const size_t more = room == 0 ? 64 : 2 * room;
      void *grown = std::realloc(bytes, more * sizeof *bytes);
      if (grown == nullptr) {
        out_of_memory = true;
        return;
      }
      bytes = static_cast<Byte *>(grown);
      room = more;
    }
    bytes[count++] = {index, low, high};
  }
};

PyObject *certify(PyObject *, PyObject *const *given, Py_ssize_t nargs, PyObject *kwnames) {
  long long length = 0, ulps = 1;
  uint32_t phase_word = 0;
  double angle = 0.0;
  PyObject *args[4];
  if (!gather_arguments("certify", kCertifyNames, 4, given, nargs, kwnames, args) ||
      !integer_in_range(args[0], "length", 0, kMaxLength, &length) ||
      !phase_and_angle(args, &phase_word, &angle) ||
      (args[3] != nullptr && !integer_in_range(args[3], "ulps", 1, kMaxUlps, &ulps))) {
    return nullptr;
  }
  Undetermined found;
  PyThreadState *thread = PyEval_SaveThread();
  // The certificate is a proof in the default floating-point mode alone
  // (round to nearest, subnormals kept), as the library's own calls run
  // whatever mode the process is in: it is computed there, and the
  // caller's mode and flags are handed back afterwards.
  std::fenv_t caller;
  std::fegetenv(&caller);
  std::fesetenv(FE_DFL_ENV);
  moire_certificate c;
  moire_certify_start(&c, static_cast<int32_t>(length), phase_word, angle,
                      static_cast<uint64_t>(ulps));
  for (int32_t i = 0; i < length && !found.out_of_memory; ++i) {
    moire_byte_bounds b;
    if (moire_certify_byte(&c, i, &b) == 0) found.add(i, b.low, b.high);
  }
  std::fesetenv(&caller);
  PyEval_RestoreThread(thread);
  PyObject *list =
      found.out_of_memory ? PyErr_NoMemory() : PyList_New(static_cast<Py_ssize_t>(found.count));
  for (size_t k = 0; list != nullptr && k < found.count; ++k) {
    const Undetermined::Byte &u = found.bytes[k];
    PyObject *item = Py_BuildValue("(idd)", u.index, u.low, u.high);
    if (item == nullptr) {
      Py_CLEAR(list);
    } else {
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), item);
    }
  }
  std::free(found.bytes);
  return list;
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
    {"certify", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(certify)),
     METH_FASTCALL | METH_KEYWORDS,
     "certify($module, /, length, phase_word, angle, ulps=1)\n--\n\n"
     "Proves that each byte of the stream is the same under every math\n"
     "library whose sin, cos and pow results are less than ulps steps of\n"
     "the binary64 number line from the true value (1: faithful). Returns\n"
     "[] when every byte is, else an (index, low, high) tuple for each byte\n"
     "that could differ, with the bounds of its unreduced value."},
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
