// SignalMessageIOGateway.h: a gateway that turns wake-up bytes into one delivered message per read
// and throws away everything queued for output. The transceiver thread's supervisor session sits
// on the thread's wake-up socket through one.
#ifndef KORVEL_SYSTEM_SIGNALMESSAGEIOGATEWAY_H
#define KORVEL_SYSTEM_SIGNALMESSAGEIOGATEWAY_H

#include "korvel/iogateway/AbstractMessageIOGateway.h"

namespace korvel {

// SignalMessageIOGateway: used only by the thread that runs its server's loop.
class SignalMessageIOGateway : public AbstractMessageIOGateway {
 public:
  // signalMessage: what each read delivers (shared; null is allowed, the supervisor uses it).
  explicit SignalMessageIOGateway(const MessageRef& signalMessage = MessageRef())
      : _signalMessage(signalMessage) {}
  ~SignalMessageIOGateway() override = default;

  // Never anything to write.
  bool HasBytesToOutput() const override;

  // DoOutputImplementation: discards every queued message and reports the allowance as written
  // (capped at the largest int32, so that "no limit" does not read as an error).
  int32 DoOutputImplementation(uint32 maxBytes) override;

  // DoInputImplementation: reads up to min(maxBytes, 256) bytes; when it read any, delivers the
  // signal message once. Returns the bytes read, 0, or -1 as the data stream gives them.
  int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;

  const MessageRef& GetSignalMessage() const { return _signalMessage; }

 private:
  MessageRef _signalMessage;
};

}  // namespace korvel

#endif
