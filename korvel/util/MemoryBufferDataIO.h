// MemoryBufferDataIO.h: a byte stream that reads from and writes into caller-owned memory.
#ifndef KORVEL_UTIL_MEMORYBUFFERDATAIO_H
#define KORVEL_UTIL_MEMORYBUFFERDATAIO_H

#include "korvel/util/DataIO.h"

namespace korvel {

// MemoryBufferDataIO: a read area and a write area, each optional (null pointer, size 0), each
// with its own position and chunk limit. The memory is the caller's and must outlive the
// stream's use of it; the stream never grows, frees or (after Shutdown) touches it. Reads past
// the read area and writes past the write area return -1. Not locked.
class MemoryBufferDataIO : public DataIO {
 public:
  // Both positions start at 0 and both chunk limits at -1 (no limit). Negative sizes count as 0.
  MemoryBufferDataIO(const void* readArea, int32 readAreaSize, void* writeArea,
                     int32 writeAreaSize);
  ~MemoryBufferDataIO() override = default;

  // Read: up to size bytes, capped by what is left and by the read chunk limit; -1 when nothing
  // is left or there is no read area.
  int32 Read(void* buffer, uint32 size) override;

  // Write: the same on the write side.
  int32 Write(const void* buffer, uint32 size) override;

  // Seek: applies to each side that has an area and for which the new position lies within
  // 0..area size; whence 2 counts the offset backwards from the end, so Seek(10, 2) goes to ten
  // bytes before the end. B_ERROR, nothing moved, when neither side accepts the position.
  status_t Seek(int64 offset, int whence) override;

  // GetPosition: the read position when there is a read area, else the write position when
  // there is a write area, else -1.
  int64 GetPosition() const override;

  void FlushOutput() override {}

  // Shutdown: forgets both areas; later reads, writes and seeks fail.
  void Shutdown() override;

  int GetSelectSocket() const override { return -1; }

  // Chunk limits: a value of 0 or more caps the bytes that one Read or Write moves; a negative
  // value means no cap.
  void SetReadChunkLimit(int32 limit) { _readChunkLimit = limit; }
  void SetWriteChunkLimit(int32 limit) { _writeChunkLimit = limit; }
  int32 GetReadChunkLimit() const { return _readChunkLimit; }
  int32 GetWriteChunkLimit() const { return _writeChunkLimit; }

  int32 GetReadPosition() const { return _readPosition; }
  int32 GetWritePosition() const { return _writePosition; }

 private:
  const uint8* _readArea;
  int32 _readAreaSize;
  int32 _readPosition;
  int32 _readChunkLimit;
  uint8* _writeArea;
  int32 _writeAreaSize;
  int32 _writePosition;
  int32 _writeChunkLimit;
};

}  // namespace korvel

#endif
