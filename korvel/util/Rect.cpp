/*
 * Converts a Rect to and from its 16 bytes, checking the length before any coordinate is set.
 */
#include "korvel/util/Rect.h"

namespace korvel {

void Rect::Flatten(uint8* buffer) const {
  for (int i = 0; i < 4; i++) WriteLEFloat(buffer + 4 * i, (*this)[i]);
}

status_t Rect::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (numBytes < kFlattenedSize) return B_ERROR;
  Set(ReadLEFloat(buffer), ReadLEFloat(buffer + 4), ReadLEFloat(buffer + 8),
      ReadLEFloat(buffer + 12));
  return B_NO_ERROR;
}

}  // namespace korvel
