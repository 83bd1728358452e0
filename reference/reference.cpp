// SPDX-License-Identifier: MIT
// Literal transcription: one statement per step of the formula, in its
// order and grouping, nothing hoisted out of the per-byte computation.
// The four tables are rebuilt here from the rules that define them, so a
// mistyped literal in the library shows up as a mismatch.
#include "reference.h"

#include <cmath>

#include "vectors.h"

namespace reference {
namespace {

// Each constant is given by its bit pattern, so no decimal literal has to be parsed and rounded.
const double kPhi = moire_vector_double_of(0x3FF9E3779B97F4A8);
const double kPi = moire_vector_double_of(0x400921FB54442D18);
const double kGoldenAngleRad = moire_vector_double_of(0x4003331FEBFA4BFC);
const double kGoldenAngleDeg = moire_vector_double_of(0x4061303F9A649FE8);
const double kTwoPowMinus32 = moire_vector_double_of(0x3DF0000000000000);
const double kEnvelopeFloor = moire_vector_double_of(0x3E112E0BE826D695);

// _SEEDS[k] = sqrt(k + 2), correctly rounded.
double seeds(int k) { return std::sqrt(static_cast<double>(k) + 2.0); }
// _SIB[k] = k / 8.
double sib(int k) { return static_cast<double>(k) / 8.0; }
// _FIB[k] = the Fibonacci numbers 1, 1, 2, 3, 5, 8, 13, 21.
double fib(int k) {
  double a = 1.0, b = 1.0;
  // b runs one term ahead of a, so k = 3 steps through (1,1), (1,2), (2,3), (3,5) and returns 3.
  for (int j = 0; j < k; ++j) {
    const double t = a + b;
    a = b;
    b = t;
  }
  return a;
}
// _PRIMES[k] = the first eight primes.
double primes(int k) {
  static const int p[8] = {2, 3, 5, 7, 11, 13, 17, 19};
  return static_cast<double>(p[k]);
}

}  // namespace

namespace {

double span_of(int32_t length) {
  double span;
  // The last of two or more bytes gets pos exactly 1. A single byte would give 0/0, a NaN, so its
  // divisor is 1 and pos is 0.
  if (length >= 2) {
    span = static_cast<double>(length - 1);
  } else {
    span = 1.0;
  }
  return span;
}

}  // namespace

double byte_value(int32_t i, int32_t length, uint32_t phase_word, double angle) {
  const double pos = static_cast<double>(i) / span_of(length);
  return value_at(i, pos, phase_word, angle);
}

MathArguments math_arguments(int32_t i, int32_t length, uint32_t phase_word, double angle) {
  return math_arguments_at(i, static_cast<double>(i) / span_of(length), phase_word, angle);
}

MathArguments math_arguments_at(int32_t i, double pos, uint32_t phase_word, double angle) {
  MathArguments a;
  // Maps the word to a phase from 0 up to about 2 pi: 0x80000000 becomes 0.5, then 1, then pi.
  const double word_phase = ((static_cast<double>(phase_word) * kTwoPowMinus32) * 2.0) * kPi;
  const int cycle = i % 8;
  const int seed_index = i % 64;
  const double sweep = (((pos + pos) * kPi) / kPhi) + angle;
  a.spiral = (static_cast<double>(i) * kGoldenAngleRad) + sweep;
  const double spiral = std::sin(a.spiral);
  // The base lies between 0.3 and 1 for any finite sine, so the power never sees a zero or
  // negative base.
  a.base = (std::fabs(spiral) * 0.7) + 0.3;
  a.exponent = (static_cast<double>(cycle) + 2.0) * 0.125;
  a.beat = sweep - ((pos * kPi) + word_phase);
  a.ripple = seeds(seed_index) * angle;
  return a;
}

FloorCalls::FloorCalls(int32_t length, uint32_t phase_word, double angle) {
  for (int32_t i = 0; i < length; ++i) {
    const MathArguments a = math_arguments(i, length, phase_word, angle);
    if (i < 64) ripple.push_back(a.ripple);
    spiral.push_back(a.spiral);
    beat.push_back(a.beat);
    // The exponent is exactly 1 when i % 8 is 6, since (6 + 2) * 0.125 has no rounding. Base and
    // exponent are pushed together, so their indices stay paired; a length of 8 gives 7 pairs.
    if (a.exponent != 1.0) {
      base.push_back(a.base);
      exponent.push_back(a.exponent);
    }
  }
}

double value_at(int32_t i, double pos, uint32_t phase_word, double angle) {
  const MathArguments a = math_arguments_at(i, pos, phase_word, angle);
  const int cycle = i % 8;
  const double shape = std::pow(a.base, a.exponent);
  const double beat = std::cos(a.beat);
  const double ripple = std::sin(a.ripple);
  const double envelope =
      (0.05 * sib(cycle)) + (((std::fabs(ripple) * 0.1) + 0.9) * ((beat * 0.5) + 0.5));
  // A NaN envelope fails the comparison and is passed on, so a NaN or infinite angle ends in a NaN
  // value instead of the floor.
  const double gain = (kEnvelopeFloor > envelope) ? kEnvelopeFloor : envelope;
  const double magnitude = std::sqrt(
      ((std::pow(2.0, static_cast<double>(cycle + 1)) * (kPhi * fib(cycle))) * primes(cycle)) *
      gain);
  const double value = (shape * magnitude) * kGoldenAngleDeg;
  return value;
}

uint8_t reduce(double value) {
  // Written as a negated range test because NaN fails both comparisons. The open bounds still
  // admit fractions such as -2147483648.5, which truncate into int32.
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return 0;
  }
  // Going through uint32_t makes negatives wrap modulo 2^32: -1.5 truncates to -1 and gives 255,
  // while 300.7 gives 44.
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFu);
}

double keystream(uint8_t *out, int32_t length, uint32_t phase_word, double angle) {
  // Returns before out is touched, so an empty stream may pass a null pointer.
  if (length <= 0) {
    return angle;
  }
  double value = 0.0;
  for (int32_t i = 0; i < length; ++i) {
    value = byte_value(i, length, phase_word, angle);
    out[i] = reduce(value);
  }
  return value;
}

}  // namespace reference
