/* SPDX-License-Identifier: MIT */
/*
 * The two sides of the certificate's tests (test_certify.py), each
 * reading cases from standard input, a line each: LENGTH PHASE_WORD
 * ANGLE_BITS (as tests/js/native_streams.py writes them).
 *
 *   certify_probe library LIBRARY
 *       calls the library's moire_keystream_c, under whatever math
 *       library the process has (test_certify.py preloads libm_shim.c),
 *       and writes a line per case: the result's bits, then the bytes in
 *       hex ("-" for none);
 *   certify_probe bounds ULPS
 *       the certificate (reference/certify.c) with this machine's own
 *       libm, a line per case: the bits of the last byte's bounds and of
 *       this machine's own value of it ("-" for a length of 0 or less),
 *       then INDEX:LOW:HIGH (bits) for each undetermined byte. It fails
 *       if this machine's own value of any byte lies outside its bounds.
 */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "certify.h"
#include "moire/keystream.h"
#include "vectors.h"

static int read_case(int32_t *length, uint32_t *phase_word, double *angle) {
  uint64_t bits;
  if (scanf("%" SCNd32 " %" SCNx32 " %" SCNx64, length, phase_word, &bits) != 3) return 0;
  *angle = moire_vector_double_of(bits);
  return 1;
}

static int library(const char *path) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void *sym = handle != NULL ? dlsym(handle, "moire_keystream_c") : NULL;
  moire_keystream_fn keystream;
  int32_t length, i;
  uint32_t phase_word;
  double angle;
  if (sym == NULL) {
    fprintf(stderr, "certify_probe: %s\n", dlerror());
    return 2;
  }
  memcpy(&keystream, &sym, sizeof keystream);
  while (read_case(&length, &phase_word, &angle)) {
    uint8_t *bytes = malloc(length > 0 ? (size_t)length : 1);
    const double result = keystream(bytes, length, phase_word, angle);
    printf("%016" PRIx64 " ", moire_vector_bits_of(result));
    if (length <= 0) putchar('-');
    for (i = 0; i < length; ++i) printf("%02x", bytes[i]);
    putchar('\n');
    free(bytes);
  }
  return 0;
}

static int bounds(uint64_t ulps) {
  int32_t length, i;
  uint32_t phase_word;
  double angle;
  int status = 0;
  while (read_case(&length, &phase_word, &angle)) {
    struct moire_certificate c;
    struct moire_byte_bounds b = {0.0, 0.0, 0};
    double own = 0.0;
    moire_certify_start(&c, length, phase_word, angle, ulps);
    for (i = 0; i < length; ++i) {
      const int determined = moire_certify_byte(&c, i, &b);
      own = moire_certify_own_value(&c, i);
      /* NaN bounds hold a NaN value alone. */
      if (b.low != b.low ? own == own : !(b.low <= own && own <= b.high)) {
        fprintf(stderr,
                "certify_probe: %" PRId32 " 0x%08" PRIx32 " %a: byte %" PRId32
                " has the value %a outside [%a, %a]\n",
                length, phase_word, angle, i, own, b.low, b.high);
        status = 1;
      }
      if (!determined) {
        printf(" %" PRId32 ":%016" PRIx64 ":%016" PRIx64, i, moire_vector_bits_of(b.low),
               moire_vector_bits_of(b.high));
      }
    }
    if (length > 0) {
      printf(" last:%016" PRIx64 ":%016" PRIx64 ":%016" PRIx64 "\n", moire_vector_bits_of(b.low),
             moire_vector_bits_of(b.high), moire_vector_bits_of(own));
    } else {
      printf(" last:-\n");
    }
  }
  return status;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "library") == 0) return library(argv[2]);
  if (argc == 3 && strcmp(argv[1], "bounds") == 0) return bounds(strtoull(argv[2], NULL, 0));
  fprintf(stderr, "usage: certify_probe library LIBRARY | bounds ULPS < cases\n");
  return 2;
}
