// SysexBuffer.h: one outgoing sysex of the framing gateway, in one of five framings, taken from a
// process-wide pool so that steady traffic reuses its objects and byte buffers.
#ifndef VEXO_KZ700_SYSEXBUFFER_H
#define VEXO_KZ700_SYSEXBUFFER_H

#include "korvel/message/Message.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/RefCount.h"

namespace tqserverd {

using korvel::int32;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

// Framing modes; a received message is reported with the same numbers.
enum : int32 {
  SYSEX_MODE_CHECKSUMMED = 0,  // F0, payload, checksum, F7
  SYSEX_MODE_TIMECODE = 1,     // a 10-byte time-code full frame F0 7F dev 01 01 h m s f F7
  SYSEX_MODE_QUARTER = 2,      // F1 and one data byte
  SYSEX_MODE_RAW = 3,          // bytes sent as they are
  SYSEX_MODE_PLAIN = 4,        // F0, payload, F7 without checksum
  NUM_SYSEX_MODES
};

// The most recycled buffers the pool keeps.
constexpr uint32 SYSEX_BUFFER_POOL_SIZE = 1000;

// SysexBuffer: the bytes of one sysex (a pooled byte buffer, or bytes that live inside a Message
// the buffer holds) and how many of them to send. Fill the payload (GetPayload, capacity
// GetNumSysexBytes), then Finalize, then queue it on a gateway; a queued buffer is shared with
// the gateway and must not change until written. One thread at a time.
class SysexBuffer : public korvel::RefCountable {
 public:
  SysexBuffer();

  // SetNumSysexBytes: sets the mode and sizes the byte buffer for a payload of payloadLength
  // bytes (mode 0: p + 3, 1: 10, 2: 2, 3: p, 4: p + 2); with keepBytes an existing buffer keeps
  // its bytes, else a new pooled buffer is taken. Drops a held Message and external bytes; send
  // count 0. -1 for an unknown mode or when memory fails.
  status_t SetNumSysexBytes(uint32 payloadLength, int32 mode, bool keepBytes);

  // GetNumSysexBytes: the payload capacity of the buffer in its mode; 0 without a byte buffer.
  uint32 GetNumSysexBytes() const;

  // GetPayload: where the payload goes (byte 1 in modes 0, 1, 2 and 4, byte 0 in mode 3); null
  // without a byte buffer.
  uint8* GetPayload();

  // Finalize: writes the framing bytes (and the checksum in mode 0) and sets the send count.
  void Finalize();

  // SetBytesFromBuffer: mode 3 over the given buffer (a finished sysex), send count its length.
  status_t SetBytesFromBuffer(const korvel::ByteBufferRef& buffer);

  // SetBytesFromMessage: mode 3 over length bytes that live inside msg, which the buffer keeps.
  status_t SetBytesFromMessage(const korvel::MessageRef& msg, const uint8* bytes, uint32 length);

  // PrintToStream: debug print of the bytes to send.
  void PrintToStream() const;

  int32 GetMode() const { return _mode; }
  uint32 GetSendCount() const { return _sendCount; }
  // The bytes to send: the external bytes when set, else the byte buffer's; null when neither.
  const uint8* GetBytesToSend() const;
  const korvel::ByteBufferRef& GetByteBuffer() const { return _bytes; }

  // Recycle: what the pool does to a returned buffer: drops the byte buffer and the Message,
  // send count 0, no external bytes.
  void Recycle();

 private:
  int32 _mode;
  korvel::ByteBufferRef _bytes;
  uint32 _sendCount;
  korvel::MessageRef _holder;
  const uint8* _external;
};

using SysexBufferRef = korvel::Ref<SysexBuffer>;
using SysexBufferPool = korvel::ObjectPool<SysexBuffer>;

// GetSysexBufferPool: the process-wide pool (at most SYSEX_BUFFER_POOL_SIZE idle buffers).
SysexBufferPool& GetSysexBufferPool();

// GetSysexBufferFromPool: a buffer sized for payloadLength bytes in mode (bytes not set, send
// count 0); a null reference when the pool, the memory or the mode fails.
SysexBufferRef GetSysexBufferFromPool(uint32 payloadLength, int32 mode);

// GetSysexBufferFromPool: mode 3 over a finished sysex's byte buffer (shared, not copied).
SysexBufferRef GetSysexBufferFromPool(const korvel::ByteBufferRef& buffer);

// GetSysexBufferFromPool: mode 3 over bytes inside msg, which the buffer keeps alive.
SysexBufferRef GetSysexBufferFromPool(const korvel::MessageRef& msg, const uint8* bytes,
                                      uint32 length);

}  // namespace tqserverd

#endif
