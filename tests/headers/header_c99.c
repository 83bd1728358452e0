/* SPDX-License-Identifier: MIT */
/* Compiles the public header as strict C99. */
#include "moire/keystream.h"

moire_keystream_fn moire_header_c99_check = moire_keystream_c;
