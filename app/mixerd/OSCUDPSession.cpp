// OSCUDPSession.cpp: datagrams in and out, the client records, the timers (due bundles, culls,
// the drop report) and the allow-list check of every datagram.
#include "app/mixerd/OSCUDPSession.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/mixerd/OSCUserControls.h"
#include "app/osc/OSCTimeTag.h"
#include "korvel/iogateway/RawDataMessageIOGateway.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/UDPSocketDataIO.h"

namespace vexo {

using korvel::String;

namespace {

constexpr uint64 kSubscriptionKeyBit = 0x8000000000000000ULL;

// The trace dump of a packet: each byte in hex and as a character, four to a line.
void LogPacketBytes(const char* data, uint32 size) {
  for (uint32 i = 0; i < size; i++) {
    // Through a signed char, a byte of 0x80 or more would be sign-extended and print as eight hex
    // digits instead of two.
    const unsigned char ch = static_cast<unsigned char>(data[i]);
    korvel::Log(korvel::LOG_LEVEL_TRACE, "%02x(%c)%s", static_cast<unsigned>(ch),
                     (ch < 32 || ch > 127) ? '?' : static_cast<char>(ch),
                     ((i % 4) == 3) ? "\n" : " ");
  }
}

// One datagram of at most size bytes; its true length (which may be larger) in trueLength.
// Returns the bytes stored, 0 when none waits (or it was empty), -1 on an error.
int32 ReceiveDatagram(int sock, char* buffer, uint32 size, uint32& ip, uint16& port,
                      uint32& trueLength) {
  sockaddr_in from;
  socklen_t len = sizeof(from);
  memset(&from, 0, sizeof(from));
  // MSG_TRUNC makes the call return the datagram's full length even when only part of it fits the
  // buffer; that is how the caller recognizes an oversized one. MSG_DONTWAIT keeps the server loop
  // from blocking here.
  const ssize_t n = recvfrom(sock, buffer, size, MSG_TRUNC | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
  ip = ntohl(from.sin_addr.s_addr);
  port = ntohs(from.sin_port);
  trueLength = static_cast<uint32>(n);
  // A 3000-byte datagram read into a 2048-byte buffer returns 2048 here, with 3000 in trueLength.
  return static_cast<int32>((trueLength < size) ? trueLength : size);
}

}  // namespace

// ---- Client records -----------------------------------------------------------------------------

void OSCUDPSession::OKVUDPClient::ControlPointValueUpdated(const ControlPointAddress& address,
                                                           const ControlPointValue& value) {
  // The table is keyed by address, so a point that changes several times between two writes goes
  // out once, with its last value.
  if (_pending.Put(address, value) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

// Runs from DoOutput while the outgoing queue is empty; the packets it queues are sent by the
// following turns of that loop.
void OSCUDPSession::OKVUDPClient::Write() {
  if (_pending.IsEmpty()) return;
  // Both sets work on _pending itself through the pointer, so the table must stay unchanged until
  // the reply has been built.
  const TableAddressSet<ControlPointValue> addresses(&_pending);
  const TableValueSet values(&_pending);
  if (GetSession().SendGotReply(String(), addresses, values, GetIP(), GetPort()) !=
      korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OKVUDPClient:  Error sending subscription results to OSC client!\n");
  }
  // After a failed send the gathered values are gone too; the client hears of those points again
  // when they next change.
  _pending.Clear();
}

// ---- The session ------------------------------------------------------------------------------

OSCUDPSession::OSCUDPSession(const String& areaName)
    : _areaName(areaName), _send(&korvel::SendDataUDP) {}

OSCUDPSession::~OSCUDPSession() {
  // Subscription clients unregister from the gateway as they go, before the base does.
  _clients.Clear();
  _callbacks.Clear();
}

uint64 OSCUDPSession::Now() const { return (_clock != nullptr) ? _clock() : korvel::GetRunTime64(); }

void OSCUDPSession::SetSendFunction(SendFunction send) {
  _send = (send != nullptr) ? send : &korvel::SendDataUDP;
}

uint64 OSCUDPSession::ClientKey(uint32 ip, uint16 port, bool subscription) {
  return static_cast<uint64>(ip) | (static_cast<uint64>(port) << 32) |
         (subscription ? kSubscriptionKeyBit : 0);
}

status_t OSCUDPSession::AttachedToServer() {
  // The base goes first, so a session whose attach failed never becomes the process-wide one.
  if (OSCSession::AttachedToServer() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  SetOSCUDPSession(this);
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::AboutToDetachFromServer() {
  // The mapped clients go one by one through RemoveClient, which also takes them out of the glues
  // and method callbacks; the glue table is emptied only after that.
  ClearAllOSCSources();
  _glues.Clear();
  // The subscription clients go too, while the gateway they are registered with still exists.
  _clients.Clear();
  // Clearing the table bypasses RemoveClient, which otherwise keeps this count, so it is reset by
  // hand.
  _numSubscriptionClients = 0;
  // Only its own registration is withdrawn; if another session has been registered since, that one
  // stays.
  if (GetOSCUDPSession() == this) SetOSCUDPSession(nullptr);
  OSCSession::AboutToDetachFromServer();
}

OSCUDPSession::UDPClient* OSCUDPSession::GetUDPClient(uint32 ip, uint16 port, bool create,
                                                      bool subscription) {
  const uint64 key = ClientKey(ip, port, subscription);
  if (UDPClientRef* existing = _clients.GetValue(key)) return existing->GetItemPointer();
  if (!create) return nullptr;
  // The limit applies to new records only: with 256 subscribers held, a 257th sender gets null,
  // while the existing ones were already found above.
  if (subscription && _numSubscriptionClients >= kOSCMaxSubscriptionClients) return nullptr;
  UDPClient* client = nullptr;
  if (subscription) {
    client = new (std::nothrow) OKVUDPClient(*this, ip, port, Now(), GetMixerGateway());
  } else {
    client = new (std::nothrow) MappedUDPClient(*this, ip, port, Now());
  }
  // The reference takes hold of the new record before the table does, so a failed Put releases it
  // on return.
  UDPClientRef ref(client);
  if (client == nullptr || _clients.Put(key, ref) != korvel::B_NO_ERROR) return nullptr;
  if (subscription) _numSubscriptionClients++;
  // GetPulseTime considers the cull only while there are clients, so the first record can bring
  // the next pulse forward.
  InvalidatePulseTime();
  return client;
}

void OSCUDPSession::RemoveClient(uint64 key) {
  // Keeps the record alive after it has left the table, while its glues and callbacks are still
  // being cleaned up. A key that is not in the table changes nothing, so the subscriber count
  // cannot be lowered twice.
  UDPClientRef gone;
  if (_clients.Remove(key, gone) != korvel::B_NO_ERROR) return;
  if ((key & kSubscriptionKeyBit) != 0) {
    _numSubscriptionClients--;
  } else {
    // The cast relies on the key: GetUDPClient stores an OKVUDPClient under keys with bit 63 set
    // and a MappedUDPClient under the others.
    static_cast<MappedUDPClient*>(gone())->RemoveAllMappingGlue(_glues);
    ForgetMappedClient(key);
  }
  // gone's destruction (here, when it was the last reference) unregisters a subscriber.
}

OSCUDPSession::OKVUDPClient* OSCUDPSession::GetOKVUDPSubscriber(uint32 ip, uint16 port) const {
  const UDPClientRef* ref = _clients.GetValue(ClientKey(ip, port, true));
  return (ref != nullptr) ? static_cast<OKVUDPClient*>(ref->GetItemPointer()) : nullptr;
}

IControlPointValueSubscriber* OSCUDPSession::GetClientSubscriber(uint32 ip, uint16 port) {
  return GetOKVUDPSubscriber(ip, port);
}

void OSCUDPSession::HeardFromClient(uint32 ip, uint16 port) {
  // Only the subscription record is refreshed, since mapped records are not culled by silence. An
  // unknown sender does not get a record by this.
  if (UDPClientRef* ref = _clients.GetValue(ClientKey(ip, port, true))) {
    (*ref)->SetLastHeard(Now());
  }
}

status_t OSCUDPSession::OSCSubscribe(const ControlPointAddressSetRef& set, uint32 ip,
                                     uint16 port) {
  // The first subscription makes the record, later ones reuse it. The client is handed to the
  // gateway as the subscriber, and its changed values gather in _pending until DoOutput asks for
  // them.
  OKVUDPClient* client = static_cast<OKVUDPClient*>(GetUDPClient(ip, port, true, true));
  if (client == nullptr || !set()) return korvel::B_ERROR;
  return GetMixerGateway()->AddMixerSubscription(*set, client);
}

status_t OSCUDPSession::OSCUnsubscribe(const ControlPointAddressSetRef& set, uint32 ip,
                                       uint16 port) {
  OKVUDPClient* client = GetOKVUDPSubscriber(ip, port);
  // Unsubscribing something that was never subscribed counts as success, so a client may repeat
  // the request. The record itself stays until it is culled or OSCUnsubscribeAll removes it.
  if (client == nullptr || !set()) return korvel::B_NO_ERROR;
  return GetMixerGateway()->RemoveMixerSubscription(*set, client);
}

status_t OSCUDPSession::OSCUnsubscribeAll(uint32 ip, uint16 port) {
  // No subscription is taken back singly: destroying the record unregisters it from the gateway as
  // a whole.
  RemoveClient(ClientKey(ip, port, true));
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::ClearOSCSource(uint32 ip, uint16 port) {
  // Keys are gathered first and removed afterwards, because RemoveClient changes the table the
  // loop is walking.
  korvel::Queue<uint64> doomed;
  for (auto it = _clients.GetIterator(); it.HasData();) {
    const uint64 key = *it.GetNextKey();
    if ((key & kSubscriptionKeyBit) != 0) continue;
    // The reverse of ClientKey: address from the low 32 bits, port from the 16 bits above them.
    const uint32 keyIP = static_cast<uint32>(key & 0xFFFFFFFFu);
    const uint16 keyPort = static_cast<uint16>((key >> 32) & 0xFFFF);
    // The two wildcards work independently: address 0xFFFFFFFF with port 9000 matches every mapped
    // client on port 9000, and a given address with port 0 matches all of that host's ports.
    if ((ip == 0xFFFFFFFF || ip == keyIP) && (port == 0 || port == keyPort)) {
      if (doomed.AddTail(key) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  for (uint32 i = 0; i < doomed.GetNumItems(); i++) RemoveClient(doomed[i]);
}

void OSCUDPSession::ClearAllOSCSources() { ClearOSCSource(0xFFFFFFFF, 0); }

void OSCUDPSession::DropDisallowedSubscribers() {
  if (_areaName.IsEmpty()) return;
  // Verdicts kept from the last input call may predate the change of the area, so each address is
  // looked up afresh.
  _verdicts.Clear();
  korvel::Queue<uint64> doomed;
  for (auto it = _clients.GetIterator(); it.HasData();) {
    const uint64 key = *it.GetNextKey();
    if ((key & kSubscriptionKeyBit) == 0) continue;
    const uint32 ip = static_cast<uint32>(key & 0xFFFFFFFFu);
    const uint16 port = static_cast<uint16>((key >> 32) & 0xFFFF);
    if (!IsSenderAllowed(ip, port) && doomed.AddTail(key) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  for (uint32 i = 0; i < doomed.GetNumItems(); i++) RemoveClient(doomed[i]);
  _verdicts.Clear();
}

bool OSCUDPSession::IsSenderAllowed(uint32 ip, uint16 port) {
  if (_areaName.IsEmpty()) return true;
  // Tested ahead of the cached verdict and not cached itself, because it holds for one address and
  // port, while a verdict covers every port of an address.
  if (_clients.ContainsKey(ClientKey(ip, port, false))) return true;
  if (const bool* known = _verdicts.GetValue(ip)) return *known;
  // Reached once per address until _verdicts is cleared. If storing the verdict fails, the next
  // datagram merely repeats the lookup.
  const bool allowed =
      korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(_areaName, ip, true, true);
  (void)_verdicts.Put(ip, allowed);
  return allowed;
}

// ---- Input and output ---------------------------------------------------------------------------

int32 OSCUDPSession::DoInput(korvel::AbstractGatewayMessageReceiver&, uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return -1;
  // The budget is tested before each read, so the last datagram may overrun it: with a budget of
  // 2048 and datagrams of 1500 bytes, two are read and 3000 is returned.
  const uint32 budget = (maxBytes < kOSCPacketBufferSize) ? maxBytes : kOSCPacketBufferSize;
  // Starting each call without verdicts lets a change of the allow-list take effect at the next
  // call.
  _verdicts.Clear();
  uint32 total = 0;
  for (bool first = true; total < budget; first = false) {
    // The first datagram is read even when the time slice is already used up, so every call makes
    // some progress.
    if (!first && IsTimeSliceExpired()) break;
    OSCPacketBufferRef packet = OSCAllocPacketBuffer(0, 0, 0);
    if (!packet()) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Out of memory for packet buffers -- had to drop an OSC packet!\n");
      // The datagram stays queued for the next call; this one ends here.
      break;
    }
    uint32 ip = 0, trueLength = 0;
    uint16 port = 0;
    const int32 n = ReceiveDatagram(sock, packet->data, kOSCPacketBufferSize, ip, port,
                                    trueLength);
    // Nothing waiting, or an error: the call ends (an error of one datagram does not end the
    // session, which serves every OSC client).
    if (n <= 0) break;
    // Counted before the size and admission checks, so datagrams that end up dropped use up the
    // budget as well.
    total += static_cast<uint32>(n);
    if (trueLength > kOSCPacketBufferSize) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "OSC/UDP:  Dropped a %lu-byte datagram from %s:%u (more than %lu bytes)\n",
                      static_cast<unsigned long>(trueLength), korvel::Inet_NtoA(ip).Cstr(),
                      static_cast<unsigned>(port),
                      static_cast<unsigned long>(kOSCPacketBufferSize));
      continue;
    }
    // Refused senders are skipped without a log line or an answer, and the loop goes on to the
    // next datagram.
    if (!IsSenderAllowed(ip, port)) continue;
    packet->size = static_cast<uint32>(n);
    packet->ip = ip;
    packet->port = port;
    if (korvel::GetMaxLogLevel() > korvel::LOG_LEVEL_DEBUG) {
      korvel::LogTime(korvel::LOG_LEVEL_TRACE, "Received %lu OSC bytes from %s:%u:\n",
                      static_cast<unsigned long>(n), korvel::Inet_NtoA(ip).Cstr(),
                      static_cast<unsigned>(port));
      LogPacketBytes(packet->data, packet->size);
      korvel::Log(korvel::LOG_LEVEL_TRACE, "\n\n");
    }
    OSCPacketReceived(packet);
  }
  return static_cast<int32>(total);
}

int32 OSCUDPSession::DoOutput(uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return -1;
  korvel::Queue<OSCPacketBufferRef>& queue = GetOutgoingPackets();
  // Client output is made only when the queue is empty, one client at a time in turn, so that it
  // never piles up behind replies; each client is asked at most once per call.
  const uint32 numClients = _clients.GetNumItems();
  // Together with the count taken before the loop, this ends the call after one round even if the
  // clients have nothing to write.
  uint32 clientsAsked = 0;
  uint32 total = 0;
  for (bool first = true; total < maxBytes;) {
    if (queue.IsEmpty()) {
      if (clientsAsked >= numClients || _clients.IsEmpty()) break;
      clientsAsked++;
      // Key and reference are copied out because the entry is moved to the back next, which makes
      // another client the first one for the following turn or call.
      const uint64 key = *_clients.GetFirstKey();
      UDPClientRef client = *_clients.GetFirstValue();
      (void)_clients.MoveToBack(key);
      if (client->IsReadyToWrite()) client->Write();
      continue;
    }
    // Only sending is subject to the time slice, and the first packet of a call goes out
    // regardless.
    if (!first && IsTimeSliceExpired()) break;
    first = false;
    OSCPacketBufferRef packet;
    (void)queue.RemoveHead(packet);
    const int32 n = _send(sock, packet->data, packet->size, false, packet->ip, packet->port);
    // Anything but the full size counts as a failure, since a datagram cannot be continued by a
    // second send.
    if (n == static_cast<int32>(packet->size)) {
      if (korvel::GetMaxLogLevel() > korvel::LOG_LEVEL_DEBUG) {
        korvel::LogTime(korvel::LOG_LEVEL_TRACE, "Sent %lu OSC bytes to [%s] %i\n",
                        static_cast<unsigned long>(n), korvel::Inet_NtoA(packet->ip).Cstr(),
                        static_cast<int>(packet->port));
        LogPacketBytes(packet->data, packet->size);
        korvel::Log(korvel::LOG_LEVEL_TRACE, "\n");
      }
      _lastFailed = nullptr;
      total += static_cast<uint32>(n);
      continue;
    }
    // A packet gets two tries. Its first failure stores its pointer and ends the call; when the
    // next call fails on the same packet, the pointers match, and it is dropped and counted so
    // that the packets behind it can go.
    if (packet() != _lastFailed) {
      // First failure: back to the head, retried in the next call.
      _lastFailed = packet();
      if (queue.AddHead(packet) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      break;
    }
    _lastFailed = nullptr;
    // The first drop sets the report time; later drops only add to the counts until Pulse logs and
    // clears them, giving one line per address instead of one per packet.
    if (_droppedPackets.IsEmpty()) {
      _dropReportTime = Now() + kOSCDropReportDelay;
      InvalidatePulseTime();
    }
    uint32* count = _droppedPackets.GetValue(packet->ip);
    if (count != nullptr) {
      (*count)++;
    } else if (_droppedPackets.Put(packet->ip, 1) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  return static_cast<int32>(total);
}

bool OSCUDPSession::HasBytesToOutput() const {
  // Clients turn their changes into packets only inside DoOutput, so waiting clients must count as
  // output too, or their values would sit until something else was queued.
  if (OSCSession::HasBytesToOutput()) return true;
  auto it = _clients.GetIterator();
  for (const UDPClientRef* c; (c = it.GetNextValue()) != nullptr;) {
    if ((*c)->IsReadyToWrite()) return true;
  }
  return false;
}

// ---- Timers ---------------------------------------------------------------------------------

uint64 OSCUDPSession::GetPulseTime(uint64 now, uint64 prevResult) {
  // The base's time is the starting point, and each deadline below can only bring it forward.
  uint64 when = OSCSession::GetPulseTime(now, prevResult);
  const auto earliest = [&when](uint64 t) {
    if (t < when) when = t;
  };
  if (const OSCReceiveState* state = GetOSCReceiveState(false)) {
    const OSCTimeTag next = OSCGetNextEventTime(state);
    if (next != OSCTT_BiggestPossibleTimeTag()) {
      // Time tags are wall-clock times; the pulse clock is the run time: carry the distance over.
      const uint64 due = OSCTimeToKORVELTime(next);
      const uint64 current = OSCTimeToKORVELTime(OSCTT_CurrentTime());
      // A bundle due 5 seconds ahead gives now plus 5 seconds; one already due gives now, as the
      // unsigned difference would otherwise wrap around.
      earliest(now + ((due > current) ? due - current : 0));
    }
  }
  // The cull and drop times are on the session's clock: carried over the same way.
  const uint64 clockNow = Now();
  const auto onPulseClock = [now, clockNow](uint64 t) {
    return now + ((t > clockNow) ? t - clockNow : 0);
  };
  if (_clients.HasItems()) earliest(onPulseClock(_nextCull));
  // Needs no conversion, as it is on the pulse clock already; it is KORVEL_TIME_NEVER while no
  // flush is wanted.
  earliest(_nextGlueFlush);
  if (_droppedPackets.HasItems()) earliest(onPulseClock(_dropReportTime));
  return when;
}

void OSCUDPSession::Pulse(uint64 now, uint64 scheduledTime) {
  OSCSession::Pulse(now, scheduledTime);
  if (OSCReceiveState* state = GetOSCReceiveState(false)) {
    const OSCContainer* top = GetTopLevelOSCContainer();
    // Runs due messages until none is left or the time slice ends. What remains is still due, so
    // GetPulseTime asks for another pulse at once.
    while (!IsTimeSliceExpired() &&
           OSCInvokeMessagesThatAreReady(state, top, OSCTT_CurrentTime())) {
    }
  }
  // Compared with the pulse time, unlike the deadlines below, which use Now(). The time is reset
  // before the glues are flushed, so a flush scheduled meanwhile is kept.
  if (now >= _nextGlueFlush) {
    // Every X and Y change of this cycle goes to the mixer as one point per glue.
    _nextGlueFlush = korvel::KORVEL_TIME_NEVER;
    auto it = _glues.GetIterator();
    for (OSCPointGlueRef* glue; (glue = it.GetNextValue()) != nullptr;) (*glue)->FlushDirtySetValue();
  }
  const uint64 clockNow = Now();
  if (_droppedPackets.HasItems() && clockNow >= _dropReportTime) {
    for (auto it = _droppedPackets.GetIterator(); it.HasData();) {
      const uint32 ip = *it.GetNextKey();
      const uint32 count = *it.GetNextValue();
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Error, couldn't send %lu OSC UDP packets to %s (invalid IP address?)\n",
                      static_cast<unsigned long>(count), korvel::Inet_NtoA(ip).Cstr());
    }
    _droppedPackets.Clear();
  }
  if (clockNow >= _nextCull) {
    korvel::Queue<uint64> doomed;
    for (auto it = _clients.GetIterator(); it.HasData();) {
      const uint64 key = *it.GetNextKey();
      const UDPClientRef& client = *it.GetNextValue();
      // The silence must exceed the limit: a client last heard at 100 s stays at 130 s exactly. As
      // culls are 60 s apart, a silent client can last about 90 s.
      if (client->AllowCull() && client->GetLastHeard() + kOSCClientSilenceLimit < clockNow) {
        if (doomed.AddTail(key) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
    for (uint32 i = 0; i < doomed.GetNumItems(); i++) RemoveClient(doomed[i]);
    // Counted from this cull, not from the planned time, so a late pulse is not followed by
    // several culls in a row.
    _nextCull = clockNow + kOSCCullInterval;
  }
  // The work above has moved or cleared deadlines, so the next pulse time has to be worked out
  // again.
  InvalidatePulseTime();
}

// ---- Set-up -------------------------------------------------------------------------------------

status_t AddOSCUDPSession(korvel::ReflectServer& server, uint16& port, const String& areaName) {
  const int sock = korvel::CreateUDPSocket();
  uint16 bound = 0;
  if (sock < 0 || korvel::BindUDPSocket(sock, port, &bound) != korvel::B_NO_ERROR ||
      korvel::SetSocketBlockingEnabled(sock, false) != korvel::B_NO_ERROR) {
    korvel::CloseSocket(sock);
    return korvel::B_ERROR;
  }
  // From here the stream owns the socket.
  korvel::DataIORef stream(new (std::nothrow) korvel::UDPSocketDataIO(sock, false));
  // Without a stream nothing else owns the socket, so it is closed here; the later failure paths
  // leave that to the stream.
  if (!stream.IsValid()) {
    korvel::CloseSocket(sock);
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  korvel::AbstractMessageIOGatewayRef gateway(
      new (std::nothrow) korvel::RawDataMessageIOGateway(0, 0xFFFFFFFF));
  OSCUDPSession* session = new (std::nothrow) OSCUDPSession(areaName);
  korvel::AbstractReflectSessionRef ref(session);
  if (!gateway.IsValid() || session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  gateway->SetDataIO(stream);
  session->SetGateway(gateway);
  if (server.AddNewSession(ref, sock) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Written only on success, so after a failure the caller's port is as it was, and a request for
  // 0 can simply be repeated.
  port = bound;
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
