// SPDX-License-Identifier: MIT
// Must not compile, for any REFUSED case below: each is an element type
// that moire::keystream_into refuses although it may be one byte wide, as
// an array and as a range. The test builds one case at a time (-DREFUSED=
// name) and looks for the header's own message in the compiler's output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "moire/keystream.hpp"

enum Plain : unsigned char { kPlain };
enum class Scoped : unsigned char { kScoped };

#define ARRAY_OF(T)                               \
  double refused() {                              \
    T bytes[4] = {};                              \
    return moire::keystream_into(bytes, 0u, 0.5); \
  }
#define RANGE_OF(T)                               \
  double refused() {                              \
    std::array<T, 4> bytes{};                     \
    return moire::keystream_into(bytes, 0u, 0.5); \
  }

#define bool_array 1
#define bool_range 2
#define char8_array 3
#define char8_string 4
#define const_array 5
#define const_vector 6
#define volatile_array 7
#define volatile_range 8
#define const_volatile_array 9
#define const_byte_array 10
#define enum_array 11
#define enum_class_range 12
#define char16_array 13
#define wchar_range 14

#if REFUSED == bool_array
ARRAY_OF(bool)
#elif REFUSED == bool_range
RANGE_OF(bool)
#elif REFUSED == char8_array
ARRAY_OF(char8_t)
#elif REFUSED == char8_string
double refused() {
  std::u8string text(4, u8'x');
  return moire::keystream_into(text, 0u, 0.5);
}
#elif REFUSED == const_array
ARRAY_OF(const unsigned char)
#elif REFUSED == const_vector
// data() of a const vector gives const bytes.
double refused(const std::vector<unsigned char> &bytes) {
  return moire::keystream_into(bytes, 0u, 0.5);
}
#elif REFUSED == volatile_array
ARRAY_OF(volatile unsigned char)
#elif REFUSED == volatile_range
RANGE_OF(volatile std::uint8_t)
#elif REFUSED == const_volatile_array
ARRAY_OF(const volatile char)
#elif REFUSED == const_byte_array
ARRAY_OF(const std::byte)
#elif REFUSED == enum_array
ARRAY_OF(Plain)
#elif REFUSED == enum_class_range
RANGE_OF(Scoped)
#elif REFUSED == char16_array
ARRAY_OF(char16_t)
#elif REFUSED == wchar_range
RANGE_OF(wchar_t)
#else
#error "REFUSED names no case"
#endif
