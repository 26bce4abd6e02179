// MixerIOMessageGateway.h: the message gateway of every mixer client session. It writes the
// session's messages like the framed gateway, and keeps the control-point value updates meant for
// the client in a table keyed by address, which becomes one update message only once everything
// queued before it has been written. A client that reads slowly therefore gets the newest value
// of each changed address instead of every intermediate one, the memory held per client is
// bounded by its subscribed addresses, and updates never overtake other replies.
//
// One thread (the server loop's), no lock. Owned by its session through counted references.
#ifndef VEXO_MIXERD_MIXERIOMESSAGEGATEWAY_H
#define VEXO_MIXERD_MIXERIOMESSAGEGATEWAY_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/util/SetsCommand.h"
#include "korvel/iogateway/MessageIOGateway.h"

namespace vexo {

class MixerIOMessageGateway : public korvel::MessageIOGateway {
 public:
  // updateWhat: the what code of the update messages it builds ('vxr1' for a client session);
  // encoding: that of the framed base.
  MixerIOMessageGateway(uint32 updateWhat, int32 encoding);
  ~MixerIOMessageGateway() override;

  // True while values are pending or the base still has bytes to write, so that the server
  // keeps watching the connection for writability.
  bool HasBytesToOutput() const override;
  // Resets the base (queue and partial frames dropped) and empties the pending table.
  void Reset() override;
  // Writes the queued messages; once the base has written everything, the pending table is
  // turned into one update message and writing goes on within the remaining budget. Bytes
  // written, or -1.
  int32 DoOutputImplementation(uint32 maxBytes) override;

  // PutPendingValue: enters the newest value of address; an address already pending keeps its
  // place and takes the new value. -1 when the table cannot grow (logged).
  status_t PutPendingValue(const ControlPointAddress& address, const ControlPointValue& value);

  // FlushPendingOutput: queues the pending table as one update message and empties it: 0. -1
  // with nothing pending, or when the message cannot be built or queued; the table is then kept
  // and retried at the next output pass.
  status_t FlushPendingOutput();

  // SendBulkControlPointValues: flushes the pending table first, then queues one update message
  // carrying the given sets. The queueing result, or -1 when the message cannot be built.
  status_t SendBulkControlPointValues(const IControlPointAddressSet& addresses,
                                      const IControlPointValueSet& values);

  const AddressValueTable& GetPendingValues() const { return _pending; }
  uint32 GetUpdateWhatCode() const { return _updateWhat; }

 private:
  AddressValueTable _pending;
  const uint32 _updateWhat;
};

using MixerIOMessageGatewayRef = korvel::Ref<MixerIOMessageGateway>;

}  // namespace vexo

#endif
