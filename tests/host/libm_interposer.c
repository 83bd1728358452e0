/* SPDX-License-Identifier: MIT */
/* The interposed sin, cos and pow of libm_interposer.h. */
#define _GNU_SOURCE
#include "libm_interposer.h"

#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

uint64_t libm_control(void) {
#if defined(__x86_64__) || defined(__i386__)
  uint64_t control = _mm_getcsr() & ~0x3Fu; /* without the six flags */
#if defined(__i386__)
  unsigned short x87;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87));
  control |= (uint64_t)x87 << 32;
#endif
  return control;
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
#elif defined(__arm__) && !defined(__SOFTFP__)
  uint32_t fpscr;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(fpscr));
  return fpscr & ~0xF000009Fu; /* without NZCV and the cumulative flags */
#elif defined(__powerpc64__)
  const double f = __builtin_mffs();
  uint64_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits & 0xFFu; /* the enables, non-IEEE mode and rounding */
#elif defined(__s390x__)
  return __builtin_s390_efpc() & 0xF8000007u; /* the masks and rounding */
#elif defined(__riscv)
  uint64_t fcsr;
  __asm__ __volatile__("frcsr %0" : "=r"(fcsr));
  return fcsr & 0xE0u; /* the rounding mode */
#elif defined(__mips__) && !defined(__mips_soft_float)
  uint32_t fcsr;
  __asm__ __volatile__("cfc1 %0, $31" : "=r"(fcsr));
  return fcsr & 0x01000F83u; /* flush, the enables and rounding */
#else
  return 0; /* soft float: no register */
#endif
}

#if defined(__i386__)
const uint64_t libm_default_control = 0x1F80u | (UINT64_C(0x037F) << 32);
#elif defined(__x86_64__)
const uint64_t libm_default_control = 0x1F80u;
#else
const uint64_t libm_default_control = 0;
#endif

#if defined(__x86_64__) || defined(__i386__)
/* XGETBV with ECX = 1, where CPUID says it exists. */
static int upper_dirty(void) {
  static int have = -1;
  unsigned int a = 0, b = 0, c = 0, d = 0, low = 0, high = 0;
  if (have < 0) {
    have = __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 27)) != 0 &&
           __get_cpuid_count(0xD, 1, &a, &b, &c, &d) != 0 && (a & 0x4u) != 0;
  }
  if (!have) return 0;
  __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (low & 0x4u) != 0;
}
#else
static int upper_dirty(void) { return 0; }
#endif

#define MAX_CALLS 65536
static struct libm_call recorded[MAX_CALLS];
static atomic_size_t seen;
static atomic_int recording;

static void note(char function, double x, double y) {
  /* Read first, before anything here can change the state. */
  const int dirty = upper_dirty();
  const uint64_t control = libm_control();
  size_t k;
  if (!atomic_load(&recording)) return;
  k = atomic_fetch_add(&seen, 1);
  if (k < MAX_CALLS) {
    recorded[k].function = function;
    recorded[k].x = x;
    recorded[k].y = y;
    recorded[k].control = control;
    recorded[k].upper_dirty = dirty;
  }
}

void libm_start(void) {
  atomic_store(&seen, 0);
  atomic_store(&recording, 1);
}

size_t libm_stop(struct libm_call *calls, size_t max) {
  const size_t n = atomic_load(&seen);
  size_t kept = n < MAX_CALLS ? n : MAX_CALLS;
  atomic_store(&recording, 0);
  if (kept > max) kept = max;
  memcpy(calls, recorded, sizeof *calls * kept);
  return n;
}

static double (*real_sin)(double);
static double (*real_cos)(double);
static double (*real_pow)(double, double);

static void *real(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (f == NULL) {
    fprintf(stderr, "libm interposer: no %s after this program\n", name);
    abort();
  }
  return f;
}

/* Resolved once, before any thread starts. dlsym gives object pointers,
 * which POSIX guarantees convert to function pointers. */
__attribute__((constructor)) static void resolve(void) {
  *(void **)&real_sin = real("sin");
  *(void **)&real_cos = real("cos");
  *(void **)&real_pow = real("pow");
}

double sin(double x) {
  note('s', x, 0.0);
  return real_sin(x);
}

double cos(double x) {
  note('c', x, 0.0);
  return real_cos(x);
}

double pow(double x, double y) {
  note('p', x, y);
  return real_pow(x, y);
}
