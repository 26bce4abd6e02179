// The cue list entries table, offscreen: one server batch of 5,000 cues and 2,000 entries of the
// shown list (nodes and index) applied up to and including the table's repaint, beside the
// generic ordered table given the same 2,000 entries alone (what the cue mirror and the cue
// columns add on top).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/CueEntryTableWidget.h"
#include "bench/BenchSupport.h"
#include "bench/PaintCounting.h"

namespace {

constexpr int kCues = 5000;
constexpr int kEntries = 2000;

using vexo::bench::PaintCounter;

// One server message: the cues (when withCues), the entries of list 1 and their index.
void Fill(vexo::testing::FakeProjectGateway& gw, bool withCues) {
  static const std::vector<korvel::MessageRef> cues = [] {
    std::vector<korvel::MessageRef> v;
    for (int i = 0; i < kCues; i++) v.push_back(vexo::testing::CueArchive("Cue " + std::to_string(i)));
    return v;
  }();
  static const std::vector<korvel::MessageRef> entries = [] {
    std::vector<korvel::MessageRef> v;
    for (int i = 0; i < kEntries; i++) v.push_back(vexo::testing::EntryArchive((i * 7919) % kCues));
    return v;
  }();
  gw.BeginServerMessage();
  if (withCues) {
    for (int i = 0; i < kCues; i++) gw.SetNode("default/cues/" + std::to_string(i), cues[i]);
  }
  for (int i = 0; i < kEntries; i++) {
    const std::string name = "I" + std::to_string(i + 1);
    gw.SetNode("default/cuelists/1/" + name, entries[i]);
    gw.InsertIndexEntry("default/cuelists/1", static_cast<uint32_t>(i), name);
  }
  gw.EndServerMessage();
}

// Shows table (made by make on a fresh gateway) per iteration, then times the batch to the
// repaint.
template <typename Make>
void RunBatch(benchmark::State& state, bool withCues, Make make) {
  (void)vexo::testing::TestApplication();
  int paints = 0;
  uint32_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto gw = std::make_unique<vexo::testing::FakeProjectGateway>();
    std::unique_ptr<vexo::VexoTableWidget> table(make(gw.get()));
    table->resize(900, 500);
    table->show();
    table->ReadyToRun();
    gw->Deliver();
    for (int i = 0; i < 3; i++) QApplication::processEvents();
    PaintCounter counter;
    table->viewport()->installEventFilter(&counter);
    Fill(*gw, withCues);
    state.ResumeTiming();
    gw->Deliver();
    while (counter.paints == 0) QApplication::processEvents();
    state.PauseTiming();
    paints += counter.paints;
    rows = table->GetModelRowCount();
    table->viewport()->removeEventFilter(&counter);
    table.reset();
    state.ResumeTiming();
  }
  if (rows != kEntries) state.SkipWithError("rows missing");
  state.counters["fig:nodes_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kEntries + (withCues ? kCues : 0)),
      benchmark::Counter::kIsRate);
  state.counters["fig:paints_per_batch"] = static_cast<double>(paints) / state.iterations();
}

void BM_CueEntryTableBatchOf5000CuesAnd2000Entries(benchmark::State& state) {
  RunBatch(state, true, [](vexo::testing::FakeProjectGateway* gw) {
    auto* t = new vexo::CueEntryTableWidget(gw, nullptr, nullptr, false, nullptr);
    t->SetCueListID(1);
    return t;
  });
}
BENCHMARK(BM_CueEntryTableBatchOf5000CuesAnd2000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrderedTableBatchOf2000Entries(benchmark::State& state) {
  RunBatch(state, false, [](vexo::testing::FakeProjectGateway* gw) {
    return new vexo::testing::TestEntryTable(gw);
  });
}
BENCHMARK(BM_OrderedTableBatchOf2000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
