// SPDX-License-Identifier: MIT
// The mode the math library sees: with sin, cos and pow interposed
// (libm_interposer.c), every call the library makes into them must find
// the platform's default floating-point control state, whatever the
// caller set: rounding, flush-to-zero, denormals-are-zero, trap enables,
// and on i386 the x87 precision and rounding too. Runs on every
// architecture.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "libm_interposer.h"
#include "moire/keystream.h"
#include "vectors.h"

namespace {

struct Mode {
  const char *name;
  int rounding;        // for fesetround
  bool flush;          // flush-to-zero and, on x86, denormals-are-zero
  int trapping;        // for feenableexcept; 0 for none
  unsigned short x87;  // i386: the x87 control word the caller sets; 0 to keep it
};

void PrintTo(const Mode &mode, std::ostream *os) { *os << mode.name; }

void set_flush_to_zero() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr | (uint64_t{1} << 24)));
#elif defined(__arm__) && !defined(__SOFTFP__)
  uint32_t fpscr;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(fpscr));
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(fpscr | (uint32_t{1} << 24)));
#elif defined(__powerpc64__)
  // NI, the non-IEEE mode, in the low word of the double mffs gives.
  const uint64_t ni = uint64_t{1} << 2;
  __builtin_mtfsf(0xFF, moire_vector_double_of(moire_vector_bits_of(__builtin_mffs()) | ni));
#elif defined(__mips__) && !defined(__mips_soft_float)
  uint32_t fcsr;
  __asm__ __volatile__("cfc1 %0, $31" : "=r"(fcsr));
  __asm__ __volatile__("ctc1 %0, $31" : : "r"(fcsr | (uint32_t{1} << 24)));
#endif
}

class LibmMode : public testing::TestWithParam<Mode> {};

TEST_P(LibmMode, EveryLibmCallFindsTheDefaultMode) {
  const Mode mode = GetParam();
  std::vector<uint8_t> bytes(300);
  const double angles[] = {0.5, -3.25, 0x1p-1074, 1e308, std::numeric_limits<double>::infinity()};
  std::vector<libm_call> calls(20000);
  size_t seen = 0;

  std::fenv_t saved;
  ASSERT_EQ(std::fegetenv(&saved), 0);
  if (std::fesetround(mode.rounding) != 0) {
    GTEST_SKIP() << "this platform has one rounding mode (soft float)";
  }
  if (mode.flush) set_flush_to_zero();
  std::feclearexcept(FE_ALL_EXCEPT);
  if (mode.trapping != 0 && feenableexcept(mode.trapping) == -1) {
    std::fesetenv(&saved);
    GTEST_SKIP() << "this platform cannot trap floating-point exceptions";
  }
#if defined(__i386__)
  if (mode.x87 != 0) __asm__ __volatile__("fldcw %0" : : "m"(mode.x87));
#endif
  if (libm_control() == libm_default_control) {
    std::fesetenv(&saved);
    GTEST_SKIP() << "this platform has no such mode";
  }
  libm_start();
  for (const double angle : angles) {
    moire_keystream_c(bytes.data(), static_cast<int32_t>(bytes.size()), 0x9E3779B9u, angle);
  }
  seen = libm_stop(calls.data(), calls.size());
  std::fesetenv(&saved);

  ASSERT_LE(seen, calls.size());
  calls.resize(seen);
  // The interposer must have been reached, by each function.
  for (const char function : {'s', 'c', 'p'}) {
    size_t n = 0;
    for (const libm_call &c : calls) n += c.function == function;
    EXPECT_GT(n, 0u) << "no call of '" << function << "' was seen";
  }
  size_t wrong = 0;
  for (const libm_call &c : calls) {
    if (c.control != libm_default_control && wrong++ < 5) {
      ADD_FAILURE() << std::hex << "'" << c.function << "' found control 0x" << c.control
                    << ", want 0x" << libm_default_control;
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << seen << " calls";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LibmMode,
    testing::Values(
        Mode{"upward", FE_UPWARD, false, 0, 0}, Mode{"downward", FE_DOWNWARD, false, 0, 0},
        Mode{"toward_zero", FE_TOWARDZERO, false, 0, 0},
        Mode{"flush_to_zero", FE_TONEAREST, true, 0, 0},
        Mode{"trapping", FE_TONEAREST, false, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW, 0},
        // Single precision, rounding toward zero, every exception masked.
        Mode{"x87_single_toward_zero", FE_TONEAREST, false, 0, 0x0C7F},
        // Double precision, rounding upward.
        Mode{"x87_double_upward", FE_TONEAREST, false, 0, 0x0A7F},
        Mode{"everything", FE_DOWNWARD, true, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW, 0x007F}),
    [](const testing::TestParamInfo<Mode> &param) { return std::string(param.param.name); });

}  // namespace
