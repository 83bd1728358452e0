/* SPDX-License-Identifier: MIT */
/*
 * moire: a deterministic keystream from a closed-form IEEE-754 formula.
 *
 * One function fills a caller's buffer with bytes. Byte i depends only on
 * i, the requested length, a 32-bit phase word and a double angle; the same
 * four inputs give the same bytes on every call, in every thread.
 *
 * THIS IS NOT A CIPHER. The phase word spans only 2^32 values and the stream
 * is highly structured. Never use it to protect secrets; use a vetted cipher
 * for that.
 */
#ifndef MOIRE_KEYSTREAM_H
#define MOIRE_KEYSTREAM_H

#include <stdint.h>

/*
 * The version of this header and of the library it comes with. The major
 * version is the stream's version: it changes, and with it the SONAME
 * (libmoire.so.MAJOR), whenever any input gives different bytes. The build
 * reads the version from these lines.
 */
#define MOIRE_VERSION_MAJOR 1
#define MOIRE_VERSION_MINOR 0
#define MOIRE_VERSION_PATCH 0
#define MOIRE_VERSION_STRING "1.0.0"

/* Marks the one exported symbol; the library hides everything else. */
#if defined(__GNUC__)
#define MOIRE_API __attribute__((visibility("default")))
#else
#define MOIRE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * moire_keystream_c - write `length` keystream bytes into `out`.
 *
 * Precondition: when length >= 1, `out` points to at least `length` writable
 * bytes. `out` is not checked; it is written, never read.
 *
 * Effect: writes out[0] .. out[length - 1] in increasing order, each once,
 * and nothing else of the caller's memory. When length <= 0 nothing is
 * written. The only global state it may change is errno: glibc's sin and
 * cos set it to EDOM when the angle is infinite or its product with a seed
 * entry overflows; a NaN angle leaves it alone.
 *
 * Result: the unreduced double value of the last byte (NaN when the angle is
 * not finite), or `angle` itself, bit for bit, when length <= 0. On i386 a
 * double is returned on the x87 stack, which quiets a signalling NaN angle
 * and raises the caller's invalid-operation flag (denormal flag for a
 * subnormal angle) when length <= 0; no i386 function can return a
 * signalling NaN unchanged.
 *
 * Every byte of a stream depends on the length, so a stream of n bytes is in
 * general not a prefix of one of n + 1 bytes: request the full length at once.
 *
 * Thread safety: any number of threads may call this at once, each with its
 * own buffer. The library's only mutable state is a note, made on the first
 * call on x86, of whether the CPU has AVX.
 *
 * Resources: no allocation, no I/O, no system calls; about 3.2 KB of free
 * stack on x86-64, the math library's frames included (4 KiB suffice on
 * every Debian architecture).
 *
 * Determinism: the bytes are a pure function of the four arguments and of
 * the platform math library's sin, cos and pow. Builds that share a math
 * library give identical streams.
 */
MOIRE_API double moire_keystream_c(uint8_t *out, int32_t length, uint32_t phase_word, double angle);

/* The function's type, for hosts that bind it by name with dlsym. */
typedef double (*moire_keystream_fn)(uint8_t *out, int32_t length, uint32_t phase_word,
                                     double angle);

#ifdef __cplusplus
}
#endif

#endif /* MOIRE_KEYSTREAM_H */
