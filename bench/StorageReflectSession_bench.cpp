// StorageReflectSession_bench.cpp: the storage session's node store on a tree of 100k nodes
// (SetDataNode overwriting an existing node, GetDataNode by relative path), and the fan-out of
// updates from one writer to 50 subscribers over loopback TCP.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace {

using namespace korvel;

constexpr int kGroups = 100;
constexpr int kItemsPerGroup = 1000;

// A server (never looping) with one attached storage session holding 100 groups of 1000 nodes.
struct StoreFixture {
  ReflectServer server{nullptr};
  StorageReflectSessionRef session{new StorageReflectSession};
  std::vector<String> paths;
  MessageRef data = GetMessageFromPool(1);

  StoreFixture() {
    (void)data->AddInt32("v", 1);
    if (server.AddNewSession(AbstractReflectSessionRef(session)) != B_NO_ERROR) return;
    for (int g = 0; g < kGroups; g++) {
      for (int i = 0; i < kItemsPerGroup; i++) {
        // Paths are relative, such as group3/item17. Every node is handed the same data message,
        // so the fixture builds one payload and not 100,000.
        paths.push_back(("group" + std::to_string(g) + "/item" + std::to_string(i)).c_str());
        (void)session->SetDataNode(paths.back(), data, true, true, true);
      }
    }
  }
};

StoreFixture& GetStore() {
  // Built on the first call and never deleted, so both store benchmarks work on one tree and no
  // teardown of it runs at exit. Callers fetch it before their timed loop, which keeps the filling
  // out of the figures.
  static StoreFixture* store = new StoreFixture;
  return *store;
}

void BM_SetDataNodeOverwrite(benchmark::State& state) {
  StoreFixture& store = GetStore();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store.session->SetDataNode(store.paths[i], store.data, true, true, false));
    // 7919 shares no factor with the 100,000 paths, so each is visited once before one repeats,
    // and successive steps change group: index 0 is group0/item0, 7919 is group7/item919, 15838 is
    // group15/item838.
    i = (i + 7919) % store.paths.size();
  }
  state.counters["nodes"] = static_cast<double>(store.session->GetCurrentNodeCount());
  state.SetItemsProcessed(state.iterations());
}

void BM_GetDataNode(benchmark::State& state) {
  StoreFixture& store = GetStore();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.session->GetDataNode(store.paths[i]));
    i = (i + 7919) % store.paths.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// One writer sends bursts of set-data commands; 50 subscribers each read every update.
void BM_FanOutToSubscribers(benchmark::State& state) {
  constexpr int kSubscribers = 50;
  constexpr int kBurst = 100;
  // Declared before the clients, so it is destroyed after them.
  testing::StorageServer server;
  if (!server.Start()) {
    state.SkipWithError("server did not start");
    return;
  }
  std::vector<std::unique_ptr<testing::FramedTestClient>> subscribers;
  if (!testing::ConnectSubscribers(server, kSubscribers, "x", subscribers)) {
    state.SkipWithError("subscriber did not connect");
    return;
  }
  testing::FramedTestClient writer;
  if (!writer.Connect(server.GetStoragePort())) {
    state.SkipWithError("writer did not connect");
    return;
  }
  Message set(PR_COMMAND_SETDATA);
  MessageRef value = GetMessageFromPool(1);
  (void)value->AddInt32("v", 1);
  (void)set.AddMessage("x", value);

  int64 delivered = 0;
  for (auto _ : state) {
    // The whole burst goes out before anything is read, then the subscribers are drained in turn.
    // One iteration expects 50 x 100 = 5,000 receives.
    for (int i = 0; i < kBurst; i++) (void)writer.Send(set);
    for (auto& s : subscribers) {
      for (int i = 0; i < kBurst; i++) {
        // A receive that yields no valid message is not counted, so a shortfall lowers the
        // reported rate without stopping the run.
        if (s->ReceiveWhat(PR_RESULT_NODEDATA).IsValid()) delivered++;
      }
    }
  }
  state.counters["updates/s"] =
      benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SetDataNodeOverwrite);
BENCHMARK(BM_GetDataNode);
// Real time is used because waiting on sockets would not show in the bench thread's CPU time; the
// updates/s rate is divided by the same clock.
BENCHMARK(BM_FanOutToSubscribers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
