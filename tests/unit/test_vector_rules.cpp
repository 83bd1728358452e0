// SPDX-License-Identifier: MIT
// The rule that decides whether a result matches a committed vector
// (reference/vectors.h), which every vector test leans on: bit for bit,
// but for a length above 0, where any NaN stands for a wanted NaN. For a
// length of 0 or less the result is the angle itself, so a NaN there must
// be the angle's NaN, sign and payload included. moire_vectors.py's rule
// has the same table (tests/python/test_vector_rules.py).
#include <gtest/gtest.h>

#include <cstdint>

#include "vectors.h"

namespace {

constexpr uint64_t kOne = 0x3FF0000000000000u;
constexpr uint64_t kQuietNan = 0x7FF8000000000000u;
constexpr uint64_t kNanWithPayload = 0x7FF8000000000123u;
constexpr uint64_t kNegativeNan = 0xFFF8000000000000u;
constexpr uint64_t kNegativeZero = 0x8000000000000000u;

struct Case {
  int32_t length;
  uint64_t got, want;
  bool matches;
};

const Case kCases[] = {
    {16, kOne, kOne, true},
    {16, kOne + 1, kOne, false},             // the last bit
    {16, kNegativeZero, 0, false},           // the sign of zero
    {16, kQuietNan, kNanWithPayload, true},  // any NaN for a NaN
    {1, kNegativeNan, kQuietNan, true},
    {16, kOne, kQuietNan, false},  // a number for a NaN
    {16, kQuietNan, kOne, false},  // a NaN for a number
    {0, kNanWithPayload, kNanWithPayload, true},
    {0, kQuietNan, kNanWithPayload, false},  // another payload
    {-1, kNegativeNan, kQuietNan, false},    // another sign
    {-2147483647 - 1, kQuietNan, kNanWithPayload, false},
    {0, kNegativeZero, 0, false},
    {-5, kOne, kOne, true},
    {0, kOne, kQuietNan, false},
};

TEST(VectorRules, ResultMatches) {
  for (const Case &c : kCases) {
    EXPECT_EQ(moire_vector_result_matches(c.length, moire_vector_double_of(c.got), c.want) != 0,
              c.matches)
        << "length " << c.length << std::hex << " got 0x" << c.got << " want 0x" << c.want;
  }
}

}  // namespace
