// BroadcastAddressNotifier.h: follows the address of the frame that broadcasts meter values over
// UDP. The mixer session makes one (with option bit 7) on its client gateway and subscribes it to
// (System, LowLevel, Meter, Server); whenever that point changes, the client gateway is told to
// take its meters from the new source's broadcast (address 0 switches UDP metering off).
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_BROADCASTADDRESSNOTIFIER_H
#define VEXO_MIXERD_BROADCASTADDRESSNOTIFIER_H

#include "app/gateways/BasicControlPointValueUpdateGateway.h"

namespace vexo {

// (System, LowLevel, Meter, Server): a string with the dotted IPv4 address of the meter source
// (the frames may add ":" and a netmask, which is ignored).
ControlPointAddress GetMeterServerAddress();

class BroadcastAddressNotifier : public IControlPointValueSubscriber {
 public:
  // Registers with gateway and subscribes the meter server address there; provider (not owned)
  // makes the metering sockets. Both outlive the notifier.
  BroadcastAddressNotifier(BasicControlPointValueUpdateGateway* gateway,
                           IBroadcastUDPSocketProvider* provider);
  ~BroadcastAddressNotifier() override;
  BroadcastAddressNotifier(const BroadcastAddressNotifier&) = delete;
  BroadcastAddressNotifier& operator=(const BroadcastAddressNotifier&) = delete;

  // Only the meter server address itself: its text as an IPv4 address (0 for anything else)
  // becomes the gateway's UDP metering source.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;

 private:
  BasicControlPointValueUpdateGateway* _basic;
  IBroadcastUDPSocketProvider* _provider;
};

}  // namespace vexo

#endif
