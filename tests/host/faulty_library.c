/* SPDX-License-Identifier: MIT */
/*
 * A library that is wrong in one way, for moire-dump --check to catch. It
 * forwards to the real library (MOIRE_REAL_LIBRARY), then spoils what the
 * variable MOIRE_FAULT names:
 *   byte:first, byte:middle, byte:last, byte:N
 *                   flips the low bit of that byte of each stream long
 *                   enough to have it;
 *   result          flips the low bit of the result of a length above 0;
 *   empty:sign, empty:payload, empty:quiet
 *                   for a length of 0 or less, returns the angle with its
 *                   sign, the low bit or the top bit (a NaN's quiet bit) of
 *                   its significand flipped.
 * With MOIRE_FAULT_CASE="LENGTH PHASE_WORD ANGLE_BITS", as a vectors file
 * writes them, only the call with those arguments is spoilt.
 */
#include <dlfcn.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "moire/keystream.h"

static moire_keystream_fn real_fn;

static void load_real(void) {
  void *handle = dlopen(MOIRE_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  real_fn = handle != NULL ? (moire_keystream_fn)dlsym(handle, "moire_keystream_c") : NULL;
  if (real_fn == NULL) {
    fprintf(stderr, "faulty library: cannot load %s\n", MOIRE_REAL_LIBRARY);
    abort();
  }
}

/* Loaded once, whichever of moire-dump's threads calls first. */
static moire_keystream_fn real(void) {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, load_real);
  return real_fn;
}

static int is_the_case(int32_t length, uint32_t phase_word, double angle) {
  const char *only = getenv("MOIRE_FAULT_CASE");
  int32_t want_length;
  uint32_t want_phase;
  uint64_t want_bits, bits;
  if (only == NULL) return 1;
  if (sscanf(only, "%" SCNd32 " %" SCNx32 " %" SCNx64, &want_length, &want_phase, &want_bits) !=
      3) {
    fprintf(stderr, "faulty library: bad MOIRE_FAULT_CASE '%s'\n", only);
    abort();
  }
  memcpy(&bits, &angle, sizeof bits);
  return length == want_length && phase_word == want_phase && bits == want_bits;
}

static double flipped(double d, uint64_t flip) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  b ^= flip;
  memcpy(&d, &b, sizeof d);
  return d;
}

double moire_keystream_c(uint8_t *out, int32_t length, uint32_t phase_word, double angle) {
  const double result = real()(out, length, phase_word, angle);
  const char *fault = getenv("MOIRE_FAULT");
  if (fault == NULL || !is_the_case(length, phase_word, angle)) return result;
  if (strncmp(fault, "byte:", 5) == 0 && length > 0) {
    const char *which = fault + 5;
    const long at = strcmp(which, "first") == 0    ? 0
                    : strcmp(which, "middle") == 0 ? length / 2
                    : strcmp(which, "last") == 0   ? length - 1
                                                   : strtol(which, NULL, 10);
    if (at < length) out[at] ^= 1u;
  } else if (strcmp(fault, "result") == 0 && length > 0) {
    return flipped(result, 1u);
  } else if (length <= 0) {
    if (strcmp(fault, "empty:sign") == 0) return flipped(result, UINT64_C(1) << 63);
    if (strcmp(fault, "empty:payload") == 0) return flipped(result, 1u);
    if (strcmp(fault, "empty:quiet") == 0) return flipped(result, UINT64_C(1) << 51);
  }
  return result;
}
