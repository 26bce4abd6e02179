// The OSC session's two hot paths, figures only. "/set" messages with one address blob and one
// integer, parsed and written into a control-point gateway that keeps no subscriptions, beside
// the floor of the same write made directly with sets built once. "/got" pairs (a four-slot
// address and an integer) encoded into replies of 100 pairs each, beside the floor of copying the
// same bytes into packet buffers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/BasicControlPointValueUpdateGateway.h"
#include "app/mixerd/OSCSession.h"
#include "bench/BenchSupport.h"
#include "korvel/system/Log.h"

namespace {

using vexo::ControlPointAddress;

class BenchOSCSession : public vexo::OSCSession {
 public:
  vexo::status_t OSCSubscribe(const vexo::ControlPointAddressSetRef&, vexo::uint32,
                              vexo::uint16) override {
    return 0;
  }
  vexo::status_t OSCUnsubscribe(const vexo::ControlPointAddressSetRef&, vexo::uint32,
                                vexo::uint16) override {
    return 0;
  }
  vexo::status_t OSCUnsubscribeAll(vexo::uint32, vexo::uint16) override { return 0; }
  void HeardFromClient(vexo::uint32, vexo::uint16) override {}
  const char* GetTypeName() const override { return "BenchOSCSession"; }
};

// ",bi", the blob of (Input, Level, 3) and 100.
const std::vector<char>& SetArguments() {
  static const std::vector<char> args = {',', 'b', 'i', 0, 0, 0, 0, 6, '\xff', '\x8e', '\xff',
                                         '\xa2', 0, 3, 0, 0, 0, 0, 0, 100};
  return args;
}

void BM_OSCSetIntoGateway(benchmark::State& bs) {
  vexo::BasicControlPointValueUpdateGateway gateway(nullptr, vexo::ControlPointValueUpdateGatewayRef());
  korvel::Ref<BenchOSCSession> session(new BenchOSCSession);
  session->SetMixerGateway(&gateway, false);
  const std::vector<char>& args = SetArguments();
  for (auto _ : bs) {
    session->OSCSetMethod(static_cast<int>(args.size()), args.data(), false, false, 0x7F000001,
                          9000);
  }
  session->SetMixerGateway(nullptr, false);
  bs.SetItemsProcessed(bs.iterations());
  bs.SetLabel("/set messages");
}
BENCHMARK(BM_OSCSetIntoGateway);

void BM_OSCSetFloorDirectWrite(benchmark::State& bs) {
  vexo::BasicControlPointValueUpdateGateway gateway(nullptr, vexo::ControlPointValueUpdateGatewayRef());
  vexo::SingleAddressSet address(ControlPointAddress(vexo::kz::Input, vexo::kz::Level, 3));
  vexo::ControlPointValue value;
  value.SetInt32(100);
  vexo::ListValueSet values(value);
  for (auto _ : bs) (void)gateway.SetControlPointValues(address, values, nullptr, 0);
  bs.SetItemsProcessed(bs.iterations());
  bs.SetLabel("writes with sets built once");
}
BENCHMARK(BM_OSCSetFloorDirectWrite);

constexpr int kPairs = 100;

void BM_OSCGotPairsEncoded(benchmark::State& bs) {
  korvel::Ref<BenchOSCSession> session(new BenchOSCSession);
  vexo::ListAddressSet addresses;
  vexo::ListValueSet values;
  for (int i = 0; i < kPairs; i++) {
    (void)addresses.AddAddress(ControlPointAddress(vexo::kz::Input, vexo::kz::Level, 1,
                                                   static_cast<vexo::int16>(i + 1)));
    vexo::ControlPointValue v;
    v.SetInt32(i);
    (void)values.AddValue(v);
  }
  const korvel::String tag("bench");
  for (auto _ : bs) {
    (void)session->SendGotReply(tag, addresses, values, 0x7F000001, 9000);
    session->GetOutgoingPackets().Clear();
  }
  bs.SetItemsProcessed(bs.iterations() * kPairs);
  bs.SetLabel("/got pairs");
}
BENCHMARK(BM_OSCGotPairsEncoded);

void BM_OSCGotFloorCopy(benchmark::State& bs) {
  // Three packets of the same sizes as the replies above, filled by copying.
  const std::vector<char> bytes(16 * kPairs, 7);
  const vexo::uint32 sizes[] = {20 + 16 * 48, 20 + 16 * 48, 20 + 16 * 4};
  for (auto _ : bs) {
    vexo::uint32 at = 0;
    for (vexo::uint32 size : sizes) {
      vexo::OSCPacketBufferRef p = vexo::OSCAllocPacketBuffer(size, 0x7F000001, 9000);
      std::memcpy(p->data, bytes.data() + (at % 16), size - 20);
      benchmark::DoNotOptimize(p->data);
      at += size;
    }
  }
  bs.SetItemsProcessed(bs.iterations() * kPairs);
  bs.SetLabel("copying the same bytes");
}
BENCHMARK(BM_OSCGotFloorCopy);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
