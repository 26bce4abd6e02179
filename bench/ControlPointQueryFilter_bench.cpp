// The control-point query filter over a project of 1,000 cues, each with two subcue entries that
// refer to 1,000 mixer-settings subcues (each subcue shared by two cues, payloads deflated as the
// project tree holds them): one item is one query, a new filter matched against every cue node,
// as the project database server runs a filtered subtree request.
#include <benchmark/benchmark.h>

#include <string>

#include "app/automation/ControlPointQueryFilter.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoDBObject.h"
#include "app/db/VexoSubcueEntry.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace {

using namespace vexo;
using korvel::DataNodeRef;
using korvel::MessageRef;

// Measures how long a text query takes to pick matching cues out of a node tree. The tree is built
// once, before timing: Add hangs a node under its parent, Payload makes the deflated settings that
// a subcue holds under scd, and the cue nodes are also kept in a queue. Each timed pass then
// creates a filter from text and asks it about every node in that queue, passing the cue's data
// and the node itself.
constexpr int kNumCues = 1000;

DataNodeRef Add(const DataNodeRef& parent, const std::string& name, const MessageRef& data) {
  DataNodeRef n = korvel::GetDataNodeFromPool(name.c_str(), data);
  // When no node could be made, the empty reference is returned; a caller that uses the result as
  // a parent needs it valid.
  if (n.IsValid()) (void)parent()->PutChild(n, nullptr, nullptr);
  return n;
}

MessageRef Payload(int id) {
  MixerParameterSubcueData data;
  for (int k = 0; k < 8; k++) {
    // Eight channels per subcue, wrapping at 128: id 0 uses 0 to 7, id 15 uses 120 to 127 and id
    // 16 starts at 0 again. Even k address inputs, odd k outputs.
    const int16 ch = static_cast<int16>((id * 8 + k) % 128);
    MixerParameterValueTarget t;
    t.value.SetFloat(-6.0f);
    t.hasValue = true;
    (void)data.entries.AddTail(
        NewMixerParameterEntry(IndexedBlockAddressSet(ControlPointAddress(
                                   (k % 2) ? kz::Output : kz::Input, kz::Level, ch)),
                               t));
  }
  MessageRef msg = korvel::GetMessageFromPool(0);
  (void)data.SaveToArchive(*msg());
  msg()->what = 0;
  return korvel::DeflateMessage(msg, 1, true);
}

void BM_QueryFilterOverThousandCues(benchmark::State& state) {
  DataNodeRef root = korvel::GetDataNodeFromPool("", korvel::GetMessageFromPool(0));
  DataNodeRef project = Add(root, "default", korvel::GetMessageFromPool(0));
  DataNodeRef cues = Add(project, "cues", korvel::GetMessageFromPool(0));
  DataNodeRef subcues = Add(project, "subcues", korvel::GetMessageFromPool(0));
  for (int id = 0; id < kNumCues; id++) {
    DataNodeRef header =
        Add(subcues, std::to_string(id), korvel::GetMessageFromPool(VEXO_DB_TYPE_SUBCUE_HEADER));
    Add(header, "scd", Payload(id));
  }
  korvel::Queue<DataNodeRef> cueNodes;
  for (int id = 0; id < kNumCues; id++) {
    DataNodeRef cue = Add(cues, std::to_string(id), korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE));
    // Cue 3 refers to subcues 3 and 503, and cue 503 to 503 and 3, which gives each subcue its two
    // cues.
    for (int e = 0; e < 2; e++) {
      MessageRef entry = korvel::GetMessageFromPool(VEXO_DB_TYPE_SUBCUE_ENTRY);
      (void)entry()->AddInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, (id + e * 500) % kNumCues);
      Add(cue, "e" + std::to_string(e), entry);
    }
    (void)cueNodes.AddTail(cue);
  }
  int matched = 0;
  for (auto _ : state) {
    // Making the filter from its text is part of every query's time.
    ControlPointQueryFilterRef f = CreateControlPointQueryFilter("Input 1-16 Level; Output 100", 0);
    // Reset in each pass, so the counter shows the matches of one query and not their sum.
    matched = 0;
    for (uint32 i = 0; i < cueNodes.GetNumItems(); i++) {
      if (f()->Matches(*cueNodes[i]()->GetData()(), cueNodes[i]())) matched++;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_QueryFilterOverThousandCues)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore, nullptr,
                                       vexo::bench::UseKeywordTranslator);
}
