/* SPDX-License-Identifier: MIT */
/* A C host as users write one: load the shared object at run time, bind
 * moire_keystream_c by name, call it, and compare with a committed vector. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "moire/keystream.h"

/* From vectors.txt: length 16, phase word 0, angle 0.0. */
static const uint8_t expected[16] = {0xf5, 0xe3, 0x74, 0xee, 0x81, 0x45, 0xba, 0x51,
                                     0x30, 0x28, 0xa6, 0xac, 0xa8, 0x1a, 0x18, 0x37};
static const uint64_t expected_result_bits = 0x40e546f83ebe2956u;

static int failures = 0;

static void expect(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

int main(int argc, char **argv) {
  void *handle, *sym;
  moire_keystream_fn keystream;
  uint8_t buf[18];
  double result;
  uint64_t bits;

  if (argc != 2) {
    fprintf(stderr, "usage: host_dlopen LIBRARY\n");
    return 2;
  }
  handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "FAIL: dlopen: %s\n", dlerror());
    return 1;
  }
  sym = dlsym(handle, "moire_keystream_c");
  expect(sym != NULL, "moire_keystream_c is bound by name");
  if (sym == NULL) return 1;
  memcpy(&keystream, &sym, sizeof keystream);
  expect(dlsym(handle, "_SEEDS") == NULL, "tables stay file-local");

  memset(buf, 0xA5, sizeof buf);
  result = keystream(buf + 1, 16, 0u, 0.0);
  memcpy(&bits, &result, sizeof bits);
  expect(memcmp(buf + 1, expected, sizeof expected) == 0, "stream matches the vector");
  expect(bits == expected_result_bits, "result matches the vector");
  expect(buf[0] == 0xA5 && buf[17] == 0xA5, "bytes beside the buffer are untouched");

  expect(dlclose(handle) == 0, "dlclose");
  printf("host_dlopen: %s\n", failures ? "failed" : "ok");
  return failures ? 1 : 0;
}
