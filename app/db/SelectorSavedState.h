// SelectorSavedState.h: how the indices of one control-point category are chosen in a subcue
// type: an index set (VexoChannelSet) by ID and/or indices chosen by hand. A plain value kept in
// VexoSubcueTypeData's selector table.
#ifndef VEXO_DB_SELECTORSAVEDSTATE_H
#define VEXO_DB_SELECTORSAVEDSTATE_H

#include "app/controlpoints/IndexRange.h"
#include "korvel/message/Message.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_SELECTOR_FIELD_CHANNEL_SET_ID;  // "sss_id" (int32, always)
extern const char* const VEXO_SELECTOR_FIELD_MANUAL_RANGES;   // "sss_man" (index range set)
extern const char* const VEXO_SELECTOR_FIELD_IN_USE;          // "sss_iuh" (bool, when true)

class SelectorSavedState {
 public:
  SelectorSavedState() = default;

  // SaveToArchive: adds "sss_iuh" (only when true), "sss_id", then "sss_man". B_ERROR at the first
  // failed addition.
  korvel::status_t SaveToArchive(korvel::Message& msg) const;

  // SetFromArchive: "sss_iuh" (missing: false), "sss_id" (missing: -1), then "sss_man" (missing:
  // empty); the status is that of reading the ranges (B_ERROR only when memory runs out).
  korvel::status_t SetFromArchive(const korvel::Message& msg);

  // The index set chosen for the category; -1 = none.
  int32 channelSetID = -1;
  // Indices chosen by hand.
  IndexRangeSet manualRanges;
  // The category was in use when the state was saved: one of the chosen control-point sets has
  // addresses of it whose index is left open. The server counts the channel set as used only
  // then. Not part of equality.
  bool inUse = false;
};

}  // namespace vexo

#endif
