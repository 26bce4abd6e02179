// The console's window factory: constructing one standard window (menus, content area, status
// bar) and running its ReadyToRun; and opening a layout of 20 window archives in process (the time
// per layout, and windows per second). Then the process-wide services every window takes part
// in: one event delivered to a widget while 20 windows watch the application's events, beside the
// same event with no watcher; and one log line handed to 20 windows on 3 servers, beside the same
// line logged with no window registered. Last, value updates from mixerd's own server on
// loopback through a window's mixer link into 1,000 subscribed addresses: updates per second and
// the GUI thread's share of a core, beside the same updates read by a bare client of the server.
// And a layout of 32 windows saved to a layout file and opened again through the pong queue: the
// time to the file and the time until the last window is shown.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/mixerd/MixerClientSession.h"
#include "app/util/SetsCommand.h"
#include "bench/MixerdBenchSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/reflector/StorageReflectSessionFactory.h"
#include "korvel/system/PortTestSupport.h"

#include "app/qtsupport/VexoApplication.h"
#include "app/windows/AppEventWatcher.h"
#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/VexoWindowFactory.h"
#include "bench/BenchSupport.h"
#include "korvel/system/Log.h"

namespace {

vexo::VexoApplication* gApp = nullptr;

korvel::Queue<korvel::String> Arguments() {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String("VexoWindows_bench"));
  return args;
}

void BM_ConstructAndReadyOneWindow(benchmark::State& state) {
  const korvel::Queue<korvel::String> args = Arguments();
  for (auto _ : state) {
    vexo::VexoStandardWindow* w =
        vexo::CreateVexoWindow(args, vexo::WindowTypeCode('9'), vexo::kAllWindowTypesMask);
    benchmark::DoNotOptimize(w);
    delete w;
  }
  state.counters["fig:windows_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpenTwentyWindowLayout(benchmark::State& state) {
  const korvel::Queue<korvel::String> args = Arguments();
  korvel::Message layout(0x71677569);  // 'qgui'
  for (int i = 0; i < 20; i++) {
    korvel::Message archive(vexo::WindowTypeCode('3' + (i % 4)));
    (void)archive.AddInt32("wmode", vexo::kWindowModeHidden);
    (void)layout.AddMessage("_subs", korvel::MessageRef(new korvel::Message(archive)));
  }
  int opened = 0;
  for (auto _ : state) {
    opened += vexo::ExecuteVexoSettings(false, args, layout, nullptr, false, false,
                                        vexo::kAllWindowTypesMask);
    state.PauseTiming();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<vexo::VexoStandardWindow*>(w) != nullptr) w->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  // The time column is per layout of 20; this figure is per window.
  state.counters["fig:windows_per_s"] =
      benchmark::Counter(static_cast<double>(opened), benchmark::Counter::kIsRate);
}

constexpr int kWatchingWindows = 20;

// A window connected to one of three servers that files nothing.
class ConnectedWindow : public vexo::VexoStandardWindow {
 public:
  explicit ConnectedWindow(int i)
      : VexoStandardWindow(vexo::WindowTypeCode('9'), Arguments(), vexo::kAllWindowTypesMask,
                           nullptr, Qt::WindowFlags()),
        _server("10.0.0." + std::to_string(i % 3)) {}
  bool IsConnectedToProjectServer() const override { return true; }
  const char* GetProjectServerName() const override { return _server.c_str(); }
  void LogLine(long, int, const char*) override { filed++; }
  long filed = 0;

 private:
  std::string _server;
};

std::vector<std::unique_ptr<ConnectedWindow>> MakeWindows() {
  std::vector<std::unique_ptr<ConnectedWindow>> windows;
  for (int i = 0; i < kWatchingWindows; i++) windows.emplace_back(new ConnectedWindow(i));
  return windows;
}

// One event to a widget three levels inside the first window; arg 1: every window watches (as
// each does from its construction on), arg 0: the watchers are removed.
void BM_EventToAWidget(benchmark::State& state) {
  std::vector<std::unique_ptr<ConnectedWindow>> windows = MakeWindows();
  if (state.range(0) == 0) {
    for (auto& w : windows) delete w->GetAppEventWatcher();
  }
  QWidget* target = new QWidget(new QWidget(windows[0]->GetContentArea()));
  QEvent event(QEvent::User);
  for (auto _ : state) {
    (void)QCoreApplication::sendEvent(target, &event);
  }
  state.counters["fig:events_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One log line; arg 1: the process's multiplexer hands it to the 20 windows (one per server),
// which joined it when made; arg 0: the windows have left it.
void BM_LogLineToWindows(benchmark::State& state) {
  const int consoleLevel = korvel::GetConsoleLogLevel();
  (void)korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
  std::vector<std::unique_ptr<ConnectedWindow>> windows = MakeWindows();
  vexo::LogCallbackMultiplexer& mux = vexo::LogCallbackMultiplexer::GetInstance();
  if (state.range(0) == 0) {
    for (auto& w : windows) mux.RemoveWindow(w.get());
  }
  for (auto _ : state) {
    (void)korvel::LogTime(korvel::LOG_LEVEL_INFO, "a line of %d characters\n", 24);
  }
  long filed = 0;
  for (auto& w : windows) {
    filed += w->filed;
    mux.RemoveWindow(w.get());
  }
  (void)korvel::SetConsoleLogLevel(consoleLevel);
  state.counters["fig:lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["fig:filed_per_line"] =
      static_cast<double>(filed) / static_cast<double>(state.iterations());
}

// ---- Value updates from mixerd into a window's subscribers -------------------------------------

constexpr vexo::int16 kSubscribed = 1000;
constexpr vexo::int16 kValuesPerReply = 50;

// One subscribed address of the window, like one widget: counts what reaches it.
class CountingSubscriber : public vexo::IControlPointValueSubscriber {
 public:
  CountingSubscriber(vexo::IControlPointValueUpdateGateway* gateway, long& count)
      : vexo::IControlPointValueSubscriber(gateway), _count(count) {}
  void ControlPointValueUpdated(const vexo::ControlPointAddress&,
                                const vexo::ControlPointValue&) override {
    _count++;
  }

 private:
  long& _count;
};

double ThreadCpuSeconds() {
  struct rusage u;
  if (getrusage(RUSAGE_THREAD, &u) != 0) return 0.0;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs the event loop, sleeping while no event is due, until cond holds; false after 10 s.
template <typename Cond>
bool ProcessEventsUntil(Cond cond) {
  const double end = WallSeconds() + 10.0;
  while (!cond()) {
    if (WallSeconds() > end) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return true;
}

// CountAddressesOf: how many addresses a value-update reply of mixerd carries.
long CountAddressesOf(const korvel::Message& msg) {
  vexo::ControlPointAddressSetRef addresses = vexo::GetAddressSet(msg);
  vexo::ControlPointAddressSetIterator it;
  if (!addresses() || addresses()->GetIterator(it) != korvel::B_NO_ERROR) return 0;
  long n = 0;
  while (it.GetNextAddress() != nullptr) n++;
  return n;
}

// Arg 1: a console window subscribes the 1,000 addresses, one subscriber each, and its mixer
// link receives; Arg 0: a bare client of the same server subscribes them in one set and reads on
// the benchmark's thread. Each round the frame updates every address once, in replies of 50.
void BM_MixerdUpdatesIntoSubscribedAddresses(benchmark::State& state) {
  using namespace vexo;
  const bool throughWindow = state.range(0) != 0;
  bench::RunningMixerd mixerd;
  if (!mixerd.IsOk()) {
    state.SkipWithError("no socket pair");
    return;
  }
  // The window finds its servers on the ports of an instance: mixerd's clients and, in the
  // project server's place, a plain storage server.
  uint32 instance = 0;
  for (uint32 n = 1; n <= 100 && instance == 0; n++) {
    const uint16 mixerPort = static_cast<uint16>(VexoStandardWindow::kMixerBasePort + 100 * n);
    const uint16 projectPort = static_cast<uint16>(VexoStandardWindow::kProjectBasePort + 100 * n);
    if (!korvel::testing::IsPortFreeEverywhere(mixerPort) ||
        !korvel::testing::IsPortFreeEverywhere(projectPort)) {
      continue;
    }
    if (mixerd.Server().PutAcceptFactory(mixerPort, korvel::ReflectSessionFactoryRef(
                                               new MixerClientSessionFactory(false, 1))) != 0) {
      continue;
    }
    if (mixerd.Server().PutAcceptFactory(projectPort, korvel::ReflectSessionFactoryRef(
                                                 new korvel::StorageReflectSessionFactory)) != 0) {
      (void)mixerd.Server().RemoveAcceptFactory(mixerPort);
      continue;
    }
    instance = n;
  }
  if (instance == 0) {
    state.SkipWithError("no instance with free ports");
    return;
  }
  const uint16 mixerPort = static_cast<uint16>(VexoStandardWindow::kMixerBasePort + 100 * instance);
  mixerd.Start();

  long received = 0;
  std::unique_ptr<VexoStandardWindow> window;
  std::vector<std::unique_ptr<CountingSubscriber>> subscribers;
  korvel::testing::TestClient client;
  bool ready = false;
  if (throughWindow) {
    window.reset(CreateVexoWindow(Arguments(), WindowTypeCode('9'), kAllWindowTypesMask));
    if (window) {
      window->show();
      IControlPointValueUpdateGateway* gateway = window->GetMixerControlPointGateway();
      gateway->BeginGatewayOperationBatch(korvel::String());
      for (int16 i = 0; i < kSubscribed; i++) {
        subscribers.emplace_back(new CountingSubscriber(gateway, received));
        (void)gateway->AddMixerSubscription(SingleAddressSet(bench::Duration(i)),
                                            subscribers.back().get());
      }
      (void)gateway->EndGatewayOperationBatch();
      window->ConnectTo(korvel::String(("127.0.0.1:" + std::to_string(instance)).c_str()));
      ready = ProcessEventsUntil([&] {
        return window->IsLinkConnected(kMixerLinkTag) &&
               window->IsLinkConnected(kProjectServerLinkTag);
      });
    }
  } else {
    const BlockAddressSet all(bench::Duration(0), bench::Duration(kSubscribed - 1));
    ready = client.Connect(mixerPort) == korvel::B_NO_ERROR &&
            client.Send(MakeSetsCommand(MIXER_COMMAND_ADD_SUBSCRIPTION, &all, nullptr)) ==
                korvel::B_NO_ERROR &&
            client.Send(korvel::GetMessageFromPool(korvel::PR_COMMAND_PING)) == korvel::B_NO_ERROR;
    while (ready) {
      const korvel::MessageRef m = client.Receive(5000);
      if (!m.IsValid() || m->what == korvel::PR_RESULT_PONG) {
        ready = m.IsValid();
        break;
      }
    }
  }
  // One round: the frame's replies for every address, then everything received.
  int32 value = 0;
  const auto round = [&]() -> bool {
    value += 10000;
    for (int16 first = 0; first < kSubscribed; first += kValuesPerReply) {
      const std::vector<uint8> reply =
          bench::FrameValueReply(first, kValuesPerReply, value + first);
      const ssize_t n = write(mixerd.HubEnd(), reply.data(), reply.size());
      if (n != static_cast<ssize_t>(reply.size())) return false;
    }
    const long wanted = received + kSubscribed;
    if (throughWindow) return ProcessEventsUntil([&] { return received >= wanted; });
    while (received < wanted) {
      const korvel::MessageRef m = client.Receive(5000);
      if (!m.IsValid()) return false;
      if (m->what == MIXER_REPLY_VALUES_UPDATED) received += CountAddressesOf(*m);
    }
    return true;
  };
  // A first round shows that the subscriptions are in place at mixerd.
  if (!ready || !round()) {
    state.SkipWithError("the subscriptions did not come into place");
  } else {
    const long before = received;
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = WallSeconds();
    for (auto _ : state) {
      if (!round()) {
        state.SkipWithError("a round's updates did not all arrive");
        break;
      }
    }
    const double wall = WallSeconds() - wall0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    state.counters["fig:updates_per_s"] =
        benchmark::Counter(static_cast<double>(received - before), benchmark::Counter::kIsRate);
    if (wall > 0) state.counters["fig:gui_thread_core_share"] = cpu / wall;
  }
  subscribers.clear();
  window.reset();
  client.Close();
}

void BM_SaveAndReopenThirtyTwoWindowLayout(benchmark::State& state) {
  const korvel::Queue<korvel::String> args = Arguments();
  char dir[] = "/tmp/vexo-layout-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/Bench.okvLayout";
  std::unique_ptr<vexo::VexoStandardWindow> w(
      vexo::CreateVexoWindow(args, vexo::WindowTypeCode('9'), vexo::kAllWindowTypesMask));
  for (int i = 0; i < 31; i++) {
    korvel::MessageRef archive(new korvel::Message(vexo::WindowTypeCode('3' + (i % 4))));
    (void)archive()->AddString("ctitle", ("Window " + std::to_string(i)).c_str());
    (void)archive()->AddInt32(vexo::kWindowSessionIDField, i + 1);
    (void)w->GetOtherWindows().Put(("/127.0.0.1/" + std::to_string(i + 1) + "/vexo").c_str(),
                                   archive);
  }
  w->SetLayoutFileName(korvel::String(path.c_str()), false);
  w->show();  // so that its own archive opens shown too
  auto shown = [&] {
    int n = 0;
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (t != w.get() && qobject_cast<vexo::VexoStandardWindow*>(t) != nullptr && t->isVisible()) {
        n++;
      }
    }
    return n;
  };
  double saving = 0.0;
  double opening = 0.0;
  for (auto _ : state) {
    const double t0 = WallSeconds();
    w->SaveLayout();
    const double t1 = WallSeconds();
    w->OpenLayout(QStringList() << QString::fromStdString(path), true);
    if (!ProcessEventsUntil([&] { return shown() >= 32; })) {
      state.SkipWithError("the layout did not open");
      break;
    }
    const double t2 = WallSeconds();
    saving += t1 - t0;
    opening += t2 - t1;
    state.SetIterationTime(t2 - t0);
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (t != w.get() && qobject_cast<vexo::VexoStandardWindow*>(t) != nullptr) t->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  const double n = static_cast<double>(std::max<korvel::int64>(state.iterations(), 1));
  state.counters["fig:save_ms"] = 1000.0 * saving / n;
  state.counters["fig:open_to_last_shown_ms"] = 1000.0 * opening / n;
  w.reset();
  (void)QDir(QString::fromLatin1(dir)).removeRecursively();
}

BENCHMARK(BM_ConstructAndReadyOneWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTwentyWindowLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventToAWidget)->Arg(0)->Arg(1);
BENCHMARK(BM_LogLineToWindows)->Arg(0)->Arg(1);
BENCHMARK(BM_MixerdUpdatesIntoSubscribedAddresses)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SaveAndReopenThirtyTwoWindowLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       nullptr, [] {
                                         gApp = vexo::VexoApplication::CreateVexoApplication(
                                             Arguments());
                                       });
}
