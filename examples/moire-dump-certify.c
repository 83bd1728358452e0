/* SPDX-License-Identifier: MIT */
/*
 * moire-dump --certify, beside the tool: the library's stream, then the
 * certificate of every byte (reference/certify.c), each undetermined byte
 * named with its value's bounds and the bytes it can take, and the
 * library's bytes compared with the certificate's (this machine's own
 * where a byte is undetermined).
 *
 * Bytes stand alone, so the stream is certified in rounds of one block
 * per CPU, each block on a thread of its own; a round's undetermined
 * bytes are printed in index order before the next round starts, so that
 * memory stays bounded by a round's.
 */
#include "moire-dump-certify.h"

#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "certify.h"

enum { kBlock = 1 << 20, kMostThreads = 64 };

struct undetermined {
  int32_t index;
  double low, high;
};

/* One block of a round and what its thread found in it. */
struct block {
  const struct moire_certificate *c;
  const uint8_t *library;
  int32_t begin, end;
  struct undetermined *found;
  size_t count, room;
  int32_t differing, first;
  uint8_t first_library, first_here;
  int out_of_memory;
};

static void note_undetermined(struct block *b, int32_t i, double low, double high) {
  if (b->count == b->room) {
    const size_t more = b->room == 0 ? 64 : 2 * b->room;
    struct undetermined *grown = realloc(b->found, more * sizeof *grown);
    if (grown == NULL) {
      b->out_of_memory = 1;
      return;
    }
    b->found = grown;
    b->room = more;
  }
  b->found[b->count].index = i;
  b->found[b->count].low = low;
  b->found[b->count].high = high;
  ++b->count;
}

static void *certify_block(void *arg) {
  struct block *b = arg;
  int32_t i;
  b->count = 0;
  b->differing = 0;
  for (i = b->begin; i < b->end; ++i) {
    struct moire_byte_bounds bounds;
    uint8_t here;
    if (moire_certify_byte(b->c, i, &bounds)) {
      here = bounds.byte;
    } else {
      note_undetermined(b, i, bounds.low, bounds.high);
      here = moire_certify_reduce(moire_certify_own_value(b->c, i));
    }
    if (here != b->library[i] && b->differing++ == 0) {
      b->first = i;
      b->first_library = b->library[i];
      b->first_here = here;
    }
  }
  return NULL;
}

static void print_undetermined(const struct undetermined *u) {
  uint8_t can[256];
  const int n = moire_certify_bytes_between(u->low, u->high, can);
  int k;
  printf("%" PRId32 " %a %a bytes", u->index, u->low, u->high);
  for (k = 0; k < n; ++k) printf(" %02x", can[k]);
  putchar('\n');
}

int moire_dump_certify(moire_keystream_fn keystream, int32_t length, uint32_t phase_word,
                       double angle, uint64_t ulps) {
  struct moire_certificate c;
  struct block blocks[kMostThreads] = {{0}};
  pthread_t threads[kMostThreads];
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const int per_round = cpus < 1 ? 1 : cpus > kMostThreads ? kMostThreads : (int)cpus;
  int32_t undetermined = 0, differing = 0, first = 0;
  uint8_t first_library = 0, first_here = 0;
  int64_t start;
  int k, out_of_memory = 0;
  uint8_t *bytes = malloc(length > 0 ? (size_t)length : 1);
  if (bytes == NULL) {
    fprintf(stderr, "moire-dump: cannot allocate %" PRId32 " bytes\n", length);
    return 1;
  }
  (void)keystream(bytes, length, phase_word, angle);
  moire_certify_start(&c, length, phase_word, angle, ulps);
  for (start = 0; start < length && !out_of_memory; start += (int64_t)per_round * kBlock) {
    int started = 0, used = 0;
    for (k = 0; k < per_round && start + (int64_t)k * kBlock < length; ++k) {
      const int64_t begin = start + (int64_t)k * kBlock;
      blocks[k].c = &c;
      blocks[k].library = bytes;
      blocks[k].begin = (int32_t)begin;
      blocks[k].end = (int32_t)(length - begin < kBlock ? length : begin + kBlock);
      used = k + 1;
    }
    /* Blocks 1 and on on threads of their own, while they start; the rest
     * here, block 0 first. */
    while (started < used - 1 &&
           pthread_create(&threads[started], NULL, certify_block, &blocks[started + 1]) == 0) {
      ++started;
    }
    certify_block(&blocks[0]);
    for (k = started + 1; k < used; ++k) certify_block(&blocks[k]);
    for (k = 0; k < started; ++k) pthread_join(threads[k], NULL);
    for (k = 0; k < used; ++k) {
      size_t j;
      out_of_memory |= blocks[k].out_of_memory;
      for (j = 0; j < blocks[k].count; ++j) print_undetermined(&blocks[k].found[j]);
      undetermined += (int32_t)blocks[k].count;
      if (blocks[k].differing > 0 && differing == 0) {
        first = blocks[k].first;
        first_library = blocks[k].first_library;
        first_here = blocks[k].first_here;
      }
      differing += blocks[k].differing;
    }
  }
  for (k = 0; k < kMostThreads; ++k) free(blocks[k].found);
  free(bytes);
  if (out_of_memory) {
    fprintf(stderr, "moire-dump: out of memory\n");
    return 1;
  }
  if (differing > 0) {
    printf("library differs: %" PRId32 " of %" PRId32 " bytes, the first at %" PRId32
           ": %02x from the library, %02x here\n",
           differing, length, first, first_library, first_here);
  } else if (undetermined == 0 && ulps == 1) {
    printf("portable: all %" PRId32 " bytes are the same under every faithful math library\n",
           length);
  } else if (undetermined == 0) {
    printf("portable: all %" PRId32
           " bytes are the same under every math library whose sin, cos and pow are less than "
           "%" PRIu64 " steps from the true value\n",
           length, ulps);
  }
  return undetermined == 0 && differing == 0 ? 0 : 1;
}
