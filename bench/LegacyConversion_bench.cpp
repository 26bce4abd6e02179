// Conversions of control points to and from the frames' legacy addresses and values: one sample
// of every row of the legacy address map and the master switch of each, shuffled, converted each
// way (with values and address only), beside as many plain address copies (the floor of any
// conversion), and a block of channel levels as the mixer server sends them. Printed as
// conversions per second and as multiples of the copy time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/LegacyAddressMap.h"
#include "app/kz700/LegacyConversion.h"
#include "bench/BenchSupport.h"

namespace {

using korvel::int16;
using vexo::ControlPointAddress;
using vexo::ControlPointValue;
using vexo::LegacyValueKind;
namespace kz = vexo::kz;

struct Sample {
  ControlPointAddress address;
  ControlPointValue value;
  ControlPointAddress legacy;
  ControlPointValue legacyValue;
};

// A legacy value of the type the kind reads from the frames.
ControlPointValue LegacyValueFor(LegacyValueKind kind) {
  switch (kind) {
    case LegacyValueKind::LegacyInt64:
      return vexo::MakeInt64Value(123456789);
    case LegacyValueKind::LegacyText:
      return vexo::MakeStringValue("Kick");
    case LegacyValueKind::LegacyMessageRef: {
      ControlPointValue v;
      v.SetMessage(korvel::MessageRef(new korvel::Message(1)));
      return v;
    }
    default:
      return vexo::MakeInt32Value(700);
  }
}

std::vector<Sample> SamplesOfEveryRow() {
  // Index values first, then every code that selects among rows (categories, sub-parameters).
  std::vector<int16> slot2 = {3};
  for (int16 k = 0; k <= 45; k++) slot2.push_back(k);
  const int16 slot3[] = {5, 0, 1, 2};
  std::set<int> rowsSeen;
  std::vector<Sample> samples;
  for (int16 type = 0; type <= 7; type++) {
    for (int16 param = 0; param < 128; param++) {
      for (int16 s2 : slot2) {
        for (int16 s3 : slot3) {
          const ControlPointAddress legacy(type, param, s2, s3);
          vexo::LegacyAddressMatch match;
          if (vexo::MatchLegacyAddress(legacy, match) < 0) continue;
          if (!rowsSeen.insert(match.row).second) continue;
          Sample s;
          s.legacy = legacy;
          s.legacyValue = LegacyValueFor(match.kind);
          if (vexo::ConvertFromLegacy(legacy, s.address, &s.legacyValue, &s.value, nullptr) < 0) {
            continue;
          }
          samples.push_back(s);
          // The master switch of the same point.
          Sample m;
          m.legacy = ControlPointAddress(6, 4, legacy[0], legacy[1], legacy[2], legacy[3]);
          m.legacyValue = vexo::MakeInt32Value(1);
          if (vexo::ConvertFromLegacy(m.legacy, m.address, &m.legacyValue, &m.value, nullptr) >=
              0) {
            samples.push_back(m);
          }
        }
      }
    }
  }
  std::mt19937 shuffle(30);  // fixed seed: every run times the same order
  std::shuffle(samples.begin(), samples.end(), shuffle);
  return samples;
}

const std::vector<Sample>& Mix() {
  static const std::vector<Sample> mix = SamplesOfEveryRow();
  return mix;
}

std::vector<Sample> ChannelLevels() {
  std::vector<Sample> samples;
  for (int16 c = 0; c < 64; c++) {
    Sample s;
    s.address = ControlPointAddress(kz::Input, kz::Level, c);
    s.value = vexo::MakeFloatValue(-0.25f * c);
    s.legacy = ControlPointAddress(0, 14, c);
    s.legacyValue = vexo::MakeInt32Value(760 - c);
    samples.push_back(s);
  }
  return samples;
}

void SetRate(benchmark::State& state, size_t perIteration) {
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(perIteration);
  state.counters["conversions_per_second"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
}

void BM_AddressCopy(benchmark::State& state) {
  const std::vector<Sample>& mix = Mix();
  std::vector<ControlPointAddress> out(mix.size());
  for (auto _ : state) {
    for (size_t i = 0; i < mix.size(); i++) out[i] = mix[i].address;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetRate(state, mix.size());
}
BENCHMARK(BM_AddressCopy);

// Times convert(sample, addressOut, valueOut) over every sample, into outputs set aside once.
template <typename Convert>
void RunConversions(benchmark::State& state, const std::vector<Sample>& samples, Convert convert) {
  std::vector<ControlPointAddress> out(samples.size());
  std::vector<ControlPointValue> values(samples.size());
  int sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < samples.size(); i++) sum += convert(samples[i], out[i], values[i]);
    benchmark::DoNotOptimize(sum);
  }
  SetRate(state, samples.size());
}

int ToLegacy(const Sample& s, ControlPointAddress& a, ControlPointValue& v) {
  int cls = 0;
  return vexo::ConvertToLegacy(s.address, a, &s.value, &v, &cls) + cls;
}
int ToLegacyAddressOnly(const Sample& s, ControlPointAddress& a, ControlPointValue&) {
  return vexo::ConvertToLegacy(s.address, a, nullptr, nullptr, nullptr);
}
int FromLegacy(const Sample& s, ControlPointAddress& a, ControlPointValue& v) {
  int cls = 0;
  return vexo::ConvertFromLegacy(s.legacy, a, &s.legacyValue, &v, &cls) + cls;
}
int FromLegacyAddressOnly(const Sample& s, ControlPointAddress& a, ControlPointValue&) {
  return vexo::ConvertFromLegacy(s.legacy, a, nullptr, nullptr, nullptr);
}

void BM_ToLegacy(benchmark::State& state) { RunConversions(state, Mix(), ToLegacy); }
BENCHMARK(BM_ToLegacy);

void BM_ToLegacyAddressOnly(benchmark::State& state) {
  RunConversions(state, Mix(), ToLegacyAddressOnly);
}
BENCHMARK(BM_ToLegacyAddressOnly);

void BM_FromLegacy(benchmark::State& state) { RunConversions(state, Mix(), FromLegacy); }
BENCHMARK(BM_FromLegacy);

void BM_FromLegacyAddressOnly(benchmark::State& state) {
  RunConversions(state, Mix(), FromLegacyAddressOnly);
}
BENCHMARK(BM_FromLegacyAddressOnly);

void BM_ChannelLevelsToLegacy(benchmark::State& state) {
  RunConversions(state, ChannelLevels(), ToLegacy);
}
BENCHMARK(BM_ChannelLevelsToLegacy);

void BM_ChannelLevelsFromLegacy(benchmark::State& state) {
  RunConversions(state, ChannelLevels(), FromLegacy);
}
BENCHMARK(BM_ChannelLevelsFromLegacy);

// Prints each conversion of the mix as a multiple of copying the same addresses.
class RatioReporter : public vexo::bench::TimeKeepingReporter {
 public:
  void Finalize() override {
    TimeKeepingReporter::Finalize();
    const double copy = TimeOf("BM_AddressCopy");
    std::printf("\nMix of %zu samples (every row of the map and its master switch)\n",
                Mix().size());
    if (copy <= 0.0) return;
    for (const char* name :
         {"BM_ToLegacy", "BM_ToLegacyAddressOnly", "BM_FromLegacy", "BM_FromLegacyAddressOnly"}) {
      if (HasTime(name))
        std::printf("%-26s %6.1fx the address copies\n", name, TimeOf(name) / copy);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject,
                                       &reporter, [] { (void)Mix(); });
}
