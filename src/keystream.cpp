// The keystream generator: the exported entry point and its tables.
//
// Every operation is binary64, round to nearest, rounded on its own, in the
// grouping written here. The build compiles this file with
// -ffp-contract=off and -fno-fast-math; a fused multiply-add or a
// reassociation anywhere below changes the stream.
#include "moire/keystream.h"

#include <cmath>
#include <cstdint>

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

// Low eight bits of value truncated toward zero to int32. Converting a NaN,
// an infinity or anything outside int32 is undefined, so those give 0.
inline uint8_t low_byte(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return 0;
  }
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFu);
}

}  // namespace

extern "C" double moire_keystream_c(uint8_t *out, int32_t length,
                                    uint32_t phase_word, double angle) {
  if (length <= 0) {
    return angle;
  }
  const double span = length >= 2 ? static_cast<double>(length - 1) : 1.0;
  const double word_phase =
      ((static_cast<double>(phase_word) * kTwoPowMinus32) * 2.0) * kPi;

  double value = angle;
  for (int32_t i = 0; i < length; ++i) {
    const int cycle = i % 8;
    const int seed_index = i % 64;
    const double x = static_cast<double>(i);
    const double pos = x / span;
    const double sweep = (((pos + pos) * kPi) / kPhi) + angle;
    const double spiral = std::sin((x * kGoldenAngleRad) + sweep);
    const double base = (std::fabs(spiral) * 0.7) + 0.3;
    const double exponent = (cycle + 2) * 0.125;
    const double shape = std::pow(base, exponent);
    const double beat = std::cos(sweep - ((pos * kPi) + word_phase));
    const double ripple = std::sin(_SEEDS[seed_index] * angle);
    const double envelope = (0.05 * _SIB[cycle]) +
                            (((std::fabs(ripple) * 0.1) + 0.9) * ((beat * 0.5) + 0.5));
    const double gain = kEnvelopeFloor > envelope ? kEnvelopeFloor : envelope;
    const double magnitude =
        std::sqrt(((static_cast<double>(2 << cycle) * (kPhi * _FIB[cycle])) * _PRIMES[cycle]) * gain);
    value = (shape * magnitude) * kGoldenAngleDeg;
    out[i] = low_byte(value);
  }
  return value;
}
