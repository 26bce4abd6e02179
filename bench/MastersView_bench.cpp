// The masters view: building a 32-column input masters view up to its first paint (and how
// often the column width was measured for it), and flipping all 32 columns between levels and
// trims, with the batches each flip sends on the strip gateway and on the mixer gateway.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "app/controlpoints/KZTokens.h"
#include "app/windows/MastersView.h"
#include "app/windows/VexoPagerWidget.h"
#include "bench/BenchSupport.h"
#include "bench/CountingGateway.h"

namespace {

using korvel::uint64;
using vexo::ControlPointAddress;
using vexo::bench::CountingGateway;
namespace kz = vexo::kz;

constexpr int kColumns = 32;
constexpr vexo::uint32 kInputOptions = 0xffc9ffff;

// Maps 64 inputs, 0 to 63, twice kColumns, so a pager set to 32 cells has channels for each of
// them.
vexo::ControlPointValue Inputs() {
  vexo::ConfigRef config(new vexo::Config);
  vexo::IndexRangeSet inputs;
  (void)inputs.FromString(korvel::String("0-63"), false);
  (void)config()->GetSingleMappings().Put(ControlPointAddress(kz::Input), inputs);
  vexo::ControlPointValue value;
  value.SetConfig(config);
  return value;
}

// A shown view of 32 columns with its configuration.
void Build(vexo::MastersView& view) {
  // Both benchmarks hand the configuration straight to the view. Events are run before the pager
  // is looked up and again after its cell count changes, so queued work is done before Build
  // returns. Without a pager the count stays as it was, which the reported columns figure would
  // show.
  view.resize(3600, 800);
  view.show();
  view.ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), Inputs());
  QCoreApplication::processEvents();
  if (view.GetPrimaryPager() != nullptr) view.GetPrimaryPager()->SetNumVisibleCells(kColumns);
  QCoreApplication::processEvents();
}

void BM_BuildToFirstPaint(benchmark::State& state) {
  uint64 measurements = 0, runs = 0, columns = 0;
  for (auto _ : state) {
    // Declared before the view, so they are destroyed after it and its pointers to them stay
    // valid.
    CountingGateway strips, mixer;
    vexo::MastersView view(ControlPointAddress(kz::Input), &strips, &mixer, kInputOptions,
                           vexo::kMastersDefaultVisibleRegions, nullptr);
    Build(view);
    // Grabbing renders the widget into a pixmap at once, so the paint falls inside the timed
    // iteration.
    benchmark::DoNotOptimize(view.grab());
    measurements += static_cast<uint64>(view.GetColumnWidthMeasurements());
    columns += static_cast<uint64>(view.GetColumns().size());
    runs++;
  }
  state.counters["columns"] = static_cast<double>(columns) / runs;
  state.counters["width_measurements"] = static_cast<double>(measurements) / runs;
}

void BM_FlipAll(benchmark::State& state) {
  CountingGateway strips, mixer;
  vexo::MastersView view(ControlPointAddress(kz::Input), &strips, &mixer, kInputOptions,
                         vexo::kMastersDefaultVisibleRegions, nullptr);
  Build(view);
  // Drops what Build sent, so the averages below cover flips only.
  strips.batches = mixer.batches = mixer.changes = 0;
  uint64 flips = 0;
  for (auto _ : state) {
    // Alternates 0, 1, 0, 1, so each call after the first asks for the other mode.
    view.SetAllFlipModes(static_cast<vexo::uint16>(flips % 2));
    flips++;
  }
  state.counters["columns"] = static_cast<double>(view.GetColumns().size());
  state.counters["strip_batches_per_flip"] = static_cast<double>(strips.batches) / flips;
  state.counters["mixer_batches_per_flip"] = static_cast<double>(mixer.batches) / flips;
  state.counters["changes_per_flip"] = static_cast<double>(mixer.changes) / flips;
}

BENCHMARK(BM_BuildToFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipAll)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the QApplication, which picks its platform when constructed; a value already set
  // is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to these, so they must outlive it. The real arguments go
  // untouched to the benchmark runner.
  static int qargc = 1;
  static char name[] = "MastersView_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
