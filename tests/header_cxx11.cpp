// SPDX-License-Identifier: MIT
// Compiles the public header as C++11.
#include "moire/keystream.h"

moire_keystream_fn moire_header_cxx11_check = moire_keystream_c;
