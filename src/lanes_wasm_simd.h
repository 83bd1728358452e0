// SPDX-License-Identifier: MIT
// Two binary64 lanes in one WebAssembly SIMD register (f64x2, built with
// -msimd128). f64x2 arithmetic rounds each lane exactly as the scalar
// instructions do, so these give the same bits as the scalar lanes.
#ifndef MOIRE_SRC_LANES_WASM_SIMD_H
#define MOIRE_SRC_LANES_WASM_SIMD_H

#include <wasm_simd128.h>

#include <cstdint>

namespace lanes {

using Pair = v128_t;

inline Pair load(const double *p) { return wasm_v128_load(p); }
inline void store(double *p, Pair v) { wasm_v128_store(p, v); }
inline Pair splat(double x) { return wasm_f64x2_splat(x); }
inline Pair pair(double lo, double hi) { return wasm_f64x2_make(lo, hi); }

inline Pair add(Pair a, Pair b) { return wasm_f64x2_add(a, b); }
inline Pair sub(Pair a, Pair b) { return wasm_f64x2_sub(a, b); }
inline Pair mul(Pair a, Pair b) { return wasm_f64x2_mul(a, b); }
inline Pair div(Pair a, Pair b) { return wasm_f64x2_div(a, b); }
inline Pair sqrt(Pair a) { return wasm_f64x2_sqrt(a); }
inline Pair abs(Pair a) { return wasm_f64x2_abs(a); }

// a > b ? a : b in each lane: b whenever either is NaN, where the
// comparison is false. (f64x2.max would return the NaN of either.)
inline Pair greater_or_second(Pair a, Pair b) {
  return wasm_v128_bitselect(a, b, wasm_f64x2_gt(a, b));
}

// The low eight bits of x truncated toward zero to int32; 0 where x is
// NaN, infinite or outside int32. The saturating f64x2 conversion would
// give 0xFF for +infinity, so each lane goes through the scalar one.
inline uint8_t low_byte(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(x)) & 0xFFu);
}

inline void store_low_bytes(uint8_t *dst, Pair v, int n) {
  dst[0] = low_byte(wasm_f64x2_extract_lane(v, 0));
  if (n == 2) dst[1] = low_byte(wasm_f64x2_extract_lane(v, 1));
}

// The low bytes of four pairs' truncations into dst[0, 8).
inline void store_low_bytes8(uint8_t *dst, Pair v0, Pair v1, Pair v2, Pair v3) {
  store_low_bytes(dst, v0, 2);
  store_low_bytes(dst + 2, v1, 2);
  store_low_bytes(dst + 4, v2, 2);
  store_low_bytes(dst + 6, v3, 2);
}

}  // namespace lanes

#endif
