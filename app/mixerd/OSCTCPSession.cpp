// OSCTCPSession.cpp: the length-word framing in and out, the session's own subscriptions and
// the limit of queued output.
#include "app/mixerd/OSCTCPSession.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::String;

namespace {

// The most packets one write hands to the socket.
constexpr uint32 kPacketsPerWrite = 32;

}  // namespace

// ---- Framing ----------------------------------------------------------------------------------

OSCTCPFramer::Result OSCTCPFramer::Feed(const char* data, uint32 size, uint32 ip, uint32& used) {
  // Parsing state lives in the members, so a length word or body may be split across calls at any
  // byte. The caller feeds the unread rest again after each packet, starting at data + used.
  used = 0;
  while (used < size) {
    if (_lengthReceived < 4) {
      const uint32 take = ((4 - _lengthReceived) < (size - used)) ? (4 - _lengthReceived)
                                                                 : (size - used);
      memcpy(_lengthBytes + _lengthReceived, data + used, take);
      _lengthReceived += take;
      used += take;
      if (_lengthReceived < 4) return kNeedMore;
      // Each byte is widened to uint32 before its shift, because a plain uint8 would promote to
      // signed int and a top byte of 0x80 or more would not fit. The bytes 00 00 08 00 give 2048.
      _length = (static_cast<uint32>(_lengthBytes[0]) << 24) |
                (static_cast<uint32>(_lengthBytes[1]) << 16) |
                (static_cast<uint32>(_lengthBytes[2]) << 8) | static_cast<uint32>(_lengthBytes[3]);
      _bodyReceived = 0;
      // Both checks come before the allocation, so a bad length reserves no buffer.
      // _lengthReceived stays at 4 on these returns, so feeding again without Reset would go
      // straight to the body copy with no packet to copy into.
      if (_length > kOSCPacketBufferSize) return kTooLarge;
      if (_length == 0) return kEmpty;
      _packet = OSCAllocPacketBuffer(_length, ip, 0);
      if (!_packet()) return kNoBuffer;
      // If the data ends right after the length word, the loop ends with kNeedMore and the
      // allocated packet waits for the next call.
      continue;
    }
    const uint32 left = _length - _bodyReceived;
    const uint32 take = (left < (size - used)) ? left : (size - used);
    memcpy(_packet->data + _bodyReceived, data + used, take);
    _bodyReceived += take;
    used += take;
    if (_bodyReceived == _length) return kPacket;
  }
  return kNeedMore;
}

OSCPacketBufferRef OSCTCPFramer::TakePacket() {
  // The reference is copied first because Reset drops the framer's own.
  OSCPacketBufferRef packet = _packet;
  Reset();
  return packet;
}

void OSCTCPFramer::Reset() {
  _packet.Reset();
  _lengthReceived = 0;
  _bodyReceived = 0;
}

// ---- The session ------------------------------------------------------------------------------

OSCTCPSession::OSCTCPSession()
    : _numericID(static_cast<uint32>(strtoul(GetSessionIDString(), nullptr, 10))) {}

OSCTCPSession::~OSCTCPSession() = default;

// Pending values count as output even while the packet queue is empty, since DoOutput is what
// turns them into packets. After an overflow nothing more is offered for writing.
bool OSCTCPSession::HasBytesToOutput() const {
  return !_overflowed && (_pending.HasItems() || OSCSession::HasBytesToOutput());
}

int32 OSCTCPSession::DoInput(korvel::AbstractGatewayMessageReceiver&, uint32 maxBytes) {
  const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
  korvel::DataIO* stream = gateway.IsValid() ? gateway->GetDataIO().GetItemPointer() : nullptr;
  if (stream == nullptr || _overflowed) return -1;
  // One call reads at most one packet buffer's worth, which also keeps each Read within bytes.
  const uint32 budget = (maxBytes < kOSCPacketBufferSize) ? maxBytes : kOSCPacketBufferSize;
  char bytes[kOSCPacketBufferSize];
  uint32 total = 0;
  for (bool first = true; total < budget; first = false) {
    // The first read is made even when the time slice has already run out, so every call gets a
    // chance to make progress.
    if (!first && IsTimeSliceExpired()) break;
    const int32 n = stream->Read(bytes, budget - total);
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<uint32>(n);
    // One read may hold several packets, or the end of one and the start of the next. Each pass
    // takes at least one byte: empty bodies are refused and a finished packet is taken out at
    // once, so the loop ends.
    for (uint32 at = 0; at < static_cast<uint32>(n);) {
      uint32 used = 0;
      switch (_framer.Feed(bytes + at, static_cast<uint32>(n) - at, _numericID, used)) {
        case OSCTCPFramer::kNeedMore:
          break;
        case OSCTCPFramer::kPacket:
          OSCPacketReceived(_framer.TakePacket());
          break;
        case OSCTCPFramer::kTooLarge:
          korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                          "OSC/TCP:  Input packet size is too large (%lu > %lu), aborting "
                          "session\n",
                          static_cast<unsigned long>(_framer.GetLength()),
                          static_cast<unsigned long>(kOSCPacketBufferSize));
          return -1;
        case OSCTCPFramer::kEmpty:
          korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                          "OSC/TCP:  Input packet size inconsistency!  %lu vs %lu\n",
                          static_cast<unsigned long>(_framer.GetLength()),
                          static_cast<unsigned long>(_framer.GetBodyReceived()));
          return -1;
        case OSCTCPFramer::kNoBuffer:
          korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                          "OSC/TCP:  Input packet allocation failed, aborting session\n");
          return -1;
      }
      at += used;
    }
  }
  return static_cast<int32>(total);
}

int32 OSCTCPSession::DoOutput(uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0 || _overflowed) return -1;
  korvel::Queue<OSCPacketBufferRef>& queue = GetOutgoingPackets();
  // Changed values become packets when no older packet waits. Until then they stay in _pending,
  // where a newer value replaces the older one for the same point.
  if (queue.IsEmpty() && _pending.HasItems()) {
    const TableAddressSet<ControlPointValue> addresses(&_pending);
    const TableValueSet values(&_pending);
    if (SendGotReply(String(), addresses, values, 0, 0) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "OSCTCPSession:  Error sending subscription results to OSC client!\n");
    }
    // Cleared after the reply is built, because both sets work from a pointer to this table. It is
    // also cleared when sending failed, so those values are not tried again.
    _pending.Clear();
  }
  if (queue.IsEmpty()) return 0;

  // The head packet's rest and the packets behind it, each behind its length word, in one send.
  uint8 lengths[kPacketsPerWrite][4];
  iovec pieces[kPacketsPerWrite * 2];
  uint32 numPieces = 0;
  uint64 offered = 0;
  // The limit is tested before a packet is added, so the last one may pass it. With maxBytes 3000
  // and two packets of 2044 bytes, offered goes from 0 to 2048 to 4096 and both are handed over.
  for (uint32 i = 0; i < queue.GetNumItems() && i < kPacketsPerWrite && offered < maxBytes; i++) {
    const OSCPacketBuffer& p = *queue[i];
    uint8* word = lengths[i];
    word[0] = static_cast<uint8>(p.size >> 24);
    word[1] = static_cast<uint8>(p.size >> 16);
    word[2] = static_cast<uint8>(p.size >> 8);
    word[3] = static_cast<uint8>(p.size);
    // Just the head packet can be partly written, so packets behind it start at offset 0.
    const uint32 lengthDone = (i == 0) ? _outLengthSent : 0;
    const uint32 bodyDone = (i == 0) ? _outBodySent : 0;
    if (lengthDone < 4) pieces[numPieces++] = {word + lengthDone, 4 - lengthDone};
    if (bodyDone < p.size) {
      pieces[numPieces++] = {const_cast<char*>(p.data) + bodyDone, p.size - bodyDone};
    }
    offered += (4 - lengthDone) + (p.size - bodyDone);
  }
  msghdr message;
  memset(&message, 0, sizeof(message));
  message.msg_iov = pieces;
  message.msg_iovlen = numPieces;
  // MSG_DONTWAIT keeps a full socket from stalling the server loop, and MSG_NOSIGNAL turns a
  // closed peer into an error return instead of SIGPIPE.
  const ssize_t sent = sendmsg(sock, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  // Returning 0 leaves the queue and offsets untouched, so the same bytes are offered again next
  // time.
  if (sent < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;

  // Walk the queue by what went out.
  uint64 left = static_cast<uint64>(sent);
  // A write can stop anywhere, even inside a length word. With a head of 2044 bytes and 2050 sent,
  // 4 + 2044 bytes finish the head, and the remaining 2 leave _outLengthSent at 2 for the next
  // packet.
  while (left > 0 && queue.HasItems()) {
    const uint32 size = queue.Head()->size;
    const uint32 lengthTake = ((4 - _outLengthSent) < left) ? (4 - _outLengthSent)
                                                            : static_cast<uint32>(left);
    _outLengthSent += lengthTake;
    left -= lengthTake;
    const uint32 bodyTake = ((size - _outBodySent) < left) ? (size - _outBodySent)
                                                           : static_cast<uint32>(left);
    _outBodySent += bodyTake;
    left -= bodyTake;
    if (_outLengthSent == 4 && _outBodySent == size) {
      (void)queue.RemoveHead();
      // Gives back the same cost that QueuePacket added, length word included.
      _queuedBytes -= (size + 4);
      _outLengthSent = 0;
      _outBodySent = 0;
    }
  }
  return static_cast<int32>(sent);
}

void OSCTCPSession::QueuePacket(const OSCPacketBufferRef& packet) {
  if (_overflowed || !packet()) return;
  const uint32 cost = packet->size + 4;
  // A packet of 2044 bytes costs 2048, so 512 of them fill the limit of 1048576 exactly and the
  // next one ends the session.
  if (_queuedBytes + cost > kOSCTCPMaxQueuedBytes) {
    // From here on DoInput and DoOutput return -1 and further packets are dropped at the top,
    // which also keeps the log line to one.
    _overflowed = true;
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OSC/TCP:  More than %lu bytes queued for %s, aborting session\n",
                    static_cast<unsigned long>(kOSCTCPMaxQueuedBytes),
                    GetSessionDescriptionString().Cstr());
    EndSession();
    return;
  }
  // The cost is added when the base class really queued the packet. Otherwise _queuedBytes would
  // keep bytes that DoOutput has no packet to subtract for.
  const uint32 before = GetOutgoingPackets().GetNumItems();
  OSCSession::QueuePacket(packet);
  if (GetOutgoingPackets().GetNumItems() != before) _queuedBytes += cost;
}

void OSCTCPSession::ControlPointValueUpdated(const ControlPointAddress& address,
                                             const ControlPointValue& value) {
  // Put overwrites the entry of an address already present, so the table grows with the number of
  // distinct points, not of updates. Values 1 to 20 for one point leave a single entry holding 20.
  if (_pending.Put(address, value) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

status_t OSCTCPSession::OSCSubscribe(const ControlPointAddressSetRef& set, uint32, uint16) {
  // The session itself is the subscriber, so ip and port are ignored; removal must pass the same
  // pointer. A null set gives B_ERROR.
  return set() ? GetMixerGateway()->AddMixerSubscription(*set, this) : korvel::B_ERROR;
}

status_t OSCTCPSession::OSCUnsubscribe(const ControlPointAddressSetRef& set, uint32, uint16) {
  return set() ? GetMixerGateway()->RemoveMixerSubscription(*set, this) : korvel::B_ERROR;
}

status_t OSCTCPSession::OSCUnsubscribeAll(uint32, uint16) {
  return GetMixerGateway()->RemoveAllMixerSubscriptions(this);
}

korvel::AbstractReflectSessionRef OSCTCPSessionFactory::CreateSession(const String&) {
  OSCTCPSession* session = new (std::nothrow) OSCTCPSession();
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractReflectSessionRef(session);
}

status_t PutOSCTCPSessionFactory(korvel::ReflectServer& server, uint16 port,
                                 const String& areaName) {
  if (port == 0) return korvel::B_ERROR;
  korvel::ReflectSessionFactoryRef plain(new (std::nothrow) OSCTCPSessionFactory);
  korvel::ReflectSessionFactoryRef factory = plain;
  if (plain.IsValid() && areaName.HasChars()) {
    // The filter wraps the plain factory. If its allocation fails, factory ends up null and the
    // function returns an error, rather than opening the port without the allow-list.
    factory.SetRef(new (std::nothrow) korvel::SharedFilterSessionFactory(plain, areaName, true,
                                                                          true));
  }
  if (!factory.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  return server.PutAcceptFactory(port, factory);
}

}  // namespace vexo
