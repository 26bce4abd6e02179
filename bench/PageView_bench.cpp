// The page view's paging: a view of 32 strips of 30 labels each over 256 inputs, paged forward
// one step (a whole page) at a time, with the batches that each step sends on the strip gateway
// and on the view gateway counted; beside it, the same widgets re-paged by hand one by one, each
// in its own batch, as a view without batching would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBoxLayout>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/widgets/VexoLabelWidget.h"
#include "app/windows/VexoPageStrip.h"
#include "app/windows/VexoPageView.h"
#include "app/windows/VexoPagerWidget.h"
#include "bench/BenchSupport.h"
#include "bench/CountingGateway.h"

namespace {

using korvel::int16;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using vexo::ControlPointAddress;
namespace kz = vexo::kz;

constexpr int kStrips = 32;
constexpr int kWidgetsPerStrip = 30;

using vexo::bench::CountingGateway;

class BenchStrip : public vexo::VexoPageStrip {
 public:
  BenchStrip(vexo::IControlPointValueUpdateGateway* g, vexo::IPageController* c, QWidget* parent)
      : VexoPageStrip(ControlPointAddress(kz::Input, kz::Select), 0, g, nullptr, c, parent) {
    auto* box = new QVBoxLayout(this);
    for (int i = 0; i < kWidgetsPerStrip; i++) {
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
  BenchView(CountingGateway* strip, CountingGateway* view)
      : VexoPageView(strip, view, false, true, kStrips, kStrips, false, 0, 0, nullptr),
        _gateway(strip) {}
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
  strips.batches = mixer.batches = strips.changes = 0;
  for (auto _ : state) {
    if (pager->GetFirstVisibleCellIndex() + pager->GetNumVisibleCells() >= pager->GetNumCells()) {
      pager->SetFirstVisibleCellIndex(0, false, false);
    } else {
      (void)pager->DoPage(true, Qt::NoModifier);
    }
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
    l->SetBaseAddress(ControlPointAddress(kz::Input, kz::Level, 0, static_cast<int16>(i % 30)));
    l->SetPageDelta(0, ControlPointAddress(0, 0, 1));
    labels.push_back(l);
  }
  holder.show();
  int16 page = 0;
  strips.batches = strips.changes = 0;
  uint64 steps = 0;
  for (auto _ : state) {
    page = static_cast<int16>((page + kStrips) % 256);
    for (size_t i = 0; i < labels.size(); i++) {
      labels[i]->SetPages(vexo::PageIndexOffsets(static_cast<int16>(page + i / 30), 0, 0));
    }
    steps++;
  }
  state.counters["strip_batches_per_step"] = static_cast<double>(strips.batches) / steps;
  state.counters["changes_per_step"] = static_cast<double>(strips.changes) / steps;
}

BENCHMARK(BM_PageStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageStepWidgetByWidget)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qargc = 1;
  static char name[] = "PageView_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
