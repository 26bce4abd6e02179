// Subcue publishing in cued's frame session: a mixer-settings subcue of 10,000 entries from its
// stored (deflated) payload to its 17/104 and 17/105 parts, beside restoring the same payload
// alone (the floor every publish pays); and a republish of 1,000 externals subcues inside a
// whole-project batch, beside the same subcues sent one by one. The session's output is its flash
// capture buffer, so the figures leave out the socket.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SysexSubcueData.h"
#include "bench/BenchSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace {

using korvel::MessageRef;
using korvel::uint32;
using korvel::uint8;
using vexo::SysexKZ700CueProjectSession;

// Must stay in step with MixerPayload, which spreads the entries over 500 inputs: 10,000 entries
// make 20 groups.
constexpr uint32 kMixerEntries = 10000;
constexpr uint32 kExternalsSubcues = 1000;

struct BenchSession {
  BenchSession()
      : session(new SysexKZ700CueProjectSession("", nullptr, 1, state, log, "default",
                                                vexo::CUE_DEFAULT_OPTIONS)),
        capture(korvel::GetByteBufferFromPool(0)) {
    // Set before the target set is pushed and before a benchmark sends, so the output lands in
    // this buffer. The pushed set, DSP 3 alone, is not popped and stays in force for the life of
    // the fixture.
    session->SetFlashCaptureBuffer(capture);
    vexo::TargetDSPSet three;
    three.SetDSPTargetted(3, true);
    (void)session->PushTargetSet(three);
  }
  // Messages: the number of F0 bytes captured (one per message), then the capture emptied.
  uint32 TakeMessages() {
    uint32 n = 0;
    const uint8* b = capture()->GetData();
    // In sysex the data bytes stay below 0x80, so F0 can only be the start of a message and
    // counting it counts messages.
    for (uint32 i = 0; i < capture()->GetSize(); i++) n += (b[i] == 0xF0) ? 1 : 0;
    (void)capture()->SetNumBytes(0, true);
    return n;
  }
  // Members are initialised in this order, and the session's constructor is given state and log,
  // so both must stay above it; they are also destroyed after it.
  korvel::Message state, log;
  vexo::SysexKZ700CueProjectSessionRef session;
  korvel::ByteBufferRef capture;
};

// A set holding one value, written as a range whose ends are equal: One(7) covers 7 to 7.
vexo::IndexRangeSet One(korvel::int16 v) {
  vexo::IndexRangeSet s;
  (void)s.AddRange(vexo::IndexRange(v, v));
  return s;
}

// A payload of input isolation entries over 10,000 (input, group) pairs, ranges here and there,
// stored as the project keeps it.
MessageRef MixerPayload() {
  vexo::MixerParameterSubcueData data;
  for (uint32 i = 0; i < kMixerEntries; i++) {
    // An address block has one range set per slot, and the order of the AddTail calls fixes the
    // slots: category, parameter, input, group.
    vexo::IndexedBlockAddressSet b;
    (void)b.GetSlots().AddTail(One(vexo::kz::Input));
    (void)b.GetSlots().AddTail(One(vexo::kz::Isolate));
    // Input is i % 500 and group is i / 500, so no two entries share a pair: entry 1234 is input
    // 234 of group 2.
    vexo::IndexRangeSet inputs = One(static_cast<korvel::int16>(i % 500));
    // Every seventh entry gets a second, separate range, so the payload does not consist of single
    // addresses alone. 600 to 610 lies above the 0 to 499 used by the line before, so the two
    // ranges of an entry never touch.
    if (i % 7 == 0) (void)inputs.AddRange(vexo::IndexRange(600, 610));
    (void)b.GetSlots().AddTail(inputs);
    (void)b.GetSlots().AddTail(One(static_cast<korvel::int16>(i / 500)));
    vexo::MixerParameterValueTarget t;
    t.value.SetInt32(static_cast<korvel::int32>(i));
    t.hasValue = true;
    t.waitTime = i % 3000;
    t.fadeTime = 1500;
    (void)data.entries.AddTail(vexo::NewMixerParameterEntry(b, t));
  }
  MessageRef m = korvel::GetMessageFromPool();
  (void)data.SaveToArchive(*m);
  // Set after the save, so this value stands whatever the save wrote. The externals payloads carry
  // 1 here instead.
  m->what = 0;
  return korvel::DeflateMessage(m, 6);
}

// Kept outside the benchmark because RatioReporter prints it after the runs have ended; the last
// iteration's count is the one that remains.
uint32 gMixerParts = 0;

void BM_MixerSubcue10000(benchmark::State& state) {
  BenchSession b;
  const MessageRef stored = MixerPayload();
  for (auto _ : state) {
    b.session->SendUpdateSubcue(7, stored);
    // Taking the messages also empties the capture, so each iteration counts its own output only.
    // The scan for F0 is part of the timed work.
    gMixerParts = b.TakeMessages() - 1;  // less the creation message
  }
  state.SetItemsProcessed(state.iterations() * kMixerEntries);
  state.counters["parts"] = gMixerParts;
}
BENCHMARK(BM_MixerSubcue10000)->Unit(benchmark::kMillisecond);

void BM_MixerPayloadRestoreOnly(benchmark::State& state) {
  const MessageRef stored = MixerPayload();
  for (auto _ : state) {
    const MessageRef m = korvel::InflateMessage(stored, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
    // A new object each time, so every restore starts from empty data, as the first one does.
    vexo::MixerParameterSubcueData data;
    benchmark::DoNotOptimize(data.SetFromArchive(*m));
  }
  state.SetItemsProcessed(state.iterations() * kMixerEntries);
}
BENCHMARK(BM_MixerPayloadRestoreOnly)->Unit(benchmark::kMillisecond);

// 1,000 externals subcues of four 12-byte commands each, one of them inactive.
std::vector<MessageRef> ExternalsPayloads() {
  std::vector<MessageRef> out;
  for (uint32 s = 0; s < kExternalsSubcues; s++) {
    vexo::SysexSubcueData data;
    for (uint32 e = 0; e < 4; e++) {
      vexo::SysexEntryRef entry(new vexo::SysexEntry);
      // The third of the four entries is the inactive one; the waits on the next line run 0, 100,
      // 200 and 300 ms.
      entry->enabled = (e != 2);
      entry->waitMillis = 100 * e;
      for (uint32 k = 0; k < 12; k++) (void)entry->bytes.AddTail(static_cast<uint8>(0xF0 + k));
      (void)data.GetEntries().AddTail(entry);
    }
    MessageRef m = korvel::GetMessageFromPool();
    (void)data.SaveToArchive(*m);
    m->what = 1;
    out.push_back(korvel::DeflateMessage(m, 6));
  }
  return out;
}

uint64_t gRepublishBytes[2] = {0, 0};  // one by one, batched

// Both variants share this body and differ only in the batch calls, so the gap between their times
// comes from batching.
void RepublishBench(benchmark::State& state, bool batched) {
  BenchSession b;
  const std::vector<MessageRef> payloads = ExternalsPayloads();
  for (auto _ : state) {
    if (batched) b.session->BeginBatchSendMode(true);
    for (uint32 s = 0; s < kExternalsSubcues; s++) {
      b.session->SendUpdateSubcue(static_cast<korvel::int32>(s + 1), payloads[s]);
    }
    if (batched) b.session->EndBatchSendMode();
    // Read after the batch has ended, so that what the end of the batch sends is included. The
    // capture is emptied next, which makes this the size of one republish and not a running sum.
    gRepublishBytes[batched ? 1 : 0] = b.capture()->GetSize();
    (void)b.capture()->SetNumBytes(0, true);
  }
  state.SetItemsProcessed(state.iterations() * kExternalsSubcues);
  state.counters["bytes"] = static_cast<double>(gRepublishBytes[batched ? 1 : 0]);
}

void BM_RepublishExternals1000Batched(benchmark::State& state) { RepublishBench(state, true); }
BENCHMARK(BM_RepublishExternals1000Batched)->Unit(benchmark::kMillisecond);

void BM_RepublishExternals1000OneByOne(benchmark::State& state) { RepublishBench(state, false); }
BENCHMARK(BM_RepublishExternals1000OneByOne)->Unit(benchmark::kMillisecond);

class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    // The strings must match the registered function names. A line is printed only when both of
    // its times are above zero, which also keeps the divisions below defined.
    const double mixer = TimeOf("BM_MixerSubcue10000");
    const double restore = TimeOf("BM_MixerPayloadRestoreOnly");
    if (mixer > 0 && restore > 0) {
      // The times are in milliseconds, the unit both benchmarks are registered with, hence the
      // factor 1e3: 10,000 entries in 2 ms are 5,000 per ms, or 5.00 M entries/s. Changing the
      // unit there would falsify this line.
      std::printf("mixer subcue of %u entries: %.2f M entries/s published in %u parts (restore "
                  "alone %.2f M entries/s)\n",
                  kMixerEntries, kMixerEntries / mixer * 1e3 / 1e6, gMixerParts,
                  kMixerEntries / restore * 1e3 / 1e6);
    }
    const double batched = TimeOf("BM_RepublishExternals1000Batched");
    const double single = TimeOf("BM_RepublishExternals1000OneByOne");
    if (batched > 0 && single > 0) {
      std::printf("republish of %u externals subcues: %.1f ms in a batch (%llu bytes), %.1f ms "
                  "one by one (%llu bytes)\n",
                  kExternalsSubcues, batched, static_cast<unsigned long long>(gRepublishBytes[1]),
                  single, static_cast<unsigned long long>(gRepublishBytes[0]));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore,
                                       &reporter);
}
