// Address classification as tables and widgets use it while they draw: GetAddressInfo over a mix
// of common kinds (channel levels, EQ bands, aux sends, masters, trajectories, unknown addresses),
// reported as calls per second, and the number of heap allocations the calls made (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/KZTokens.h"
#include "bench/AllocationCounting.h"
#include "bench/BenchSupport.h"

namespace {

using vexo::ControlPointAddress;
namespace kz = vexo::kz;

// Builds 64 rounds of 8 addresses, 512 in all, interleaved so that consecutive calls meet
// different kinds. The master entry does not use c, so it occurs 64 times unchanged.
std::vector<ControlPointAddress> SampleAddresses() {
  std::vector<ControlPointAddress> v;
  for (korvel::int16 c = 0; c < 64; c++) {
    v.emplace_back(kz::Input, kz::Level, c);
    // The last index wraps to stay within 0 to 7 here and 0 to 15 for the aux entry: c = 29 gives
    // 5 and 13.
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
  // Read after the samples are built, so that the vector's own allocations stay out of the
  // difference.
  const unsigned long before = vexo::bench::gAllocations.load();
  for (auto _ : state) {
    for (const ControlPointAddress& a : addresses) {
      // Starts at 0 so that the sum below reads a defined value even if a call leaves it alone.
      korvel::int32 category = 0;
      sum += vexo::GetAddressInfo(a, &category) + category;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Read before the counters are filled in, since adding entries to them may allocate too.
  const unsigned long after = vexo::bench::gAllocations.load();
  // One iteration is a pass over all 512 addresses, so 1,000 iterations count as 512,000 calls.
  const double calls = static_cast<double>(state.iterations()) * addresses.size();
  state.counters["calls_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
  // A total for the whole run, not a figure per call.
  state.counters["allocations"] = static_cast<double>(after - before);
}
BENCHMARK(BM_GetAddressInfo);

void BM_IsControlPointAddressReadOnly(benchmark::State& state) {
  const std::vector<ControlPointAddress> addresses = SampleAddresses();
  // Summing the answers and handing n to DoNotOptimize keeps the compiler from dropping the calls.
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
