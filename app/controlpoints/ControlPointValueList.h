// ControlPointValueList.h: the value list, the byte form in which value sets travel: a
// little-endian uint32 count, then items: a value in its 'cpvv' form (first byte below 0x80),
// or a run byte 0x80 + (k - 1) saying that the value before it repeats k more times (1 to 128).
// A page of faders set to one level costs one value and a run byte.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTVALUELIST_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTVALUELIST_H

#include "app/controlpoints/ControlPointValue.h"
#include "korvel/util/Queue.h"

namespace vexo {

// Largest number of values a reader accepts from one list: what fits in 64 MiB once read, since
// each run byte stands for up to 128 values.
extern const uint32 kMaxValuesPerList;

// Writes values to a value list, one at a time, and counts the bytes; with a null buffer it only
// counts. A value repeats the one before it when both time stamps and values are equal.
class ControlPointValueListWriter {
 public:
  // buffer (owned by the caller, may be null) receives the items after a count that the caller
  // writes; the first item goes to buffer[0].
  explicit ControlPointValueListWriter(uint8* buffer) : _buffer(buffer) {}

  // Adds one value, as a run byte when it repeats the one before. The value must stay alive and
  // unchanged until the next call.
  void AddValue(const ControlPointValue& value);

  // Bytes written (or counted) so far, count not included.
  uint32 GetNumBytes() const { return _numBytes; }

 private:
  uint8* _buffer;
  uint32 _numBytes = 0;
  const ControlPointValue* _previous = nullptr;
  // Position of the last item when it is a run byte, else -1, and the repeats it stands for
  // (counted here as well, since a counting writer has no byte to look at).
  int64 _lastRunByte = -1;
  uint32 _runLength = 0;
};

// The exact number of bytes FlattenControlPointValuesToBuffer writes for values.
uint32 GetFlattenedControlPointValuesSize(const korvel::Queue<ControlPointValue>& values);

// Writes the list; buffer holds at least the size above. Returns the bytes written.
uint32 FlattenControlPointValuesToBuffer(const korvel::Queue<ControlPointValue>& values,
                                         uint8* buffer);

// Appends the values of the list in buffer (size bytes) to out, growing out as values are read
// (never by the count). -1 (logged) for a buffer of 3 bytes or fewer, a count above
// kMaxValuesPerList, a run byte first or beyond the count, more or fewer values than the
// count, or a value that does not read; out then keeps the values read so far. Never reads
// outside the buffer.
status_t UnflattenControlPointValuesFromBuffer(korvel::Queue<ControlPointValue>& out,
                                               const uint8* buffer, uint32 size);

}  // namespace vexo

#endif
