// SPDX-License-Identifier: MIT
// Compiles the public headers, C and C++, in each C++ standard the build
// checks (11, 17 and 20), instantiating the C++ functions for the range
// kinds that standard has.
#include <array>
#include <cstdint>
#include <string>
#include <vector>
#if __cplusplus >= 202002L
#include <span>
#endif

#include "moire/keystream.h"
#include "moire/keystream.hpp"

moire_keystream_fn moire_header_cxx_check = moire_keystream_c;

double moire_header_cxx_ranges(std::vector<std::uint8_t> &v, std::array<std::uint8_t, 8> &a,
                               std::string &s, std::uint8_t (&raw)[16]) {
  double r = moire::keystream(4, 1u, 0.5).result;
  r += moire::keystream_into(v, 1u, 0.5);
  r += moire::keystream_into(a, 1u, 0.5);
#if __cplusplus >= 201703L  // std::string::data() is writable from C++17
  r += moire::keystream_into(s, 1u, 0.5);
#else
  (void)s;
#endif
  r += moire::keystream_into(raw, 1u, 0.5);
#if __cplusplus >= 202002L
  r += moire::keystream_into(std::span<std::uint8_t>(v), 1u, 0.5);
  r += moire::keystream_into(std::as_writable_bytes(std::span<std::uint8_t>(v)), 1u, 0.5);
#endif
  return r;
}
