// Address classification as tables and widgets use it while they draw: GetAddressInfo over a mix
// of common kinds (channel levels, EQ bands, aux sends, masters, trajectories, unknown addresses),
// reported as calls per second, and the number of heap allocations the calls made (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/KZTokens.h"
#include "bench/BenchSupport.h"

namespace {

// Every operator new of the process is counted, so the figure covers all that a call allocates.
// The replacements are kept out of line: inlined, the compiler would pair the standard new of a
// caller with this free and warn of a mismatch that is not there.
std::atomic<unsigned long> g_allocations{0};

}  // namespace

__attribute__((noinline)) void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc((n == 0) ? 1 : n);
  if (p == nullptr) std::abort();  // a benchmark has no use for a process out of memory
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using vexo::ControlPointAddress;
namespace kz = vexo::kz;

std::vector<ControlPointAddress> SampleAddresses() {
  std::vector<ControlPointAddress> v;
  for (korvel::int16 c = 0; c < 64; c++) {
    v.emplace_back(kz::Input, kz::Level, c);
    v.emplace_back(kz::Input, kz::EQ, kz::Frequency, c, c % 8);
    v.emplace_back(kz::Input, kz::Aux, kz::Pan, c, c % 16);
    v.emplace_back(kz::Master, kz::Input, kz::Select);
    v.emplace_back(kz::Bus, kz::Trajectory, kz::Offset, kz::X, c);
    v.emplace_back(kz::AMBR, kz::Channel, kz::EarlyReflection, kz::Delay, c, 1);
    v.emplace_back(kz::WaitTime, kz::Input, kz::Level, c);
    v.emplace_back(kz::Output, kz::Pan, c);
  }
  return v;
}

void BM_GetAddressInfo(benchmark::State& state) {
  const std::vector<ControlPointAddress> addresses = SampleAddresses();
  korvel::int32 sum = 0;
  const unsigned long before = g_allocations.load();
  for (auto _ : state) {
    for (const ControlPointAddress& a : addresses) {
      korvel::int32 category = 0;
      sum += vexo::GetAddressInfo(a, &category) + category;
    }
    benchmark::DoNotOptimize(sum);
  }
  const unsigned long after = g_allocations.load();
  const double calls = static_cast<double>(state.iterations()) * addresses.size();
  state.counters["calls_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(after - before);
}
BENCHMARK(BM_GetAddressInfo);

void BM_IsControlPointAddressReadOnly(benchmark::State& state) {
  const std::vector<ControlPointAddress> addresses = SampleAddresses();
  korvel::uint32 n = 0;
  for (auto _ : state) {
    for (const ControlPointAddress& a : addresses) n += vexo::IsControlPointAddressReadOnly(a);
    benchmark::DoNotOptimize(n);
  }
  const double calls = static_cast<double>(state.iterations()) * addresses.size();
  state.counters["calls_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IsControlPointAddressReadOnly);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
