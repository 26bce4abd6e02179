// InstrumentedMessageIOGateway.h: the message gateway of a console link. Besides framing it
// counts the bytes of the message in flight in each direction and, while a progress operation is
// open in that direction, stores the message's transferred fraction for the operation in the
// link's shared state.
//
// Operations are marked by pings '!Pc9' / pongs '!Pr5' carrying int32 "vxsw_pbb_op" (begin) or
// "vxsw_pbe_op" (end). Outgoing, a begin ping arms the next operation and the first message
// flattened after it makes that operation current (the one before is then complete, 1.0); an end
// ping closes it before its own bytes count. Incoming, a begin pong makes its operation current at
// once and the end pong closes it. A closed operation counts as complete (1.0). The fraction is that of one message (bytes moved over its
// size), clamped to 0.0..1.0, so a pass that finishes one message and starts the next counts
// against the newer one.
//
// The announced body size only divides; no buffer is sized by it here (the base gateway bounds
// bodies by its maximum incoming size). I/O thread only.
#ifndef VEXO_QTSUPPORT_INSTRUMENTEDMESSAGEIOGATEWAY_H
#define VEXO_QTSUPPORT_INSTRUMENTEDMESSAGEIOGATEWAY_H

#include "app/qtsupport/VexoMessageTransceiverThread.h"
#include "korvel/iogateway/MessageIOGateway.h"

namespace vexo {

class InstrumentedMessageIOGateway : public korvel::MessageIOGateway {
 public:
  // Plain frames ('Enc0'); all operations none; both callbacks installed.
  explicit InstrumentedMessageIOGateway(const LinkTransferStateRef& state);

  int32 DoOutputImplementation(uint32 maxBytes) override;
  int32 DoInputImplementation(korvel::AbstractGatewayMessageReceiver& receiver,
                              uint32 maxBytes) override;
  korvel::Ref<korvel::ByteBuffer> FlattenMessage(const korvel::MessageRef& msg,
                                                 korvel::uint8* header) override;
  int32 GetBodySize(const korvel::uint8* header) const override;

  int32 GetIncomingOperation() const { return _incomingOp; }
  int32 GetOutgoingOperation() const { return _outgoingOp; }
  int32 GetNextOutgoingOperation() const { return _nextOutgoingOp; }

 private:
  static void MessageFlattenedFunc(const korvel::MessageRef& msg, void* gateway);
  static void MessageUnflattenedFunc(const korvel::MessageRef& msg, void* gateway);
  // UpdateOpCodes: follows the markers of msg; next is null for the incoming direction.
  void UpdateOpCodes(int32& current, int32* next, const korvel::Message& msg);
  void PutResult(bool incoming, int32 operation, uint32 bytes, uint32 size);

  LinkTransferStateRef _state;
  uint32 _bytesIn;
  uint32 _bytesOut;
  int32 _incomingOp;
  int32 _outgoingOp;
  int32 _nextOutgoingOp;
  mutable uint32 _incomingBodySize;
  uint32 _outgoingSize;
};

}  // namespace vexo

#endif
