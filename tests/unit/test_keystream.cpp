// SPDX-License-Identifier: MIT
// The library against the literal transcription, byte for byte and bit for
// bit, plus the edge cases of the contract.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "moire/keystream.h"
#include "reference.h"
#include "vectors.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kMax = std::numeric_limits<double>::max();
const double kNanPayload = moire_vector_double_of(0x7ff800000000abcdu);

TEST(Keystream, MatchesLiteralTranscription) {
  const int32_t lengths[] = {1, 2, 7, 8, 9, 63, 64, 65, 3000};
  const uint32_t phase_words[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x9E3779B9u};
  // At the golden angle the last byte's beat argument is pi to within
  // rounding, so with a phase word of 0 its envelope falls below the floor.
  const double kGoldenAngle = 2.3999632297286535;
  const double angles[] = {0.0, -0.0,    0x1p-1074, 1e-300,   0.5,  -1.25, 3.0,        kGoldenAngle,
                           1e6, -7.5e15, 1e300,     kMax / 2, kInf, -kInf, kNanPayload};
  for (int32_t length : lengths) {
    for (uint32_t phase_word : phase_words) {
      for (double angle : angles) {
        SCOPED_TRACE(testing::Message()
                     << "length " << length << " phase_word " << phase_word << " angle " << angle);
        std::vector<uint8_t> got(static_cast<size_t>(length));
        std::vector<uint8_t> want(static_cast<size_t>(length));
        const double got_result = moire_keystream_c(got.data(), length, phase_word, angle);
        const double want_result = reference::keystream(want.data(), length, phase_word, angle);
        ASSERT_EQ(got, want);
        ASSERT_TRUE(
            moire_vector_result_matches(length, got_result, moire_vector_bits_of(want_result)))
            << std::hexfloat << got_result << " vs " << want_result;
      }
    }
  }
}

// Past 2^24 bytes an index or a span held in a float, or any 24-bit
// counter, loses its low bits (past 2^25 for an even index, such as the
// first of a pair): bytes sampled across a stream longer than both, every
// byte of its last 5,000 and those around 2^24 and 2^25, and the result,
// each against the transcription computed for that byte alone.
TEST(Keystream, StreamPastTwoToTheTwentyFiveMatchesTranscription) {
  const int32_t length = (1 << 25) + 4099;
  const uint32_t phase_word = 0x9E3779B9u;
  const double angle = 0.5;
  std::vector<uint8_t> got(static_cast<size_t>(length));
  const double result = moire_keystream_c(got.data(), length, phase_word, angle);
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < length; i += 4093) indices.push_back(i);
  for (int32_t edge : {1 << 24, 1 << 25}) {
    for (int32_t i = edge - 100; i < edge + 100; ++i) indices.push_back(i);
  }
  for (int32_t i = length - 5000; i < length; ++i) indices.push_back(i);
  for (int32_t i : indices) {
    const uint8_t want = reference::reduce(reference::byte_value(i, length, phase_word, angle));
    ASSERT_EQ(got[static_cast<size_t>(i)], want) << "byte " << i;
  }
  EXPECT_EQ(moire_vector_bits_of(result),
            moire_vector_bits_of(reference::byte_value(length - 1, length, phase_word, angle)));
}

TEST(Keystream, NonPositiveLengthWritesNothingAndReturnsAngleBits) {
  const int32_t lengths[] = {0, -1, std::numeric_limits<int32_t>::min()};
  const double angles[] = {-0.0, 1.5, kNanPayload, moire_vector_double_of(0xfff4000000000123u),
                           -kInf};
  for (int32_t length : lengths) {
    for (double angle : angles) {
      uint8_t buf[16];
      std::memset(buf, 0xA5, sizeof buf);
      const double result = moire_keystream_c(buf + 8, length, 0x1234u, angle);
      EXPECT_EQ(moire_vector_bits_of(result), moire_vector_bits_of(angle)) << length;
      for (uint8_t b : buf) EXPECT_EQ(b, 0xA5);
    }
  }
  EXPECT_EQ(moire_vector_bits_of(moire_keystream_c(nullptr, 0, 0, 2.0)), moire_vector_bits_of(2.0));
}

TEST(Keystream, FirstByteDoesNotDependOnLengthAndLengthOneUsesSpanOne) {
  for (double angle : {0.0, 0.5, -3.0, 1e6}) {
    uint8_t one = 0;
    const double result = moire_keystream_c(&one, 1, 0x9E3779B9u, angle);
    // With a span of 0 instead of 1 the single byte would be 0/0 = NaN.
    EXPECT_TRUE(std::isfinite(result));
    EXPECT_EQ(moire_vector_bits_of(result),
              moire_vector_bits_of(reference::value_at(0, 0.0, 0x9E3779B9u, angle)));
    for (int32_t length : {2, 3, 100, 4097}) {
      std::vector<uint8_t> buf(static_cast<size_t>(length));
      moire_keystream_c(buf.data(), length, 0x9E3779B9u, angle);
      EXPECT_EQ(buf[0], one) << "length " << length << " angle " << angle;
    }
  }
}

std::vector<uint8_t> stream(int32_t length, uint32_t phase_word, double angle) {
  std::vector<uint8_t> buf(static_cast<size_t>(length));
  moire_keystream_c(buf.data(), length, phase_word, angle);
  return buf;
}

// What the README tells users to rely on when they choose parameters:
// neighbouring phase words share a stream, words spread by the odd
// multiplier 0x9E3779B9 do not, and from an angle of about 1e17 on a
// stream is a prefix of every longer one.
TEST(Keystream, PhaseWordsAndAnglesActAsDocumented) {
  const std::vector<uint8_t> zero = stream(1000, 0u, 0.5);
  for (uint32_t word : {1u, 2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(stream(1000, word, 0.5), zero) << "phase word " << word;
  }
  std::set<std::vector<uint8_t>> spread;
  for (uint32_t n = 0; n < 4096; ++n) spread.insert(stream(16, n * 0x9E3779B9u, 0.5));
  EXPECT_EQ(spread.size(), 4096u);

  for (double angle : {1e17, 1e300, -1e300}) {
    for (int32_t n : {2, 16, 1000}) {
      std::vector<uint8_t> longer = stream(n + 1, 0x9E3779B9u, angle);
      longer.pop_back();
      EXPECT_EQ(longer, stream(n, 0x9E3779B9u, angle)) << "angle " << angle << " length " << n;
    }
  }
  std::vector<uint8_t> longer = stream(1001, 0x9E3779B9u, 0.5);
  longer.pop_back();
  EXPECT_NE(longer, stream(1000, 0x9E3779B9u, 0.5));
}

TEST(Keystream, LastByteHasPosExactlyOne) {
  // i / (length - 1) is exactly 1 at the last byte. For these lengths the
  // tempting i * (1 / span) is not, so a generator that multiplies by the
  // reciprocal fails here.
  for (int32_t length : {50, 99}) {
    volatile double span = static_cast<double>(length - 1);
    ASSERT_NE(span * (1.0 / span), 1.0) << "length " << length << " cannot show the fault";
    std::vector<uint8_t> buf(static_cast<size_t>(length));
    const double result = moire_keystream_c(buf.data(), length, 77u, 0.3);
    EXPECT_EQ(moire_vector_bits_of(result),
              moire_vector_bits_of(reference::value_at(length - 1, 1.0, 77u, 0.3)))
        << "length " << length;
  }
}

TEST(Keystream, NonFiniteAngleGivesZeroBytesAndNanResult) {
  for (double angle : {kInf, -kInf, kNanPayload}) {
    for (int32_t length : {1, 9, 200}) {
      std::vector<uint8_t> buf(static_cast<size_t>(length), 0xA5);
      const double result = moire_keystream_c(buf.data(), length, 5u, angle);
      EXPECT_TRUE(std::isnan(result));
      EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0));
    }
  }
}

TEST(Keystream, OverflowingRippleZeroesOnlyItsOwnBytes) {
  // sqrt(k + 2) * (max / 2) overflows exactly for seed entries above 2,
  // that is every seed index except 0, 1 and 2.
  const double angle = kMax / 2;
  std::vector<uint8_t> buf(130);
  const double result = moire_keystream_c(buf.data(), 130, 3u, angle);
  int nonzero_unaffected = 0;
  for (size_t i = 0; i < buf.size(); ++i) {
    const size_t seed_index = i % 64;
    if (seed_index > 2) {
      EXPECT_EQ(buf[i], 0) << "byte " << i;
    } else {
      EXPECT_TRUE(std::isfinite(reference::byte_value(static_cast<int32_t>(i), 130, 3u, angle)));
      nonzero_unaffected += buf[i] != 0;
    }
  }
  EXPECT_GT(nonzero_unaffected, 0);
  EXPECT_TRUE(std::isfinite(result));  // byte 129 has seed index 1
  uint8_t four[4];
  EXPECT_TRUE(std::isnan(moire_keystream_c(four, 4, 3u, angle)));  // seed index 3
}

// A buffer whose neighbours on both sides are inaccessible pages, so any
// write outside [0, length) faults.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t length, bool align_end) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    inner_ = (length + page_ - 1) / page_ * page_;
    if (inner_ == 0) inner_ = page_;
    void *p = mmap(nullptr, inner_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<uint8_t *>(p);
    EXPECT_EQ(mprotect(base_ + page_, inner_, PROT_READ | PROT_WRITE), 0);
    data_ = base_ + page_ + (align_end ? inner_ - length : 0);
  }
  ~GuardedBuffer() { munmap(base_, inner_ + 2 * page_); }
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;
  uint8_t *data() const { return data_; }

 private:
  size_t page_ = 0, inner_ = 0;
  uint8_t *base_ = nullptr, *data_ = nullptr;
};

TEST(Keystream, WritesOnlyInsideTheBuffer) {
  for (int32_t length : {1, 7, 8, 63, 64, 65, 4095, 4096, 4097}) {
    for (bool align_end : {false, true}) {
      GuardedBuffer guarded(static_cast<size_t>(length), align_end);
      std::vector<uint8_t> want(static_cast<size_t>(length));
      moire_keystream_c(guarded.data(), length, 0xFFFFFFFFu, 1.5);
      reference::keystream(want.data(), length, 0xFFFFFFFFu, 1.5);
      EXPECT_EQ(std::memcmp(guarded.data(), want.data(), want.size()), 0);
    }
  }
}

// The generator skips pow for the cycle whose exponent is 1, relying on
// pow(x, 1) == x, as any faithful pow gives. Check it over the whole range
// of bases, [0.3, 1], with a fixed-seed sweep of their bit patterns.
TEST(Keystream, PowOfExponentOneIsExact) {
  // volatile: the compiler would otherwise fold pow(x, 1.0) to x itself.
  volatile double one = 1.0;
  const uint64_t lo = moire_vector_bits_of(0.3), hi = moire_vector_bits_of(1.0);
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int k = 0; k < 1000000; ++k) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double base = moire_vector_double_of(lo + (state >> 11) % (hi - lo + 1));
    ASSERT_EQ(moire_vector_bits_of(std::pow(base, one)), moire_vector_bits_of(base))
        << std::hexfloat << base;
  }
}

}  // namespace
