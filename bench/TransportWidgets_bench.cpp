// The transport strips' live parts: one frame of a window of 16 GO buttons whose remaining time
// changed (each takes the new value, grabs its two face images and paints its split face),
// beside a frame of the same window of 16 plain tool buttons that only repaint; one frame of the
// time-code label taking a new time code; and the player set of a widened command packed into
// its message.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/widgets/CueListPlayerCommands.h"
#include "app/widgets/TimeCodeLabelWidget.h"
#include "app/widgets/TimeLeftButton.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kRows = 16;


// Arg 0: plain tool buttons; 1: GO buttons counting down.
void BM_FrameOfGoButtons(benchmark::State& state) {
  const bool counting = (state.range(0) == 1);
  QWidget window;
  auto* grid = new QGridLayout(&window);
  std::vector<vexo::TimeLeftButton*> gos;
  for (int i = 0; i < kRows; i++) {
    QToolButton* b = nullptr;
    if (counting) {
      auto* go = new vexo::TimeLeftButton(nullptr, nullptr, QStringLiteral("GO"), &window);
      gos.push_back(go);
      b = go;
    } else {
      b = new QToolButton(&window);
      b->setText(QStringLiteral("GO"));
    }
    b->setFixedSize(120, 40);
    grid->addWidget(b, i, 0);
  }
  window.show();
  QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
  korvel::int32 remaining = 1 << 30;
  for (auto _ : state) {
    remaining--;
    for (vexo::TimeLeftButton* go : gos) {
      go->SetValueRaw(vexo::MakeInt32Value(remaining), vexo::kSetValueFlagLocalOnly);
      go->UpdateUserInterface();
    }
    window.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["fig:frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameOfGoButtons)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FrameOfTimeCodeLabel(benchmark::State& state) {
  QWidget window;
  auto* label = new vexo::TimeCodeLabelWidget(nullptr, &window);
  label->setFixedSize(300, 40);
  window.show();
  QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
  const vexo::ControlPointAddress tc(vexo::kz::TimeCode);
  korvel::int32 frames = 0;
  for (auto _ : state) {
    frames = (frames + 1) % 30;
    label->ControlPointValueUpdated(tc, vexo::MakeInt32Value(34628640 + (frames << 8)));
    window.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["fig:frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameOfTimeCodeLabel)->Unit(benchmark::kMicrosecond);

// Every other one of 16 players: 8 ranges.
void BM_PackWidenedPlayerSet(benchmark::State& state) {
  korvel::Queue<korvel::int16> players;
  for (korvel::int16 p = 15; p >= 0; p -= 2) (void)players.AddTail(p);
  for (auto _ : state) {
    korvel::Message msg(vexo::kGoPlayersCommand);
    benchmark::DoNotOptimize(vexo::AddPlayerSetToMessage(players, msg));
  }
  state.counters["fig:commands_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackWidenedPlayerSet);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qargc = 1;
  static char name[] = "TransportWidgets_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
