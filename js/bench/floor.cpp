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

reference::FloorCalls calls;
std::vector<double> results;

}  // namespace

extern "C" __attribute__((export_name("floor_prepare"))) void floor_prepare(int32_t length,
                                                                            uint32_t phase_word,
                                                                            double angle) {
  calls = reference::FloorCalls(length, phase_word, angle);
  results.assign(calls.count(), 0.0);
}

// One keystream's calls; returns the last, so that none can be dropped.
extern "C" __attribute__((export_name("floor_run"))) double floor_run() {
  double *r = results.data();
  for (double a : calls.ripple) *r++ = std::sin(a);
  for (double a : calls.spiral) *r++ = std::sin(a);
  for (double a : calls.beat) *r++ = std::cos(a);
  for (size_t i = 0; i < calls.base.size(); ++i) *r++ = std::pow(calls.base[i], calls.exponent[i]);
  return results.back();
}
