// The mixer server with the host store over loopback TCP:
// - value updates fanned out per second to 10 clients subscribed to 10,000 addresses, beside the
//   same bytes reflected by the plain reflector (the transport's own cost);
// - the delay of one write that arrives while a 100,000-address subscription is drained, beside
//   the subscription's own time, for the subscription sent in 1,000 messages of 100 addresses (as
//   the console sends it) and in one message.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/mixerd/MixerClientSession.h"
#include "app/mixerd/MixerServer.h"
#include "app/util/SetsCommand.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/TCPSocketDataIO.h"

namespace {

using namespace vexo;
using korvel::testing::TestClient;

constexpr int kNumReaders = 10;
constexpr int16 kFanOutAddresses = 10000;

// A mixer server that ends at its first pulse after Stop.
class BenchMixerServer : public MixerServer {
 public:
  BenchMixerServer() : MixerServer(korvel::String(), korvel::String("bench"), -1, 0, 0, 0, 0, 0) {}
  uint64 GetPulseTime(uint64 now, uint64) override { return now + 10000; }
  void Pulse(uint64, uint64) override {
    if (_stop) EndServer();
  }
  std::atomic<bool> _stop{false};
};

// Runs a server on a thread of its own with a client factory on a loopback port.
template <typename Server>
class ServerThread {
 public:
  explicit ServerThread(const korvel::ReflectSessionFactoryRef& factory) {
    _server.SetLoggingEnabled(false);
    _server.SetAcceptInterfaceAddress(korvel::KORVEL_LOOPBACK_IP);
    if (_server.PutAcceptFactory(0, factory) == korvel::B_NO_ERROR) _port = factory->GetPort();
    _thread = std::thread([this] { (void)_server.ServerProcessLoop(); });
  }
  ~ServerThread() {
    _server._stop = true;
    _thread.join();
    _server.Cleanup();
  }
  uint16 GetPort() const { return _port; }
  Server& GetServer() { return _server; }

 private:
  Server _server;
  std::thread _thread;
  uint16 _port = 0;
};

// The plain reflector with the same stop rule.
class BenchReflectServer : public korvel::ReflectServer {
 public:
  uint64 GetPulseTime(uint64 now, uint64) override { return now + 10000; }
  void Pulse(uint64, uint64) override {
    if (_stop) EndServer();
  }
  std::atomic<bool> _stop{false};
};

// The count of addresses of an update's "a" and the int32 of the first value of its "v", read
// straight from the table forms (compact address list; list header, count, first value) so
// that the readers cost little beside the server. Every value of one update is the same here.
bool ReadUpdate(const korvel::Message& msg, uint32& count, int32& last) {
  korvel::MessageRef a, v;
  const void* data;
  uint32 size;
  if (msg.FindMessage(SETS_COMMAND_ADDRESS_FIELD, 0, a) != 0 ||
      a->FindData("cpas", korvel::FourCC("RAWT"), 0, &data, &size) != 0 || size < 4) {
    return false;
  }
  count = korvel::ReadLE32(static_cast<const uint8*>(data));
  if (msg.FindMessage(SETS_COMMAND_VALUE_FIELD, 0, v) != 0 ||
      v->FindData("cpvs", korvel::FourCC("RAWT"), 0, &data, &size) != 0 || size < 17) {
    return false;
  }
  const uint8* first = static_cast<const uint8*>(data) + 12;
  const uint32 header = ((first[0] & 0x40) != 0) ? 5 : 1;
  if (size < 12 + header + 4) return false;
  const uint8* payload = first + header;
  last = static_cast<int32>(korvel::ReadLE32(payload));
  return true;
}

// A reader's connection: the framed stream on a non-blocking socket, read as far as it goes.
class ReaderLink {
 public:
  bool Connect(uint16 port) {
    _socket = korvel::Connect(korvel::KORVEL_LOOPBACK_IP, port);
    if (_socket < 0) return false;
    _gateway.SetDataIO(korvel::DataIORef(new korvel::TCPSocketDataIO(_socket, false)));
    return true;
  }
  int GetSocket() const { return _socket; }
  // Sends msg completely (blocking while the socket is full).
  bool Send(const korvel::MessageRef& msg) {
    if (_gateway.AddOutgoingMessage(msg) != 0) return false;
    while (_gateway.HasBytesToOutput()) {
      if (_gateway.DoOutput() < 0) return false;
      pollfd p{_socket, POLLOUT, 0};
      if (_gateway.HasBytesToOutput()) (void)poll(&p, 1, 50);
    }
    return true;
  }
  // Reads what has arrived into the queue; false when the connection ended.
  bool ReadSome() { return _gateway.DoInput(_received) >= 0; }
  // Blocks until a message is queued (at most timeoutMs).
  korvel::MessageRef Next(int timeoutMs) {
    for (int waited = 0; _received.IsEmpty() && waited < timeoutMs; waited += 10) {
      pollfd p{_socket, POLLIN, 0};
      (void)poll(&p, 1, 10);
      if (!ReadSome()) break;
    }
    korvel::MessageRef msg;
    (void)_received.RemoveHead(msg);
    return msg;
  }
  korvel::QueueGatewayMessageReceiver& Received() { return _received; }

 private:
  int _socket = -1;
  korvel::MessageIOGateway _gateway;
  korvel::QueueGatewayMessageReceiver _received;
};

// Readers: one thread draining every reader; counts the entries of the updates and keeps the
// last value each reader saw.
class Readers {
 public:
  bool Connect(uint16 port) {
    for (int i = 0; i < kNumReaders; i++) {
      std::unique_ptr<ReaderLink> c(new ReaderLink);
      if (!c->Connect(port)) return false;
      _clients.push_back(std::move(c));
    }
    return true;
  }
  std::vector<std::unique_ptr<ReaderLink>>& Clients() { return _clients; }
  void Start() {
    for (int i = 0; i < kNumReaders; i++) _last[i] = -1;
    _thread = std::thread([this] { Run(); });
  }
  void Stop() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }
  uint64 GetEntries() const { return _entries.load(); }
  // Whether every reader has seen value as the last value of an update.
  bool AllSaw(int32 value) const {
    for (int i = 0; i < kNumReaders; i++) {
      if (_last[i].load() < value) return false;
    }
    return true;
  }

 private:
  void Run() {
    std::vector<pollfd> fds;
    for (auto& c : _clients) fds.push_back(pollfd{c->GetSocket(), POLLIN, 0});
    while (!_stop) {
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); i++) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        if (!_clients[i]->ReadSome()) fds[i].fd = -1;
        for (korvel::MessageRef m; _clients[i]->Received().RemoveHead(m) == 0;) {
          uint32 count = 0;
          int32 last = 0;
          if (!ReadUpdate(*m, count, last)) continue;
          _entries += count;
          _last[i] = last;
        }
      }
    }
  }

  std::vector<std::unique_ptr<ReaderLink>> _clients;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::atomic<uint64> _entries{0};
  std::atomic<int32> _last[kNumReaders];
};

const BlockAddressSet& FanOutAddresses() {
  static const BlockAddressSet set(ControlPointAddress(kz::Input, kz::Level, 0),
                                   ControlPointAddress(kz::Input, kz::Level, kFanOutAddresses - 1));
  return set;
}

korvel::MessageRef Write(const IControlPointAddressSet& addresses, int32 value) {
  ControlPointValue v;
  v.SetInt32(value);
  const SingleValueSet values(v);
  return MakeSetsCommand(MIXER_COMMAND_SET_VALUES, &addresses, &values);
}

// Connects the writer and the readers to port; false (the bench skipped) when one cannot.
bool ConnectAll(benchmark::State& state, uint16 port, TestClient& writer, Readers& readers) {
  if (port == 0 || writer.Connect(port) != 0 || !readers.Connect(port)) {
    state.SkipWithError("connect failed");
    return false;
  }
  return true;
}

// Each iteration sends makeMessage(n) for the iteration number n and waits until every reader
// has seen an update of value n; items are the update entries the readers received.
template <typename MakeMessage>
void TimeFanOut(benchmark::State& state, TestClient& writer, Readers& readers,
                MakeMessage makeMessage) {
  readers.Start();
  int32 value = 0;
  for (auto _ : state) {
    value++;
    if (writer.Send(makeMessage(value)) != 0) {
      state.SkipWithError("send failed");
      break;
    }
    while (!readers.AllSaw(value)) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(readers.GetEntries()));
  readers.Stop();
}

void BM_MixerServerFanOutToTenClients(benchmark::State& state) {
  ServerThread<BenchMixerServer> server(
      korvel::ReflectSessionFactoryRef(new MixerClientSessionFactory(false, 1)));
  TestClient writer;
  Readers readers;
  if (!ConnectAll(state, server.GetPort(), writer, readers)) return;
  const korvel::MessageRef subscribe =
      MakeSetsCommand(MIXER_COMMAND_ADD_SUBSCRIPTION, &FanOutAddresses(), nullptr);
  for (auto& c : readers.Clients()) {
    if (!c->Send(subscribe) || !c->Next(5000).IsValid()) {
      state.SkipWithError("subscribe failed");
      return;
    }
  }
  TimeFanOut(state, writer, readers, [](int32 value) { return Write(FanOutAddresses(), value); });
}
BENCHMARK(BM_MixerServerFanOutToTenClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: an update of the same shape and size as the server's, which the plain reflector passes
// to the same ten readers as it is.
void BM_PlainReflectorFanOutToTenClients(benchmark::State& state) {
  ServerThread<BenchReflectServer> server(
      korvel::ReflectSessionFactoryRef(new korvel::DumbReflectSessionFactory));
  TestClient writer;
  Readers readers;
  if (!ConnectAll(state, server.GetPort(), writer, readers)) return;
  (void)korvel::testing::WaitFor(
      [&] { return server.GetServer().GetNumSessions() == kNumReaders + 1; }, 500, 10);
  AddressValueTable table;
  TimeFanOut(state, writer, readers, [&table](int32 value) {
    ControlPointValue v;
    v.SetInt32(value);
    for (int16 i = 0; i < kFanOutAddresses; i++) {
      (void)table.Put(ControlPointAddress(kz::Input, kz::Level, i), v);
    }
    const TableAddressSet<ControlPointValue> addresses(&table);
    TableValueSet values(&table);
    return MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values);
  });
}
BENCHMARK(BM_PlainReflectorFanOutToTenClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// One write from another client while a 100,000-address subscription is drained: the write's
// delay (sent to seen by a subscriber of its address) beside the subscription's own time (sent to
// the last initial value received). range(0) is the number of subscribe messages the 100,000
// addresses are cut into: 1,000 of 100 as the console sends them, or one.
void BM_WriteDelayDuringLargeSubscribe(benchmark::State& state) {
  ServerThread<BenchMixerServer> server(
      korvel::ReflectSessionFactoryRef(new MixerClientSessionFactory(false, 1)));
  ReaderLink subscriber, writer, watcher;
  if (server.GetPort() == 0 || !subscriber.Connect(server.GetPort()) ||
      !writer.Connect(server.GetPort()) || !watcher.Connect(server.GetPort())) {
    state.SkipWithError("connect failed");
    return;
  }
  const BlockAddressSet watched(ControlPointAddress(kz::Input, kz::Level, 1),
                                ControlPointAddress(kz::Input, kz::Level, 1));
  if (!watcher.Send(MakeSetsCommand(MIXER_COMMAND_ADD_SUBSCRIPTION, &watched, nullptr)) ||
      !watcher.Next(5000).IsValid()) {
    state.SkipWithError("subscribe failed");
    return;
  }
  const int messages = static_cast<int>(state.range(0));
  const int perMessage = 100000 / messages;
  std::vector<korvel::MessageRef> subscribes;
  for (int m = 0; m < messages; m++) {
    const int first = m * perMessage;
    const int last = first + perMessage - 1;
    const BlockAddressSet block(
        ControlPointAddress(kz::Output, kz::Level, static_cast<int16>(first / 1000),
                            static_cast<int16>(first % 1000)),
        ControlPointAddress(kz::Output, kz::Level, static_cast<int16>(last / 1000),
                            static_cast<int16>(last % 1000)));
    subscribes.push_back(MakeSetsCommand(MIXER_COMMAND_ADD_SUBSCRIPTION, &block, nullptr));
  }
  const korvel::MessageRef removeAll =
      korvel::GetMessageFromPool(MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS);
  const korvel::MessageRef ping = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);

  double delaySeconds = 0.0;
  double subscribeSeconds = 0.0;
  int32 value = 0;
  for (auto _ : state) {
    value++;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& msg : subscribes) (void)subscriber.Send(msg);
    const auto writeSent = std::chrono::steady_clock::now();
    (void)writer.Send(Write(watched, value));
    std::chrono::steady_clock::time_point writeSeen;
    std::thread watch([&] {
      for (korvel::MessageRef m; (m = watcher.Next(10000)).IsValid();) {
        uint32 count = 0;
        int32 last = 0;
        if (ReadUpdate(*m, count, last) && last == value) break;
      }
      writeSeen = std::chrono::steady_clock::now();
    });
    uint64 entries = 0;
    while (entries < 100000) {
      korvel::MessageRef m = subscriber.Next(10000);
      if (!m.IsValid()) break;
      uint32 count = 0;
      int32 last = 0;
      if (ReadUpdate(*m, count, last)) entries += count;
    }
    const auto subscribed = std::chrono::steady_clock::now();
    watch.join();
    if (entries < 100000) {
      state.SkipWithError("subscription incomplete");
      break;
    }
    const double subscribeTime = std::chrono::duration<double>(subscribed - start).count();
    delaySeconds += std::chrono::duration<double>(writeSeen - writeSent).count();
    subscribeSeconds += subscribeTime;
    state.SetIterationTime(subscribeTime);
    (void)subscriber.Send(removeAll);
    (void)subscriber.Send(ping);
    for (korvel::MessageRef m; (m = subscriber.Next(10000)).IsValid();) {
      if (m->what == korvel::PR_RESULT_PONG) break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["write_delay_ms"] = 1000.0 * delaySeconds / n;
    state.counters["subscribe_ms"] = 1000.0 * subscribeSeconds / n;
  }
}
BENCHMARK(BM_WriteDelayDuringLargeSubscribe)
    ->Arg(1000)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
