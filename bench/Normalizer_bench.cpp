// Decibel conversions as a fader drag and a meter bridge make them: raw level to fader position
// and back through the shared decibel law, and level to text and back through the value-parse
// normalizer of category 12. Each iteration converts 1024 distinct values, so the figure
// items_per_second counts single conversions (the target is a million a second each way).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/util/NormalizerCatalogue.h"
#include "app/util/NormalizerText.h"
#include "app/util/ValueParseNormalizer.h"
#include "bench/BenchSupport.h"

namespace {

using vexo::ControlPointValue;
using vexo::ControlPointValueNormalizerRef;

constexpr int kBatch = 1024;

std::vector<ControlPointValue> Levels() {
  std::vector<ControlPointValue> v;
  for (int i = 0; i < kBatch; i++) v.push_back(vexo::MakeFloatValue(-90.0f + 100.0f * i / kBatch));
  return v;
}

std::vector<ControlPointValue> Positions() {
  std::vector<ControlPointValue> v;
  for (int i = 0; i < kBatch; i++)
    v.push_back(vexo::MakeFloatValue(static_cast<float>(i) / kBatch));
  return v;
}

void BM_DecibelToPosition(benchmark::State& state) {
  ControlPointValueNormalizerRef n = vexo::GetDecibelsNormalizer();
  const std::vector<ControlPointValue> in = Levels();
  for (auto _ : state) {
    for (const ControlPointValue& v : in) benchmark::DoNotOptimize(n->NormalizeValue(v));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DecibelToPosition);

void BM_PositionToDecibel(benchmark::State& state) {
  ControlPointValueNormalizerRef n = vexo::GetDecibelsNormalizer();
  const std::vector<ControlPointValue> in = Positions();
  for (auto _ : state) {
    for (const ControlPointValue& v : in) benchmark::DoNotOptimize(n->DenormalizeValue(v));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PositionToDecibel);

void BM_DecibelToText(benchmark::State& state) {
  ControlPointValueNormalizerRef n = vexo::GetValueParseNormalizer(12, 0, false);
  const std::vector<ControlPointValue> in = Levels();
  for (auto _ : state) {
    for (const ControlPointValue& v : in) benchmark::DoNotOptimize(n->NormalizeValue(v));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_DecibelToText);

void BM_TextToDecibel(benchmark::State& state) {
  ControlPointValueNormalizerRef n = vexo::GetValueParseNormalizer(12, 0, false);
  std::vector<ControlPointValue> in;
  for (const ControlPointValue& v : Levels()) in.push_back(n->NormalizeValue(v));
  for (auto _ : state) {
    for (const ControlPointValue& v : in) benchmark::DoNotOptimize(n->DenormalizeValue(v));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TextToDecibel);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
