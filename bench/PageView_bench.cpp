// The page view's paging: a view of 32 strips of 30 labels each over 256 inputs, paged forward
// one step (a whole page) at a time, with the batches that each step sends on the strip gateway
// and on the view gateway counted; beside it, the same widgets re-paged by hand one by one, each
// in its own batch, as a view without batching would. Also the bus output matrix: its mode
// switches and its debounced cell font fit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBoxLayout>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/windows/BusOutputMatrixView.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPageView.h"
#include "app/windows/VexoPagerWidget.h"
#include "bench/BenchSupport.h"
#include "bench/CountingGateway.h"
#include "korvel/system/Time.h"

namespace {

using korvel::int16;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using vexo::ControlPointAddress;
namespace kz = vexo::kz;

// Runs real Qt widgets against counting gateways and reports the counts per step. The view
// benchmarks hand a config straight to ControlPointValueUpdated and pump the event queue, and take
// their starting counts only after that, so set-up traffic stays out of the figures. In the paging
// run the pager moves the view, whose strips come from CreateStrip and use the strip gateway; the
// by-hand run has no view and calls SetPages on each label itself. The QApplication in main has to
// exist first, because every benchmark here builds widgets.
constexpr int kStrips = 32;
constexpr int kWidgetsPerStrip = 30;

using vexo::bench::CountingGateway;

// A column of labels. Label i keeps i in the fourth address field, while the page delta of 1 sits
// in the third field, which the base address leaves at 0, so paging does not disturb a label's
// place in the strip.
class BenchStrip : public vexo::VexoPageStrip {
 public:
  BenchStrip(vexo::IControlPointValueUpdateGateway* g, vexo::IPageController* c, QWidget* parent)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, g, nullptr, c, parent) {
    auto* box = new QVBoxLayout(this);
    for (int i = 0; i < kWidgetsPerStrip; i++) {
      // The strip is the Qt parent and deletes the labels; the vector holds plain pointers without
      // owning them.
      auto* l = new vexo::VexoLabelWidget(g, c, this);
      l->SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 0, static_cast<int16>(i)));
      l->SetPageDelta(0, ControlPointAddress(0, 0, 1));
      box->addWidget(l);
      labels.push_back(l);
    }
  }
  bool IsHorizontal() const override { return false; }
  std::vector<vexo::VexoLabelWidget*> labels;
};

class BenchView : public vexo::VexoPageView {
 public:
  // CreateStrip needs the strip gateway again, so its pointer is kept here as well as passed to
  // the base. It is set only after the base constructor has returned, so strips cannot be made
  // before then.
  BenchView(CountingGateway* strip, CountingGateway* view)
      : VexoPageView(strip, view, false, true, kStrips, kStrips, false, 0, 0, nullptr),
        _gateway(strip) {}
  // Index 0 gives the key under which BM_PageStep stores its 0-255 mapping; any other index gets a
  // default address. The long argument stays as the caller set it.
  ControlPointAddress GetIndexKey(unsigned long which, long&) const override {
    return (which == 0) ? ControlPointAddress(kz::Input) : ControlPointAddress();
  }
  vexo::VexoPageStrip* CreateStrip(QWidget* parent) override {
    return new BenchStrip(_gateway, this, parent);
  }

 private:
  CountingGateway* _gateway;
};

void BM_PageStep(benchmark::State& state) {
  // Declared before the view so that they are destroyed after it, since the view is built on
  // pointers to both.
  CountingGateway strips, mixer;
  BenchView view(&strips, &mixer);
  view.show();
  vexo::ConfigRef config(new vexo::Config);
  vexo::IndexRangeSet inputs;
  (void)inputs.FromString(korvel::String("0-255"), false);
  (void)config()->GetSingleMappings().Put(ControlPointAddress(kz::Input), inputs);
  vexo::ControlPointValue value;
  value.SetConfig(config);
  view.ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), value);
  QCoreApplication::processEvents();
  vexo::VexoPagerWidget* pager = view.GetPrimaryPager();
  uint64 steps = 0;
  // Cleared after set-up, so showing and configuring the view is not counted. The view gateway's
  // changes are not reported and so are not cleared.
  strips.batches = mixer.batches = strips.changes = 0;
  for (auto _ : state) {
    // With 32 of 256 cells visible, the first cell goes 0, 32, ... 224. There 224 + 32 reaches
    // 256, so the next step rewinds to 0: one step in eight is a jump back instead of a DoPage.
    if (pager->GetFirstVisibleCellIndex() + pager->GetNumVisibleCells() >= pager->GetNumCells()) {
      pager->SetFirstVisibleCellIndex(0, false, false);
    } else {
      (void)pager->DoPage(true, Qt::NoModifier);
    }
    // Kept inside the timed loop so that work a step posts to the event queue is charged to that
    // step.
    QCoreApplication::processEvents();
    steps++;
  }
  state.counters["strip_batches_per_step"] = static_cast<double>(strips.batches) / steps;
  state.counters["view_batches_per_step"] = static_cast<double>(mixer.batches) / steps;
  state.counters["changes_per_step"] = static_cast<double>(strips.changes) / steps;
}

// The same 960 labels re-pointed one at a time, each in a batch of its own.
void BM_PageStepWidgetByWidget(benchmark::State& state) {
  CountingGateway strips;
  QWidget holder;
  std::vector<vexo::VexoLabelWidget*> labels;
  for (int i = 0; i < kStrips * kWidgetsPerStrip; i++) {
    auto* l = new vexo::VexoLabelWidget(&strips, nullptr, &holder);
    // i % 30 is the place within a strip and i / 30, used in the loop below, is the strip: label
    // 65 is place 5 of strip 2. The literal 30 has to match kWidgetsPerStrip.
    l->SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 0, static_cast<int16>(i % 30)));
    l->SetPageDelta(0, ControlPointAddress(0, 0, 1));
    labels.push_back(l);
  }
  holder.show();
  int16 page = 0;
  strips.batches = strips.changes = 0;
  uint64 steps = 0;
  for (auto _ : state) {
    // Goes 32, 64, ... 224, 0. The last label, 959, belongs to strip 31, so the highest page is
    // 224 + 31 = 255, the last of the 256 inputs.
    page = static_cast<int16>((page + kStrips) % 256);
    for (size_t i = 0; i < labels.size(); i++) {
      labels[i]->SetPages(vexo::PageIndexOffsets(static_cast<int16>(page + i / 30), 0, 0));
    }
    steps++;
  }
  state.counters["strip_batches_per_step"] = static_cast<double>(strips.batches) / steps;
  state.counters["changes_per_step"] = static_cast<double>(strips.changes) / steps;
}

// Gives the matrix 32 buses and 32 outputs.
void ConfigureMatrix(vexo::BusOutputMatrixView& view) {
  vexo::ConfigRef config(new vexo::Config);
  vexo::IndexRangeSet all;
  (void)all.FromString(korvel::String("0-31"), false);
  (void)config()->GetSingleMappings().Put(ControlPointAddress(kz::Bus), all);
  (void)config()->GetSingleMappings().Put(ControlPointAddress(kz::Output), all);
  vexo::ControlPointValue value;
  value.SetConfig(config);
  view.ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), value);
  QCoreApplication::processEvents();
}

// The bus output matrix: 32 x 32 crosspoints on screen, switched between levels, wait times and
// fade times; every switch re-binds all 1024 cells, in one batch per gateway.
void BM_MatrixModeSwitch(benchmark::State& state) {
  CountingGateway strips, mixer;
  vexo::BusOutputMatrixView view(&strips, &mixer, nullptr);
  (void)view.CreateDisplayMenu();
  view.resize(1800, 900);
  view.show();
  ConfigureMatrix(view);
  view.GetPrimaryPager()->SetRestoredNumVisibleCells(32);
  view.GetSecondaryPager()->SetRestoredNumVisibleCells(32);
  view.GetPrimaryPager()->RestoreOffsets();
  view.GetSecondaryPager()->RestoreOffsets();
  // Handling one event can post further ones, so several passes let the layout settle before the
  // counters are cleared.
  for (int i = 0; i < 20; i++) QCoreApplication::processEvents();
  unsigned long mode = 0;
  uint64 switches = 0;
  strips.batches = mixer.batches = mixer.changes = 0;
  for (auto _ : state) {
    // Cycles 1, 2, 0, so each switch after the first sets a mode different from the one before.
    mode = (mode + 1) % 3;
    view.SetCurrentMode(mode);
    switches++;
  }
  // Counted from the strips themselves, so the figure shows whether all 32 x 32 = 1024 cells were
  // present. The cast relies on this view holding only BusOutputMatrixStrip objects.
  size_t cells = 0;
  for (vexo::VexoPageStrip* s : view.GetStrips()) {
    cells += static_cast<vexo::BusOutputMatrixStrip*>(s)->GetCells().size();
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["view_batches_per_switch"] = static_cast<double>(mixer.batches) / switches;
  state.counters["strip_batches_per_switch"] = static_cast<double>(strips.batches) / switches;
  state.counters["changes_per_switch"] = static_cast<double>(mixer.changes) / switches;
}

// A burst of 20 resizes, then the shared cell font fitted once.
void BM_MatrixFontFitAfterResizeBurst(benchmark::State& state) {
  // The view's font clock reads this variable, so its time stands still during a burst however
  // long the resizes take. It is declared before the view because the lambda refers to it.
  uint64 fake = 1000000000;
  CountingGateway strips, mixer;
  vexo::BusOutputMatrixView view(&strips, &mixer, nullptr);
  view.SetFontClock([&] { return fake; });
  view.show();
  ConfigureMatrix(view);
  uint64 bursts = 0;
  const uint32 before = view.GetFontFitCount();
  for (auto _ : state) {
    // Even bursts end at width 990 and odd ones at 991, so a burst never ends on the width the
    // previous one left.
    for (int i = 0; i < 20; i++) view.resize(800 + 10 * i + static_cast<int>(bursts % 2), 500);
    fake += 300000;  // past the deadline: the pending timer fits once
    // Uses the real clock, since the fake one does not move while waiting. The limit ends the wait
    // if no fit comes, and fits_per_burst then drops below 1.
    const uint64 giveUp = korvel::GetRunTime64() + 5000000;
    while ((view.GetFontFitCount() == before + bursts) && (korvel::GetRunTime64() < giveUp)) {
      QCoreApplication::processEvents();
    }
    bursts++;
  }
  state.counters["fits_per_burst"] = static_cast<double>(view.GetFontFitCount() - before) / bursts;
}

BENCHMARK(BM_PageStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixModeSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixFontFitAfterResizeBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStepWidgetByWidget)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A platform already set in the environment is kept. This has to come before the QApplication,
  // which picks its platform plugin when constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps referring to its argument list for its whole life, hence the statics.
  // Giving it a list of its own also leaves the real arguments whole for the benchmark library.
  static int qargc = 1;
  static char name[] = "PageView_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
