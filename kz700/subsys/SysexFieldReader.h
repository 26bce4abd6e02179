// SysexFieldReader.h: the one way the frame's handlers read the fixed fields of a received frame.
// Every read is checked against the frame's end; a read past it answers 0 and marks the reader
// failed, so a handler reads all its fields first and answers 124 (changing nothing) when the
// frame was too short for them.
#ifndef KZ700_SUBSYS_SYSEXFIELDREADER_H
#define KZ700_SUBSYS_SYSEXFIELDREADER_H

#include <stdint.h>

#include "kz700/subsys/MIDISysEx.h"

class SysexFieldReader {
 public:
  // The readable bytes are those before the checksum and the F7 (length − 2).
  explicit SysexFieldReader(const MIDISysEx& sysex)
      : data_(sysex.data), limit_(sysex.length - 2), ok_(true) {}

  // Has: true when bytes [index, index + n) are readable (no failure is marked).
  bool Has(int index, int n = 1) const { return index >= 0 && n >= 0 && index + n <= limit_; }

  // Byte: the byte at index, or 0 and failed.
  uint8_t Byte(int index) {
    if (!Has(index)) {
      ok_ = false;
      return 0;
    }
    return data_[index];
  }

  // Value7: groups bytes of 7 bits from index, least significant first, or 0 and failed.
  uint32_t Value7(int index, int groups) {
    if (!Has(index, groups)) {
      ok_ = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = groups - 1; i >= 0; i--) v = (v << 7) | (data_[index + i] & 0x7F);
    return v;
  }

  // Limit: the number of readable bytes (the index of the checksum byte).
  int Limit() const { return limit_; }
  bool Ok() const { return ok_; }

 private:
  const uint8_t* data_;
  int limit_;
  bool ok_;
};

#endif
