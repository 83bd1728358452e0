// SPDX-License-Identifier: MIT
// Two binary64 lanes as a plain pair of doubles, for every CPU without a
// lane set of its own. Each operation is the scalar one, lane by lane.
#ifndef MOIRE_SRC_LANES_SCALAR_H
#define MOIRE_SRC_LANES_SCALAR_H

#include <cmath>
#include <cstdint>

namespace lanes {

struct Pair {
  double lo, hi;
};

inline Pair load(const double *p) { return {p[0], p[1]}; }
inline void store(double *p, Pair v) {
  p[0] = v.lo;
  p[1] = v.hi;
}
inline Pair splat(double x) { return {x, x}; }
inline Pair pair(double lo, double hi) { return {lo, hi}; }

inline Pair add(Pair a, Pair b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair sub(Pair a, Pair b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair mul(Pair a, Pair b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair div(Pair a, Pair b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline Pair sqrt(Pair a) { return {std::sqrt(a.lo), std::sqrt(a.hi)}; }
inline Pair abs(Pair a) { return {std::fabs(a.lo), std::fabs(a.hi)}; }

// a > b ? a : b in each lane: b whenever either is NaN.
inline Pair greater_or_second(Pair a, Pair b) {
  return {a.lo > b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi};
}

// The low eight bits of x truncated toward zero to int32; 0 where x is
// NaN, infinite or outside int32, where the conversion would be undefined.
inline uint8_t low_byte(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(x)) & 0xFFu);
}

// The low bytes of four pairs' truncations into dst[0, 8).
inline void store_low_bytes8(uint8_t *dst, Pair v0, Pair v1, Pair v2, Pair v3) {
  dst[0] = low_byte(v0.lo);
  dst[1] = low_byte(v0.hi);
  dst[2] = low_byte(v1.lo);
  dst[3] = low_byte(v1.hi);
  dst[4] = low_byte(v2.lo);
  dst[5] = low_byte(v2.hi);
  dst[6] = low_byte(v3.lo);
  dst[7] = low_byte(v3.hi);
}

// The low bytes of the first n (1 or 2) lanes' truncations into dst[0, n).
inline void store_low_bytes(uint8_t *dst, Pair v, int n) {
  dst[0] = low_byte(v.lo);
  if (n == 2) dst[1] = low_byte(v.hi);
}

}  // namespace lanes

#endif
