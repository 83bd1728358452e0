/* SPDX-License-Identifier: MIT */
/*
 * moire-dump --check, beside the tool: the library it loaded against the
 * committed vectors and long-stream digests of reference/, built into the
 * program (moire_vectors.inc) and read with reference/vectors.h.
 */
#include "moire-dump-check.h"

#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "moire_vectors.inc"
#include "vectors.h"

/* What one table gave. fixed_results_bad counts results of length <= 0
 * that are not the angle: those involve no math library, so they fail a
 * check as streams do. */
struct tally {
  int cases, streams_ok, results_ok, fixed_results_bad;
};

/* One case of a table: parsed, then computed, possibly on another thread. */
struct check_case {
  struct moire_vector v;
  char got[MOIRE_VECTOR_FIELD_SIZE];
  double result;
  int out_of_memory;
};

/* The cases of one table, computed by every thread that takes the next
 * one left: the long streams, 4 MiB each, take seconds apiece on an
 * emulated CPU, and each stands alone. */
struct check_pool {
  moire_keystream_fn keystream;
  struct check_case *cases;
  int count, next;
  pthread_mutex_t lock;
};

static void *compute_cases(void *arg) {
  struct check_pool *pool = arg;
  for (;;) {
    struct check_case *c;
    uint8_t *bytes;
    int i;
    pthread_mutex_lock(&pool->lock);
    i = pool->next++;
    pthread_mutex_unlock(&pool->lock);
    if (i >= pool->count) return NULL;
    c = &pool->cases[i];
    bytes = malloc(c->v.length > 0 ? (size_t)c->v.length : 1);
    if (bytes == NULL) {
      c->out_of_memory = 1;
      continue;
    }
    c->result = pool->keystream(bytes, c->v.length, c->v.phase_word,
                                moire_vector_double_of(c->v.angle_bits));
    moire_vector_stream_field(bytes, c->v.length, c->got);
    free(bytes);
  }
}

/* Computes every case of the pool on up to one thread per CPU, this one
 * among them; where no thread can be started, this one does them all. */
static void compute_all(struct check_pool *pool) {
  enum { kMostThreads = 64 };
  pthread_t threads[kMostThreads];
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  int started = 0, i;
  int wanted = pool->count < cpus ? pool->count : (int)cpus;
  if (wanted > kMostThreads) wanted = kMostThreads;
  while (started < wanted - 1 &&
         pthread_create(&threads[started], NULL, compute_cases, pool) == 0) {
    ++started;
  }
  compute_cases(pool);
  for (i = 0; i < started; ++i) pthread_join(threads[i], NULL);
}

/* Runs one built-in table and reports on it case by case, in its order;
 * -1 when it is malformed or memory runs out. */
static int run_vectors(moire_keystream_fn keystream, const char *table, struct tally *t) {
  struct check_pool pool;
  const char *line;
  int lines = 1, i, status = 0;
  for (line = table; *line != '\0'; ++line) lines += *line == '\n';
  pool.keystream = keystream;
  pool.cases = calloc((size_t)lines, sizeof *pool.cases);
  pool.count = pool.next = 0;
  if (pool.cases == NULL) {
    fprintf(stderr, "moire-dump: out of memory\n");
    return -1;
  }
  for (line = table; *line != '\0';) {
    const char *next = strchr(line, '\n');
    const int parsed = moire_vector_parse(line, &pool.cases[pool.count].v);
    if (parsed < 0) {
      fprintf(stderr, "moire-dump: malformed built-in vector: %.60s\n", line);
      free(pool.cases);
      return -1;
    }
    line = next ? next + 1 : line + strlen(line);
    pool.count += parsed;
  }
  pthread_mutex_init(&pool.lock, NULL);
  compute_all(&pool);
  pthread_mutex_destroy(&pool.lock);

  for (i = 0; i < pool.count; ++i) {
    const struct check_case *c = &pool.cases[i];
    const struct moire_vector *v = &c->v;
    const double angle = moire_vector_double_of(v->angle_bits);
    if (c->out_of_memory) {
      fprintf(stderr, "moire-dump: out of memory\n");
      status = -1;
      break;
    }
    ++t->cases;
    if (strcmp(c->got, v->stream) == 0) {
      ++t->streams_ok;
    } else {
      printf("stream differs: length %" PRId32 " phase_word 0x%08" PRIx32 " angle %a\n", v->length,
             v->phase_word, angle);
    }
    if (moire_vector_result_matches(v->length, c->result, v->result_bits)) {
      ++t->results_ok;
    } else {
      if (v->length <= 0) ++t->fixed_results_bad;
      printf("result differs: length %" PRId32 " phase_word 0x%08" PRIx32
             " angle %a: %a, want bits 0x%016" PRIx64 "\n",
             v->length, v->phase_word, angle, c->result, v->result_bits);
    }
  }
  free(pool.cases);
  return status;
}

int moire_dump_check(moire_keystream_fn keystream, const char *path, const char *soname) {
  struct tally short_streams = {0, 0, 0, 0}, long_streams = {0, 0, 0, 0};
  printf("library: %s (%s)\n", path, soname);
  if (run_vectors(keystream, moire_vectors, &short_streams) != 0 ||
      run_vectors(keystream, moire_long_streams, &long_streams) != 0) {
    return 1;
  }
  printf("streams: %d/%d match\n", short_streams.streams_ok, short_streams.cases);
  printf("long streams: %d/%d match\n", long_streams.streams_ok, long_streams.cases);
  printf("results: %d/%d match\n", short_streams.results_ok + long_streams.results_ok,
         short_streams.cases + long_streams.cases);
  return short_streams.streams_ok == short_streams.cases &&
                 long_streams.streams_ok == long_streams.cases &&
                 short_streams.fixed_results_bad + long_streams.fixed_results_bad == 0
             ? 0
             : 1;
}
