// Throughput of the control-point gateway chain: value deliveries per second when 'vxr1' replies
// of 1,000 addresses reach 10 subscribers of each address, and UDP meter datagrams decoded per
// second. Figures only.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "app/util/SetsCommand.h"
#include "bench/BenchSupport.h"

namespace {

using namespace vexo;

using bench::NullTransmitter;

// Drives two gateways with prepared network input and counts what reaches the subscribers.
// CountingSubscriber is built on a gateway and adds up the callbacks it gets. The first benchmark
// feeds value replies, inside receive batches, to ten of them and reports the deliveries they
// counted; the second feeds raw datagrams to one and reports passes of the loop. Both build their
// input before timing and alternate between two variants, so that a value differs from the one
// before it.
class CountingSubscriber : public IControlPointValueSubscriber {
 public:
  explicit CountingSubscriber(IControlPointValueUpdateGateway* gateway)
      : IControlPointValueSubscriber(gateway, true) {}
  void ControlPointValueUpdated(const ControlPointAddress&, const ControlPointValue& v) override {
    deliveries++;
    benchmark::DoNotOptimize(v.GetFloat());
  }
  uint64 deliveries = 0;
};

constexpr int16 kInput = -114, kLevel = -94;

void BM_ValueDeliveriesFromReplies(benchmark::State& state) {
  NullTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  ListAddressSet addresses;
  for (int16 i = 0; i < 1000; i++)
    (void)addresses.AddAddress(ControlPointAddress(kInput, kLevel, i));
  // The gateway is given raw subscriber pointers, so each object sits behind a unique_ptr and
  // keeps its address when the vector grows.
  std::vector<std::unique_ptr<CountingSubscriber>> subscribers;
  for (int s = 0; s < 10; s++) {
    subscribers.emplace_back(new CountingSubscriber(&gateway));
    (void)gateway.AddMixerSubscription(addresses, subscribers.back().get());
  }
  // Two replies with different values, so that every delivery carries a change.
  korvel::MessageRef replies[2];
  for (int r = 0; r < 2; r++) {
    ListValueSet values;
    for (int i = 0; i < 1000; i++) {
      ControlPointValue v;
      // Reply 0 carries 0 to 999 and reply 1 carries 1000 to 1999, so address 5 alternates between
      // 5 and 1005.
      v.SetFloat(static_cast<float>(r * 1000 + i));
      (void)values.AddValue(v);
    }
    replies[r] = MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values);
  }
  int which = 0;
  for (auto _ : state) {
    gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
    (void)gateway.MessageReceivedFromNetwork(replies[which], kMixerLinkTag);
    gateway.EndNetworkReceiveBatch(kMixerLinkTag);
    which ^= 1;
  }
  uint64 total = 0;
  for (const auto& s : subscribers) total += s->deliveries;
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  // The subscribers go first, before the gateway they were built on is shut down.
  subscribers.clear();
  gateway.GatewayShutdown();
}
BENCHMARK(BM_ValueDeliveriesFromReplies)->Unit(benchmark::kMillisecond);

void BM_MeterDatagramsDecoded(benchmark::State& state) {
  UDPBroadcastUpdateGateway gateway(0x7F000001);
  CountingSubscriber subscriber(&gateway);
  ListAddressSet meters;
  for (int16 i = 0; i < 512; i++)
    (void)meters.AddAddress(ControlPointAddress(kInput, kMeterToken, i));
  (void)gateway.AddMixerSubscription(meters, &subscriber);
  // One datagram: 4 sections of 128 meters each; two variants so that levels keep changing.
  korvel::ByteBufferRef datagrams[2];
  for (int d = 0; d < 2; d++) {
    std::vector<uint8> bytes = {'M', 'T', 0, 0, 1, 0};
    for (int s = 0; s < 4; s++) {
      // Five 16-bit fields, low byte first, and then 128 level bytes make a section; with the 6
      // bytes in front, a datagram has 6 + 4 * 138 = 558 bytes. The third field is 0, 128, 256 or
      // 384, which covers the 512 subscribed meters.
      const uint16 fields[5] = {static_cast<uint16>(kInput), static_cast<uint16>(kMeterToken),
                                static_cast<uint16>(s * 128), 0, 128};
      for (uint16 f : fields) {
        bytes.push_back(static_cast<uint8>(f));
        bytes.push_back(static_cast<uint8>(f >> 8));
      }
      // Variant 1 is shifted by 7 and wraps at 128, so meter 0 goes from 0 to 7 and meter 125 from
      // 125 to 4.
      for (int i = 0; i < 128; i++) bytes.push_back(static_cast<uint8>((i + d * 7) & 0x7F));
    }
    datagrams[d] = korvel::GetByteBufferFromPool(static_cast<uint32>(bytes.size()), bytes.data());
  }
  int which = 0;
  // A pass hands over one filled buffer and then an empty reference, and counts as one datagram.
  for (auto _ : state) {
    (void)gateway.BroadcastUDPPacketReceived(datagrams[which]);
    (void)gateway.BroadcastUDPPacketReceived(korvel::ByteBufferRef());
    which ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["datagrams/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  gateway.UnregisterSubscriber(&subscriber);
}
BENCHMARK(BM_MeterDatagramsDecoded);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
