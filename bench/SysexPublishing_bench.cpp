// The project publishing path of cued's frame session: cue-sized messages built, finished and
// handed through the batch sender (collected in an open batch, uploads included), beside the same
// messages sent one by one; and the flush of a full 128 KiB collection as a batch upload with
// LZRW1 beside compression off. The session's output is its flash capture buffer, so the figures
// leave out the socket.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "app/cued/SysexKZ700CueProjectSession.h"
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
