// SPDX-License-Identifier: MIT
// The caller's floating-point mode must not reach the formula, which is
// defined in round to nearest with subnormals kept: a call runs in the
// default mode (round to nearest, no flush-to-zero, no denormals-are-zero,
// every exception masked) and hands the caller's control and status
// registers back as they were, libm calls included. The registers are
// read and written with compiler builtins or one instruction of inline
// assembly each, so nothing is imported.
//
// Each CPU gives enter_default(), which saves the caller's registers and
// sets the default mode, and leave_default(), which restores them.
#ifndef MOIRE_SRC_FP_MODE_H
#define MOIRE_SRC_FP_MODE_H

#if defined(__SSE2__)
#include <xmmintrin.h>  // _mm_getcsr, _mm_setcsr
#endif

namespace fp_mode {

#if defined(__x86_64__) || defined(__i386__)
#if !defined(__SSE2_MATH__)
#error "the generator's arithmetic must be SSE2 (-msse2 -mfpmath=sse): x87 gives other bytes"
#endif

struct CallerMode {
  unsigned int mxcsr;
#if defined(__i386__)
  unsigned short x87_control;
  unsigned short x87_status;
#endif
};

// MXCSR with the exception masks set (bits 7 to 12), everything else clear.
constexpr unsigned int kDefaultMxcsr = 0x1F80u;

#if defined(__i386__)
// On i386 the math library may also compute on the x87 unit. Its default
// control word: every exception masked, round to nearest, 64-bit
// significands, which libm's x87 code expects.
constexpr unsigned short kDefaultX87Control = 0x037F;

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct X87Environment {
  unsigned int control, status, tag, ip, cs, dp, ds;
};

// The status word has no load instruction of its own: the caller's flags
// go back through the whole environment, whose stack top and tags stay as
// they are now (the call's result may be on the stack).
inline void restore_x87(unsigned short control, unsigned short status) {
  constexpr unsigned int kStackTop = 0x3800u;
  X87Environment env;
  __asm__ __volatile__("fnstenv %0" : "=m"(env) : : "memory");
  env.control = control;
  env.status = (env.status & kStackTop) | (status & ~kStackTop);
  __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
}
#endif

// Each CallerMode is built from its fields, never zero-initialised first:
// clang -O0 zero-initialises with a call to memset, which libc would have
// to supply.
inline CallerMode enter_default() {
#if defined(__i386__)
  unsigned short control, status;
  __asm__ __volatile__("fnstcw %0" : "=m"(control) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
  __asm__ __volatile__("fldcw %0" : : "m"(kDefaultX87Control) : "memory");
  const CallerMode caller{_mm_getcsr(), control, status};
#else
  const CallerMode caller{_mm_getcsr()};
#endif
  _mm_setcsr(kDefaultMxcsr);
  return caller;
}

inline void leave_default(CallerMode caller) {
  _mm_setcsr(caller.mxcsr);
#if defined(__i386__)
  restore_x87(caller.x87_control, caller.x87_status);
#endif
}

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

#elif defined(__arm__) && !defined(__SOFTFP__)
// FPSCR, control and status in one: 0 is round to nearest, no
// flush-to-zero, no default NaN, no trap enabled, no flag raised.
struct CallerMode {
  unsigned int fpscr;
};
inline CallerMode enter_default() {
  const CallerMode caller{__builtin_arm_get_fpscr()};
  __builtin_arm_set_fpscr(0u);
  return caller;
}
inline void leave_default(CallerMode caller) { __builtin_arm_set_fpscr(caller.fpscr); }

#elif defined(__arm__)
// Soft-float ARM: the arithmetic is libgcc's, always round to nearest,
// with no register to own.
struct CallerMode {};
inline CallerMode enter_default() { return {}; }
inline void leave_default(CallerMode) {}

#elif defined(__powerpc__) || defined(__powerpc64__)
// FPSCR, in the low word of the double that mffs gives: 0 is round to
// nearest, IEEE mode (no non-IEEE flush), no trap enabled, no flag raised.
struct CallerMode {
  double fpscr;
};
inline CallerMode enter_default() {
  const CallerMode caller{__builtin_mffs()};
  __builtin_mtfsf(0xFF, 0.0);
  return caller;
}
inline void leave_default(CallerMode caller) { __builtin_mtfsf(0xFF, caller.fpscr); }

#elif defined(__s390x__)
// FPC: 0 is round to nearest, no trap enabled, no flag raised.
struct CallerMode {
  unsigned int fpc;
};
inline CallerMode enter_default() {
  const CallerMode caller{__builtin_s390_efpc()};
  __builtin_s390_sfpc(0u);
  return caller;
}
inline void leave_default(CallerMode caller) { __builtin_s390_sfpc(caller.fpc); }

#elif defined(__riscv)
// fcsr: 0 is round to nearest, ties to even, no flag raised. RISC-V has no
// floating-point traps and no flush-to-zero.
struct CallerMode {
  unsigned long fcsr;
};
inline CallerMode enter_default() {
  unsigned long fcsr;
  __asm__ __volatile__("frcsr %0" : "=r"(fcsr) : : "memory");
  __asm__ __volatile__("fscsr zero" : : : "memory");
  return CallerMode{fcsr};
}
inline void leave_default(CallerMode caller) {
  __asm__ __volatile__("fscsr %0" : : "r"(caller.fcsr) : "memory");
}

#elif defined(__mips__) && !defined(__mips_soft_float)
// FCSR: round to nearest, no trap enabled, no flush-to-zero, no flag or
// cause raised. Bits 18 and 19 say how the FPU treats NaNs and abs/neg
// (IEEE 754-2008 or legacy); they describe the hardware and are kept.
struct CallerMode {
  unsigned int fcsr;
};
constexpr unsigned int kFcsrNanModes = 0x000C0000u;
inline CallerMode enter_default() {
  unsigned int caller, fcsr;
  __asm__ __volatile__("cfc1 %0, $31" : "=r"(caller) : : "memory");
  fcsr = caller & kFcsrNanModes;
  __asm__ __volatile__("ctc1 %0, $31" : : "r"(fcsr) : "memory");
  return CallerMode{caller};
}
inline void leave_default(CallerMode caller) {
  __asm__ __volatile__("ctc1 %0, $31" : : "r"(caller.fcsr) : "memory");
}

#elif defined(__wasm__)
// WebAssembly has no floating-point mode: its arithmetic is binary64 in
// round to nearest, with subnormals kept, no traps and no flags, and no
// instruction changes that. There is nothing to save or set.
struct CallerMode {};
inline CallerMode enter_default() { return {}; }
inline void leave_default(CallerMode) {}

#else
#error "no floating-point mode control for this CPU: add it here"
#endif

}  // namespace fp_mode

#endif
