// The console's window factory: constructing one standard window (menus, content area, status
// bar) and running its ReadyToRun; and opening a layout of 20 window archives in process (the time
// per layout, and windows per second). Then the process-wide services every window takes part
// in: one event delivered to a widget while 20 windows watch the application's events, beside the
// same event with no watcher; and one log line handed to 20 windows on 3 servers, beside the same
// line logged with no window registered.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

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

BENCHMARK(BM_ConstructAndReadyOneWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTwentyWindowLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventToAWidget)->Arg(0)->Arg(1);
BENCHMARK(BM_LogLineToWindows)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       nullptr, [] {
                                         gApp = vexo::VexoApplication::CreateVexoApplication(
                                             Arguments());
                                       });
}
