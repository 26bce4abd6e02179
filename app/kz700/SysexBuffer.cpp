// SysexBuffer.cpp: pooled outgoing sysexes.
#include "app/kz700/SysexBuffer.h"

#include <cstdio>
#include <cstring>

#include "app/kz700/LegacySysex.h"

namespace tqserverd {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;

namespace {

// Bytes of a buffer that carries payloadLength payload bytes in mode; false for no such mode.
bool BufferSizeFor(uint32 payloadLength, int32 mode, uint32& size) {
  switch (mode) {
    case SYSEX_MODE_CHECKSUMMED: size = payloadLength + 3; break;
    case SYSEX_MODE_TIMECODE: size = 10; break;
    case SYSEX_MODE_QUARTER: size = 2; break;
    case SYSEX_MODE_RAW: size = payloadLength; break;
    case SYSEX_MODE_PLAIN: size = payloadLength + 2; break;
    default: return false;
  }
  // A sum that wrapped around is smaller than the payload and is refused: 0xFFFFFFFE + 3 gives 1.
  // The two fixed-size modes are exempt because they ignore payloadLength and may be smaller than
  // it.
  return size >= payloadLength || mode == SYSEX_MODE_TIMECODE || mode == SYSEX_MODE_QUARTER;
}

void RecycleSysexBuffer(SysexBuffer* b, void*) { b->Recycle(); }

}  // namespace

SysexBuffer::SysexBuffer() : _mode(SYSEX_MODE_RAW), _sendCount(0), _external(nullptr) {}

// Runs when an object goes back to the pool, so that an idle one keeps no byte buffer or Message
// alive. The mode is left as it was, since each GetSysexBufferFromPool sets it before handing the
// object out.
void SysexBuffer::Recycle() {
  _bytes.Reset();
  _holder.Reset();
  _sendCount = 0;
  _external = nullptr;
}

// Takes one of three ways: resize the present buffer with its bytes, reuse it without them, or
// take a fresh one. An unknown mode returns before anything changes; a later memory failure leaves
// the old mode, but the Message, the external bytes and the send count are already gone.
status_t SysexBuffer::SetNumSysexBytes(uint32 payloadLength, int32 mode, bool keepBytes) {
  uint32 size = 0;
  if (!BufferSizeFor(payloadLength, mode, size)) return B_ERROR;
  _holder.Reset();
  _external = nullptr;
  _sendCount = 0;
  // A reference count of 1 means that nobody else holds these bytes. A shared buffer may still be
  // waiting in a gateway's queue, so it is never resized in place but replaced.
  if (keepBytes && _bytes() != nullptr && _bytes()->GetSize() > 0 && _bytes()->GetRefCount() == 1) {
    if (_bytes()->SetNumBytes(size, true) != B_NO_ERROR) return B_ERROR;
  } else if (_bytes() != nullptr && _bytes()->GetRefCount() == 1 && size <= _bytes()->GetCapacity()) {
    (void)_bytes()->SetNumBytes(size, false);
  } else {
    korvel::ByteBufferRef fresh = korvel::GetByteBufferFromPool(size);
    if (fresh() == nullptr) return B_ERROR;
    if (keepBytes && _bytes() != nullptr && _bytes()->GetSize() > 0) {
      // Copies the smaller of the two sizes, so that neither growing nor shrinking passes the end
      // of a buffer. Framing bytes are copied along with the payload, at their old positions.
      const uint32 n = (_bytes()->GetSize() < size) ? _bytes()->GetSize() : size;
      memcpy(fresh()->GetData(), _bytes()->GetData(), n);
    }
    _bytes = fresh;
  }
  _mode = mode;
  return B_NO_ERROR;
}

uint32 SysexBuffer::GetNumSysexBytes() const {
  if (_bytes() == nullptr) return 0;
  const uint32 n = _bytes()->GetSize();
  switch (_mode) {
    case SYSEX_MODE_CHECKSUMMED: return (n >= 3) ? n - 3 : 0;
    case SYSEX_MODE_TIMECODE:
    case SYSEX_MODE_QUARTER: return (n >= 1) ? n - 1 : 0;
    case SYSEX_MODE_PLAIN: return (n >= 2) ? n - 2 : 0;
    default: return n;
  }
}

uint8* SysexBuffer::GetPayload() {
  if (_bytes() == nullptr || _bytes()->GetData() == nullptr) return nullptr;
  return _bytes()->GetData() + ((_mode == SYSEX_MODE_RAW) ? 0 : 1);
}

// Call it after filling the payload, and again after changing it, since the checksum covers the
// bytes as they are now. It counts only the byte buffer: after SetBytesFromMessage there is none,
// and the send count would drop to 0.
void SysexBuffer::Finalize() {
  uint8* p = (_bytes() != nullptr) ? _bytes()->GetData() : nullptr;
  const uint32 n = (_bytes() != nullptr) ? _bytes()->GetSize() : 0;
  // Stays 0 when the buffer is too small for its framing, so nothing is sent.
  _sendCount = 0;
  switch (_mode) {
    case SYSEX_MODE_CHECKSUMMED:
      if (n > 2) {
        p[0] = vexo::SYSEX_START;
        // The checksum covers the payload alone. With 4 payload bytes n is 7: the sum runs over
        // p[1] to p[4] and goes into p[5], and the end byte into p[6].
        p[n - 2] = vexo::CalculateSysexChecksum(p + 1, n - 3);
        p[n - 1] = vexo::SYSEX_END;
        _sendCount = n;
      }
      break;
    case SYSEX_MODE_TIMECODE:
      if (n >= 10) {
        p[0] = vexo::SYSEX_START;
        p[9] = vexo::SYSEX_END;
        _sendCount = 10;
      }
      break;
    case SYSEX_MODE_QUARTER:
      if (n >= 2) {
        p[0] = 0xF1;
        _sendCount = 2;
      }
      break;
    case SYSEX_MODE_PLAIN:
      if (n > 0) {
        p[0] = vexo::SYSEX_START;
        p[n - 1] = vexo::SYSEX_END;
        _sendCount = n;
      }
      break;
    default:
      _sendCount = n;
      break;
  }
}

status_t SysexBuffer::SetBytesFromBuffer(const korvel::ByteBufferRef& buffer) {
  if (buffer() == nullptr) return B_ERROR;
  _holder.Reset();
  _external = nullptr;
  // Shared with the caller, so a later SetNumSysexBytes sees the extra reference and takes a fresh
  // buffer instead of altering this one.
  _bytes = buffer;
  _mode = SYSEX_MODE_RAW;
  _sendCount = buffer()->GetSize();
  return B_NO_ERROR;
}

status_t SysexBuffer::SetBytesFromMessage(const korvel::MessageRef& msg, const uint8* bytes,
                                          uint32 length) {
  if (msg() == nullptr || (bytes == nullptr && length > 0)) return B_ERROR;
  _bytes.Reset();
  // The reference keeps the memory behind bytes alive. Bytes must therefore point into this very
  // Message, which must not change while the buffer is in use.
  _holder = msg;
  _external = bytes;
  _mode = SYSEX_MODE_RAW;
  _sendCount = length;
  return B_NO_ERROR;
}

const uint8* SysexBuffer::GetBytesToSend() const {
  // The setters drop one source when they set the other, so the two are not in use together.
  if (_external != nullptr) return _external;
  return (_bytes() != nullptr) ? _bytes()->GetData() : nullptr;
}

void SysexBuffer::PrintToStream() const {
  printf("SysexBuffer %p len=%lu: ", static_cast<const void*>(this),
         static_cast<unsigned long>(_sendCount));
  const uint8* p = GetBytesToSend();
  if (p == nullptr) {
    printf("<NULL>");
  } else {
    for (uint32 i = 0; i < _sendCount; i++) printf("%02x ", p[i]);
  }
  printf("\n");
}

SysexBufferPool& GetSysexBufferPool() {
  // Built on the first call, so its use does not depend on the initialization order of other
  // static objects.
  static SysexBufferPool pool(SYSEX_BUFFER_POOL_SIZE, RecycleSysexBuffer);
  return pool;
}

SysexBufferRef GetSysexBufferFromPool(uint32 payloadLength, int32 mode) {
  SysexBufferRef ref = GetSysexBufferPool().ObtainObjectRef();
  // On failure the reference goes out of scope here and gives the object back to the pool.
  if (ref() == nullptr || ref()->SetNumSysexBytes(payloadLength, mode, false) != B_NO_ERROR) {
    return SysexBufferRef();
  }
  return ref;
}

SysexBufferRef GetSysexBufferFromPool(const korvel::ByteBufferRef& buffer) {
  SysexBufferRef ref = GetSysexBufferPool().ObtainObjectRef();
  if (ref() == nullptr || ref()->SetBytesFromBuffer(buffer) != B_NO_ERROR) return SysexBufferRef();
  return ref;
}

SysexBufferRef GetSysexBufferFromPool(const korvel::MessageRef& msg, const uint8* bytes,
                                      uint32 length) {
  SysexBufferRef ref = GetSysexBufferPool().ObtainObjectRef();
  if (ref() == nullptr || ref()->SetBytesFromMessage(msg, bytes, length) != B_NO_ERROR) {
    return SysexBufferRef();
  }
  return ref;
}

}  // namespace tqserverd
