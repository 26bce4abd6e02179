// The OSC session's two hot paths, figures only. "/set" messages with one address blob and one
// integer, parsed and written into a control-point gateway that keeps no subscriptions, beside
// the floor of the same write made directly with sets built once. "/got" pairs (a four-slot
// address and an integer) encoded into replies of 100 pairs each, beside the floor of copying the
// same bytes into packet buffers. Messages of 100 mapped devices, each with one method of eight
// range controls on decibel points with 500 ms of input and output averaging: decoded, smoothed,
// set into the gateway and their state written back, beside the floor of the same eight writes
// made directly.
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
#include "app/mixerd/OSCUserControls.h"
#include "bench/BenchSupport.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace {

using vexo::ControlPointAddress;

// The subscription and client-tracking hooks do nothing and the ones with a status report success,
// so the benchmarks can drive the set and reply paths of the base session by direct calls.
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
  // Laid out in four-byte steps, high byte first: the tag with its NUL, the blob length 6, three
  // 16-bit slots with two zero bytes of padding, then the integer. The length counts the 6 bytes
  // of slots and not the padded 8; the whole comes to 20 bytes.
  static const std::vector<char> args = {',', 'b', 'i', 0, 0, 0, 0, 6, '\xff', '\x8e', '\xff',
                                         '\xa2', 0, 3, 0, 0, 0, 0, 0, 100};
  return args;
}

void BM_OSCSetIntoGateway(benchmark::State& bs) {
  vexo::BasicControlPointValueUpdateGateway gateway(nullptr, vexo::ControlPointValueUpdateGatewayRef());
  korvel::Ref<BenchOSCSession> session(new BenchOSCSession);
  // The session gets the plain address of a gateway on this stack frame, so the link is cut again
  // after the loop, before either object goes away.
  session->SetMixerGateway(&gateway, false);
  const std::vector<char>& args = SetArguments();
  for (auto _ : bs) {
    // The call enters below the method lookup: args starts at the type tags, without the "/set"
    // string, so finding the method by name is not part of the figure.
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
  // Same point and same integer as in SetArguments, so the two figures differ by the parsing and
  // the building of sets.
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
  // Pair i is index i + 1 with value i, so no address repeats. A pair takes 16 bytes: 4 of blob
  // length, 8 for the four slots and 4 for the integer.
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
    // Nothing sends the packets here, so without this they would pile up with the iteration count
    // and the growth would enter the timing.
    session->GetOutgoingPackets().Clear();
  }
  bs.SetItemsProcessed(bs.iterations() * kPairs);
  bs.SetLabel("/got pairs");
}
BENCHMARK(BM_OSCGotPairsEncoded);

void BM_OSCGotFloorCopy(benchmark::State& bs) {
  // Three packets of the same sizes as the replies above, filled by copying.
  const std::vector<char> bytes(16 * kPairs, 7);
  // 48 + 48 + 4 makes the 100 pairs, and 20 bytes in each packet are counted for what is not
  // pairs: 788, 788 and 84 bytes.
  const vexo::uint32 sizes[] = {20 + 16 * 48, 20 + 16 * 48, 20 + 16 * 4};
  for (auto _ : bs) {
    vexo::uint32 at = 0;
    for (vexo::uint32 size : sizes) {
      vexo::OSCPacketBufferRef p = vexo::OSCAllocPacketBuffer(size, 0x7F000001, 9000);
      // The source start is at % 16, which gives 0, 4 and 8 for the three packets, so the furthest
      // read ends at 4 + 768 = 772 of the 1,600 bytes.
      std::memcpy(p->data, bytes.data() + (at % 16), size - 20);
      benchmark::DoNotOptimize(p->data);
      at += size;
    }
  }
  bs.SetItemsProcessed(bs.iterations() * kPairs);
  bs.SetLabel("copying the same bytes");
}
BENCHMARK(BM_OSCGotFloorCopy);

constexpr int kDevices = 100;
constexpr int kControls = 8;

// ",ffffffff" and eight floats between 0 and 1 that change with i.
std::vector<char> MappedArguments(int i) {
  // Nine tag characters need three NULs to reach 12, a multiple of four. The number of 'f' tags
  // has to match kControls.
  std::vector<char> args = {',', 'f', 'f', 'f', 'f', 'f', 'f', 'f', 'f', 0, 0, 0};
  for (int c = 0; c < kControls; c++) {
    const float f = static_cast<float>((i + c) % 100) / 100.0f;
    vexo::uint32 bits = 0;
    // The bit pattern is taken first and then shifted out from the top, so the byte order does not
    // depend on the host: 0.5 is 0x3F000000 and goes out as 3F 00 00 00.
    std::memcpy(&bits, &f, sizeof(bits));
    for (int shift = 24; shift >= 0; shift -= 8) args.push_back(static_cast<char>(bits >> shift));
  }
  return args;
}

void BM_OSCMappedMessagesWithAveragers(benchmark::State& bs) {
  korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_ERROR);
  vexo::BasicControlPointValueUpdateGateway gateway(nullptr, vexo::ControlPointValueUpdateGatewayRef());
  korvel::Ref<vexo::OSCUDPSession> session(new vexo::OSCUDPSession);
  session->SetMixerGateway(&gateway, false);
  using Range = vexo::OSCUDPSession::RangeOSCUserCommand;
  std::vector<vexo::OSCUDPSession::MappedUDPClient*> clients;
  std::vector<Range*> commands;
  for (int d = 0; d < kDevices; d++) {
    const vexo::uint16 port = static_cast<vexo::uint16>(9000 + d);
    for (int c = 0; c < kControls; c++) {
      // Each control gets a point of its own: device 2, control 3 maps to index 19, and the last
      // index is 799.
      const ControlPointAddress target(vexo::kz::Input, vexo::kz::Level,
                                       static_cast<vexo::int16>(d * kControls + c));
      if (session->MapRangeControlAux(0x7F000001, port, "ctl", 0, nullptr, c, target, "", 500, 0,
                                      "", 500, 0, vexo::CPV_TYPE_FLOAT, nullptr,
                                      nullptr) != 0) {
        bs.SkipWithError("mapping failed");
        return;
      }
    }
    clients.push_back(session->GetMappedClient(0x7F000001, port));
    for (int c = 0; c < kControls; c++) {
      // Stored device by device, so control c of device d sits at d * kControls + c, the index the
      // timed loop uses. The pointers are borrowed from the session.
      commands.push_back(static_cast<Range*>(clients.back()->GetMethod("ctl")->GetCommand(c)));
    }
  }
  // One callback context serves the messages of all devices; the port passed with a message tells
  // them apart.
  void* callback = session->GetTopLevelOSCContainer()->GetMethod("ctl")->GetContext();
  std::vector<std::vector<char>> messages;
  for (int i = 0; i < 100; i++) messages.push_back(MappedArguments(i));
  int i = 0;
  for (auto _ : bs) {
    const int d = i % kDevices;
    const std::vector<char>& args = messages[static_cast<size_t>(i % 100)];
    vexo::OSCUDPSession::OSCMethodCallbackFunc(callback, static_cast<int>(args.size()),
                                               args.data(), vexo::OSCTimeTag(), 0x7F000001,
                                               static_cast<vexo::uint16>(9000 + d));
    // The server's pulse of the device's commands, then its output to the device.
    const vexo::uint64 now = korvel::GetRunTime64();
    // The averagers work over time, so the commands are pulsed by hand with the current clock, as
    // no server loop runs here.
    for (int c = 0; c < kControls; c++) commands[static_cast<size_t>(d * kControls + c)]->Pulse(now, now);
    // Marked before Write, so that the method has state to send back in this iteration.
    clients[static_cast<size_t>(d)]->GetMethod("ctl")->MarkDirty();
    clients[static_cast<size_t>(d)]->Write();
    session->GetOutgoingPackets().Clear();
    i++;
  }
  // The mapped sources go while the gateway is still attached; clients and commands are not used
  // after this.
  session->ClearAllOSCSources();
  session->SetMixerGateway(nullptr, false);
  bs.SetItemsProcessed(bs.iterations());
  bs.SetLabel("mapped messages of 8 averaged controls, 100 devices");
}
BENCHMARK(BM_OSCMappedMessagesWithAveragers);

void BM_OSCMappedFloorDirectWrites(benchmark::State& bs) {
  vexo::BasicControlPointValueUpdateGateway gateway(nullptr, vexo::ControlPointValueUpdateGatewayRef());
  std::vector<vexo::SingleAddressSet> addresses;
  for (int c = 0; c < kControls; c++) {
    addresses.emplace_back(ControlPointAddress(vexo::kz::Input, vexo::kz::Level,
                                               static_cast<vexo::int16>(c)));
  }
  vexo::ControlPointValue value;
  value.SetFloat(-10.0f);
  vexo::ListValueSet values(value);
  for (auto _ : bs) {
    // One pass writes eight points, the work of one mapped message, and counts as one item like
    // the benchmark above.
    for (const vexo::SingleAddressSet& a : addresses) {
      (void)gateway.SetControlPointValues(a, values, nullptr, 0);
    }
  }
  bs.SetItemsProcessed(bs.iterations());
  bs.SetLabel("eight writes with sets built once, per message");
}
BENCHMARK(BM_OSCMappedFloorDirectWrites);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
