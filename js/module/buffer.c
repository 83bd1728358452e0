/* SPDX-License-Identifier: MIT */
/*
 * Where the JavaScript binding places a call's bytes: the host cannot reach
 * the module's memory otherwise. The binding asks once for room for one
 * piece (it generates a long stream a piece at a time) and keeps it, so
 * the buffer is always the same place, the memory past the module's own
 * data (__heap_base), grown as far as that needs. Nothing is ever freed
 * or moved, so an allocator would only add its code to the module; none
 * is linked in. memory.grow is an instruction: nothing is imported.
 */
#include <stddef.h>
#include <stdint.h>

extern unsigned char __heap_base; /* set by the linker */

#define PAGE 65536u

/* The address of room for n bytes, the same for every call, or 0 when
 * the memory cannot grow that far. */
__attribute__((export_name("moire_buffer"))) unsigned char *moire_buffer(size_t n) {
  const uint64_t start = (uintptr_t)&__heap_base;
  const uint64_t have = (uint64_t)__builtin_wasm_memory_size(0) * PAGE;
  if (start + n > have) {
    const uint64_t pages = (start + n - have + PAGE - 1) / PAGE;
    if (__builtin_wasm_memory_grow(0, (size_t)pages) == SIZE_MAX) return 0;
  }
  return &__heap_base;
}
