// The hub's forwarding: one client sends frame sysexes that ten registered clients (type cued)
// receive, over loopback TCP, as sysexes delivered per second (each counted once per receiver);
// beside it, the same bytes as a raw field of a Message through the plain message stream and a
// dumb reflector to ten clients. Both writers send a batch of 200 with one call.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "kztcpcomd/HubTestSupport.h"

namespace {

using namespace korvel;

constexpr int kNumReceivers = 10;
constexpr int kBatch = 200;

// A 32-byte host-protocol command to all ids that a cued client accepts.
std::vector<uint8> SampleBody() {
  std::vector<uint8> b = {0x1F, 0x7E, 0x31, 0x3F, 0x60};
  for (uint8 i = 0; b.size() < 32; i++) b.push_back(i & 0x7F);
  return b;
}

// Counter: one thread that drains sockets and counts what arrives with count(bytes, n, index).
template <typename Count>
class Counter {
 public:
  Counter(std::vector<int> fds, Count count) : _count(count) {
    for (int fd : fds) _fds.push_back(pollfd{fd, POLLIN, 0});
  }
  void Start() {
    _thread = std::thread([this] { Run(); });
  }
  void Stop() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }
  uint64 Get() const { return _total.load(); }

 private:
  void Run() {
    while (!_stop) {
      if (poll(_fds.data(), _fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < _fds.size(); i++) {
        if ((_fds[i].revents & POLLIN) == 0) continue;
        const int64 n = _count(_fds[i].fd, i);
        if (n < 0)
          _fds[i].fd = -1;
        else
          _total += static_cast<uint64>(n);
      }
    }
  }
  std::vector<pollfd> _fds;
  Count _count;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::atomic<uint64> _total{0};
};

void BM_HubForwardsToTenClients(benchmark::State& state) {
  kztcpcomd::SetFrameID(kztcpcomd::HUB_FRAME_ID_HOST_FRAME);
  testing::StoppableServer server;
  server.SetLoggingEnabled(false);
  server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
  ReflectSessionFactoryRef factory(new kztcpcomd::testing::TestHubSessionFactory);
  if (server.PutAcceptFactory(0, factory) != B_NO_ERROR) {
    state.SkipWithError("no listening socket");
    return;
  }
  testing::LoopThread loop(server);
  loop.Start();
  std::vector<std::unique_ptr<kztcpcomd::testing::SysexLink>> receivers;
  std::vector<int> fds;
  for (int i = 0; i < kNumReceivers; i++) {
    auto link = std::make_unique<kztcpcomd::testing::SysexLink>();
    if (!link->ConnectTCP(factory->GetPort()) ||
        !link->Send(kztcpcomd::testing::HubCommand(0, {kztcpcomd::HUB_CLIENT_CUED, 0, 0})) ||
        !link->Drain()) {
      state.SkipWithError("connect failed");
      return;
    }
    fds.push_back(link->GetFD());
    receivers.push_back(std::move(link));
  }
  kztcpcomd::testing::SysexLink sender;
  if (!sender.ConnectTCP(factory->GetPort()) || !sender.Drain()) {
    state.SkipWithError("connect failed");
    return;
  }
  // Every message ends with the one F7 of its framing (the other bytes are 7-bit).
  auto countEnds = [](int fd, size_t) -> int64 {
    uint8 buf[65536];
    const ssize_t r = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (r == 0) return -1;
    int64 n = 0;
    for (ssize_t i = 0; i < r; i++) n += (buf[i] == 0xF7) ? 1 : 0;
    return n;
  };
  Counter<decltype(countEnds)> counter(fds, countEnds);
  counter.Start();

  kztcpcomd::testing::Bytes batch;
  const kztcpcomd::testing::Bytes one = kztcpcomd::testing::Framed(SampleBody());
  for (int i = 0; i < kBatch; i++) batch.insert(batch.end(), one.begin(), one.end());
  uint64 expected = 0;
  for (auto _ : state) {
    if (!sender.SendRaw(batch)) {
      state.SkipWithError("send failed");
      break;
    }
    expected += static_cast<uint64>(kBatch) * kNumReceivers;
    while (counter.Get() < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  state.SetBytesProcessed(static_cast<int64_t>(expected * one.size()));
  counter.Stop();
  (void)loop.Stop();
}
BENCHMARK(BM_HubForwardsToTenClients)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MessageStreamToTenClients(benchmark::State& state) {
  testing::StoppableServer server;
  server.SetLoggingEnabled(false);
  server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
  ReflectSessionFactoryRef factory(new DumbReflectSessionFactory);
  if (server.PutAcceptFactory(0, factory) != B_NO_ERROR) {
    state.SkipWithError("no listening socket");
    return;
  }
  testing::LoopThread loop(server);
  loop.Start();
  std::vector<std::unique_ptr<testing::TestClient>> clients;
  std::vector<int> fds;
  for (int i = 0; i < kNumReceivers; i++) {
    std::unique_ptr<testing::TestClient> c(new testing::TestClient);
    if (c->Connect(factory->GetPort()) != B_NO_ERROR) {
      state.SkipWithError("connect failed");
      return;
    }
    fds.push_back(c->GetSocket());
    clients.push_back(std::move(c));
  }
  testing::TestClient writer;
  if (writer.Connect(factory->GetPort()) != B_NO_ERROR) {
    state.SkipWithError("connect failed");
    return;
  }
  (void)testing::WaitFor([&] { return server.GetNumSessions() == kNumReceivers + 1; }, 500, 10);
  auto drain = [&clients](int, size_t i) -> int64 {
    uint32 n = 0;
    return (clients[i]->DrainInput(n) < 0) ? -1 : static_cast<int64>(n);
  };
  Counter<decltype(drain)> counter(fds, drain);
  counter.Start();

  // The batch is encoded once, as the hub's sender frames its batch once: both sides then
  // write one batch with one call.
  const std::vector<uint8> body = SampleBody();
  MessageRef msg = GetMessageFromPool(2);
  (void)msg->AddData("sysex", TYPE_CODE_RAW, body.data(), static_cast<uint32>(body.size()));
  MessageIOGateway encoder;
  testing::ScriptedDataIO* encoded = new testing::ScriptedDataIO;
  encoder.SetDataIO(DataIORef(encoded));
  for (int i = 0; i < kBatch; i++) (void)encoder.AddOutgoingMessage(msg);
  while (encoder.HasBytesToOutput() && encoder.DoOutput() > 0) {
  }
  const std::string batch = encoded->GetWritten();
  uint64 expected = 0;
  for (auto _ : state) {
    if (writer.SendRaw(batch.data(), static_cast<uint32>(batch.size())) != B_NO_ERROR) {
      state.SkipWithError("send failed");
      break;
    }
    expected += static_cast<uint64>(kBatch) * kNumReceivers;
    while (counter.Get() < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  counter.Stop();
  (void)loop.Stop();
}
BENCHMARK(BM_MessageStreamToTenClients)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
