// SPDX-License-Identifier: MIT
// The longest stream a call can ask for, 2^31 - 1 bytes, in a build where
// signed overflow and out-of-range conversions abort: counters that near
// INT32_MAX must not overflow, every byte must land inside the buffer, and
// the bytes at a sample of indices across the whole stream, every byte of
// the last 100,000 and the result must equal the transcription's. It goes
// through the C++ header, whose range of that size is the longest it
// accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "moire/keystream.hpp"
#include "reference.h"
#include "vectors.h"

namespace {

struct Bytes {
  uint8_t *start;
  size_t count;
  uint8_t *data() { return start; }
  size_t size() const { return count; }
};

TEST(LongestStream, MatchesTranscriptionAcrossTheWholeStream) {
  const int32_t length = std::numeric_limits<int32_t>::max();
  const uint32_t phase_word = 0x9E3779B9u;
  const double angle = 0.5;
  constexpr size_t kCanary = 64;
  const auto n = static_cast<size_t>(length);
  auto *buf = static_cast<uint8_t *>(std::malloc(n + kCanary));
  ASSERT_NE(buf, nullptr);
  std::memset(buf + n, 0xA5, kCanary);

  Bytes range{buf, n};
  const double result = moire::keystream_into(range, phase_word, angle);

  for (size_t k = 0; k < kCanary; ++k) ASSERT_EQ(buf[n + k], 0xA5) << "canary " << k;
  const double want_result = reference::byte_value(length - 1, length, phase_word, angle);
  EXPECT_TRUE(moire_vector_result_matches(length, result, moire_vector_bits_of(want_result)))
      << std::hexfloat << result << " vs " << want_result;
  const int32_t tail = 100000;
  const int32_t stride = (length - tail) / 100000;
  for (int32_t i = 0; i < length; i += i < length - tail ? stride : 1) {
    const uint8_t want = reference::reduce(reference::byte_value(i, length, phase_word, angle));
    ASSERT_EQ(buf[i], want) << "byte " << i;
  }
  std::free(buf);
}

}  // namespace
