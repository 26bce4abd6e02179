// FindServersUDPSession.h: the search side of server discovery. The session runs on a UDP socket
// (bound to a free port, broadcast enabled, non-blocking) inside its owner's own transceiver
// thread. Every message the owner sends it goes out flattened, as one datagram per target, to the
// discovery port; every datagram that comes back from the discovery port and holds one flattened
// message reaches the owner with the sender's IPv4 address added as the int32 "ip" (host order;
// an address of this computer counts as 127.0.0.1). Other datagrams are dropped.
//
// The targets, the port and this computer's address list are settings, so that a search can be
// aimed at chosen addresses (tests aim at loopback only): by default the broadcast address of
// every interface that has one, then the limited broadcast 255.255.255.255, on port 14002, with
// the system's own interface addresses.
//
// The session belongs to its thread once added; the settings are read on the owner's thread
// when the session is made.
#ifndef VEXO_WINDOWS_FINDSERVERSUDPSESSION_H
#define VEXO_WINDOWS_FINDSERVERSUDPSESSION_H

#include "korvel/message/Message.h"
#include "korvel/system/ThreadWorkerSession.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/Queue.h"

namespace vexo {

// The port the project servers of every instance answer discovery on.
constexpr korvel::uint16 kFindServersDefaultPort = 14002;
// The largest answer read; a longer one arrives cut and fails to unflatten.
constexpr korvel::uint32 kFindServersBufferSize = 2048;
// The field the session adds to each answer.
extern const char* const kFindServersAddressField;  // "ip"

struct FindServersSettings {
  // Where each ping goes; empty: every interface broadcast, then 255.255.255.255.
  korvel::Queue<korvel::uint32> targets;
  korvel::uint16 port = kFindServersDefaultPort;
  // This computer's addresses; with systemAddresses the system's interface list is read instead.
  bool systemAddresses = true;
  korvel::Queue<korvel::uint32> localAddresses;
};

// The process-wide settings new sessions take (the defaults until set).
void SetFindServersSettings(const FindServersSettings& settings);
const FindServersSettings& GetFindServersSettings();

// GetFindServersTargets: the addresses a ping goes to under settings, in sending order.
korvel::Queue<korvel::uint32> GetFindServersTargets(const FindServersSettings& settings);
// GetFindServersLocalAddresses: this computer's addresses under settings.
korvel::Queue<korvel::uint32> GetFindServersLocalAddresses(const FindServersSettings& settings);

// DecodeFindServersAnswer: the message of one received datagram of size bytes with "ip" set to
// the sender (127.0.0.1 for an address in localAddresses), replacing any "ip" the sender put
// there; null when the sender's port is not discoveryPort or the bytes are not one flattened
// message.
korvel::MessageRef DecodeFindServersAnswer(const korvel::uint8* bytes, korvel::uint32 size,
                                           korvel::uint32 senderIP, korvel::uint16 senderPort,
                                           korvel::uint16 discoveryPort,
                                           const korvel::Queue<korvel::uint32>& localAddresses);

class FindServersUDPSession : public korvel::ThreadWorkerSession {
 public:
  // With the process-wide settings, or with the given ones.
  FindServersUDPSession();
  explicit FindServersUDPSession(const FindServersSettings& settings);

  // AttachedToServer: the receive buffer, then the base's attach; -1 when either fails.
  korvel::status_t AttachedToServer() override;
  // DoOutput: each queued message flattened once and sent to every target without blocking
  // (a failed send does not stop the others); the message leaves the queue also when it could
  // not be flattened. Bytes sent, or -1 without socket or gateway.
  korvel::int32 DoOutput(korvel::uint32 maxBytes) override;
  // DoInput: reads datagrams until maxBytes have been read or none waits, passing each answer
  // to the owner. Bytes read, or -1 without a socket.
  korvel::int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver,
                        korvel::uint32 maxBytes) override;
  // CreateDataIO: a non-blocking UDP stream over the (already bound) socket.
  korvel::DataIORef CreateDataIO(int socket) override;
  const char* GetTypeName() const override { return "FindServers"; }

 private:
  FindServersSettings _settings;
  // Read for each batch of pings.
  korvel::Queue<korvel::uint32> _targets;
  korvel::Queue<korvel::uint32> _localAddresses;
  korvel::ByteBufferRef _receiveBuffer;
  korvel::ByteBufferRef _sendBuffer;
};

using FindServersUDPSessionRef = korvel::Ref<FindServersUDPSession>;

}  // namespace vexo

#endif
