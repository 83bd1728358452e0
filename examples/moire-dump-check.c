/* SPDX-License-Identifier: MIT */
/*
 * moire-dump --check, beside the tool: the library it loaded against the
 * committed vectors and long-stream digests of reference/, built into the
 * program (moire_vectors.inc) and read with reference/vectors.h.
 */
#include "moire-dump-check.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "moire_vectors.inc"
#include "vectors.h"

/* What one table gave. fixed_results_bad counts results of length <= 0
 * that are not the angle: those involve no math library, so they fail a
 * check as streams do. */
struct tally {
  int cases, streams_ok, results_ok, fixed_results_bad;
};

/* Runs one built-in table, line by line; -1 when it is malformed or memory
 * runs out. */
static int run_vectors(moire_keystream_fn keystream, const char *table, struct tally *t) {
  const char *line = table;
  while (*line != '\0') {
    const char *next = strchr(line, '\n');
    struct moire_vector v;
    char got[MOIRE_VECTOR_FIELD_SIZE];
    uint8_t *bytes;
    double angle, result;
    const int parsed = moire_vector_parse(line, &v);
    if (parsed < 0) {
      fprintf(stderr, "moire-dump: malformed built-in vector: %.60s\n", line);
      return -1;
    }
    line = next ? next + 1 : line + strlen(line);
    if (parsed == 0) continue;
    bytes = malloc(v.length > 0 ? (size_t)v.length : 1);
    if (bytes == NULL) {
      fprintf(stderr, "moire-dump: out of memory\n");
      return -1;
    }
    angle = moire_vector_double_of(v.angle_bits);
    result = keystream(bytes, v.length, v.phase_word, angle);
    moire_vector_stream_field(bytes, v.length, got);
    free(bytes);
    ++t->cases;
    if (strcmp(got, v.stream) == 0) {
      ++t->streams_ok;
    } else {
      printf("stream differs: length %" PRId32 " phase_word 0x%08" PRIx32 " angle %a\n", v.length,
             v.phase_word, angle);
    }
    if (moire_vector_result_matches(v.length, result, v.result_bits)) {
      ++t->results_ok;
    } else {
      if (v.length <= 0) ++t->fixed_results_bad;
      printf("result differs: length %" PRId32 " phase_word 0x%08" PRIx32
             " angle %a: %a, want bits 0x%016" PRIx64 "\n",
             v.length, v.phase_word, angle, result, v.result_bits);
    }
  }
  return 0;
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
