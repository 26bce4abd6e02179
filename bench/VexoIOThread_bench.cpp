// VexoIOThread_bench.cpp: request and reply round trips per second of 16 console links sharing
// one I/O thread, against a loopback storage server (each pass: every link sends a ping and the
// GUI thread runs until all 16 pongs are back), with the GUI wake-ups per second beside them.
// The same load through the library's plain Qt transceiver pool runs in the same program as the
// reference: there every signal posts its own event.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>
#include <vector>

#include "app/qtsupport/VexoApplication.h"
#include "app/qtsupport/VexoMessageTransceiverThread.h"
#include "bench/BenchSupport.h"
#include "korvel/qtsupport/QMessageTransceiverHandler.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/Time.h"

namespace {

using korvel::MessageRef;
using korvel::QMessageTransceiverHandler;

constexpr int kLinks = 16;

vexo::VexoApplication* gApp = nullptr;

// Counts the wake-up events of both kinds as the application's first filter.
class WakeUpCounter : public QObject {
 public:
  long wakeUps = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    const int t = e->type();
    if (t == vexo::kNetworkEventType || t == korvel::KORVEL_QMTT_SIGNAL_EVENT_TYPE) wakeUps++;
    return false;
  }
};

bool RunUntil(const std::function<bool()>& cond) {
  const korvel::uint64 deadline = korvel::GetRunTime64() + 5000000;
  while (!cond()) {
    if (korvel::GetRunTime64() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

template <typename Handler>
void RoundTrips(benchmark::State& state, korvel::IMessageTransceiverMaster& master) {
  korvel::testing::StorageServer server;
  if (!server.Start()) {
    state.SkipWithError("no storage server");
    return;
  }
  std::vector<std::unique_ptr<Handler>> links;
  int connected = 0;
  long pongs = 0;
  for (int i = 0; i < kLinks; i++) {
    links.emplace_back(new Handler);
    QObject::connect(links.back().get(), &QMessageTransceiverHandler::SessionConnected,
                     [&] { connected++; });
    QObject::connect(links.back().get(), &QMessageTransceiverHandler::MessageReceived,
                     [&](const MessageRef&) { pongs++; });
    if (links.back()->SetupAsNewConnectSession(master, korvel::KORVEL_LOOPBACK_IP,
                                               server.GetStoragePort()) != 0) {
      state.SkipWithError("cannot connect");
      return;
    }
  }
  if (!RunUntil([&] { return connected == kLinks; })) {
    state.SkipWithError("links did not connect");
    return;
  }
  WakeUpCounter counter;
  gApp->installEventFilter(&counter);
  MessageRef ping = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  long expected = 0;
  for (auto _ : state) {
    for (auto& link : links) (void)link->SendMessageToSession(ping);
    expected += kLinks;
    if (!RunUntil([&] { return pongs >= expected; })) {
      state.SkipWithError("replies missing");
      break;
    }
  }
  gApp->removeEventFilter(&counter);
  state.counters["round_trips_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kLinks), benchmark::Counter::kIsRate);
  state.counters["gui_wakeups_per_s"] =
      benchmark::Counter(static_cast<double>(counter.wakeUps), benchmark::Counter::kIsRate);
  links.clear();
}

void BM_SixteenConsoleLinksOnOneIOThread(benchmark::State& state) {
  RoundTrips<vexo::VexoMessageTransceiverHandler>(state, gApp->GetThreadPool());
}

void BM_SixteenPlainLinksOnOneThread(benchmark::State& state) {
  korvel::QMessageTransceiverThreadPool pool(kLinks);
  RoundTrips<QMessageTransceiverHandler>(state, pool);
}

BENCHMARK(BM_SixteenConsoleLinksOnOneIOThread)->UseRealTime();
BENCHMARK(BM_SixteenPlainLinksOnOneThread)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       nullptr, [] {
                                         korvel::Queue<korvel::String> args;
                                         (void)args.AddTail(korvel::String("VexoIOThread_bench"));
                                         gApp = vexo::VexoApplication::CreateVexoApplication(args);
                                       });
}
