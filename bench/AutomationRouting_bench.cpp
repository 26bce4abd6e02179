// Routing cost of the project-tree gateway chain: one '!Pr2' reply of 1,000 nodes
// ('default/cues/0' .. 'default/cues/999' below the project root) delivered through the Network,
// Reducer and Basic gateways to 50 subscribers of 'default/cues/*'. Figures only.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/automation/CompleteAutomationUpdateGateway.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace {

using namespace vexo;

using bench::NullTransmitter;

// Does next to nothing per delivery, so that the time measured is the gateway's routing and not
// the subscriber's work.
class CountingSubscriber : public IAutomationSubscriber {
 public:
  explicit CountingSubscriber(IAutomationUpdateGateway* gateway) : IAutomationSubscriber(gateway) {}
  void AutomationEntryUpdated(const korvel::String& path, const korvel::MessageRef& data) override {
    deliveries++;
    benchmark::DoNotOptimize(path.Cstr());
    benchmark::DoNotOptimize(data.GetItemPointer());
  }
  uint64_t deliveries = 0;
};

// If each subscriber receives each node once, one reply makes 1,000 x 50 = 50,000 deliveries.
constexpr int kNodes = 1000;
constexpr int kSubscribers = 50;

void BM_RouteNodeDataToSubscribers(benchmark::State& state) {
  // Declared before the gateway, which keeps a pointer to it, and so destroyed after it.
  NullTransmitter transmitter;
  CompleteAutomationUpdateGateway gateway(nullptr, false, true, &transmitter,
                                          kProjectServerLinkTag);
  // Anything the gateway sends from here on is dropped by the transmitter, so no answer comes back
  // and the reply built below is the only one routed.
  gateway.ConnectedToNetwork(kProjectServerLinkTag);
  // Held by pointer because the gateway is given each subscriber's address, which must not change
  // when the vector grows.
  std::vector<std::unique_ptr<CountingSubscriber>> subscribers;
  for (int i = 0; i < kSubscribers; i++) {
    subscribers.emplace_back(new CountingSubscriber(&gateway));
    (void)gateway.AddAutomationSubscription("default/cues/*", korvel::QueryFilterRef(),
                                            subscribers.back().get(), true);
  }
  // Built once and delivered again in every iteration, which keeps the cost of making 1,000 nodes
  // out of the timing.
  korvel::MessageRef reply = korvel::GetMessageFromPool(korvel::PR_RESULT_NODEDATA);
  for (int i = 0; i < kNodes; i++) {
    korvel::MessageRef node = korvel::GetMessageFromPool(korvel::FourCC("dbod"));
    (void)node->AddInt32("n", i);
    // The field name carries the node's full path, with host, session and project root ahead of
    // the part that the subscriptions match.
    const korvel::String path =
        korvel::String("/127.0.0.1/17/vtproj/default/cues/%1").Arg(static_cast<korvel::int32>(i));
    (void)reply->AddMessage(path, node);
  }

  for (auto _ : state) {
    // Both ends of the batch lie inside the timed loop, so work that a gateway puts off until the
    // batch ends is timed too.
    gateway.BeginNetworkReceiveBatch(kProjectServerLinkTag);
    (void)gateway.MessageReceivedFromNetwork(reply, kProjectServerLinkTag);
    gateway.EndNetworkReceiveBatch(kProjectServerLinkTag);
  }
  uint64_t total = 0;
  for (const auto& s : subscribers) total += s->deliveries;
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["replies/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Called while the subscribers still exist; they are destroyed on return, ahead of the gateway.
  gateway.GatewayShutdown();
}
BENCHMARK(BM_RouteNodeDataToSubscribers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
