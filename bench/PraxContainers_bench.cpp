// The frame control layer's containers beside the standard library in the same run: JHashtable
// puts, lookups and removals at one million pseudo-random keys beside std::unordered_map, and a
// JQueue stable sort of 100,000 entries beside std::stable_sort of the same entries. Figures
// only (fig: the frame's container, lim: the standard one, as rates per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "bench/BenchSupport.h"
#include "kz700/prax/PraxHashtable.h"
#include "kz700/prax/PraxQueue.h"

namespace {

using prax::uint32;

// Times each container operation as a pair of benchmarks over identical data, reported by Rate
// under names that differ only in their prefix. Keys and SortItems build the shared input once and
// keep it for the whole run. Filling, copying and releasing that are not under test happen before
// the loop or while timing is paused, so moving a statement across a PauseTiming or ResumeTiming
// changes what a figure means.
constexpr int kNumKeys = 1000000;
// Must not exceed kNumKeys, because SortItems takes one key per item by index.
constexpr int kNumSortItems = 100000;

// Generates the keys with a 32-bit xorshift from a fixed seed, so every run uses the same
// sequence. The seed must not be zero, as xorshift would then yield only zeros. The seen map
// guarantees distinct keys: a repeat would make BM_JHashtableRemove ask for a key already gone.
const std::vector<uint32>& Keys() {
  static const std::vector<uint32> keys = [] {
    std::vector<uint32> v;
    v.reserve(kNumKeys);
    std::unordered_map<uint32, bool> seen;
    uint32 x = 2463534242u;
    while (v.size() < static_cast<size_t>(kNumKeys)) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      if (seen.emplace(x, true).second) v.push_back(x);
    }
    return v;
  }();
  return keys;
}

// Setting the low bit keeps the pointer from being null. Keys 6 and 7 both give 7, so values are
// not unique; they are only summed as integers, never dereferenced.
void* ValueOf(uint32 key) { return reinterpret_cast<void*>(static_cast<uintptr_t>(key) | 1u); }

// kIsRate divides the total by the measured time: 10 iterations of 1,000,000 in 2 seconds show as
// 5,000,000 per second.
void Rate(benchmark::State& state, const char* name, int perIteration) {
  state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()) * perIteration,
                                            benchmark::Counter::kIsRate);
}

// Put returns 0 on success; the first failure ends the fill and leaves the table partly filled.
bool FillTable(prax::JHashtable& table) {
  for (uint32 k : Keys()) {
    if (table.Put(k, ValueOf(k)) != 0) return false;
  }
  return true;
}

// No room is reserved, so the rehashing during growth is part of the timed put.
void FillMap(std::unordered_map<uint32, void*>& map) {
  for (uint32 k : Keys()) map[k] = ValueOf(k);
}

void BM_JHashtablePut(benchmark::State& state) {
  for (auto _ : state) {
    prax::JHashtable table;
    if (!FillTable(table)) state.SkipWithError("put failed");
    state.PauseTiming();  // the release of a million entries is not a put
    {
      // Takes over the entries and frees them at the closing brace, while timing is paused.
      // Otherwise the table's own destructor would do it at the end of the loop body, after
      // ResumeTiming.
      prax::JHashtable gone;
      gone.SwapContents(table);
    }
    state.ResumeTiming();
  }
  Rate(state, "fig:hashtable_put_1M_per_s", kNumKeys);
}

void BM_StdUnorderedMapPut(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<uint32, void*> map;
    FillMap(map);
    state.PauseTiming();
    {
      std::unordered_map<uint32, void*> gone;
      gone.swap(map);
    }
    state.ResumeTiming();
  }
  Rate(state, "lim:hashtable_put_1M_per_s", kNumKeys);
}

void BM_JHashtableGet(benchmark::State& state) {
  prax::JHashtable table;
  // After SkipWithError the loop runs zero times, so the unchecked dereference of GetValue is
  // reached only with every key stored.
  if (!FillTable(table)) state.SkipWithError("put failed");
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (uint32 k : Keys()) sum += reinterpret_cast<uintptr_t>(*table.GetValue(k));
    benchmark::DoNotOptimize(sum);
  }
  Rate(state, "fig:hashtable_get_1M_per_s", kNumKeys);
}

void BM_StdUnorderedMapGet(benchmark::State& state) {
  std::unordered_map<uint32, void*> map;
  FillMap(map);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (uint32 k : Keys()) sum += reinterpret_cast<uintptr_t>(map.find(k)->second);
    benchmark::DoNotOptimize(sum);
  }
  Rate(state, "lim:hashtable_get_1M_per_s", kNumKeys);
}

void BM_JHashtableRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs a full table again, since the timed loop removes every key.
    prax::JHashtable table;
    if (!FillTable(table)) state.SkipWithError("put failed");
    state.ResumeTiming();
    for (uint32 k : Keys()) {
      if (table.Remove(k) != 0) state.SkipWithError("remove failed");
    }
    state.PauseTiming();
    table.Clear(true);
    state.ResumeTiming();
  }
  Rate(state, "fig:hashtable_remove_1M_per_s", kNumKeys);
}

void BM_StdUnorderedMapRemove(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unordered_map<uint32, void*> map;
    FillMap(map);
    state.ResumeTiming();
    for (uint32 k : Keys()) map.erase(k);
    state.PauseTiming();
    // Erasing leaves the bucket array allocated; assigning an empty map releases it while timing
    // is paused.
    map = std::unordered_map<uint32, void*>();
    state.ResumeTiming();
  }
  Rate(state, "lim:hashtable_remove_1M_per_s", kNumKeys);
}

// The serial is the item's starting position; both sorts compare the key alone.
struct Keyed {
  uint32 key;
  uint32 serial;
};

// 100,000 entries with many equal keys, so stability matters.
const std::vector<Keyed>& SortItems() {
  static const std::vector<Keyed> items = [] {
    std::vector<Keyed> v(kNumSortItems);
    // Keys fall in 0 to 4999, so 100,000 items average 20 per key.
    for (int i = 0; i < kNumSortItems; i++) v[i] = {Keys()[i] % 5000u, static_cast<uint32>(i)};
    return v;
  }();
  return items;
}

// Compares instead of subtracting, because an unsigned difference can wrap: 0 - 3,000,000,000
// gives 1,294,967,296, which would read as greater. Equal keys return 0.
int CompareKeyed(void* const& a, void* const& b, void*) {
  const uint32 ka = static_cast<const Keyed*>(a)->key, kb = static_cast<const Keyed*>(b)->key;
  return (ka < kb) ? -1 : ((ka > kb) ? 1 : 0);
}

void BM_JQueueSort(benchmark::State& state) {
  // The queues store pointers into this vector, so it must not be resized while they are in use.
  std::vector<Keyed> items = SortItems();
  prax::JQueue unsorted;
  for (Keyed& k : items) {
    if (!unsorted.AddTail(&k)) state.SkipWithError("add failed");
  }
  prax::JQueue q;
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the unsorted order; without it, later iterations would sort sorted input.
    q = unsorted;
    state.ResumeTiming();
    q.Sort(CompareKeyed);
  }
  // Checks the result of the last iteration outside the timed loop; equal neighbours pass.
  for (uint32 i = 1; i < q.GetNumItems(); i++) {
    if (CompareKeyed(q[i - 1], q[i], nullptr) > 0) state.SkipWithError("not sorted");
  }
  Rate(state, "fig:queue_sort_100k_items_per_s", kNumSortItems);
}

void BM_StdStableSort(benchmark::State& state) {
  std::vector<Keyed> items = SortItems();
  std::vector<Keyed*> unsorted;
  for (Keyed& k : items) unsorted.push_back(&k);
  std::vector<Keyed*> v;
  for (auto _ : state) {
    state.PauseTiming();
    v = unsorted;
    state.ResumeTiming();
    std::stable_sort(v.begin(), v.end(),
                     [](const Keyed* a, const Keyed* b) { return a->key < b->key; });
  }
  Rate(state, "lim:queue_sort_100k_items_per_s", kNumSortItems);
}

BENCHMARK(BM_JHashtablePut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapPut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JHashtableGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JHashtableRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JQueueSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStableSort)->Unit(benchmark::kMillisecond);

}  // namespace

// SortItems also calls Keys, so this function builds both shared inputs. Left to the first use,
// key generation would fall inside the timed loop of the first put benchmark.
int main(int argc, char** argv) {
  return vexo::bench::RunBenchmarkMain(argc, argv, vexo::bench::UnknownArguments::kReject, nullptr,
                                       [] { (void)SortItems(); });
}
