// Round trips of a 100-address list set ('csi1') per second: obtain an empty set from the default
// factory, fill it, archive it, rebuild it from the archive, walk it, and let both sets go back
// to their pool. Figures only.
#include <benchmark/benchmark.h>

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ListAddressSet.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kAddresses = 100;

void BM_ListAddressSetObtainArchiveWalkRecycle(benchmark::State& state) {
  vexo::ControlPointAddressSetFactory& factory = vexo::GetDefaultAddressSetFactory();
  for (auto _ : state) {
    vexo::ControlPointAddressSetRef set =
        factory.GetControlPointAddressSet(vexo::LIST_ADDRESS_SET_TYPE_CODE);
    if (!set()) {
      state.SkipWithError("no list set");
      break;
    }
    vexo::ListAddressSet* list = static_cast<vexo::ListAddressSet*>(set());
    for (int i = 0; i < kAddresses; i++) {
      (void)list->AddAddress(vexo::ControlPointAddress(-114, -94, static_cast<vexo::int16>(i)));
    }
    korvel::Message archive;
    if (set->SaveToArchive(archive) != korvel::B_NO_ERROR) {
      state.SkipWithError("SaveToArchive failed");
      break;
    }
    vexo::ControlPointAddressSetRef back = factory.GetControlPointAddressSet(archive);
    vexo::ControlPointAddressSetIterator iter;
    if (!back() || back->GetIterator(iter) != korvel::B_NO_ERROR) {
      state.SkipWithError("rebuilt set does not walk");
      break;
    }
    int n = 0;
    while (iter.GetNextAddress() != nullptr) n++;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ListAddressSetObtainArchiveWalkRecycle);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
