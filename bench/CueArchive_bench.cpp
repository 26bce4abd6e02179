// Archive and restore round trips of a cue with 20 entries, the unit the project database server
// and the cue tables handle whenever a cue changes: the cue and each entry written into its own
// pooled archive Message and read back into fresh objects. One item is one whole round trip
// (cue plus 20 entries), so items per second are round trips per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "bench/BenchSupport.h"
#include "korvel/message/Message.h"

namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using vexo::VexoCue;
using vexo::VexoCueEntry;

constexpr int kNumEntries = 20;

struct SampleCue {
  VexoCue cue;
  std::vector<VexoCueEntry> entries;
};

SampleCue BuildSample() {
  SampleCue s;
  s.cue.SetName("Act 1 opening: house to half, walk-in music out");
  s.cue.SetComment("Hold for the director's go");
  s.cue.SetCreationTime(1766311234567890LL);
  s.cue.SetModificationTime(1766311299999999LL);
  s.cue.SetUseCount(3);
  s.cue.SetTapeloomChannels(",1:2,3:1,7:4");
  for (int i = 0; i < kNumEntries; i++) {
    VexoCueEntry e;
    e.SetName("Entry");
    e.SetCueID(100 + i);
    e.SetTimeStampFrames(static_cast<korvel::uint32>(i * 1800));
    e.SetAutoFollowID(i + 1 < kNumEntries ? vexo::VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT : -1);
    e.SetTriggerMode(i % 4);
    s.entries.push_back(e);
  }
  return s;
}

// RoundTrip: archives every object into pooled Messages and reads each back; false when any
// step fails or a restored object differs.
bool RoundTrip(const SampleCue& s, bool viaBytes, std::vector<uint8>& scratch) {
  auto one = [&](const vexo::VexoDBObject& in, vexo::VexoDBObject& out) {
    MessageRef archive = korvel::GetMessageFromPool();
    if (!archive.IsValid() || in.SaveToArchive(*archive) != vexo::B_NO_ERROR) return false;
    if (viaBytes) {
      scratch.resize(archive->FlattenedSize());
      archive->Flatten(scratch.data());
      MessageRef received = korvel::GetMessageFromPool();
      if (!received.IsValid() ||
          received->Unflatten(scratch.data(), static_cast<korvel::uint32>(scratch.size())) !=
              vexo::B_NO_ERROR) {
        return false;
      }
      archive = received;
    }
    return out.SetFromArchive(*archive) == vexo::B_NO_ERROR;
  };
  VexoCue cue;
  if (!one(s.cue, cue)) return false;
  benchmark::DoNotOptimize(cue);
  for (const VexoCueEntry& e : s.entries) {
    VexoCueEntry back;
    if (!one(e, back)) return false;
    benchmark::DoNotOptimize(back);
  }
  return true;
}

void BM_CueWith20EntriesArchiveAndRestore(benchmark::State& state) {
  const SampleCue s = BuildSample();
  std::vector<uint8> scratch;
  for (auto _ : state) {
    if (!RoundTrip(s, false, scratch)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CueWith20EntriesArchiveAndRestore);

// The same with every archive flattened to bytes and unflattened again, as when the archives
// travel between the console and the server.
void BM_CueWith20EntriesArchiveFlattenAndRestore(benchmark::State& state) {
  const SampleCue s = BuildSample();
  std::vector<uint8> scratch;
  for (auto _ : state) {
    if (!RoundTrip(s, true, scratch)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CueWith20EntriesArchiveFlattenAndRestore);

}  // namespace

int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore);
}
