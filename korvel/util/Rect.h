// Rect.h: an axis-aligned rectangle of 32-bit floats with a 16-byte byte form (type 'RECT').
#ifndef KORVEL_UTIL_RECT_H
#define KORVEL_UTIL_RECT_H

#include "korvel/util/Flattenable.h"
#include "korvel/util/Tuple.h"

namespace korvel {

// Rect: left, top, right, bottom. A default Rect is (0, 0, -1, -1), the empty rectangle, not
// (0, 0, 0, 0), which covers one point. A value type, not locked. Byte form: the four
// coordinates in that order at offsets 0, 4, 8 and 12, each a little-endian IEEE float.
class Rect : public Flattenable, public Tuple<4, float> {
 public:
  static constexpr uint32 kFlattenedSize = 16;

  Rect() { Set(0.0f, 0.0f, -1.0f, -1.0f); }
  Rect(float left, float top, float right, float bottom) { Set(left, top, right, bottom); }
  Rect(const Tuple<4, float>& tuple) : Tuple<4, float>(tuple) {}  // NOLINT: implicit on purpose

  float left() const { return (*this)[0]; }
  float top() const { return (*this)[1]; }
  float right() const { return (*this)[2]; }
  float bottom() const { return (*this)[3]; }
  void Set(float left, float top, float right, float bottom) {
    (*this)[0] = left;
    (*this)[1] = top;
    (*this)[2] = right;
    (*this)[3] = bottom;
  }

  bool operator==(const Rect& rhs) const { return Tuple<4, float>::operator==(rhs); }
  bool operator!=(const Rect& rhs) const { return !(*this == rhs); }

  bool IsFixedSize() const override { return true; }
  uint32 TypeCode() const override { return FourCC("RECT"); }
  uint32 FlattenedSize() const override { return kFlattenedSize; }
  void Flatten(uint8* buffer) const override;

  // Unflatten: B_ERROR, rectangle unchanged, with fewer than 16 bytes; otherwise reads the
  // first 16 and ignores any further bytes.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;
};

}  // namespace korvel

#endif
