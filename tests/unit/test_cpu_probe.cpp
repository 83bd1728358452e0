// SPDX-License-Identifier: MIT
// On x86 the library asks the CPU whether it has AVX (src/upper_state.h)
// once per process and keeps the answer: CPUID serialises the pipeline
// and, under a hypervisor, traps to it, so asking on every call would
// cost every call. Seen from outside, with nothing exported for the test:
// after one call, CPUID is made to fault (arch_prctl ARCH_SET_CPUID, on a
// CPU and kernel that can), and a second call must not execute it, where
// it would die of SIGSEGV. The second call runs in a child process, so
// that only the child loses CPUID and a fault kills only the child.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "moire/keystream.h"
#include "reference.h"
#include "vectors.h"

namespace {

TEST(CpuProbe, RunsOnTheFirstCallAlone) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(SYS_arch_prctl)
  constexpr long kArchSetCpuid = 0x1012;  // ARCH_SET_CPUID, <asm/prctl.h>
  constexpr int32_t kLength = 100;
  std::vector<uint8_t> want(kLength), got(kLength);
  const uint64_t want_result =
      moire_vector_bits_of(reference::keystream(want.data(), kLength, 7u, 0.5));
  moire_keystream_c(got.data(), kLength, 7u, 0.5);  // the process's first call probes
  if (syscall(SYS_arch_prctl, kArchSetCpuid, 0L) != 0) {
    GTEST_SKIP() << "this CPU or kernel cannot make CPUID fault: arch_prctl(ARCH_SET_CPUID): "
                 << std::strerror(errno);
  }
  ASSERT_EQ(syscall(SYS_arch_prctl, kArchSetCpuid, 1L), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    if (syscall(SYS_arch_prctl, kArchSetCpuid, 0L) != 0) _exit(3);
    got.assign(kLength, 0);
    const double result = moire_keystream_c(got.data(), kLength, 7u, 0.5);
    _exit(got == want && moire_vector_bits_of(result) == want_result ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child) << std::strerror(errno);
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)
      << "the second call executed CPUID: the library probes the CPU again";
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not make CPUID fault";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second call's stream or result is wrong";
#else
  GTEST_SKIP() << "only x86 has CPUID, and only its builds probe the CPU";
#endif
}

}  // namespace
