// The console's meters as the mixer drives them: a strip of 64 decibel meters (plain and
// labelled) taking one frame of new levels through the control-point gateway and repainting the
// bands that changed, beside the same strip of plain widgets that paint nothing for the same
// regions; and 128 meters taking their levels at 50 frames a second, per meter update. Figures:
// CPU time per frame or update, and the share of one core that 30 (or 50) frames a second take.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/util/NormalizerCatalogue.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/LabelledDecibelsMeterWidget.h"
#include "bench/BenchSupport.h"

namespace {

using namespace vexo;

constexpr int kFrames = 32;  // distinct frames of levels, cycled
constexpr int kMeterWidth = 16;
constexpr int kMeterHeight = 240;
constexpr int16 kInput = -114;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

float LevelOf(int meter, int frame) {
  return -30.0f + 25.0f * std::sin(0.3f * static_cast<float>(frame) + static_cast<float>(meter));
}

// Counts its paints, to show that each frame repaints what changed.
template <class Base>
class Counted : public Base {
 public:
  using Base::Base;
  static int paints;

 protected:
  void paintEvent(QPaintEvent* e) override {
    paints++;
    Base::paintEvent(e);
  }
};
template <class Base>
int Counted<Base>::paints = 0;

// An opaque widget that paints nothing, as the meters are opaque: the cost of the toolkit's
// repaint of the same regions.
class Blank : public QWidget {
 public:
  explicit Blank(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  static int paints;

 protected:
  void paintEvent(QPaintEvent*) override { paints++; }
};
int Blank::paints = 0;

// A strip of n meters of one kind (0 blank, 1 decibel, 2 labelled decibel) on a live gateway,
// with kFrames replies of levels ready.
class MeterStrip {
 public:
  MeterStrip(int kind, int n)
      : _kind(kind), _n(n), _gateway(nullptr, &_transmitter, kMixerLinkTag, 100) {
    _gateway.ConnectedToNetwork(kMixerLinkTag);
    auto* layout = new QHBoxLayout(&_window);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    ListAddressSet addresses;
    for (int16 i = 0; i < n; i++) {
      const ControlPointAddress a(kInput, kz::Level, i);
      (void)addresses.AddAddress(a);
      QWidget* w = nullptr;
      if (kind == 0) {
        w = new Blank(&_window);
      } else {
        DecibelsMeterWidget* m = nullptr;
        if (kind == 1) {
          m = new Counted<DecibelsMeterWidget>(true, &_gateway, nullptr, &_window);
        } else {
          m = new Counted<LabelledDecibelsMeterWidget>(true, &_gateway, nullptr, &_window);
        }
        m->SetNormalizer(GetMeterDecibelsNormalizer());
        m->SetColorRangeInfo(GetDecibelColorRangeInfo());
        m->SetPeakHoldIndicatorDuration(2000000);
        m->SetShowCompression(false);
        m->SetBaseAddress(a);
        if (kind == 2) {
          static_cast<LabelledDecibelsMeterWidget*>(m)->SetOverrideLabel(
              QStringLiteral("%1  Channel").arg(i + 1));
        }
        w = m;
      }
      w->setFixedSize(kMeterWidth, kMeterHeight);
      layout->addWidget(w);
      _widgets.push_back(w);
    }
    for (int f = 0; f < kFrames; f++) {
      ListValueSet values;
      for (int i = 0; i < n; i++) {
        ControlPointValue v;
        v.SetFloat(LevelOf(i, f));
        (void)values.AddValue(v);
      }
      _replies.push_back(MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values));
    }
    // The bands a meter repaints between two frames, for the blank strip.
    const ControlPointValueNormalizerRef norm = GetMeterDecibelsNormalizer();
    auto pos = [&](float db) {
      ControlPointValue v;
      v.SetFloat(db);
      return norm()->NormalizeValue(v).GetFloat();
    };
    for (int f = 0; f < kFrames; f++) {
      for (int i = 0; i < n; i++) {
        const float a = pos(LevelOf(i, (f + kFrames - 1) % kFrames));
        const float b = pos(LevelOf(i, f));
        const int top = kMeterHeight - static_cast<int>(std::lround(std::max(a, b) * kMeterHeight));
        const int bottom =
            kMeterHeight - static_cast<int>(std::lround(std::min(a, b) * kMeterHeight)) - 1;
        _bands.push_back(QRect(QPoint(0, top), QPoint(kMeterWidth - 1, bottom)));
      }
    }
    _window.show();
    Frame();
    QApplication::processEvents();
  }
  ~MeterStrip() {
    _window.hide();
    for (QWidget* w : _widgets) delete w;
    _gateway.GatewayShutdown();
  }

  // One frame of levels in, and the repaint it causes.
  void Frame() {
    if (_kind == 0) {
      for (int i = 0; i < _n; i++) _widgets[i]->update(_bands[_frame * _n + i]);
    } else {
      _gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
      (void)_gateway.MessageReceivedFromNetwork(_replies[_frame], kMixerLinkTag);
      _gateway.EndNetworkReceiveBatch(kMixerLinkTag);
    }
    QApplication::processEvents();
    _frame = (_frame + 1) % kFrames;
  }

  static int Paints(int kind) {
    return (kind == 0)   ? Blank::paints
           : (kind == 1) ? Counted<DecibelsMeterWidget>::paints
                         : Counted<LabelledDecibelsMeterWidget>::paints;
  }

 private:
  const int _kind;
  const int _n;
  bench::NullTransmitter _transmitter;
  CompleteControlPointValueUpdateGateway _gateway;
  QWidget _window;
  std::vector<QWidget*> _widgets;
  std::vector<korvel::MessageRef> _replies;
  std::vector<QRect> _bands;
  int _frame = 0;
};

// Runs frames of n meters of the benchmark's kind (its argument) and reports them at rate frames a
// second.
void RunStrip(benchmark::State& state, int n, int rate) {
  const int kind = static_cast<int>(state.range(0));
  MeterStrip strip(kind, n);
  const int paints0 = MeterStrip::Paints(kind);
  const double start = ProcessCpuSeconds();
  for (auto _ : state) strip.Frame();
  const double frames = static_cast<double>(state.iterations());
  const double perFrame = (ProcessCpuSeconds() - start) / frames;
  state.counters["fig:cpu_us_per_frame"] = 1e6 * perFrame;
  state.counters["fig:cpu_us_per_meter_update"] = 1e6 * perFrame / n;
  state.counters["fig:core_pct_at_rate"] = 100.0 * perFrame * rate;
  state.counters["fig:paints_per_frame"] =
      static_cast<double>(MeterStrip::Paints(kind) - paints0) / frames;
}

// Arg: 0 blank widgets, 1 decibel meters, 2 labelled decibel meters; 64 of them, 30 frames a
// second.
void BM_StripOf64MetersAt30Hz(benchmark::State& state) { RunStrip(state, 64, 30); }
BENCHMARK(BM_StripOf64MetersAt30Hz)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// 128 meters, 50 frames a second: the time per meter update, beside the blank strip.
void BM_128MetersAt50Hz(benchmark::State& state) { RunStrip(state, 128, 50); }
BENCHMARK(BM_128MetersAt50Hz)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qargc = 1;
  static char name[] = "MeterWidgets_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
