// UDPBroadcastSession.h: the answering side of server discovery. Consoles broadcast a storage ping
// ('!Pc9') to the discovery port; this session, on a UDP socket bound to that port, answers each
// ping to its sender with the ping as received plus the string "title" (the server's name and the
// operating system, "VirtualKZ (Linux)"). Senders the instance's allow-list refuses, datagrams that
// are not one flattened message, other codes and datagrams over 2,048 bytes get no answer.
//
// One thread, the server loop's; the socket is non-blocking.
#ifndef VEXO_CUED_UDPBROADCASTSESSION_H
#define VEXO_CUED_UDPBROADCASTSESSION_H

#include "app/cued/CueServer.h"
#include "korvel/util/Queue.h"

namespace vexo {

// The discovery port: the same in every instance (a word may move it, for tests).
constexpr korvel::uint16 CUED_DEFAULT_DISCOVERY_PORT = 14002;
// The largest datagram read; a longer one is cut there and then fails to parse.
constexpr korvel::uint32 CUED_DISCOVERY_DATAGRAM_SIZE = 2048;
// At most this many replies wait to be sent; pings beyond are dropped until the queue drains.
constexpr korvel::uint32 CUED_DISCOVERY_MAX_QUEUED_REPLIES = 1024;

// DiscoveryTitle: "VirtualKZ (<operating system>)", or "VirtualKZ" when the system is "Unknown".
korvel::String DiscoveryTitle();

// NewUDPDataIO: a non-blocking UDP stream owning socket, or a null reference (logged) without
// memory, when the caller keeps the socket. The UDP sessions of cued use it.
korvel::DataIORef NewUDPDataIO(int socket);

// MakeDiscoveryReply: the reply to one datagram of size bytes: the ping with "title" added, or a
// null reference when the bytes are not one flattened '!Pc9' message (or memory runs out).
korvel::MessageRef MakeDiscoveryReply(const korvel::uint8* bytes, korvel::uint32 size);

class UDPBroadcastSession : public CueSession {
 public:
  // allowListName: the shmem word; the allow-list is the area of that name followed by
  // "_allowedips". Empty: every sender is answered.
  explicit UDPBroadcastSession(const korvel::String& allowListName);
  ~UDPBroadcastSession() override;

  // AttachedToServer: the receive buffer, then the storage attach; -1 when either fails.
  korvel::status_t AttachedToServer() override;
  // DoInput: reads datagrams until maxBytes have been read or none waits, queueing one reply per
  // admitted ping. Bytes read, or -1 without a socket.
  korvel::int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver,
                        korvel::uint32 maxBytes) override;
  // DoOutput: sends queued replies, each to its own sender, while fewer than maxBytes have gone
  // out; a reply whose send fails is dropped. Bytes sent, or -1 without a socket.
  korvel::int32 DoOutput(korvel::uint32 maxBytes) override;
  bool HasBytesToOutput() const override { return _replies.HasItems(); }
  // CreateDataIO: a non-blocking UDP stream over the (already bound) socket.
  korvel::DataIORef CreateDataIO(int socket) override;
  // MessageReceivedFromSession: nothing is taken from other sessions.
  void MessageReceivedFromSession(korvel::AbstractReflectSession&, const korvel::MessageRef&,
                                  void*) override {}
  const char* GetTypeName() const override { return "UDP Broadcast"; }

  korvel::uint32 GetNumQueuedReplies() const { return _replies.GetNumItems(); }

 private:
  struct UDPReply {
    korvel::uint32 ip = 0;
    korvel::uint16 port = 0;
    korvel::MessageRef msg;
  };
  korvel::String _allowListName;
  korvel::Queue<UDPReply> _replies;
  korvel::uint8* _receiveBuffer;
  korvel::ByteBufferRef _sendBuffer;  // reused for every reply
};

using UDPBroadcastSessionRef = korvel::Ref<UDPBroadcastSession>;

}  // namespace vexo

#endif
