// SPDX-License-Identifier: MIT
// Every byte's unreduced value against the literal transcription, bit for
// bit. The bytes alone would miss a one-ulp fault in all but a few bytes,
// and the result shows only the last byte, whose position is always 1, so
// this test reaches inside through a hook that only test builds have.
//
// It is the only guard against faults that move values by an ulp or so
// and rarely flip a byte: a regrouped sweep, sqrt(x) in place of
// pow(x, 0.5), or a table entry changed in its last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "reference.h"
#include "values_hook.h"
#include "vectors.h"

namespace {

TEST(Values, EveryByteValueMatchesTranscription) {
  const double kInf = std::numeric_limits<double>::infinity();
  const int32_t lengths[] = {1, 2, 9, 64, 65, 130, 1000, 4099};
  const uint32_t phase_words[] = {0u, 0x80000000u, 0xFFFFFFFFu, 0x9E3779B9u};
  const double angles[] = {0.0,  -0.0,        0x1p-1074,
                           0.5,  -1.25,       2.3999632297286535,
                           1e6,  1e300,       0x1.fffffffffffffp+1022,
                           kInf, std::nan("")};
  for (int32_t length : lengths) {
    for (uint32_t phase_word : phase_words) {
      for (double angle : angles) {
        SCOPED_TRACE(testing::Message()
                     << "length " << length << " phase_word " << phase_word << " angle " << angle);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        std::vector<double> values(static_cast<size_t>(length));
        moire_keystream_values(bytes.data(), values.data(), length, phase_word, angle);
        for (int32_t i = 0; i < length; ++i) {
          const double want = reference::byte_value(i, length, phase_word, angle);
          const double got = values[static_cast<size_t>(i)];
          if (!(std::isnan(got) && std::isnan(want))) {
            ASSERT_EQ(moire_vector_bits_of(got), moire_vector_bits_of(want))
                << "byte " << i << ": " << std::hexfloat << got << " vs " << want;
          }
        }
      }
    }
  }
}

}  // namespace
