/* SPDX-License-Identifier: MIT */
/*
 * The committed test vectors' reader for C and C++: the format, the
 * FNV-1a digest of long streams and the rule for results. moire-dump
 * --check and the C++ tests share it; moire_vectors.py is the same for
 * Python.
 *
 * One line per case:  LENGTH PHASE_WORD ANGLE_BITS STREAM RESULT_BITS
 *   PHASE_WORD   0x-hex, 8 digits
 *   ANGLE_BITS   the angle's binary64 bits, 0x-hex, 16 digits
 *   STREAM       the bytes in hex when LENGTH <= 64 ("-" when empty),
 *                otherwise fnv1a64:<16 hex digits> of the whole stream
 *   RESULT_BITS  the returned double's bits, 0x-hex, 16 digits
 * Lines starting with '#' are comments.
 *
 * A NaN result matches any NaN: when an operation meets two NaNs, which one
 * it returns depends on the compiler's operand order, so NaN bits are not
 * part of the contract. A length of 0 or less returns the angle itself, so
 * there the bits must match exactly, NaN payload included.
 */
#ifndef MOIRE_REFERENCE_VECTORS_H
#define MOIRE_REFERENCE_VECTORS_H

#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Streams longer than this are written as their digest. */
#define MOIRE_VECTOR_MAX_HEX_LENGTH 64
/* Room for the longest STREAM field and its terminator. */
#define MOIRE_VECTOR_FIELD_SIZE (2 * MOIRE_VECTOR_MAX_HEX_LENGTH + 1)

struct moire_vector {
  int32_t length;
  uint32_t phase_word;
  uint64_t angle_bits;
  char stream[MOIRE_VECTOR_FIELD_SIZE];
  uint64_t result_bits;
};

static inline uint64_t moire_vector_fnv1a64(const uint8_t *data, size_t n) {
  uint64_t h = 0xcbf29ce484222325u;
  size_t i;
  for (i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 0x100000001b3u;
  }
  return h;
}

static inline uint64_t moire_vector_bits_of(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

static inline double moire_vector_double_of(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof d);
  return d;
}

/* Whether result is the one a case of this length wants. */
static inline int moire_vector_result_matches(int32_t length, double result, uint64_t want_bits) {
  const double want = moire_vector_double_of(want_bits);
  if (length > 0 && want != want) return result != result;
  return moire_vector_bits_of(result) == want_bits;
}

/* The STREAM field for the first length bytes of bytes. */
static inline void moire_vector_stream_field(const uint8_t *bytes, int32_t length,
                                             char field[MOIRE_VECTOR_FIELD_SIZE]) {
  int32_t i;
  if (length > MOIRE_VECTOR_MAX_HEX_LENGTH) {
    snprintf(field, MOIRE_VECTOR_FIELD_SIZE, "fnv1a64:%016" PRIx64,
             moire_vector_fnv1a64(bytes, (size_t)length));
  } else if (length <= 0) {
    strcpy(field, "-");
  } else {
    for (i = 0; i < length; ++i) snprintf(field + 2 * i, 3, "%02x", bytes[i]);
  }
}

/* One line of a vectors file into v: 1 for a case, 0 for a comment or an
 * empty line, -1 for a malformed one. */
static inline int moire_vector_parse(const char *line, struct moire_vector *v) {
  if (line[0] == '\0' || line[0] == '\n' || line[0] == '#') return 0;
  return sscanf(line, "%" SCNd32 " %" SCNx32 " %" SCNx64 " %128s %" SCNx64, &v->length,
                &v->phase_word, &v->angle_bits, v->stream, &v->result_bits) == 5
             ? 1
             : -1;
}

#endif
