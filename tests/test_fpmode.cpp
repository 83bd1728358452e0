// SPDX-License-Identifier: MIT
// The caller's floating-point mode must not reach the stream: under every
// rounding mode, with flush-to-zero and denormals-are-zero, and with
// exceptions trapping, a call gives what the transcription gives in the
// default mode, traps on nothing, and leaves the caller's control register
// as it found it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "moire/keystream.h"
#include "reference.h"
#include "vectors.h"

namespace {

// The control register as the caller sees it.
uint64_t control_register() {
#if defined(__SSE2__)
  return _mm_getcsr();
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
#else
  return 0;
#endif
}

// Flush-to-zero (and, on x86, denormals-are-zero) on or off.
void set_flush_to_zero(bool on) {
#if defined(__SSE2__)
  const unsigned int ftz_daz = 0x8040u;
  _mm_setcsr(on ? (_mm_getcsr() | ftz_daz) : (_mm_getcsr() & ~ftz_daz));
#elif defined(__aarch64__)
  const uint64_t fz = uint64_t{1} << 24;
  const uint64_t fpcr = on ? (control_register() | fz) : (control_register() & ~fz);
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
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
  for (const Call &c : kCalls) {
    SCOPED_TRACE(testing::Message()
                 << mode.name << ": length " << c.length << " angle " << std::hexfloat << c.angle);
    const auto n = static_cast<size_t>(c.length);
    std::vector<uint8_t> want(n), got(n);
    const double want_result = reference::keystream(want.data(), c.length, c.phase_word, c.angle);

    std::fenv_t saved;
    ASSERT_EQ(std::fegetenv(&saved), 0);
    ASSERT_EQ(std::fesetround(mode.rounding), 0);
    set_flush_to_zero(mode.flush);
    if (mode.trapping != 0 && feenableexcept(mode.trapping) == -1) {
      std::fesetenv(&saved);
      GTEST_SKIP() << "this platform cannot trap floating-point exceptions";
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    const uint64_t before = control_register();
    const double got_result = moire_keystream_c(got.data(), c.length, c.phase_word, c.angle);
    const uint64_t after = control_register();
    std::fesetenv(&saved);

    EXPECT_EQ(after, before) << std::hex << "control register 0x" << before << " became 0x"
                             << after;
    EXPECT_EQ(got, want);
    EXPECT_TRUE(vectors::result_matches(c.length, got_result, vectors::bits_of(want_result)))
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
