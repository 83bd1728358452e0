// SPDX-License-Identifier: MIT
// Differential fuzz target: the library against the literal transcription.
//
// Input bytes, little-endian, zero-padded when short:
//   0..3   length: taken as int32 when negative (every negative value
//          occurs), otherwise reduced to 0..4096 so runs stay fast
//   4..7   phase word
//   8..15  the angle's 64 bits, so NaN payloads, infinities, subnormals
//          and huge values all occur
// The buffer is fenced by canaries on both sides (and by ASan's redzones).
// Any difference in the bytes, in the result's bits or in any byte's
// unreduced value (NaN matching NaN), or any touched canary, aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "moire/keystream.h"
#include "reference.h"
#include "values_hook.h"

namespace {

constexpr size_t kFence = 32;
constexpr uint8_t kCanary = 0xA5;
constexpr int32_t kMaxLength = 4096;

template <typename T>
T read_le(const uint8_t *data, size_t size, size_t offset) {
  uint8_t raw[sizeof(T)] = {};
  for (size_t i = 0; i < sizeof(T) && offset + i < size; ++i) raw[i] = data[offset + i];
  T v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

bool same_value(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y || (std::isnan(a) && std::isnan(b));
}

[[noreturn]] void fail(const char *what, int32_t length, uint32_t phase_word, double angle) {
  std::fprintf(stderr, "fuzz_keystream: %s (length %d, phase_word 0x%08x, angle %a)\n", what,
               length, phase_word, angle);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto raw_length = read_le<int32_t>(data, size, 0);
  const int32_t length = raw_length < 0 ? raw_length : raw_length % (kMaxLength + 1);
  const auto phase_word = read_le<uint32_t>(data, size, 4);
  const auto angle = read_le<double>(data, size, 8);

  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  std::vector<uint8_t> fenced(n + 2 * kFence, kCanary);
  std::vector<uint8_t> want(n);
  const double got_result = moire_keystream_c(fenced.data() + kFence, length, phase_word, angle);
  const double want_result = reference::keystream(want.data(), length, phase_word, angle);

  for (size_t i = 0; i < kFence; ++i) {
    if (fenced[i] != kCanary || fenced[kFence + n + i] != kCanary) {
      fail("wrote outside the buffer", length, phase_word, angle);
    }
  }
  if (n > 0 && std::memcmp(fenced.data() + kFence, want.data(), n) != 0) {
    fail("bytes differ from the transcription", length, phase_word, angle);
  }
  // With length <= 0 the result is the angle itself, NaN payload included.
  const bool result_ok = length > 0 ? same_value(got_result, want_result)
                                    : std::memcmp(&got_result, &angle, sizeof angle) == 0;
  if (!result_ok) {
    fail("result differs from the transcription", length, phase_word, angle);
  }

  std::vector<double> values(n);
  moire_keystream_values(want.data(), values.data(), length, phase_word, angle);
  for (int32_t i = 0; i < length; ++i) {
    if (!same_value(values[static_cast<size_t>(i)],
                    reference::byte_value(i, length, phase_word, angle))) {
      fail("a byte's value differs from the transcription", length, phase_word, angle);
    }
  }
  return 0;
}
