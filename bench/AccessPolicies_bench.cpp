// The console window's access decision: IsAccessAllowed with 100 active policies that each carry
// an address pattern for right 0 and an ID range for right 22, none of which matches the question,
// so that every call visits all of them (the slowest answer there is). Per call: right 13 without
// an address, right 0 with a fader's address, right 22 with an object ID; beside the same calls
// with no policy at all (the shortest path), and the heap allocations per call.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/VexoAccessPolicyData.h"
#include "app/db/VexoAccessPolicyHeader.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/windows/VexoWindowFactory.h"
#include "bench/AllocationCounting.h"
#include "bench/BenchSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace {

using korvel::int16;
using korvel::int32;
using vexo::ControlPointAddress;

vexo::VexoApplication* gApp = nullptr;

korvel::Queue<korvel::String> Arguments() {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String("AccessPolicies_bench"));
  return args;
}

vexo::IndexRangeSet Range(int16 first, int16 last) {
  vexo::IndexRangeSet r;
  r.AddRange(vexo::IndexRange(first, last));
  return r;
}

// Policy i: applied by default, priority i % 10; grants right 0 for input 100 + i only and
// denies right 22 for ID 1000 + i only.
void AddPolicy(vexo::VexoStandardWindow& w, int i) {
  vexo::VexoAccessPolicyHeader header;
  (void)header.SetName(korvel::String("Bench Policy"));
  header.SetAppliedByDefault(true);
  header.SetPriority(static_cast<float>(i % 10));
  header.SetCreationTime(i + 1);
  vexo::VexoAccessPolicyData rights;
  rights.SetGrantBits(1);
  rights.SetDenyBits(korvel::uint64(1) << 22);
  vexo::IndexedBlockAddressSet input;
  (void)input.GetSlots().AddTail(Range(vexo::kz::Input, vexo::kz::Input));
  (void)input.GetSlots().AddTail(Range(static_cast<int16>(100 + i), static_cast<int16>(100 + i)));
  (void)input.GetSlots().AddTail(vexo::IndexRangeSet());
  (void)rights.GetPatterns().PutAndGet(0)->AddTail(input);
  vexo::IndexedBlockAddressSet ids;
  (void)ids.GetSlots().AddTail(Range(static_cast<int16>(1000 + i), static_cast<int16>(1000 + i)));
  (void)rights.GetPatterns().PutAndGet(22)->AddTail(ids);
  korvel::MessageRef h = korvel::GetMessageFromPool();
  korvel::MessageRef d = korvel::GetMessageFromPool();
  (void)header.SaveToArchive(*h());
  (void)rights.SaveToArchive(*d());
  const std::string path = "default/policies/" + std::to_string(i + 1);
  w.HandleAccessPolicyNode(path.c_str(), h);
  w.HandleAccessPolicyNode((path + "/apdata").c_str(), d);
}

// A window whose access ping has been answered, with policies policies.
vexo::VexoStandardWindow* MakeWindow(int policies) {
  vexo::VexoStandardWindow* w =
      vexo::CreateVexoWindow(Arguments(), vexo::WindowTypeCode('9'), vexo::kAllWindowTypesMask);
  if (w == nullptr) return nullptr;
  korvel::MessageRef pong = korvel::GetMessageFromPool(korvel::PR_RESULT_PONG);
  (void)pong()->AddBool("accessping", true);
  w->MessageReceivedFromAutomation(pong);
  for (int i = 0; i < policies; i++) AddPolicy(*w, i);
  w->EndAccessPolicyBatch();
  return w;
}

void Run(benchmark::State& state, int32 right, const ControlPointAddress* address, bool expected) {
  vexo::VexoStandardWindow* w = MakeWindow(static_cast<int>(state.range(0)));
  if (w == nullptr || w->IsAccessAllowed(right, address) != expected) {
    state.SkipWithError("the window does not decide as the bench expects");
    delete w;
    return;
  }
  const unsigned long before = vexo::bench::gAllocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(w->IsAccessAllowed(right, address));
  state.counters["allocs/call"] = static_cast<double>(vexo::bench::gAllocations.load() - before) /
                                  static_cast<double>(state.iterations());
  state.counters["policies"] = static_cast<double>(w->GetAccessPolicies().GetNumItems());
  w->AboutToDelete();
  delete w;
}

void BM_RightWithoutAddress(benchmark::State& state) { Run(state, 13, nullptr, true); }

void BM_RightWithFaderAddress(benchmark::State& state) {
  static const ControlPointAddress fader(vexo::kz::Input, vexo::kz::Level, 3);
  Run(state, 0, &fader, true);
}

void BM_RightWithObjectID(benchmark::State& state) {
  static const ControlPointAddress id(5);
  Run(state, 22, &id, true);
}

BENCHMARK(BM_RightWithoutAddress)->Arg(0)->Arg(100);
BENCHMARK(BM_RightWithFaderAddress)->Arg(0)->Arg(100);
BENCHMARK(BM_RightWithObjectID)->Arg(0)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return vexo::bench::RunBenchmarkMain(
      argc, argv, vexo::bench::UnknownArguments::kReject, nullptr,
      [] { gApp = vexo::VexoApplication::CreateVexoApplication(Arguments()); });
}
