// The console's text fields: one frame of a window holding 64 text fields, all showing the same
// value (one cached picture) or 64 different values (64 cached pictures), and 64 different ones
// drawn from an emptied picture cache every frame, beside a frame of the same window holding 64
// plain widgets that paint nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPixmapCache>
#include <QWidget>
#include <memory>

#include "app/controlpoints/FloatControlPointValueNormalizer.h"
#include "app/widgets/VexoTextWidget.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kFields = 64;

vexo::ControlPointValue Float(float f) {
  vexo::ControlPointValue v;
  v.SetFloat(f);
  return v;
}

// Arg 0: plain widgets; 1: equal fields; 2: different fields; 3: different fields, cold cache.
void BM_PaintWindowOfTextFields(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  QWidget window;
  auto* grid = new QGridLayout(&window);
  vexo::ControlPointValueNormalizerRef range(
      new vexo::LinearFloatControlPointValueNormalizer(Float(-20), Float(20), 0, 1));
  for (int i = 0; i < kFields; i++) {
    QWidget* w = nullptr;
    if (mode == 0) {
      w = new QWidget(&window);
    } else {
      auto* t = new vexo::VexoTextWidget(nullptr, nullptr, &window);
      t->SetNormalizer(range);
      t->SetMaxString(QStringLiteral("-88.88"));
      t->SetValueRaw(Float(mode == 1 ? 3.0f : -20.0f + 0.5f * i), vexo::kSetValueFlagLocalOnly);
      t->UpdateUserInterface();
      w = t;
    }
    w->setFixedSize(64, 22);
    grid->addWidget(w, i / 8, i % 8);
  }
  window.show();
  QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
  window.render(&target);
  for (auto _ : state) {
    if (mode == 3) QPixmapCache::clear();
    window.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["fig:frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PaintWindowOfTextFields)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qargc = 1;
  static char name[] = "TextWidgets_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
