// OSC messages accepted and dispatched per second against the eighteen built-in method names:
// exact names (one table lookup) beside wildcard patterns (every name tried), first with an empty
// time-tag queue, then with the queue at its limit of 1,000 items (999 future bundles waiting
// beside each new message). Each message is copied into a pooled packet buffer as a received
// datagram would be. The floor is the least a dispatch does: one method-table lookup and one call.
// Figures only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/osc/OSCReceive.h"
#include "bench/BenchSupport.h"

namespace {

using vexo::OSCTimeTag;

const char* const kNames[] = {"go",        "stop",           "moveby",      "log",
                              "recall",    "set",            "setwf",       "setblock",
                              "setblockwf", "get",           "getblock",    "ping",
                              "python",    "subscribe",      "subscribeblock", "unsubscribe",
                              "unsubscribeblock", "unsubscribeall"};

const char* const kAddresses[] = {"/set", "/unsubscribeall", "/set*", "/{go,stop}", "/*"};

long gCalls = 0;

void CountCall(void*, int, const char*, OSCTimeTag, vexo::uint32, vexo::uint16) { gCalls++; }

vexo::OSCContainer& Methods() {
  static vexo::OSCContainer container;
  if (container.GetMethods().IsEmpty()) {
    for (const char* name : kNames) {
      (void)container.PutMethod(vexo::OSCMethodRef(new vexo::OSCMethod(name, CountCall, nullptr, "")));
    }
  }
  return container;
}

void PutPadded(std::vector<char>& b, const char* s) {
  b.insert(b.end(), s, s + std::strlen(s));
  do {
    b.push_back('\0');
  } while ((b.size() % 4) != 0);
}

// A message with one integer argument.
std::vector<char> Message(const char* address) {
  std::vector<char> b;
  PutPadded(b, address);
  PutPadded(b, ",i");
  b.insert(b.end(), {0, 0, 0, 7});
  return b;
}

void Accept(vexo::OSCReceiveState* state, const std::vector<char>& bytes) {
  vexo::OSCPacketBufferRef packet =
      vexo::OSCAllocPacketBuffer(static_cast<vexo::uint32>(bytes.size()), 0x7F000001, 9000);
  if (!packet.IsValid()) return;
  std::memcpy(packet->data, bytes.data(), bytes.size());
  vexo::OSCAcceptPacket(state, &Methods(), packet);
}

void BM_OSCAcceptAndDispatch(benchmark::State& bs) {
  const char* address = kAddresses[bs.range(0)];
  const bool fullQueue = (bs.range(1) != 0);
  vexo::OSCReceiveState* state = vexo::AllocateOSCReceiveState();
  if (fullQueue) {
    for (vexo::uint32 i = 0; i + 1 < vexo::kOSCMaxQueuedItems; i++) {
      std::vector<char> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0', 0x70, 0, 0, 0,
                                  0, 0, 0, static_cast<char>(i & 0x7F)};
      const std::vector<char> element = Message("/go");
      bundle.insert(bundle.end(), {0, 0, 0, static_cast<char>(element.size())});
      bundle.insert(bundle.end(), element.begin(), element.end());
      Accept(state, bundle);
    }
  }
  const std::vector<char> message = Message(address);
  gCalls = 0;
  for (auto _ : bs) Accept(state, message);
  if (fullQueue && state->queue.GetNumItems() + 1 != vexo::kOSCMaxQueuedItems) {
    bs.SkipWithError("the future items did not wait");
  }
  bs.SetItemsProcessed(bs.iterations());
  bs.counters["calls/msg"] = static_cast<double>(gCalls) / static_cast<double>(bs.iterations());
  bs.SetLabel(std::string(address) + (fullQueue ? ", 999 waiting" : ", queue empty"));
  vexo::FreeOSCReceiveState(state);
}
BENCHMARK(BM_OSCAcceptAndDispatch)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

void BM_OSCFloorLookupAndCall(benchmark::State& bs) {
  const vexo::OSCContainer& methods = Methods();
  for (auto _ : bs) {
    vexo::OSCMethodRef m = methods.GetMethod("set");
    m->GetCallback()(nullptr, 8, ",i\0\0\0\0\0\7", 1, 0, 0);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_OSCFloorLookupAndCall);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
