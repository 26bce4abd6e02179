// The curve displays repainting: an EQ display 1200 pixels wide with 8 parametric and shelving
// bands and its phase (600 curve points, one filter evaluation per band and point), and the
// reverberation display 900 pixels wide (300 steps of the loop filter), each beside an opaque
// widget of the same size that paints nothing. Figures: time per frame, and frames a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/KZTokens.h"
#include "app/widgets/AMBRDisplayWidget.h"
#include "app/widgets/EQDisplayWidget.h"
#include "bench/BenchSupport.h"

namespace {

using namespace vexo;

// The mapping, the displayed channel and each EQ value address in MakeEQ share this number, so
// they all refer to the same object.
constexpr int16 kInput = -114;


// Baseline for both benchmarks. The two attributes keep Qt from filling a background, so a frame
// costs little more than the render call itself, and the gap to a display's figure is that
// display's own painting.
class Blank : public QWidget {
 public:
  Blank() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

// A display with 8 bands on input 0.
std::unique_ptr<EQDisplayWidget> MakeEQ() {
  auto eq = std::make_unique<EQDisplayWidget>(nullptr, nullptr, Qt::cyan, nullptr);
  ConfigRef config(new Config);
  DoubleMappingRef bands(new DoubleMapping);
  IndexRangeSet channels;
  // The range 0-7 covers the same eight bands that the loop below fills, so change the two
  // together.
  IndexRangeSet bandRange;
  (void)channels.FromString("0", false);
  (void)bandRange.FromString("0-7", false);
  (void)bands()->Put(channels, bandRange);
  (void)config()->GetDoubleMappings().Put(ControlPointAddress(kInput, kz::EQ), bands);
  ControlPointValue cv;
  cv.SetConfig(config);
  eq->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), cv);
  eq->SetDisplayedChannel(kInput, 0);
  eq->ControlPointValueUpdated(ControlPointAddress(kInput, kz::EQ, kz::Enable, 0, 0), MakeBoolValue(true));
  const int32 types[8] = {9, 8, 8, 8, 8, 8, 10, 4};
  // Levels alternate between +4 on even bands and -5 on odd ones, and the frequency doubles with
  // each band: 40 for b = 0, 80 for b = 1, up to 40 * 128 = 5120 for b = 7.
  for (int16 b = 0; b < 8; b++) {
    auto set = [&](int16 p, const ControlPointValue& v) {
      eq->ControlPointValueUpdated(ControlPointAddress(kInput, kz::EQ, p, 0, b), v);
    };
    set(kz::BandEnable, MakeBoolValue(true));
    set(kz::Type, MakeInt32Value(types[b]));
    set(kz::Level, MakeFloatValue(((b % 2) == 0) ? 4.0f : -5.0f));
    set(kz::Frequency, MakeFloatValue(40.0f * static_cast<float>(1 << b)));
    set(kz::Q, MakeFloatValue(1.4f));
  }
  eq->SetShowPhase(true);
  return eq;
}

std::unique_ptr<AMBRDisplayWidget> MakeAMBR() {
  auto d = std::make_unique<AMBRDisplayWidget>(nullptr, nullptr, nullptr);
  const ControlPointAddress r(kz::AMBR, kz::Reverb, kz::Duration, 0);
  d->ControlPointValueUpdated(r, MakeFloatValue(2.0f));
  d->ControlPointValueUpdated(ControlPointAddress(kz::AMBR, kz::Reverb, kz::DeltaMax, 0),
                              MakeFloatValue(0.5f));
  d->ControlPointValueUpdated(ControlPointAddress(kz::AMBR, kz::Reverb, kz::ShapeFactor, 0),
                              MakeFloatValue(1.0f));
  const float freq[2] = {8000.0f, 200.0f};
  const float damping[2] = {50.0f, 25.0f};
  for (int16 b = 0; b < 2; b++) {
    auto set = [&](int16 p, const ControlPointValue& v) {
      // The parameter p sits one level deeper than in the EQ addresses, behind Damping, and the
      // band index comes last.
      d->ControlPointValueUpdated(ControlPointAddress(kz::AMBR, kz::Reverb, kz::Damping, p, 0, b),
                                  v);
    };
    set(kz::Frequency, MakeFloatValue(freq[b]));
    set(kz::Level, MakeFloatValue(damping[b]));
    set(kz::Type, MakeInt32Value(b == 0 ? 1 : 0));
  }
  // Sent once, after the last value, to close the batch of updates.
  d->ControlPointValueUpdateBatchCompleted();
  return d;
}

// Arg 0: the blank widget, 1: the display. Each frame renders the whole widget.
void RunFrames(benchmark::State& state, QWidget& widget, int w, int h) {
  widget.resize(w, h);
  // Allocated once outside the loop and as large as the widget, so the timing leaves out the
  // allocation and no part of the frame is clipped.
  QImage image(w, h, QImage::Format_RGB32);
  for (auto _ : state) {
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  // kIsRate divides the count by the measured time: 500 iterations in 0.25 s show as 2000
  // frames/s.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_EQPaint1200With8BandsAndPhase(benchmark::State& state) {
  if (state.range(0) == 0) {
    Blank blank;
    RunFrames(state, blank, 1200, 240);
  } else {
    // Built before RunFrames enters its timed loop, so the setup doesn't count towards the frame
    // time.
    auto eq = MakeEQ();
    RunFrames(state, *eq, 1200, 240);
  }
}
BENCHMARK(BM_EQPaint1200With8BandsAndPhase)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AMBRPaint300Steps(benchmark::State& state) {
  if (state.range(0) == 0) {
    Blank blank;
    RunFrames(state, blank, 900, 200);
  } else {
    auto d = MakeAMBR();
    RunFrames(state, *d, 900, 200);
  }
}
BENCHMARK(BM_AMBRPaint300Steps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which picks its platform plugin on construction. A
  // non-empty value from the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication holds on to argc and argv by reference, so they must outlive it, hence the
  // statics. With its own list, Qt leaves the benchmark flags in the real argv alone.
  static int qargc = 1;
  static char name[] = "CurveDisplays_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  // Runs while app is alive, since the benchmarks create widgets and those need a QApplication.
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
