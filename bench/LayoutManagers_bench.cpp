// The console's layout managers: heightForWidth of a flow of 500 items, first (after
// invalidate) and cached, for a row flow and a balanced column flow; and placing a flow of 64
// channel strips, beside the toolkit's own box layout placing the same strips.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBoxLayout>
#include <QSpacerItem>
#include <QWidget>
#include <vector>

#include "app/qtsupport/LayoutManagers.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "bench/BenchSupport.h"

namespace {

QApplication& App() { return vexo::testing::TestApplication(); }

// 500 items of mixed sizes, as the entries of a capture window's categories are.
void Fill(vexo::FlowLayout& flow) {
  flow.setContentsMargins(2, 2, 2, 2);
  flow.setSpacing(3);
  for (int i = 0; i < 500; i++)
    flow.addItem(new QSpacerItem(40 + (i * 7) % 30, 18 + (i * 13) % 12));
}

void RunHeightForWidth(benchmark::State& state, bool cached) {
  (void)App();
  const bool vertical = state.range(0) != 0;
  vexo::FlowLayout flow(vertical, vertical, nullptr);
  Fill(flow);
  int sink = 0;
  for (auto _ : state) {
    if (!cached) flow.invalidate();
    sink += flow.heightForWidth(1200);
  }
  benchmark::DoNotOptimize(sink);
  state.SetLabel(vertical ? "balanced columns" : "rows");
  state.counters[cached ? "fig:cached_calls_per_s" : "fig:first_calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FlowHeightForWidthFirst(benchmark::State& state) { RunHeightForWidth(state, false); }
BENCHMARK(BM_FlowHeightForWidthFirst)->Arg(0)->Arg(1);

void BM_FlowHeightForWidthCached(benchmark::State& state) { RunHeightForWidth(state, true); }
BENCHMARK(BM_FlowHeightForWidthCached)->Arg(0)->Arg(1);

// 64 strips of 60 x 400 in a strip view; every iteration places them for another width, so
// nothing is left as it was.
template <typename MakeLayout>
void RunStrips(benchmark::State& state, MakeLayout make, const char* figure) {
  (void)App();
  QWidget view;
  QLayout* layout = make(&view);
  std::vector<QWidget*> strips;
  for (int i = 0; i < 64; i++) {
    auto* strip = new QWidget(&view);
    strip->setFixedSize(60, 400);
    layout->addWidget(strip);
  }
  int i = 0;
  for (auto _ : state) {
    layout->setGeometry(QRect(0, 0, 1800 + (i++ & 1) * 120, 900));
  }
  state.counters[figure] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FlowSetGeometry64Strips(benchmark::State& state) {
  RunStrips(state, [](QWidget* w) -> QLayout* { return new vexo::FlowLayout(false, false, w); },
            "fig:placements_per_s");
}
BENCHMARK(BM_FlowSetGeometry64Strips);

void BM_BoxLayoutSetGeometry64Strips(benchmark::State& state) {
  RunStrips(state, [](QWidget* w) -> QLayout* { return new QHBoxLayout(w); },
            "lim:placements_per_s");
}
BENCHMARK(BM_BoxLayoutSetGeometry64Strips);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
