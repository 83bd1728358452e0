// SPDX-License-Identifier: MIT
// Test builds of the generator only (MOIRE_TEST_HOOKS): the entry point's
// twin that also hands back every byte's unreduced value, so that a test
// can compare each one bit for bit and not only the bytes and the last
// result. Never part of the shared library.
#ifndef MOIRE_SRC_VALUES_HOOK_H
#define MOIRE_SRC_VALUES_HOOK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

double moire_keystream_values(uint8_t *out, double *values, int32_t length, uint32_t phase_word,
                              double angle);

#ifdef __cplusplus
}
#endif

#endif
