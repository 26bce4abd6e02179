/*
 * Packs a queue of values into a little-endian count followed by the flattened values, with
 * repeats of the preceding value folded into run bytes, and reads that form back. Measuring and
 * writing go through the same writer class, so both make the same run decisions. The reader tells
 * a run byte from a value by the top bit of the next byte, and accepts a buffer only when the
 * values it yields match the count exactly.
 */
#include "app/controlpoints/ControlPointValueList.h"

#include "korvel/system/Log.h"

namespace vexo {

namespace {

constexpr uint32 kMaxDecodedBytes = 64 * 1024 * 1024;
constexpr uint32 kCountSize = 4;
// A value's header byte is at most 9 + 0x40 = 0x49, so its top bit is free to mark a run.
constexpr uint8 kRunByteBase = 0x80;
// A run byte 0x80 + (k - 1) stands for k repeats, so 0xFF is full at 128.
constexpr uint32 kMaxRepeatsPerRunByte = 128;

// Equality of values ignores the time stamp, so it is compared here; otherwise a run would lose a
// differing stamp.
bool Repeats(const ControlPointValue& value, const ControlPointValue& previous) {
  return value.GetTimeStamp() == previous.GetTimeStamp() && value == previous;
}

}  // namespace

// Bounds memory by decoded size, since one run byte can expand to 128 values.
const uint32 kMaxValuesPerList = kMaxDecodedBytes / sizeof(ControlPointValue);

void ControlPointValueListWriter::AddValue(const ControlPointValue& value) {
  if (_previous != nullptr && Repeats(value, *_previous)) {
    if (_lastRunByte >= 0 && _runLength < kMaxRepeatsPerRunByte) {
      if (_buffer != nullptr) _buffer[_lastRunByte]++;
      _runLength++;
    } else {
      // A full run byte is followed by another: 300 repeats become 0xFF, 0xFF, 0xAB (128 + 128 +
      // 44).
      _lastRunByte = _numBytes;
      _runLength = 1;
      if (_buffer != nullptr) _buffer[_numBytes] = kRunByteBase;
      _numBytes++;
    }
  } else {
    if (_buffer != nullptr) value.Flatten(_buffer + _numBytes);
    _numBytes += value.FlattenedSize();
    _lastRunByte = -1;
  }
  // Only the address is kept, so the value must stay alive and in place until the next call.
  _previous = &value;
}

uint32 GetFlattenedControlPointValuesSize(const korvel::Queue<ControlPointValue>& values) {
  // Without a buffer the writer only counts: three equal unstamped int32 values take 4 + 5 + 1 =
  // 10 bytes.
  ControlPointValueListWriter counter(nullptr);
  for (uint32 i = 0; i < values.GetNumItems(); i++) counter.AddValue(values[i]);
  return kCountSize + counter.GetNumBytes();
}

uint32 FlattenControlPointValuesToBuffer(const korvel::Queue<ControlPointValue>& values,
                                         uint8* buffer) {
  korvel::WriteLE32(buffer, values.GetNumItems());
  ControlPointValueListWriter writer(buffer + kCountSize);
  for (uint32 i = 0; i < values.GetNumItems(); i++) writer.AddValue(values[i]);
  return kCountSize + writer.GetNumBytes();
}

// Appends to out; on failure, values already appended stay there.
status_t UnflattenControlPointValuesFromBuffer(korvel::Queue<ControlPointValue>& out,
                                               const uint8* buffer, uint32 size) {
  if (size < kCountSize) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Value list: only %lu bytes, refused\n",
                    static_cast<unsigned long>(size));
    return korvel::B_ERROR;
  }
  const uint32 count = korvel::ReadLE32(buffer);
  if (count > kMaxValuesPerList) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Value list: count %lu too large, refused\n",
                    static_cast<unsigned long>(count));
    return korvel::B_ERROR;
  }
  const uint32 base = out.GetNumItems();
  uint32 numRead = 0;
  uint32 offset = kCountSize;
  while (offset < size) {
    const uint8 b = buffer[offset];
    if (b & kRunByteBase) {
      const uint32 k = static_cast<uint32>(b & 0x7F) + 1;
      // A run needs a value from this buffer before it, never one already in the queue. As numRead
      // never exceeds count, the subtraction cannot wrap.
      if (numRead == 0 || k > count - numRead) {
        korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Value list: bad run byte at offset %lu\n",
                        static_cast<unsigned long>(offset));
        return korvel::B_ERROR;
      }
      if (out.EnsureSize(out.GetNumItems() + k) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      for (uint32 i = 0; i < k; i++) {
        // The queue has room, so adding copies of its own last item cannot move it.
        if (out.AddTail(out[base + numRead - 1]) != korvel::B_NO_ERROR) return korvel::B_ERROR;
        numRead++;
      }
      offset++;
      continue;
    }
    if (numRead == count) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Value list: more values than its count %lu\n",
                      static_cast<unsigned long>(count));
      return korvel::B_ERROR;
    }
    ControlPointValue value;
    uint32 used = 0;
    if (value.Unflatten(buffer + offset, size - offset, used) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Value list: value %lu does not read\n",
                      static_cast<unsigned long>(numRead));
      return korvel::B_ERROR;
    }
    if (out.AddTail(value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    numRead++;
    offset += used;
  }
  // Catches a buffer that ends early; a count of 0 with no further bytes succeeds.
  if (numRead != count) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Value list: %lu values for a count of %lu\n",
                    static_cast<unsigned long>(numRead), static_cast<unsigned long>(count));
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

}  // namespace vexo
