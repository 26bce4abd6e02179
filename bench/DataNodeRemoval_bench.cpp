// DataNodeRemoval_bench.cpp: removing a node with n children and everything below it, as a
// server does when a client that stored them leaves: children kept in an ordered index (a cue
// list's entries, the log) beside the same children without one.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchSupport.h"
#include "korvel/reflector/DataNode.h"

namespace {

using namespace korvel;

class QuietCallbacks : public DataNodeCallbacks {
 public:
  void NotifySubscribersOfNewNode(DataNode&) override {}
  void NotifySubscribersThatNodeChanged(DataNode&, const MessageRef&, bool) override {}
  void NotifySubscribersThatNodeIndexChanged(DataNode&, char, uint32, const char*) override {}
};

void RemoveChildren(benchmark::State& state, bool ordered) {
  const int n = static_cast<int>(state.range(0));
  QuietCallbacks callbacks;
  const MessageRef data = GetMessageFromPool(1);
  for (auto _ : state) {
    state.PauseTiming();
    DataNodeRef root = GetDataNodeFromPool("", MessageRef());
    DataNodeRef parent = GetDataNodeFromPool("list", data);
    (void)root->PutChild(parent, nullptr, nullptr);
    for (int i = 0; i < n; i++) {
      if (ordered) {
        (void)parent->InsertOrderedChild(data, nullptr, nullptr, &callbacks, nullptr, nullptr);
      } else {
        (void)parent->PutChild(GetDataNodeFromPool(("c" + std::to_string(i)).c_str(), data),
                               nullptr, nullptr);
      }
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(root->RemoveChild("list", &callbacks, true, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_RemoveOrderedChildren(benchmark::State& state) { RemoveChildren(state, true); }
void BM_RemovePlainChildren(benchmark::State& state) { RemoveChildren(state, false); }

BENCHMARK(BM_RemoveOrderedChildren)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemovePlainChildren)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
