/*
 * Stores a deck record's run time at offset 0 and its position at offset 8, and reads them back in
 * that order.
 */
#include "app/kz700/TPLMRunTimeBase.h"

namespace tplmd {

void TPLMRunTimeBase::Flatten(uint8* buffer) const {
  korvel::WriteLE64(buffer, static_cast<korvel::uint64>(_runTime));
  korvel::WriteLE64(buffer + 8, static_cast<korvel::uint64>(_position));
}

status_t TPLMRunTimeBase::Unflatten(const uint8* buffer, uint32 numBytes) {
  if (buffer == nullptr || numBytes < 8) return korvel::B_ERROR;
  _runTime = static_cast<int64>(korvel::ReadLE64(buffer));
  // Failing here leaves the new run time beside the old position.
  if (numBytes < 16) return korvel::B_ERROR;
  _position = static_cast<int64>(korvel::ReadLE64(buffer + 8));
  return korvel::B_NO_ERROR;
}

}  // namespace tplmd
