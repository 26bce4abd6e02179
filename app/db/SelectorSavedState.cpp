// SelectorSavedState.cpp: the archive of one category's index selection.
#include "app/db/SelectorSavedState.h"

#include "app/db/ArchiveFields.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::Message;

const char* const VEXO_SELECTOR_FIELD_CHANNEL_SET_ID = "sss_id";
const char* const VEXO_SELECTOR_FIELD_MANUAL_RANGES = "sss_man";
const char* const VEXO_SELECTOR_FIELD_IN_USE = "sss_iuh";

korvel::status_t SelectorSavedState::SaveToArchive(Message& msg) const {
  // A missing flag reads back as false, so leaving out false loses nothing.
  if (inUse && msg.AddBool(VEXO_SELECTOR_FIELD_IN_USE, true) != B_NO_ERROR) return B_ERROR;
  if (msg.AddInt32(VEXO_SELECTOR_FIELD_CHANNEL_SET_ID, channelSetID) != B_NO_ERROR) return B_ERROR;
  return manualRanges.SaveToArchive(VEXO_SELECTOR_FIELD_MANUAL_RANGES, msg);
}

korvel::status_t SelectorSavedState::SetFromArchive(const Message& msg) {
  // Each field gets its default when missing, so an object that is used again keeps nothing from
  // its earlier state.
  inUse = FindBoolOr(msg, VEXO_SELECTOR_FIELD_IN_USE, false);
  channelSetID = FindInt32Or(msg, VEXO_SELECTOR_FIELD_CHANNEL_SET_ID, -1);
  // The ranges come last because their status is the result; the two fields before them cannot
  // fail.
  return manualRanges.SetFromArchive(VEXO_SELECTOR_FIELD_MANUAL_RANGES, msg);
}

}  // namespace vexo
