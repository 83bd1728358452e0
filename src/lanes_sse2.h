// SPDX-License-Identifier: MIT
// Two binary64 lanes in one SSE2 register. Packed SSE2 instructions round
// each lane exactly as the scalar ones do, so these give the same bits as
// the scalar lanes beside them.
#ifndef MOIRE_SRC_LANES_SSE2_H
#define MOIRE_SRC_LANES_SSE2_H

#include <emmintrin.h>

#include <cstdint>

namespace lanes {

using Pair = __m128d;

// p is 16-byte aligned.
inline Pair load(const double *p) { return _mm_load_pd(p); }
inline void store(double *p, Pair v) { _mm_store_pd(p, v); }
inline Pair splat(double x) { return _mm_set1_pd(x); }
inline Pair pair(double lo, double hi) { return _mm_set_pd(hi, lo); }

inline Pair add(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair sub(Pair a, Pair b) { return _mm_sub_pd(a, b); }
inline Pair mul(Pair a, Pair b) { return _mm_mul_pd(a, b); }
inline Pair div(Pair a, Pair b) { return _mm_div_pd(a, b); }
inline Pair sqrt(Pair a) { return _mm_sqrt_pd(a); }

// |a|: the sign bit cleared.
inline Pair abs(Pair a) {
  return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// a > b ? a : b in each lane, which is exactly what maxpd computes: b
// whenever either is NaN.
inline Pair greater_or_second(Pair a, Pair b) { return _mm_max_pd(a, b); }

// Each lane truncated toward zero to int32, in the low two 32-bit lanes.
// cvttpd2dq is defined for every input and gives 0x80000000 for NaN,
// infinities and anything outside int32, whose low byte is 0: exactly the
// byte required, without a branch.
inline __m128i truncate(Pair v) { return _mm_cvttpd_epi32(v); }

// The low bytes of four pairs' truncations into dst[0, 8).
inline void store_low_bytes8(uint8_t *dst, Pair v0, Pair v1, Pair v2, Pair v3) {
  const __m128i low_mask = _mm_set1_epi32(0xFF);
  // Masking to the low byte first keeps the packs from saturating.
  const __m128i lo = _mm_and_si128(_mm_unpacklo_epi64(truncate(v0), truncate(v1)), low_mask);
  const __m128i hi = _mm_and_si128(_mm_unpacklo_epi64(truncate(v2), truncate(v3)), low_mask);
  const __m128i words = _mm_packs_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(words, words));
}

// The low bytes of the first n (1 or 2) lanes' truncations into dst[0, n).
inline void store_low_bytes(uint8_t *dst, Pair v, int n) {
  const __m128i t = truncate(v);
  dst[0] = static_cast<uint8_t>(_mm_cvtsi128_si32(t));
  if (n == 2) dst[1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(t, 4)));
}

}  // namespace lanes

#endif
