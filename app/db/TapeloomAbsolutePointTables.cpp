// The absolute point tables of gain envelopes: every point at its position on the entry's play
// time, the form in which the multitrack display edits envelopes.
#include "app/db/TapeloomDeckEntry.h"
#include "app/db/TapeloomGainEnvelopeIterator.h"
#include "app/db/TapeloomGainEnvelopeList.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;

// Converts gain envelopes between points held relative to a segment and tables keyed by absolute
// position, first for one envelope and then for a list of them. Both directions take their
// positions from an iterator built on the envelope, the entry and the file length, so a round trip
// needs the same entry and length each time. The list methods pair table i with envelope i and
// stop at the first failure, keeping what was already converted.
status_t TapeloomGainEnvelope::SaveToAbsolutePointsTable(TapeloomGainPointTable& table,
                                                         const TapeloomDeckEntry& entry,
                                                         int64 fileLength) const {
  const TapeloomGainEnvelopeIterator it(*this, 0, entry, fileLength);
  table.Clear();
  for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
    const TapeloomGainPointArray& pts = _segments[s].sorted;
    for (uint32 i = 0; i < pts.GetNumItems(); i++) {
      // The position is the key, so of two points that land on the same position only the later
      // one's gain remains.
      if (table.Put(it.GetAbsolutePositionFor(pts[i].position, s, 0), pts[i].gain) != B_NO_ERROR) {
        return B_ERROR;
      }
    }
  }
  return B_NO_ERROR;
}

status_t TapeloomGainEnvelope::SetFromAbsolutePointsTable(const TapeloomGainPointTable& table,
                                                          const TapeloomDeckEntry& entry,
                                                          int64 fileLength) {
  const TapeloomGainEnvelopeIterator it(*this, 0, entry, fileLength);
  // Points are collected aside, so running out of memory in the loop leaves the envelope as it
  // was.
  TapeloomGainPointArray lists[NUM_TAPELOOM_ENVELOPE_SEGMENTS];
  for (TapeloomGainPointTable::Iterator ti = table.GetIterator(); ti.HasData();) {
    const int64* position = ti.GetNextKey();
    const float* gain = ti.GetNextValue();
    uint32 s;
    int64 loop;
    TapeloomGainPoint point;
    // The call fills in s and loop; s must be a valid segment index because it selects the list
    // below, while loop is not kept.
    point.position = it.GetRelativePositionFor(*position, s, loop);
    point.gain = *gain;
    if (lists[s].AddTail(point) != B_NO_ERROR) return B_ERROR;
  }
  return SetPointsFromLists(_type, lists);
}

status_t TapeloomGainEnvelopeList::SaveToAbsolutePointsTables(
    korvel::Queue<TapeloomGainPointTable>& tables, const TapeloomDeckEntry& entry,
    int64 fileLength) const {
  const uint32 n = GetNumItems();
  if (tables.EnsureSize(n, true) != B_NO_ERROR) return B_ERROR;
  // Counting down this way visits n - 1 to 0 and does nothing when n is 0, although i is unsigned.
  for (uint32 i = n; i-- > 0;) {
    const TapeloomGainEnvelopeRef& env = (*this)[i];
    if (!env.IsValid()) {
      tables[i].Clear();
    } else if (env->SaveToAbsolutePointsTable(tables[i], entry, fileLength) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

status_t TapeloomGainEnvelopeList::SetFromAbsolutePointsTables(
    const korvel::Queue<TapeloomGainPointTable>& tables, const TapeloomDeckEntry& entry,
    int64 fileLength) {
  const uint32 n = tables.GetNumItems();
  if (EnsureSize(n, true) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = n; i-- > 0;) {
    // An existing envelope is changed in place, so everyone sharing it sees the new points; only
    // null slots get a new one.
    TapeloomGainEnvelopeRef& env = (*this)[i];
    if (!env.IsValid()) {
      TapeloomGainEnvelope* made = korvel::TryNew<TapeloomGainEnvelope>();
      if (made == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return B_ERROR;
      }
      env.SetRef(made);
    }
    if (env->SetFromAbsolutePointsTable(tables[i], entry, fileLength) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

}  // namespace vexo
