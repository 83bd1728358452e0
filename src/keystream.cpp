// SPDX-License-Identifier: MIT
// The keystream generator: the exported entry point and its tables.
//
// Every operation is binary64, round to nearest, rounded on its own, in the
// grouping written here. The build compiles this file with
// -ffp-contract=off and -fno-fast-math; a fused multiply-add or a
// reassociation anywhere below changes the stream.
//
// The generator is written once, over pairs of lanes: SSE2 registers
// where the CPU has SSE2 (lanes_sse2.h), WebAssembly's f64x2 in a build
// with -msimd128 (lanes_wasm_simd.h), a plain pair of doubles everywhere
// else (lanes_scalar.h). All give the same bits. Define MOIRE_PORTABLE to
// build the scalar lanes anywhere (the tests do).
//
// Nothing here may make the compiler emit a call into libc: the library
// needs libm alone. No loop fills or copies memory in the shipped code,
// since a compiler may turn such a loop into memset or memcpy.
#include "moire/keystream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fp_mode.h"
#include "upper_state.h"

#if defined(__SSE2__) && !defined(MOIRE_PORTABLE)
#include "lanes_sse2.h"
#elif defined(__wasm_simd128__) && !defined(MOIRE_PORTABLE)
#include "lanes_wasm_simd.h"
#else
#include "lanes_scalar.h"
#endif

#if defined(MOIRE_TEST_HOOKS)
#include "values_hook.h"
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
};

CallParams call_params(int32_t length, uint32_t phase_word, double angle) {
  return {length >= 2 ? static_cast<double>(length - 1) : 1.0,
          ((static_cast<double>(phase_word) * kTwoPowMinus32) * 2.0) * kPi, angle};
}

// (|sin(_SEEDS[k] * angle)| * 0.1) + 0.9: the ripple depends only on the
// seed entry and the angle, so it is computed once per entry used.
inline double ripple_term(int k, double angle) {
  return (std::fabs(std::sin(_SEEDS[k] * angle)) * 0.1) + 0.9;
}

// The generator works on blocks of one period (64 bytes). Each libm
// function runs over a whole block in a tight loop, where successive
// independent calls overlap in the pipeline instead of each waiting for
// the previous byte's. The arithmetic around the calls is done two bytes
// at a time and placed inside the call loops, on data those calls do not
// touch, so that it executes in their shadow; that matters most for the
// divisions and square roots, whose unit libm hardly uses.
//
// Bytes are computed in pairs, so an odd tail also computes one padding
// lane, from initialised data; it is never stored or returned.
using lanes::Pair;

struct Block {
  alignas(16) double spiral[kPeriod];  // spiral argument, sine, base, shape
  alignas(16) double beat[kPeriod];    // beat argument, cosine, magnitude, value
};

// Spiral and beat arguments of bytes first and first + 1 into lanes j, j + 1.
inline void arguments_pair(Block &b, int j, double first, const CallParams &p) {
  using namespace lanes;
  const Pair x = pair(first, first + 1.0);  // exact: below 2^31 + 64
  const Pair pi = splat(kPi);
  const Pair pos = div(x, splat(p.span));
  const Pair sweep = add(div(mul(add(pos, pos), pi), splat(kPhi)), splat(p.angle));
  store(b.spiral + j, add(mul(x, splat(kGoldenAngleRad)), sweep));
  store(b.beat + j, sub(sweep, add(mul(pos, pi), splat(p.word_phase))));
}

// base = (|spiral| * 0.7) + 0.3 in lanes j, j + 1.
inline void base_pair(Block &b, int j) {
  using namespace lanes;
  store(b.spiral + j, add(mul(abs(load(b.spiral + j)), splat(0.7)), splat(0.3)));
}

// magnitude = sqrt(scale * gain) from the beat cosine in lanes j, j + 1.
// The floor is kEnvelopeFloor > envelope ? kEnvelopeFloor : envelope, so a
// NaN envelope passes through.
inline void magnitude_pair(Block &b, int j, const double *ripple) {
  using namespace lanes;
  const Pair half = splat(0.5);
  const Pair envelope =
      add(load(kFactors.sib + j), mul(load(ripple + j), add(mul(load(b.beat + j), half), half)));
  const Pair gain = greater_or_second(splat(kEnvelopeFloor), envelope);
  store(b.beat + j, sqrt(mul(load(kFactors.scale + j), gain)));
}

// value = (shape * magnitude) * golden angle in degrees in lanes j, j + 1,
// stored there and also handed back, so that the bytes are converted from
// the register: the last values of a call are on its critical path.
inline Pair value_pair(Block &b, int j) {
  using namespace lanes;
  const Pair value = mul(mul(load(b.spiral + j), load(b.beat + j)), splat(kGoldenAngleDeg));
  store(b.beat + j, value);
  return value;
}

// The values of the block's first n bytes, and their low bytes into dst.
void values_and_bytes(uint8_t *dst, Block &b, int n) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    lanes::store_low_bytes8(dst + j, value_pair(b, j), value_pair(b, j + 2), value_pair(b, j + 4),
                            value_pair(b, j + 6));
  }
  // A short last block's remainder; the padding lane of an odd one is
  // computed but not stored.
  for (; j < n; j += 2) lanes::store_low_bytes(dst + j, value_pair(b, j), n - j < 2 ? 1 : 2);
}

// Lanes j, j + 1 of v with one store. The values pass reads the shapes
// back as pairs right after the last powers of a block, and a pair
// written as two 8-byte stores cannot be forwarded to that 16-byte load,
// which then waits for both stores to reach the cache.
inline void store_pair(double *v, int j, double lo, double hi) {
  lanes::store(v + j, lanes::pair(lo, hi));
}

// Bytes in the block that starts at start: 64, fewer at the end, 0 past it.
inline int block_size(int64_t end, int64_t start) {
  const int64_t left = end - start;
  return left <= 0 ? 0 : left < kPeriod ? static_cast<int>(left) : kPeriod;
}

// Which bytes of a stream a call generates. kWhole: all of them, begin 0
// and end length, known at compile time, so that the native entry point,
// which has no other case, pays nothing for ranges. kRange: [begin, end),
// for the WebAssembly module's range entry.
enum class Span { kWhole, kRange };

// The span that generates a whole stream. In the WebAssembly module both
// entries share the range form, so that the module holds one generator.
#if defined(__wasm__)
constexpr Span kWholeStreamSpan = Span::kRange;
#else
constexpr Span kWholeStreamSpan = Span::kWhole;
#endif

// Fills out[0, end - begin) with bytes [begin, end) of the stream of
// length >= 1 and, with kWithValues, each byte's unreduced value; returns
// the value of byte end - 1. begin is a multiple of kPeriod, so that a
// block's lane j is the byte of seed index j, and begin < end <= length;
// with Span::kWhole, begin and end are ignored for 0 and length.
// Never inlined into its caller: the call is what keeps every operation
// of the formula between the mode switches.
template <bool kWithValues, Span kSpan>
__attribute__((noinline)) double generate(uint8_t *out, double *values, int32_t length,
                                          int32_t begin, int32_t end, uint32_t phase_word,
                                          double angle) {
  if (kSpan == Span::kWhole) {
    begin = 0;
    end = length;
  }
  const CallParams p = call_params(length, phase_word, angle);
  Block blocks[2];
  Block *cur = &blocks[0];
  Block *next = &blocks[1];
  alignas(16) double ripple[kPeriod];
  double value = p.angle;

  // The ripple sines, one per seed entry used; the first block's arguments
  // in their shadow. The loops below run over whole pairs of bytes without
  // a test per byte; only a short stream's last block can be odd, and its
  // lone last byte is done after the pairs. Its padding lane reads one
  // ripple entry past those used, so that one is set too.
  int n = block_size(end, begin);
  int first = 0;
  for (; first + 2 <= n; first += 2) {
    ripple[first] = ripple_term(first, p.angle);
    ripple[first + 1] = ripple_term(first + 1, p.angle);
    arguments_pair(*cur, first, static_cast<double>(begin + first), p);
  }
  if (first < n) {
    ripple[first] = ripple_term(first, p.angle);
    ripple[first + 1] = 0.0;
    arguments_pair(*cur, first, static_cast<double>(begin + first), p);
  }

  // n bytes in the block that starts at start, next_n in the one after.
  for (int64_t start = begin; n > 0; start += kPeriod) {
    const int pairs = n & ~1;  // n itself unless this is an odd last block
    const bool lone = n != pairs;
    const int64_t next_start = start + kPeriod;
    const int next_n = block_size(end, next_start);  // > 0 only when n is 64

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
      magnitude_pair(*cur, j, ripple);
      cur->spiral[j] = std::pow(cur->spiral[j], kFactors.exponent[j]);
      cur->spiral[j + 1] = std::pow(cur->spiral[j + 1], kFactors.exponent[j + 1]);
      magnitude_pair(*cur, j + 2, ripple);
      cur->spiral[j + 2] = std::pow(cur->spiral[j + 2], kFactors.exponent[j + 2]);
      cur->spiral[j + 3] = std::pow(cur->spiral[j + 3], kFactors.exponent[j + 3]);
      magnitude_pair(*cur, j + 4, ripple);
      cur->spiral[j + 4] = std::pow(cur->spiral[j + 4], kFactors.exponent[j + 4]);
      cur->spiral[j + 5] = std::pow(cur->spiral[j + 5], kFactors.exponent[j + 5]);
      magnitude_pair(*cur, j + 6, ripple);
      store_pair(cur->spiral, j + 6, cur->spiral[j + 6],
                 std::pow(cur->spiral[j + 7], kFactors.exponent[j + 7]));
    }
    // A short last block's remainder; an odd one's padding lane keeps its
    // base.
    for (; j < n; j += 2) {
      magnitude_pair(*cur, j, ripple);
      const double lo =
          j % 8 == kLinearCycle ? cur->spiral[j] : std::pow(cur->spiral[j], kFactors.exponent[j]);
      const double hi = j + 1 == n || (j + 1) % 8 == kLinearCycle
                            ? cur->spiral[j + 1]
                            : std::pow(cur->spiral[j + 1], kFactors.exponent[j + 1]);
      store_pair(cur->spiral, j, lo, hi);
    }
    const int64_t written = start - begin;
    values_and_bytes(out + written, *cur, n);
    if (kWithValues) {
      std::memcpy(values + written, cur->beat, sizeof(double) * static_cast<size_t>(n));
    }
    value = cur->beat[n - 1];

    Block *t = cur;
    cur = next;
    next = t;
    n = next_n;
  }
  return value;
}

// Bytes [begin, end) of the stream of length >= 1, in the default
// floating-point mode.
template <bool kWithValues, Span kSpan>
double keystream(uint8_t *out, double *values, int32_t length, int32_t begin, int32_t end,
                 uint32_t phase_word, double angle) {
  upper_state::make_clean();
  const fp_mode::CallerMode caller = fp_mode::enter_default();
  const double value =
      generate<kWithValues, kSpan>(out, values, length, begin, end, phase_word, angle);
  fp_mode::leave_default(caller);
  return value;
}

}  // namespace

extern "C" double moire_keystream_c(uint8_t *out, int32_t length, uint32_t phase_word,
                                    double angle) {
  if (length <= 0) return angle;
  return keystream<false, kWholeStreamSpan>(out, nullptr, length, 0, length, phase_word, angle);
}

#if defined(__wasm__)
// The WebAssembly module's second entry, for the JavaScript binding, which
// generates a long stream in pieces so that the module's memory stays
// small: bytes [start, start + count) of the stream of length into
// out[0, count), and the value of byte start + count - 1. Every byte
// depends only on its index, the length, the phase word and the angle, so
// the pieces of a stream are its bytes. start must be a multiple of 64;
// a range outside the stream writes nothing and returns NaN.
extern "C" __attribute__((export_name("moire_keystream_range"))) double moire_keystream_range(
    uint8_t *out, int32_t length, int32_t start, int32_t count, uint32_t phase_word, double angle) {
  if (start < 0 || start % kPeriod != 0 || count <= 0 || start >= length ||
      count > length - start) {
    return __builtin_nan("");
  }
  return keystream<false, Span::kRange>(out, nullptr, length, start, start + count, phase_word,
                                        angle);
}
#endif

#if defined(MOIRE_TEST_HOOKS)
extern "C" double moire_keystream_values(uint8_t *out, double *values, int32_t length,
                                         uint32_t phase_word, double angle) {
  if (length <= 0) return angle;
  return keystream<true, kWholeStreamSpan>(out, values, length, 0, length, phase_word, angle);
}
#endif
