// SPDX-License-Identifier: MIT
// Many threads calling the library at once, each with its own buffer and
// parameters, must get exactly what a single thread gets. Run under
// ThreadSanitizer in CI, where it also proves the absence of data races.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "moire/keystream.h"
#include "vectors.h"

namespace {

struct Job {
  int32_t length;
  uint32_t phase_word;
  double angle;
  std::vector<uint8_t> bytes;
  uint64_t result_bits = 0;
};

uint64_t run(Job &job) {
  job.bytes.assign(static_cast<size_t>(job.length), 0);
  return moire_vector_bits_of(
      moire_keystream_c(job.bytes.data(), job.length, job.phase_word, job.angle));
}

TEST(Threads, ConcurrentCallsMatchSingleThreaded) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  std::vector<Job> expected;
  for (int t = 0; t < kThreads; ++t) {
    expected.push_back(
        Job{100 + 37 * t, 0x9E3779B9u * static_cast<uint32_t>(t + 1), 0.25 * (t - 8), {}, 0});
    expected.back().result_bits = run(expected.back());
  }

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Job &want = expected[static_cast<size_t>(t)];
      for (int round = 0; round < kRounds; ++round) {
        Job job{want.length, want.phase_word, want.angle, {}, 0};
        const uint64_t bits = run(job);
        if (job.bytes != want.bytes || bits != want.result_bits) {
          ++mismatches[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
