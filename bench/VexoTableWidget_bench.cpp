// The project table, offscreen: one update batch of 10,000 new cue nodes applied to a shown
// table sorted by name, up to and including its one repaint, beside the toolkit's standard item
// model filled with the same rows and sorted; and a full re-sort of 10,000 rows (a header click
// on another column) beside a plain stable sort of the ids with the same comparison; the Edit
// menu's question with 5,000 rows selected beside the toolkit's reading of that selection; a deep
// copy of 500 cues with four entries each, from the request to the filled clipboard, beside
// putting the same subtrees on the clipboard directly.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <string>
#include <vector>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "bench/BenchSupport.h"
#include "bench/PaintCounting.h"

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

using vexo::bench::PaintCounter;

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

// ---- A deep copy of 500 cues with four entries each: the request, the reply handed over as a
// new message (as the link's reader makes one), the table's marking and the filled clipboard;
// beside the clipboard filled directly with the same subtrees, the least a copy has to do. The
// reply is caught once from the fake server, which answers later requests with a copy of it.
constexpr int kCopiedCues = 500;
constexpr int kEntriesPerCue = 4;

class CannedSubtreesGateway : public vexo::testing::FakeProjectGateway {
 public:
  korvel::status_t RequestAutomationNodeSubtrees(const korvel::Queue<korvel::String>& paths,
                                         const korvel::Queue<korvel::QueryFilterRef>& filters,
                                         const korvel::String& tag, korvel::uint32 maxDepth,
                                         vexo::IAutomationSubscriber* subscriber) override {
    if (!canned.IsValid()) {
      return FakeProjectGateway::RequestAutomationNodeSubtrees(paths, filters, tag, maxDepth,
                                                               subscriber);
    }
    lastTag = tag;
    lastSubscriber = subscriber;
    return korvel::B_NO_ERROR;
  }
  // Answers the last request with a new copy of the canned reply.
  void Answer() {
    korvel::MessageRef reply(new korvel::Message(*canned));
    lastSubscriber->AutomationNodesRequestReturned(lastTag, reply);
  }
  korvel::MessageRef canned;
  korvel::String lastTag;
  vexo::IAutomationSubscriber* lastSubscriber = nullptr;
};

class ReplyCatcher : public vexo::IAutomationSubscriber {
 public:
  explicit ReplyCatcher(vexo::IAutomationUpdateGateway* gw) : vexo::IAutomationSubscriber(gw) {}
  void AutomationNodesRequestReturned(const korvel::String&, const korvel::MessageRef& m) override {
    reply = m;
  }
  korvel::MessageRef reply;
};

struct CueTreeTable {
  CueTreeTable() : app(vexo::testing::TestApplication()), table(&gw) {
    gw.SetServerID(1);
    gw.BeginServerMessage();
    for (int i = 0; i < kCopiedCues; i++) {
      const std::string cue = "default/cues/" + std::to_string(i);
      gw.SetNode(cue, Archives()[i]);
      for (int e = 0; e < kEntriesPerCue; e++) {
        gw.SetNode(cue + "/" + std::to_string(e), vexo::testing::EntryArchive(e));
      }
    }
    gw.EndServerMessage();
    table.ReadyToRun();
    gw.Deliver();
    table.selectAll();
    ReplyCatcher catcher(&gw);
    korvel::Queue<korvel::String> paths;
    (void)paths.AddTail(korvel::String("default/cues/*"));
    (void)gw.RequestAutomationNodeSubtrees(paths, korvel::Queue<korvel::QueryFilterRef>(), "x",
                                           4294967295u, &catcher);
    gw.Deliver();
    gw.canned = catcher.reply;
  }
  QApplication& app;
  CannedSubtreesGateway gw;
  vexo::testing::TestCueTable table;
};

bool ClipboardHoldsTableData() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime != nullptr && mime->hasFormat(QString::fromLatin1(vexo::VT4_DRAG_DROP_MIME_TYPE));
}

void BM_TableDeepCopyOf500CuesToClipboard(benchmark::State& state) {
  CueTreeTable t;
  if (!t.gw.canned.IsValid() || t.table.GetModelRowCount() != kCopiedCues) {
    state.SkipWithError("no cues");
  }
  for (auto _ : state) {
    if (t.table.CopyRequested() != 0) state.SkipWithError("copy refused");
    t.gw.Answer();
    if (!ClipboardHoldsTableData()) state.SkipWithError("clipboard not filled");
  }
  state.counters["fig:copies_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableDeepCopyOf500CuesToClipboard)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardFilledDirectlyWith500CueSubtrees(benchmark::State& state) {
  CueTreeTable t;
  for (auto _ : state) {
    korvel::Message reply(*t.gw.canned);
    if (vexo::CopyMimeDataToClipboard(vexo::CreateMimeData(1, "default/cues/", reply,
                                                           QString())) != 0) {
      state.SkipWithError("clipboard refused");
    }
  }
  state.counters["fig:copies_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipboardFilledDirectlyWith500CueSubtrees)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
