// Consolidation and chopping of 100,000 address/value pairs, the batch sizes a page change or a
// large recall hands to the update gateways. Three shapes: a regular grid with a few values (the
// common case, collapsing into few blocks), scattered addresses with many values (the worst case,
// mostly lone addresses), and the chop of a plain list and of a consolidated block set at the
// console link's limit of 100 addresses a message.
#include <benchmark/benchmark.h>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/util/SetAlgebra.h"
#include "bench/BenchSupport.h"
#include "korvel/util/Queue.h"

namespace {

using vexo::ControlPointAddress;
using vexo::ControlPointAddressSetRef;
using vexo::ControlPointValueSetRef;

constexpr korvel::uint32 kNumPairs = 100000;

// (Input, Level, channel, bus) for 1000 channels and 100 buses, values by channel group.
void MakeGrid(ControlPointAddressSetRef& addresses, ControlPointValueSetRef& values) {
  vexo::ListAddressSet* a = new vexo::ListAddressSet(kNumPairs);
  vexo::ListValueSet* v = new vexo::ListValueSet(kNumPairs);
  addresses.SetRef(a);
  values.SetRef(v);
  for (korvel::uint32 i = 0; i < kNumPairs; i++) {
    (void)a->AddAddress(ControlPointAddress(-114, -94, static_cast<korvel::int16>(i / 100),
                                            static_cast<korvel::int16>(i % 100)));
    vexo::ControlPointValue value;
    value.SetFloat(static_cast<float>((i / 100) / 250));
    (void)v->AddValue(value);
  }
}

// Pseudo-random addresses over 4096 x 64 points and 1000 values: few neighbours share a value.
void MakeScattered(ControlPointAddressSetRef& addresses, ControlPointValueSetRef& values) {
  vexo::ListAddressSet* a = new vexo::ListAddressSet(kNumPairs);
  vexo::ListValueSet* v = new vexo::ListValueSet(kNumPairs);
  addresses.SetRef(a);
  values.SetRef(v);
  korvel::uint32 seed = 12345;
  for (korvel::uint32 i = 0; i < kNumPairs; i++) {
    seed = seed * 1103515245u + 12345u;
    (void)a->AddAddress(ControlPointAddress(-114, -94,
                                            static_cast<korvel::int16>((seed >> 8) % 4096),
                                            static_cast<korvel::int16>((seed >> 20) % 64)));
    vexo::ControlPointValue value;
    value.SetFloat(static_cast<float>((seed >> 4) % 1000));
    (void)v->AddValue(value);
  }
}

void RunConsolidate(benchmark::State& state,
                    void (*make)(ControlPointAddressSetRef&, ControlPointValueSetRef&)) {
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  make(addresses, values);
  for (auto _ : state) {
    ControlPointAddressSetRef outAddresses;
    ControlPointValueSetRef outValues;
    if (vexo::ConsolidateControlPointSet(*addresses, values(), outAddresses, &outValues) != 0) {
      state.SkipWithError("consolidation failed");
      break;
    }
    benchmark::DoNotOptimize(outAddresses());
  }
  state.SetItemsProcessed(state.iterations() * kNumPairs);
}

void BM_ConsolidateGrid(benchmark::State& state) { RunConsolidate(state, MakeGrid); }
BENCHMARK(BM_ConsolidateGrid)->Unit(benchmark::kMillisecond);

void BM_ConsolidateScattered(benchmark::State& state) { RunConsolidate(state, MakeScattered); }
BENCHMARK(BM_ConsolidateScattered)->Unit(benchmark::kMillisecond);

void RunChop(benchmark::State& state, const ControlPointAddressSetRef& set) {
  for (auto _ : state) {
    korvel::Queue<ControlPointAddressSetRef> pieces;
    if (vexo::ChopControlPointAddressSet(set, pieces, 100) != 0) {
      state.SkipWithError("chop failed");
      break;
    }
    benchmark::DoNotOptimize(pieces.GetNumItems());
  }
  state.SetItemsProcessed(state.iterations() * kNumPairs);
}

void BM_ChopList(benchmark::State& state) {
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  MakeScattered(addresses, values);
  RunChop(state, addresses);
}
BENCHMARK(BM_ChopList)->Unit(benchmark::kMillisecond);

void BM_ChopConsolidatedScattered(benchmark::State& state) {
  ControlPointAddressSetRef addresses;
  ControlPointValueSetRef values;
  MakeScattered(addresses, values);
  ControlPointAddressSetRef consolidated;
  ControlPointValueSetRef outValues;
  if (vexo::ConsolidateControlPointSet(*addresses, values(), consolidated, &outValues) != 0) {
    state.SkipWithError("consolidation failed");
    return;
  }
  RunChop(state, consolidated);
}
BENCHMARK(BM_ChopConsolidatedScattered)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
