// The transport window's rows under a running show: a transport view of 16 rows (one per cue
// list player) and the header's time-code label on the mixer gateway, fed 'vxr1' replies as the
// simulated frame sends them (every player's remaining time and the time code each frame, an
// entry change now and then).
//   BM_FrameOf16Rows: one 30 Hz frame: the frame's reply delivered, then the window's widgets
//     painted; beside it (arg 0) the same-sized empty widget painted. Figure: the share of a
//     frame's 33 ms the update takes.
//   BM_UpdatesIntoRows: control-point updates delivered into the rows in replies of 100 (each
//     one a change of a followed point or a remaining time), nothing painted. Figure: how much
//     of one second 10,000 updates take; below 1 the rows keep up without a backlog.
// Figures only; nothing is asserted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/controlpoints/Config.h"
#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/util/SetsCommand.h"
#include "app/widgets/CueListPlayerCommands.h"
#include "app/widgets/TimeCodeLabelWidget.h"
#include "app/widgets/TransportPlayerState.h"
#include "app/windows/TransportView.h"
#include "bench/BenchSupport.h"
#include "korvel/system/Time.h"

namespace {

using namespace vexo;
namespace kz = vexo::kz;

constexpr int16 kPlayers = 16;
constexpr double kFrameMicros = 1000000.0 / 30.0;

// The window's rows and header on a connected mixer gateway that answers nothing.
struct Rows {
  Rows() : gateway(nullptr, &transmitter, kMixerLinkTag, 100) {
    gateway.ConnectedToNetwork(kMixerLinkTag);
    AssignTransportColors(0);
    auto* layout = new QVBoxLayout(&window);
    label = new TimeCodeLabelWidget(&gateway, &window);
    layout->addWidget(label);
    view = new TransportView(nullptr, nullptr, &gateway, nullptr, nullptr, &window);
    layout->addWidget(view, 10);
    // The pager shows every player: no server answers the view's round trip, so the rows are
    // made once, with the configuration.
    korvel::MessageRef pager(new korvel::Message);
    korvel::Message archive;
    (void)pager()->AddInt32("visiblecells", kPlayers);
    (void)archive.AddMessage("vpager", pager);
    (void)view->SetFromArchive(archive);
    window.resize(1100, 16 * 150);
    window.show();
    QApplication::processEvents();
    ConfigRef config(new Config);
    IndexRangeSet players;
    (void)players.AddRange(IndexRange(0, kPlayers - 1));
    (void)config()->GetSingleMappings().Put(ControlPointAddress(kz::Automation), players);
    ControlPointValue v;
    v.SetConfig(config);
    Deliver(One(ControlPointAddress(kz::System, kz::Config), v));
    for (int i = 0; (i < 100) && (view->GetRows().size() < kPlayers); i++)
      QApplication::processEvents();
  }
  ~Rows() {
    delete view;
    delete label;
    gateway.GatewayShutdown();
  }
  static korvel::MessageRef One(const ControlPointAddress& a, const ControlPointValue& v) {
    ListAddressSet addresses;
    ListValueSet values;
    (void)addresses.AddAddress(a);
    (void)values.AddValue(v);
    return MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values);
  }
  void Deliver(const korvel::MessageRef& reply) {
    gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
    (void)gateway.MessageReceivedFromNetwork(reply, kMixerLinkTag);
    gateway.EndNetworkReceiveBatch(kMixerLinkTag);
  }
  // One frame of the frame's traffic: every player's remaining time, the time code, and on
  // every eighth frame each player's next entry.
  korvel::MessageRef Frame(int32 n) const {
    ListAddressSet addresses;
    ListValueSet values;
    for (int16 p = 0; p < kPlayers; p++) {
      (void)addresses.AddAddress(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, p));
      (void)values.AddValue(MakeInt32Value(100000 - n + p));
      if ((n % 8) == 0) {
        (void)addresses.AddAddress(GetPlayerPointAddress(PlayerPoint::kNextCueEntry, p));
        (void)values.AddValue(MakeInt32Value((4 << 16) | ((n / 8) % 20)));
      }
    }
    (void)addresses.AddAddress(ControlPointAddress(kz::TimeCode));
    (void)values.AddValue(MakeInt32Value(108000 + n));
    return MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values);
  }

  bench::NullTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway;
  QWidget window;
  TimeCodeLabelWidget* label = nullptr;
  TransportView* view = nullptr;
};

// Arg 0: the empty widget of the same size; 1: the 16 rows taking a frame's updates.
void BM_FrameOf16Rows(benchmark::State& state) {
  const bool rows = (state.range(0) == 1);
  Rows window;
  QWidget empty;
  empty.resize(window.window.size());
  QWidget& painted = rows ? static_cast<QWidget&>(window.window) : empty;
  QImage target(painted.size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<korvel::MessageRef> frames;
  for (int32 n = 0; n < 240; n++) frames.push_back(window.Frame(n));
  size_t n = 0;
  const uint64 start = korvel::GetRunTime64();
  for (auto _ : state) {
    if (rows) window.Deliver(frames[n++ % frames.size()]);
    painted.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  const double perFrame = static_cast<double>(korvel::GetRunTime64() - start) /
                          static_cast<double>(std::max<uint64>(state.iterations(), 1));
  state.counters["fig:rows"] = static_cast<double>(rows ? window.view->GetRows().size() : 0);
  state.counters["fig:frame_share"] = perFrame / kFrameMicros;
}
BENCHMARK(BM_FrameOf16Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: the followed entry and cue points only; 1: every fifth update a remaining time, which
// the GO button draws into its two face images again.
void BM_UpdatesIntoRows(benchmark::State& state) {
  constexpr int kPerReply = 100;
  const bool withTimes = (state.range(0) == 1);
  Rows window;
  // Replies of 100 changes over the players' followed points and remaining times, each reply
  // with values of its own so that every update is a change.
  const PlayerPoint points[] = {PlayerPoint::kActiveCueEntry, PlayerPoint::kNextCueEntry,
                                PlayerPoint::kStatusCueEntry, PlayerPoint::kActiveCue};
  std::vector<korvel::MessageRef> replies;
  for (int r = 0; r < 64; r++) {
    ListAddressSet addresses;
    ListValueSet values;
    for (int i = 0; i < kPerReply; i++) {
      const int16 p = static_cast<int16>((r * kPerReply + i) % kPlayers);
      const int kind = (i / kPlayers) % (withTimes ? 5 : 4);
      if (kind == 4) {
        (void)addresses.AddAddress(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, p));
        (void)values.AddValue(MakeInt32Value(5000 - r));
      } else {
        (void)addresses.AddAddress(GetPlayerPointAddress(points[kind], p));
        (void)values.AddValue(MakeInt32Value((4 << 16) | (r % 32)));
      }
    }
    replies.push_back(MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values));
  }
  size_t n = 0;
  const uint64 start = korvel::GetRunTime64();
  for (auto _ : state) window.Deliver(replies[n++ % replies.size()]);
  const double updates = static_cast<double>(state.iterations()) * kPerReply;
  state.counters["fig:updates_per_s"] =
      benchmark::Counter(updates, benchmark::Counter::kIsRate);
  // Seconds per update, times 10,000.
  state.counters["fig:share_of_second_for_10000"] =
      static_cast<double>(korvel::GetRunTime64() - start) / 1e6 / (updates / 10000.0);
  // What the updates leave for the event loop: the repaints they asked for run once per frame.
  QApplication::processEvents();
}
BENCHMARK(BM_UpdatesIntoRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qargc = 1;
  static char name[] = "TransportWindow_bench";
  static char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
