/* SPDX-License-Identifier: MIT */
/* moire-dump --certify: the certificate of a stream, against the library. */
#ifndef MOIRE_DUMP_CERTIFY_H
#define MOIRE_DUMP_CERTIFY_H

#include <stdint.h>

#include "moire/keystream.h"

/* Certifies the stream (length, phase_word, angle) with bound ulps and
 * compares its bytes with keystream's; prints a line for each
 * undetermined byte, in index order, then either the verdict that every
 * byte is proven or the library's differing bytes. Returns 0 when every
 * byte is proven and the library's, else 1. */
int moire_dump_certify(moire_keystream_fn keystream, int32_t length, uint32_t phase_word,
                       double angle, uint64_t ulps);

#endif
