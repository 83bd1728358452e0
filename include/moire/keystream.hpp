// SPDX-License-Identifier: MIT
//
// moire for C++: inline functions over the C entry point in keystream.h.
// Header-only; it adds no symbol to the library. Needs C++11. Any array,
// or range with a writable data(), of one-byte elements works: char,
// signed char, unsigned char (std::uint8_t) and, from C++17, std::byte;
// std::string from C++17, std::span from C++20.
//
//   auto s = moire::keystream(1000, 0x9E3779B9u, 0.5);   // s.bytes, s.result
//   std::array<std::uint8_t, 64> buf;
//   double last = moire::keystream_into(buf, 0x9E3779B9u, 0.5);
//   char text[16];
//   moire::keystream_into(text, 0x9E3779B9u, 0.5);
//
// A size above 2^31 - 1 bytes throws std::length_error and writes nothing;
// its what() names the function: "moire::keystream_into: more than
// 2^31 - 1 bytes", or "moire::keystream: more than 2^31 - 1 bytes".
// The keystream is not a cipher: never use it to protect secrets.
#ifndef MOIRE_KEYSTREAM_HPP
#define MOIRE_KEYSTREAM_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "moire/keystream.h"

namespace moire {

// The longest stream one call can write.
constexpr std::size_t max_length = 2147483647u;

// A whole stream: its bytes and the last byte's unreduced value.
struct stream {
  std::vector<std::uint8_t> bytes;
  double result;
};

namespace detail {

// The element types a stream can be written into: the one-byte character
// types (std::uint8_t is unsigned char) and std::byte, writable.
template <typename T>
struct is_byte : std::integral_constant<bool, std::is_same<T, char>::value ||
                                                  std::is_same<T, signed char>::value ||
                                                  std::is_same<T, unsigned char>::value> {};
#if __cplusplus >= 201703L
template <>
struct is_byte<std::byte> : std::true_type {};
#endif

inline std::int32_t checked_length(std::size_t n, const char *who) {
  if (n > max_length) {
    throw std::length_error(std::string(who) + ": more than 2^31 - 1 bytes");
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace detail

// Writes range.size() keystream bytes into any contiguous range of bytes
// that has data() and size() (std::vector, std::array, std::string,
// std::span, ...) and returns the last byte's unreduced value, or angle
// itself when the range is empty.
template <typename Range>
double keystream_into(Range &&range, std::uint32_t phase_word, double angle) {
  using element = typename std::remove_pointer<decltype(range.data())>::type;
  static_assert(detail::is_byte<element>::value,
                "moire::keystream_into needs writable one-byte elements: char, signed char, "
                "unsigned char (std::uint8_t) or std::byte");
  const std::int32_t length =
      detail::checked_length(static_cast<std::size_t>(range.size()), "moire::keystream_into");
  return moire_keystream_c(reinterpret_cast<std::uint8_t *>(range.data()), length, phase_word,
                           angle);
}

// The same for a plain array.
template <typename T, std::size_t N>
double keystream_into(T (&bytes)[N], std::uint32_t phase_word, double angle) {
  static_assert(detail::is_byte<T>::value,
                "moire::keystream_into needs writable one-byte elements: char, signed char, "
                "unsigned char (std::uint8_t) or std::byte");
  static_assert(N <= max_length, "more than 2^31 - 1 bytes");
  return moire_keystream_c(reinterpret_cast<std::uint8_t *>(bytes), static_cast<std::int32_t>(N),
                           phase_word, angle);
}

// A new stream of n bytes.
inline stream keystream(std::size_t n, std::uint32_t phase_word, double angle) {
  const std::int32_t length = detail::checked_length(n, "moire::keystream");
  stream s{std::vector<std::uint8_t>(n), 0.0};
  s.result = moire_keystream_c(s.bytes.data(), length, phase_word, angle);
  return s;
}

}  // namespace moire

#endif  // MOIRE_KEYSTREAM_HPP
