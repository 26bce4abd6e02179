// The vtdo relay: requests handed to a running relay, one connection each as every invocation
// makes it, until the server behind the relay has received them all, reported as requests per
// second; beside it the same requests sent straight to the server, one connection each. At most
// 16 requests are on their way at a time.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <thread>

#include "app/vtdo/CommandRelay.h"
#include "app/vtdo/CommandTranslation.h"
#include "app/vtdo/VtdoTestSupport.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/ReflectServer.h"

namespace {

using korvel::MessageRef;

constexpr int kBatch = 200;
// The most requests sent and not yet received by the server: below the listening backlog (20),
// so that a burst never meets a full accept queue, whose dropped connects retry after a second.
constexpr size_t kWindow = 16;

// StopSession: ends its server's loop when the other end of its socket pair closes, so that a
// loop on another thread is stopped through its own cycle.
class StopSession : public korvel::AbstractReflectSession {
 public:
  bool ClientConnectionClosed() override {
    if (GetOwner() != nullptr) GetOwner()->EndServer();
    return true;
  }
  const char* GetTypeName() const override { return "StopSession"; }
  void MessageReceivedFromGateway(const MessageRef&, void*) override {}
};

// A relay on a free loopback port, forwarding to serverPort, run on its own thread.
class RelayThread {
 public:
  explicit RelayThread(korvel::uint16 serverPort) {
    vexo::VtdoPorts ports;
    ports.mixer = ports.project = serverPort;
    _server.SetAcceptInterfaceAddress(korvel::Inet_AtoN("127.0.0.1"));
    korvel::ReflectSessionFactoryRef factory(new vexo::AcceptCommandSessionFactory(ports));
    if (_server.PutAcceptFactory(0, factory) != korvel::B_NO_ERROR) return;
    _port = factory->GetPort();
    int a = -1;
    (void)korvel::CreateConnectedSocketPair(a, _stop);
    (void)_server.AddNewSession(korvel::AbstractReflectSessionRef(new StopSession), a);
    _thread = std::thread([this] { (void)_server.ServerProcessLoop(); });
  }
  ~RelayThread() {
    korvel::CloseSocket(_stop);
    if (_thread.joinable()) _thread.join();
    _server.Cleanup();
  }
  korvel::uint16 GetPort() const { return _port; }

 private:
  korvel::ReflectServer _server;
  korvel::uint16 _port = 0;
  int _stop = -1;
  std::thread _thread;
};

// A server stand-in on a free instance's mixer port.
std::unique_ptr<vexo::testing::RecordingServer> MakeServer(korvel::uint16& port) {
  for (int instance = 100; instance > 0; instance--) {
    port = static_cast<korvel::uint16>(14001 + 100 * instance);
    auto server = std::make_unique<vexo::testing::RecordingServer>(port);
    if (server->IsListening()) return server;
  }
  return nullptr;
}

MessageRef GoRequest(korvel::uint16 port) {
  const char* words[] = {"vtdo", "127.0.0.1", "go", "2"};
  vexo::VtdoPorts ports;
  ports.mixer = port;
  MessageRef request;
  (void)vexo::BuildCommandRequest(4, words, ports, request);
  return request;
}

void Send(benchmark::State& state, bool throughRelay) {
  korvel::uint16 serverPort = 0;
  auto server = MakeServer(serverPort);
  if (!server) {
    state.SkipWithError("no free server port");
    return;
  }
  std::unique_ptr<RelayThread> relay;
  if (throughRelay) relay = std::make_unique<RelayThread>(serverPort);
  const MessageRef request = GoRequest(serverPort);
  MessageRef payload;
  (void)request->FindMessage(vexo::RELAY_FIELD_PAYLOAD, payload);
  size_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) {
      const size_t sent = expected + static_cast<size_t>(i);
      while (sent >= kWindow && server->GetNumMessages() + kWindow <= sent) std::this_thread::yield();
      const korvel::status_t ret = throughRelay ? vexo::HandOverRequest(request, relay->GetPort())
                                                : vexo::HandOverRequest(payload, serverPort);
      if (ret != korvel::B_NO_ERROR) {
        state.SkipWithError("hand-over failed");
        return;
      }
    }
    expected += kBatch;
    if (!vexo::testing::WaitFor([&] { return server->GetNumMessages() >= expected; }, 30000)) {
      state.SkipWithError("requests lost");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations()) * kBatch;
  state.counters[throughRelay ? "fig:requests_per_s" : "lim:requests_per_s"] =
      benchmark::Counter(n, benchmark::Counter::kIsRate);
}

void BM_RequestsThroughTheRelay(benchmark::State& state) { Send(state, true); }
void BM_RequestsStraightToTheServer(benchmark::State& state) { Send(state, false); }

BENCHMARK(BM_RequestsThroughTheRelay)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestsStraightToTheServer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
