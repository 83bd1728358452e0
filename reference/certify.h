/* SPDX-License-Identifier: MIT */
/*
 * The certificate that a stream's bytes are the same under every faithful
 * math library: for each byte, the range of its unreduced value over every
 * library whose sin, cos and pow are each less than ULPS steps of the
 * binary64 number line from the true value (ULPS = 1: faithful), bounded
 * from this machine's own results, which are assumed to obey the same
 * bound. A byte whose range gives a single byte is the same under all of
 * them.
 *
 * It is computed from the stream's definition (docs/formula.md), never
 * from the library's code, and compiled with the generator's
 * floating-point flags into moire-dump and the Python extension, never
 * into libmoire.
 */
#ifndef MOIRE_REFERENCE_CERTIFY_H
#define MOIRE_REFERENCE_CERTIFY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest ULPS taken: from it on, every window of sin and cos already
 * spans most of [-1, 1] (which is about 2^63 steps long), and 2 ULPS - 1
 * still fits an int64_t. */
#define MOIRE_CERTIFY_MAX_ULPS (UINT64_C(1) << 62)

/* What one call's bytes share: the arguments, span, word phase and the
 * ripple of each seed entry. Filled by moire_certify_start. */
struct moire_certificate {
  int32_t length;
  uint32_t phase_word;
  double angle, span, word_phase;
  int64_t window; /* steps between this machine's result and another's */
  /* |ripple| of each seed entry: this machine's, and its range; NaN
   * where the argument is not finite. */
  double ripple_own[64], ripple_low[64], ripple_high[64];
};

/* One byte's verdict. */
struct moire_byte_bounds {
  double low, high; /* the range of the unreduced value; NaN for a NaN one */
  uint8_t byte;     /* the byte, where it is determined */
};

/* Prepares the certificate of the stream (length, phase_word, angle)
 * with bound ulps, 1 to MOIRE_CERTIFY_MAX_ULPS. */
void moire_certify_start(struct moire_certificate *c, int32_t length, uint32_t phase_word,
                         double angle, uint64_t ulps);

/* Byte i (0 <= i < length): 1 when it is the same under every library
 * the bound allows (b->byte is that byte), else 0. b->low and b->high are
 * set either way. */
int moire_certify_byte(const struct moire_certificate *c, int32_t i, struct moire_byte_bounds *b);

/* Byte i's unreduced value from this machine's sin, cos and pow, computed
 * as the definition says. */
double moire_certify_own_value(const struct moire_certificate *c, int32_t i);

/* The byte of an unreduced value: the low eight bits of its truncation,
 * 0 for a NaN, an infinity or a value outside int32. */
uint8_t moire_certify_reduce(double value);

/* The bytes a value in [low, high] can give, in increasing order of the
 * value, each once: how many (1 to 256) went into bytes. */
int moire_certify_bytes_between(double low, double high, uint8_t bytes[256]);

/* x moved n steps up the binary64 number line (down for a negative n), as
 * |n| calls of nextafter towards that infinity would, ending at it. */
double moire_certify_steps(double x, int64_t n);

#ifdef __cplusplus
}
#endif

#endif
