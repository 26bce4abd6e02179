// Obtain/release throughput of one korvel::ObjectPool shared by 1 and by 4 threads. Each
// operation obtains an object as a counted Ref and drops it, which recycles it into the pool.
// Figures only.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/RefCount.h"

namespace {

class PooledThing : public korvel::RefCountable {
 public:
  int payload[8] = {};
};

korvel::ObjectPool<PooledThing>& SharedPool() {
  static korvel::ObjectPool<PooledThing> pool;
  return pool;
}

void BM_ObjectPoolObtainRelease(benchmark::State& state) {
  korvel::ObjectPool<PooledThing>& pool = SharedPool();
  for (auto _ : state) {
    korvel::Ref<PooledThing> ref = pool.ObtainObjectRef();
    if (ref() == nullptr) {
      state.SkipWithError("ObtainObjectRef failed");
      break;
    }
    benchmark::DoNotOptimize(ref()->payload);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ObjectPoolObtainRelease)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
