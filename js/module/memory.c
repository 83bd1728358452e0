/* SPDX-License-Identifier: MIT */
/*
 * The allocator pair the JavaScript binding places a call's buffer with:
 * the host cannot reach the module's memory otherwise. wasi-libc's malloc
 * grows the memory with memory.grow and imports nothing.
 */
#include <stddef.h>
#include <stdlib.h>

/* Room for n bytes in the module's memory, or 0 when the memory cannot
 * grow that far. */
__attribute__((export_name("moire_alloc"))) void *moire_alloc(size_t n) { return malloc(n); }

__attribute__((export_name("moire_free"))) void moire_free(void *p) { free(p); }
