// MessageTransceiverThread_bench.cpp: owner-to-server round trips through a transceiver thread
// (owner -> worker -> loopback storage server -> worker -> owner, one ping at a time), and the
// wake-up latency of a Thread: from the owner's send until the internal thread holds the message
// (median and 99th percentile).
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/MessageTransceiverThread.h"
#include "korvel/system/Thread.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

// NextEvent: waits (on the owner wake-up socket) for the next event of code; false after 5 s.
bool WaitForEvent(MessageTransceiverThread& t, uint32 wanted) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    uint32 code;
    while (t.GetNextEventFromInternalThread(code) >= 0) {
      if (code == wanted) return true;
    }
    pollfd p{t.GetOwnerWakeupSocket(), POLLIN, 0};
    (void)poll(&p, 1, 100);
  }
  return false;
}

void BM_RoundTripThroughTransceiverThread(benchmark::State& state) {
  testing::StorageServer server;
  MessageTransceiverThread t;
  if (!server.Start() || t.StartInternalThread() != B_NO_ERROR ||
      t.AddNewConnectSession(KORVEL_LOOPBACK_IP, server.GetStoragePort()) != B_NO_ERROR ||
      !WaitForEvent(t, MTT_EVENT_SESSION_CONNECTED)) {
    state.SkipWithError("could not connect to the storage server");
    t.ShutdownInternalThread(true);
    return;
  }
  MessageRef ping = GetMessageFromPool(PR_COMMAND_PING);
  for (auto _ : state) {
    if (t.SendMessageToSessions(ping) != B_NO_ERROR ||
        !WaitForEvent(t, MTT_EVENT_INCOMING_MESSAGE)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  t.ShutdownInternalThread(true);
}

// StampedThread: records, for each message, how long after its "t" stamp the internal thread
// took it, and echoes it so the owner sends the next one only into an empty queue (each send
// then costs one wake-up).
class StampedThread : public Thread {
 public:
  status_t MessageReceivedFromOwner(const MessageRef& msg, uint32 numLeft) override {
    if (!msg.IsValid()) return Thread::MessageReceivedFromOwner(msg, numLeft);
    int64 sent;
    if (msg->FindInt64("t", sent) == B_NO_ERROR) {
      const int64 now = Clock::now().time_since_epoch().count();
      std::lock_guard<std::mutex> lock(_mutex);
      _latenciesNs.push_back(now - sent);
    }
    (void)SendMessageToOwner(msg);
    return B_NO_ERROR;
  }
  std::vector<int64> TakeLatencies() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<int64> out;
    out.swap(_latenciesNs);
    return out;
  }

 private:
  std::mutex _mutex;
  std::vector<int64> _latenciesNs;
};

void BM_WakeupLatency(benchmark::State& state) {
  StampedThread t;
  if (t.StartInternalThread() != B_NO_ERROR) {
    state.SkipWithError("could not start the thread");
    return;
  }
  MessageRef msg = GetMessageFromPool(1);
  (void)msg->AddInt64("t", 0);
  for (auto _ : state) {
    (void)msg->ReplaceInt64(false, "t", 0, Clock::now().time_since_epoch().count());
    MessageRef echo;
    if (t.SendMessageToInternalThread(msg) != B_NO_ERROR ||
        t.GetNextReplyFromInternalThread(echo, KORVEL_TIME_NEVER) < 0) {
      state.SkipWithError("wake-up failed");
      break;
    }
  }
  t.ShutdownInternalThread(true);
  std::vector<int64> lat = t.TakeLatencies();
  if (lat.empty()) return;
  std::sort(lat.begin(), lat.end());
  state.counters["median_us"] = static_cast<double>(lat[lat.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(lat[(lat.size() * 99) / 100]) / 1000.0;
}

BENCHMARK(BM_RoundTripThroughTransceiverThread)->UseRealTime();
BENCHMARK(BM_WakeupLatency)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
