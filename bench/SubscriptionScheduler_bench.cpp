// The DSP subscription scheduler after a new configuration: ResubscribeAllSubscriptions of
// 50,000 subscribed addresses placed over 8 DSPs by the affinity map (one scd0, then one scd1
// per DSP), beside building the same address table once, the least any resubscription does.
// Printed as addresses per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"

namespace {

using korvel::int16;
using korvel::uint32;
using korvel::uint8;
using vexo::ControlPointAddress;
namespace kz = vexo::kz;

constexpr int kAddresses = 50000;
constexpr uint8 kDSPs = 8;

// An owner that only counts what it is asked to send.
class CountingScheduler : public vexo::KZ700SubscriptionScheduler {
 public:
  void SendCommandToDSPs(uint8, uint32, const vexo::IControlPointAddressSet& addresses,
                         uint8) override {
    // One call counts as one command however many addresses it carries; the addresses are summed
    // separately. The overrides below do nothing, so the time measured is mainly the scheduler's
    // own.
    commands++;
    sent += addresses.GetSize();
  }
  void ClearCachedValues(const vexo::IControlPointAddressSet&) override {}
  void ControlPointsChangedLocally(const vexo::IControlPointAddressSet&,
                                   const vexo::IControlPointValueSet&) override {}
  void RecallCue(int16, uint32) override {}
  void RecallSubcue(int16, uint32) override {}
  void InvalidateSchedulerPulseTime() override {}
  bool IsInVirtualSubcueRecall() const override { return false; }
  uint64_t commands = 0;
  uint64_t sent = 0;
};

std::vector<ControlPointAddress> Addresses() {
  std::vector<ControlPointAddress> out;
  const int16 categories[] = {kz::Input, kz::Output, kz::Aux, kz::Bus};
  const int16 parameters[] = {kz::Level, kz::Mute, kz::Pan, kz::Delay, kz::Solo};
  // Category changes fastest, then parameter, and the third slot moves on after each 20
  // combinations, so the addresses are all different: i = 1234 gives Aux, Delay, 61, 2. The check
  // in BM_ResubscribeAll needs 50,000 distinct ones. The third slot ends at 2499, well inside
  // int16.
  for (int i = 0; out.size() < size_t(kAddresses); i++) {
    out.push_back(ControlPointAddress(categories[i % 4], parameters[(i / 4) % 5],
                                      static_cast<int16>(i / 20), static_cast<int16>(i % 7)));
  }
  return out;
}

void BM_ResubscribeAll(benchmark::State& state) {
  const std::vector<ControlPointAddress> addresses = Addresses();
  CountingScheduler s;
  const korvel::Queue<uint16_t> noStatus;
  for (uint8 d = 0; d < kDSPs; d++) (void)s.SetDSPActive(d, &noStatus, false);
  vexo::KZ700SubscriptionScheduler::LocationTable initial;
  // The affinity map deals the addresses out in turn, 6,250 to each DSP. The table of addresses to
  // subscribe holds 255 for each, which is none of the DSPs 0 to 7 activated above.
  for (size_t i = 0; i < addresses.size(); i++) {
    (void)s.GetAffinityMap().Put(addresses[i], static_cast<uint8>(i % kDSPs));
    (void)initial.Put(addresses[i], 255);
  }
  // Takes the table by address, so initial must outlive it.
  vexo::ByteTableAddressSet all(&initial);
  (void)s.AddDSPSubscription(all);
  for (auto _ : state) {
    // Cleared each time, so the commands of the first subscription and of earlier iterations do
    // not reach the check after the loop.
    s.commands = 0;
    benchmark::DoNotOptimize(s.ResubscribeAllSubscriptions());
  }
  // Nine commands are expected from the last iteration, one scd0 and eight scd1, with no
  // subscription lost.
  if (s.commands != 1 + kDSPs || s.GetNumSubscriptions() != uint32(kAddresses)) {
    state.SkipWithError("resubscription did not place every address");
  }
  state.counters["fig:resubscribe_addresses_per_s"] =
      benchmark::Counter(double(kAddresses) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResubscribeAll)->Unit(benchmark::kMillisecond);

void BM_BuildAddressTable(benchmark::State& state) {
  const std::vector<ControlPointAddress> addresses = Addresses();
  for (auto _ : state) {
    // A new table per iteration, so its growth and its destruction are timed too. The stored value
    // does not matter here, so each address gets 0.
    vexo::KZ700SubscriptionScheduler::LocationTable table;
    for (const ControlPointAddress& a : addresses) (void)table.Put(a, 0);
    benchmark::DoNotOptimize(table.GetNumItems());
  }
  // Same name as the figure above but for the prefix, and the same formula, so the two rates
  // compare directly: 5 ms per pass would be 10 million addresses a second.
  state.counters["lim:resubscribe_addresses_per_s"] =
      benchmark::Counter(double(kAddresses) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildAddressTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
