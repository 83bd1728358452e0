// SPDX-License-Identifier: MIT
// The caller's floating-point mode must not reach the formula, which is
// defined in round to nearest with subnormals kept: a call runs in the
// default mode (round to nearest, no flush-to-zero, no denormals-are-zero,
// every exception masked) and hands the caller's control and status
// registers back as they were, libm calls included. The registers are
// read and written with compiler builtins, so nothing is imported.
#ifndef MOIRE_SRC_FP_MODE_H
#define MOIRE_SRC_FP_MODE_H

#if defined(__SSE2__)
#include <xmmintrin.h>  // _mm_getcsr, _mm_setcsr
#endif

namespace fp_mode {

#if defined(__SSE2__)
struct CallerMode {
  unsigned int mxcsr;
};
// Exception masks set (bits 7 to 12), everything else clear.
constexpr unsigned int kDefaultMxcsr = 0x1F80u;
inline CallerMode enter_default() {
  const CallerMode caller{_mm_getcsr()};
  _mm_setcsr(kDefaultMxcsr);
  return caller;
}
inline void leave_default(CallerMode caller) { _mm_setcsr(caller.mxcsr); }
#elif defined(__aarch64__)
// FPCR 0 is round to nearest, no flush-to-zero, no default NaN, no trap
// enabled; FPSR holds the sticky flags, kept as the caller had them.
struct CallerMode {
  unsigned int fpcr, fpsr;
};
#if defined(__clang__)
#define MOIRE_GET_FPCR() static_cast<unsigned int>(__builtin_arm_rsr64("fpcr"))
#define MOIRE_GET_FPSR() static_cast<unsigned int>(__builtin_arm_rsr64("fpsr"))
#define MOIRE_SET_FPCR(v) __builtin_arm_wsr64("fpcr", v)
#define MOIRE_SET_FPSR(v) __builtin_arm_wsr64("fpsr", v)
#else
#define MOIRE_GET_FPCR() __builtin_aarch64_get_fpcr()
#define MOIRE_GET_FPSR() __builtin_aarch64_get_fpsr()
#define MOIRE_SET_FPCR(v) __builtin_aarch64_set_fpcr(v)
#define MOIRE_SET_FPSR(v) __builtin_aarch64_set_fpsr(v)
#endif
inline CallerMode enter_default() {
  const CallerMode caller{MOIRE_GET_FPCR(), MOIRE_GET_FPSR()};
  MOIRE_SET_FPCR(0u);
  return caller;
}
inline void leave_default(CallerMode caller) {
  MOIRE_SET_FPCR(caller.fpcr);
  MOIRE_SET_FPSR(caller.fpsr);
}
#else
// Elsewhere the call runs in the caller's mode, which must be the default
// one for the stream to be exact.
struct CallerMode {};
inline CallerMode enter_default() { return {}; }
inline void leave_default(CallerMode) {}
#endif

}  // namespace fp_mode

#endif
