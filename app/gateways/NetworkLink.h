// NetworkLink.h: the three interfaces between a gateway and the owner of its network link: the
// transmitter through which the gateway sends, the receiver through which the owner hands over
// what arrives, and the data generator that lets a gateway coalesce output until the link writes.
//
// A link tag names one link of the owner (0 the mixer link, 1 the project-server link, 2 the
// host-daemon link); it is opaque to the gateways, which only pass it back. All three are called
// on the thread that runs the link.
#ifndef VEXO_GATEWAYS_NETWORKLINK_H
#define VEXO_GATEWAYS_NETWORKLINK_H

#include <cstdint>

#include "korvel/message/Message.h"
#include "korvel/util/String.h"

namespace vexo {

using korvel::status_t;

// An opaque pointer-sized value naming one link.
using NetworkLinkTag = std::uintptr_t;

constexpr NetworkLinkTag kMixerLinkTag = 0;
constexpr NetworkLinkTag kProjectServerLinkTag = 1;
constexpr NetworkLinkTag kHostDaemonLinkTag = 2;

// INetworkTransmitter: the sending side of the owner's links. Only what the gateways use.
class INetworkTransmitter {
 public:
  virtual ~INetworkTransmitter() = default;

  // Bracket a group of sends on the link. The console window does nothing on them.
  virtual void BeginNetworkSendBatch(NetworkLinkTag tag) = 0;
  virtual void EndNetworkSendBatch(NetworkLinkTag tag) = 0;

  // SendMessageToNetwork: queues msg (shared; the transmitter must not change it) on the link;
  // 0, or -1 when that link is not connected or the tag is unknown.
  virtual status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) = 0;

  // IsOutputQueueEmpty: true when nothing waits to be written on the link. A transmitter that
  // cannot tell answers true.
  virtual bool IsOutputQueueEmpty(NetworkLinkTag tag) const = 0;

  // CurrentBatchNameChanged: the name of the oldest operation batch the project server has not
  // finished ("" when none). The control-point gateways never call it. Default: nothing.
  virtual void CurrentBatchNameChanged(const korvel::String& name);
};

// INetworkReceiver: the receiving side of one link, driven by the link's owner.
class INetworkReceiver {
 public:
  virtual ~INetworkReceiver() = default;

  virtual void BeginNetworkReceiveBatch(NetworkLinkTag tag);
  // MessageReceivedFromNetwork: one message arrived (shared). 0, or -1 when it was not understood.
  virtual status_t MessageReceivedFromNetwork(const korvel::MessageRef& msg,
                                              NetworkLinkTag tag) = 0;
  virtual void EndNetworkReceiveBatch(NetworkLinkTag tag);
  virtual void ConnectedToNetwork(NetworkLinkTag tag);
  virtual void DisconnectedFromNetwork(NetworkLinkTag tag);
};

// INetworkDataGenerator: coalesced output that waits for the link to write.
class INetworkDataGenerator {
 public:
  virtual ~INetworkDataGenerator() = default;

  // HasPendingData: true while coalesced data waits.
  virtual bool HasPendingData() const = 0;
  // GeneratePendingData: sends it now (when the link is ready for it).
  virtual void GeneratePendingData() = 0;
};

}  // namespace vexo

#endif
