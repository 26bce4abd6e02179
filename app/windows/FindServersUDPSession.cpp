// Server discovery, the asking side: one ping datagram per target, answers from the discovery
// port passed on with their sender's address.
#include "app/windows/FindServersUDPSession.h"

#include <new>

#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/UDPSocketDataIO.h"

namespace vexo {

using korvel::int32;
using korvel::MessageRef;
using korvel::Queue;
using korvel::status_t;
using korvel::uint16;
using korvel::uint32;
using korvel::uint8;

const char* const kFindServersAddressField = "ip";

namespace {

constexpr uint32 kLimitedBroadcast = 0xFFFFFFFF;

// The static is built on first use, so a caller that runs during start-up still gets the defaults.
// No lock guards it.
FindServersSettings& Settings() {
  static FindServersSettings settings;
  return settings;
}

bool Contains(const Queue<uint32>& q, uint32 value) {
  for (uint32 i = 0; i < q.GetNumItems(); i++) {
    if (q[i] == value) return true;
  }
  return false;
}

}  // namespace

void SetFindServersSettings(const FindServersSettings& settings) { Settings() = settings; }

const FindServersSettings& GetFindServersSettings() { return Settings(); }

Queue<uint32> GetFindServersTargets(const FindServersSettings& settings) {
  if (settings.targets.HasItems()) return settings.targets;
  Queue<uint32> targets;
  Queue<korvel::NetworkInterfaceInfo> interfaces;
  (void)korvel::GetNetworkInterfaceInfos(interfaces);
  // A failed interface listing is not reported: the loop covers whatever the queue holds, and the
  // limited broadcast is still added after it.
  for (uint32 i = 0; i < interfaces.GetNumItems(); i++) {
    // An interface without a broadcast address (loopback) has nowhere to send to.
    const uint32 broadcast = interfaces[i].GetBroadcastAddress();
    if (broadcast != 0) (void)targets.AddTail(broadcast);
  }
  (void)targets.AddTail(kLimitedBroadcast);
  return targets;
}

Queue<uint32> GetFindServersLocalAddresses(const FindServersSettings& settings) {
  // An empty localAddresses is returned as it is; no sender then counts as this computer.
  if (!settings.systemAddresses) return settings.localAddresses;
  Queue<uint32> addresses;
  Queue<korvel::NetworkInterfaceInfo> interfaces;
  (void)korvel::GetNetworkInterfaceInfos(interfaces);
  for (uint32 i = 0; i < interfaces.GetNumItems(); i++) {
    (void)addresses.AddTail(interfaces[i].GetLocalAddress());
  }
  return addresses;
}

MessageRef DecodeFindServersAnswer(const uint8* bytes, uint32 size, uint32 senderIP,
                                   uint16 senderPort, uint16 discoveryPort,
                                   const Queue<uint32>& localAddresses) {
  if (senderPort != discoveryPort || bytes == nullptr) return MessageRef();
  MessageRef msg = korvel::GetMessageFromPool();
  if (!msg.IsValid() || msg->Unflatten(bytes, size) != korvel::B_NO_ERROR) return MessageRef();
  const uint32 ip = Contains(localAddresses, senderIP) ? korvel::KORVEL_LOOPBACK_IP : senderIP;
  (void)msg->RemoveName(kFindServersAddressField);
  if (msg->AddInt32(kFindServersAddressField, static_cast<int32>(ip)) != korvel::B_NO_ERROR) {
    return MessageRef();
  }
  return msg;
}

FindServersUDPSession::FindServersUDPSession() : FindServersUDPSession(GetFindServersSettings()) {}

// The session keeps its own copy, so a later SetFindServersSettings changes only sessions made
// after it.
FindServersUDPSession::FindServersUDPSession(const FindServersSettings& settings)
    : _settings(settings) {}

status_t FindServersUDPSession::AttachedToServer() {
  // Taken before the base attaches, so that a session without its full buffer never gets going;
  // DoInput passes kFindServersBufferSize as the room available.
  _receiveBuffer = korvel::GetByteBufferFromPool(kFindServersBufferSize);
  if (!_receiveBuffer.IsValid() || _receiveBuffer->GetSize() != kFindServersBufferSize) {
    return korvel::B_ERROR;
  }
  return ThreadWorkerSession::AttachedToServer();
}

korvel::DataIORef FindServersUDPSession::CreateDataIO(int socket) {
  korvel::DataIO* io = new (std::nothrow) korvel::UDPSocketDataIO(socket, false);
  if (io == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::DataIORef(io);
}

int32 FindServersUDPSession::DoOutput(uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  const korvel::AbstractMessageIOGatewayRef& gateway = GetGateway();
  if (sock < 0 || !gateway.IsValid()) return -1;
  Queue<MessageRef>& queue = gateway->GetOutgoingMessageQueue();
  if (queue.IsEmpty()) return 0;
  // The interfaces are read afresh for every batch of pings, and the answers they bring are
  // judged by the same list.
  _targets = GetFindServersTargets(_settings);
  // Kept in a member because DoInput needs it later. Until the first batch goes out the list is
  // empty, and a sender's address would pass unmapped.
  _localAddresses = GetFindServersLocalAddresses(_settings);
  uint32 sent = 0;
  // The limit is tested between messages only, so a message is never sent to just some of its
  // targets on its account. A 100-byte ping to three targets counts 300 even when maxBytes is 150;
  // messages still queued wait for the next call.
  while (queue.HasItems() && sent < maxBytes) {
    // This refers to the queue's own head item, so RemoveHead has to come after the last use of
    // msg.
    const MessageRef& msg = queue.Head();
    if (msg.IsValid()) {
      const uint32 size = msg->FlattenedSize();
      if (!_sendBuffer.IsValid()) _sendBuffer = korvel::GetByteBufferFromPool(0);
      if (_sendBuffer.IsValid() && _sendBuffer->SetNumBytes(size, false) == korvel::B_NO_ERROR) {
        msg->Flatten(_sendBuffer->GetData());
        for (uint32 i = 0; i < _targets.GetNumItems(); i++) {
          const int32 n = korvel::SendDataUDP(sock, _sendBuffer->GetData(), size, false,
                                              _targets[i], _settings.port);
          if (n > 0) sent += static_cast<uint32>(n);
        }
      }
    }
    (void)queue.RemoveHead();
  }
  return static_cast<int32>(sent);
}

int32 FindServersUDPSession::DoInput(korvel::AbstractGatewayMessageReceiver&, uint32 maxBytes) {
  const int sock = GetSessionSelectSocket();
  if (sock < 0) return -1;
  if (!_receiveBuffer.IsValid()) return 0;
  uint32 read = 0;
  while (read < maxBytes) {
    uint32 ip = 0;
    uint16 port = 0;
    const int32 got = korvel::ReceiveDataUDP(sock, _receiveBuffer->GetData(),
                                             kFindServersBufferSize, false, &ip, &port);
    // Zero or less ends the round, whether nothing waits or the read failed; the bytes read so far
    // are still returned.
    if (got <= 0) break;
    // Counted before decoding, so dropped datagrams use up maxBytes too and a stream of foreign
    // traffic cannot hold the thread here. Two datagrams of 2048 bytes against a maxBytes of 3000
    // are both read, giving 4096.
    read += static_cast<uint32>(got);
    const MessageRef answer =
        DecodeFindServersAnswer(_receiveBuffer->GetData(), static_cast<uint32>(got), ip, port,
                                _settings.port, _localAddresses);
    if (answer.IsValid()) MessageReceivedFromGateway(answer, nullptr);
  }
  return static_cast<int32>(read);
}

}  // namespace vexo
