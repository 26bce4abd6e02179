// The mixer configuration mapping of a console's hardware configuration with 32 frames and
// 4,096 channels (per frame an analog input card and an analog output card of 8 rows of 8
// channels, with EQ, dynamics and delay on every row), beside one walk over the same
// configuration that reads each channel's index, the least any pass over it does; and the mapping
// together with the sysex stream that configures the frames from the same configuration (I/O
// points, HSB channel rescheduling, plug-ins, summaries). Printed as channels per second.
#include <benchmark/benchmark.h>

#include "app/mixerd/KZ700ConfigGenerator.h"
#include "bench/BenchSupport.h"
#include "korvel/system/Log.h"

namespace {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;

constexpr int32 kFrames = 32;
constexpr int32 kRows = 8;
constexpr int32 kChannelsPerRow = 8;
constexpr int32 kChannels = kFrames * 2 * kRows * kChannelsPerRow;

MessageRef MakeCard(int32 cardType, int32 firstIndex, bool outputs) {
  MessageRef card = korvel::GetMessageFromPool();
  card()->AddInt32("cardType", cardType);
  for (int32 r = 0; r < kRows; r++) {
    MessageRef row = korvel::GetMessageFromPool();
    MessageRef plugins = korvel::GetMessageFromPool();
    plugins()->AddBool("eq", true);
    plugins()->AddInt32("numeqs", 4);
    plugins()->AddBool("dynamics", true);
    plugins()->AddInt32("comptype", 1);
    plugins()->AddBool("delay", true);
    plugins()->AddInt32("delayms", r);
    row()->AddMessage("plugins", plugins);
    for (int32 c = 0; c < kChannelsPerRow; c++) {
      MessageRef ch = korvel::GetMessageFromPool();
      ch()->AddInt32("cdx", firstIndex + r * kChannelsPerRow + c);
      if (outputs) ch()->AddInt32("stp", 0);
      row()->AddMessage("channel", ch);
    }
    card()->AddMessage("row", row);
  }
  return card;
}

MessageRef MakeConfiguration() {
  MessageRef m = korvel::GetMessageFromPool();
  m()->AddInt32("numbuses", 32);
  m()->AddInt32("numvgroups", 16);
  m()->AddInt32("numassigns", 16);
  const int32 perCard = kRows * kChannelsPerRow;
  for (int32 f = 0; f < kFrames; f++) {
    MessageRef frame = korvel::GetMessageFromPool();
    frame()->AddBool("enabled", true);
    MessageRef state = korvel::GetMessageFromPool();
    for (int32 out = 0; out < 2; out++) {
      MessageRef slot = korvel::GetMessageFromPool();
      slot()->AddMessage("card", MakeCard(out ? 13 : 12, f * perCard, out != 0));
      state()->AddMessage("slot", slot);
    }
    frame()->AddMessage("state", state);
    m()->AddMessage("frame", frame);
  }
  return m;
}

// One mapping pass with fresh side tables.
void Map(const vexo::KZ700ConfigGenerator& gen, const Message& config, benchmark::State& state) {
  vexo::KZ700ConfigGenerator::AffinityMap affinity;
  vexo::KZ700ConfigGenerator::UnitMap units;
  vexo::KZ700ConfigGenerator::VirtualValueTable virtuals;
  korvel::uint32 n[7] = {0, 0, 0, 0, 0, 0, 0};
  vexo::ConfigRef result = gen.GetMixerConfig(config, affinity, units, virtuals, n[0], n[1], n[2],
                                              n[3], n[4], n[5], n[6]);
  if (!result()) state.SkipWithError("mapping failed");
  benchmark::DoNotOptimize(result());
}

void BM_MixerMapping(benchmark::State& state) {
  const MessageRef config = MakeConfiguration();
  vexo::DiscardingSysexSender sender;
  vexo::KZ700ConfigGenerator gen(sender);
  for (auto _ : state) Map(gen, *config(), state);
  state.counters["fig:mapping_channels_per_s"] =
      benchmark::Counter(double(kChannels) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerMapping)->Unit(benchmark::kMillisecond);

// Counts the sysexes and bytes of a configuration stream.
class CountingSender : public vexo::ISysexSender {
 public:
  korvel::status_t SendSysex(const vexo::LegacySysex& sx) override {
    sysexes++;
    bytes += sx.GetNumBytes();
    return korvel::B_NO_ERROR;
  }
  uint64_t sysexes = 0;
  uint64_t bytes = 0;
};

void BM_MixerMappingAndStream(benchmark::State& state) {
  const MessageRef config = MakeConfiguration();
  CountingSender sender;
  vexo::KZ700ConfigGenerator gen(sender);
  const vexo::TargetDSPSet targets = gen.GetAllDSPsInConfig(*config());
  for (auto _ : state) {
    Map(gen, *config(), state);
    gen.ConfigureMixer(targets, *config(), nullptr, true, false, nullptr);
  }
  state.counters["fig:mapping_and_stream_channels_per_s"] =
      benchmark::Counter(double(kChannels) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["sysexes_per_pass"] =
      double(sender.sysexes) / double(state.iterations() ? state.iterations() : 1);
  state.counters["bytes_per_pass"] =
      double(sender.bytes) / double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_MixerMappingAndStream)->Unit(benchmark::kMillisecond);

void BM_WalkConfiguration(benchmark::State& state) {
  const MessageRef config = MakeConfiguration();
  for (auto _ : state) {
    int64_t sum = 0;
    MessageRef frame, st, slot, card, row, ch;
    for (korvel::uint32 f = 0; config()->FindMessage("frame", f, frame) == 0; f++) {
      frame()->FindMessage("state", st);
      for (korvel::uint32 s = 0; st()->FindMessage("slot", s, slot) == 0; s++) {
        slot()->FindMessage("card", card);
        for (korvel::uint32 r = 0; card()->FindMessage("row", r, row) == 0; r++) {
          for (korvel::uint32 c = 0; row()->FindMessage("channel", c, ch) == 0; c++) {
            int32 cdx = 0;
            ch()->FindInt32("cdx", cdx);
            sum += cdx;
          }
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lim:mapping_channels_per_s"] =
      benchmark::Counter(double(kChannels) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace

// The stream of a configuration beyond the 400 HSB channels logs its critical lines every pass:
// the console stays quiet so that only the figures print.
int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject, nullptr,
                                 [] { (void)korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE); });
}
