// Put+get throughput of a String-keyed korvel::Hashtable against std::unordered_map with
// std::string keys, over the same one million texts in the same run. Figures only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/String.h"

namespace {

constexpr int kNumKeys = 1000000;

// Built on the first call and kept for the life of the process, so both benchmarks and
// KorvelKeys() work from the same texts in the same order.
const std::vector<std::string>& StdKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> v;
    v.reserve(kNumKeys);
    char buf[32];
    for (int i = 0; i < kNumKeys; i++) {
      // Zero padding makes every key 12 characters and distinct: i = 42 gives node/0000042, and
      // the largest, 999999, still fits in seven digits.
      std::snprintf(buf, sizeof(buf), "node/%07d", i);
      v.emplace_back(buf);
    }
    return v;
  }();
  return keys;
}

// Converted from StdKeys(), so one call here builds both key sets; main relies on that.
const std::vector<korvel::String>& KorvelKeys() {
  static const std::vector<korvel::String> keys = [] {
    std::vector<korvel::String> v;
    v.reserve(kNumKeys);
    for (const std::string& s : StdKeys()) v.emplace_back(s.c_str());
    return v;
  }();
  return keys;
}

// One iteration: a fresh table, every key put once, then every key looked up once.
void BM_KorvelHashtablePutGet(benchmark::State& state) {
  const std::vector<korvel::String>& keys = KorvelKeys();
  for (auto _ : state) {
    korvel::Hashtable<korvel::String, int> table;
    for (int i = 0; i < kNumKeys; i++) {
      // Leaving at the first failed put means the lookups below run only when every key is in the
      // table, which their unchecked dereference needs.
      if (table.Put(keys[i], i) != korvel::B_NO_ERROR) {
        state.SkipWithError("Put failed");
        return;
      }
    }
    long sum = 0;
    for (int i = 0; i < kNumKeys; i++) sum += *table.GetValue(keys[i]);
    benchmark::DoNotOptimize(sum);
  }
  // Each key counts twice, one put and one get, so an iteration adds 2,000,000 items.
  state.SetItemsProcessed(state.iterations() * 2 * kNumKeys);
  state.SetLabel("put+get, 1M String keys");
}

// The map starts empty with no reserve, so its growth and rehashing are timed, as is its
// destruction at the end of each iteration.
void BM_StdUnorderedMapPutGet(benchmark::State& state) {
  const std::vector<std::string>& keys = StdKeys();
  for (auto _ : state) {
    std::unordered_map<std::string, int> table;
    for (int i = 0; i < kNumKeys; i++) table[keys[i]] = i;
    long sum = 0;
    for (int i = 0; i < kNumKeys; i++) sum += table.find(keys[i])->second;
    // Using the sum keeps the compiler from dropping the lookups.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kNumKeys);
  state.SetLabel("put+get, 1M std::string keys");
}

BENCHMARK(BM_KorvelHashtablePutGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapPutGet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Build the keys before timing starts.
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject, nullptr,
                                       [] { (void)KorvelKeys(); });
}
