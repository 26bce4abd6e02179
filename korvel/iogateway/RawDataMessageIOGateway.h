// RawDataMessageIOGateway.h: a gateway for byte streams without any framing. Every chunk read
// becomes one message with the bytes in a raw-data field, and the raw-data field of every outgoing
// message is written unchanged.
#ifndef KORVEL_IOGATEWAY_RAWDATAMESSAGEIOGATEWAY_H
#define KORVEL_IOGATEWAY_RAWDATAMESSAGEIOGATEWAY_H

#include "korvel/iogateway/AbstractMessageIOGateway.h"
#include "korvel/util/ByteBuffer.h"

namespace korvel {

// What code of the messages of a gateway with a fixed chunk size: 'rddc'.
constexpr uint32 PR_COMMAND_RAW_DATA = 0x72646463;

// Name of the field that holds the bytes, in both directions: "rd".
constexpr const char* PR_NAME_RAW_DATA = "rd";

// The largest read of a gateway without a fixed chunk size.
constexpr uint32 KORVEL_RAW_DATA_READ_SIZE = 8192;

// RawDataMessageIOGateway, incoming:
// - variable-chunk mode (minimum chunk size 0, the usual use): each input call makes one read of
//   at most min(maximum chunk size, 8192, maxBytes) bytes, and the bytes become one message with
//   what code 0 and one raw item "rd" (so a UDP datagram is one message);
// - fixed-chunk mode (minimum chunk size m above 0): the bytes are gathered into messages 'rddc'
//   with one raw item "rd" of exactly m bytes; each full one is delivered, and reading goes on
//   with what is left of maxBytes until the time slice has run out.
// No source address or other field is added. A message that cannot be had in variable-chunk mode
// drops the bytes of that read (the stream goes on); a read buffer or chunk that cannot be had
// answers -1 (with the out-of-memory line for the read buffer).
//
// Outgoing: the bytes of every item of "rd", of any type, back to back (a string item is written
// with its terminating NUL, as its stored bytes); the what code and other fields are ignored, and
// a message without "rd" is dropped. A partial write resumes at its offset on the next call.
//
// Errors answer -1 and are left to the owner, which ends the connection; nothing else is logged.
// Same thread rules as the base.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class RawDataMessageIOGateway : public AbstractMessageIOGateway {
 public:
  explicit RawDataMessageIOGateway(uint32 minChunkSize = 0, uint32 maxChunkSize = 0xFFFFFFFF);
  ~RawDataMessageIOGateway() override;

  // HasBytesToOutput: true while a message is being written or the outgoing queue is not empty.
  bool HasBytesToOutput() const override;

  // Reset: the base Reset; drops the message being written and the chunk being filled.
  void Reset() override;

  // DoOutputImplementation: bytes written, 0 when nothing could be written or nothing is left,
  // -1 on a write error.
  int32 DoOutputImplementation(uint32 maxBytes) override;

  // DoInputImplementation: bytes read, 0 when none were ready, -1 at the end of the stream or on
  // an error.
  int32 DoInputImplementation(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;

  uint32 GetMinChunkSize() const { return _minChunkSize; }
  uint32 GetMaxChunkSize() const { return _maxChunkSize; }

 private:
  int32 ReadVariableChunk(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes);
  int32 ReadFixedChunks(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes);

  // Output: the message being written, the index of its current "rd" item and the bytes of that
  // item already written.
  MessageRef _sendMsg;
  uint32 _sendIndex;
  uint32 _sendOffset;

  // Input, fixed-chunk mode: the message being filled, its chunk and the bytes already in it.
  MessageRef _fillMsg;
  ByteBufferRef _fillBuffer;
  uint32 _fillCount;

  // Input, variable-chunk mode: the read buffer (from TryMalloc, made on first use) and its size.
  uint8* _readBuffer;
  uint32 _readBufferSize;

  uint32 _minChunkSize;
  uint32 _maxChunkSize;
};

using RawDataMessageIOGatewayRef = Ref<RawDataMessageIOGateway>;

}  // namespace korvel

#endif
