// The mixer-settings payload at show size: a capture of 10,000 live control points into a subcue
// that holds them (values changed, so the capture rebuilds and recompacts the entries), the
// rebuild of a 10,000-row expanded table alone, and the wait-and-fade recall command of a payload
// of 500 entries. One item is one whole operation.
#include <benchmark/benchmark.h>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/db/MixerParameterSubcueData.h"
#include "bench/BenchSupport.h"

namespace {

using namespace vexo;

// 100 inputs with level, mute, pan and trim, and their 96 aux send levels: 10,000 points.
void FillShow(ListAddressSet& addresses, ListValueSet& values, float offset) {
  for (int16 ch = 0; ch < 100; ch++) {
    // The two inner loops add 4 and 96 points per channel, so 100 channels give 400 + 9,600. Each
    // address is added together with its value, so the nth value belongs to the nth address.
    const int16 kinds[4] = {kz::Level, kz::Mute, kz::Pan, kz::Trim};
    for (int16 k : kinds) {
      ControlPointValue v;
      if (k == kz::Mute) {
        // Mute ignores offset, so the 100 mutes are equal in two fills that differ only in offset,
        // while the other 9,900 values differ.
        v.SetBool((ch % 7) == 0);
      } else {
        // The integer division gives ten neighbouring channels one value: channels 30 to 39 with
        // offset 1 all get 4.0.
        v.SetFloat(static_cast<float>(ch / 10) + offset);
      }
      (void)addresses.AddAddress(ControlPointAddress(kz::Input, k, ch));
      (void)values.AddValue(v);
    }
    for (int16 aux = 0; aux < 96; aux++) {
      ControlPointValue v;
      // Runs of eight sends share a level, the same on every channel: with offset 0, aux 0 to 7
      // get -20 and aux 88 to 95 get -9.
      v.SetFloat(static_cast<float>((aux / 8) - 20) + offset);
      (void)addresses.AddAddress(ControlPointAddress(kz::Input, kz::Aux, kz::Level, ch, aux));
      (void)values.AddValue(v);
    }
  }
}

void BM_CaptureTenThousandPoints(benchmark::State& state) {
  ListAddressSet addresses;
  ListValueSet values;
  FillShow(addresses, values, 0.0f);
  ListAddressSet changedAddresses;
  ListValueSet changedValues;
  FillShow(changedAddresses, changedValues, 1.0f);
  MixerParameterSubcueData base;
  bool changed = false;
  if (base.UpdateFromControlPoints(addresses, values, true, nullptr, &changed) != 0) {
    state.SkipWithError("initial capture failed");
    return;
  }
  for (auto _ : state) {
    // Each pass starts from a fresh copy of the offset-0 capture, because a payload that already
    // held the changed values would have nothing left to change. The copy is part of the measured
    // time.
    MixerParameterSubcueData d(base);
    if (d.UpdateFromControlPoints(changedAddresses, changedValues, false, nullptr, &changed) != 0 ||
        !changed) {
      // SkipWithError does not leave a range-for loop by itself, so the break is needed.
      state.SkipWithError("capture failed");
      break;
    }
    benchmark::DoNotOptimize(d.entries.GetNumItems());
  }
  state.counters["entries"] = static_cast<double>(base.entries.GetNumItems());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CaptureTenThousandPoints)->Unit(benchmark::kMillisecond);

void BM_RebuildTenThousandRows(benchmark::State& state) {
  ListAddressSet addresses;
  ListValueSet values;
  FillShow(addresses, values, 0.0f);
  MixerParameterSubcueData base;
  bool changed = false;
  MixerParameterExpandedTable table;
  // The table is saved only if the capture succeeded, and both happen before the timed loop, which
  // measures SetFromExpandedTable on a new payload.
  if (base.UpdateFromControlPoints(addresses, values, true, nullptr, &changed) != 0 ||
      base.SaveToExpandedTable(table, nullptr, nullptr) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    MixerParameterSubcueData d;
    if (d.SetFromExpandedTable(table) != 0) {
      state.SkipWithError("rebuild failed");
      break;
    }
    benchmark::DoNotOptimize(d.entries.GetNumItems());
  }
  state.counters["rows"] = static_cast<double>(table.GetNumItems());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RebuildTenThousandRows)->Unit(benchmark::kMillisecond);

void BM_RecallCommandOf500Entries(benchmark::State& state) {
  MixerParameterSubcueData d;
  for (int16 i = 0; i < 500; i++) {
    // The last index is i itself, so all 500 addresses differ; entry 499 has indices 62 and 499.
    IndexedBlockAddressSet block(ControlPointAddress(kz::Input, kz::Aux, kz::Level, i / 8, i));
    MixerParameterValueTarget t;
    t.value.SetFloat(static_cast<float>(i % 13));
    t.hasValue = true;
    // Waits cycle through 0 to 400 and fades through 0, 250 and 500, so entry 7 has value 7, wait
    // 200 and fade 250. Value, wait and fade together repeat only after 195 entries.
    t.waitTime = static_cast<uint32>((i % 5) * 100);
    t.fadeTime = static_cast<uint32>((i % 3) * 250);
    (void)d.entries.AddTail(NewMixerParameterEntry(block, t));
  }
  for (auto _ : state) {
    korvel::MessageRef cmd = d.GenerateRecallWaitFadeMessage(false, true);
    if (!cmd.IsValid()) {
      state.SkipWithError("no command");
      break;
    }
    benchmark::DoNotOptimize(cmd());
  }
  // The item rate counts commands, not entries: one command for all 500 entries is one item.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecallCommandOf500Entries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore, nullptr,
                                       vexo::bench::UseKeywordTranslator);
}
