// SPDX-License-Identifier: MIT
// consumer.c in C++, through moire/keystream.hpp: writes one stream for
// LENGTH PHASE_WORD ANGLE_BITS (hex) as a line with the result's bits
// followed by the raw bytes. With --oversized it checks instead that a
// range above 2^31 - 1 bytes throws std::length_error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <moire/keystream.hpp>
#include <stdexcept>

namespace {

struct Oversized {
  std::uint8_t byte = 0xA5;
  std::uint8_t *data() { return &byte; }
  std::size_t size() const { return std::size_t{1} << 31; }
};

int oversized() {
  Oversized r;
  try {
    moire::keystream_into(r, 0u, 0.0);
  } catch (const std::length_error &) {
    return r.byte == 0xA5 ? 0 : 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--oversized") == 0) return oversized();
  if (argc != 4) {
    std::fprintf(stderr, "usage: consumer_cxx LENGTH PHASE_WORD ANGLE_BITS | --oversized\n");
    return 2;
  }
  const long length = std::strtol(argv[1], nullptr, 10);
  const auto phase_word = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 16));
  const std::uint64_t angle_bits = std::strtoull(argv[3], nullptr, 16);
  double angle;
  std::memcpy(&angle, &angle_bits, sizeof angle);
  // A negative length is an empty range, which returns the angle itself.
  const moire::stream s =
      moire::keystream(length > 0 ? static_cast<std::size_t>(length) : 0, phase_word, angle);
  std::uint64_t result_bits;
  std::memcpy(&result_bits, &s.result, sizeof result_bits);
  std::printf("0x%016" PRIx64 "\n", result_bits);
  if (!s.bytes.empty()) std::fwrite(s.bytes.data(), 1, s.bytes.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
