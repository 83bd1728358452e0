// SPDX-License-Identifier: MIT
// Literal transcription of the keystream formula, used as the independent
// expectation for the library. Compiled with the same strict floating-point
// flags as the library; it shares no code or tables with it.
#ifndef MOIRE_REFERENCE_REFERENCE_H
#define MOIRE_REFERENCE_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

// Same contract as moire_keystream_c.
double keystream(uint8_t *out, int32_t length, uint32_t phase_word, double angle);

// One byte's unreduced value, computed alone from its index.
double byte_value(int32_t i, int32_t length, uint32_t phase_word, double angle);

// The same with pos given instead of derived from i and the length.
double value_at(int32_t i, double pos, uint32_t phase_word, double angle);

// What byte i hands the math library: the arguments of the spiral's sine,
// of the shape's power (base and exponent; the base already holds that
// sine) and of the beat's cosine and the ripple's sine. The benchmark's
// floor times those calls alone.
struct MathArguments {
  double spiral, base, exponent, beat, ripple;
};
MathArguments math_arguments(int32_t i, int32_t length, uint32_t phase_word, double angle);
MathArguments math_arguments_at(int32_t i, double pos, uint32_t phase_word, double angle);

// The arguments of every math-library call one keystream makes, by
// function: the ripple sines of its first 64 bytes (the rest repeat them),
// the spiral sines, the beat cosines and the shape powers, but for the
// powers of exponent 1, which the generator skips. The benchmarks' floor,
// native and WebAssembly, times these calls alone.
struct FloorCalls {
  std::vector<double> ripple, spiral, beat, base, exponent;
  FloorCalls() = default;
  FloorCalls(int32_t length, uint32_t phase_word, double angle);
  std::size_t count() const { return ripple.size() + spiral.size() + beat.size() + base.size(); }
};

// The low eight bits of value truncated to int32; 0 where that conversion
// is undefined (NaN, infinities, out of int32 range).
uint8_t reduce(double value);

}  // namespace reference

#endif
