// The project table, offscreen: one update batch of 10,000 new cue nodes applied to a shown
// table sorted by name, up to and including its one repaint, beside the toolkit's standard item
// model filled with the same rows and sorted; and a full re-sort of 10,000 rows (a header click
// on another column) beside a plain stable sort of the ids with the same comparison; the Edit
// menu's question with 5,000 rows selected beside the toolkit's reading of that selection.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <string>
#include <vector>

#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kRows = 10000;

// Names that do not arrive in sorted order.
std::string NameFor(int i) { return "Cue " + std::to_string((i * 7919) % kRows); }

const std::vector<korvel::MessageRef>& Archives() {
  static const std::vector<korvel::MessageRef> all = [] {
    std::vector<korvel::MessageRef> v;
    for (int i = 0; i < kRows; i++) v.push_back(vexo::testing::CueArchive(NameFor(i)));
    return v;
  }();
  return all;
}

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints++;
    return false;
  }
  int paints = 0;
};

void Fill(vexo::testing::FakeProjectGateway& gw) {
  gw.BeginServerMessage();
  for (int i = 0; i < kRows; i++) gw.SetNode("default/cues/" + std::to_string(i), Archives()[i]);
  gw.EndServerMessage();
}

// A table sorted by name holding the 10,000 cues.
struct FilledTable {
  FilledTable() : app(vexo::testing::TestApplication()), table(&gw) {
    table.ReadyToRun();
    gw.Deliver();
    Fill(gw);
    gw.Deliver();
  }
  QApplication& app;  // made before the table
  vexo::testing::FakeProjectGateway gw;
  vexo::testing::TestCueTable table;
};

void BM_TableApplyBatchOf10000Nodes(benchmark::State& state) {
  (void)vexo::testing::TestApplication();
  vexo::testing::FakeProjectGateway gw;
  vexo::testing::TestCueTable table(&gw);
  table.resize(600, 400);
  table.show();
  table.ReadyToRun();
  gw.Deliver();
  PaintCounter counter;
  table.viewport()->installEventFilter(&counter);
  QApplication::processEvents();
  int paints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    table.ClearTable(true, true, true);
    for (int i = 0; i < 3; i++) QApplication::processEvents();
    Fill(gw);
    counter.paints = 0;
    state.ResumeTiming();
    gw.Deliver();
    while (counter.paints == 0) QApplication::processEvents();
    paints += counter.paints;
  }
  if (table.GetModel()->rowCount() != kRows) state.SkipWithError("rows missing");
  state.counters["fig:rows_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
  state.counters["fig:paints_per_batch"] = static_cast<double>(paints) / state.iterations();
}
BENCHMARK(BM_TableApplyBatchOf10000Nodes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The toolkit's standard item model, shown the same way: 10,000 rows of two texts appended, then
// sorted by the name column, up to the repaint.
void BM_StandardItemModelAppendAndSort10000(benchmark::State& state) {
  (void)vexo::testing::TestApplication();
  QStandardItemModel model(0, 2);
  QTableView view;
  view.setModel(&model);
  view.resize(600, 400);
  view.show();
  PaintCounter counter;
  view.viewport()->installEventFilter(&counter);
  for (auto _ : state) {
    state.PauseTiming();
    model.removeRows(0, model.rowCount());
    for (int i = 0; i < 3; i++) QApplication::processEvents();
    counter.paints = 0;
    state.ResumeTiming();
    for (int i = 0; i < kRows; i++) {
      QList<QStandardItem*> row;
      row << new QStandardItem(QString::number(i))
          << new QStandardItem(QString::fromStdString(NameFor(i)));
      model.appendRow(row);
    }
    model.sort(1);
    while (counter.paints == 0) QApplication::processEvents();
  }
  state.counters["fig:rows_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StandardItemModelAppendAndSort10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TableFullResortOf10000Rows(benchmark::State& state) {
  FilledTable filled;
  int col = 0;
  for (auto _ : state) {
    filled.table.SortColumn(col, true);  // another column each time: a full sort
    col = 1 - col;
  }
  state.counters["fig:sorts_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableFullResortOf10000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit below the table's own work: std::stable_sort of the ids with the table's comparison.
void BM_StableSortOfIDsWithTableComparison(benchmark::State& state) {
  FilledTable filled;
  std::vector<korvel::int32> ids(kRows);
  for (int i = 0; i < kRows; i++) ids[i] = i;
  for (auto _ : state) {
    std::stable_sort(ids.begin(), ids.end(), [&](korvel::int32 a, korvel::int32 b) {
      return filled.table.Sort(a, b) < 0;
    });
    std::reverse(ids.begin(), ids.end());
  }
  state.counters["fig:sorts_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StableSortOfIDsWithTableComparison)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The Edit menu's question with 5,000 rows selected, per call, beside the toolkit's own
// reading of the same selection (selectedRows), which every answer has to do at least.
constexpr int kSelectedRows = 5000;

struct SelectedTable : FilledTable {
  SelectedTable() {
    const QItemSelection rows(table.GetModel()->index(0, 0),
                              table.GetModel()->index(kSelectedRows - 1, 6));
    table.selectionModel()->select(rows, QItemSelectionModel::Select);
  }
};

void BM_AvailableClipboardActionsWith5000Selected(benchmark::State& state) {
  SelectedTable filled;
  korvel::uint32 selected = 0, marked = 0, actions = 0;
  for (auto _ : state) {
    selected = 0;
    actions = filled.table.GetAvailableClipboardActions(selected, marked);
    benchmark::DoNotOptimize(actions);
  }
  if (selected != kSelectedRows) state.SkipWithError("selection missing");
  state.counters["fig:calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AvailableClipboardActionsWith5000Selected)->Unit(benchmark::kMicrosecond);

void BM_ToolkitSelectedRowsOf5000(benchmark::State& state) {
  SelectedTable filled;
  for (auto _ : state) {
    const QModelIndexList rows = filled.table.selectionModel()->selectedRows(0);
    benchmark::DoNotOptimize(rows.size());
  }
  state.counters["fig:calls_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToolkitSelectedRowsOf5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
