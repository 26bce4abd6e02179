// One writer fanned out by a dumb reflector to 50 clients over loopback TCP: messages delivered
// per second (items_per_second counts each message once per client that received it).
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/reflector/DumbReflectSession.h"
#include "korvel/reflector/ReflectorTestSupport.h"

namespace {

using namespace korvel;

constexpr int kNumReaders = 50;
// Messages sent before the writer waits for the readers. One batch makes 200 * 50 = 10,000
// deliveries.
constexpr int kBatch = 200;

// Readers: one thread that drains all reader sockets and counts whole messages.
class Readers {
 public:
  // Call before Start: Run builds its poll list from _clients once and would not notice clients
  // added later.
  status_t Connect(uint16 port) {
    for (int i = 0; i < kNumReaders; i++) {
      std::unique_ptr<testing::TestClient> c(new testing::TestClient);
      if (c->Connect(port) != B_NO_ERROR) return B_ERROR;
      _clients.push_back(std::move(c));
    }
    return B_NO_ERROR;
  }
  void Start() {
    _thread = std::thread([this] { Run(); });
  }
  // Run sees the flag after at most one 20 ms poll timeout. Once Start has run, this must be
  // called before destruction, since destroying a joinable std::thread ends the program. Without
  // Start it only sets the flag.
  void Stop() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }
  uint64 GetCount() const { return _count.load(); }

 private:
  void Run() {
    std::vector<pollfd> fds;
    // Entry i belongs to _clients[i], and the loop below relies on that order.
    for (auto& c : _clients) fds.push_back(pollfd{c->GetSocket(), POLLIN, 0});
    while (!_stop) {
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); i++) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        uint32 n = 0;
        // poll skips negative descriptors. Without this a closed connection would stay readable
        // and keep the loop spinning.
        if (_clients[i]->DrainInput(n) < 0) fds[i].fd = -1;
        _count += n;
      }
    }
  }

  std::vector<std::unique_ptr<testing::TestClient>> _clients;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::atomic<uint64> _count{0};
};

void BM_FanOutToFiftyClients(benchmark::State& state) {
  testing::StoppableServer server;
  server.SetLoggingEnabled(false);
  server.SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
  ReflectSessionFactoryRef factory(new DumbReflectSessionFactory);
  // Port 0 lets the system choose a free port, which is read back below for the clients.
  if (server.PutAcceptFactory(0, factory) != B_NO_ERROR) {
    state.SkipWithError("no listening socket");
    return;
  }
  const uint16 port = factory->GetPort();
  testing::LoopThread loop(server);
  loop.Start();

  testing::TestClient writer;
  Readers readers;
  if (writer.Connect(port) != B_NO_ERROR || readers.Connect(port) != B_NO_ERROR) {
    state.SkipWithError("connect failed");
    return;
  }
  // Every reader must be attached before the first message, or it would miss some.
  (void)testing::WaitFor([&] { return server.GetNumSessions() == kNumReaders + 1; }, 500, 10);
  readers.Start();

  MessageRef msg = GetMessageFromPool(FourCC("cpvv"));
  (void)msg->AddString("path", "/mixer/input/12/fader");
  (void)msg->AddFloat("value", 0.75f);
  (void)msg->AddInt64("when", 123456789);

  // A running total, because the readers' count is not reset between iterations: after three
  // batches it stands at 30,000.
  uint64 expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) {
      if (writer.Send(msg) != B_NO_ERROR) {
        state.SkipWithError("send failed");
        break;
      }
    }
    expected += static_cast<uint64>(kBatch) * kNumReaders;
    while (readers.GetCount() < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
  readers.Stop();
  (void)loop.Stop();
}
// The delivery work is done on other threads, so the rate has to come from wall time and not from
// this thread's CPU time.
BENCHMARK(BM_FanOutToFiftyClients)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
