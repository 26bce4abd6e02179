// Server discovery: one reply per admitted ping, to the ping's own sender.
#include "app/cued/UDPBroadcastSession.h"

#include <new>

#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/SystemInfo.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/UDPSocketDataIO.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::MessageRef;
using korvel::status_t;
using korvel::String;
using korvel::uint16;
using korvel::uint32;
using korvel::uint8;

String DiscoveryTitle() {
  String title("VirtualKZ");
  const char* os = korvel::GetOSName();
  if (os != nullptr && String(os) != "Unknown") {
    title += " (";
    title += os;
    title += ")";
  }
  return title;
}

MessageRef MakeDiscoveryReply(const uint8* bytes, uint32 size) {
  MessageRef msg = korvel::GetMessageFromPool();
  // The code is compared after unflattening because it comes out of the datagram itself.
  if (!msg.IsValid() || msg->Unflatten(bytes, size) != B_NO_ERROR ||
      msg->what != korvel::PR_COMMAND_PING) {
    return MessageRef();
  }
  // The reply is the received ping with one string added, so the sender gets its own fields back
  // and can match the answer to its question.
  if (msg->AddString("title", DiscoveryTitle()) != B_NO_ERROR) return MessageRef();
  return msg;
}

UDPBroadcastSession::UDPBroadcastSession(const String& allowListName)
    : _allowListName(allowListName), _receiveBuffer(nullptr) {}

UDPBroadcastSession::~UDPBroadcastSession() { korvel::TryFree(_receiveBuffer); }

status_t UDPBroadcastSession::AttachedToServer() {
  // The buffer is allocated before the base class attaches, so running out of memory leaves the
  // base untouched. It is kept until the destructor, and a repeated attach reuses it.
  if (_receiveBuffer == nullptr) {
    _receiveBuffer = static_cast<uint8*>(korvel::TryMalloc(CUED_DISCOVERY_DATAGRAM_SIZE + 1));
    if (_receiveBuffer == nullptr) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  return CueSession::AttachedToServer();
}

korvel::DataIORef NewUDPDataIO(int socket) {
  // The nothrow form gives null instead of throwing, and the caller sees that as a null reference.
  korvel::DataIO* io = new (std::nothrow) korvel::UDPSocketDataIO(socket, false);
  if (io == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::DataIORef(io);
}

korvel::DataIORef UDPBroadcastSession::CreateDataIO(int socket) { return NewUDPDataIO(socket); }

int32 UDPBroadcastSession::DoInput(korvel::AbstractGatewayMessageReceiver&, uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0 || _receiveBuffer == nullptr) return -1;
  const String areaName = _allowListName + "_allowedips";
  uint32 total = 0;
  // The limit is checked before a read, so the last datagram may pass it: with maxBytes 100 and
  // datagrams of 60 bytes, two are read and 120 is returned.
  while (total < maxBytes) {
    uint32 ip = 0;
    uint16 port = 0;
    // One byte more than a ping may have, so that a longer datagram shows as too long.
    const int32 got = korvel::ReceiveDataUDP(sock, _receiveBuffer,
                                             CUED_DISCOVERY_DATAGRAM_SIZE + 1, false, &ip, &port);
    // Nothing waiting, a read error and an empty datagram all end the round here; the bytes read
    // so far are still returned.
    if (got < 1) break;
    // Counted before the checks below, so refused and dropped datagrams use up maxBytes too and a
    // flood of them can't hold the loop.
    total += static_cast<uint32>(got);
    // Asked per datagram, so a changed allow-list applies without a restart of the session.
    if (_allowListName.HasChars() &&
        !korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(areaName, ip, true, true)) {
      continue;
    }
    // With a full queue the datagram has already been taken from the socket and is discarded,
    // before the cost of parsing it.
    if (_replies.GetNumItems() >= CUED_DISCOVERY_MAX_QUEUED_REPLIES) continue;
    if (static_cast<uint32>(got) > CUED_DISCOVERY_DATAGRAM_SIZE) continue;
    UDPReply reply;
    reply.ip = ip;
    reply.port = port;
    reply.msg = MakeDiscoveryReply(_receiveBuffer, static_cast<uint32>(got));
    if (reply.msg.IsValid()) (void)_replies.AddTail(reply);
  }
  return static_cast<int32>(total);
}

int32 UDPBroadcastSession::DoOutput(uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return -1;
  uint32 total = 0;
  while (_replies.HasItems() && total < maxBytes) {
    // A reference into the queue, valid until RemoveHead, which therefore comes last in the loop.
    const UDPReply& reply = _replies.Head();
    const uint32 size = reply.msg->FlattenedSize();
    if (!_sendBuffer.IsValid()) _sendBuffer = korvel::GetByteBufferFromPool(0);
    // A failure here skips the send but not the removal, so one bad reply can't block those behind
    // it.
    if (_sendBuffer.IsValid() && _sendBuffer->SetNumBytes(size, false) == B_NO_ERROR) {
      reply.msg->Flatten(_sendBuffer->GetData());
      const int32 sent =
          korvel::SendDataUDP(sock, _sendBuffer->GetData(), size, false, reply.ip, reply.port);
      // A negative result must stay out of the sum: cast to unsigned it would become a huge count
      // and end the loop.
      if (sent > 0) total += static_cast<uint32>(sent);
    }
    (void)_replies.RemoveHead();
  }
  return static_cast<int32>(total);
}

}  // namespace vexo
