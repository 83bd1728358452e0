/* SPDX-License-Identifier: MIT */
/*
 * A library that is wrong in one thing only, for moire-dump --check to
 * catch: it forwards to the real library (MOIRE_REAL_LIBRARY) and then
 *   FAULT_BYTE   flips one bit of byte 3,000,000 of a 4 MiB stream;
 *   FAULT_EMPTY  returns the angle's negation for a length of 0 or less.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "moire/keystream.h"

static moire_keystream_fn real(void) {
  static moire_keystream_fn fn;
  if (fn == NULL) {
    void *handle = dlopen(MOIRE_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    fn = handle != NULL ? (moire_keystream_fn)dlsym(handle, "moire_keystream_c") : NULL;
    if (fn == NULL) {
      fprintf(stderr, "faulty library: cannot load %s\n", MOIRE_REAL_LIBRARY);
      abort();
    }
  }
  return fn;
}

double moire_keystream_c(uint8_t *out, int32_t length, uint32_t phase_word, double angle) {
  const double result = real()(out, length, phase_word, angle);
#if defined(FAULT_BYTE)
  if (length == 4194304) out[3000000] ^= 1u;
#elif defined(FAULT_EMPTY)
  if (length <= 0) return -angle;
#endif
  return result;
}
