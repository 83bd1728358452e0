// SPDX-License-Identifier: MIT
// How much free stack a call needs, the math library's frames included:
// each call runs on a stack of a given size right above a guard page, in a
// child process, so running past the stack faults there and nothing else.
// 4 KiB must suffice for every kind of argument the math functions see
// (small ones, huge ones on glibc's slow reduction path, infinities from
// an overflowing ripple product); the least that suffices is printed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "moire/keystream.h"

namespace {

struct Call {
  int32_t length;
  uint32_t phase_word;
  double angle;
};

ucontext_t g_caller, g_callee;
Call g_call;
std::vector<uint8_t> *g_out;

void run_call() {
  moire_keystream_c(g_out->data(), g_call.length, g_call.phase_word, g_call.angle);
}

// Whether the call returns on a stack of `bytes` bytes above a guard page.
bool fits(size_t bytes, const Call &call) {
  const pid_t child = fork();
  if (child == 0) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (bytes + page - 1) / page;
    auto *base = static_cast<uint8_t *>(mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED || mprotect(base, page, PROT_NONE) != 0) _exit(2);
    std::vector<uint8_t> out(static_cast<size_t>(call.length));
    g_out = &out;
    g_call = call;
    getcontext(&g_callee);
    // The stack's lowest usable byte sits right above the guard page.
    g_callee.uc_stack.ss_sp = base + page;
    g_callee.uc_stack.ss_size = bytes;
    g_callee.uc_link = &g_caller;
    makecontext(&g_callee, run_call, 0);
    swapcontext(&g_caller, &g_callee);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Stack, FourKibibytesSufficeLibmIncluded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers add their own frames and do not follow stack switches";
#endif
  const Call calls[] = {
      {1, 0u, 0.5},
      {1000, 0x9E3779B9u, 0.5},
      {1000, 0x9E3779B9u, -3.25e7},
      {1000, 0x9E3779B9u, 1e300},  // the sines' slow argument reduction
      {1000, 0x9E3779B9u, 1e308},  // ripple products overflow to infinity
  };
  size_t most = 0;
  for (const Call &call : calls) {
    ASSERT_TRUE(fits(4096, call)) << "angle " << call.angle;
    // The least multiple of 16 that suffices, by bisection.
    size_t low = 0, high = 4096;
    while (high - low > 16) {
      const size_t mid = (low + high) / 2 / 16 * 16;
      (fits(mid, call) ? high : low) = mid;
    }
    std::printf("length %d, angle %g: %zu bytes of free stack suffice\n",
                static_cast<int>(call.length), call.angle, high);
    most = high > most ? high : most;
  }
  std::printf("a call needs at most %zu bytes of free stack, libm included\n", most);
  ASSERT_FALSE(fits(256, calls[0])) << "the guard page did not stop an overflow";
}

}  // namespace
