/*
 * Stores x and y as consecutive little-endian floats; Unflatten checks the length before Set, so
 * failure changes nothing.
 */
#include "korvel/util/Point.h"

namespace korvel {

void Point::Flatten(uint8* buffer) const {
  WriteLEFloat(buffer, x());
  WriteLEFloat(buffer + 4, y());
}

status_t Point::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes < kFlattenedSize) return B_ERROR;
  Set(ReadLEFloat(buffer), ReadLEFloat(buffer + 4));
  return B_NO_ERROR;
}

}  // namespace korvel
