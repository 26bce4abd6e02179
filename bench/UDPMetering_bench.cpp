// The console's UDP meter reception on the GUI thread: a sender thread sends 1,400-byte meter
// datagrams (three sections, 1,364 meter values, four keys in turn) on loopback from the source
// address to the window's meter socket, which reads them when its socket notifier fires and hands
// them to the UDP metering gateway with 512 subscribed meters. Figures: datagrams handled per
// second and the longest stall of the event loop (the widest gap between ticks of a 1 ms timer),
// paced at the aim of 5,000 datagrams a second and flooded; beside them the same datagrams read
// by a plain poll loop on another thread (the socket object a daemon uses), the limit without
// the event loop.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/gateways/UDPBroadcastUpdateGateway.h"
#include "app/qtsupport/VexoQtMeteringSocketObject.h"
#include "bench/BenchSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace {

using korvel::uint16;
using korvel::uint32;
using korvel::uint8;

constexpr uint32 kSource = 0x7F000005;  // 127.0.0.5
constexpr uint32 kDatagramSize = 1400;
constexpr int kAimPerSecond = 5000;
constexpr int kRunMs = 1000;

// Counts deliveries to the subscribed meters.
class CountingSubscriber : public vexo::IControlPointValueSubscriber {
 public:
  explicit CountingSubscriber(vexo::IControlPointValueUpdateGateway* g)
      : vexo::IControlPointValueSubscriber(g, false) {}
  void ControlPointValueUpdated(const vexo::ControlPointAddress&,
                                const vexo::ControlPointValue&) override {
    values++;
  }
  uint64_t values = 0;
};

void Put16(std::vector<uint8>& b, uint16 v) {
  b.push_back(static_cast<uint8>(v));
  b.push_back(static_cast<uint8>(v >> 8));
}

// MeterDatagram: header with key, then Input levels 0-511, Input dynamics 0-511 and Input levels
// 0-339 again, 1,400 bytes in all; each value byte changes with seed so that every decode
// delivers.
std::vector<uint8> MeterDatagram(uint8 key, uint8 seed) {
  std::vector<uint8> b = {'M', 'T', 0, 0, key, 0};
  const struct {
    vexo::int16 kind;
    uint16 count;
  } kSections[] = {{vexo::kMeterToken, 512}, {vexo::kDynamicsToken, 512}, {vexo::kMeterToken, 340}};
  for (const auto& s : kSections) {
    for (vexo::int16 v : {static_cast<vexo::int16>(vexo::kz::Input), s.kind,
                          static_cast<vexo::int16>(0), static_cast<vexo::int16>(0)}) {
      Put16(b, static_cast<uint16>(v));
    }
    Put16(b, s.count);
    for (uint16 i = 0; i < s.count; i++) b.push_back(static_cast<uint8>((i + seed) & 0x7F));
  }
  return b;
}

struct Receiver {
  Receiver() : gateway(new vexo::UDPBroadcastUpdateGateway(kSource)), subscriber(gateway()) {
    sock = vexo::IBroadcastUDPSocketObject::CreateUDPBroadcastReceiveSocket(kSource, 0, &port);
    (void)gateway->AddMixerSubscription(
        vexo::BlockAddressSet(vexo::ControlPointAddress(vexo::kz::Input, vexo::kz::Meter, 0),
                              vexo::ControlPointAddress(vexo::kz::Input, vexo::kz::Meter, 511)),
        &subscriber);
  }
  ~Receiver() {
    subscriber.SetMixerGateway(nullptr, false);
    gateway->SetSocketObject(vexo::BroadcastUDPSocketObjectRef());
  }
  vexo::UDPBroadcastUpdateGatewayRef gateway;
  CountingSubscriber subscriber;
  int sock = -1;
  uint16 port = 0;
};

// Sender: sends datagrams from the source address to port until stop, paced at perSecond (0: as
// fast as the socket takes them).
void Sender(uint16 port, int perSecond, const std::atomic<bool>& stop,
            std::atomic<uint64_t>& sent) {
  const int sock = korvel::CreateUDPSocket();
  if (sock < 0 || korvel::BindUDPSocket(sock, 0, nullptr, kSource) != korvel::B_NO_ERROR) {
    if (sock >= 0) korvel::CloseSocket(sock);
    return;
  }
  std::vector<std::vector<uint8>> datagrams;
  for (uint8 i = 0; i < 16; i++) datagrams.push_back(MeterDatagram(i & 3, i));
  const auto start = std::chrono::steady_clock::now();
  uint64_t n = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    if (perSecond > 0) {
      const auto due = start + std::chrono::microseconds(n * 1000000 / perSecond);
      if (std::chrono::steady_clock::now() < due) {
        std::this_thread::sleep_until(due);
        continue;
      }
    }
    const std::vector<uint8>& d = datagrams[n % datagrams.size()];
    if (korvel::SendDataUDP(sock, d.data(), kDatagramSize, true, korvel::KORVEL_LOOPBACK_IP, port) >
        0) {
      sent.fetch_add(1, std::memory_order_relaxed);
    }
    n++;
  }
  korvel::CloseSocket(sock);
}

// What the runs of one benchmark add up to, reported as rates.
struct Totals {
  void Add(double elapsed, uint64_t handedNow, uint64_t sentNow) {
    seconds += elapsed;
    handed += handedNow;
    sent += sentNow;
  }
  void Report(benchmark::State& state) const {
    state.counters["fig:handled_per_s"] = static_cast<double>(handed) / seconds;
    state.counters["fig:sent_per_s"] = static_cast<double>(sent) / seconds;
  }
  double seconds = 0;
  uint64_t handed = 0;
  uint64_t sent = 0;
};

// Arg 0: paced at the aim, 1: flooded; through the GUI thread's event loop.
void BM_MeterDatagramsOnTheGUIThread(benchmark::State& state) {
  const int perSecond = (state.range(0) == 0) ? kAimPerSecond : 0;
  Receiver r;
  if (r.sock < 0) {
    state.SkipWithError("no meter socket");
    return;
  }
  vexo::VexoQtMeteringSocketObject* object =
      new vexo::VexoQtMeteringSocketObject(kSource, r.sock, r.gateway());
  r.gateway->SetSocketObject(vexo::BroadcastUDPSocketObjectRef(object));
  uint64_t handed = 0;
  QObject::disconnect(object, &QSocketNotifier::activated, object,
                      &vexo::VexoQtMeteringSocketObject::ReadReady);
  QObject::connect(object, &QSocketNotifier::activated, object,
                   [&] { handed += object->ReadReady(); });
  Totals totals;
  qint64 longestStallUs = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    handed = 0;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 stall = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed() / 1000;
      if (now - lastTick > stall) stall = now - lastTick;
      lastTick = now;
    });
    QEventLoop loop;
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    clock.start();
    tick.start(1);
    std::thread sender(Sender, r.port, perSecond, std::cref(stop), std::ref(sent));
    loop.exec();
    stop = true;
    sender.join();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    tick.stop();
    state.SetIterationTime(elapsed);
    totals.Add(elapsed, handed, sent.load());
    if (stall > longestStallUs) longestStallUs = stall;
  }
  totals.Report(state);
  state.counters["fig:aim_per_s"] = kAimPerSecond;
  state.counters["fig:longest_stall_ms"] = static_cast<double>(longestStallUs) / 1000.0;
  state.counters["fig:meter_values_per_s"] =
      static_cast<double>(r.subscriber.values) / totals.seconds;
}

// The limit: the same flood read by a plain poll loop on the receiving thread, without Qt.
void BM_MeterDatagramsInAPollLoop(benchmark::State& state) {
  Receiver r;
  if (r.sock < 0) {
    state.SkipWithError("no meter socket");
    return;
  }
  vexo::PosixBroadcastUDPSocketObject* object =
      new vexo::PosixBroadcastUDPSocketObject(r.sock, kSource, r.gateway());
  r.gateway->SetSocketObject(vexo::BroadcastUDPSocketObjectRef(object));
  Totals totals;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(kRunMs);
    std::thread sender(Sender, r.port, 0, std::cref(stop), std::ref(sent));
    uint64_t handed = 0;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p = {r.sock, POLLIN, 0};
      if (poll(&p, 1, 1) > 0) handed += object->ReceivePendingDatagrams();
    }
    stop = true;
    sender.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    totals.Add(elapsed, handed, sent.load());
  }
  totals.Report(state);
}

BENCHMARK(BM_MeterDatagramsOnTheGUIThread)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterDatagramsInAPollLoop)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  static int qtArgc = 1;
  static char name[] = "UDPMetering_bench";
  static char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
