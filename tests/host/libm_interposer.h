/* SPDX-License-Identifier: MIT */
/*
 * sin, cos and pow, interposed: a program linked with libm_interposer.c
 * (and exporting its symbols) defines them, so the library's calls come
 * here first. Each call, while recording is on, notes its arguments, the
 * floating-point control state it found and, on x86, whether the AVX
 * upper halves were in use; then it forwards to the math library's own
 * function.
 */
#ifndef MOIRE_TESTS_LIBM_INTERPOSER_H
#define MOIRE_TESTS_LIBM_INTERPOSER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct libm_call {
  char function;    /* 's', 'c' or 'p' */
  double x, y;      /* the arguments; y is pow's exponent, 0 for sin and cos */
  uint64_t control; /* libm_control() at entry */
  int upper_dirty;  /* x86: the ymm upper halves were in use at entry */
};

/* The floating-point control state: rounding, flush-to-zero,
 * denormals-are-zero, trap enables and, on i386, the x87 control word;
 * without the sticky flags, which the call's own arithmetic raises. */
uint64_t libm_control(void);

/* libm_control() in the platform's default mode. */
extern const uint64_t libm_default_control;

/* Starts recording afresh; recording ends when libm_stop is called. */
void libm_start(void);
/* Stops recording and returns the number of calls seen, of which the
 * first min(n, max) went into calls. */
size_t libm_stop(struct libm_call *calls, size_t max);

#ifdef __cplusplus
}
#endif

#endif
