// mixerd's road of a fader move:
// - a fader sweep over 1,000 neighbouring inputs encoded into value-block sysexes, once with one
//   value shared by all and once with a new value at each address: values encoded per second and
//   sysex bytes per value, beside the same sweep flattened as the console's own set command;
// - console-to-frame latency over loopback: a console's set reaches mixerd over TCP, leaves its
//   frame session as sysex through the hub and arrives at a frame link of the hub (median and
//   99th percentile), beside a sysex sent straight through the hub to the same frame link;
// - value updates from the frames fanned out: replies of 64 values each reach mixerd on its hub
//   link and every subscribed client receives them: updates per second to 20 clients, beside the
//   same updates to one client.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/kz700/LegacyConversion.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/MixerClientSession.h"
#include "app/mixerd/MixerServer.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "app/util/SetsCommand.h"
#include "bench/BenchSupport.h"
#include "bench/MixerdBenchSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "kztcpcomd/HubTestSupport.h"

namespace {

using namespace vexo;

constexpr int16 kSweep = 1000;

ControlPointAddress InputLevel(int16 i) { return ControlPointAddress(kz::Input, kz::Level, i); }

// The sweep's values: one shared, or a new one at every address.
ControlPointValueSetRef SweepValues(bool shared) {
  if (shared) return ControlPointValueSetRef(new SingleValueSet(MakeFloatValue(-10.0f)));
  ListValueSet* list = new ListValueSet;
  for (int16 i = 0; i < kSweep; i++) (void)list->AddValue(MakeFloatValue(-60.0f + 0.07f * i));
  return ControlPointValueSetRef(list);
}

// Sysex bytes of one sweep, written once to a recording stream.
double SweepBytes(const IControlPointAddressSet& addresses, const IControlPointValueSet& values) {
  SysexKZ700MixerIOGateway gw;
  korvel::testing::ScriptedDataIO* out = new korvel::testing::ScriptedDataIO;
  gw.SetDataIO(korvel::DataIORef(out));
  (void)gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &addresses, &values, 0, 0);
  while (gw.HasBytesToOutput() && gw.DoOutput() > 0) {
  }
  return static_cast<double>(out->GetWritten().size());
}

void BM_SweepAsValueBlocks(benchmark::State& state) {
  const bool shared = state.range(0) != 0;
  const BlockAddressSet addresses(InputLevel(0), InputLevel(kSweep - 1));
  const ControlPointValueSetRef values = SweepValues(shared);
  SysexKZ700MixerIOGateway gw;
  for (auto _ : state) {
    if (gw.AddOutgoingSet(63, MIXER_SYSEX_SET_VALUES, &addresses, values(), 0, 0) != 0) {
      state.SkipWithError("encoding failed");
      break;
    }
    gw.DumpOutgoingData();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSweep);
  state.counters["bytes_per_value"] = SweepBytes(addresses, *values()) / kSweep;
  state.SetLabel(shared ? "one shared value" : "a value per address");
}
BENCHMARK(BM_SweepAsValueBlocks)->Arg(1)->Arg(0);

void BM_SweepAsConsoleCommand(benchmark::State& state) {
  const bool shared = state.range(0) != 0;
  const BlockAddressSet addresses(InputLevel(0), InputLevel(kSweep - 1));
  const ControlPointValueSetRef values = SweepValues(shared);
  std::vector<uint8> buffer;
  uint32 size = 0;
  for (auto _ : state) {
    const korvel::MessageRef msg = MakeSetsCommand(MIXER_COMMAND_SET_VALUES, &addresses, values());
    if (!msg()) {
      state.SkipWithError("encoding failed");
      break;
    }
    size = msg()->FlattenedSize();
    if (buffer.size() < size) buffer.resize(size);
    msg()->Flatten(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSweep);
  state.counters["bytes_per_value"] = static_cast<double>(size) / kSweep;
  state.SetLabel(shared ? "one shared value" : "a value per address");
}
BENCHMARK(BM_SweepAsConsoleCommand)->Arg(1)->Arg(0);

// ---- Latency through the hub -------------------------------------------------------------------

using bench::BenchMixerd;
using bench::Duration;

// The hub on a thread with a frame link registered as the simulated frame.
struct HubWithFrame {
  korvel::testing::StoppableServer hub;
  korvel::ReflectSessionFactoryRef factory{new kztcpcomd::testing::TestHubSessionFactory};
  std::unique_ptr<korvel::testing::LoopThread> loop;
  kztcpcomd::testing::SysexLink frame;

  bool Start() {
    kztcpcomd::SetFrameID(kztcpcomd::HUB_FRAME_ID_HOST_FRAME);
    hub.SetLoggingEnabled(false);
    hub.SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
    if (hub.PutAcceptFactory(0, factory) != korvel::B_NO_ERROR) return false;
    loop.reset(new korvel::testing::LoopThread(hub));
    loop->Start();
    return frame.ConnectTCP(factory->GetPort()) &&
           frame.Send(kztcpcomd::testing::HubCommand(
               0, {kztcpcomd::HUB_CLIENT_KZPRAXEMU, kztcpcomd::HUB_FRAME_ID_HOST_FRAME, 0})) &&
           frame.Drain();
  }
  ~HubWithFrame() {
    if (loop) (void)loop->Stop();
  }
  // Waits for a sysex whose command byte (payload index 4) is command.
  bool WaitFor(uint8 command) {
    for (int tries = 0; tries < 1000; tries++) {
      for (const kztcpcomd::testing::Bytes& m : frame.WaitForMessages(1)) {
        if (m.size() > 5 && m[5] == command) return true;
      }
    }
    return false;
  }
};

void Report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_ConsoleToFrameLatency(benchmark::State& state) {
  HubWithFrame hub;
  if (!hub.Start()) {
    state.SkipWithError("no hub");
    return;
  }
  kztcpcomd::testing::SysexLink mixerdLink;
  if (!mixerdLink.ConnectTCP(hub.factory->GetPort()) ||
      !mixerdLink.Send(kztcpcomd::testing::HubCommand(0, {kztcpcomd::HUB_CLIENT_MIXERD, 0, 0})) ||
      !mixerdLink.Drain()) {
    state.SkipWithError("no hub link");
    return;
  }
  const int hubSocket = dup(mixerdLink.GetFD());
  mixerdLink.Close();
  BenchMixerd mixerd(hubSocket);
  mixerd.SetLoggingEnabled(false);
  mixerd.SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
  korvel::ReflectSessionFactoryRef clients(new MixerClientSessionFactory(false, 1));
  if (mixerd.PutAcceptFactory(0, clients) != korvel::B_NO_ERROR) {
    state.SkipWithError("no client port");
    return;
  }
  std::thread loop([&mixerd] { (void)mixerd.ServerProcessLoop(); });
  korvel::testing::TestClient console;
  if (console.Connect(clients->GetPort()) != korvel::B_NO_ERROR) {
    state.SkipWithError("no console link");
  }
  const SingleAddressSet fader(InputLevel(0));
  std::vector<double> micros;
  float level = -40.0f;
  for (auto _ : state) {
    level = (level > 0.0f) ? -40.0f : level + 0.5f;
    const SingleValueSet value(MakeFloatValue(level));
    const korvel::MessageRef set = MakeSetsCommand(MIXER_COMMAND_SET_VALUES, &fader, &value);
    const uint64 start = korvel::GetRunTime64();
    if (console.Send(set) != korvel::B_NO_ERROR || !hub.WaitFor(MIXER_SYSEX_SET_VALUES)) {
      state.SkipWithError("the set did not reach the frame");
      break;
    }
    micros.push_back(static_cast<double>(korvel::GetRunTime64() - start));
  }
  Report(state, micros);
  mixerd.stop = true;
  loop.join();
  mixerd.Cleanup();
}
BENCHMARK(BM_ConsoleToFrameLatency)->Iterations(2000)->UseRealTime();

void BM_HubOnlyLatency(benchmark::State& state) {
  HubWithFrame hub;
  kztcpcomd::testing::SysexLink sender;
  if (!hub.Start() || !sender.ConnectTCP(hub.factory->GetPort()) ||
      !sender.Send(kztcpcomd::testing::HubCommand(0, {kztcpcomd::HUB_CLIENT_MIXERD, 0, 0})) ||
      !sender.Drain()) {
    state.SkipWithError("no hub");
    return;
  }
  // A set of one value as the frame session writes it.
  const kztcpcomd::testing::Bytes set = {0x1F, 0x7E, 0x31, 0x3F, 0x03, 0x00, 0x00, 0x01, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x0A, 0x7F};
  std::vector<double> micros;
  for (auto _ : state) {
    const uint64 start = korvel::GetRunTime64();
    if (!sender.Send(set) || !hub.WaitFor(MIXER_SYSEX_SET_VALUES)) {
      state.SkipWithError("the set did not reach the frame");
      break;
    }
    micros.push_back(static_cast<double>(korvel::GetRunTime64() - start));
  }
  Report(state, micros);
}
BENCHMARK(BM_HubOnlyLatency)->Iterations(2000)->UseRealTime();

// ---- Value updates from the frames, fanned out to the clients ----------------------------------

constexpr int16 kUpdatesPerReply = 64;

// One value-update reply from frame 3: every address with value.
std::vector<uint8> UpdateReply(int32 value) {
  return bench::FrameValueReply(0, kUpdatesPerReply, value);
}

// Whether msg's values end with the last address's value of the reply for value.
bool HoldsLast(const korvel::Message& msg, int32 value) {
  ControlPointAddressSetRef addresses = GetAddressSet(msg);
  ControlPointValueSetRef values = GetValueSet(msg);
  if (!addresses() || !values()) return false;
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses()->GetIterator(ait) != korvel::B_NO_ERROR ||
      values()->GetIterator(vit) != korvel::B_NO_ERROR) {
    return false;
  }
  const ControlPointAddress last = Duration(kUpdatesPerReply - 1);
  for (const ControlPointAddress* a = ait.GetNextAddress(); a != nullptr; a = ait.GetNextAddress()) {
    const ControlPointValue* v = vit.GetNextValue();
    if (v != nullptr && *a == last && v->GetInt32() == value + kUpdatesPerReply - 1) return true;
  }
  return false;
}

void BM_FrameUpdatesToClients(benchmark::State& state) {
  const int numClients = static_cast<int>(state.range(0));
  // The hub end is only written: what mixerd sends there is read away on a thread.
  bench::RunningMixerd mixerd;
  if (!mixerd.IsOk()) {
    state.SkipWithError("no socket pair");
    return;
  }
  korvel::ReflectSessionFactoryRef factory(new MixerClientSessionFactory(false, 1));
  if (mixerd.Server().PutAcceptFactory(0, factory) != korvel::B_NO_ERROR) {
    state.SkipWithError("no client port");
    return;
  }
  mixerd.Start();
  const BlockAddressSet block(Duration(0), Duration(kUpdatesPerReply - 1));
  std::vector<std::unique_ptr<korvel::testing::TestClient>> clients;
  for (int i = 0; i < numClients; i++) {
    clients.emplace_back(new korvel::testing::TestClient);
    if (clients.back()->Connect(factory->GetPort()) != korvel::B_NO_ERROR ||
        clients.back()->Send(MakeSetsCommand(MIXER_COMMAND_ADD_SUBSCRIPTION, &block, nullptr)) !=
            korvel::B_NO_ERROR) {
      state.SkipWithError("no client");
      break;
    }
  }
  // A ping answered means the client's subscription is in place.
  for (auto& c : clients) {
    bool ponged = c->Send(korvel::GetMessageFromPool(korvel::PR_COMMAND_PING)) == korvel::B_NO_ERROR;
    while (ponged) {
      const korvel::MessageRef m = c->Receive(5000);
      if (!m.IsValid() || m->what == korvel::PR_RESULT_PONG) {
        ponged = m.IsValid();
        break;
      }
    }
    if (!ponged) state.SkipWithError("no answer to a ping");
  }
  int32 value = 0;
  int64 updates = 0;
  for (auto _ : state) {
    if (clients.size() != static_cast<size_t>(numClients)) break;
    value += 1000;
    const std::vector<uint8> reply = UpdateReply(value);
    if (write(mixerd.HubEnd(), reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
      state.SkipWithError("the hub link broke");
      break;
    }
    bool all = true;
    for (auto& c : clients) {
      bool got = false;
      while (!got) {
        const korvel::MessageRef m = c->Receive(5000);
        if (!m.IsValid()) break;
        got = m->what == MIXER_REPLY_VALUES_UPDATED && HoldsLast(*m, value);
      }
      all = all && got;
    }
    if (!all) {
      state.SkipWithError("an update did not reach every client");
      break;
    }
    updates += kUpdatesPerReply;
  }
  state.counters["updates_per_s"] =
      benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kIsRate);
  state.counters["deliveries_per_s"] = benchmark::Counter(
      static_cast<double>(updates) * numClients, benchmark::Counter::kIsRate);
  clients.clear();
}
BENCHMARK(BM_FrameUpdatesToClients)->Arg(1)->Arg(20)->Iterations(500)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
