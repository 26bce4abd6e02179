// The meters view: a 64-column Input Meters view fed one new level per meter per frame, as the
// mixer sends them at 30 Hz, and painted; beside it a paint of the same view with no new values.
// The counters give the thread's CPU time per frame and the share of one core that 30 frames a
// second take.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <ctime>

#include "app/controlpoints/KZTokens.h"
#include "app/widgets/LabelledDecibelsMeterWidget.h"
#include "app/windows/MetersWindow.h"
#include "app/windows/VexoPagerWidget.h"
#include "bench/BenchSupport.h"
#include "bench/CountingGateway.h"

namespace {

using vexo::ControlPointAddress;
using vexo::bench::CountingGateway;
namespace kz = vexo::kz;

constexpr int kColumns = 64;
constexpr double kFramesPerSecond = 30.0;

vexo::ControlPointValue Inputs() {
  vexo::ConfigRef config(new vexo::Config);
  vexo::IndexRangeSet inputs;
  (void)inputs.FromString(korvel::String("0-63"), false);
  (void)config()->GetSingleMappings().Put(ControlPointAddress(kz::Input), inputs);
  vexo::ControlPointValue value;
  value.SetConfig(config);
  return value;
}

struct Rig {
  Rig() : view(ControlPointAddress(kz::Input), &strips, &mixer, nullptr) {
    view.resize(1600, 600);
    view.show();
    view.ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), Inputs());
    QCoreApplication::processEvents();
    view.GetPrimaryPager()->SetNumVisibleCells(kColumns);
    QCoreApplication::processEvents();
    for (vexo::MetersColumn* c : view.GetColumns()) {
      vexo::LabelledDecibelsMeterWidget* m = c->GetMeter();
      const ControlPointAddress a = m->GetSubscribedAddress();
      m->ControlPointValueUpdated(ControlPointAddress(kz::Input, kz::Label, a[2]),
                                  vexo::MakeStringValue("Vox"));
      meters.push_back(m);
    }
  }
  // Paints the whole view now, as a frame of the display would.
  void Paint() {
    view.repaint();
    QCoreApplication::processEvents();
  }

  CountingGateway strips, mixer;
  vexo::MetersView view;
  std::vector<vexo::LabelledDecibelsMeterWidget*> meters;
};

double ThreadCPUSeconds() {
  timespec t{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, std::size_t columns, double cpuSeconds) {
  const double frames = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  const double perFrame = cpuSeconds / frames;
  state.counters["columns"] = static_cast<double>(columns);
  state.counters["cpu_us_per_frame"] = perFrame * 1e6;
  // The share of one core that 30 such frames a second take, in percent.
  state.counters["core_percent_at_30Hz"] = perFrame * kFramesPerSecond * 100.0;
}

void BM_FrameOfNewLevels(benchmark::State& state) {
  Rig rig;
  int frame = 0;
  const double start = ThreadCPUSeconds();
  for (auto _ : state) {
    for (std::size_t i = 0; i < rig.meters.size(); i++) {
      vexo::LabelledDecibelsMeterWidget* m = rig.meters[i];
      const float dB = -80.0f + static_cast<float>((frame * 7 + static_cast<int>(i) * 13) % 80);
      m->ControlPointValueUpdated(m->GetSubscribedAddress(), vexo::MakeFloatValue(dB));
    }
    rig.Paint();
    frame++;
  }
  Report(state, rig.meters.size(), ThreadCPUSeconds() - start);
}

void BM_EmptyPaint(benchmark::State& state) {
  Rig rig;
  const double start = ThreadCPUSeconds();
  for (auto _ : state) rig.Paint();
  Report(state, rig.meters.size(), ThreadCPUSeconds() - start);
}

BENCHMARK(BM_FrameOfNewLevels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qargc = 1;
  static char name[] = "MetersWindow_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
