// SPDX-License-Identifier: MIT
// A caller that ran 256-bit AVX code and skipped vzeroupper, as
// hand-written assembly and JIT compilers may, leaves the upper halves of
// the ymm registers dirty. The generator is legacy-SSE code, and in that
// state its instructions pay on every use: a call takes about 2.7 times as
// long. vzeroupper at entry makes the state clean. It keeps the lower
// halves, which hold the arguments; the upper halves are not preserved
// across calls in either x86 calling convention.
//
// vzeroupper exists only where the CPU has AVX and the system saves its
// state, which CPUID and XGETBV tell. The answer is noted on the first call
// in a relaxed atomic: concurrent first calls find the same answer, so no
// lock is needed, and nothing is imported.
#ifndef MOIRE_SRC_UPPER_STATE_H
#define MOIRE_SRC_UPPER_STATE_H

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <atomic>

namespace upper_state {

enum : int { kUnknown = 0, kWithoutAvx = 1, kWithAvx = 2 };

// Zero-initialised at load time: no constructor runs.
inline std::atomic<int> avx{kUnknown};

inline int probe() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return kWithoutAvx;
  constexpr unsigned int kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return kWithoutAvx;
  unsigned int low = 0, high = 0;
  __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // The system saves both the xmm registers and the ymm upper halves.
  constexpr unsigned int kXmmAndYmm = 0x6u;
  return (low & kXmmAndYmm) == kXmmAndYmm ? kWithAvx : kWithoutAvx;
}

inline void make_clean() {
  int known = avx.load(std::memory_order_relaxed);
  if (known == kUnknown) {
    known = probe();
    avx.store(known, std::memory_order_relaxed);
  }
  if (known == kWithAvx) __asm__ __volatile__("vzeroupper");
}

}  // namespace upper_state
#else
namespace upper_state {
// Other CPUs have no such state.
inline void make_clean() {}
}  // namespace upper_state
#endif

#endif  // MOIRE_SRC_UPPER_STATE_H
