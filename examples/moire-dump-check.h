/* SPDX-License-Identifier: MIT */
/* moire-dump --check: a loaded library against the committed vectors. */
#ifndef MOIRE_DUMP_CHECK_H
#define MOIRE_DUMP_CHECK_H

#include "moire/keystream.h"

/* Runs the built-in vectors and long-stream digests through keystream,
 * the entry point of the library at path (whose SONAME is soname), and
 * prints what matches. Returns 0 when every stream matches and every call
 * of length 0 or less returns its angle bit for bit, else 1. Other results
 * are reported but do not fail: they may differ in their last bits on
 * another math library while every byte still matches. */
int moire_dump_check(moire_keystream_fn keystream, const char *path, const char *soname);

#endif
