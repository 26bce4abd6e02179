#include "korvel/util/MemoryBufferDataIO.h"

#include <climits>

namespace korvel {

namespace {

// How many bytes one call may move: the smaller of the request and what is left, capped by the
// chunk limit (a limit of 0 moves nothing and reports 0, like a stream with no data yet); -1 when
// nothing is left.
int32 BytesToMove(uint32 requested, int32 areaSize, int32 position, int32 chunkLimit) {
  int32 n = areaSize - position;
  if (requested < static_cast<uint32>(INT32_MAX) && static_cast<int32>(requested) < n) {
    n = static_cast<int32>(requested);
  }
  if (n <= 0) return -1;
  if (chunkLimit >= 0 && chunkLimit < n) n = chunkLimit;
  return n;
}

// The position a seek gives to one side, or -1 when the side has no area or the position
// falls outside it. Offsets beyond 32 bits are out of range for any area.
int64 SeekTarget(bool hasArea, int32 areaSize, int32 position, int64 offset, int whence) {
  if (!hasArea) return -1;
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  int64 target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = static_cast<int64>(position) + offset;
      break;
    default:
      target = static_cast<int64>(areaSize) - offset;
      break;
  }
  return (target < 0 || target > areaSize) ? -1 : target;
}

}  // namespace

MemoryBufferDataIO::MemoryBufferDataIO(const void* readArea, int32 readAreaSize, void* writeArea,
                                       int32 writeAreaSize)
    : _readArea(static_cast<const uint8*>(readArea)),
      _readAreaSize(readAreaSize > 0 ? readAreaSize : 0),
      _readPosition(0),
      _readChunkLimit(-1),
      _writeArea(static_cast<uint8*>(writeArea)),
      _writeAreaSize(writeAreaSize > 0 ? writeAreaSize : 0),
      _writePosition(0),
      _writeChunkLimit(-1) {}

int32 MemoryBufferDataIO::Read(void* buffer, uint32 size) {
  if (_readArea == nullptr) return -1;
  const int32 n = BytesToMove(size, _readAreaSize, _readPosition, _readChunkLimit);
  if (n < 0) return -1;
  if (n > 0) std::memcpy(buffer, _readArea + _readPosition, static_cast<size_t>(n));
  _readPosition += n;
  return n;
}

int32 MemoryBufferDataIO::Write(const void* buffer, uint32 size) {
  if (_writeArea == nullptr) return -1;
  const int32 n = BytesToMove(size, _writeAreaSize, _writePosition, _writeChunkLimit);
  if (n < 0) return -1;
  if (n > 0) std::memcpy(_writeArea + _writePosition, buffer, static_cast<size_t>(n));
  _writePosition += n;
  return n;
}

status_t MemoryBufferDataIO::Seek(int64 offset, int whence) {
  if (whence < 0 || whence > 2) return B_ERROR;
  const int64 readTarget =
      SeekTarget(_readArea != nullptr, _readAreaSize, _readPosition, offset, whence);
  const int64 writeTarget =
      SeekTarget(_writeArea != nullptr, _writeAreaSize, _writePosition, offset, whence);
  if (readTarget < 0 && writeTarget < 0) return B_ERROR;
  if (readTarget >= 0) _readPosition = static_cast<int32>(readTarget);
  if (writeTarget >= 0) _writePosition = static_cast<int32>(writeTarget);
  return B_NO_ERROR;
}

int64 MemoryBufferDataIO::GetPosition() const {
  if (_readArea != nullptr) return _readPosition;
  if (_writeArea != nullptr) return _writePosition;
  return -1;
}

void MemoryBufferDataIO::Shutdown() {
  _readArea = nullptr;
  _writeArea = nullptr;
}

}  // namespace korvel
