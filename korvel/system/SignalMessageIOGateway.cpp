// SignalMessageIOGateway.cpp: wake-up bytes in, nothing out.
#include "korvel/system/SignalMessageIOGateway.h"

namespace korvel {

bool SignalMessageIOGateway::HasBytesToOutput() const { return false; }

int32 SignalMessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  GetOutgoingMessageQueue().Clear();
  // Without the cap an allowance of 0xFFFFFFFF would turn into -1.
  return static_cast<int32>((maxBytes > 0x7FFFFFFF) ? 0x7FFFFFFF : maxBytes);
}

int32 SignalMessageIOGateway::DoInputImplementation(AbstractGatewayMessageReceiver& receiver,
                                                    uint32 maxBytes) {
  uint8 scratch[256];
  const uint32 want =
      (maxBytes < sizeof(scratch)) ? maxBytes : static_cast<uint32>(sizeof(scratch));
  const int32 got = GetDataIO()->Read(scratch, want);
  // The bytes' values are ignored; only their arrival counts. With no limit on the read, 300
  // waiting bytes take at least two calls and so deliver at least two messages.
  if (got > 0) receiver.DeliverMessage(_signalMessage, nullptr);
  return got;
}

}  // namespace korvel
