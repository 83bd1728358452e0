/* SPDX-License-Identifier: MIT */
/*
 * Another math library, for the certificate's tests: loaded with
 * LD_PRELOAD, its sin, cos and pow take the place of libm's for the whole
 * process, and each returns libm's result moved as MOIRE_SHIM says:
 *   up        to the larger edge of the faithful window: |sin| away from
 *             0, cos and pow up, one step each (by nextafter);
 *   down      to the smaller edge: |sin| towards 0, cos and pow down;
 *   up:N, down:N
 *             the same, N steps: the edges of the window of a wider
 *             bound;
 *   random:K  a random number of steps from -K to K, drawn afresh for
 *             each call (MOIRE_SHIM_SEED seeds it);
 *   random:K:FUNCTIONS
 *             the same for the functions named only (s, c, p: "s" for
 *             sin alone, spiral and ripple alike).
 * Every mode keeps the rules of a math library the certificate allows:
 * sin and cos stay in [-1, 1], pow of a base at most 1 stays at most 1
 * and at least 0, and the exact cases stay exact: sin(+-0), cos(+-0),
 * pow(x, 1), pow(1, y) and pow(2, y). NaN stays NaN.
 *
 * With MOIRE_SHIM_COUNTS naming a file, it writes there at exit how many
 * calls it saw and how many results it moved.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double (*real_sin)(double);
static double (*real_cos)(double);
static double (*real_pow)(double, double);

static enum { UP, DOWN, RANDOM } mode;
static int64_t width = 1;
static char functions[8] = "scp";
static uint64_t state;
static uint64_t calls, moved;

static void *real(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (f == NULL) {
    fprintf(stderr, "libm shim: no %s after the shim (is libm its NEEDED?)\n", name);
    abort();
  }
  return f;
}

static void write_counts(void) {
  const char *path = getenv("MOIRE_SHIM_COUNTS");
  FILE *f = path != NULL ? fopen(path, "w") : NULL;
  if (f == NULL) return;
  fprintf(f, "calls %" PRIu64 " moved %" PRIu64 "\n", calls, moved);
  fclose(f);
}

__attribute__((constructor)) static void start(void) {
  const char *how = getenv("MOIRE_SHIM");
  const char *seed = getenv("MOIRE_SHIM_SEED");
  *(void **)&real_sin = real("sin");
  *(void **)&real_cos = real("cos");
  *(void **)&real_pow = real("pow");
  if (how == NULL) how = "";
  if (strncmp(how, "up", 2) == 0 && (how[2] == '\0' || sscanf(how, "up:%" SCNd64, &width) == 1)) {
    mode = UP;
  } else if (strncmp(how, "down", 4) == 0 &&
             (how[4] == '\0' || sscanf(how, "down:%" SCNd64, &width) == 1)) {
    mode = DOWN;
  } else if (sscanf(how, "random:%" SCNd64 ":%7s", &width, functions) >= 1 && width >= 0) {
    mode = RANDOM;
  } else {
    fprintf(stderr,
            "libm shim: MOIRE_SHIM must be up[:N], down[:N] or random:K[:FUNCTIONS], not '%s'\n",
            how);
    abort();
  }
  state = seed != NULL ? strtoull(seed, NULL, 0) : 1;
  atexit(write_counts);
}

/* splitmix64 */
static uint64_t next_random(void) {
  uint64_t z = (state += UINT64_C(0x9E3779B97F4A7C15));
  z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
  z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
  return z ^ (z >> 31);
}

/* y moved n steps along the doubles, by their ordered bit patterns;
 * stopping at the largest finite ones. */
static double shifted(double y, int64_t n) {
  uint64_t b;
  int64_t key, top;
  memcpy(&b, &y, sizeof b);
  top = INT64_C(0x7FEFFFFFFFFFFFFF);
  key = (b >> 63) ? -(int64_t)(b & INT64_MAX) : (int64_t)b;
  if (n > 0) {
    key = key > top - n ? top : key + n;
  } else if (n < 0) {
    key = key < -top - n ? -top : key + n;
  }
  b = key < 0 ? ((uint64_t)(-key) | (UINT64_C(1) << 63)) : (uint64_t)key;
  memcpy(&y, &b, sizeof y);
  return y;
}

static int64_t random_steps(void) {
  return width == 0 ? 0 : (int64_t)(next_random() % (uint64_t)(2 * width + 1)) - width;
}

static double clamp(double y, double lo, double hi) { return y < lo ? lo : y > hi ? hi : y; }

/* The result y of function f moved as the mode says; away is the
 * direction "up" moves it (+1 or -1). */
static double move(char f, double y, double away, double lo, double hi) {
  double z = y;
  if (mode == RANDOM) {
    if (strchr(functions, f) != NULL) z = shifted(y, random_steps());
  } else {
    const int upwards = (mode == UP) == (away > 0);
    z = width == 1 ? nextafter(y, upwards ? INFINITY : -INFINITY)
                   : shifted(y, upwards ? width : -width);
  }
  uint64_t was, is;
  z = clamp(z, lo, hi);
  memcpy(&was, &y, sizeof was);
  memcpy(&is, &z, sizeof is);
  ++calls;
  if (was != is) ++moved;
  return z;
}

double sin(double x) {
  const double y = real_sin(x);
  if (x == 0.0 || isnan(y)) return y;
  /* "up" takes |sin| away from 0; -0 is no result of a nonzero x. */
  return move('s', y, y < 0.0 ? -1.0 : 1.0, -1.0, 1.0);
}

double cos(double x) {
  const double y = real_cos(x);
  if (x == 0.0 || isnan(y)) return y;
  return move('c', y, 1.0, -1.0, 1.0);
}

double pow(double x, double e) {
  const double y = real_pow(x, e);
  if (e == 1.0 || x == 1.0 || x == 2.0 || isnan(y)) return y;
  return move('p', y, 1.0, 0.0, x <= 1.0 ? 1.0 : INFINITY);
}
