// The console's window factory: constructing one standard window (menus, content area, status
// bar) and running its ReadyToRun; and opening a layout of 20 window archives in process (the time
// per layout, and windows per second).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <vector>

#include "app/qtsupport/VexoApplication.h"
#include "app/windows/VexoWindowFactory.h"
#include "bench/BenchSupport.h"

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

BENCHMARK(BM_ConstructAndReadyOneWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTwentyWindowLayout)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       nullptr, [] {
                                         gApp = vexo::VexoApplication::CreateVexoApplication(
                                             Arguments());
                                       });
}
