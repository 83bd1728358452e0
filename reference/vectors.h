// SPDX-License-Identifier: MIT
// The committed test-vector format, shared by the generator and the test.
//
// One line per case:  LENGTH PHASE_WORD ANGLE_BITS STREAM RESULT_BITS
//   PHASE_WORD   0x-hex, 8 digits
//   ANGLE_BITS   the angle's binary64 bits, 0x-hex, 16 digits
//   STREAM       the bytes in hex when LENGTH <= 64 ("-" when empty),
//                otherwise fnv1a64:<16 hex digits> of the whole stream
//   RESULT_BITS  the returned double's bits, 0x-hex, 16 digits
// Lines starting with '#' are comments.
//
// A NaN result matches any NaN: when an operation meets two NaNs, which one
// it returns depends on the compiler's operand order, so NaN bits are not
// part of the contract. A length of 0 or less returns the angle itself, so
// there the bits must match exactly, NaN payload included.
#ifndef MOIRE_REFERENCE_VECTORS_H
#define MOIRE_REFERENCE_VECTORS_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vectors {

constexpr int32_t kMaxHexLength = 64;

inline uint64_t fnv1a64(const uint8_t *data, size_t n) {
  uint64_t h = 0xcbf29ce484222325u;
  for (size_t i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 0x100000001b3u;
  }
  return h;
}

inline uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

inline double double_of(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

inline bool result_matches(int32_t length, double result, uint64_t want_bits) {
  const double want = double_of(want_bits);
  if (length > 0 && want != want) return result != result;
  return bits_of(result) == want_bits;
}

// The STREAM field for a stream of bytes.
inline std::string stream_field(const std::vector<uint8_t> &bytes) {
  char buf[32];
  if (bytes.size() > static_cast<size_t>(kMaxHexLength)) {
    std::snprintf(buf, sizeof buf, "fnv1a64:%016" PRIx64, fnv1a64(bytes.data(), bytes.size()));
    return buf;
  }
  if (bytes.empty()) return "-";
  std::string s;
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

struct Case {
  int32_t length;
  uint32_t phase_word;
  uint64_t angle_bits;
  std::string stream;
  uint64_t result_bits;
};

}  // namespace vectors

#endif
