/* SPDX-License-Identifier: MIT */
/* An outside project's program: links libmoire the ordinary way and writes
 * one stream for the arguments LENGTH PHASE_WORD ANGLE_BITS (hex), as a
 * line with the result's bits followed by the raw bytes. */
#include <inttypes.h>
#include <moire/keystream.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  int32_t length;
  uint32_t phase_word;
  uint64_t angle_bits, result_bits;
  double angle, result;
  uint8_t *bytes;
  if (argc != 4) {
    fprintf(stderr, "usage: consumer LENGTH PHASE_WORD ANGLE_BITS\n");
    return 2;
  }
  length = (int32_t)strtol(argv[1], NULL, 10);
  phase_word = (uint32_t)strtoul(argv[2], NULL, 16);
  angle_bits = (uint64_t)strtoull(argv[3], NULL, 16);
  memcpy(&angle, &angle_bits, sizeof angle);
  bytes = malloc(length > 0 ? (size_t)length : 1);
  if (bytes == NULL) return 1;
  result = moire_keystream_c(bytes, length, phase_word, angle);
  memcpy(&result_bits, &result, sizeof result_bits);
  printf("0x%016" PRIx64 "\n", result_bits);
  if (length > 0) fwrite(bytes, 1, (size_t)length, stdout);
  free(bytes);
  return fflush(stdout) == 0 ? 0 : 1;
}
