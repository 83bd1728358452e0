// SPDX-License-Identifier: MIT
// The benchmark's floor, built into WebAssembly with the module's flags and
// libm: the math-library calls of one keystream alone, on arguments that
// the literal transcription (reference/) computes once. They are the
// spiral sine, the beat cosine and the shape power of every byte (skipping
// exponent 1) and the min(length, 64) ripple sines, for the benchmark's
// phase word and angle.
#include <cmath>
#include <cstdint>
#include <vector>

#include "reference.h"

namespace {

std::vector<double> spiral, beat, base, exponent, seed, results;

}  // namespace

extern "C" __attribute__((export_name("floor_prepare"))) void floor_prepare(int32_t length,
                                                                            uint32_t phase_word,
                                                                            double angle) {
  for (auto *v : {&spiral, &beat, &base, &exponent, &seed}) v->clear();
  for (int32_t i = 0; i < length; ++i) {
    const reference::MathArguments a = reference::math_arguments(i, length, phase_word, angle);
    spiral.push_back(a.spiral);
    beat.push_back(a.beat);
    if (a.exponent != 1.0) {
      base.push_back(a.base);
      exponent.push_back(a.exponent);
    }
    if (i < 64) seed.push_back(a.ripple);
  }
  results.resize(spiral.size() + beat.size() + base.size() + seed.size());
}

// One keystream's calls; returns the last, so that none can be dropped.
extern "C" __attribute__((export_name("floor_run"))) double floor_run() {
  double *r = results.data();
  for (double a : seed) *r++ = std::sin(a);
  for (double a : spiral) *r++ = std::sin(a);
  for (double a : beat) *r++ = std::cos(a);
  for (size_t i = 0; i < base.size(); ++i) *r++ = std::pow(base[i], exponent[i]);
  return results.back();
}
