// SPDX-License-Identifier: MIT
// Must not compile: moire::keystream_into refuses elements wider than a
// byte, as an array and as a range, with its own message (the test looks
// for it in the compiler's output).
#include <cstdint>
#include <vector>

#include "moire/keystream.hpp"

double wide_array() {
  std::uint16_t words[8];
  return moire::keystream_into(words, 0u, 0.5);
}

double wide_range() {
  std::vector<int> ints(8);
  return moire::keystream_into(ints, 0u, 0.5);
}
