// SPDX-License-Identifier: MIT
// Side-by-side speed of the contenders on the same arguments:
//   Library   moire_keystream_c, through its exported symbol;
//   Portable  the same library built in the portable form (scalar lanes),
//             loaded at run time; only where the library is not itself
//             the portable form;
//   Literal   the literal transcription (reference/);
//   Floor     the math-library calls alone on precomputed arguments: the
//             spiral sine, the beat cosine and the shape power of every
//             byte (skipping exponent 1) and the min(length, 64) ripple
//             sines;
//   Certificate  the certificate that every byte is the same under every
//             faithful math library (reference/certify.c), byte by byte,
//             as moire-dump --certify and moire.certify run it.
// Ratios/N interleaves them all and reports literal/library,
// library/floor, portable/floor and certificate/library. DirtyUpperState/N, on x86-64 with AVX,
// times the library called with the upper halves of the AVX registers
// dirty against clean, interleaved. The 64 MiB length runs only with
// MOIRE_BENCH_HUGE=1.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "certify.h"
#include "moire/keystream.h"
#include "reference.h"

namespace {

constexpr uint32_t kPhaseWord = 0x9E3779B9u;
constexpr double kAngle = 0.5;

// The math-library calls of one keystream alone, on arguments the
// transcription computes once.
struct FloorArgs {
  reference::FloorCalls calls;
  std::vector<double> results;

  explicit FloorArgs(int32_t length) : calls(length, kPhaseWord, kAngle), results(calls.count()) {}

  void run() {
    double *r = results.data();
    for (double a : calls.ripple) *r++ = std::sin(a);
    for (double a : calls.spiral) *r++ = std::sin(a);
    for (double a : calls.beat) *r++ = std::cos(a);
    for (size_t i = 0; i < calls.base.size(); ++i)
      *r++ = std::pow(calls.base[i], calls.exponent[i]);
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
};

using Keystream = double (*)(uint8_t *, int32_t, uint32_t, double);

// The portable form's entry point, or null where there is none to load.
Keystream portable_keystream() {
#if defined(MOIRE_BENCH_PORTABLE)
  static const Keystream bound = [] {
    void *handle = dlopen(MOIRE_BENCH_PORTABLE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "moire_bench: %s\n", dlerror());
      std::exit(1);
    }
    return reinterpret_cast<Keystream>(dlsym(handle, "moire_keystream_c"));
  }();
  return bound;
#else
  return nullptr;
#endif
}

void run(Keystream keystream, std::vector<uint8_t> &buf) {
  benchmark::DoNotOptimize(
      keystream(buf.data(), static_cast<int32_t>(buf.size()), kPhaseWord, kAngle));
  benchmark::ClobberMemory();
}

void run_library(std::vector<uint8_t> &buf) { run(moire_keystream_c, buf); }

void run_literal(std::vector<uint8_t> &buf) {
  benchmark::DoNotOptimize(
      reference::keystream(buf.data(), static_cast<int32_t>(buf.size()), kPhaseWord, kAngle));
  benchmark::ClobberMemory();
}

// The certificate of the stream, its proven bytes into buf.
void run_certificate(std::vector<uint8_t> &buf) {
  const auto length = static_cast<int32_t>(buf.size());
  moire_certificate c;
  int undetermined = 0;
  moire_certify_start(&c, length, kPhaseWord, kAngle, 1);
  for (int32_t i = 0; i < length; ++i) {
    moire_byte_bounds b;
    undetermined += moire_certify_byte(&c, i, &b) == 0 ? 1 : 0;
    buf[static_cast<size_t>(i)] = b.byte;
  }
  benchmark::DoNotOptimize(undetermined);
  benchmark::ClobberMemory();
}

void BM_Library(benchmark::State &state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) run_library(buf);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Literal(benchmark::State &state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) run_literal(buf);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Certificate(benchmark::State &state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) run_certificate(buf);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Floor(benchmark::State &state) {
  FloorArgs args(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) args.run();
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The contenders on one core, interleaved: each iteration times one
// short batch of each, in an order that rotates from one iteration to the
// next, and the ratios reported are the medians of the per-iteration
// ratios. A shared or frequency-scaling machine drifts over milliseconds;
// batches this short see the same drift, and the median drops the
// iterations an interruption hit. Time reported is the library's.
void BM_Ratios(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  const auto length = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buf(static_cast<size_t>(length));
  FloorArgs args(length);
  // Short streams are timed over several calls so the clock's cost vanishes.
  const int reps = std::max(1, 4000 / length);
  const Keystream portable = portable_keystream();
  enum { kLibrary, kLiteral, kFloor, kCertificate, kPortable, kAll };
  const int contenders = portable != nullptr ? kAll : kPortable;
  std::vector<double> literal_ratios, floor_ratios, portable_ratios, certificate_ratios;
  int first = 0;
  for (auto _ : state) {
    double seconds[kAll];
    for (int k = 0; k < contenders; ++k) {
      const int who = (first + k) % contenders;
      const auto t0 = Clock::now();
      for (int r = 0; r < reps; ++r) {
        if (who == kLibrary) run_library(buf);
        if (who == kLiteral) run_literal(buf);
        if (who == kFloor) args.run();
        if (who == kCertificate) run_certificate(buf);
        if (who == kPortable) run(portable, buf);
      }
      seconds[who] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    first = (first + 1) % contenders;
    literal_ratios.push_back(seconds[kLiteral] / seconds[kLibrary]);
    floor_ratios.push_back(seconds[kLibrary] / seconds[kFloor]);
    certificate_ratios.push_back(seconds[kCertificate] / seconds[kLibrary]);
    if (portable != nullptr) portable_ratios.push_back(seconds[kPortable] / seconds[kFloor]);
    state.SetIterationTime(seconds[kLibrary]);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  state.counters["literal/library"] = median(literal_ratios);
  state.counters["library/floor"] = median(floor_ratios);
  if (portable != nullptr) state.counters["portable/floor"] = median(portable_ratios);
  state.counters["certificate/library"] = median(certificate_ratios);
  state.SetBytesProcessed(state.iterations() * reps * length);
}

#if defined(__x86_64__)
// A caller that ran 256-bit AVX code and skipped vzeroupper, as
// hand-written assembly and JIT compilers may, leaves the upper halves of
// the ymm registers dirty; the library is legacy-SSE code, which then pays
// on every instruction. Each iteration times a batch with a dirty upper
// state and one with a clean one, in alternating order.
void BM_DirtyUpperState(benchmark::State &state) {
  if (!__builtin_cpu_supports("avx")) {
    state.SkipWithError("no AVX on this CPU");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto length = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> buf(static_cast<size_t>(length));
  const int reps = std::max(1, 4000 / length);
  std::vector<double> ratios;
  bool dirty_first = false;
  for (auto _ : state) {
    double seconds[2];
    for (int k = 0; k < 2; ++k) {
      const bool dirty = (k == 0) == dirty_first;
      const auto t0 = Clock::now();
      for (int r = 0; r < reps; ++r) {
        if (dirty) {
          asm volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" ::: "xmm15");
        } else {
          asm volatile("vzeroupper" ::: "xmm15");
        }
        run_library(buf);
      }
      seconds[dirty ? 1 : 0] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    asm volatile("vzeroupper");
    dirty_first = !dirty_first;
    ratios.push_back(seconds[1] / seconds[0]);
    state.SetIterationTime(seconds[1]);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["dirty/clean"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  state.SetBytesProcessed(state.iterations() * reps * length);
}
#endif

void lengths(benchmark::internal::Benchmark *b) {
  b->Arg(16)->Arg(1000)->Arg(1 << 20);
  const char *huge = std::getenv("MOIRE_BENCH_HUGE");
  if (huge != nullptr && std::strcmp(huge, "1") == 0) b->Arg(64 << 20);
}

BENCHMARK(BM_Library)->Apply(lengths);
BENCHMARK(BM_Literal)->Apply(lengths);
BENCHMARK(BM_Floor)->Apply(lengths);
BENCHMARK(BM_Certificate)->Apply(lengths);
BENCHMARK(BM_Ratios)->Apply(lengths)->UseManualTime();
#if defined(__x86_64__)
BENCHMARK(BM_DirtyUpperState)->Apply(lengths)->UseManualTime();
#endif

}  // namespace

BENCHMARK_MAIN();
