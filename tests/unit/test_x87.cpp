// SPDX-License-Identifier: MIT
// i386: the caller's whole x87 control and status words come back as
// found: every control field (masks, precision, rounding), and every
// status field the caller can set (the flags of masked exceptions, the
// stack fault, the condition codes and the stack top), compared after the
// caller has popped the result. The expectation is the same caller
// sequence around a function that only returns a double, which pushes and
// pops as a call does and touches nothing else.
//
// The one exception: for a length of 0 or less the angle itself comes
// back in the x87 register, and loading it there quiets a signalling NaN
// and raises the invalid flag, and raises the denormal flag for a
// subnormal. X87Exception shows exactly that; the other cases leave those
// angles out.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "moire/keystream.h"
#include "reference.h"
#include "vectors.h"

#if defined(__i386__)
namespace {

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct Environment {
  uint32_t control, status, tag, ip, cs, dp, ds;
};

constexpr uint16_t kDefaultControl = 0x037F;
constexpr uint16_t kInvalid = 0x0001, kDenormal = 0x0002;
constexpr uint16_t kC1 = 0x0200;

// The caller's x87 state: its control word, and a status word set through
// the environment with every register empty.
void set_x87(uint16_t control, uint16_t status) {
  Environment env;
  __asm__ __volatile__("fnstenv %0" : "=m"(env) : : "memory");
  env.control = control;
  env.status = status;
  env.tag = 0xFFFF;
  __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
}

struct Words {
  uint16_t control, status;
};

// Read, then the default state back, so that nothing after runs in the
// caller's.
Words take_x87() {
  Words w;
  __asm__ __volatile__("fnstcw %0" : "=m"(w.control) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=m"(w.status) : : "memory");
  __asm__ __volatile__("fninit" : : : "memory");
  __asm__ __volatile__("fldcw %0" : : "m"(kDefaultControl) : "memory");
  return w;
}

// Returns its argument in the x87 register, as the library does: noipa
// keeps the compiler from giving a local function an SSE return.
__attribute__((noipa)) double just_return(double x) { return x; }

struct Call {
  int32_t length;
  uint32_t phase_word;
  double angle;
};

// The words after the caller set them, called, and popped the result
// (into a volatile, so that the pop is an fstp to memory).
Words around_library(const Call &c, uint16_t control, uint16_t status, uint8_t *out,
                     double *result) {
  set_x87(control, status);
  volatile double r = moire_keystream_c(out, c.length, c.phase_word, c.angle);
  const Words w = take_x87();
  *result = r;
  return w;
}

Words around_return(double value, uint16_t control, uint16_t status) {
  set_x87(control, status);
  volatile double r = just_return(value);
  const Words w = take_x87();
  (void)r;
  return w;
}

struct State {
  const char *name;
  uint16_t control, status;
};

void PrintTo(const State &s, std::ostream *os) { *os << s.name; }

// Control words: each precision, each rounding, unmasked exceptions.
// Status words: flags of masked exceptions, the stack fault, the condition
// codes and each stack top.
const State kStates[] = {
    {"default", 0x037F, 0x0000},
    {"single_nearest", 0x007F, 0x0000},
    {"double_down", 0x067F, 0x0000},
    {"extended_up", 0x0B7F, 0x0000},
    {"double_toward_zero", 0x0E7F, 0x0000},
    {"unmasked_invalid_zero_divide_overflow", 0x0372, 0x0000},
    {"all_unmasked_but_precision", 0x0360, 0x0000},
    {"flags_raised", 0x037F, 0x003D},
    {"stack_fault", 0x037F, 0x0041},
    {"condition_codes", 0x037F, 0x4700},
    {"top_1", 0x037F, 0x0800},
    {"top_5_and_codes", 0x0C7F, 0x6D21},
    {"top_7_and_flags", 0x027F, 0x3824},
};

const Call kCalls[] = {
    {1, 0u, 0.5},
    {64, 0x80000000u, 0x1p-1074},  // subnormal angle, length above 0
    {65, 0xFFFFFFFFu, -3.25},
    {200, 5u, std::numeric_limits<double>::infinity()},  // a NaN result
    {4099, 0x12345678u, 1e308},
    {0, 0u, 0.5},
    {0, 0u, -0.0},
    {-1, 0u, std::numeric_limits<double>::quiet_NaN()},
    {-7, 3u, -std::numeric_limits<double>::infinity()},
};

class X87State : public testing::TestWithParam<State> {};

TEST_P(X87State, ComesBackAsFound) {
  const State s = GetParam();
  for (const Call &c : kCalls) {
    SCOPED_TRACE(testing::Message()
                 << "length " << c.length << " angle " << std::hexfloat << c.angle);
    std::vector<uint8_t> want(static_cast<size_t>(c.length > 0 ? c.length : 0));
    std::vector<uint8_t> got(want.size() + 1);
    const double want_result = reference::keystream(want.data(), c.length, c.phase_word, c.angle);
    double result = 0.0;
    const Words after = around_library(c, s.control, s.status, got.data(), &result);
    const Words expected = around_return(want_result, s.control, s.status);
    got.resize(want.size());

    EXPECT_EQ(got, want);
    EXPECT_TRUE(moire_vector_result_matches(c.length, result, moire_vector_bits_of(want_result)));
    EXPECT_EQ(after.control, s.control) << std::hex << "control 0x" << after.control;
    EXPECT_EQ(after.status, expected.status)
        << std::hex << "status 0x" << after.status << ", want 0x" << expected.status;
    // And the expectation is the caller's own words, but for C1, which the
    // pop sets.
    EXPECT_EQ(expected.status & ~kC1, s.status & ~kC1) << std::hex << "0x" << expected.status;
  }
}

INSTANTIATE_TEST_SUITE_P(States, X87State, testing::ValuesIn(kStates),
                         [](const testing::TestParamInfo<State> &param) {
                           return std::string(param.param.name);
                         });

// For a length of 0 or less: the angle quieted with the invalid flag
// raised for a signalling NaN, the denormal flag raised for a subnormal;
// every other bit of the words as found.
struct Exceptional {
  const char *name;
  uint64_t angle_bits, result_bits;
  uint16_t raised;
};

void PrintTo(const Exceptional &e, std::ostream *os) { *os << e.name; }

class X87Exception : public testing::TestWithParam<Exceptional> {};

TEST_P(X87Exception, ForLengthZeroOrLess) {
  const Exceptional e = GetParam();
  for (const int32_t length : {0, -1, -2147483647 - 1}) {
    for (const State &s : kStates) {
      // With the exception unmasked, the load would trap: that is the
      // caller's choice, and SIGFPE the answer.
      if ((s.control & e.raised) == 0) continue;
      SCOPED_TRACE(testing::Message() << "length " << length << ", " << s.name);
      double result = 0.0;
      uint8_t byte = 0xA5;
      const Words after = around_library(Call{length, 0u, moire_vector_double_of(e.angle_bits)},
                                         s.control, s.status, &byte, &result);
      EXPECT_EQ(moire_vector_bits_of(result), e.result_bits)
          << std::hex << "0x" << moire_vector_bits_of(result);
      EXPECT_EQ(after.control, s.control);
      EXPECT_EQ(after.status & ~kC1, (s.status | e.raised) & ~kC1)
          << std::hex << "status 0x" << after.status;
      EXPECT_EQ(byte, 0xA5);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Angles, X87Exception,
    testing::Values(
        Exceptional{"signalling_nan", 0x7FF4000000000001u, 0x7FFC000000000001u, kInvalid},
        Exceptional{"negative_signalling_nan", 0xFFF6F4F58844B541u, 0xFFFEF4F58844B541u, kInvalid},
        Exceptional{"subnormal", 0x0000000000000001u, 0x0000000000000001u, kDenormal},
        Exceptional{"negative_subnormal", 0x800FFFFFFFFFFFFFu, 0x800FFFFFFFFFFFFFu, kDenormal}),
    [](const testing::TestParamInfo<Exceptional> &param) { return std::string(param.param.name); });

}  // namespace
#endif
