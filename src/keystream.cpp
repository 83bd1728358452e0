// SPDX-License-Identifier: MIT
// The keystream generator: the exported entry point and its tables.
//
// Every operation is binary64, round to nearest, rounded on its own, in the
// grouping written here. The build compiles this file with
// -ffp-contract=off and -fno-fast-math; a fused multiply-add or a
// reassociation anywhere below changes the stream.
//
// Two forms of the same computation live here. The portable one is the
// formula byte by byte. The SSE2 one, used on every x86-64 build, gives
// identical bytes and results but is arranged around the math-library
// calls, which are most of the cost: see generate_sse2. Define
// MOIRE_PORTABLE to build the portable form anywhere (the tests do).
//
// Nothing here may make the compiler emit a call into libc: the library
// needs libm alone. No loop fills or copies memory in the shipped code,
// since a compiler may turn such a loop into memset or memcpy.
#include "moire/keystream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(MOIRE_PORTABLE)
#define MOIRE_SSE2 1
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
#include <xmmintrin.h>  // _mm_getcsr, _mm_setcsr
#endif

namespace {

constexpr double kPhi = 0x1.9e3779b97f4a8p+0;             // golden ratio
constexpr double kPi = 0x1.921fb54442d18p+1;              // pi
constexpr double kGoldenAngleRad = 0x1.3331febfa4bfcp+1;  // pi * (3 - sqrt 5)
constexpr double kGoldenAngleDeg = 0x1.1303f9a649fe8p+7;  // 180 * (3 - sqrt 5)
constexpr double kTwoPowMinus32 = 0x1p-32;
constexpr double kEnvelopeFloor = 1e-9;

// The square roots of 2 to 65, correctly rounded: 64 distinct multipliers.
constexpr double _SEEDS[64] = {
    0x1.6a09e667f3bcdp+0, 0x1.bb67ae8584caap+0, 0x1.0000000000000p+1, 0x1.1e3779b97f4a8p+1,
    0x1.3988e1409212ep+1, 0x1.52a7fa9d2f8eap+1, 0x1.6a09e667f3bcdp+1, 0x1.8000000000000p+1,
    0x1.94c583ada5b53p+1, 0x1.a887293fd6f34p+1, 0x1.bb67ae8584caap+1, 0x1.cd82b446159f3p+1,
    0x1.deeea11683f49p+1, 0x1.efbdeb14f4edap+1, 0x1.0000000000000p+2, 0x1.07e0f66afed07p+2,
    0x1.0f876ccdf6cd9p+2, 0x1.16f8334644df9p+2, 0x1.1e3779b97f4a8p+2, 0x1.2548eb9151e85p+2,
    0x1.2c2fc595456a7p+2, 0x1.32eee75770416p+2, 0x1.3988e1409212ep+2, 0x1.4000000000000p+2,
    0x1.465655f122ff6p+2, 0x1.4c8dc2e423980p+2, 0x1.52a7fa9d2f8eap+2, 0x1.58a68a4a8d9f3p+2,
    0x1.5e8add236a58fp+2, 0x1.645640568c1c3p+2, 0x1.6a09e667f3bcdp+2, 0x1.6fa6ea162d0f0p+2,
    0x1.752e50db3a3a2p+2, 0x1.7aa10d193c22dp+2, 0x1.8000000000000p+2, 0x1.854bfb363dc39p+2,
    0x1.8a85c24f70659p+2, 0x1.8fae0c15ad38ap+2, 0x1.94c583ada5b53p+2, 0x1.99ccc999fff00p+2,
    0x1.9ec474a261264p+2, 0x1.a3ad12a1da160p+2, 0x1.a887293fd6f34p+2, 0x1.ad5336963eefcp+2,
    0x1.b211b1c70d023p+2, 0x1.b6c30b83593e6p+2, 0x1.bb67ae8584caap+2, 0x1.c000000000000p+2,
    0x1.c48c6001f0ac0p+2, 0x1.c90d29d2d43cep+2, 0x1.cd82b446159f3p+2, 0x1.d1ed52076fbe9p+2,
    0x1.d64d51e0db1c6p+2, 0x1.daa2fefaae1d8p+2, 0x1.deeea11683f49p+2, 0x1.e3307cc56cf5cp+2,
    0x1.e768d399dc470p+2, 0x1.eb97e455b9edbp+2, 0x1.efbdeb14f4edap+2, 0x1.f3db2174e7468p+2,
    0x1.f7efbeb8d4f12p+2, 0x1.fbfbf7ebc755fp+2, 0x1.0000000000000p+3, 0x1.01fe03f61bad0p+3,
};

// Eighths, 0/8 to 7/8; the 0 lets the envelope floor act at cycle 0.
constexpr double _SIB[8] = {0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875};

// The Fibonacci numbers from F(1) = 1.
constexpr double _FIB[8] = {1.0, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0, 21.0};

// The first eight primes.
constexpr double _PRIMES[8] = {2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 17.0, 19.0};

// The invariants the formula relies on, checked when the tables are built.
constexpr bool tables_are_sound() {
  for (int c = 0; c < 8; ++c) {
    // Positive, so the square root never sees a negative argument.
    if (!(_FIB[c] > 0.0 && _PRIMES[c] > 0.0 && _SIB[c] >= 0.0)) return false;
  }
  for (int a = 0; a < 64; ++a) {
    for (int b = a + 1; b < 64; ++b) {
      if (_SEEDS[a] == _SEEDS[b]) return false;
    }
  }
  return true;
}
static_assert(tables_are_sound(), "_FIB and _PRIMES positive, _SEEDS distinct");

// Per-byte factors that depend on nothing but the tables, for the 64 bytes
// of one period of _SEEDS (cycle = j % 8), folded at compile time in the
// same grouping as the formula:
//   exponent  (cycle + 2) * 0.125
//   sib       0.05 * _SIB[cycle]
//   scale     (2^(cycle + 1) * (phi * _FIB[cycle])) * _PRIMES[cycle]
constexpr int kPeriod = 64;

struct PeriodFactors {
  alignas(16) double exponent[kPeriod];
  alignas(16) double sib[kPeriod];
  alignas(16) double scale[kPeriod];
};

constexpr PeriodFactors make_period_factors() {
  PeriodFactors f{};
  for (int j = 0; j < kPeriod; ++j) {
    const int c = j % 8;
    f.exponent[j] = (c + 2) * 0.125;
    f.sib[j] = 0.05 * _SIB[c];
    f.scale[j] = (static_cast<double>(2 << c) * (kPhi * _FIB[c])) * _PRIMES[c];
  }
  return f;
}

constexpr PeriodFactors kFactors = make_period_factors();

// A byte's value is at most sqrt(scale * (sib + 1)) * 137.5 (shape and the
// beat term are at most 1), so keeping scale * (sib + 1) below
// (2^31 / 138)^2 keeps every finite value far inside int32: only NaN and
// infinite inputs reach the out-of-range conversion.
constexpr bool values_fit_int32() {
  for (int j = 0; j < kPeriod; ++j) {
    if (!(kFactors.scale[j] * (kFactors.sib[j] + 1.0) < 2.4e14)) return false;
  }
  return true;
}
static_assert(values_fit_int32(), "magnitudes keep values inside int32");

// The cycle whose exponent is exactly 1. A faithful pow returns x exactly
// for pow(x, 1), so that call is skipped.
constexpr int kLinearCycle = 6;
static_assert(kFactors.exponent[kLinearCycle] == 1.0, "exponent of cycle 6");

// Values fixed for the whole call.
struct CallParams {
  double span;
  double word_phase;
  double angle;
  // (|sin(_SEEDS[k] * angle)| * 0.1) + 0.9: the ripple depends only on the
  // seed entry and the angle, so it is computed once per entry used.
  alignas(16) double ripple_factor[kPeriod];
};

void init_call(CallParams &p, int32_t length, uint32_t phase_word, double angle) {
  p.span = length >= 2 ? static_cast<double>(length - 1) : 1.0;
  p.word_phase = ((static_cast<double>(phase_word) * kTwoPowMinus32) * 2.0) * kPi;
  p.angle = angle;
}

inline double ripple_term(int k, double angle) {
  return (std::fabs(std::sin(_SEEDS[k] * angle)) * 0.1) + 0.9;
}

#if !defined(MOIRE_SSE2)

// Entries used by a stream of this length: all 64, or one per byte.
inline int ripple_entries(int32_t length) {
  return length < kPeriod ? static_cast<int>(length) : kPeriod;
}

// Low eight bits of value truncated toward zero to int32; 0 where value is
// NaN, infinite or outside int32, where a C++ conversion would be undefined.
inline uint8_t low_byte(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return 0;
  }
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFu);
}

template <bool kWithValues>
double generate_portable(uint8_t *out, double *values, int32_t length, CallParams &p) {
  for (int k = 0; k < ripple_entries(length); ++k) p.ripple_factor[k] = ripple_term(k, p.angle);
  double value = p.angle;
  for (int32_t i = 0; i < length; ++i) {
    const int j = static_cast<int>(i % kPeriod);
    const double x = static_cast<double>(i);
    const double pos = x / p.span;
    const double sweep = (((pos + pos) * kPi) / kPhi) + p.angle;
    const double spiral = std::sin((x * kGoldenAngleRad) + sweep);
    const double base = (std::fabs(spiral) * 0.7) + 0.3;
    const double shape = j % 8 == kLinearCycle ? base : std::pow(base, kFactors.exponent[j]);
    const double beat = std::cos(sweep - ((pos * kPi) + p.word_phase));
    const double envelope = kFactors.sib[j] + (p.ripple_factor[j] * ((beat * 0.5) + 0.5));
    const double gain = kEnvelopeFloor > envelope ? kEnvelopeFloor : envelope;
    const double magnitude = std::sqrt(kFactors.scale[j] * gain);
    value = (shape * magnitude) * kGoldenAngleDeg;
    out[i] = low_byte(value);
    if (kWithValues) values[i] = value;
  }
  return value;
}

#else  // MOIRE_SSE2

// The SSE2 form works on blocks of one period (64 bytes). Each libm
// function runs over a whole block in a tight loop, where successive
// independent calls overlap in the pipeline. The arithmetic around the calls
// is done two bytes at a time with packed instructions, which round exactly
// like scalar ones, and is placed inside the call loops, on data those
// calls do not touch, so that it executes in their shadow; that matters
// most for the divisions and square roots, whose unit libm hardly uses.
//
// Bytes are computed in pairs, so an odd tail also computes one padding
// lane, from initialised data; it is never stored or returned.
struct Block {
  alignas(16) double spiral[kPeriod];  // spiral argument, sine, base, shape
  alignas(16) double beat[kPeriod];    // beat argument, cosine, magnitude, value
};

// Spiral and beat arguments of bytes first and first + 1 into lanes j, j + 1.
inline void arguments_pair(Block &b, int j, double first, const CallParams &p) {
  const __m128d x = _mm_set_pd(first + 1.0, first);  // exact: below 2^31 + 64
  const __m128d pi = _mm_set1_pd(kPi);
  const __m128d pos = _mm_div_pd(x, _mm_set1_pd(p.span));
  const __m128d sweep = _mm_add_pd(
      _mm_div_pd(_mm_mul_pd(_mm_add_pd(pos, pos), pi), _mm_set1_pd(kPhi)), _mm_set1_pd(p.angle));
  _mm_store_pd(b.spiral + j, _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kGoldenAngleRad)), sweep));
  _mm_store_pd(b.beat + j,
               _mm_sub_pd(sweep, _mm_add_pd(_mm_mul_pd(pos, pi), _mm_set1_pd(p.word_phase))));
}

// base = (|spiral| * 0.7) + 0.3 in lanes j, j + 1.
inline void base_pair(Block &b, int j) {
  const __m128d magnitude_bits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d s = _mm_and_pd(_mm_load_pd(b.spiral + j), magnitude_bits);
  _mm_store_pd(b.spiral + j, _mm_add_pd(_mm_mul_pd(s, _mm_set1_pd(0.7)), _mm_set1_pd(0.3)));
}

// magnitude = sqrt(scale * gain) from the beat cosine in lanes j, j + 1.
// maxpd(a, b) is exactly (a > b ? a : b), so a NaN envelope passes through.
inline void magnitude_pair(Block &b, int j, const CallParams &p) {
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d beat = _mm_load_pd(b.beat + j);
  const __m128d envelope = _mm_add_pd(
      _mm_load_pd(kFactors.sib + j),
      _mm_mul_pd(_mm_load_pd(p.ripple_factor + j), _mm_add_pd(_mm_mul_pd(beat, half), half)));
  const __m128d gain = _mm_max_pd(_mm_set1_pd(kEnvelopeFloor), envelope);
  _mm_store_pd(b.beat + j, _mm_sqrt_pd(_mm_mul_pd(_mm_load_pd(kFactors.scale + j), gain)));
}

// The low bytes of two values. cvttpd2dq is defined for every input and
// gives 0x80000000 for NaN, infinities and anything outside int32, whose
// low byte is 0: exactly the required byte, without a branch.
inline __m128i truncate_pair(__m128d value) { return _mm_cvttpd_epi32(value); }

// value = (shape * magnitude) * golden angle in degrees in lanes j, j + 1,
// stored there and also handed back, so that the bytes are converted from
// the register: the last values of a call are on its critical path.
inline __m128d value_pair(Block &b, int j) {
  const __m128d value = _mm_mul_pd(_mm_mul_pd(_mm_load_pd(b.spiral + j), _mm_load_pd(b.beat + j)),
                                   _mm_set1_pd(kGoldenAngleDeg));
  _mm_store_pd(b.beat + j, value);
  return value;
}

// The values of the block's first n bytes, and their low bytes into dst.
void values_and_bytes(uint8_t *dst, Block &b, int n) {
  const __m128i low_mask = _mm_set1_epi32(0xFF);
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m128i v0 = truncate_pair(value_pair(b, j));
    const __m128i v1 = truncate_pair(value_pair(b, j + 2));
    const __m128i v2 = truncate_pair(value_pair(b, j + 4));
    const __m128i v3 = truncate_pair(value_pair(b, j + 6));
    // Masking to the low byte first keeps the packs from saturating.
    const __m128i lo = _mm_and_si128(_mm_unpacklo_epi64(v0, v1), low_mask);
    const __m128i hi = _mm_and_si128(_mm_unpacklo_epi64(v2, v3), low_mask);
    const __m128i words = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + j), _mm_packus_epi16(words, words));
  }
  // A short last block's remainder; the padding lane of an odd one is
  // computed but not stored.
  for (; j < n; j += 2) {
    const __m128i v = truncate_pair(value_pair(b, j));
    dst[j] = static_cast<uint8_t>(_mm_cvtsi128_si32(v));
    if (j + 1 < n) dst[j + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
  }
}

// Lanes j, j + 1 of v with one 16-byte store. The values pass reads the
// shapes back as pairs right after the last powers of a block, and a pair
// written as two 8-byte stores cannot be forwarded to that 16-byte load,
// which then waits for both stores to reach the cache.
inline void store_pair(double *v, int j, double lo, double hi) {
  _mm_store_pd(v + j, _mm_set_pd(hi, lo));
}

// Bytes in the block that starts at start: 64, fewer at the end, 0 past it.
inline int block_size(int32_t length, int64_t start) {
  const int64_t left = length - start;
  return left <= 0 ? 0 : left < kPeriod ? static_cast<int>(left) : kPeriod;
}

template <bool kWithValues>
double generate_sse2(uint8_t *out, double *values, int32_t length, CallParams &p) {
  Block blocks[2];
  Block *cur = &blocks[0];
  Block *next = &blocks[1];
  double value = p.angle;

  // The ripple sines, one per seed entry used; the first block's arguments
  // in their shadow. The loops below run over whole pairs of bytes without
  // a test per byte; only a short stream's last block can be odd, and its
  // lone last byte is done after the pairs. Its padding lane reads one
  // ripple entry past those used, so that one is set too.
  const int first_n = block_size(length, 0);
  const int first_pairs = first_n & ~1;
  for (int j = 0; j < first_pairs; j += 2) {
    p.ripple_factor[j] = ripple_term(j, p.angle);
    p.ripple_factor[j + 1] = ripple_term(j + 1, p.angle);
    arguments_pair(*cur, j, j, p);
  }
  if (first_n != first_pairs) {
    p.ripple_factor[first_pairs] = ripple_term(first_pairs, p.angle);
    p.ripple_factor[first_pairs + 1] = 0.0;
    arguments_pair(*cur, first_pairs, first_pairs, p);
  }

  for (int64_t start = 0; start < length; start += kPeriod) {
    const int n = block_size(length, start);
    const int pairs = n & ~1;  // n itself unless this is an odd last block
    const bool lone = n != pairs;
    const int64_t next_start = start + kPeriod;
    const int next_n = block_size(length, next_start);  // > 0 only when n is 64

    // Sines; the next block's arguments in their shadow.
    int j = 0;
    for (; j < next_n; j += 2) {
      cur->spiral[j] = std::sin(cur->spiral[j]);
      cur->spiral[j + 1] = std::sin(cur->spiral[j + 1]);
      arguments_pair(*next, j, static_cast<double>(next_start + j), p);
    }
    for (; j < pairs; j += 2) {
      cur->spiral[j] = std::sin(cur->spiral[j]);
      cur->spiral[j + 1] = std::sin(cur->spiral[j + 1]);
    }
    if (lone) cur->spiral[pairs] = std::sin(cur->spiral[pairs]);
    // Cosines; the bases, from the sines, in their shadow.
    for (j = 0; j < pairs; j += 2) {
      cur->beat[j] = std::cos(cur->beat[j]);
      cur->beat[j + 1] = std::cos(cur->beat[j + 1]);
      base_pair(*cur, j);
    }
    if (lone) {
      cur->beat[pairs] = std::cos(cur->beat[pairs]);
      base_pair(*cur, pairs);
    }
    // Powers; the magnitudes, which need only the cosines, in their shadow.
    // Whole cycles of 8 first, where the byte of exponent 1 (the seventh)
    // is known at compile time.
    static_assert(kLinearCycle == 6, "the unrolled cycle below skips its seventh byte");
    for (j = 0; j + 8 <= n; j += 8) {
      magnitude_pair(*cur, j, p);
      cur->spiral[j] = std::pow(cur->spiral[j], kFactors.exponent[j]);
      cur->spiral[j + 1] = std::pow(cur->spiral[j + 1], kFactors.exponent[j + 1]);
      magnitude_pair(*cur, j + 2, p);
      cur->spiral[j + 2] = std::pow(cur->spiral[j + 2], kFactors.exponent[j + 2]);
      cur->spiral[j + 3] = std::pow(cur->spiral[j + 3], kFactors.exponent[j + 3]);
      magnitude_pair(*cur, j + 4, p);
      cur->spiral[j + 4] = std::pow(cur->spiral[j + 4], kFactors.exponent[j + 4]);
      cur->spiral[j + 5] = std::pow(cur->spiral[j + 5], kFactors.exponent[j + 5]);
      magnitude_pair(*cur, j + 6, p);
      store_pair(cur->spiral, j + 6, cur->spiral[j + 6],
                 std::pow(cur->spiral[j + 7], kFactors.exponent[j + 7]));
    }
    // A short last block's remainder; an odd one's padding lane keeps its
    // base.
    for (; j < n; j += 2) {
      magnitude_pair(*cur, j, p);
      const double lo =
          j % 8 == kLinearCycle ? cur->spiral[j] : std::pow(cur->spiral[j], kFactors.exponent[j]);
      const double hi = j + 1 == n || (j + 1) % 8 == kLinearCycle
                            ? cur->spiral[j + 1]
                            : std::pow(cur->spiral[j + 1], kFactors.exponent[j + 1]);
      store_pair(cur->spiral, j, lo, hi);
    }
    values_and_bytes(out + start, *cur, n);
    if (kWithValues) {
      std::memcpy(values + start, cur->beat, sizeof(double) * static_cast<size_t>(n));
    }
    value = cur->beat[n - 1];

    Block *t = cur;
    cur = next;
    next = t;
  }
  return value;
}

#endif  // MOIRE_SSE2

// The caller's floating-point mode must not reach the formula, which is
// defined in round to nearest with subnormals kept: a call runs in the
// default mode (round to nearest, no flush-to-zero, no denormals-are-zero,
// every exception masked) and hands the caller's control and status
// registers back as they were, libm calls included. The registers are
// read and written with compiler intrinsics, so nothing is imported.
#if defined(__SSE2__)
struct CallerMode {
  unsigned int mxcsr;
};
// Exception masks set (bits 7 to 12), everything else clear.
constexpr unsigned int kDefaultMxcsr = 0x1F80u;
inline CallerMode enter_default_mode() {
  const CallerMode caller{_mm_getcsr()};
  _mm_setcsr(kDefaultMxcsr);
  return caller;
}
inline void leave_default_mode(CallerMode caller) { _mm_setcsr(caller.mxcsr); }
#elif defined(__aarch64__)
// FPCR 0 is round to nearest, no flush-to-zero, no default NaN, no trap
// enabled; FPSR holds the sticky flags, kept as the caller had them.
struct CallerMode {
  unsigned int fpcr, fpsr;
};
#if defined(__clang__)
#define MOIRE_GET_FPCR() static_cast<unsigned int>(__builtin_arm_rsr64("fpcr"))
#define MOIRE_GET_FPSR() static_cast<unsigned int>(__builtin_arm_rsr64("fpsr"))
#define MOIRE_SET_FPCR(v) __builtin_arm_wsr64("fpcr", v)
#define MOIRE_SET_FPSR(v) __builtin_arm_wsr64("fpsr", v)
#else
#define MOIRE_GET_FPCR() __builtin_aarch64_get_fpcr()
#define MOIRE_GET_FPSR() __builtin_aarch64_get_fpsr()
#define MOIRE_SET_FPCR(v) __builtin_aarch64_set_fpcr(v)
#define MOIRE_SET_FPSR(v) __builtin_aarch64_set_fpsr(v)
#endif
inline CallerMode enter_default_mode() {
  const CallerMode caller{MOIRE_GET_FPCR(), MOIRE_GET_FPSR()};
  MOIRE_SET_FPCR(0u);
  return caller;
}
inline void leave_default_mode(CallerMode caller) {
  MOIRE_SET_FPCR(caller.fpcr);
  MOIRE_SET_FPSR(caller.fpsr);
}
#else
// Elsewhere the call runs in the caller's mode, which must be the default
// one for the stream to be exact.
struct CallerMode {};
inline CallerMode enter_default_mode() { return {}; }
inline void leave_default_mode(CallerMode) {}
#endif

// Fills out[0, length) with length >= 1 and, with kWithValues, each
// byte's unreduced value. Never inlined into its caller: the call is what
// keeps every operation of the formula between the mode switches.
template <bool kWithValues>
__attribute__((noinline)) double generate(uint8_t *out, double *values, int32_t length,
                                          uint32_t phase_word, double angle) {
  CallParams params;
  init_call(params, length, phase_word, angle);
#if defined(MOIRE_SSE2)
  return generate_sse2<kWithValues>(out, values, length, params);
#else
  return generate_portable<kWithValues>(out, values, length, params);
#endif
}

template <bool kWithValues>
double keystream(uint8_t *out, double *values, int32_t length, uint32_t phase_word, double angle) {
  if (length <= 0) {
    return angle;
  }
  const CallerMode caller = enter_default_mode();
  const double value = generate<kWithValues>(out, values, length, phase_word, angle);
  leave_default_mode(caller);
  return value;
}

}  // namespace

extern "C" double moire_keystream_c(uint8_t *out, int32_t length, uint32_t phase_word,
                                    double angle) {
  return keystream<false>(out, nullptr, length, phase_word, angle);
}

#if defined(MOIRE_TEST_HOOKS)
// Test builds only: the same call, also handing back every byte's unreduced
// value, so that tests can compare each one bit for bit and not only the
// last. Never part of the shared library.
extern "C" double moire_keystream_values(uint8_t *out, double *values, int32_t length,
                                         uint32_t phase_word, double angle) {
  return keystream<true>(out, values, length, phase_word, angle);
}
#endif
