// The project publishing path of cued's frame session: cue-sized messages built, finished and
// handed through the batch sender (collected in an open batch, uploads included), beside the same
// messages sent one by one; and the flush of a full 128 KiB collection as a batch upload with
// LZRW1 beside compression off. The session's output is its flash capture buffer, so these
// figures leave out the socket. Then change publishing on an attached session whose hub link is
// read back: the republish of a large project (batched and one by one, beside saving the same
// project into a message) and one cue change until its message is read off the link (beside a
// bare write and read of the same bytes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/cued/CueServer.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"
#include "bench/BenchSupport.h"

namespace {

using korvel::uint32;
using korvel::uint8;
using vexo::LegacySysex;
using vexo::SysexKZ700CueProjectSession;

constexpr int kPerIteration = 256;

// A session that is never attached, its output a capture buffer emptied as it grows.
struct BenchSession {
  explicit BenchSession(uint32 options)
      : session(new SysexKZ700CueProjectSession("", nullptr, 1, state, log, "default", options)),
        capture(korvel::GetByteBufferFromPool(0)) {
    session->SetFlashCaptureBuffer(capture);
    vexo::TargetDSPSet three;
    three.SetDSPTargetted(3, true);
    (void)session->PushTargetSet(three);
  }
  void Drain() {
    if (capture()->GetSize() > (8u << 20)) (void)capture()->SetNumBytes(0, true);
  }
  korvel::Message state, log;
  vexo::SysexKZ700CueProjectSessionRef session;
  korvel::ByteBufferRef capture;
};

// One cue-entry-sized message: counted numbers, a 14-bit number and a short name.
void BuildMessage(SysexKZ700CueProjectSession& s, LegacySysex& sx, int i) {
  static const uint8 name[8] = {'C', 'h', 'o', 'r', 'u', 's', ' ', '1'};
  (void)sx.PutHead(s.GetCurrentTargetSet(), vexo::SX_SHOW_SUBSYSTEM, 106);
  (void)vexo::PutCountedNumber(sx, static_cast<uint32>(i), vexo::GetCountedNumberSize(i));
  (void)vexo::PutFourteenBitNumber(sx, static_cast<uint32>(i) & 0x3FFF);
  (void)vexo::PutCountedNumber(sx, 48000u * i, vexo::GetCountedNumberSize(48000u * i));
  (void)sx.PutData(name, sizeof(name));
  (void)s.FinishAndSend(sx);
}

void BM_MessagesThroughOpenBatch(benchmark::State& state) {
  BenchSession b(vexo::CUE_DEFAULT_OPTIONS);
  b.session->BeginBatchSendMode(true);
  LegacySysex sx;
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPerIteration; k++) BuildMessage(*b.session, sx, i++);
    b.Drain();
  }
  b.session->EndBatchSendMode();
  state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_MessagesThroughOpenBatch);

void BM_MessagesOneByOne(benchmark::State& state) {
  BenchSession b(vexo::CUE_DEFAULT_OPTIONS);
  LegacySysex sx;
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kPerIteration; k++) BuildMessage(*b.session, sx, i++);
    b.Drain();
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_MessagesOneByOne);

// A full collection of such messages (copies of 64 finished ones, so that collecting costs
// little beside the flush), then the End that uploads it.
void FlushBench(benchmark::State& state, uint32 options) {
  BenchSession b(options);
  std::vector<LegacySysex> finished(64);
  for (int i = 0; i < 64; i++) {
    BuildMessage(*b.session, finished[i], i * 977);
  }
  (void)b.capture()->SetNumBytes(0, true);
  uint64_t collected = 0;
  for (auto _ : state) {
    b.session->BeginBatchSendMode(true);
    vexo::BatchSysexSender& sender = b.session->GetBatchSender();
    for (int i = 0; sender.GetCollectedBytes() < 130000; i++) {
      (void)sender.SendSysex(finished[i & 63]);
    }
    collected += sender.GetCollectedBytes();
    b.session->EndBatchSendMode();
    (void)b.capture()->SetNumBytes(0, true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(collected));
}

void BM_FlushLZRW1(benchmark::State& state) { FlushBench(state, vexo::CUE_DEFAULT_OPTIONS); }
BENCHMARK(BM_FlushLZRW1);

void BM_FlushUncompressed(benchmark::State& state) {
  FlushBench(state, vexo::CUE_DEFAULT_OPTIONS & ~vexo::CUE_OPTION_COMPRESS_BATCHES);
}
BENCHMARK(BM_FlushUncompressed);

// ---- Change publishing on a session attached to a server, its hub link one end of a local
// socket pair that the bench reads back.

// A project of 2,000 cues with five subcue entries each, 10,000 subcues (header and stored,
// deflated payload) and 50 cue lists of 200 indexed entries, built while no frame is targeted.
struct BenchProject {
  explicit BenchProject(uint32 options, bool withProject = true) {
    int ours = -1;
    (void)korvel::CreateConnectedSocketPair(ours, theirs, false);
    gateway.ConnectedToNetwork(vexo::kMixerLinkTag);
    session.SetRef(
        new SysexKZ700CueProjectSession("", &gateway, 1, state, log, "default", options));
    if (server.AddNewSession(session, ours) != 0) std::fprintf(stderr, "session not attached\n");
    if (withProject) Build();
    (void)Drain();
  }
  ~BenchProject() {
    server.Cleanup();
    session->SetMixerGateway(nullptr, false);
    session.Reset();
    korvel::CloseSocket(theirs);
  }
  void Set(const char* path, const korvel::MessageRef& m, bool indexed = false) {
    (void)session->SetDataNode(path, m, true, true, false, indexed);
  }
  void Build() {
    char path[96];
    korvel::MessageRef payload = korvel::GetMessageFromPool(0);
    (void)payload->AddString("mpsd_ae", "a stored mixer-settings payload of some size");
    payload = korvel::DeflateMessage(payload, 6, true);
    for (int s = 1; s <= 10000; s++) {
      vexo::VexoSubcueHeader h;
      (void)h.SetName("Subcue");
      korvel::MessageRef m = korvel::GetMessageFromPool();
      (void)h.SaveToArchive(*m);
      snprintf(path, sizeof(path), "vtproj/default/subcues/%d", s);
      Set(path, m);
      snprintf(path, sizeof(path), "vtproj/default/subcues/%d/scd", s);
      Set(path, payload);
    }
    for (int c = 1; c <= 2000; c++) {
      vexo::VexoCue cue;
      korvel::MessageRef m = korvel::GetMessageFromPool();
      (void)cue.SaveToArchive(*m);
      snprintf(path, sizeof(path), "vtproj/default/cues/%d", c);
      Set(path, m);
      for (int e = 0; e < 5; e++) {
        vexo::VexoSubcueEntry entry;
        entry.SetSubcueID((c - 1) * 5 + e + 1);
        entry.SetWaitTime(0.5f * e);
        korvel::MessageRef em = korvel::GetMessageFromPool();
        (void)entry.SaveToArchive(*em);
        snprintf(path, sizeof(path), "vtproj/default/cues/%d/%d", c, e);
        Set(path, em);
      }
    }
    for (int l = 1; l <= 50; l++) {
      snprintf(path, sizeof(path), "vtproj/default/cuelists/%d", l);
      Set(path, korvel::GetMessageFromPool());
      for (int e = 1; e <= 200; e++) {
        vexo::VexoCueEntry entry;
        entry.SetCueID((l * 200 + e) % 2000 + 1);
        korvel::MessageRef em = korvel::GetMessageFromPool();
        (void)entry.SaveToArchive(*em);
        snprintf(path, sizeof(path), "vtproj/default/cuelists/%d/I%d", l, e);
        Set(path, em, true);
      }
    }
  }
  // Drain: every byte the session has for the hub link, written and read back; their number.
  uint64_t Drain() {
    uint64_t n = 0;
    uint8 chunk[65536];
    for (;;) {
      const bool pending = session->GetGateway()->HasBytesToOutput();
      if (pending) (void)session->DoOutput(~0u);
      const ssize_t r = read(theirs, chunk, sizeof(chunk));
      if (r > 0) {
        n += static_cast<uint64_t>(r);
        continue;
      }
      if (!pending) break;
    }
    return n;
  }
  korvel::Message state, log;
  vexo::bench::NullTransmitter transmitter;
  vexo::CompleteControlPointValueUpdateGateway gateway{nullptr, &transmitter, vexo::kMixerLinkTag,
                                                       100};
  vexo::CueServer server;
  vexo::SysexKZ700CueProjectSessionRef session;
  int theirs = -1;
};

void RepublishBench(benchmark::State& state, uint32 options) {
  BenchProject p(options);
  vexo::TargetDSPSet three;
  three.SetDSPTargetted(3, true);
  (void)p.session->PushTargetSet(three);
  uint64_t bytes = 0;
  for (auto _ : state) {
    p.session->RepublishProject(false);
    bytes = p.Drain();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}

void BM_Republish_2000Cues_Batched(benchmark::State& state) {
  RepublishBench(state, vexo::CUE_DEFAULT_OPTIONS);
}
BENCHMARK(BM_Republish_2000Cues_Batched)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Republish_2000Cues_OneByOne(benchmark::State& state) {
  RepublishBench(state, vexo::CUE_DEFAULT_OPTIONS & ~vexo::CUE_OPTION_BATCH_SEND);
}
BENCHMARK(BM_Republish_2000Cues_OneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// The well-known walk over the same tree: the project saved into one message.
void BM_SaveSameProjectToMessage(benchmark::State& state) {
  BenchProject p(vexo::CUE_DEFAULT_OPTIONS);
  for (auto _ : state) {
    korvel::Message saved;
    (void)p.session->SaveProjectToMessage(saved, false);
    benchmark::DoNotOptimize(saved.CountNames());
  }
}
BENCHMARK(BM_SaveSameProjectToMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

// One change of a cue, from the tree write until its message has been read off the hub link.
void BM_SingleCueChangeToHub(benchmark::State& state) {
  BenchProject p(vexo::CUE_DEFAULT_OPTIONS, false);
  vexo::TargetDSPSet three;
  three.SetDSPTargetted(3, true);
  (void)p.session->PushTargetSet(three);
  p.Set("vtproj/default/cues/5", korvel::GetMessageFromPool());
  (void)p.Drain();
  korvel::MessageRef cues[2];
  for (uint32 k = 0; k < 2; k++) {
    vexo::VexoCue cue;
    cue.SetFlags(k);
    cues[k] = korvel::GetMessageFromPool();
    (void)cue.SaveToArchive(*cues[k]);
  }
  uint8 chunk[256];
  uint32 k = 0;
  for (auto _ : state) {
    p.Set("vtproj/default/cues/5", korvel::GetMessageFromPool(*cues[k++ & 1]));
    for (ssize_t got = 0; got < 12;) {
      const ssize_t r = read(p.theirs, chunk, sizeof(chunk));
      if (r > 0) got += r;
    }
  }
}
BENCHMARK(BM_SingleCueChangeToHub)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the same twelve bytes written to the socket pair and read back.
void BM_BareSocketRoundTripOf12Bytes(benchmark::State& state) {
  int a = -1, b = -1;
  (void)korvel::CreateConnectedSocketPair(a, b, false);
  const uint8 bytes[12] = {0xF0, 0x1F, 0x7E, 0x11, 0x03, 0x6D, 0x05, 0x00, 0x00, 0x01, 0x00, 0xF7};
  uint8 chunk[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(a, bytes, sizeof(bytes)));
    for (ssize_t got = 0; got < 12;) {
      const ssize_t r = read(b, chunk, sizeof(chunk));
      if (r > 0) got += r;
    }
  }
  korvel::CloseSocket(a);
  korvel::CloseSocket(b);
}
BENCHMARK(BM_BareSocketRoundTripOf12Bytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Keeping the frames' copy complete: the project checksum the pings carry, over the project
// above, and the automatic resend of that project to eight frames at once.
void BM_ProjectChecksum_10000Subcues(benchmark::State& state) {
  BenchProject p(vexo::CUE_DEFAULT_OPTIONS);
  for (auto _ : state) benchmark::DoNotOptimize(p.session->RecalculateProjectChecksum());
}
BENCHMARK(BM_ProjectChecksum_10000Subcues)->Unit(benchmark::kMicrosecond);

void BM_ResendTo8Frames(benchmark::State& state) {
  BenchProject p(vexo::CUE_DEFAULT_OPTIONS);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (uint8 frame = 1; frame <= 8; frame++) p.session->ScheduleProjectResend(frame, false, true, 1);
    p.session->RepublishToPendingDSPs();
    bytes = p.Drain();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ResendTo8Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    const double batched = TimeOf("BM_MessagesThroughOpenBatch");
    const double single = TimeOf("BM_MessagesOneByOne");
    if (batched > 0 && single > 0) {
      std::printf("messages built and finished: %.2f M/s batched, %.2f M/s one by one\n",
                  kPerIteration / batched * 1e3, kPerIteration / single * 1e3);
    }
    const double batched2000 = TimeOf("BM_Republish_2000Cues_Batched");
    const double save = TimeOf("BM_SaveSameProjectToMessage");
    if (batched2000 > 0 && save > 0) {
      std::printf("republish of 2,000 cues, 10,000 subcues, 50 lists of 200: %.3f s batched "
                  "(%.1f x saving the same project)\n",
                  batched2000 / 1e3, batched2000 / save);
    }
    const double change = TimeOf("BM_SingleCueChangeToHub");
    const double floor = TimeOf("BM_BareSocketRoundTripOf12Bytes");
    if (change > 0 && floor > 0) {
      std::printf("one cue change to the hub: %.1f us (%.1f us for the bare socket)\n", change,
                  floor);
    }
    const double sum = TimeOf("BM_ProjectChecksum_10000Subcues");
    const double resend = TimeOf("BM_ResendTo8Frames/real_time");
    if (sum > 0 && resend > 0) {
      std::printf("project checksum of that project: %.2f us; its resend to 8 frames: %.3f s\n",
                  sum, resend / 1e3);
    }
    const double lz = TimeOf("BM_FlushLZRW1");
    const double plain = TimeOf("BM_FlushUncompressed");
    if (lz > 0 && plain > 0) {
      std::printf("batch flush of 130 KB: %.0f MB/s with LZRW1, %.0f MB/s uncompressed\n",
                  0.13 / lz * 1e9, 0.13 / plain * 1e9);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kIgnore,
                                       &reporter);
}
