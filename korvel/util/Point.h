// Point.h: a two-dimensional point of 32-bit floats with an 8-byte byte form (type 'BPNT').
#ifndef KORVEL_UTIL_POINT_H
#define KORVEL_UTIL_POINT_H

#include "korvel/util/Flattenable.h"
#include "korvel/util/Tuple.h"

namespace korvel {

// Point: x then y; a default Point is (0, 0). A value type, not locked. Byte form: x at offset 0
// and y at offset 4, each a little-endian IEEE float. Arithmetic comes from the Tuple base;
// its results convert back to a Point.
class Point : public Flattenable, public Tuple<2, float> {
 public:
  static constexpr uint32 kFlattenedSize = 8;

  Point() = default;
  Point(float x, float y) { Set(x, y); }
  Point(const Tuple<2, float>& tuple) : Tuple<2, float>(tuple) {}  // NOLINT: implicit on purpose

  float x() const { return (*this)[0]; }
  float y() const { return (*this)[1]; }
  void Set(float x, float y) {
    (*this)[0] = x;
    (*this)[1] = y;
  }

  bool operator==(const Point& rhs) const { return Tuple<2, float>::operator==(rhs); }
  bool operator!=(const Point& rhs) const { return !(*this == rhs); }

  bool IsFixedSize() const override { return true; }
  uint32 TypeCode() const override { return FourCC("BPNT"); }
  uint32 FlattenedSize() const override { return kFlattenedSize; }
  void Flatten(uint8* buffer) const override;

  // Unflatten: B_ERROR, point unchanged, with fewer than 8 bytes; otherwise reads the first 8
  // and ignores any further bytes.
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override;
};

}  // namespace korvel

#endif
