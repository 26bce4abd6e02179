/*
 * Looks up the envelope of a play channel and compares two shared lists pair by pair, comparing
 * envelope values only where the two references differ.
 */
#include "app/db/TapeloomGainEnvelopeList.h"

namespace vexo {

TapeloomGainEnvelopeList::~TapeloomGainEnvelopeList() {}

TapeloomGainEnvelopeRef TapeloomGainEnvelopeList::GetGain(uint32 channel) const {
  const uint32 n = GetNumItems();
  // The count is tested first because a modulo by zero is undefined; with 2 items, channel 5 gives
  // item 1.
  return (n > 0) ? (*this)[channel % n] : TapeloomGainEnvelopeRef();
}

bool AreGainEnvelopeListsEqual(const TapeloomGainEnvelopeListRef& a,
                               const TapeloomGainEnvelopeListRef& b) {
  if (a == b) return true;
  if (!a.IsValid() || !b.IsValid()) return false;
  const uint32 n = a->GetNumItems();
  if (n != b->GetNumItems()) return false;
  for (uint32 i = 0; i < n; i++) {
    const TapeloomGainEnvelopeRef& x = (*a)[i];
    const TapeloomGainEnvelopeRef& y = (*b)[i];
    if (x == y) continue;
    if (!x.IsValid() || !y.IsValid() || !(*x == *y)) return false;
  }
  return true;
}

}  // namespace vexo
