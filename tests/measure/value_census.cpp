// SPDX-License-Identifier: MIT
// How close do byte values come to an integer? A byte can differ between
// two faithful math libraries only where its unreduced value lies within a
// few ulps of an integer, since only there can an error of a few ulps move
// the truncation. This counts, over a fixed pseudo-random sample of calls,
// the values within k ulps of the nearest integer, and the closest one.
//
//   value_census [CALLS]      (default 10000)
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "values_hook.h"

namespace {

uint64_t state = 20261223;
uint64_t next_random() {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 11;
}
double uniform(double lo, double hi) {
  return lo + (hi - lo) * (static_cast<double>(next_random()) * 0x1p-53);
}

}  // namespace

int main(int argc, char **argv) {
  const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  const double ks[] = {0, 1, 2, 4, 16, 64, 256, 1024};
  constexpr int kCount = sizeof ks / sizeof ks[0];
  uint64_t within[kCount] = {};
  uint64_t values_seen = 0;
  double closest = INFINITY;
  std::vector<uint8_t> bytes;
  std::vector<double> values;
  for (long c = 0; c < calls; ++c) {
    const int32_t length = 1 + static_cast<int32_t>(next_random() % 5000);
    const auto phase_word = static_cast<uint32_t>(next_random());
    double angle;
    switch (next_random() % 3) {
      case 0:
        angle = uniform(-4, 4);
        break;
      case 1:
        angle = uniform(-1e6, 1e6);
        break;
      default:
        angle = std::pow(10.0, uniform(-300, 300));
        break;
    }
    bytes.resize(static_cast<size_t>(length));
    values.resize(static_cast<size_t>(length));
    moire_keystream_values(bytes.data(), values.data(), length, phase_word, angle);
    for (double v : values) {
      if (!std::isfinite(v)) continue;
      ++values_seen;
      const double ulp = std::nextafter(v, INFINITY) - v;
      const double ulps = std::fabs(v - std::nearbyint(v)) / ulp;
      if (ulps < closest) closest = ulps;
      for (int k = 0; k < kCount; ++k) within[k] += ulps <= ks[k];
    }
  }
  std::printf("calls: %ld, finite values: %" PRIu64 "\n", calls, values_seen);
  for (int k = 0; k < kCount; ++k) {
    std::printf("within %4.0f ulp of an integer: %" PRIu64 "\n", ks[k], within[k]);
  }
  std::printf("closest: %.0f ulp\n", closest);
  return 0;
}
