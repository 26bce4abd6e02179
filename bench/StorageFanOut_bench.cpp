// StorageFanOut_bench.cpp: one writer's updates fanned out by a real storage server to 50
// loopback subscribers, beside one thread writing the same prebuilt frame to 50 sockets (one
// write per frame); and one fader move reaching 10 consoles through their transceiver threads
// (median and 99th percentile), with a ping round trip through those threads, beside a raw
// loopback echo.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/system/MessageTransceiverThread.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

constexpr int kSubscribers = 50;
// Frames sent before waiting. Both fan-out benchmarks use it, so an iteration of either stands for
// 200 * 50 = 10,000 frames.
constexpr int kBurst = 200;
constexpr int kConsoles = 10;

// FrameCounter: a thread that reads many sockets and counts the whole frames on each, the same
// way for the server's output and for the anchor's.
class FrameCounter {
 public:
  // The thread starts in the constructor body, once _stop, _frames and the per-socket states exist
  // for Run to use. The descriptors are borrowed: the caller has to keep them open until this
  // object is destroyed.
  explicit FrameCounter(const std::vector<int>& socks) : _socks(socks), _state(socks.size()) {
    _thread = std::thread([this] { Run(); });
  }
  // Run checks the flag between polls, so the join waits for about one 10 ms timeout at most, plus
  // any reading in progress.
  ~FrameCounter() {
    _stop = true;
    _thread.join();
  }
  uint64 Count() const { return _frames.load(std::memory_order_acquire); }
  // WaitFor: true once count frames were seen, false after 10 seconds.
  bool WaitFor(uint64 count) const {
    // The count is cumulative from construction, so callers pass a running total and not the size
    // of the last burst.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Count() < count) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }

 private:
  // The parse position in one socket's stream, kept between reads. bodyLeft above 0 means inside a
  // body; otherwise headerHave, 0 to 7 between bytes, tells how much of the next header has
  // arrived.
  struct State {
    uint8 header[8];
    uint32 headerHave = 0;
    uint64 bodyLeft = 0;
  };
  void Run() {
    std::vector<pollfd> fds;
    for (int s : _socks) fds.push_back({s, POLLIN, 0});
    // One buffer serves all the sockets, because Parse uses up whatever was read and leaves only
    // its position in State.
    std::vector<uint8> buf(256 * 1024);
    while (!_stop) {
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (size_t i = 0; i < fds.size(); i++) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        // One read per ready socket in each round, so a busy socket cannot hold up the others.
        // Bytes that did not fit make the next poll return at once.
        const ssize_t r = recv(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (r > 0) Parse(_state[i], buf.data(), static_cast<size_t>(r));
      }
    }
  }
  // Reads may cut the stream anywhere. For a frame with a 30-byte body, a first read of 20 bytes
  // fills the 8-byte header and takes 12 of the body, leaving bodyLeft at 18. The next 18 bytes
  // finish it and the frame is counted then.
  void Parse(State& st, const uint8* p, size_t n) {
    uint64 frames = 0;
    while (n > 0) {
      if (st.bodyLeft > 0) {
        const size_t take = (n < st.bodyLeft) ? n : static_cast<size_t>(st.bodyLeft);
        st.bodyLeft -= take;
        p += take;
        n -= take;
        if (st.bodyLeft == 0) frames++;
        continue;
      }
      st.header[st.headerHave++] = *p++;
      n--;
      if (st.headerHave == 8) {
        st.headerHave = 0;
        // The first four header bytes are the body length. The encoding word after them is
        // collected but not looked at.
        st.bodyLeft = ReadLE32(st.header);
        // An empty body has to be counted here, since the branch above runs only while body bytes
        // are outstanding.
        if (st.bodyLeft == 0) frames++;
      }
    }
    // Added once per read and not once per frame, which keeps traffic on the shared counter low.
    _frames.fetch_add(frames, std::memory_order_release);
  }

  std::vector<int> _socks;
  std::vector<State> _state;
  std::atomic<uint64> _frames{0};
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

// Writes the layout that Parse reads: body length, encoding, then the flattened Message. A 40-byte
// body gives a 48-byte frame whose first word is 40.
std::string FrameOf(const Message& msg) {
  std::string frame(8 + msg.FlattenedSize(), '\0');
  uint8* p = reinterpret_cast<uint8*>(&frame[0]);
  WriteLE32(p, msg.FlattenedSize());
  WriteLE32(p + 4, static_cast<uint32>(MESSAGE_ENCODING_DEFAULT));
  msg.Flatten(p + 8);
  return frame;
}

// Used for the server's updates and for the anchor's frame alike, so both carry the same fader
// payload.
MessageRef FaderValue(int64 stamp) {
  MessageRef value = GetMessageFromPool(FourCC("fadr"));
  (void)value->AddFloat("db", -6.0f);
  (void)value->AddInt64("t", stamp);
  return value;
}

void BM_FanOutThroughStorageServer(benchmark::State& state) {
  // Declared first and so destroyed last: the counter joins its thread, then the clients go, and
  // the server ends after them.
  testing::StorageServer server;
  if (!server.Start()) {
    state.SkipWithError("server did not start");
    return;
  }
  std::vector<std::unique_ptr<testing::FramedTestClient>> subscribers;
  if (!testing::ConnectSubscribers(server, kSubscribers, "fader", subscribers)) {
    state.SkipWithError("subscriber did not connect");
    return;
  }
  std::vector<int> socks;
  for (const auto& s : subscribers) socks.push_back(s->GetSocket());
  testing::FramedTestClient writer;
  if (!writer.Connect(server.GetStoragePort())) {
    state.SkipWithError("writer did not connect");
    return;
  }
  Message set(PR_COMMAND_SETDATA);
  (void)set.AddMessage("fader", FaderValue(0));
  std::string burst;
  // The burst is flattened once, before timing, so an iteration pays for sending the bytes but not
  // for building 200 messages.
  for (int i = 0; i < kBurst; i++) burst += FrameOf(set);

  FrameCounter counter(socks);
  uint64 expected = 0;
  for (auto _ : state) {
    // Raised before the wait, so an iteration ends only when every subscriber's share has been
    // counted and bursts do not pile up across iterations.
    expected += static_cast<uint64>(kBurst) * kSubscribers;
    if (!writer.SendBytes(burst.data(), burst.size()) || !counter.WaitFor(expected)) {
      state.SkipWithError("updates did not arrive");
      break;
    }
  }
  const double delivered = static_cast<double>(counter.Count());
  state.counters["fig:fanout_50_deliveries_per_s"] =
      benchmark::Counter(delivered, benchmark::Counter::kIsRate);
  // The same rate under a second name, the one that the lim: and min: counters below also carry.
  // The limit for the first name comes from BM_FanOutPrebuiltFrameOneThread.
  state.counters["fig:fanout_50_vs_aim_deliveries_per_s"] =
      benchmark::Counter(delivered, benchmark::Counter::kIsRate);
  state.counters["lim:fanout_50_vs_aim_deliveries_per_s"] = 1000000;
  state.counters["min:fanout_50_vs_aim_deliveries_per_s"] = 1.0;
}

// The anchor: the update frame a subscriber gets, prebuilt, written by one thread to 50
// loopback sockets, one write per frame, read by the same counter.
void BM_FanOutPrebuiltFrameOneThread(benchmark::State& state) {
  uint16 port = 0;
  const int listener = CreateAcceptingSocket(0, kSubscribers, &port, KORVEL_LOOPBACK_IP);
  if (listener < 0) {
    state.SkipWithError("no listening socket");
    return;
  }
  std::vector<int> out, in;
  // Connecting and accepting in turn on one thread works because the system completes the
  // handshake into the listener's backlog, so Connect need not wait for Accept.
  for (int i = 0; i < kSubscribers; i++) {
    in.push_back(Connect(KORVEL_LOOPBACK_IP, port));
    out.push_back(Accept(listener));
    // Without TCP_NODELAY, small frames could be held back until earlier data is acknowledged, and
    // the anchor would measure that delay.
    int one = 1;
    (void)setsockopt(out.back(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  CloseSocket(listener);
  Message update(PR_RESULT_NODEDATA);
  (void)update.AddMessage("/127.0.0.1/51/fader", FaderValue(0));
  const std::string frame = FrameOf(update);
  {
    // Lives in an inner scope so that its thread is joined before the sockets it reads are closed
    // below.
    FrameCounter counter(in);
    uint64 expected = 0;
    for (auto _ : state) {
      expected += static_cast<uint64>(kBurst) * kSubscribers;
      for (int b = 0; b < kBurst; b++) {
        for (int s : out) {
          // MSG_NOSIGNAL turns a closed peer into an error return, where a plain send would raise
          // SIGPIPE and end the process.
          if (send(s, frame.data(), frame.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(frame.size())) {
            state.SkipWithError("short write");
          }
        }
      }
      if (!counter.WaitFor(expected)) {
        state.SkipWithError("frames did not arrive");
        break;
      }
    }
    // Takes the name of the storage server's first rate with a lim: prefix, so the anchor's result
    // serves as the limit for that figure.
    state.counters["lim:fanout_50_deliveries_per_s"] =
        benchmark::Counter(static_cast<double>(counter.Count()), benchmark::Counter::kIsRate);
  }
  for (int s : out) CloseSocket(s);
  for (int s : in) CloseSocket(s);
}

// Percentile: the p-th percentile (0..100) of sorted microsecond samples.
double Percentile(const std::vector<double>& sorted, int p) {
  // A benchmark that stops before its first sample still reports, so an empty list gives 0.
  if (sorted.empty()) return 0;
  // With 200 samples p = 99 picks index 198. p = 100 would give 200, one past the end, and is
  // pulled back to 199.
  size_t i = (sorted.size() * static_cast<size_t>(p)) / 100;
  if (i >= sorted.size()) i = sorted.size() - 1;
  return sorted[i];
}

double MicrosSince(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// Consoles: kConsoles transceiver threads connected to one storage server, each subscribed to
// "fader"; the owner side is this thread, waiting on their wake-up sockets.
struct Consoles {
  testing::StorageServer server;
  std::unique_ptr<MessageTransceiverThread> threads[kConsoles];
  // A constructor has no status to return, so this stays false unless every console got through
  // the whole sequence. Callers check it before using threads.
  bool ok = false;

  Consoles() {
    if (!server.Start()) return;
    MessageRef subscribe = GetMessageFromPool(PR_COMMAND_SETPARAMETERS);
    (void)subscribe->AddBool("SUBSCRIBE:fader", true);
    (void)subscribe->AddBool(PR_NAME_SUBSCRIBE_QUIETLY, true);
    for (auto& t : threads) {
      t.reset(new MessageTransceiverThread);
      // The order matters: the connection has to be up before the subscription is sent, and the
      // ping goes last. Its reply comes after the server has read the earlier subscription on the
      // same connection, so no console can miss the first move.
      if (t->StartInternalThread() != B_NO_ERROR ||
          t->AddNewConnectSession(KORVEL_LOOPBACK_IP, server.GetStoragePort()) != B_NO_ERROR ||
          !WaitFor(*t, MTT_EVENT_SESSION_CONNECTED) || t->SendMessageToSessions(subscribe) != 0 ||
          !RoundTrip(*t)) {
        return;
      }
    }
    ok = true;
  }
  ~Consoles() {
    for (auto& t : threads) {
      // After an early return in the constructor the later slots are still null, hence the test.
      if (t) t->ShutdownInternalThread(true);
    }
  }
  // WaitFor: the next event of code wanted from t (others are dropped); false after 5 s.
  static bool WaitFor(MessageTransceiverThread& t, uint32 wanted, uint32 what = 0) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      uint32 code;
      MessageRef msg;
      // Empties the queue before sleeping, so an event that has already arrived is found without a
      // wait. A what of 0 accepts any Message, or none at all, as with the connect event.
      while (t.GetNextEventFromInternalThread(code, &msg) >= 0) {
        if (code == wanted && (what == 0 || (msg.IsValid() && msg->what == what))) return true;
      }
      // The 100 ms limit brings the loop back to its deadline check even when nothing wakes the
      // socket.
      pollfd p{t.GetOwnerWakeupSocket(), POLLIN, 0};
      (void)poll(&p, 1, 100);
    }
    return false;
  }
  // Goes through the transceiver thread in both directions, so the time includes handing the
  // message over and waking this thread as well as the network.
  static bool RoundTrip(MessageTransceiverThread& t) {
    MessageRef ping = GetMessageFromPool(PR_COMMAND_PING);
    return t.SendMessageToSessions(ping) == 0 &&
           WaitFor(t, MTT_EVENT_INCOMING_MESSAGE, PR_RESULT_PONG);
  }
};

void BM_FaderMoveToTenConsoles(benchmark::State& state) {
  Consoles consoles;
  testing::FramedTestClient writer;
  if (!consoles.ok || !writer.Connect(consoles.server.GetStoragePort())) {
    state.SkipWithError("consoles did not connect");
    return;
  }
  int one = 1;
  (void)setsockopt(writer.GetSocket(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::vector<double> each, all;
  for (auto _ : state) {
    Message set(PR_COMMAND_SETDATA);
    (void)set.AddMessage("fader", FaderValue(0));
    // Taken after the Message is built, so the samples start with the send.
    const Clock::time_point t0 = Clock::now();
    if (!writer.Send(set)) {
      state.SkipWithError("send failed");
      break;
    }
    // Marks consoles already counted, so a second update for one of them cannot stand in for a
    // console that is still waiting.
    bool got[kConsoles] = {};
    int left = kConsoles;
    std::vector<pollfd> fds;
    for (auto& t : consoles.threads) fds.push_back({t->GetOwnerWakeupSocket(), POLLIN, 0});
    // 5e6 microseconds, so a lost update fails the run after about 5 seconds and does not hang it.
    while (left > 0 && MicrosSince(t0) < 5e6) {
      (void)poll(fds.data(), fds.size(), 100);
      // Looks at every console after each poll without checking revents, and drains each queue
      // fully, so other events do not stay behind.
      for (int i = 0; i < kConsoles; i++) {
        uint32 code;
        MessageRef msg;
        while (consoles.threads[i]->GetNextEventFromInternalThread(code, &msg) >= 0) {
          if (code == MTT_EVENT_INCOMING_MESSAGE && !got[i] && msg.IsValid() &&
              msg->what == PR_RESULT_NODEDATA) {
            got[i] = true;
            // One sample per console, so 100 moves give 1,000 entries here. The list all gets one
            // per move, taken when the last console has it.
            each.push_back(MicrosSince(t0));
            left--;
          }
        }
      }
    }
    if (left > 0) {
      state.SkipWithError("a console missed the move");
      break;
    }
    all.push_back(MicrosSince(t0));
  }
  std::sort(each.begin(), each.end());
  std::sort(all.begin(), all.end());
  state.counters["fig:fader_to_console_median_us"] = Percentile(each, 50);
  state.counters["fig:fader_to_console_p99_us"] = Percentile(each, 99);
  state.counters["lim:fader_to_console_p99_us"] = 1000;
  state.counters["max:fader_to_console_p99_us"] = 1.0;
  state.counters["fig:fader_to_all_10_p99_us"] = Percentile(all, 99);
  state.counters["lim:fader_to_all_10_p99_us"] = 1000;
  state.counters["max:fader_to_all_10_p99_us"] = 1.0;
}

void BM_PingRoundTripThroughConsoles(benchmark::State& state) {
  Consoles consoles;
  if (!consoles.ok) {
    state.SkipWithError("consoles did not connect");
    return;
  }
  std::vector<double> samples;
  int next = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    if (!Consoles::RoundTrip(*consoles.threads[next])) {
      state.SkipWithError("round trip failed");
      break;
    }
    samples.push_back(MicrosSince(t0));
    // Takes the consoles in turn, one ping in flight at a time, so the samples cover all ten
    // threads and do not queue behind each other.
    next = (next + 1) % kConsoles;
  }
  std::sort(samples.begin(), samples.end());
  state.counters["fig:roundtrip_median_us"] = Percentile(samples, 50);
  state.counters["fig:roundtrip_p99_us"] = Percentile(samples, 99);
}

// The anchor for latencies: 64 bytes echoed by a thread over one loopback TCP connection.
void BM_LoopbackEcho(benchmark::State& state) {
  uint16 port = 0;
  const int listener = CreateAcceptingSocket(0, 1, &port, KORVEL_LOOPBACK_IP);
  const int client = Connect(KORVEL_LOOPBACK_IP, port);
  const int server = Accept(listener);
  CloseSocket(listener);
  if (client < 0 || server < 0) {
    state.SkipWithError("no loopback connection");
    return;
  }
  int one = 1;
  (void)setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  (void)setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // Sends back whatever each read returned, so a split message is still echoed in full. It ends
  // when the connection closes or a write falls short.
  std::thread echo([server] {
    char buf[64];
    while (true) {
      const ssize_t r = recv(server, buf, sizeof(buf), 0);
      if (r <= 0 || send(server, buf, static_cast<size_t>(r), MSG_NOSIGNAL) != r) break;
    }
  });
  std::vector<double> samples;
  char buf[64] = {};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    size_t got = 0;
    if (send(client, buf, sizeof(buf), MSG_NOSIGNAL) != sizeof(buf)) break;
    // TCP may deliver the 64 bytes in pieces, so the sample ends only when all of them are back.
    while (got < sizeof(buf)) {
      const ssize_t r = recv(client, buf + got, sizeof(buf) - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    samples.push_back(MicrosSince(t0));
  }
  (void)shutdown(client, SHUT_RDWR);
  // The shutdown above makes the echo thread's recv return 0, which ends its loop. Without it this
  // join would wait forever.
  echo.join();
  CloseSocket(client);
  CloseSocket(server);
  std::sort(samples.begin(), samples.end());
  // The lim: names match the fig: names of the ping and fader benchmarks, so the raw echo serves
  // as their limit.
  state.counters["lim:roundtrip_median_us"] = Percentile(samples, 50);
  // A move travels writer -> server -> console: two hops, like the echo's there and back.
  state.counters["lim:fader_to_console_median_us"] = Percentile(samples, 50);
  state.counters["lim:roundtrip_p99_us"] = Percentile(samples, 99);
}

// Most of the work in these benchmarks happens on other threads or in waiting, which this thread's
// CPU time would not show, hence the wall clock.
BENCHMARK(BM_FanOutThroughStorageServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FanOutPrebuiltFrameOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaderMoveToTenConsoles)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PingRoundTripThroughConsoles)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoopbackEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
