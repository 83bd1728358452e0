// SPDX-License-Identifier: MIT
// The benchmark's floor (reference::FloorCalls, bench/ and js/bench/)
// times the math-library calls of one keystream alone, so they must be
// the generator's own calls: the same arguments to each function, each
// as many times, no more. The library's calls are seen through sin, cos
// and pow interposed (libm_interposer.c); the order is the generator's
// business, so both sides are compared sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "libm_interposer.h"
#include "moire/keystream.h"
#include "reference.h"
#include "vectors.h"

namespace {

// Each function's calls, as the bits of their (x, y) arguments, sorted.
using Calls = std::map<char, std::vector<std::pair<uint64_t, uint64_t>>>;

void add(Calls &calls, char function, double x, double y) {
  calls[function].emplace_back(moire_vector_bits_of(x), moire_vector_bits_of(y));
}

void sort(Calls &calls) {
  for (auto &entry : calls) std::sort(entry.second.begin(), entry.second.end());
}

Calls floor_calls(int32_t length, uint32_t phase_word, double angle) {
  const reference::FloorCalls f(length, phase_word, angle);
  Calls calls;
  for (const double x : f.ripple) add(calls, 's', x, 0.0);
  for (const double x : f.spiral) add(calls, 's', x, 0.0);
  for (const double x : f.beat) add(calls, 'c', x, 0.0);
  for (size_t k = 0; k < f.base.size(); ++k) add(calls, 'p', f.base[k], f.exponent[k]);
  EXPECT_EQ(f.exponent.size(), f.base.size());
  size_t n = 0;
  for (const auto &entry : calls) n += entry.second.size();
  EXPECT_EQ(f.count(), n) << "count() is not the number of calls";
  sort(calls);
  return calls;
}

Calls library_calls(int32_t length, uint32_t phase_word, double angle) {
  std::vector<uint8_t> out(static_cast<size_t>(length));
  std::vector<libm_call> seen(65536);
  libm_start();
  moire_keystream_c(out.data(), length, phase_word, angle);
  const size_t n = libm_stop(seen.data(), seen.size());
  EXPECT_LE(n, seen.size());
  seen.resize(std::min(n, seen.size()));
  Calls calls;
  for (const libm_call &c : seen) add(calls, c.function, c.x, c.y);
  sort(calls);
  return calls;
}

TEST(FloorCalls, AreTheGeneratorsCalls) {
  // Short streams, an odd tail, each side of a 64-byte block, and a long
  // one; finite angles, so that no NaN's bits depend on operand order.
  const int32_t lengths[] = {1, 2, 7, 8, 63, 64, 65, 127, 128, 129, 1000};
  const double angles[] = {0.5, -3.25, 0x1p-1074, 1e308};
  for (const int32_t length : lengths) {
    for (const double angle : angles) {
      const uint32_t phase_word = 0x9E3779B9u ^ static_cast<uint32_t>(length);
      SCOPED_TRACE(testing::Message()
                   << "length " << length << " angle " << std::hexfloat << angle);
      const Calls want = floor_calls(length, phase_word, angle);
      const Calls got = library_calls(length, phase_word, angle);
      for (const char function : {'s', 'c', 'p'}) {
        const auto w = want.find(function), g = got.find(function);
        const size_t wn = w == want.end() ? 0 : w->second.size();
        const size_t gn = g == got.end() ? 0 : g->second.size();
        ASSERT_EQ(gn, wn) << "calls of '" << function << "'";
        if (wn == 0) continue;
        const auto diff = std::mismatch(w->second.begin(), w->second.end(), g->second.begin());
        EXPECT_TRUE(diff.first == w->second.end())
            << "'" << function << "': the floor calls it with 0x" << std::hex << diff.first->first
            << ", 0x" << diff.first->second << " where the library's next is 0x"
            << diff.second->first << ", 0x" << diff.second->second;
      }
      EXPECT_EQ(got.size(), want.size()) << "the library calls another function";
    }
  }
}

}  // namespace
