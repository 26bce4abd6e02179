// BatchSysexSender.h: a sysex sender in front of the real one that, while a batch is open,
// collects every sysex into one buffer and sends the collection (optionally compressed) as one
// byte block through the frames' file-upload protocol; and that upload protocol for plain byte
// blocks (flash uploads).
#ifndef VEXO_SUPPORT_BATCHSYSEXSENDER_H
#define VEXO_SUPPORT_BATCHSYSEXSENDER_H

#include "app/kz700/LegacySysex.h"
#include "korvel/util/ByteBuffer.h"

namespace vexo {

// The collection buffer's size: a batch is flushed before it would pass it.
constexpr uint32 BATCH_SYSEX_COLLECTION_SIZE = 131072;
// The override code that means "none".
constexpr uint8 BATCH_SYSEX_NO_OVERRIDE = 255;

// Upload commands of VT4SUB.
enum : uint8 {
  SX_VT4_BEGIN_FILE_UPLOAD = 0x0C,
  SX_VT4_FILE_UPLOAD_BYTES = 0x0D,
  SX_VT4_FILE_UPLOAD_BITS = 0x0E,
  SX_VT4_FILE_UPLOAD_CHECKSUM = 0x0F,
};
// Data bytes per upload-bytes sysex and source bytes per upload-bits sysex.
constexpr uint32 SX_VT4_UPLOAD_BYTES_CHUNK = 512;
constexpr uint32 SX_VT4_UPLOAD_BITS_CHUNK = 3584;

// BatchSysexSender: not owned by out, which must outlive it. One thread.
class BatchSysexSender : public ISysexSender {
 public:
  BatchSysexSender(ISysexSender& out, uint8 batchCode, bool compress);
  // Drops an open collection without sending it.
  ~BatchSysexSender() override;

  // SendSysex: inside a batch appends the sysex's bytes to the collection (flushing first when
  // it would not fit); outside passes it to out and returns out's result. A single sysex larger
  // than the collection buffer is refused inside a batch (-1, logged). A builder that is not
  // valid or holds no bytes is skipped (0).
  status_t SendSysex(const LegacySysex& sysex) override;

  // BeginBatch / EndBatch: open and close one batch level; the outermost begin sets the targets
  // and the override code (BATCH_SYSEX_NO_OVERRIDE for none), the outermost end flushes. Every
  // EndBatch pairs with a BeginBatch; one without is ignored.
  void BeginBatch(const TargetDSPSet& targets, uint8 overrideCode = BATCH_SYSEX_NO_OVERRIDE);
  status_t EndBatch();

  // FlushCompressionBuffer: sends the collection as one batch under code and drops it; 0 when
  // there was nothing to send.
  status_t FlushCompressionBuffer(uint8 code);

  // UploadBytesToFlash: sends length bytes of data with the upload protocol through out
  // directly: begin (code, length), the bytes in chunks of 512 with bit 7 cleared, their bit-7
  // bytes in chunks of 3584, then the flash checksum. An empty target set sends nothing (0);
  // otherwise the result of the last send, or -1 at the first failure.
  status_t UploadBytesToFlash(const TargetDSPSet& targets, const uint8* data, uint32 length,
                              uint8 code);

  int32 GetDepth() const { return _depth; }
  const TargetDSPSet& GetTargets() const { return _targets; }
  uint8 GetBatchCode() const { return _batchCode; }
  void SetBatchCode(uint8 code) { _batchCode = code; }
  uint8 GetOverrideCode() const { return _overrideCode; }
  bool GetCompress() const { return _compress; }
  void SetCompress(bool compress) { _compress = compress; }
  // Bytes collected so far in the open batch.
  uint32 GetCollectedBytes() const { return _collection() ? _collection()->GetSize() : 0; }

 private:
  uint8 CurrentCode() const;
  status_t CompressSysex(const LegacySysex& sysex);

  ISysexSender& _out;
  uint8 _batchCode;
  uint8 _overrideCode;
  bool _compress;
  int32 _depth;
  TargetDSPSet _targets;
  korvel::ByteBufferRef _collection;
  LegacySysex _upload;
};

}  // namespace vexo

#endif
