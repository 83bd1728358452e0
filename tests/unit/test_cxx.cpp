// SPDX-License-Identifier: MIT
// The C++ header: the same bytes and result as the C entry point through
// each kind of range, and an oversized range refused before anything is
// written.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "moire/keystream.h"
#include "moire/keystream.hpp"
#include "vectors.h"

namespace {

// From vectors.txt: length 16, phase word 0, angle 0.0.
const std::vector<std::uint8_t> kStream16 = {0xf5, 0xe3, 0x74, 0xee, 0x81, 0x45, 0xba, 0x51,
                                             0x30, 0x28, 0xa6, 0xac, 0xa8, 0x1a, 0x18, 0x37};
const std::uint64_t kResult16 = 0x40e546f83ebe2956u;

TEST(CxxHeader, EveryRangeKindGivesTheVector) {
  const moire::stream s = moire::keystream(16, 0u, 0.0);
  EXPECT_EQ(s.bytes, kStream16);
  EXPECT_EQ(moire_vector_bits_of(s.result), kResult16);

  std::vector<std::uint8_t> v(16);
  std::array<std::uint8_t, 16> a{};
  std::string str(16, '\0');
  std::uint8_t raw[16] = {};
  const double results[] = {moire::keystream_into(v, 0u, 0.0), moire::keystream_into(a, 0u, 0.0),
                            moire::keystream_into(str, 0u, 0.0),
                            moire::keystream_into(raw, 0u, 0.0)};
  for (double r : results) EXPECT_EQ(moire_vector_bits_of(r), kResult16);
  EXPECT_EQ(v, kStream16);
  EXPECT_EQ(std::vector<std::uint8_t>(a.begin(), a.end()), kStream16);
  EXPECT_EQ(std::vector<std::uint8_t>(str.begin(), str.end()), kStream16);
  EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + 16), kStream16);
}

// Every one-byte element type, as a plain array and in a range.
template <typename T>
void expect_vector_in() {
  T raw[16] = {};
  std::array<T, 16> a{};
  EXPECT_EQ(moire_vector_bits_of(moire::keystream_into(raw, 0u, 0.0)), kResult16);
  EXPECT_EQ(moire_vector_bits_of(moire::keystream_into(a, 0u, 0.0)), kResult16);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(raw[i]), kStream16[i]) << i;
    EXPECT_EQ(static_cast<std::uint8_t>(a[i]), kStream16[i]) << i;
  }
}

TEST(CxxHeader, EveryByteElementType) {
  expect_vector_in<char>();
  expect_vector_in<signed char>();
  expect_vector_in<unsigned char>();
  expect_vector_in<std::uint8_t>();
  expect_vector_in<std::byte>();
}

TEST(CxxHeader, EmptyRangeReturnsTheAngle) {
  std::vector<std::uint8_t> empty;
  EXPECT_EQ(moire_vector_bits_of(moire::keystream_into(empty, 0u, -0.0)),
            moire_vector_bits_of(-0.0));
  EXPECT_TRUE(moire::keystream(0, 0u, 1.5).bytes.empty());
}

// Claims more bytes than a call can write; holds only a few.
struct OversizedRange {
  std::uint8_t bytes[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
  std::size_t claimed;
  std::uint8_t *data() { return bytes; }
  std::size_t size() const { return claimed; }
};

// Runs call, which must throw std::length_error whose what() is message.
template <typename Call>
void expect_length_error(Call call, const char *message) {
  try {
    call();
    ADD_FAILURE() << "no exception; want std::length_error: " << message;
  } catch (const std::length_error &e) {
    EXPECT_STREQ(e.what(), message);
  }
}

// The messages, whole, as the header's opening comment gives them.
TEST(CxxHeader, OversizedRangeThrowsAndWritesNothing) {
  for (std::size_t claimed : {std::size_t{1} << 31, std::size_t{0} - 1}) {
    OversizedRange r{{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5}, claimed};
    expect_length_error([&r] { moire::keystream_into(r, 0u, 0.0); },
                        "moire::keystream_into: more than 2^31 - 1 bytes");
    for (std::uint8_t b : r.bytes) EXPECT_EQ(b, 0xA5);
  }
  expect_length_error([] { moire::keystream(std::size_t{1} << 31, 0u, 0.0); },
                      "moire::keystream: more than 2^31 - 1 bytes");
}

}  // namespace
