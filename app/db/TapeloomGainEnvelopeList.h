// TapeloomGainEnvelopeList.h: the gain envelopes of one multitrack deck entry, in play-channel
// order (channel i uses envelope i modulo the number of envelopes), with their text form and
// their absolute point tables.
//
// The list is shared by korvel::Ref between copies of an entry, and so are its envelopes; make a
// new list before changing one that others may hold. An item may be a null reference. Not locked.
#ifndef VEXO_DB_TAPELOOMGAINENVELOPELIST_H
#define VEXO_DB_TAPELOOMGAINENVELOPELIST_H

#include "app/db/TapeloomGainEnvelope.h"

namespace vexo {

class TapeloomGainEnvelopeList : public korvel::RefCountable,
                                 public korvel::Queue<TapeloomGainEnvelopeRef> {
 public:
  TapeloomGainEnvelopeList() = default;
  // Copies the references: the envelopes are shared.
  TapeloomGainEnvelopeList(const TapeloomGainEnvelopeList& other) = default;
  TapeloomGainEnvelopeList& operator=(const TapeloomGainEnvelopeList& other) = default;
  ~TapeloomGainEnvelopeList() override;

  // GetGain: the envelope of a play channel, the item at channel modulo the number of items (a
  // shared reference, possibly null); null when the list is empty.
  TapeloomGainEnvelopeRef GetGain(uint32 channel) const;

  // Absolute point tables, one per envelope: tables is resized to the number of envelopes and
  // filled from the last to the first (a null envelope gives an empty table). B_ERROR at the
  // first failure.
  status_t SaveToAbsolutePointsTables(korvel::Queue<TapeloomGainPointTable>& tables,
                                      const TapeloomDeckEntry& entry, int64 fileLength) const;
  // The list is resized to the number of tables and each envelope set from its table, from the
  // last to the first; a missing or null envelope is made new (default values) first. B_ERROR at
  // the first failure (memory for a new envelope: logged).
  status_t SetFromAbsolutePointsTables(const korvel::Queue<TapeloomGainPointTable>& tables,
                                       const TapeloomDeckEntry& entry, int64 fileLength);

  // ToString: the texts of the non-null envelopes joined by ", "; "0.0dB" when that is empty.
  korvel::String ToString(korvel::int32 timeFormat) const;

  // FromString: replaces the list by the envelopes of text: top-level items separated by commas,
  // spaces or tabs, an item in "(...)" or "[...]" holding several points. With a defaultType
  // other than 1 a missing, null or default first envelope becomes a default envelope of that
  // type. Any text is accepted; B_ERROR (logged; envelopes appended so far stay) only when memory
  // runs out.
  status_t FromString(const korvel::String& text, korvel::int32 timeFormat, uint8 defaultType);
};

using TapeloomGainEnvelopeListRef = korvel::Ref<TapeloomGainEnvelopeList>;

// AreGainEnvelopeListsEqual: true for the same reference (both null included); false when exactly
// one is null; otherwise true when both hold as many items and each pair is the same reference or
// two non-null equal envelopes.
bool AreGainEnvelopeListsEqual(const TapeloomGainEnvelopeListRef& a,
                               const TapeloomGainEnvelopeListRef& b);

}  // namespace vexo

#endif
