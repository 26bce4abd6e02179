// Allocate/free pairs per second through the accounting allocation routine (without a policy, and
// with the daemons' shared usage counters installed) beside plain malloc/free in the same run, on
// the same pattern: a window of 64 live blocks, mostly small, one in 64 between 64 and 192 KiB,
// each step freeing the oldest block and allocating a new one. The shared run also reports the
// share of counter changes that took the usage area's semaphore. Figures only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchSupport.h"
#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/SharedUsageLimitProxyMemoryAllocator.h"

namespace {

constexpr int kWindow = 64;

// The block sizes, the same sequence for every run.
struct SizeSequence {
  SizeSequence() {
    korvel::uint32 x = 12345;
    for (int i = 0; i < 1024; i++) {
      x = x * 1103515245u + 12345u;
      sizes[i] = ((i % 64) == 63) ? (65536 + (x >> 8) % 131072) : (16 + (x >> 8) % 2048);
    }
  }
  korvel::uint32 sizes[1024];
};
const SizeSequence kSizes;

template <typename Alloc, typename Free>
void RunPattern(benchmark::State& state, Alloc alloc, Free free) {
  void* live[kWindow] = {};
  int next = 0;
  for (auto _ : state) {
    const int slot = next % kWindow;
    free(live[slot]);
    live[slot] = alloc(kSizes.sizes[next % 1024]);
    if (live[slot] == nullptr) {
      state.SkipWithError("allocation failed");
      break;
    }
    benchmark::DoNotOptimize(live[slot]);
    next++;
  }
  for (void*& p : live) free(p);
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainMallocFree(benchmark::State& state) {
  RunPattern(
      state, [](korvel::uint32 n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_PlainMallocFree);

void BM_AccountedNoPolicy(benchmark::State& state) {
  RunPattern(
      state, [](korvel::uint32 n) { return korvel::korvelAlloc(n); },
      [](void* p) { korvel::korvelFree(p); });
}
BENCHMARK(BM_AccountedNoPolicy);

void BM_AccountedSharedCounters(benchmark::State& state) {
  const std::string name = "korvel-bench-" + std::to_string(getpid());
  korvel::Ref<korvel::SharedUsageLimitProxyMemoryAllocator> counters(
      new korvel::SharedUsageLimitProxyMemoryAllocator(
          name.c_str(), 2, 6, korvel::MemoryAllocatorRef(), korvel::KORVEL_NO_MEMORY_LIMIT));
  if (!counters->IsAreaAttached()) {
    state.SkipWithError("no System V area");
    return;
  }
  korvel::SetCPlusPlusGlobalMemoryAllocator(counters);
  RunPattern(
      state, [](korvel::uint32 n) { return korvel::korvelAlloc(n); },
      [](void* p) { korvel::korvelFree(p); });
  korvel::SetCPlusPlusGlobalMemoryAllocator(korvel::MemoryAllocatorRef());
  const double changes = static_cast<double>(counters->GetNumCounterChanges());
  state.counters["semaphore_share"] =
      (changes > 0) ? static_cast<double>(counters->GetNumSharedChanges()) / changes : 0.0;
  korvel::SharedMemory cleaner;
  counters.Reset();
  if (cleaner.SetArea(name.c_str(), 0) == korvel::B_NO_ERROR) (void)cleaner.DeleteArea();
}
BENCHMARK(BM_AccountedSharedCounters);

// Prints each accounted run's time per pair relative to plain malloc/free.
class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    TimeKeepingReporter::Finalize();
    const double plain = TimeOf("BM_PlainMallocFree");
    if (plain <= 0) return;
    for (const char* n : {"BM_AccountedNoPolicy", "BM_AccountedSharedCounters"}) {
      if (HasTime(n)) printf("%s: %.2f x the time of plain malloc/free\n", n, TimeOf(n) / plain);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       &reporter);
}
