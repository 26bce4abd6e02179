// mixerd's OSC ports, figures only:
// - "/ping" round trips per second on loopback UDP through mixerd's server loop, beside a bare
//   UDP socket on a thread of its own that echoes the same datagram stream;
// - value updates fanned out to 100 UDP subscribers of one point: updates per second, and
//   "/got" datagrams delivered per second;
// - a slow TCP reader subscribed to a point that changes 1,000 times a second: the session's
//   queued bytes, its pending updates and the process's resident memory, printed every five
//   seconds over a minute (OSC_BENCH_SLOW_SECONDS sets the length).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/MixerServer.h"
#include "app/mixerd/OSCTCPSession.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "bench/BenchSupport.h"
#include "korvel/system/Log.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace {

using namespace vexo;
using Bytes = std::vector<uint8>;

// SubscribePacket spells out the same four slots by hand; the two must stay equal, or the updates
// would be for a point nobody subscribed to.
const ControlPointAddress kPoint(kz::Automation, kz::Active, kz::Duration, 1);

// The do-while writes at least one NUL, so a string that already fills its last word gets four
// more bytes: "/set" takes 8, and "/ping" also takes 8. The padding is worked out from the whole
// buffer, so b must hold a multiple of four bytes on entry.
void PutPadded(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  do {
    b.push_back(0);
  } while ((b.size() % 4) != 0);
}

Bytes PingPacket() {
  Bytes b;
  PutPadded(b, "/ping");
  PutPadded(b, ",");
  return b;
}

// "/subscribe" of kPoint: its address blob of four slots.
Bytes SubscribePacket() {
  // 12 bytes of name, 4 of tags, 4 of blob length and 8 of slots make 28. The blob is a multiple
  // of four by itself and needs no padding.
  Bytes b;
  PutPadded(b, "/subscribe");
  PutPadded(b, ",b");
  const int16 slots[] = {kz::Automation, kz::Active, kz::Duration, 1};
  b.insert(b.end(), {0, 0, 0, 8});
  for (int16 s : slots) {
    // The slot goes through uint16 before the shift, so that a negative token is split by its bit
    // pattern, high byte first.
    b.push_back(static_cast<uint8>(static_cast<uint16>(s) >> 8));
    b.push_back(static_cast<uint8>(s));
  }
  return b;
}

// mixerd's server with its frame session on a socket pair (the far end drained), the OSC UDP
// session and the OSC TCP factory on one port. Its own pulse makes the frame session report
// changes of kPoint when asked, samples the TCP sessions, and ends the loop on request.
class BenchOSCServer : public MixerServer {
 public:
  explicit BenchOSCServer(int frameSocket)
      : MixerServer(korvel::String(), korvel::String("bench"), frameSocket, 0xFFFFFFC7, 0, 0, 0,
                    0) {}

  status_t ReadyToRun() override {
    // The base class has to finish first: the search below looks for the frame session among the
    // sessions that exist by then. If none is found, _frames stays null and Pulse skips the
    // updates.
    if (MixerServer::ReadyToRun() != korvel::B_NO_ERROR) return korvel::B_ERROR;
    auto it = GetSessions();
    for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
      if (auto* f = dynamic_cast<SysexKZ700MixerSession*>(r->GetItemPointer())) _frames = f;
    }
    // Zero leaves the choice of port open. The same variable then goes to the TCP factory, so both
    // transports share one number.
    uint16 port = 0;
    if (AddOSCUDPSession(*this, port, korvel::String()) != korvel::B_NO_ERROR ||
        PutOSCTCPSessionFactory(*this, port, korvel::String()) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
    // Published last, because Running::Start takes a port other than zero as the sign that both
    // transports are in place.
    oscPort = port;
    return korvel::B_NO_ERROR;
  }
  // Times are in microseconds, so the initial interval of 1000 asks for a pulse every millisecond.
  // A changed interval counts from the next call.
  uint64 GetPulseTime(uint64 now, uint64) override { return now + pulseInterval; }
  void Pulse(uint64, uint64) override {
    // The request is seen at a pulse and the loop is ended from its own thread, so stopping takes
    // up to one pulse interval.
    if (stop) {
      EndServer();
      return;
    }
    // Reading and zeroing in one step keeps requests that another thread adds at the same moment.
    // Requests since the last pulse add up: three additions of 10 become 30 updates in one batch.
    const uint32 n = updatesWanted.exchange(0);
    if (n > 0 && _frames != nullptr) {
      _frames->BeginGatewayMessageReceivedBatch();
      for (uint32 i = 0; i < n; i++) {
        ControlPointValue v;
        // The counter goes up before each use, so successive updates carry different values and
        // none repeats the one before it.
        v.SetInt32(static_cast<int32>(++_value));
        SingleAddressSet a(kPoint);
        ListValueSet values(v);
        _frames->ControlPointsUpdated(a, values);
      }
      _frames->EndGatewayMessageReceivedBatch();
    }
    uint32 queued = 0, pending = 0;
    auto it = GetSessions();
    for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
      if (auto* t = dynamic_cast<OSCTCPSession*>(r->GetItemPointer())) {
        queued += t->GetQueuedBytes();
        pending += t->GetNumPendingUpdates();
      }
    }
    // The totals are built in locals and stored once, so a reader on another thread does not see a
    // half-finished sum.
    tcpQueuedBytes = queued;
    tcpPendingUpdates = pending;
  }

  // These atomics are how the benchmark thread and the server thread talk; sessions are touched on
  // the server thread while its loop runs.
  std::atomic<bool> stop{false};
  std::atomic<uint32> updatesWanted{0};
  std::atomic<uint32> tcpQueuedBytes{0};
  std::atomic<uint32> tcpPendingUpdates{0};
  std::atomic<uint16> oscPort{0};
  std::atomic<uint64> pulseInterval{1000};

 protected:
  // Supplies the session type that ReadyToRun searches for with its dynamic_cast.
  korvel::AbstractReflectSessionRef CreateMixerSession() override {
    return korvel::AbstractReflectSessionRef(
        new SysexKZ700MixerSession(korvel::String(), korvel::String("bench"), 0xFFFFFFC7));
  }

 private:
  // Borrowed from the server's session list, not owned; set in ReadyToRun and used in Pulse.
  SysexKZ700MixerSession* _frames = nullptr;
  uint32 _value = 0;
};

// The server on a thread, with the frame link's far end drained by another.
struct Running {
  std::unique_ptr<BenchOSCServer> server;
  std::thread loop, drain;
  int hubEnd = -1;
  std::atomic<bool> draining{true};

  bool Start() {
    korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_CRITICAL);
    int serverEnd = -1;
    if (korvel::CreateConnectedSocketPair(serverEnd, hubEnd, true) != korvel::B_NO_ERROR) {
      return false;
    }
    server.reset(new BenchOSCServer(serverEnd));
    loop = std::thread([this] { (void)server->ServerProcessLoop(); });
    drain = std::thread([this] {
      char buffer[65536];
      // The 50 ms timeout bounds how long the thread takes to notice that draining was cleared;
      // end of stream or a read error ends it too.
      while (draining) {
        pollfd p{hubEnd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(hubEnd, buffer, sizeof(buffer)) <= 0) break;
      }
    });
    // Waits up to about five seconds. If ReadyToRun fails, the port stays 0 and Start returns
    // false; the destructor still joins whatever was started.
    for (int i = 0; i < 5000 && server->oscPort == 0; i++) usleep(1000);
    return server->oscPort != 0;
  }
  // The order matters. The server loop ends while the drain thread still reads, so a full socket
  // cannot block its last writes. Cleanup runs once no other thread uses the server, and the hub
  // end is closed after its reader has been joined.
  ~Running() {
    if (server) server->stop = true;
    if (loop.joinable()) loop.join();
    draining = false;
    if (drain.joinable()) drain.join();
    if (server) server->Cleanup();
    korvel::CloseSocket(hubEnd);
  }
};

// Binding to port 0 lets the system pick a free port, which is handed back through port. A
// negative result means that no socket was made.
int LoopbackUDPSocket(uint16& port) {
  const int fd = korvel::CreateUDPSocket();
  if (fd >= 0) (void)korvel::BindUDPSocket(fd, 0, &port, korvel::KORVEL_LOOPBACK_IP);
  return fd;
}

// The buffer must hold 4096 bytes, whatever its real size. A timeout, an error and an empty
// datagram all give false.
bool ReceiveOne(int fd, char* buffer, int timeoutMs = 2000) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0 && korvel::ReceiveDataUDP(fd, buffer, 4096, false) > 0;
}

// ---- Ping round trips --------------------------------------------------------------------------

void BM_UDPPingThroughMixerd(benchmark::State& state) {
  Running run;
  uint16 mine = 0;
  const int fd = LoopbackUDPSocket(mine);
  if (!run.Start() || fd < 0) {
    state.SkipWithError("no server");
    return;
  }
  const Bytes ping = PingPacket();
  char buffer[4096];
  // One ping is in flight at a time, so the rate is the inverse of the round-trip time and not the
  // most the server could take.
  for (auto _ : state) {
    (void)korvel::SendDataUDP(fd, ping.data(), static_cast<uint32>(ping.size()), true,
                              korvel::KORVEL_LOOPBACK_IP, run.server->oscPort);
    if (!ReceiveOne(fd, buffer)) {
      state.SkipWithError("no pong");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("round trips");
  korvel::CloseSocket(fd);
}
// Wall-clock time is used because the work is done on other threads while this one sleeps in poll.
BENCHMARK(BM_UDPPingThroughMixerd)->UseRealTime();

// The floor: the same datagrams echoed by a bare socket on a thread of its own.
void BM_UDPPingBareEcho(benchmark::State& state) {
  uint16 echoPort = 0, mine = 0;
  const int echo = LoopbackUDPSocket(echoPort);
  const int fd = LoopbackUDPSocket(mine);
  std::atomic<bool> running{true};
  std::thread echoer([&] {
    char buffer[4096];
    while (running) {
      // The timeout lets the thread look at running again even when no datagram comes.
      pollfd p{echo, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint32 ip = 0;
      uint16 port = 0;
      const int32 n = korvel::ReceiveDataUDP(echo, buffer, sizeof(buffer), false, &ip, &port);
      if (n > 0) (void)korvel::SendDataUDP(echo, buffer, static_cast<uint32>(n), false, ip, port);
    }
  });
  const Bytes ping = PingPacket();
  char buffer[4096];
  for (auto _ : state) {
    (void)korvel::SendDataUDP(fd, ping.data(), static_cast<uint32>(ping.size()), true,
                              korvel::KORVEL_LOOPBACK_IP, echoPort);
    if (!ReceiveOne(fd, buffer)) {
      state.SkipWithError("no echo");
      break;
    }
  }
  // The echo thread is joined before its socket is closed, since it polls that descriptor until it
  // ends.
  running = false;
  echoer.join();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("round trips");
  korvel::CloseSocket(fd);
  korvel::CloseSocket(echo);
}
BENCHMARK(BM_UDPPingBareEcho)->UseRealTime();

// ---- Fan-out to 100 subscribers ----------------------------------------------------------------

void BM_UDPFanOutTo100Subscribers(benchmark::State& state) {
  constexpr int kSubscribers = 100;
  Running run;
  if (!run.Start()) {
    state.SkipWithError("no server");
    return;
  }
  // An update waits for the next pulse, so a 200 microsecond interval cuts that wait from up to a
  // millisecond to a fifth of it.
  run.server->pulseInterval = 200;
  std::vector<int> fds;
  const Bytes subscribe = SubscribePacket();
  const Bytes ping = PingPacket();
  char buffer[4096];
  for (int i = 0; i < kSubscribers; i++) {
    uint16 port = 0;
    fds.push_back(LoopbackUDPSocket(port));
    // The subscription is in place once the ping behind it is answered.
    (void)korvel::SendDataUDP(fds.back(), subscribe.data(), static_cast<uint32>(subscribe.size()),
                              true, korvel::KORVEL_LOOPBACK_IP, run.server->oscPort);
    (void)korvel::SendDataUDP(fds.back(), ping.data(), static_cast<uint32>(ping.size()), true,
                              korvel::KORVEL_LOOPBACK_IP, run.server->oscPort);
    if (!ReceiveOne(fds.back(), buffer)) {
      state.SkipWithError("no subscription");
      break;
    }
  }
  for (auto _ : state) {
    // One change is asked for, then each subscriber's socket is read, so a normal pass ends with
    // the update delivered to 100 sockets before the next is requested.
    run.server->updatesWanted = 1;
    for (int fd : fds) {
      if (!ReceiveOne(fd, buffer)) {
        state.SkipWithError("an update did not arrive");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Items count updates, while this counter counts datagrams: 50 updates per second would show as
  // 5,000 here.
  state.counters["got_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSubscribers,
                         benchmark::Counter::kIsRate);
  state.SetLabel("updates to 100 subscribers");
  for (int fd : fds) korvel::CloseSocket(fd);
}
BENCHMARK(BM_UDPFanOutTo100Subscribers)->UseRealTime();

// ---- A slow TCP reader --------------------------------------------------------------------------

long ResidentKiB() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long size = 0, resident = 0;
  const int got = fscanf(f, "%ld %ld", &size, &resident);
  fclose(f);
  // The first two fields of statm are total and resident size in pages. With 4096-byte pages the
  // factor is 4, so 2,500 pages give 10,000 KiB. A failure gives -1, which cannot raise a maximum
  // that starts at 0.
  return (got == 2) ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

void BM_SlowTCPReaderWithBusySubscription(benchmark::State& state) {
  const char* secondsText = getenv("OSC_BENCH_SLOW_SECONDS");
  // An unset variable, text that is not a number, zero and negative values all fall back to 60.
  const int seconds = (secondsText != nullptr && atoi(secondsText) > 0) ? atoi(secondsText) : 60;
  for (auto _ : state) {
    Running run;
    if (!run.Start()) {
      state.SkipWithError("no server");
      break;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The receive buffer is shrunk before connect, so the small window holds from the start and
    // unread data backs up into the server's session, not into this socket.
    const int small = 4096;
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(run.server->oscPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      state.SkipWithError("no connection");
      close(fd);
      break;
    }
    const Bytes subscribe = SubscribePacket();
    // Over TCP the packet follows a four-byte length, high byte first. The 28 bytes of the
    // subscription fit in the last one; a packet above 255 bytes would need the others.
    Bytes framed = {0, 0, 0, static_cast<uint8>(subscribe.size())};
    framed.insert(framed.end(), subscribe.begin(), subscribe.end());
    (void)send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
    long maxResident = 0;
    uint32 maxQueued = 0, maxPending = 0;
    uint64 bytesRead = 0;
    const uint64 start = korvel::GetRunTime64();
    uint64 nextReport = start + 5000000;
    char buffer[256];
    // 1,000 changes a second; the reader takes 256 bytes every 10 ms.
    while (korvel::GetRunTime64() < start + static_cast<uint64>(seconds) * 1000000) {
      // Added and not assigned, so requests that the server's pulse has not yet taken are kept.
      run.server->updatesWanted += 10;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) bytesRead += static_cast<uint64>(n);
      }
      // These are samples from the server's pulses, read one after the other, so the two may come
      // from neighbouring pulses.
      const uint32 queued = run.server->tcpQueuedBytes;
      const uint32 pending = run.server->tcpPendingUpdates;
      const long resident = ResidentKiB();
      if (queued > maxQueued) maxQueued = queued;
      if (pending > maxPending) maxPending = pending;
      if (resident > maxResident) maxResident = resident;
      const uint64 now = korvel::GetRunTime64();
      if (now >= nextReport) {
        printf("  slow TCP reader at %3llu s: %6u bytes queued, %u pending updates, %ld KiB "
               "resident, %llu bytes read\n",
               static_cast<unsigned long long>((now - start) / 1000000),
               static_cast<unsigned>(queued), static_cast<unsigned>(pending), resident,
               static_cast<unsigned long long>(bytesRead));
        fflush(stdout);
        // Moves on from the planned time and not from now, so a late report does not push back the
        // ones after it.
        nextReport += 5000000;
      }
    }
    close(fd);
    state.counters["max_queued_bytes"] = maxQueued;
    state.counters["max_pending_updates"] = maxPending;
    state.counters["max_resident_KiB"] = static_cast<double>(maxResident);
    state.counters["bytes_read"] = static_cast<double>(bytesRead);
  }
}
// One iteration is enough, as the loop inside it runs for the whole chosen length.
BENCHMARK(BM_SlowTCPReaderWithBusySubscription)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::RunBenchmarkMain(argc, argv); }
