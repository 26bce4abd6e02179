/*
 * Implements what gateways share: one outgoing queue, one data stream, and the input and output
 * steps that wrap a subclass's implementations. Messages wait in the queue until a subclass's
 * output step takes them, while the input step brackets delivery with the receiver's batch depth.
 * Once the stream is marked broken, new messages are refused, but those already queued stay until
 * Reset.
 */
#include "korvel/iogateway/AbstractMessageIOGateway.h"

#include <cstring>

namespace korvel {

AbstractMessageIOGateway::AbstractMessageIOGateway() : _streamBroken(false), _flushOnEmpty(true) {}

AbstractMessageIOGateway::~AbstractMessageIOGateway() {
  _dataIO.Reset();
  _outgoingMessages.Clear(true);
}

bool AbstractMessageIOGateway::IsReadyForInput() const { return true; }

uint64 AbstractMessageIOGateway::GetOutputStallLimit() const {
  return _dataIO() ? _dataIO()->GetOutputStallLimit() : KORVEL_TIME_NEVER;
}

void AbstractMessageIOGateway::Shutdown() {
  if (_dataIO()) _dataIO()->Shutdown();
}

void AbstractMessageIOGateway::Reset() {
  _outgoingMessages.Clear();
  _streamBroken = false;
}

int32 AbstractMessageIOGateway::DoInput(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) {
  // The depth must rise before the implementation runs, since DeliverMessage opens a batch only
  // above depth 0. A result of -1 still reaches EndInputStep, so a batch opened before the failure
  // is closed.
  receiver.BeginInputStep();
  const int32 result = DoInputImplementation(receiver, maxBytes);
  receiver.EndInputStep();
  return result;
}

int32 AbstractMessageIOGateway::DoOutput(uint32 maxBytes) {
  return DoOutputImplementation(maxBytes);
}

status_t AbstractMessageIOGateway::AddOutgoingMessage(const MessageRef& msg) {
  if (_streamBroken) return B_ERROR;
  return _outgoingMessages.AddTail(msg);
}

status_t AbstractMessageIOGateway::EnsureBufferSize(uint8** buffer, uint32* size, uint32 desired,
                                                    uint32 copyBytes) {
  if (*buffer != nullptr && *size >= desired) return B_NO_ERROR;
  // A desired size of 0 still allocates one byte, so success leaves a non-null buffer.
  uint8* fresh = static_cast<uint8*>(TryMalloc(desired > 0 ? desired : 1));
  if (fresh == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  if (*buffer != nullptr) {
    // Never more than the old buffer holds, nor more than the new one takes.
    uint32 n = copyBytes;
    if (n > *size) n = *size;
    if (n > desired) n = desired;
    if (n > 0) std::memcpy(fresh, *buffer, n);
    TryFree(*buffer);
  }
  *buffer = fresh;
  *size = desired;
  return B_NO_ERROR;
}

void AbstractMessageIOGateway::FreeLargeBuffer(uint8** buffer, uint32* size) {
  // Exactly 10240 bytes is kept; 10241 is freed.
  if (*buffer != nullptr && *size > 10240) {
    TryFree(*buffer);
    *buffer = nullptr;
    *size = 0;
  }
}

}  // namespace korvel
