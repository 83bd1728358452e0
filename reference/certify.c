/* SPDX-License-Identifier: MIT */
/*
 * The certificate of certify.h, from the definition in docs/formula.md.
 *
 * What it rests on:
 *   - IEEE-754 binary64 arithmetic with round to nearest and no
 *     contraction, here and in the other build: every step but sin, cos
 *     and pow gives the same bits in both from the same operands. sqrt
 *     and |x| are exact or correctly rounded.
 *   - C's Annex F for the special cases: sin(+-0) is +-0, cos(+-0) is 1,
 *     pow(+1, y) is 1, and sin or cos of an infinity or a NaN is NaN.
 *   - Each result of sin, cos and pow, here and there, less than ULPS
 *     steps of the binary64 number line from the true value. Then the
 *     other build's result y' and this one's y are less than 2 ULPS steps
 *     apart, so y' lies within 2 ULPS - 1 steps of y: the window. For
 *     ULPS = 1 (faithful) that is y's two neighbours, and a true value
 *     that is representable is returned exactly.
 *   - Round to nearest is monotonic: x <= x' gives fl(x op c) <=
 *     fl(x' op c) for + and for * by c >= 0, and sqrt is monotonic. So
 *     each bound below is the formula's own operation at an end of the
 *     interval of its operands, with no directed rounding.
 *
 * Windows are counted in steps of the number line (moire_certify_steps),
 * never in multiples of an ulp: an ulp is half as wide below a power of
 * two as above it.
 */
#include "certify.h"

#include <math.h>
#include <string.h>

/* The constants of the definition, by their bits. */
static const double kPhi = 0x1.9e3779b97f4a8p+0;            /* 0x3FF9E3779B97F4A8 */
static const double kPi = 0x1.921fb54442d18p+1;             /* 0x400921FB54442D18 */
static const double kGoldenAngleRad = 0x1.3331febfa4bfcp+1; /* 0x4003331FEBFA4BFC */
static const double kGoldenAngleDeg = 0x1.1303f9a649fe8p+7; /* 0x4061303F9A649FE8 */
static const double kTwoPowMinus32 = 0x1p-32;               /* 0x3DF0000000000000 */
static const double kEnvelopeFloor = 1e-9;                  /* 0x3E112E0BE826D695 */

/* The tables, from the rules that define them. */
static double seeds(int k) { return sqrt((double)k + 2.0); } /* correctly rounded */
static double sib(int k) { return (double)k / 8.0; }
static double fib(int k) {
  static const double f[8] = {1.0, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0, 21.0};
  return f[k];
}
static double primes(int k) {
  static const double p[8] = {2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0};
  return p[k];
}

/* --- The number line -------------------------------------------------- */

/* Consecutive doubles have consecutive keys; +0 and -0 share key 0, as
 * nextafter steps from either to the smallest subnormal of the direction
 * asked; -x has key -key(x); the infinities end the line. */
static const int64_t kInfinityKey = INT64_C(0x7FF0000000000000);

static int64_t key_of(double x) {
  uint64_t b;
  int64_t magnitude;
  memcpy(&b, &x, sizeof b);
  magnitude = (int64_t)(b & ~(UINT64_C(1) << 63));
  return (b >> 63) != 0 ? -magnitude : magnitude;
}

static double double_of(int64_t key) {
  const uint64_t b = key < 0 ? ((uint64_t)(-key) | (UINT64_C(1) << 63)) : (uint64_t)key;
  double x;
  memcpy(&x, &b, sizeof x);
  return x;
}

double moire_certify_steps(double x, int64_t n) {
  const int64_t from = key_of(x);
  int64_t key;
  if (__builtin_add_overflow(from, n, &key) || key > kInfinityKey || key < -kInfinityKey) {
    key = n > 0 ? kInfinityKey : -kInfinityKey;
  }
  /* nextafter reaches 0 from below as -0. */
  return key == 0 && (from < 0 || (from == 0 && n == 0 && signbit(x))) ? -0.0 : double_of(key);
}

/* --- Intervals ----------------------------------------------------------- */

struct range {
  double lo, hi;
};

/* sin(x) or cos(x)'s range over every build, from this machine's result
 * y, x finite: y widened by the window, within [-1, 1], since the true
 * value is and 1 is representable (the clamp: without it, the window of
 * a result of exactly 1 would reach past 1). At x = +-0 it is exact at
 * every bound: sin(+-0) is +-0 and cos(+-0) is 1 (Annex F). */
static struct range trig_range(double x, double y, int64_t window) {
  struct range r;
  if (x == 0.0) {
    r.lo = r.hi = y;
    return r;
  }
  r.lo = moire_certify_steps(y, -window);
  r.hi = moire_certify_steps(y, window);
  if (r.lo < -1.0) r.lo = -1.0;
  if (r.hi > 1.0) r.hi = 1.0;
  return r;
}

/* |x| over [lo, hi]: |x| falls then rises, so an interval across 0 gives
 * [0, max(|lo|, |hi|)], not [|lo|, |hi|]; on one side of 0 it is
 * monotonic and maps the ends. */
static struct range magnitude_of(struct range r) {
  struct range m;
  if (r.lo >= 0.0) {
    m = r;
  } else if (r.hi <= 0.0) {
    m.lo = -r.hi;
    m.hi = -r.lo;
  } else {
    m.lo = 0.0;
    m.hi = -r.lo > r.hi ? -r.lo : r.hi;
  }
  m.lo = fabs(m.lo); /* -0 as +0: |x| clears the sign */
  return m;
}

/* pow(base, exponent)'s range over every build whose base lies in
 * [base.lo, base.hi], a part of [0.3, 1]: exponent > 0, so the true
 * x^exponent rises with x, and the results at the ends bound every base
 * between, each widened by the window on its own side (a faithful
 * library need not be monotonic: the true function is).
 *   - exponent 1: pow(x, 1) is x, representable, so exact: the range is
 *     the base's own;
 *   - pow(1, y) is 1 (Annex F);
 *   - a base at most 1 gives at most 1, representable, so no result
 *     lies above 1;
 *   - and none below +0, which x^exponent > 0 is; so the products that
 *     follow stay products of factors >= 0 (the window reaches 0 only
 *     for ULPS near 2^61). */
static struct range power(struct range base, double exponent, int64_t window) {
  struct range r;
  if (exponent == 1.0) return base;
  r.lo = base.lo == 1.0 ? 1.0 : moire_certify_steps(pow(base.lo, exponent), -window);
  r.hi = base.hi == 1.0 ? 1.0 : moire_certify_steps(pow(base.hi, exponent), window);
  if (r.hi > 1.0) r.hi = 1.0;
  if (r.lo < 0.0) r.lo = 0.0;
  return r;
}

/* --- The formula, at a point or at an end of an interval ---------------- */

/* Steps 4.4 to 4.10 from |spiral|, the shape, |ripple| and beat. Each is
 * non-decreasing in each of its operands over their ranges, so the
 * formula at the low ends gives the low bound and at the high ends the
 * high one:
 *   base = (|spiral| * 0.7) + 0.3        * by 0.7 > 0, then + 0.3;
 *   (|ripple| * 0.1) + 0.9               * by 0.1 > 0, then + 0.9: in [0.9, 1];
 *   (beat * 0.5) + 0.5                   * by 0.5 > 0, then + 0.5: in [0, 1]
 *                                        once beat is in [-1, 1], the clamp;
 *   the product of those two             both factors >= 0, so it rises with
 *                                        each (for a factor below 0 it would
 *                                        fall);
 *   0.05 * SIB + that                    + of a constant;
 *   gain, the floor at 1e-9              x -> (1e-9 > x ? 1e-9 : x) is
 *                                        max(1e-9, x), non-decreasing;
 *   sqrt(scale * gain)                   * by scale > 0 (FIB and PRIMES are
 *                                        positive), sqrt monotonic;
 *   (shape * magnitude) * 137.5...       both factors >= 0 (shape by
 *                                        power()), then * by a constant > 0.
 * The power of two 2^(cycle + 1) is representable, so a faithful
 * pow(2, cycle + 1) gives it exactly: it is written here as that exact
 * value. */
static double base_of(double abs_spiral) { return (abs_spiral * 0.7) + 0.3; }

static double value_of(int cycle, double shape, double abs_ripple, double beat) {
  const double envelope = (0.05 * sib(cycle)) + (((abs_ripple * 0.1) + 0.9) * ((beat * 0.5) + 0.5));
  const double gain = kEnvelopeFloor > envelope ? kEnvelopeFloor : envelope;
  const double power_of_two = (double)(2 << cycle); /* 2^(cycle + 1), exact */
  const double magnitude = sqrt(((power_of_two * (kPhi * fib(cycle))) * primes(cycle)) * gain);
  return (shape * magnitude) * kGoldenAngleDeg;
}

/* The arguments of the spiral's sine and the beat's cosine of byte i:
 * IEEE arithmetic alone, the same bits in every build. */
static void arguments(const struct moire_certificate *c, int32_t i, double *spiral, double *beat) {
  const double x = (double)i;
  const double pos = x / c->span;
  const double sweep = (((pos + pos) * kPi) / kPhi) + c->angle;
  *spiral = (x * kGoldenAngleRad) + sweep;
  *beat = sweep - ((pos * kPi) + c->word_phase);
}

static double exponent_of(int cycle) { return ((double)cycle + 2.0) * 0.125; }

void moire_certify_start(struct moire_certificate *c, int32_t length, uint32_t phase_word,
                         double angle, uint64_t ulps) {
  int k;
  c->length = length;
  c->phase_word = phase_word;
  c->angle = angle;
  c->span = length >= 2 ? (double)(length - 1) : 1.0;
  c->word_phase = (((double)phase_word * kTwoPowMinus32) * 2.0) * kPi;
  if (ulps < 1) ulps = 1;
  if (ulps > MOIRE_CERTIFY_MAX_ULPS) ulps = MOIRE_CERTIFY_MAX_ULPS;
  c->window = (int64_t)(2 * ulps - 1);
  /* The ripple depends on the seed entry and the angle alone: the first
   * min(length, 64) entries are used. An argument that overflowed, or a
   * NaN angle, makes it NaN in every build. */
  for (k = 0; k < 64 && k < length; ++k) {
    const double x = seeds(k) * angle;
    if (isfinite(x)) {
      const double y = sin(x);
      const struct range r = magnitude_of(trig_range(x, y, c->window));
      c->ripple_own[k] = fabs(y);
      c->ripple_low[k] = r.lo;
      c->ripple_high[k] = r.hi;
    } else {
      c->ripple_own[k] = c->ripple_low[k] = c->ripple_high[k] = NAN;
    }
  }
}

double moire_certify_own_value(const struct moire_certificate *c, int32_t i) {
  const int cycle = i % 8;
  const double exponent = exponent_of(cycle);
  double spiral, beat;
  arguments(c, i, &spiral, &beat);
  {
    const double base = base_of(fabs(sin(spiral)));
    const double shape = exponent == 1.0 ? base : pow(base, exponent);
    return value_of(cycle, shape, c->ripple_own[i % 64], cos(beat));
  }
}

uint8_t moire_certify_reduce(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return (uint8_t)((uint32_t)(int32_t)value & 0xFFu);
}

int moire_certify_bytes_between(double low, double high, uint8_t bytes[256]) {
  int n = 0;
  unsigned char seen[256] = {0};
  /* Truncation is monotonic: the integers from trunc(low) to trunc(high),
   * below 2^31 (values are never negative), and 0 for any part at or
   * above 2^31. */
  if (low < 2147483648.0) {
    const int64_t top = high < 2147483648.0 ? (int64_t)high : INT64_C(2147483647);
    int64_t k;
    for (k = (int64_t)low; k <= top && n < 256; ++k) {
      const uint8_t b = (uint8_t)((uint64_t)k & 0xFFu);
      if (!seen[b]) {
        seen[b] = 1;
        bytes[n++] = b;
      }
    }
  }
  if (high >= 2147483648.0 && !seen[0]) bytes[n++] = 0;
  return n;
}

int moire_certify_byte(const struct moire_certificate *c, int32_t i, struct moire_byte_bounds *b) {
  const int cycle = i % 8;
  const double abs_ripple_lo = c->ripple_low[i % 64], abs_ripple_hi = c->ripple_high[i % 64];
  double spiral_arg, beat_arg;
  struct range spiral, base, shape, beat;
  uint8_t bytes[256];
  arguments(c, i, &spiral_arg, &beat_arg);
  /* A non-finite argument (a non-finite angle, or a seed product that
   * overflowed) gives a NaN sine or cosine in every build (Annex F), and
   * NaN passes through every later step: |x|, + and * keep it, the floor's
   * comparison is false for it, sqrt keeps it and so does pow of a NaN
   * base to an exponent other than 0. The value is NaN and the byte 0. */
  if (!isfinite(spiral_arg) || !isfinite(beat_arg) || isnan(abs_ripple_lo)) {
    b->low = b->high = NAN;
    b->byte = 0;
    return 1;
  }
  spiral = magnitude_of(trig_range(spiral_arg, sin(spiral_arg), c->window));
  base.lo = base_of(spiral.lo);
  base.hi = base_of(spiral.hi);
  shape = power(base, exponent_of(cycle), c->window);
  beat = trig_range(beat_arg, cos(beat_arg), c->window);
  b->low = value_of(cycle, shape.lo, abs_ripple_lo, beat.lo);
  b->high = value_of(cycle, shape.hi, abs_ripple_hi, beat.hi);
  /* Where the range gives one byte, every build gives it: one integer
   * part below 2^31 (truncation is monotonic), or all at or above it. */
  if ((b->high < 2147483648.0 && trunc(b->low) == trunc(b->high)) || b->low >= 2147483648.0) {
    b->byte = moire_certify_reduce(b->low);
    return 1;
  }
  if (moire_certify_bytes_between(b->low, b->high, bytes) == 1) {
    b->byte = bytes[0];
    return 1;
  }
  return 0;
}
