// The rig under load, faults and hostile peers: the daemons of one simulator instance, started
// by startall as a show starts them, driven by console-like clients while each daemon in turn is
// killed and started again and hostile peers connect. The command tool fires a cue every second. It
// measures what the rig promises and fails when a promise breaks.
//
// Settings (environment): VIRTUALKZ_SOAK_SECONDS, the length of the loaded run (default 40, the
// short form that runs with every test pass; scripts/soak sets it from its minutes),
// VIRTUALKZ_SOAK_CLIENTS (default 5), VIRTUALKZ_SOAK_OUT (a folder for soak.csv and soak.png;
// default: none written). All traffic stays on loopback, on the instance's ports.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/gateways/TableAddressSet.h"
#include "app/mixerd/OSCTransportTestSupport.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "app/simulator/SoakPlot.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::uint16;
using korvel::uint32;
using testing::NowMillis;
using testing::VirtualKZRun;

constexpr int kFaders = 32;
constexpr int kRing = 1 << 14;
constexpr int kTickMs = 10;  // the writer's 100 Hz

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return (v != nullptr && atoi(v) > 0) ? atoi(v) : fallback;
}

// The points the writer moves: 32 that mixerd itself holds (the frames' fader law would round a
// rising sequence number, so points that keep a value exactly carry it).
ControlPointAddress Point(int i) {
  return ControlPointAddress(kz::System, kz::Label, static_cast<korvel::int16>(i));
}

// A framed connection read without blocking: whole frames only, so a slow peer never desyncs it.
class Link {
 public:
  ~Link() { Close(); }
  bool Connect(uint16 port) {
    Close();
    _sock = korvel::Connect(korvel::Inet_AtoN("127.0.0.1"), port, nullptr, nullptr, false, 1000000);
    _buffer.clear();
    return _sock >= 0;
  }
  void Close() {
    if (_sock >= 0) korvel::CloseSocket(_sock);
    _sock = -1;
  }
  bool IsOpen() const { return _sock >= 0; }
  bool Send(const korvel::Message& msg) {
    std::vector<korvel::uint8> frame(8 + msg.FlattenedSize());
    korvel::WriteLE32(frame.data(), msg.FlattenedSize());
    korvel::WriteLE32(frame.data() + 4, static_cast<uint32>(korvel::MESSAGE_ENCODING_DEFAULT));
    msg.Flatten(frame.data() + 8);
    size_t at = 0;
    while (at < frame.size()) {
      const ssize_t w = send(_sock, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
      if (w <= 0) return false;
      at += static_cast<size_t>(w);
    }
    return true;
  }
  // The next whole message within timeoutMs; null on time-out. closed is set when the peer
  // closed the link or sent a frame that cannot be read.
  korvel::MessageRef Next(int timeoutMs, bool& closed) {
    closed = false;
    const long long end = NowMillis() + timeoutMs;
    while (true) {
      if (_buffer.size() >= 8) {
        const uint32 length = korvel::ReadLE32(_buffer.data());
        if (length > 64 * 1024 * 1024) {
          closed = true;
          return korvel::MessageRef();
        }
        if (_buffer.size() >= 8 + length) {
          korvel::ByteBufferRef body = korvel::GetByteBufferFromPool(length, _buffer.data() + 8);
          korvel::uint8 header[8];
          memcpy(header, _buffer.data(), 8);
          _buffer.erase(_buffer.begin(), _buffer.begin() + 8 + length);
          korvel::MessageRef msg = _decoder.UnflattenMessage(body, header);
          if (!msg.IsValid()) closed = true;
          return msg;
        }
      }
      const long long left = end - NowMillis();
      if (left <= 0) return korvel::MessageRef();
      pollfd p{_sock, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return korvel::MessageRef();
      korvel::uint8 chunk[65536];
      const ssize_t n = recv(_sock, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        closed = true;
        return korvel::MessageRef();
      }
      _buffer.insert(_buffer.end(), chunk, chunk + n);
    }
  }
  int GetSocket() const { return _sock; }

 private:
  int _sock = -1;
  std::vector<korvel::uint8> _buffer;
  korvel::MessageIOGateway _decoder;
};

// The points the OSC senders move, beside the writer's.
constexpr int kOSCPoints = 2;

korvel::MessageRef Subscription(int first = 0, int count = kFaders) {
  ListAddressSet set;
  for (int i = first; i < first + count; i++) (void)set.AddAddress(Point(i));
  return testing::Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &set);
}

long long NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A loop of its own on a thread between Start and Stop; a derived class calls Stop in its
// destructor, before its members go.
class SoakThread {
 public:
  virtual ~SoakThread() = default;
  void Start() {
    _running = true;
    _thread = std::thread([this] { Run(); });
  }
  void Stop() {
    _running = false;
    if (_thread.joinable()) _thread.join();
  }

 protected:
  virtual void Run() = 0;
  bool Running() const { return _running; }

 private:
  std::thread _thread;
  std::atomic<bool> _running{false};
};

// What the writer has sent: the last sequence number and when each was sent.
struct WriterState {
  std::atomic<long long> last{0};
  std::atomic<long long> sentAt[kRing];
  std::atomic<bool> paused{false};
  // Set by the writer during a pause once mixerd has answered a ping sent after the last set
  // (so that the set was applied, not lost with a killed server).
  std::atomic<bool> confirmed{false};
  WriterState() {
    for (auto& t : sentAt) t = 0;
  }
};

// One console-like client of mixerd on its own thread: subscribes the points of one writer (the
// count points from first), keeps the latest value of each, counts updates and values that went
// backwards, records move latencies, and connects again whenever its link drops.
class SoakClient : public SoakThread {
 public:
  SoakClient(uint16 port, const WriterState& writer, int first = 0, int count = kFaders)
      : _port(port), _writer(writer), _first(first), _count(std::min(count, kFaders)) {
    for (auto& v : _latest) v = 0;
  }
  ~SoakClient() override { Stop(); }
  bool HoldsExactly(long long value) const {
    for (int i = 0; i < _count; i++) {
      if (_latest[i].load() != value) return false;
    }
    return true;
  }
  long long Updates() const { return _updates; }
  long long Backwards() const { return _backwards; }
  long long Reconnects() const { return _reconnects; }
  long long Resets() const { return _resets; }
  std::vector<double> TakeLatencies() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<double> out;
    out.swap(_latencies);
    return out;
  }

 private:
  void Run() override {
    Link link;
    bool subscribed = false;
    while (Running()) {
      if (!link.IsOpen()) {
        if (!link.Connect(_port) || !link.Send(*Subscription(_first, _count))) {
          link.Close();
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        if (subscribed) _reconnects++;
        subscribed = true;
      }
      bool closed = false;
      const korvel::MessageRef msg = link.Next(100, closed);
      if (closed) {
        link.Close();
        continue;
      }
      if (!msg.IsValid() || msg->what != MIXER_REPLY_VALUES_UPDATED) continue;
      const long long now = NowMicros();
      const std::vector<ControlPointAddress> addresses = testing::AddressesOf(*msg());
      const std::vector<ControlPointValue> values =
          testing::ValuesOf(*msg(), static_cast<uint32>(addresses.size()));
      for (size_t i = 0; i < addresses.size() && i < values.size(); i++) {
        const int index = addresses[i].GetSlot(2) - _first;
        if (addresses[i].GetSlot(1) != kz::Label || index < 0 || index >= _count) continue;
        // Unset, or a default label of a server that started again: not one of the writer's.
        const korvel::String text =
            (values[i].GetType() == CPV_TYPE_STRING) ? values[i].GetString() : korvel::String();
        if (text.IsEmpty() || strspn(text.Cstr(), "0123456789") != text.Length()) {
          _resets++;
          continue;
        }
        const long long seq = atoll(text.Cstr());
        _updates++;
        if (seq < _latest[index].load()) {
          if (_backwards++ == 0) {
            printf("soak: a client saw %lld after %lld\n", seq, _latest[index].load());
          }
        }
        _latest[index] = seq;
        const long long sent = _writer.sentAt[seq % kRing].load();
        if (index == 0 && sent > 0 && now >= sent) {
          std::lock_guard<std::mutex> lock(_mutex);
          _latencies.push_back(static_cast<double>(now - sent) / 1000.0);
        }
      }
    }
  }
  uint16 _port;
  const WriterState& _writer;
  int _first;
  int _count;
  std::atomic<long long> _latest[kFaders];
  std::atomic<long long> _updates{0};
  std::atomic<long long> _backwards{0};
  std::atomic<long long> _reconnects{0};
  std::atomic<long long> _resets{0};
  std::mutex _mutex;
  std::vector<double> _latencies;
};

// The writer: every 10 ms one set of all 32 points to the next sequence number.
class SoakWriter : public SoakThread {
 public:
  SoakWriter(uint16 port, WriterState& state) : _port(port), _state(state) {}
  ~SoakWriter() override { Stop(); }

 private:
  void Run() override {
    Link link;
    long long next = NowMillis();
    while (Running()) {
      next += kTickMs;
      const long long wait = next - NowMillis();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      if (_state.paused) {
        if (!_state.confirmed) _state.confirmed = Confirm(link);
        continue;
      }
      _state.confirmed = false;
      if (!link.IsOpen() && !link.Connect(_port)) continue;
      const long long seq = _state.last + 1;
      _state.sentAt[seq % kRing] = NowMicros();
      if (!Write(link, seq)) {
        link.Close();
        continue;
      }
      _state.last = seq;
      // Replies (none are asked for) are read away so that the link never backs up.
      bool closed = false;
      while (link.Next(0, closed).IsValid()) {
      }
      if (closed) link.Close();
    }
  }

  static bool Write(Link& link, long long seq) {
    ListAddressSet addresses;
    ListValueSet values;
    for (int i = 0; i < kFaders; i++) {
      (void)addresses.AddAddress(Point(i));
      ControlPointValue v;
      v.SetString(std::to_string(seq).c_str());
      (void)values.AddValue(v);
    }
    return link.Send(*testing::Command(MIXER_COMMAND_SET_VALUES, &addresses, &values));
  }
  // A ping after the last set and its pong; without one, connects again and sets the last value
  // once more (mixerd may have lost it), until confirmed or a second has passed.
  bool Confirm(Link& link) {
    if (!link.IsOpen() && (!link.Connect(_port) || !Write(link, _state.last))) {
      link.Close();
      return false;
    }
    korvel::Message ping(korvel::PR_COMMAND_PING);
    if (!link.Send(ping)) {
      link.Close();
      return false;
    }
    const long long end = NowMillis() + 1000;
    while (NowMillis() < end) {
      bool closed = false;
      const korvel::MessageRef msg = link.Next(100, closed);
      if (closed) break;
      if (msg.IsValid() && msg->what == korvel::PR_RESULT_PONG) return true;
    }
    link.Close();
    return false;
  }

  uint16 _port;
  WriterState& _state;
};

using SoakClients = std::vector<std::unique_ptr<SoakClient>>;

// Pauses the writer of state and waits until it has confirmed its last value, then until every
// client of it holds exactly that value. false, with a test failure naming who, when either does
// not come within 10 s. The writer stays paused.
bool PauseAndHold(WriterState& state, const SoakClients& clients, const char* who,
                  long long start) {
  state.confirmed = false;
  state.paused = true;
  const bool confirmed = testing::Eventually([&] { return state.confirmed.load(); }, 10000);
  EXPECT_TRUE(confirmed) << "mixerd did not answer " << who << " within 10 s at "
                         << (NowMillis() - start) << " ms";
  const long long last = state.last;
  const bool held = testing::Eventually(
      [&] {
        for (auto& c : clients) {
          if (!c->HoldsExactly(last)) return false;
        }
        return true;
      },
      10000);
  EXPECT_TRUE(held) << "clients do not hold the latest value " << last << " of " << who << " at "
                    << (NowMillis() - start) << " ms";
  return held;
}

// An OSC device on its own thread: every 10 ms a "/set" of one point to the next sequence number
// through mixerd's OSC port, over UDP or over TCP. While paused it sets the last value once more
// and pings until the pong comes back: the set before it was then applied.
class OSCSender : public SoakThread {
 public:
  OSCSender(uint16 port, bool tcp, int index, WriterState& state)
      : _port(port), _tcp(tcp), _index(index), _state(state) {}
  ~OSCSender() override { Stop(); }
  long long Sent() const { return _sent; }

 private:
  void Run() override {
    long long next = NowMillis();
    while (Running()) {
      next += kTickMs;
      const long long wait = next - NowMillis();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      if (_tcp && !_stream) {
        _stream.reset(new testing::OSCTCPClient);
        if (!_stream->Connect(_port)) {
          _stream.reset();
          continue;
        }
      }
      if (_state.paused) {
        if (!_state.confirmed) _state.confirmed = Confirm();
        continue;
      }
      _state.confirmed = false;
      const long long seq = _state.last + 1;
      _state.sentAt[seq % kRing] = NowMicros();
      if (!Send(SetTo(seq))) continue;
      _state.last = seq;
      _sent++;
    }
  }
  testing::Bytes SetTo(long long seq) const {
    const korvel::int16 index = static_cast<korvel::int16>(_index);
    return testing::Message("/set", ",bs",
                            testing::Concat({testing::AddressBlob({kz::System, kz::Label, index}),
                                             testing::Text(std::to_string(seq))}));
  }
  bool Send(const testing::Bytes& packet) {
    if (!_tcp) return _datagrams.Send(packet, _port);
    if (_stream->Send(packet)) return true;
    _stream.reset();
    return false;
  }
  bool Confirm() {
    const std::string text = "confirm " + std::to_string(++_pings);
    if (!Send(SetTo(_state.last)) || !Send(testing::PingWith(text))) return false;
    const testing::Bytes pong = testing::PongWith(text);
    const long long end = NowMillis() + 1000;
    while (NowMillis() < end) {
      // Pongs of earlier pings that came too late are passed over.
      if ((_tcp ? _stream->Receive(1000) : _datagrams.Receive(100)) == pong) return true;
    }
    // A stream read that timed out may have stopped inside a packet: start a fresh one.
    if (_tcp) _stream.reset();
    return false;
  }

  uint16 _port;
  bool _tcp;
  int _index;
  WriterState& _state;
  testing::OSCPeer _datagrams;
  std::unique_ptr<testing::OSCTCPClient> _stream;
  long long _pings = 0;
  std::atomic<long long> _sent{0};
};

// Malformed OSC packets, one of each kind the receiving end must refuse: cut short, lying sizes,
// broken tags, strings that do not end, bundles that nest deep or lie about their elements. The
// address blob names a point nobody watches.
std::vector<testing::Bytes> MalformedOSC() {
  using testing::BE32;
  using testing::Bytes;
  using testing::Concat;
  using testing::Text;
  const Bytes address = testing::AddressBlob({kz::System, kz::Label, kFaders + kOSCPoints});
  Bytes deep = testing::Message("/ping", ",s", Text("deep"));
  for (int i = 0; i < 100; i++) deep = testing::Bundle(OSCTT_Immediately(), {deep});
  const Bytes bundleHead = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
  return {
      Bytes(),
      Bytes({'/', 's', 'e'}),
      Bytes({'/', 's', 'e', 't', 'x', 'x', 'x', 'x'}),
      Concat({Text("set"), Text(",bs"), address, Text("x")}),
      Concat({Text("/set"), Text("bs"), address, Text("x")}),
      Text("/set"),
      testing::Message("/set", ",bi", Concat({BE32(400), BE32(1)})),
      testing::Message("/set", ",bi", address),
      testing::Message("/set", ",bs", Concat({address, Bytes({'a', 'b', 'c', 'd'})})),
      testing::Message("/set", ",bx", Concat({address, BE32(1)})),
      Concat({Text("/set"), Bytes({',', 'b', 's', 's'})}),
      testing::Message("/s[et", ",bs", Concat({address, Text("x")})),
      testing::Message("/nosuch/method", ",i", BE32(1)),
      Concat({bundleHead, BE32(0)}),
      Concat({bundleHead, BE32(0), BE32(1), BE32(0x7FFFFFF0u), Text("/ping")}),
      Concat({bundleHead, BE32(0), BE32(1), BE32(6), Text("/ping")}),
      deep,
      Bytes(3000, 'x'),
  };
}

// A flood of malformed OSC datagrams to mixerd's OSC port from one peer, as fast as the socket
// takes them: the table's packets in turn, each followed by random bytes of a random length.
class OSCFlood : public SoakThread {
 public:
  explicit OSCFlood(uint16 port) : _port(port), _packets(MalformedOSC()) {}
  ~OSCFlood() override { Stop(); }
  long long Sent() const { return _sent; }

 private:
  void Run() override {
    std::mt19937 random(_port);
    for (size_t i = 0; Running(); i++) {
      testing::Bytes noise(1 + random() % 2100);
      for (auto& b : noise) b = static_cast<korvel::uint8>(random());
      _sent += _peer.Send(_packets[i % _packets.size()], _port) ? 1 : 0;
      _sent += _peer.Send(noise, _port) ? 1 : 0;
    }
  }

  uint16 _port;
  std::vector<testing::Bytes> _packets;
  testing::OSCPeer _peer;
  std::atomic<long long> _sent{0};
};

// Fires a cue every second with the command tool (its relay on a port of this run, towards the
// instance's servers) and counts the invocations that succeeded.
class CueFirer : public SoakThread {
 public:
  CueFirer(uint32 instance, const std::string& folder)
      : _instance(instance), _log(folder + "/relay.log"), _relayPort(testing::FreePort()) {}
  ~CueFirer() override {
    Stop();
    // The relay runs until it is told to end: the one this run started, by its process id.
    std::ifstream in(_log);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "vtdo relay (pid ";
    const size_t at = log.find(key);
    const pid_t relay = (at == std::string::npos) ? 0 : atoi(log.c_str() + at + key.size());
    if (relay > 0) {
      kill(relay, SIGTERM);
      if (!testing::Eventually([&] { return testing::IsGone(relay); }, 2000)) kill(relay, SIGKILL);
    }
  }
  long long Fired() const { return _fired; }
  long long Failed() const { return _failed; }

 private:
  void Run() override {
    for (long long next = NowMillis() + 1000; Running(); next += 1000) {
      while (Running() && NowMillis() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!Running()) break;
      VirtualKZRun go({"127.0.0.1", "go"},
                      {"VTDO_RELAY_PORT=" + std::to_string(_relayPort),
                       "VTDO_INSTANCE=" + std::to_string(_instance), "VTDO_RELAY_LOG=" + _log},
                      VTDO_EXECUTABLE);
      ((go.WaitExit(5000) == 0) ? _fired : _failed)++;
    }
  }

  uint32 _instance;
  std::string _log;
  uint16 _relayPort;
  std::atomic<long long> _fired{0};
  std::atomic<long long> _failed{0};
};

// What /proc tells of one process: resident memory (KiB), open descriptors, CPU ticks.
struct ProcessFigures {
  long rssKiB = -1;
  long fds = -1;
  long long cpuTicks = -1;
};

ProcessFigures FiguresOf(pid_t pid) {
  ProcessFigures f;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream status(base + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) f.rssKiB = atol(line.c_str() + 6);
  }
  if (DIR* d = opendir((base + "/fd").c_str())) {
    f.fds = 0;
    while (dirent* e = readdir(d)) f.fds += (e->d_name[0] != '.') ? 1 : 0;
    closedir(d);
  }
  const std::string all = korvel::testing::ReadProcFile(base + "/stat");
  const size_t paren = all.rfind(')');
  if (paren != std::string::npos) {
    std::istringstream rest(all.substr(paren + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && (rest >> field); i++) {
      if (i == 14) utime = atoll(field.c_str());
      if (i == 15) stime = atoll(field.c_str());
    }
    f.cpuTicks = utime + stime;
  }
  return f;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1.0;
  std::sort(v.begin(), v.end());
  const size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  return v[at];
}

// The daemons of the rig: slot in the execution area, name, and the words startall ran it with.
struct Daemon {
  uint32 slot;
  std::string name;
  std::vector<std::string> words;
  pid_t pid = 0;
  int kills = 0;
  long rssAfterWarmUp = -1;  // the first sample after the warm-up
  long rssLast = -1;
};

// The words of "  Running:  [<executable> <words>]" for name in startall's output.
std::vector<std::string> RunningWords(const std::string& out, const std::string& name) {
  const std::string lead = std::string("  Running:  [") + VIRTUALKZ_EXECUTABLE + " " + name + " ";
  const size_t at = out.find(lead);
  if (at == std::string::npos) return {};
  const size_t end = out.find(']', at);
  std::istringstream words(
      out.substr(at + lead.size() - name.size() - 1, end - (at + lead.size() - name.size() - 1)));
  std::vector<std::string> list;
  for (std::string w; words >> w;) list.push_back(w);
  return list;
}

// The soaks load the whole machine, so they take turns: each holds an exclusive lock on a file
// beside the test program for as long as it runs (released when its descriptor closes).
class SoakTurn {
 public:
  SoakTurn() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string path = (n > 0) ? std::string(exe, static_cast<size_t>(n)) : std::string();
    const size_t slash = path.rfind('/');
    path = ((slash != std::string::npos) ? path.substr(0, slash) : std::string(".")) + "/.soak-turn";
    _fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_fd >= 0) (void)flock(_fd, LOCK_EX);
  }
  ~SoakTurn() {
    if (_fd >= 0) close(_fd);
  }
  SoakTurn(const SoakTurn&) = delete;
  SoakTurn& operator=(const SoakTurn&) = delete;

 private:
  int _fd = -1;
};

class VirtualKZSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    _turn.reset(new SoakTurn);
    ASSERT_FALSE(_support.Path().empty());
    // 2,000 idle connections need descriptors on this side too.
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      (void)setrlimit(RLIMIT_NOFILE, &r);
    }
    ASSERT_EQ(0, InstallTableAddressSetPool());
  }
  void TearDown() override {
    if (_started) {
      VirtualKZRun stop({"stopall", _key.Word(), "supportdir=" + _support.Path() + "/support"});
      (void)stop.WaitExit(30000);
    }
  }

  // Starts every daemon of a free instance as startall does and waits until each has its slot.
  void StartRig() {
    _instance = testing::FreeInstance();
    ASSERT_NE(0u, _instance) << "no simulator instance has free ports";
    _ports = kzgrxd::GetInstancePorts(_instance);
    _logs = _support.Path() + "/logs";
    ASSERT_EQ(0, mkdir(_logs.c_str(), 0700));
    VirtualKZRun start({"startall", _key.Word(), "instance=" + std::to_string(_instance),
                        "supportdir=" + _support.Path() + "/support", "logdir=" + _logs});
    ASSERT_EQ(0, start.WaitExit(30000)) << start.Output();
    _started = true;
    const std::string out = start.Output();
    _daemons = {{0, "kztcpcomd", {}}, {1, "mixerd", {}}, {2, "cued", {}}, {4, "kzpraxemu", {}}};
    for (Daemon& d : _daemons) {
      d.words = RunningWords(out, d.name);
      ASSERT_FALSE(d.words.empty()) << d.name << "\n" << out;
    }
    _area.reset(new testing::ExecutionArea(_key.Pids()));
    ASSERT_TRUE(_area->IsOk());
    for (Daemon& d : _daemons) {
      ASSERT_TRUE(testing::Eventually([&] { return _area->Pid(d.slot) != 0; }, 30000)) << d.name;
      d.pid = static_cast<pid_t>(_area->Pid(d.slot));
    }
    ASSERT_TRUE(testing::Eventually([&] { return !testing::PortIsFree(_ports.mixerd); }, 30000));
  }

  // Kills a daemon with SIGKILL and starts it again with startall's words; its new process id.
  bool KillAndRestart(Daemon& d) {
    if (kill(d.pid, SIGKILL) != 0) return false;
    if (!testing::Eventually([&] { return testing::IsGone(d.pid); }, 10000)) return false;
    d.kills++;
    VirtualKZRun again(d.words);
    if (again.WaitExit(10000) != 0) printf("soak: %s", again.Output().c_str());
    const pid_t old = d.pid;
    if (!testing::Eventually(
            [&] {
              const pid_t now = static_cast<pid_t>(_area->Pid(d.slot));
              return now != 0 && now != old && !testing::IsGone(now);
            },
            15000)) {
      return false;
    }
    d.pid = static_cast<pid_t>(_area->Pid(d.slot));
    return true;
  }

  bool AllAlive() {
    for (const Daemon& d : _daemons) {
      if (testing::IsGone(d.pid)) return false;
    }
    return true;
  }

  testing::PrivateKey _key;
  std::unique_ptr<SoakTurn> _turn;  // held from SetUp to the end of the test
  testing::PrivateFolder _support;
  uint32 _instance = 0;
  kzgrxd::InstancePorts _ports{};
  std::string _logs;
  bool _started = false;
  std::vector<Daemon> _daemons;
  std::unique_ptr<testing::ExecutionArea> _area;
};

// A peer that lies about a frame's length, then one that sends random bytes: each must be
// dropped while the others are served. true when the server closed both.
bool HostilePeersAreDropped(uint16 port) {
  testing::MixerTestClient liar;
  if (!liar.Connect(port)) return false;
  korvel::uint8 header[8];
  korvel::WriteLE32(header, 0x7FFFFFF0u);
  korvel::WriteLE32(header + 4, static_cast<uint32>(korvel::MESSAGE_ENCODING_DEFAULT));
  if (!liar.SendBytes(header, sizeof(header)) || !liar.WaitForClose(10000)) return false;
  testing::MixerTestClient noise;
  if (!noise.Connect(port)) return false;
  std::mt19937 random(port);
  std::vector<korvel::uint8> bytes(64 * 1024);
  for (auto& b : bytes) b = static_cast<korvel::uint8>(random());
  (void)noise.SendBytes(bytes.data(), bytes.size());
  return noise.WaitForClose(10000);
}

TEST_F(VirtualKZSoak, TheRigKeepsServingUnderLoadFaultsAndHostilePeers) {
  const int seconds = EnvInt("VIRTUALKZ_SOAK_SECONDS", 40);
  const int clients = EnvInt("VIRTUALKZ_SOAK_CLIENTS", 5);
  const int samplePeriodMs = (seconds >= 300) ? 10000 : 2000;
  const char* outDir = getenv("VIRTUALKZ_SOAK_OUT");
  ASSERT_NO_FATAL_FAILURE(StartRig());

  WriterState state;
  SoakWriter writer(_ports.mixerd, state);
  SoakClients all;
  for (int i = 0; i < clients; i++) all.emplace_back(new SoakClient(_ports.mixerd, state));

  CueFirer cues(_instance, _support.Path());
  // One client first: the figures to set the loaded ones beside.
  all[0]->Start();
  writer.Start();
  cues.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const std::vector<double> single = all[0]->TakeLatencies();
  const long long singleUpdates = all[0]->Updates();
  for (int i = 1; i < clients; i++) all[i]->Start();

  struct Sample {
    long long ms;
    std::vector<ProcessFigures> daemons;
    double latencyMedian, latency99;
    long long updates;
  };
  std::vector<Sample> samples;
  std::vector<SoakFault> faults;
  std::vector<double> loaded;
  int pauses = 0, pausesHeld = 0;
  bool recoveredEveryKill = true;
  bool hostileDropped = true;
  bool idleServed = true;
  const long long start = NowMillis();
  const long long end = start + static_cast<long long>(seconds) * 1000;
  // The faults, one after another, spread over the middle of the run.
  const std::vector<std::string> plan = {"kill mixerd",     "kill cued",     "kill kzpraxemu",
                                         "kill kztcpcomd",  "silent reader", "hostile peers",
                                         "idle connections"};
  size_t nextFault = 0;
  std::vector<int> idle;
  long long idleSince = -1;
  Link silent;
  long long lastUpdates = 0;
  long long nextSample = start + samplePeriodMs;
  while (NowMillis() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(samplePeriodMs / 2));
    // The writer pauses: every client must then hold exactly its latest values.
    pauses++;
    pausesHeld += PauseAndHold(state, all, "the writer", start) ? 1 : 0;
    state.paused = false;

    if (NowMillis() >= nextSample) {
      nextSample += samplePeriodMs;
      Sample s;
      s.ms = NowMillis() - start;
      for (Daemon& d : _daemons) {
        s.daemons.push_back(FiguresOf(d.pid));
        d.rssLast = s.daemons.back().rssKiB;
        // The faults fill the run from its first fifth to its half; memory is measured from the
        // first sample after six tenths (the warm-up behind the faults) to the end.
        if (d.rssAfterWarmUp < 0 && s.ms > seconds * 600) {
          d.rssAfterWarmUp = d.rssLast;
        }
      }
      std::vector<double> window;
      for (auto& c : all) {
        std::vector<double> l = c->TakeLatencies();
        window.insert(window.end(), l.begin(), l.end());
      }
      loaded.insert(loaded.end(), window.begin(), window.end());
      s.latencyMedian = Percentile(window, 0.5);
      s.latency99 = Percentile(window, 0.99);
      long long updates = 0;
      for (auto& c : all) updates += c->Updates();
      s.updates = updates - lastUpdates;
      lastUpdates = updates;
      samples.push_back(s);
    }

    // The idle connections go again after two samples: the memory they held must come back.
    const long long elapsed = NowMillis() - start;
    if (idleSince >= 0 && elapsed > idleSince + 2 * samplePeriodMs) {
      for (int sock : idle) korvel::CloseSocket(sock);
      idle.clear();
      idleSince = -1;
    }
    // The next fault, once the run is past its first fifth.
    const long long slot =
        (static_cast<long long>(seconds) * 300) / static_cast<long long>(plan.size());
    if (nextFault < plan.size() &&
        elapsed > seconds * 200 + static_cast<long long>(nextFault) * slot) {
      const std::string what = plan[nextFault++];
      faults.push_back({elapsed, what});
      printf("soak: %s at %.1f s\n", what.c_str(), static_cast<double>(elapsed) / 1000.0);
      fflush(stdout);
      if (what.compare(0, 5, "kill ") == 0) {
        for (Daemon& d : _daemons) {
          if (d.name != what.substr(5)) continue;
          const bool restarted = KillAndRestart(d);
          EXPECT_TRUE(restarted) << d.name << " did not come back";
          recoveredEveryKill = recoveredEveryKill && restarted;
        }
      } else if (what == "silent reader") {
        // It subscribes and never reads again; the others must not notice.
        EXPECT_TRUE(silent.Connect(_ports.mixerd) && silent.Send(*Subscription()));
      } else if (what == "hostile peers") {
        const bool mixerd = HostilePeersAreDropped(_ports.mixerd);
        const bool cued = HostilePeersAreDropped(_ports.cued);
        EXPECT_TRUE(mixerd) << "mixerd kept a lying or noisy peer";
        EXPECT_TRUE(cued) << "cued kept a lying or noisy peer";
        hostileDropped = mixerd && cued;
      } else if (what == "idle connections") {
        // Opened without waiting for them to be accepted: a full backlog must not stall the run.
        for (int i = 0; i < 2000; i++) {
          bool ready = false;
          const int sock = korvel::ConnectAsync(korvel::Inet_AtoN("127.0.0.1"),
                                                (i % 2 == 0) ? _ports.mixerd : _ports.cued, ready);
          if (sock >= 0) idle.push_back(sock);
        }
        idleSince = elapsed;
        testing::MixerTestClient probe;
        idleServed = probe.Connect(_ports.cued) && probe.Sync();
        EXPECT_TRUE(idleServed) << "cued stopped serving with " << idle.size() << " idle peers";
      }
    }
  }
  for (int sock : idle) korvel::CloseSocket(sock);
  writer.Stop();
  cues.Stop();
  for (auto& c : all) c->Stop();
  for (auto& c : all) {
    std::vector<double> l = c->TakeLatencies();
    loaded.insert(loaded.end(), l.begin(), l.end());
  }

  long long backwards = 0, reconnects = 0, updates = 0, resets = 0;
  for (auto& c : all) {
    resets += c->Resets();
    backwards += c->Backwards();
    reconnects += c->Reconnects();
    updates += c->Updates();
  }
  EXPECT_EQ(0, backwards) << "a client saw a value go backwards";
  const bool alive = AllAlive();
  for (const Daemon& d : _daemons) {
    EXPECT_FALSE(testing::IsGone(d.pid)) << d.name << " died without being killed";
  }
  const double runSeconds = static_cast<double>(NowMillis() - start) / 1000.0;

  // The table: figure, value, limit.
  struct Row {
    std::string figure, value, limit;
  };
  auto num = [](double v) {
    std::ostringstream o;
    o.precision(3);
    o << std::fixed << v;
    return o.str();
  };
  std::vector<Row> rows = {
      {"clients", std::to_string(clients), ""},
      {"run (s)", num(runSeconds), ""},
      {"fader-move latency, 1 client, median (ms)", num(Percentile(single, 0.5)), "2"},
      {"fader-move latency, 1 client, 99th pct (ms)", num(Percentile(single, 0.99)), ""},
      {"fader-move latency, all clients, median (ms)", num(Percentile(loaded, 0.5)), "2"},
      {"fader-move latency, all clients, 99th pct (ms)", num(Percentile(loaded, 0.99)), ""},
      {"updates delivered per second, 1 client", num(static_cast<double>(singleUpdates) / 3.0), ""},
      {"updates delivered per second, all clients", num(static_cast<double>(updates) / runSeconds),
       ""},
      {"pauses where every client held the latest values",
       std::to_string(pausesHeld) + "/" + std::to_string(pauses), "all"},
      {"values that went backwards", std::to_string(backwards), "0"},
      {"client reconnects after kills", std::to_string(reconnects), ""},
      {"values reset by a server that started again", std::to_string(resets), ""},
      {"cues fired by the command tool (failed)",
       std::to_string(cues.Fired()) + " (" + std::to_string(cues.Failed()) + ")", ""},
      {"every killed daemon came back", recoveredEveryKill ? "yes" : "no", "yes"},
      {"lying and noisy peers dropped", hostileDropped ? "yes" : "no", "yes"},
      {"served with 2,000 idle connections", idleServed ? "yes" : "no", "yes"},
      {"daemons alive at the end", alive ? "yes" : "no", "yes"},
  };
  for (const Daemon& d : _daemons) {
    const double growth = (d.rssAfterWarmUp > 0 && d.rssLast > 0)
                              ? 100.0 * static_cast<double>(d.rssLast - d.rssAfterWarmUp) /
                                    static_cast<double>(d.rssAfterWarmUp)
                              : 0.0;
    rows.push_back({d.name + " resident memory growth after warm-up (%)", num(growth), "5"});
    // Only a run long enough for the figure to mean something is held to it.
    if (seconds >= 300) {
      EXPECT_LT(growth, 5.0) << d.name;
    }
  }
  printf("\n%-56s %14s %8s\n", "figure", "value", "limit");
  for (const Row& r : rows)
    printf("%-56s %14s %8s\n", r.figure.c_str(), r.value.c_str(), r.limit.c_str());
  printf("faults:");
  for (const SoakFault& f : faults) printf("  %s at %.1f s", f.what.c_str(), f.ms / 1000.0);
  printf("\n");

  if (outDir != nullptr) {
    std::ofstream csv(std::string(outDir) + "/soak.csv");
    csv << "ms,latency_median_ms,latency_p99_ms,updates";
    for (const Daemon& d : _daemons)
      csv << "," << d.name << "_rss_kib," << d.name << "_fds," << d.name << "_cpu_ticks";
    csv << "\n";
    std::vector<SoakSeries> series(_daemons.size() + 1);
    for (size_t i = 0; i < _daemons.size(); i++) series[i].name = _daemons[i].name + " RSS (KiB)";
    series.back().name = "latency median (ms)";
    for (const Sample& s : samples) {
      csv << s.ms << "," << s.latencyMedian << "," << s.latency99 << "," << s.updates;
      for (size_t i = 0; i < s.daemons.size(); i++) {
        csv << "," << s.daemons[i].rssKiB << "," << s.daemons[i].fds << ","
            << s.daemons[i].cpuTicks;
        series[i].points.push_back(
            {static_cast<double>(s.ms) / 1000.0, static_cast<double>(s.daemons[i].rssKiB)});
      }
      csv << "\n";
      series.back().points.push_back({static_cast<double>(s.ms) / 1000.0, s.latencyMedian});
    }
    EXPECT_EQ(0, WriteSoakPlot(std::string(outDir) + "/soak.png", series, faults));
  }
}

// The OSC leg: the writer and its clients as in the run above, and two OSC devices, one on UDP
// and one on TCP, each moving a point of its own that a client of mixerd watches. A calm third,
// a third under a flood of malformed OSC datagrams, a calm third after it. Whenever the senders
// pause, every client holds exactly their latest values (the UDP sender's only outside the
// flood: a full socket buffer may drop its datagrams, as UDP does); no value ever goes
// backwards; lying OSC streams are dropped; mixerd logs what it refused and serves on.
TEST_F(VirtualKZSoak, AnOSCSenderMovesAFaderAndAFloodOfMalformedOSCIsIgnored) {
  const int seconds = std::max(9, EnvInt("VIRTUALKZ_SOAK_SECONDS", 40) / 4);
  const int clients = EnvInt("VIRTUALKZ_SOAK_CLIENTS", 5);
  const long long third = static_cast<long long>(seconds) * 1000 / 3;
  ASSERT_NO_FATAL_FAILURE(StartRig());
  const Daemon& mixerd = _daemons[1];
  ASSERT_EQ("mixerd", mixerd.name);
  ASSERT_NE(0, _ports.osc);

  WriterState state, udpState, tcpState;
  SoakWriter writer(_ports.mixerd, state);
  OSCSender udp(_ports.osc, false, kFaders, udpState);
  OSCSender tcp(_ports.osc, true, kFaders + 1, tcpState);
  SoakClients all, udpWatch, tcpWatch;
  for (int i = 0; i < clients; i++) all.emplace_back(new SoakClient(_ports.mixerd, state));
  udpWatch.emplace_back(new SoakClient(_ports.mixerd, udpState, kFaders, 1));
  tcpWatch.emplace_back(new SoakClient(_ports.mixerd, tcpState, kFaders + 1, 1));
  std::vector<SoakClient*> every;
  for (SoakClients* group : {&all, &udpWatch, &tcpWatch}) {
    for (auto& c : *group) {
      c->Start();
      every.push_back(c.get());
    }
  }
  writer.Start();
  udp.Start();
  tcp.Start();

  const std::string logPath = _logs + "/mixerd.log";
  const auto logSize = [&] {
    struct stat st;
    return (stat(logPath.c_str(), &st) == 0) ? static_cast<long long>(st.st_size) : -1LL;
  };
  std::unique_ptr<OSCFlood> flood;
  long long floodSent = 0, floodMs = 0, logBefore = -1, logAfter = -1;
  long rssBefore = -1, rssFlood = -1, rssAfter = -1;
  int pauses = 0, held = 0;
  std::vector<double> udpLatency[3], tcpLatency[3];
  const long long start = NowMillis();
  for (int phase = 0; phase < 3; phase++) {
    if (phase == 1) {
      rssBefore = FiguresOf(mixerd.pid).rssKiB;
      logBefore = logSize();
      flood.reset(new OSCFlood(_ports.osc));
      flood->Start();
    }
    const long long phaseStart = NowMillis();
    for (const long long phaseEnd = phaseStart + third; NowMillis() < phaseEnd;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      pauses++;
      bool ok = PauseAndHold(state, all, "the writer", start);
      ok = PauseAndHold(tcpState, tcpWatch, "the OSC sender on TCP", start) && ok;
      if (phase != 1) ok = PauseAndHold(udpState, udpWatch, "the OSC sender on UDP", start) && ok;
      held += ok ? 1 : 0;
      state.paused = tcpState.paused = udpState.paused = false;
    }
    udpLatency[phase] = udpWatch[0]->TakeLatencies();
    tcpLatency[phase] = tcpWatch[0]->TakeLatencies();
    if (phase == 2) rssAfter = FiguresOf(mixerd.pid).rssKiB;
    if (phase == 1) {
      flood->Stop();
      floodSent = flood->Sent();
      floodMs = NowMillis() - phaseStart;
      rssFlood = FiguresOf(mixerd.pid).rssKiB;
      logAfter = logSize();
    }
  }

  // Lying OSC streams: a length past the packet limit, a zero length, random bytes. Each is
  // dropped; the devices above are still answered.
  struct Liar {
    const char* what;
    testing::Bytes bytes;
  };
  std::mt19937 random(_ports.osc);
  testing::Bytes noise(4096);
  for (auto& b : noise) b = static_cast<korvel::uint8>(random() | 0x80);
  const Liar liars[] = {
      {"a length past the packet limit", testing::BE32(0x7FFFFFF0u)},
      {"a zero length", testing::BE32(0)},
      {"random bytes", noise},
  };
  int dropped = 0;
  for (const Liar& l : liars) {
    SCOPED_TRACE(l.what);
    testing::OSCTCPClient liar;
    ASSERT_TRUE(liar.Connect(_ports.osc));
    ASSERT_TRUE(liar.SendRaw(l.bytes));
    const bool closed = liar.WaitForClose();
    EXPECT_TRUE(closed) << "mixerd kept an OSC stream with " << l.what;
    dropped += closed ? 1 : 0;
  }
  testing::OSCPeer probe;
  ASSERT_TRUE(probe.Send(testing::PingWith("after the flood"), _ports.osc));
  const bool udpAnswered = probe.Receive(5000) == testing::PongWith("after the flood");
  EXPECT_TRUE(udpAnswered) << "mixerd does not answer OSC on UDP after the flood";
  pauses++;
  bool ok = PauseAndHold(state, all, "the writer", start);
  ok = PauseAndHold(tcpState, tcpWatch, "the OSC sender on TCP", start) && ok;
  ok = PauseAndHold(udpState, udpWatch, "the OSC sender on UDP", start) && ok;
  held += ok ? 1 : 0;

  writer.Stop();
  udp.Stop();
  tcp.Stop();
  long long backwards = 0;
  for (SoakClient* c : every) {
    c->Stop();
    backwards += c->Backwards();
  }
  EXPECT_EQ(0, backwards) << "a client saw a value go backwards";
  EXPECT_FALSE(testing::IsGone(mixerd.pid)) << "mixerd died under the OSC flood";
  // What mixerd refused it logged: the malformed packets' lines, and the streams it aborted.
  for (const char* line : {"not a multiple of 4", "Input packet size is too large"}) {
    EXPECT_TRUE(testing::Eventually([&] {
      std::ifstream in(logPath);
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return log.find(line) != std::string::npos;
    })) << "mixerd logged no \"" << line << "\" in " << logPath;
  }

  auto num = [](double v) {
    std::ostringstream o;
    o.precision(3);
    o << std::fixed << v;
    return o.str();
  };
  const double floodSeconds = static_cast<double>(floodMs) / 1000.0;
  const char* phases[] = {"calm", "flood", "after"};
  printf("\n%-56s %14s %8s\n", "figure", "value", "limit");
  for (int p = 0; p < 3; p++) {
    printf("%-56s %14s %8s\n",
           (std::string("OSC/UDP fader-move latency, ") + phases[p] + ", median (ms)").c_str(),
           num(Percentile(udpLatency[p], 0.5)).c_str(), "2");
    printf("%-56s %14s %8s\n",
           (std::string("OSC/UDP fader-move latency, ") + phases[p] + ", 99th pct (ms)").c_str(),
           num(Percentile(udpLatency[p], 0.99)).c_str(), "");
    printf("%-56s %14s %8s\n",
           (std::string("OSC/TCP fader-move latency, ") + phases[p] + ", median (ms)").c_str(),
           num(Percentile(tcpLatency[p], 0.5)).c_str(), "2");
  }
  printf("%-56s %14s %8s\n", "OSC sets sent (UDP / TCP)",
         (std::to_string(udp.Sent()) + " / " + std::to_string(tcp.Sent())).c_str(), "");
  printf("%-56s %14s %8s\n", "malformed OSC datagrams sent per second",
         num(floodSeconds > 0 ? static_cast<double>(floodSent) / floodSeconds : 0.0).c_str(), "");
  printf("%-56s %14s %8s\n", "mixerd log bytes per second of flood",
         num(floodSeconds > 0 ? static_cast<double>(logAfter - logBefore) / floodSeconds : 0.0)
             .c_str(),
         "");
  printf("%-56s %14s %8s\n", "mixerd resident KiB: before / end of flood / end of run",
         (std::to_string(rssBefore) + " / " + std::to_string(rssFlood) + " / " +
          std::to_string(rssAfter))
             .c_str(),
         "");
  printf("%-56s %14s %8s\n", "pauses where every client held the latest values",
         (std::to_string(held) + "/" + std::to_string(pauses)).c_str(), "all");
  printf("%-56s %14s %8s\n", "lying OSC streams dropped",
         (std::to_string(dropped) + "/" + std::to_string(std::size(liars))).c_str(), "all");
  printf("%-56s %14s %8s\n", "values that went backwards", std::to_string(backwards).c_str(), "0");
}

}  // namespace
}  // namespace vexo
