// Update Subcues of the subcue entries table, offscreen: 200 selected entries, each of its own
// subcue of 500 control points, from the command to the upload batch sent, with the payloads
// coming from the fake project gateway and the mixer's answers given at once; beside a floor
// that does the same payload work without the table (inflate and restore each payload, store
// the values, archive and deflate it again).
// Figures: time per command, and subcues a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/widgets/SubcueEntryTableTestSupport.h"
#include "bench/BenchSupport.h"

namespace {

using namespace vexo;
namespace vt = vexo::testing;

constexpr int kSubcues = 200;
constexpr int kPoints = 500;

korvel::MessageRef Payload() {
  std::vector<std::pair<ControlPointAddress, ControlPointValue>> values;
  for (int i = 0; i < kPoints; i++) {
    values.push_back({ControlPointAddress(kz::Input, kz::Mute, static_cast<int16>(i)),
                      vt::BoolValue((i % 3) == 0)});
  }
  return vt::MixerPayload(values);
}

ControlPointValue Live(const ControlPointAddress& a) { return vt::BoolValue((a.GetSlot(2) % 2) == 0); }

void BM_UpdateSubcues(benchmark::State& state) {
  (void)vt::TestApplication();
  vt::FakeProjectGateway gw;
  vt::QueuedMixerGateway mixer;
  const korvel::MessageRef payload = Payload();
  gw.BeginServerMessage();
  for (int i = 0; i < kSubcues; i++) {
    const std::string id = std::to_string(100 + i);
    gw.SetNode("default/subcues/" + id, vt::SubcueHeaderArchive("S" + id, "Mixer Settings"));
    gw.SetNode("default/subcues/" + id + "/scd", payload);
    gw.SetNode("default/cues/7/" + std::to_string(i + 1), vt::SubcueEntryArchive(100 + i));
  }
  gw.EndServerMessage();
  SubcueEntryTableWidget table(&gw, nullptr, &mixer, false, nullptr);
  table.ReadyToRun();
  table.SetCueID(7);
  gw.Deliver();
  table.selectAll();
  for (auto _ : state) {
    mixer.requests.clear();
    const size_t batches = gw.batchNames.size();
    table.UpdateItemsRequested();
    gw.Deliver();
    for (size_t i = 0; i < mixer.requests.size(); i++) mixer.Answer(i, Live);
    if (gw.batchNames.size() != batches + 1 || table.IsCaptureInProgress()) {
      state.SkipWithError("the update batch was not sent");
      break;
    }
    state.PauseTiming();
    gw.calls.clear();
    gw.sent.clear();
    gw.uploadFlags.clear();
    gw.uploadBefore.clear();
    gw.uploadCOWKeys.clear();
    state.ResumeTiming();
  }
  state.counters["subcues/s"] =
      benchmark::Counter(kSubcues, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UpdateSubcues)->Unit(benchmark::kMillisecond);

void BM_PayloadWorkFloor(benchmark::State& state) {
  const korvel::MessageRef payload = Payload();
  for (auto _ : state) {
    for (int s = 0; s < kSubcues; s++) {
      MixerParameterSubcueData data;
      const korvel::MessageRef plain = korvel::InflateMessage(payload);
      if (!plain.IsValid() || data.SetFromArchive(*plain) != korvel::B_NO_ERROR) {
        state.SkipWithError("payload did not restore");
        return;
      }
      const ControlPointAddressSetRef addresses = data.GetAllAddresses(true, true, true);
      ListAddressSet list;
      ListValueSet values;
      vt::QueuedMixerGateway::FillAnswer(vt::AddressesOf(*addresses), Live, list, values);
      (void)data.UpdateFromControlPoints(list, values, false, nullptr, nullptr);
      data.SortEntries();
      benchmark::DoNotOptimize(SubcueEntryTableWidget::GetMPDValueMessage(data));
    }
  }
  state.counters["subcues/s"] =
      benchmark::Counter(kSubcues, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PayloadWorkFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(argc, argv);
}
