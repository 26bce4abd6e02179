// AutoSelectState.h: the channels that consoles select when a subcue is recalled, per channel
// category (inputs, outputs, buses ...), with the one-line text form the editors show, the archive
// fields it adds to its payload's archive, the recall command 'vxtE', and the Select addresses of
// such a table. The base of the mixer-settings payload and of the multitrack-deck payload.
//
// Plain data: no lock; one thread uses a state at a time. The range sets are shared by reference
// between copies and must not be changed in place while shared (replace the row instead).
#ifndef VEXO_DB_AUTOSELECTSTATE_H
#define VEXO_DB_AUTOSELECTSTATE_H

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/IndexRange.h"
#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/String.h"

namespace vexo {

// What code of the recall command that carries the auto-selects to the consoles.
constexpr uint32 RECALL_AUTO_SELECTS_COMMAND_CODE = korvel::FourCC("vxtE");

// Archive field of the selected indices, one string per category address (1-based text; the
// empty string for every channel). The category addresses travel in "a_n" (compact list).
extern const char* const AUTO_SELECT_FIELD_VALUES;  // "v"

// Category address (the leading token slots of a channel address, such as (Input)) -> the selected
// 0-based indices; an empty set stands for every channel of the category. Insertion order.
using AutoSelectTable = korvel::Hashtable<ControlPointAddress, IndexRangeSetRef>;

class AutoSelectState {
 public:
  AutoSelectState() = default;
  // Copies the table; the range sets are shared.
  AutoSelectState(const AutoSelectState& other) = default;
  AutoSelectState& operator=(const AutoSelectState& other) = default;
  virtual ~AutoSelectState();

  // SaveAutoSelectsToString: "Input 1-8,12; Output 3": per row with at least one range, the
  // category address's text, a blank and the 1-based set text, joined by "; ". "" when nothing.
  korvel::String SaveAutoSelectsToString() const;

  // SetAutoSelectsFromString: replaces the table by the items of text (';'-separated, each an
  // indexed block in 1-based text whose leading token slots are the category). Items without a
  // category token or without indices are skipped; a later item for the same category replaces
  // the earlier one's set in its place. Never fails (a set that cannot be had is logged, skipped).
  void SetAutoSelectsFromString(const korvel::String& text);

  // SaveToArchive: adds "a_n" (the category addresses, compact list) and one "v" string per row
  // ("" for the empty set) to msg; nothing for an empty table. -1 when an add fails (what was
  // added stays).
  status_t SaveToArchive(korvel::Message& msg) const;

  // SetFromArchive: replaces the table by the rows of msg's "a_n" and "v"; an address without a
  // "v" string, or whose set cannot be had, is skipped; an unreadable "a_n" leaves the table
  // empty. Always 0.
  status_t SetFromArchive(const korvel::Message& msg);

  // GenerateRecallAutoSelectsMessage: the command 'vxtE' holding the archive fields above; for an
  // empty table a new Message with what code 0 and no fields. With deflate, the command's deflated
  // form (level 1, forced), which keeps the what code. Empty reference when building fails. The
  // result is the caller's own.
  korvel::MessageRef GenerateRecallAutoSelectsMessage(bool deflate) const;

  AutoSelectTable autoSelects;
};

// GetAddressSetFromSingleMappings: a new multi set ('csi4'; the reference owns it) of one indexed
// block per row, in table order: the category address's slots, a slot holding Select, a slot
// holding a copy of the row's indices (an empty set stays a wildcard). Empty reference on any
// allocation or append failure (logged).
ControlPointAddressSetRef GetAddressSetFromSingleMappings(
    const korvel::Hashtable<ControlPointAddress, IndexRangeSet>& table);
ControlPointAddressSetRef GetAddressSetFromSingleMappings(const AutoSelectTable& table);

}  // namespace vexo

#endif
