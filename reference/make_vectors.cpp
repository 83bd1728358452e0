// SPDX-License-Identifier: MIT
// Writes the committed test vectors from the literal transcription: the
// short and edge cases by default, the long-stream digests with --long, the
// longest stream's digest with --longest.
// Run it through the `moire_update_vectors` target only when the stream is
// meant to change, which is a new major version.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "reference.h"
#include "vectors.h"

namespace {

struct Params {
  int32_t length;
  uint32_t phase_word;
  double angle;
};

double nan_with_payload(uint64_t payload) {
  return moire_vector_double_of(0x7ff8000000000000u | payload);
}

// Eight streams of 4 MiB: millions of bytes, across phase words and angles
// from small to huge, for a check that reaches far past the short vectors.
std::vector<Params> long_streams() {
  const int32_t n = 4 << 20;
  return {
      {n, 0x00000000u, 0.0},    {n, 0x9E3779B9u, 0.5},
      {n, 0xFFFFFFFFu, -3.25},  {n, 0x80000000u, 2.3999632297286535},
      {n, 0x12345678u, 1e-300}, {n, 0xDEADBEEFu, 12345.678},
      {n, 0xCAFEBABEu, -1e6},   {n, 0x31415926u, 1e15},
  };
}

void write(const std::vector<Params> &cases) {
  std::printf("# length phase_word angle_bits stream result_bits\n");
  std::printf("# stream: hex bytes up to 64 bytes, else fnv1a64 of all bytes\n");
  for (const Params &p : cases) {
    std::vector<uint8_t> bytes(p.length > 0 ? static_cast<size_t>(p.length) : 0);
    const double result = reference::keystream(bytes.data(), p.length, p.phase_word, p.angle);
    char field[MOIRE_VECTOR_FIELD_SIZE];
    moire_vector_stream_field(bytes.data(), p.length, field);
    std::printf("%" PRId32 " 0x%08" PRIx32 " 0x%016" PRIx64 " %s 0x%016" PRIx64 "\n", p.length,
                p.phase_word, moire_vector_bits_of(p.angle), field, moire_vector_bits_of(result));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--long") == 0) {
    std::printf("# moire keystream long-stream digests, written by make_vectors --long\n");
    write(long_streams());
    return 0;
  }
  // The longest stream a call can ask for, 2 GiB, which a test reads only
  // when asked (it takes about a minute).
  if (argc == 2 && std::strcmp(argv[1], "--longest") == 0) {
    std::printf("# moire keystream's longest stream, written by make_vectors --longest\n");
    write({{std::numeric_limits<int32_t>::max(), 0x9E3779B9u, 0.5}});
    return 0;
  }
  const double kMax = std::numeric_limits<double>::max();
  const double kInf = std::numeric_limits<double>::infinity();
  const std::vector<Params> cases = {
      {0, 0, 0.0},
      {-1, 0, -0.0},
      {0, 7, nan_with_payload(0x12345)},
      {1, 0, 0.0},
      {1, 0xFFFFFFFFu, 1.0},
      {2, 0, 0.0},
      {2, 0x80000000u, -0.0},
      {7, 1, 0.5},
      {8, 0x9E3779B9u, 2.0},
      {9, 0x12345678u, -1.25},
      {16, 0, 0.0},
      {16, 0xDEADBEEFu, 3.141592653589793},
      {31, 42, 0x1p-1074},
      {32, 0x80000000u, 1e-300},
      {63, 0xFFFFFFFFu, 0.1},
      {64, 1, 10.0},
      {64, 0x0F0F0F0Fu, -7.75},
      {65, 0xCAFEBABEu, 100.0},
      {100, 0, 1e6},
      {100, 0x55555555u, -123456.789},
      {127, 0xAAAAAAAAu, 1e15},
      {256, 3, 0.001},
      {1000, 0, 0.0},
      {1000, 0x9E3779B9u, 0.7853981633974483},
      {4099, 0xFFFFFFFFu, -2.5},
      {65536, 0x31415926u, 1.0},
      {1 << 20, 0x27182818u, 0.25},
      {64, 5, kMax / 2},
      {65, 6, kMax / 2},
      {16, 0, kInf},
      {16, 0, -kInf},
      {16, 9, nan_with_payload(0xBEEF)},
  };

  std::printf("# moire keystream test vectors, written by make_vectors\n");
  write(cases);
  return 0;
}
