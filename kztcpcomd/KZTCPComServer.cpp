/*
 * Holds the server of one hub pass, its upstream and UDP sessions, and the joining of several
 * upstream links into one failover stream. Log output is caught by a forwarder, cut into lines and
 * passed to the hub sessions as sysexes. Timed work hangs on two methods: GetPulseTime names the
 * next due time and Pulse does what is due; ArmLaunch and DataIOFailover call InvalidatePulseTime
 * because they change the timing outside Pulse. The shared-memory key decides access by address,
 * and an empty key admits every address.
 */
#include "kztcpcomd/KZTCPComServer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "app/util/ReleaseVersion.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/RS232DataIO.h"
#include "korvel/util/UDPSocketDataIO.h"
#include "kzgrxd/LocalDaemons.h"

namespace kztcpcomd {

using korvel::LogTime;

namespace {

std::mutex _timingsLock;
HubTimings _timings;
std::atomic<bool> _isMasterDaemon{false};

// The hub's body forms.
constexpr uint8 kKillDaemonsBody[] = {0x1F, 0x7E, 0x30, HUB_FRAME_ID_ALL, 0x0D};
// The 31 hex in the third byte makes a receiving KZTCPComIOGateway hand this on as a plain sysex,
// while the 30 hex of the other two bodies, each 5 bytes long, makes them hub commands.
constexpr uint8 kKeepAliveBody[] = {0x1F, 0x7E, 0x31, HUB_FRAME_ID_FLASH, 0x05};
constexpr uint8 kFailoverBody[] = {0x1F, 0x7E, 0x30, HUB_FRAME_ID_ALL, 0x12};

// Null when the session has no owner or its owner is another kind of server, so callers have to
// test it.
KZTCPComServer* ServerOf(const korvel::AbstractReflectSession& s) {
  return dynamic_cast<KZTCPComServer*>(s.GetOwner());
}

// AllowListUDPDataIO: a UDP stream that reads past datagrams whose sender the allow-list refuses
// and remembers the sender of the one it hands out. A verdict is kept for a second, so a busy
// sender costs one look at the list per second and a changed list counts within a second.
class AllowListUDPDataIO : public korvel::UDPSocketDataIO {
 public:
  AllowListUDPDataIO(int sock, const korvel::String& allowListName)
      : korvel::UDPSocketDataIO(sock, false), _allowListName(allowListName) {}

  // A refused datagram is overwritten by the next one in the same buffer. After 64 refusals in one
  // call the result is 0, so a flood of them can't hold the server's thread in this loop; the next
  // call reads on.
  int32 Read(void* buffer, uint32 size) override {
    for (int dropped = 0; dropped < 64; dropped++) {
      uint32 ip = 0;
      uint16 port = 0;
      const int32 r = korvel::ReceiveDataUDP(GetSelectSocket(), buffer, size, IsBlockingIOEnabled(),
                                             &ip, &port);
      if (r <= 0) return r;
      if (Allowed(ip)) {
        _lastSender = ip;
        return r;
      }
    }
    return 0;
  }
  uint32 GetLastSender() const { return _lastSender; }

 private:
  bool Allowed(uint32 ip) {
    if (_allowListName.IsEmpty()) return true;
    const uint64 now = GetHubRunTime();
    // One address and one verdict are kept, so senders taking turns are looked up at each change.
    // A verdict taken at 5,000,000 microseconds serves until 5,999,999; the last test renews it
    // when a replaced clock runs backwards.
    if (ip != _verdictIP || now >= _verdictTime + 1000000 || now < _verdictTime) {
      _verdictIP = ip;
      _verdictTime = now;
      _verdict =
          korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(_allowListName, ip, true, true);
    }
    return _verdict;
  }

  korvel::String _allowListName;
  uint32 _lastSender = 0;
  uint32 _verdictIP = 0;
  uint64 _verdictTime = 0;
  bool _verdict = false;
};

}  // namespace

const HubTimings& GetHubTimings() {
  std::lock_guard<std::mutex> lock(_timingsLock);
  return _timings;
}
void SetHubTimings(const HubTimings& timings) {
  std::lock_guard<std::mutex> lock(_timingsLock);
  _timings = timings;
}

bool IsMasterDaemon() { return _isMasterDaemon.load(std::memory_order_relaxed); }
void SetIsMasterDaemon(bool master) { _isMasterDaemon.store(master, std::memory_order_relaxed); }

// ---- The server -------------------------------------------------------------------------------

class KZTCPComServer::LogForwarder : public korvel::LogCallback {
 public:
  explicit LogForwarder(KZTCPComServer* server) : _server(server) {}
  void Log(long, int level, const char* format, va_list args) override {
    if (level > korvel::LOG_LEVEL_INFO || _server == nullptr) return;
    char buf[2048];
    const int n = vsnprintf(buf, sizeof(buf), format, args);
    if (n < 0) return;
    _server->LogText(level, buf);
  }
  void Flush() override {}
  // The callback is reference-counted and can outlive the server, so the server's destructor
  // clears the pointer first; Log then does nothing.
  void Detach() { _server = nullptr; }

 private:
  KZTCPComServer* _server;
};

KZTCPComServer::KZTCPComServer(const korvel::String& sharedMemoryKey,
                               const korvel::String& programPath)
    : _sharedMemoryKey(sharedMemoryKey), _programPath(programPath) {
  LogForwarder* f = new (std::nothrow) LogForwarder(this);
  if (f == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  _forwarder.SetRef(f);
  (void)korvel::PutLogCallback(_forwarder);
}

KZTCPComServer::~KZTCPComServer() {
  if (_forwarder.IsValid()) {
    static_cast<LogForwarder*>(_forwarder.GetItemPointer())->Detach();
    (void)korvel::RemoveLogCallback(_forwarder);
  }
}

// Text may arrive in pieces, so it is collected until a newline: "abc", a newline and "def" send
// abc and keep def for the next call. The mark of a line comes from the level of the call that
// completes it. Empty lines are skipped.
void KZTCPComServer::LogText(int level, const char* text) {
  _pendingLogText += text;
  for (;;) {
    const size_t nl = _pendingLogText.find('\n');
    if (nl == std::string::npos) break;
    const std::string line = _pendingLogText.substr(0, nl);
    _pendingLogText.erase(0, nl + 1);
    if (line.empty()) continue;
    const uint8 id = GetFrameID();
    // While the id is still 127 (none), the line is dropped and not kept for later.
    if (id > 126) continue;
    const char* mark = (level == korvel::LOG_LEVEL_CRITICAL)  ? "&c"
                       : (level == korvel::LOG_LEVEL_ERROR)   ? "&e"
                       : (level == korvel::LOG_LEVEL_WARNING) ? "&w"
                                                              : "";
    char text[HUB_MAX_LOG_LINE_BYTES + 1];
    const int full = snprintf(text, sizeof(text), "%skztcpcomd: %s", mark, line.c_str());
    // snprintf returns the length that the whole text would have had, so the count of a cut line
    // is clamped to what the buffer holds; a failure gives an empty text.
    const uint32 n = (full < 0) ? 0
                     : (static_cast<uint32>(full) > HUB_MAX_LOG_LINE_BYTES)
                         ? HUB_MAX_LOG_LINE_BYTES
                         : static_cast<uint32>(full);
    uint8 body[7 + HUB_MAX_LOG_LINE_BYTES] = {
        0x1F, 0x7E, 0x00, HUB_FRAME_ID_HOST, id, 0x01, static_cast<uint8>(n)};
    // Sysex data bytes have bit 7 clear: a byte of text above 7F (F7 among them) would end or
    // break the message.
    for (uint32 i = 0; i < n; i++) {
      const uint8 c = static_cast<uint8>(text[i]);
      body[7 + i] = (c < 0x80) ? c : static_cast<uint8>('?');
    }
    TCPComIOGatewayInfo record(tqserverd::SYSEX_MODE_CHECKSUMMED, HUB_WHAT_TO_FRAMES, body, 7 + n,
                               nullptr);
    korvel::Queue<korvel::AbstractReflectSessionRef> sessions;
    GetHubSessions(sessions);
    for (uint32 i = 0; i < sessions.GetNumItems(); i++) {
      sessions[i]()->MessageReceivedFromSession(*sessions[i](), korvel::MessageRef(), &record);
    }
  }
  // A text that never ends its line is not kept without bound.
  if (_pendingLogText.size() > 4096) _pendingLogText.clear();
}

// Copies references into out, so callers can end sessions while they loop over it. Only
// KZTCPComSession objects are taken, which is what makes the static_cast in BroadcastDeath valid.
void KZTCPComServer::GetHubSessions(korvel::Queue<korvel::AbstractReflectSessionRef>& out) const {
  for (korvel::SessionTable::Iterator it = GetSessions(); it.HasData();) {
    korvel::AbstractReflectSessionRef* s = it.GetNextValue();
    (void)it.GetNextKey();
    if (s != nullptr && s->IsValid() && dynamic_cast<KZTCPComSession*>(s->GetItemPointer())) {
      (void)out.AddTail(*s);
    }
  }
}

uint64 KZTCPComServer::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 base = korvel::ReflectServer::GetPulseTime(now, prevResult);
  return (_launchTime < base) ? _launchTime : base;
}

void KZTCPComServer::Pulse(uint64 now, uint64 scheduledTime) {
  korvel::ReflectServer::Pulse(now, scheduledTime);
  if (_launchTime != korvel::KORVEL_TIME_NEVER && GetHubRunTime() >= _launchTime) {
    // Cleared before the launch, so each arming launches once and ArmLaunch can plan a new one
    // afterwards.
    _launchTime = korvel::KORVEL_TIME_NEVER;
    LaunchLocalVT4Daemons(_programPath.Cstr());
    LogTime(korvel::LOG_LEVEL_INFO, "Master daemons launched.\n");
  }
}

// A call while a launch is planned changes nothing, so repeated calls can't put it off. With a run
// time of 10 s and a launch delay of 3 s, the launch is due at 13 s.
void KZTCPComServer::ArmLaunch() {
  if (_launchTime != korvel::KORVEL_TIME_NEVER) return;
  _launchTime = GetHubRunTime() + GetHubTimings().launchDelay;
  InvalidatePulseTime();
}

// A key of "hub" gives "hub_allowedips". The TCP factory, the UDP stream and IsAllowed get the
// name from here, so one list governs all three. The UDP stream takes an empty name as leave to
// admit everyone.
korvel::String KZTCPComServer::GetAllowListName() const {
  if (_sharedMemoryKey.IsEmpty()) return korvel::String();
  return _sharedMemoryKey + "_allowedips";
}

bool KZTCPComServer::IsAllowed(uint32 ip) const {
  if (_sharedMemoryKey.IsEmpty()) return true;
  return korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(GetAllowListName(), ip, true,
                                                                  true);
}

void KZTCPComServer::EvictDisallowedClients() {
  if (_sharedMemoryKey.IsEmpty()) return;
  korvel::Queue<korvel::AbstractReflectSessionRef> sessions;
  GetHubSessions(sessions);
  for (uint32 i = 0; i < sessions.GetNumItems(); i++) {
    korvel::AbstractReflectSession* s = sessions[i]();
    // A session with port 0 is left alone, whatever its host name.
    if (s->GetPort() == 0) continue;
    if (!IsAllowed(korvel::Inet_AtoN(s->GetHostName().Cstr()))) {
      LogTime(korvel::LOG_LEVEL_INFO, "Ending session [%s]: its address is no longer allowed.\n",
              s->GetHostName().Cstr());
      s->EndSession();
    }
  }
}

// except may be null, and then it leaves no session out. One finished buffer is shared by all the
// gateways, so it must not be changed once queued. It goes out with priority, unlike the sysexes
// of ParseMessage.
void KZTCPComServer::BroadcastDeath(const korvel::AbstractReflectSession* except) {
  tqserverd::SysexBufferRef buf = tqserverd::GetSysexBufferFromPool(
      sizeof(kKillDaemonsBody), tqserverd::SYSEX_MODE_CHECKSUMMED);
  if (!buf.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  memcpy(buf()->GetPayload(), kKillDaemonsBody, sizeof(kKillDaemonsBody));
  buf()->Finalize();
  korvel::Queue<korvel::AbstractReflectSessionRef> sessions;
  GetHubSessions(sessions);
  for (uint32 i = 0; i < sessions.GetNumItems(); i++) {
    KZTCPComSession* s = static_cast<KZTCPComSession*>(sessions[i]());
    if (s == except || s->GetClientType() == HUB_CLIENT_DEAF) continue;
    tqserverd::AbstractSysexIOGateway* gw =
        dynamic_cast<tqserverd::AbstractSysexIOGateway*>(s->GetGateway().GetItemPointer());
    if (gw != nullptr) (void)gw->AddOutgoingSysex(buf, true);
  }
}

void KZTCPComServer::KillDaemons() {
  // Cleared first, so an upstream session attached later no longer sends the kill message.
  SetIsMasterDaemon(false);
  const int n = KillLocalVT4Daemons();
  if (n != 0) {
    LogTime(korvel::LOG_LEVEL_INFO, "Killed %lu local master VT4 daemons\n",
            static_cast<unsigned long>(n));
  }
}

// ---- The daemon's sessions --------------------------------------------------------------------

korvel::status_t KZTCPComServerSession::AttachedToServer() {
  if (KZTCPComSession::AttachedToServer() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (!IsUpstream()) return korvel::B_NO_ERROR;
  if (GetGateway().IsValid()) {
    // With a single opened host the stream is a plain one and the cast gives null; only a joined
    // stream can report a failover to this session.
    korvel::FailoverDataIO* f =
        dynamic_cast<korvel::FailoverDataIO*>(GetGateway()->GetDataIO().GetItemPointer());
    if (f != nullptr) f->SetNotifyTarget(this);
    GetGateway()->SetMaxTimeSlice(20000);
  }
  if (IsMasterDaemon()) {
    LogTime(korvel::LOG_LEVEL_INFO, "Sending kill message to any upstream daemons...\n");
    if (ForwardMessage(*this, kKillDaemonsBody, sizeof(kKillDaemonsBody)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

bool KZTCPComServerSession::ClientConnectionClosed() {
  // Losing the upstream link ends the whole server, not only this session, and kztcpcomdmain then
  // builds everything anew after the restart delay.
  if (IsUpstream() && GetOwner() != nullptr) GetOwner()->EndServer();
  return KZTCPComSession::ClientConnectionClosed();
}

uint64 KZTCPComServerSession::GetPulseTime(uint64 now, uint64 prevResult) {
  uint64 t = KZTCPComSession::GetPulseTime(now, prevResult);
  if (!IsUpstream()) return t;
  if (_serialKeepAlive && _nextKeepAlive < t) t = _nextKeepAlive;
  if (_announce && _nextAnnouncement < t) t = _nextAnnouncement;
  return t;
}

void KZTCPComServerSession::Pulse(uint64 now, uint64 scheduledTime) {
  KZTCPComSession::Pulse(now, scheduledTime);
  if (!IsUpstream()) return;
  const HubTimings& timings = GetHubTimings();
  if (_serialKeepAlive && now >= _nextKeepAlive) {
    (void)ForwardMessage(*this, kKeepAliveBody, sizeof(kKeepAliveBody));
    // Counted from now and not from the missed due time, so a late pulse sends one keep-alive and
    // not a burst.
    _nextKeepAlive = now + timings.keepAlive;
  }
  if (_announce && now >= _nextAnnouncement) {
    const uint32 v = vexo::GetKZReleaseVersion();
    // The version goes out lowest byte first, each byte cut to seven bits because sysex data bytes
    // keep bit 7 clear: 01020304 hex gives 04 03 02 01.
    const uint8 body[] = {0x1F,
                          0x7E,
                          0x30,
                          HUB_FRAME_ID_ALL,
                          0x13,
                          GetFrameID(),
                          static_cast<uint8>(v & 0x7F),
                          static_cast<uint8>((v >> 8) & 0x7F),
                          static_cast<uint8>((v >> 16) & 0x7F),
                          static_cast<uint8>((v >> 24) & 0x7F)};
    (void)ForwardMessage(*this, body, sizeof(body));
    _nextAnnouncement = now + timings.announcement;
  }
}

void KZTCPComServerSession::DataIOFailover(const korvel::FailoverDataIO& stream) {
  if (!stream.GetChildIOs().HasItems()) {
    LogTime(korvel::LOG_LEVEL_CRITICAL,
            "DataIO failover occurred, but there are no more redundant paths to send to!\n");
    return;
  }
  LogTime(korvel::LOG_LEVEL_CRITICAL,
          "DataIO failover occurred, sending type chord filter to new upstream DataIO!\n");
  (void)SendCurrentTypeChordUpstream();
  // The new stream may be of another kind, and keep-alives are sent only while the head is serial.
  // GetPulseTime depends on this flag, so its result has to be asked for again.
  _serialKeepAlive = dynamic_cast<korvel::RS232DataIO*>(stream.GetHead()) != nullptr;
  InvalidatePulseTime();
}

void KZTCPComServerSession::HandleForceFailoverNotice() {
  korvel::FailoverDataIO* f =
      GetGateway().IsValid()
          ? dynamic_cast<korvel::FailoverDataIO*>(GetGateway()->GetDataIO().GetItemPointer())
          : nullptr;
  if (f != nullptr && f->GetChildIOs().GetNumItems() > 1) {
    LogTime(korvel::LOG_LEVEL_CRITICAL,
            "Forcing an immediate failover to the next redundant upstream connection!\n");
    // The reference keeps the current head alive across Failover, and adding it again afterwards
    // keeps it as a choice for a later failover. The test above asks for two streams so that there
    // is another one to go to.
    const korvel::DataIORef old = f->GetChildIOs().Head();
    f->Failover();
    (void)f->AddChild(old);
    return;
  }
  LogTime(korvel::LOG_LEVEL_WARNING,
          (f == nullptr) ? "Redundant upstream connections aren't enabled; forwarding the failover "
                           "sysex upstream!\n"
                         : "No redundant upstream connections available; forwarding the failover "
                           "sysex upstream!\n");
  (void)ForwardMessage(*this, kFailoverBody, sizeof(kFailoverBody));
}

void KZTCPComServerSession::HandleHubCommand(TCPComIOGatewayInfo& record) {
  ExecuteHubCommand(*this, record, true);
}

korvel::DataIORef KZUDPComServerSession::CreateDataIO(int socket) {
  if (socket < 0) return korvel::DataIORef();
  // The socket is bound before a stream is made for it; a bad socket or a failed bind gives a null
  // reference.
  if (korvel::BindUDPSocket(socket, GetUDPPort()) != korvel::B_NO_ERROR) return korvel::DataIORef();
  korvel::DataIO* io = new (std::nothrow) AllowListUDPDataIO(socket, _allowListName);
  if (io == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::DataIORef(io);
}

uint32 KZUDPComServerSession::GetLastSenderIP() const {
  const AllowListUDPDataIO* io =
      GetGateway().IsValid()
          ? dynamic_cast<const AllowListUDPDataIO*>(GetGateway()->GetDataIO().GetItemPointer())
          : nullptr;
  return (io != nullptr) ? io->GetLastSender() : 0;
}

void KZUDPComServerSession::HandleHubCommand(TCPComIOGatewayInfo& record) {
  KZTCPComServer* server = ServerOf(*this);
  // Permission depends on the sender of the datagram handed out last, looked up anew and not taken
  // from the stream's kept verdict. Without a KZTCPComServer as owner it is refused. The TCP and
  // upstream sessions pass true instead.
  ExecuteHubCommand(*this, record, server != nullptr && server->IsAllowed(GetLastSenderIP()));
}

korvel::AbstractReflectSessionRef KZTCPComServerSessionFactory::CreateSession(
    const korvel::String&) {
  // The two what codes stand in the opposite order to those of the upstream session in RunPass,
  // since clients sit on the other side of the hub.
  KZTCPComSession* s =
      new (std::nothrow) KZTCPComServerSession(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES);
  if (s == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractReflectSessionRef(s);
}

// The first stream is kept as it is, the second makes a FailoverDataIO holding both, and later
// ones become further children: hosts A, B and C give A, then A+B, then A+B+C. When memory runs
// out, accumulated keeps what it had.
void AddUpstreamDataIO(korvel::DataIORef& accumulated, const korvel::DataIORef& next) {
  if (!next.IsValid()) return;
  if (!accumulated.IsValid()) {
    accumulated = next;
    return;
  }
  korvel::FailoverDataIO* f = dynamic_cast<korvel::FailoverDataIO*>(accumulated.GetItemPointer());
  if (f != nullptr) {
    if (f->AddChild(next) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  korvel::FailoverDataIO* joined = new (std::nothrow) korvel::FailoverDataIO;
  if (joined == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  korvel::DataIORef ref(joined);
  if (joined->AddChild(accumulated) != korvel::B_NO_ERROR ||
      joined->AddChild(next) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  accumulated = ref;
}

}  // namespace kztcpcomd
