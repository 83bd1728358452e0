// SPDX-License-Identifier: MIT
// The caller's floating-point mode must not reach the stream: under every
// rounding mode, with flush-to-zero and denormals-are-zero, and with
// exceptions trapping, a call gives what the transcription gives in the
// default mode, traps on nothing, and leaves the caller's control and
// status registers as it found them: the caller's flag still raised, none
// of the call's own added.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "moire/keystream.h"
#include "reference.h"
#include "vectors.h"

namespace {

// The floating-point control and status registers as the caller sees
// them, in one number: every control bit and every sticky flag.
uint64_t fp_registers() {
#if defined(__x86_64__) || defined(__i386__)
  uint64_t r = _mm_getcsr();
#if defined(__i386__)
  uint16_t control, status;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  __asm__ __volatile__("fnstsw %0" : "=m"(status));
  // The x87 control word and exception flags; the condition codes and the
  // stack top describe the last instruction, not the caller's mode.
  r |= (uint64_t{control} << 32) | (uint64_t{status & 0x3Fu} << 48);
#endif
  return r;
#elif defined(__aarch64__)
  uint64_t fpcr, fpsr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ __volatile__("mrs %0, fpsr" : "=r"(fpsr));
  return (fpcr << 32) | fpsr;
#elif defined(__arm__) && !defined(__SOFTFP__)
  uint32_t fpscr;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(fpscr));
  return fpscr & 0x0FFFFFFFu;  // NZCV are the last comparison's result
#elif defined(__powerpc64__)
  return moire_vector_bits_of(__builtin_mffs()) & 0xFFFFFFFFu;
#elif defined(__s390x__)
  return __builtin_s390_efpc();
#elif defined(__riscv)
  uint64_t fcsr;
  __asm__ __volatile__("frcsr %0" : "=r"(fcsr));
  return fcsr;
#elif defined(__mips__) && !defined(__mips_soft_float)
  uint32_t fcsr;
  __asm__ __volatile__("cfc1 %0, $31" : "=r"(fcsr));
  // Without the condition codes FCC0 to FCC7 and the cause bits: the last
  // comparisons' results and the last instruction's exceptions.
  return fcsr & ~(0xFE800000u | 0x0003F000u);
#else
  return 0;  // soft float: no register
#endif
}

// Flush-to-zero (and, on x86, denormals-are-zero) on or off, where the CPU
// has it: x86, ARM and MIPS, and the non-IEEE mode of POWER.
void set_flush_to_zero(bool on) {
#if defined(__x86_64__) || defined(__i386__)
  const unsigned int ftz_daz = 0x8040u;
  _mm_setcsr(on ? (_mm_getcsr() | ftz_daz) : (_mm_getcsr() & ~ftz_daz));
#elif defined(__aarch64__)
  const uint64_t fz = uint64_t{1} << 24;
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr = on ? (fpcr | fz) : (fpcr & ~fz);
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__) && !defined(__SOFTFP__)
  const uint32_t fz = uint32_t{1} << 24;
  uint32_t fpscr;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(fpscr));
  fpscr = on ? (fpscr | fz) : (fpscr & ~fz);
  __asm__ __volatile__("vmsr fpscr, %0" : : "r"(fpscr));
#elif defined(__powerpc64__)
  const uint64_t ni = uint64_t{1} << 2;
  const uint64_t bits = moire_vector_bits_of(__builtin_mffs());
  __builtin_mtfsf(0xFF, moire_vector_double_of(on ? (bits | ni) : (bits & ~ni)));
#elif defined(__mips__) && !defined(__mips_soft_float)
  const uint32_t fs = uint32_t{1} << 24;
  uint32_t fcsr;
  __asm__ __volatile__("cfc1 %0, $31" : "=r"(fcsr));
  fcsr = on ? (fcsr | fs) : (fcsr & ~fs);
  __asm__ __volatile__("ctc1 %0, $31" : : "r"(fcsr));
#else
  (void)on;
#endif
}

struct Mode {
  const char *name;
  int rounding;  // for fesetround
  bool flush;    // flush-to-zero and denormals-are-zero
  int trapping;  // for feenableexcept; 0 for none
};

// Names the mode in test listings.
void PrintTo(const Mode &mode, std::ostream *os) { *os << mode.name; }

struct Call {
  int32_t length;
  uint32_t phase_word;
  double angle;
};

const Call kCalls[] = {
    {1, 0u, 0.5},
    {20, 0x9E3779B9u, -3.25},
    {64, 0x80000000u, 0x1p-1074},    // subnormal: DAZ would read it as 0
    {65, 0xFFFFFFFFu, 0x1.8p-1030},  // subnormal
    {130, 3u, 1e308},                // most seed products overflow
    {200, 5u, std::numeric_limits<double>::infinity()},
    {4099, 0x12345678u, 0.5},
    {20000, 0xDEADBEEFu, -3.25},
};

class CallerMode : public testing::TestWithParam<Mode> {};

TEST_P(CallerMode, StreamIsTheDefaultModeOneAndModeIsKept) {
  const Mode mode = GetParam();
  // Every expectation first, in the default mode: nothing the test itself
  // computes runs where a trap could be left enabled.
  std::vector<std::vector<uint8_t>> wants;
  std::vector<double> want_results;
  for (const Call &c : kCalls) {
    wants.emplace_back(static_cast<size_t>(c.length));
    want_results.push_back(
        reference::keystream(wants.back().data(), c.length, c.phase_word, c.angle));
  }
  for (size_t k = 0; k < std::size(kCalls); ++k) {
    const Call &c = kCalls[k];
    SCOPED_TRACE(testing::Message()
                 << mode.name << ": length " << c.length << " angle " << std::hexfloat << c.angle);
    const std::vector<uint8_t> &want = wants[k];
    const double want_result = want_results[k];
    std::vector<uint8_t> got(want.size());

    std::fenv_t saved;
    ASSERT_EQ(std::fegetenv(&saved), 0);
    if (std::fesetround(mode.rounding) != 0) {
      GTEST_SKIP() << "this platform has one rounding mode (soft float)";
    }
    set_flush_to_zero(mode.flush);
    // Flags cleared before traps are enabled: on POWER, enabling the trap
    // of a flag already raised traps at once.
    std::feclearexcept(FE_ALL_EXCEPT);
    if (mode.trapping != 0 && feenableexcept(mode.trapping) == -1) {
      std::fesetenv(&saved);
      GTEST_SKIP() << "this platform cannot trap floating-point exceptions";
    }
    std::feraiseexcept(FE_INEXACT);  // the caller's; no mode here traps on it
    const uint64_t before = fp_registers();
    const double got_result = moire_keystream_c(got.data(), c.length, c.phase_word, c.angle);
    const uint64_t after = fp_registers();
    std::fesetenv(&saved);

    EXPECT_EQ(after, before) << std::hex << "registers 0x" << before << " became 0x" << after;
    EXPECT_EQ(got, want);
    EXPECT_TRUE(
        moire_vector_result_matches(c.length, got_result, moire_vector_bits_of(want_result)))
        << std::hexfloat << got_result << " vs " << want_result;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CallerMode,
    testing::Values(Mode{"upward", FE_UPWARD, false, 0}, Mode{"downward", FE_DOWNWARD, false, 0},
                    Mode{"toward_zero", FE_TOWARDZERO, false, 0},
                    Mode{"flush_to_zero", FE_TONEAREST, true, 0},
                    Mode{"trapping", FE_TONEAREST, false, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW},
                    Mode{"everything", FE_DOWNWARD, true,
                         FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW}),
    [](const testing::TestParamInfo<Mode> &param) { return std::string(param.param.name); });

}  // namespace
