// SPDX-License-Identifier: MIT
// The certificate's own parts against independent expectations: its steps
// along the number line against nextafter, its value of each byte against
// the literal transcription, and the bytes a range of values gives against
// a table. Its bounds are held to real and planted math libraries in
// tests/host/test_certify.py.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "certify.h"
#include "reference.h"
#include "vectors.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Steps from each kind of double: zeros of both signs, subnormals, the
// smallest normal, powers of two (whose step below is half the one above),
// the largest finite, by few and by many steps, both ways.
TEST(Certify, StepsAreNextafters) {
  const double from[] = {0.0,     -0.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp-1023,
                         0.5,     -0.5, 1.0,       -1.0,       0.3,       DBL_MAX,
                         -DBL_MAX};
  for (double x : from) {
    for (int64_t n : {1, 2, 3, 1000}) {
      double up = x, down = x;
      for (int64_t k = 0; k < n; ++k) {
        up = std::nextafter(up, kInf);
        down = std::nextafter(down, -kInf);
      }
      SCOPED_TRACE(testing::Message() << std::hexfloat << x << " by " << n);
      EXPECT_EQ(moire_vector_bits_of(moire_certify_steps(x, n)), moire_vector_bits_of(up));
      EXPECT_EQ(moire_vector_bits_of(moire_certify_steps(x, -n)), moire_vector_bits_of(down));
    }
  }
  // Past the ends of the line: the infinities.
  EXPECT_EQ(moire_certify_steps(1.0, INT64_MAX), kInf);
  EXPECT_EQ(moire_certify_steps(-1.0, -INT64_MAX), -kInf);
  EXPECT_EQ(moire_certify_steps(-DBL_MAX, INT64_MAX), 0x1p-1022);  // 2^63 - 1 steps from -DBL_MAX
}

// This machine's value of each byte, which the certificate's bounds are
// built around, is the definition's: the transcription's, bit for bit.
TEST(Certify, OwnValueIsTheTranscriptions) {
  const double angles[] = {0.0,  -0.0,        0x1p-1074,
                           0.5,  -1.25,       2.3999632297286535,
                           1e6,  1e300,       0x1.fffffffffffffp+1022,
                           kInf, std::nan("")};
  for (int32_t length : {1, 2, 9, 65, 1000}) {
    for (uint32_t phase_word : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
      for (double angle : angles) {
        SCOPED_TRACE(testing::Message()
                     << "length " << length << " phase_word " << phase_word << " angle " << angle);
        moire_certificate c;
        moire_certify_start(&c, length, phase_word, angle, 1);
        for (int32_t i = 0; i < length; ++i) {
          const double want = reference::byte_value(i, length, phase_word, angle);
          const double got = moire_certify_own_value(&c, i);
          if (!(std::isnan(got) && std::isnan(want))) {
            ASSERT_EQ(moire_vector_bits_of(got), moire_vector_bits_of(want)) << "byte " << i;
          }
          moire_byte_bounds b;
          if (moire_certify_byte(&c, i, &b) != 0) {
            ASSERT_EQ(b.byte, reference::reduce(want)) << "byte " << i;
          }
        }
      }
    }
  }
}

// (low, high, the bytes in order): within one integer, across integers
// and the wrap at 256, 256 and more integers, and at 2^31, from where a
// value gives 0.
TEST(Certify, BytesBetween) {
  struct Row {
    double low, high;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> all(256);
  for (int k = 0; k < 256; ++k) all[static_cast<size_t>(k)] = static_cast<uint8_t>((k + 7) % 256);
  const Row rows[] = {
      {4.25, 4.75, {4}},
      {0.0, 0.999, {0}},
      {254.5, 257.0, {254, 255, 0, 1}},
      {7.0, 7.0 + 300.0, all},
      {2147483647.5, 2147483648.0, {255, 0}},
      {2147483648.0, 1e12, {0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.low << " " << row.high);
    uint8_t bytes[256];
    const int n = moire_certify_bytes_between(row.low, row.high, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), row.bytes);
  }
}

}  // namespace
