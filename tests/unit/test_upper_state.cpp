// SPDX-License-Identifier: MIT
// The AVX upper state the library cleans at entry (src/upper_state.h), as
// the CPU reports it. Where the CPU has AVX and XGETBV with ECX = 1 gives
// the state in use, a call made with the upper halves dirty must find
// them clean at each of its libm calls (sin, cos and pow are interposed,
// libm_interposer.c) and leave them clean; glibc's AVX code cleans them
// on return, so only the first libm call shows a missing guard.
//
// Where the CPU has no AVX, a call must not execute an AVX instruction:
// ctest also runs this program under qemu-x86_64 with a CPU model without
// AVX (MOIRE_EXPECT_NO_AVX=1), where one would kill it with SIGILL.
//
// ctest runs each case in a fresh process, so the first calls of
// FirstCallsAreConcurrent are the process's first, which under
// ThreadSanitizer shows a race on the note the guard keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/libm_interposer.h"
#include "moire/keystream.h"
#include "reference.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace {

struct Cpu {
  bool avx;     // the CPU has AVX and the system saves the ymm state
  bool xinuse;  // XGETBV with ECX = 1 reports the state in use
};

Cpu cpu() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  Cpu found{false, false};
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return found;
  const unsigned int osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return found;
  unsigned int low = 0, high = 0;
  __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  found.avx = (low & 0x6u) == 0x6u;
  if (found.avx && __get_cpuid_count(0xD, 1, &a, &b, &c, &d) != 0) found.xinuse = (a & 0x4u) != 0;
  return found;
}

// Whether the ymm upper halves are in use (not in their initial state).
bool upper_in_use() {
  unsigned int low = 0, high = 0;
  __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (low & 0x4u) != 0;
}

// What a caller that ran 256-bit code without vzeroupper leaves behind.
void dirty_upper_halves() { __asm__ __volatile__("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1"); }

bool expect_no_avx() {
  const char *v = std::getenv("MOIRE_EXPECT_NO_AVX");
  return v != nullptr && v[0] == '1';
}

// The call's bytes and result against the transcription's.
void expect_call_is_right(int32_t length, uint32_t phase_word, double angle) {
  std::vector<uint8_t> want(static_cast<size_t>(length)), got(want.size());
  const double want_result = reference::keystream(want.data(), length, phase_word, angle);
  const double got_result = moire_keystream_c(got.data(), length, phase_word, angle);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got_result, want_result);
}

TEST(UpperState, CallLeavesItClean) {
  const Cpu c = cpu();
  if (!c.avx || !c.xinuse) GTEST_SKIP() << "no AVX, or XGETBV cannot report the state in use";
  // An emulator may report the state as always in use: then it cannot tell.
  dirty_upper_halves();
  const bool dirty = upper_in_use();
  __asm__ __volatile__("vzeroupper");
  if (!dirty || upper_in_use()) GTEST_SKIP() << "this CPU does not track the state in use";

  uint8_t bytes[100];
  std::vector<libm_call> calls(1000);
  // The first call, which also probes the CPU, and later ones.
  for (int call = 0; call < 3; ++call) {
    dirty_upper_halves();
    ASSERT_TRUE(upper_in_use());
    libm_start();
    moire_keystream_c(bytes, 100, 0x9E3779B9u, 0.5);
    const bool after = upper_in_use();
    const size_t seen = libm_stop(calls.data(), calls.size());
    EXPECT_FALSE(after) << "call " << call << " left the upper halves dirty";
    ASSERT_GT(seen, 0u) << "the interposed libm functions were not reached";
    for (size_t k = 0; k < seen && k < calls.size(); ++k) {
      EXPECT_FALSE(calls[k].upper_dirty) << "call " << call << ": libm call " << k << " ('"
                                         << calls[k].function << "') found them dirty";
    }
  }
}

TEST(UpperState, WithoutAvxNoAvxInstructionRuns) {
  const Cpu c = cpu();
  if (expect_no_avx()) {
    ASSERT_FALSE(c.avx) << "MOIRE_EXPECT_NO_AVX=1, but this CPU reports AVX";
  } else if (c.avx) {
    GTEST_SKIP() << "this CPU has AVX; run under qemu-x86_64 -cpu Nehalem";
  }
  for (int call = 0; call < 3; ++call) expect_call_is_right(100, 0x9E3779B9u, 0.5);
}

TEST(UpperState, FirstCallsAreConcurrent) {
  constexpr size_t kThreads = 8;
  struct Job {
    std::vector<uint8_t> want, got;
    double want_result, got_result;
  };
  std::vector<Job> jobs(kThreads);
  for (size_t t = 0; t < kThreads; ++t) {
    jobs[t].want.resize(64 + t);
    jobs[t].got.resize(64 + t);
    jobs[t].want_result = reference::keystream(jobs[t].want.data(), static_cast<int32_t>(64 + t),
                                               static_cast<uint32_t>(t), 0.25);
  }
  // Released together, so that no thread's call is over before another's
  // begins.
  std::atomic<size_t> waiting{kThreads};
  std::vector<std::thread> threads;
  for (Job &job : jobs) {
    threads.emplace_back([&waiting, &job] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) {
      }
      job.got_result = moire_keystream_c(job.got.data(), static_cast<int32_t>(job.got.size()),
                                         static_cast<uint32_t>(job.got.size() - 64), 0.25);
    });
  }
  for (std::thread &th : threads) th.join();
  for (const Job &job : jobs) {
    EXPECT_EQ(job.got, job.want) << "length " << job.got.size();
    EXPECT_EQ(job.got_result, job.want_result) << "length " << job.got.size();
  }
}

}  // namespace
#endif
