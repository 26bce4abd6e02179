// BatchSysexSender.cpp: batches and uploads.
#include "app/support/BatchSysexSender.h"

#include <cstring>

#include "app/kz700/SysexCodecs.h"
#include "app/support/LZRW1.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::LOG_LEVEL_CRITICAL;
using korvel::LOG_LEVEL_ERROR;
using korvel::LogTime;

// Gathers the sysexes sent inside a batch into one buffer and uploads them to the batch's targets
// as a single file, lzrw-compressed if asked; outside a batch each sysex goes straight to the
// wrapped sender. SendSysex picks the route by _depth, which BeginBatch raises and EndBatch
// lowers, so calls must come in pairs. A flush happens when the outermost batch ends, or earlier
// when the next sysex would not fit. The upload splits the 8-bit file into 7-bit messages.
BatchSysexSender::BatchSysexSender(ISysexSender& out, uint8 batchCode, bool compress)
    : _out(out),
      _batchCode(batchCode),
      _overrideCode(BATCH_SYSEX_NO_OVERRIDE),
      _compress(compress),
      _depth(0) {}

BatchSysexSender::~BatchSysexSender() = default;

uint8 BatchSysexSender::CurrentCode() const {
  return (_depth > 0 && _overrideCode != BATCH_SYSEX_NO_OVERRIDE) ? _overrideCode : _batchCode;
}

status_t BatchSysexSender::SendSysex(const LegacySysex& sysex) {
  if (_depth > 0) return CompressSysex(sysex);
  return _out.SendSysex(sysex);
}

// Batches nest: only the outermost call sets targets and code, and those of an inner call are
// ignored.
void BatchSysexSender::BeginBatch(const TargetDSPSet& targets, uint8 overrideCode) {
  if (_depth++ == 0) {
    _targets = targets;
    _overrideCode = overrideCode;
  }
}

status_t BatchSysexSender::EndBatch() {
  if (_depth <= 0) return B_NO_ERROR;
  // Read before _depth drops, since at depth 0 CurrentCode no longer gives the override.
  const uint8 code = CurrentCode();
  if (--_depth == 0) return FlushCompressionBuffer(code);
  return B_NO_ERROR;
}

status_t BatchSysexSender::CompressSysex(const LegacySysex& sysex) {
  const uint32 n = sysex.GetNumBytes();
  if (!sysex.IsValid() || n == 0) return B_NO_ERROR;
  if (n > BATCH_SYSEX_COLLECTION_SIZE) {
    // It could never fit: collecting it would flush and retry without end.
    LogTime(LOG_LEVEL_ERROR,
            "BatchSysexSender: sysex of %lu bytes is larger than the %lu-byte batch buffer, "
            "not sent!\n",
            static_cast<unsigned long>(n), static_cast<unsigned long>(BATCH_SYSEX_COLLECTION_SIZE));
    return B_ERROR;
  }
  // Runs at most twice: a flush drops the full buffer, and the second pass starts an empty one,
  // which n is known to fit.
  while (true) {
    if (_collection() == nullptr) {
      _collection = korvel::GetByteBufferFromPool(BATCH_SYSEX_COLLECTION_SIZE);
      if (_collection() == nullptr) {
        LogTime(LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
        LogTime(LOG_LEVEL_ERROR, "BatchSysexSender: Couldn't compress sysex!\n");
        return B_ERROR;
      }
      (void)_collection()->SetNumBytes(0, false);
    }
    korvel::ByteBuffer* c = _collection();
    const uint32 have = c->GetSize();
    if (have + n <= BATCH_SYSEX_COLLECTION_SIZE) {
      (void)c->SetNumBytes(have + n, true);  // within the allocated block: cannot fail
      memcpy(c->GetData() + have, sysex.GetBytes(), n);
      return B_NO_ERROR;
    }
    (void)FlushCompressionBuffer(CurrentCode());
  }
}

status_t BatchSysexSender::FlushCompressionBuffer(uint8 code) {
  if (_collection() == nullptr) return B_NO_ERROR;
  // The local reference keeps the bytes alive while the member is cleared, so the next sysex
  // collected starts a new buffer.
  korvel::ByteBufferRef collection = _collection;
  _collection.Reset();
  const uint32 length = collection()->GetSize();
  if (length == 0) return B_NO_ERROR;

  // A sender behind out that routes sysexes back into this one sends them directly meanwhile.
  const int32 depth = _depth;
  _depth = 0;
  status_t result = B_ERROR;
  const uint32 tempSize = 2 * length + 2052;
  uint8* temp = static_cast<uint8*>(korvel::TryMalloc(tempSize));
  if (temp == nullptr) {
    LogTime(LOG_LEVEL_ERROR, "BatchSysexSender:  Error allocating batch compression buffer!\n");
  } else {
    // The uncompressed length leads the file, low byte first, compressed or not: 1000 (0x3E8) is
    // stored as E8 03 00 00.
    temp[0] = static_cast<uint8>(length & 0xFF);
    temp[1] = static_cast<uint8>((length >> 8) & 0xFF);
    temp[2] = static_cast<uint8>((length >> 16) & 0xFF);
    temp[3] = static_cast<uint8>((length >> 24) & 0xFF);
    int32 n = static_cast<int32>(length);
    if (_compress) {
      n = lzrw_compress(collection()->GetData(), length, temp + 4, tempSize - 4);
      if (n < 0) {
        LogTime(LOG_LEVEL_ERROR, "BatchSysexSender:  lzrw compression of %lu bytes failed!\n",
                static_cast<unsigned long>(length));
      }
    } else {
      memcpy(temp + 4, collection()->GetData(), length);
    }
    if (n >= 0) result = UploadBytesToFlash(_targets, temp, static_cast<uint32>(n) + 4, code);
    korvel::TryFree(temp);
  }
  // A flush forced by a full buffer happens in mid-batch, so the depth must come back for
  // collecting to go on.
  _depth = depth;
  return result;
}

// Sends the begin message with the length, then the low seven bits of every byte, then the top
// bits, then a checksum. The first failure ends the upload with B_ERROR; with no targets nothing
// is sent and the result is success.
status_t BatchSysexSender::UploadBytesToFlash(const TargetDSPSet& targets, const uint8* data,
                                              uint32 length, uint8 code) {
  if (targets.GetCount() == 0) return B_NO_ERROR;
  LegacySysex& sx = _upload;
  const uint8 c = code & 0x7F;
  uint8 head[6];
  head[0] = c;

  auto send = [&]() -> status_t {
    if (sx.PutTail() != B_NO_ERROR) return B_ERROR;
    return _out.SendSysex(sx);
  };

  // Five groups of seven bits hold any 32-bit number. head[0] keeps the code throughout, while the
  // other five bytes are rewritten for each message.
  PutSevenBitGroups(head + 1, length, 5);
  if (sx.PutHead(targets, VT4SUB, SX_VT4_BEGIN_FILE_UPLOAD) != B_NO_ERROR ||
      sx.PutData(head, 6) != B_NO_ERROR || send() != B_NO_ERROR) {
    return B_ERROR;
  }

  uint8 chunk[SX_VT4_UPLOAD_BYTES_CHUNK];
  for (uint32 o = 0; o < length; o += SX_VT4_UPLOAD_BYTES_CHUNK) {
    const uint32 n = (length - o < SX_VT4_UPLOAD_BYTES_CHUNK) ? length - o : SX_VT4_UPLOAD_BYTES_CHUNK;
    for (uint32 i = 0; i < n; i++) chunk[i] = data[o + i] & 0x7F;
    PutSevenBitGroups(head + 1, o, 5);
    if (sx.PutHead(targets, VT4SUB, SX_VT4_FILE_UPLOAD_BYTES) != B_NO_ERROR ||
        sx.PutData(head, 6) != B_NO_ERROR || sx.PutData(chunk, n) != B_NO_ERROR ||
        send() != B_NO_ERROR) {
      return B_ERROR;
    }
  }

  uint8 bits[SX_VT4_UPLOAD_BITS_CHUNK / 7];
  for (uint32 o = 0; o < length; o += SX_VT4_UPLOAD_BITS_CHUNK) {
    const uint32 n = (length - o < SX_VT4_UPLOAD_BITS_CHUNK) ? length - o : SX_VT4_UPLOAD_BITS_CHUNK;
    // Rounded up, one packed byte per seven data bytes: n = 10 gives 2, and the top bit of byte 9
    // lands in bit 2 of bits[1]. Bit 7 is never set.
    const uint32 numBits = (n + 6) / 7;
    // Bits are only ORed in, so those of the previous chunk must be cleared.
    memset(bits, 0, numBits);
    for (uint32 i = 0; i < n; i++) {
      if (data[o + i] & 0x80) bits[i / 7] |= static_cast<uint8>(1u << (i % 7));
    }
    // The offset counts bytes of the file, not packed bytes.
    PutSevenBitGroups(head + 1, o, 5);
    if (sx.PutHead(targets, VT4SUB, SX_VT4_FILE_UPLOAD_BITS) != B_NO_ERROR ||
        sx.PutData(head, 6) != B_NO_ERROR || sx.PutData(bits, numBits) != B_NO_ERROR ||
        send() != B_NO_ERROR) {
      return B_ERROR;
    }
  }

  // Taken over the whole 8-bit file, length prefix included, not over the 7-bit pieces.
  PutSevenBitGroups(head + 1, CalculateFlashChecksum(data, length), 5);
  if (sx.PutHead(targets, VT4SUB, SX_VT4_FILE_UPLOAD_CHECKSUM) != B_NO_ERROR ||
      sx.PutData(head, 6) != B_NO_ERROR) {
    return B_ERROR;
  }
  return send();
}

}  // namespace vexo
