/*
 * Measures how much of the current message has moved in each direction and credits that fraction
 * to an open progress operation. The flatten and unflatten callbacks restart the byte counters and
 * follow the begin and end markers, while the size overrides supply the divisors. Each input or
 * output pass then adds its byte count and stores the ratio in the shared state. A pass is
 * credited only after the base call returns, so markers met during that call have already taken
 * effect.
 */
#include "app/qtsupport/InstrumentedMessageIOGateway.h"

#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {

using korvel::Message;
using korvel::MessageRef;

namespace {

// The outgoing divisor is the whole frame: a 100-byte body counts as 108.
constexpr uint32 kHeaderBytes = 8;

bool IsPingOrPong(uint32 what) {
  return what == korvel::PR_COMMAND_PING || what == korvel::PR_RESULT_PONG;
}

}  // namespace

InstrumentedMessageIOGateway::InstrumentedMessageIOGateway(const LinkTransferStateRef& state)
    : MessageIOGateway(korvel::MESSAGE_ENCODING_DEFAULT),
      _state(state),
      _bytesIn(0),
      _bytesOut(0),
      _incomingOp(-1),
      _outgoingOp(-1),
      _nextOutgoingOp(-1),
      _incomingBodySize(0),
      _outgoingSize(0) {
  SetMessageFlattenedCallback(MessageFlattenedFunc, this);
  SetMessageUnflattenedCallback(MessageUnflattenedFunc, this);
}

int32 InstrumentedMessageIOGateway::GetBodySize(const korvel::uint8* header) const {
  const int32 size = MessageIOGateway::GetBodySize(header);
  // A negative size is kept as 0, which PutResult() turns into fraction 0.0; the caller still gets
  // the original value.
  _incomingBodySize = (size > 0) ? static_cast<uint32>(size) : 0;
  return size;
}

korvel::Ref<korvel::ByteBuffer> InstrumentedMessageIOGateway::FlattenMessage(
    const MessageRef& msg, korvel::uint8* header) {
  korvel::Ref<korvel::ByteBuffer> body = MessageIOGateway::FlattenMessage(msg, header);
  _outgoingSize = body.IsValid() ? (kHeaderBytes + body()->GetSize()) : 0;
  return body;
}

void InstrumentedMessageIOGateway::MessageFlattenedFunc(const MessageRef& msg, void* gateway) {
  auto* g = static_cast<InstrumentedMessageIOGateway*>(gateway);
  g->_bytesOut = 0;
  // Plain frames are flattened straight into the write buffer, without FlattenMessage: the
  // frame's size is the header and the message's flattened size.
  if (g->GetOutgoingEncoding() == korvel::MESSAGE_ENCODING_DEFAULT) {
    g->_outgoingSize = msg.IsValid() ? (kHeaderBytes + GetFlattenedSize(msg)) : 0;
  }
  if (msg.IsValid()) g->UpdateOpCodes(g->_outgoingOp, &g->_nextOutgoingOp, *msg());
}

void InstrumentedMessageIOGateway::MessageUnflattenedFunc(const MessageRef& msg, void* gateway) {
  auto* g = static_cast<InstrumentedMessageIOGateway*>(gateway);
  g->_bytesIn = 0;
  if (msg.IsValid()) g->UpdateOpCodes(g->_incomingOp, nullptr, *msg());
}

void InstrumentedMessageIOGateway::UpdateOpCodes(int32& current, int32* next, const Message& msg) {
  // Begin 5 sets only next, so the ping itself is not credited to 5; the following message finds
  // next 5 and current -1 and switches. If operation 1 is still current at that point, it is set
  // to 1.0 first.
  if (next != nullptr && *next != current) {
    if (current >= 0 && _state.IsValid()) _state()->PutFraction(false, current, 1.0f);
    current = *next;
  }
  if (!IsPingOrPong(msg.what)) return;
  int32 id = -1;
  if (current >= 0 && msg.FindInt32(kProgressEndField, id) == korvel::B_NO_ERROR && id == current) {
    // Its end marker follows the operation's last message, whose final bytes may move in the
    // same pass as the marker: the operation is complete.
    if (_state.IsValid()) _state()->PutFraction(next == nullptr, current, 1.0f);
    current = -1;
    // Left at the closed id, next would differ from current and the following message would reopen
    // the operation.
    if (next != nullptr) *next = -1;
  }
  if (msg.FindInt32(kProgressBeginField, id) == korvel::B_NO_ERROR) {
    if (next != nullptr) {
      *next = id;
    } else {
      current = id;
    }
  }
}

void InstrumentedMessageIOGateway::PutResult(bool incoming, int32 operation, uint32 bytes,
                                             uint32 size) {
  if (operation < 0 || !_state.IsValid()) return;
  float fraction = 0.0f;
  if (size > 0) {
    fraction = static_cast<float>(bytes) / static_cast<float>(size);
    // A pass can carry bytes of two messages, so the count can exceed the size: 1200 over 1000 is
    // stored as 1.0.
    if (fraction > 1.0f) fraction = 1.0f;
  }
  _state()->PutFraction(incoming, operation, fraction);
}

int32 InstrumentedMessageIOGateway::DoInputImplementation(
    korvel::AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) {
  const int32 r = MessageIOGateway::DoInputImplementation(receiver, maxBytes);
  if (r > 0) {
    _bytesIn += static_cast<uint32>(r);
    PutResult(true, _incomingOp, _bytesIn, _incomingBodySize);
  }
  return r;
}

int32 InstrumentedMessageIOGateway::DoOutputImplementation(uint32 maxBytes) {
  const int32 r = MessageIOGateway::DoOutputImplementation(maxBytes);
  if (r > 0) {
    _bytesOut += static_cast<uint32>(r);
    PutResult(false, _outgoingOp, _bytesOut, _outgoingSize);
  }
  return r;
}

}  // namespace vexo
