// The operations that change which addresses and values a mixer-settings payload holds: capture,
// merge, intersection, index swap, splitting of Message values, and the read-back as sets.
#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/util/CaptureTimeSets.h"

namespace vexo {

namespace {

// The room set aside for an expanded table up front: the payload's rows plus the incoming ones,
// but never more than a modest amount on the word of a set's size alone (a set may state far more
// addresses than its walk will yield); the table grows past it as rows arrive.
uint32 BoundedSize(uint64 a, uint64 b) {
  const uint64 sum = a + b;
  const uint64 cap = 65536;
  // 8 rows plus 100 incoming give room for 108, while 8 plus 1920000 give 65536.
  return static_cast<uint32>((sum < cap) ? sum : cap);
}

// The address's leading token slots alone (every slot from the first index on made 0).
ControlPointAddress CategoryOf(const ControlPointAddress& address) {
  ControlPointAddress cut = address;
  bool zero = false;
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) {
    // Tokens are negative, so the first slot at 0 or above ends the leading part. (Input, Level,
    // 8) becomes (Input, Level, 0) and so falls into one category with every other Input Level
    // address.
    if (cut[i] >= 0) zero = true;
    if (zero) cut.SetSlot(i, 0);
  }
  return cut;
}

bool SlotHolds(const IndexRangeSet& slot, int16 v) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    const IndexRange& r = slot.GetRangeAt(i);
    if (r.first <= v && v <= r.last) return true;
  }
  return false;
}

// One range that starts below 0 makes it a token slot; the first value is enough to tell, since a
// range runs upward from it. A slot without ranges counts as an index slot.
bool IsIndexSlot(const IndexRangeSet& slot) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    if (slot.GetRangeAt(i).first < 0) return false;
  }
  return true;
}

}  // namespace

// Works on one row per address: the entries are spread out into a table, the captured pairs are
// gathered in a second one, differing rows are overwritten, and the entries are rebuilt from the
// table. With addNew, captured addresses the payload lacks become rows; without it they are
// ignored. On failure optRetChanged is not written.
status_t MixerParameterSubcueData::UpdateFromControlPoints(const IControlPointAddressSet& addresses,
                                                           const IControlPointValueSet& values,
                                                           bool addNew,
                                                           const IWildcardLookup* optLookup,
                                                           bool* optRetChanged) {
  bool changed = false;
  MixerParameterExpandedTable table;
  // Spreading out can itself set changed: with a lookup, a wildcard entry turns into concrete
  // addresses, and the entries are then rebuilt even if no captured value differs.
  if (table.EnsureSize(BoundedSize(GetSize(), addresses.GetWalkSize())) != korvel::B_NO_ERROR ||
      SaveToExpandedTable(table, optLookup, &changed) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }

  MixerParameterExpandedTable incoming;
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses.GetIterator(ait) != korvel::B_NO_ERROR ||
      values.GetIterator(vit) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // Addresses and values are paired by position; the walk ends with the shorter of the two.
  for (;;) {
    const ControlPointAddress* a = ait.GetNextAddress();
    const ControlPointValue* v = (a != nullptr) ? vit.GetNextValue() : nullptr;
    if (a == nullptr || v == nullptr) break;
    const bool isWait = ((*a)[0] == kz::WaitTime);
    const bool isFade = ((*a)[0] == kz::FadeTime);
    ControlPointAddress key = *a;
    // Dropping the time token gives the address the time belongs to: (WaitTime, Input, Level, 0)
    // becomes (Input, Level, 0), the key its value is stored under. A value and its times may
    // therefore come in any order.
    if (isWait || isFade) key.ShiftValuesLeft(1);
    MixerParameterValueTarget* t = incoming.GetValue(key);
    if (t == nullptr) t = incoming.PutAndGet(key, MixerParameterValueTarget());
    if (t == nullptr) return korvel::B_ERROR;
    const uint32 ms = (v->GetType() == CPV_TYPE_INT32) ? static_cast<uint32>(v->GetInt32()) : 0;
    if (isWait) {
      t->waitTime = ms;
    } else if (isFade) {
      t->fadeTime = ms;
    } else {
      t->value = *v;
      t->hasValue = true;
    }
  }

  if (addNew) {
    for (auto it = incoming.GetIterator(); it.HasData();) {
      const ControlPointAddress* key = it.GetNextKey();
      MixerParameterValueTarget* t = it.GetNextValue();
      // Times without a value for the same address are ignored.
      if (!t->hasValue) continue;
      MixerParameterValueTarget* row = table.GetValue(*key);
      if (row != nullptr) {
        // A capture carries no enabled flag, so the row's own is taken over first. Otherwise the
        // flag of a fresh target would take part in the comparison and overwrite the row's.
        t->enabled = row->enabled;
        if (*t == *row) continue;
        *row = *t;
      } else if (table.Put(*key, *t) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      changed = true;
    }
  } else {
    for (auto it = table.GetIterator(); it.HasData();) {
      const ControlPointAddress* key = it.GetNextKey();
      MixerParameterValueTarget* row = it.GetNextValue();
      MixerParameterValueTarget* t = incoming.GetValue(*key);
      if (t == nullptr || !t->hasValue) continue;
      t->enabled = row->enabled;
      // The whole target is replaced, times included: a value captured without its times leaves
      // the row with those of a fresh target.
      if (*t == *row) continue;
      *row = *t;
      changed = true;
    }
  }

  if (changed && SetFromExpandedTable(table) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (optRetChanged != nullptr) *optRetChanged = changed;
  return korvel::B_NO_ERROR;
}

// Own entries whose category also occurs in other move into a temporary payload, the capture runs
// on that payload alone, and its entries then go back at the end of the list. Entries of the
// remaining categories keep their targets and their order.
status_t MixerParameterSubcueData::UpdateFromNewData(const MixerParameterSubcueData& other,
                                                     bool addNew, bool includeDisabled,
                                                     const IWildcardLookup* optLookup,
                                                     bool* optRetChanged) {
  if (&other == this) {
    // The entries taken out below would vanish from other too; merge from a copy instead.
    const MixerParameterSubcueData copy(other);
    // The copy constructor returns no status, so the comparison is what reveals an incomplete
    // copy.
    if (copy.entries != entries) return korvel::B_ERROR;
    return UpdateFromNewData(copy, addNew, includeDisabled, optLookup, optRetChanged);
  }
  korvel::Hashtable<ControlPointAddress, bool> categories;
  for (uint32 i = 0; i < other.entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry* e = other.entries[i]();
    if (e == nullptr || (!e->target.enabled && !includeDisabled)) continue;
    if (categories.Put(CategoryOf(e->addresses.GetFirstAddress()), true) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }

  // Kept so that a failure after the entries leave their places puts everything back.
  const MixerParameterEntryList savedEntries(entries);
  const AutoSelectTable savedSelects(autoSelects);
  if (savedEntries != entries || savedSelects != autoSelects) return korvel::B_ERROR;

  MixerParameterSubcueData temp;
  MixerParameterEntryList kept;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntryRef& e = entries[i];
    // An entry's category is read from its first address. Null entries stay in kept.
    const bool moves =
        e.IsValid() && categories.ContainsKey(CategoryOf(e()->addresses.GetFirstAddress()));
    if ((moves ? temp.entries : kept).AddTail(e) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  entries = kept;

  // From here on the payload is altered, so failures go through ok to the restore below instead of
  // returning directly.
  bool ok = (entries == kept);
  bool changed = false;
  if (ok) {
    // Both calls need the same withTimes and includeDisabled, or values would pair with the wrong
    // addresses. The addresses are borrowed from other, which must stay as it is until the capture
    // is done.
    const ControlPointAddressSetRef a = other.GetAllAddresses(true, false, includeDisabled);
    const ControlPointValueSetRef v = other.GetAllValues(true, includeDisabled);
    ok =
        a.IsValid() && v.IsValid() &&
        temp.UpdateFromControlPoints(*a(), *v(), addNew, optLookup, &changed) == korvel::B_NO_ERROR;
  }
  // A row from other replaces the one with the same key; the remaining rows stay.
  for (auto it = other.autoSelects.GetIterator(); ok && it.HasData();) {
    const ControlPointAddress* key = it.GetNextKey();
    ok = (autoSelects.Put(*key, *it.GetNextValue()) == korvel::B_NO_ERROR);
  }
  for (uint32 i = 0; ok && i < temp.entries.GetNumItems(); i++) {
    ok = (entries.AddTail(temp.entries[i]) == korvel::B_NO_ERROR);
  }
  if (!ok) {
    entries = savedEntries;
    autoSelects = savedSelects;
    return korvel::B_ERROR;
  }
  if (optRetChanged != nullptr) *optRetChanged = changed;
  return korvel::B_NO_ERROR;
}

status_t MixerParameterSubcueData::Intersect(const IControlPointAddressSet& keep,
                                             const IWildcardLookup* optLookup,
                                             bool* optRetChanged) {
  if (optRetChanged != nullptr) *optRetChanged = false;
  if (entries.IsEmpty()) return korvel::B_NO_ERROR;
  // An empty set removes everything, so no table is needed. The auto-selects are left alone here
  // and below.
  if (keep.GetSize() == 0) {
    entries.Clear();
    if (optRetChanged != nullptr) *optRetChanged = true;
    return korvel::B_NO_ERROR;
  }
  korvel::Hashtable<ControlPointAddress, bool> kept;
  ControlPointAddressSetIterator it;
  if (kept.EnsureSize(keep.GetSize()) != korvel::B_NO_ERROR ||
      keep.GetIterator(it) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr; a = it.GetNextAddress()) {
    if (kept.Put(*a, true) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  MixerParameterExpandedTable table;
  bool changed = false;
  // No flag is passed, so resolving wildcards does not count as a change: if no address is
  // removed, wildcard entries stay as they are.
  if (SaveToExpandedTable(table, optLookup, nullptr) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (auto rows = table.GetIterator(); rows.HasData();) {
    // The key is copied because its row may be removed next. The value is not used, but the loop
    // has no other step, so fetching it is part of moving the iterator on.
    const ControlPointAddress key = *rows.GetNextKey();
    rows.GetNextValue();
    if (!kept.ContainsKey(key)) {
      (void)table.Remove(key);
      changed = true;
    }
  }
  if (changed && SetFromExpandedTable(table) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (optRetChanged != nullptr) *optRetChanged = changed;
  return korvel::B_NO_ERROR;
}

// Exchanges the indices a and b, counted from 0, in entries that have token in one of the slots
// first to first + count - 1. ordinal picks the slot to change, counting index slots only. For
// (Input, Level, 0) with token Input, a = 0, b = 1 and ordinal 0, slot 2 is the target and becomes
// 1. B_ERROR is also the result when nothing changed.
status_t MixerParameterSubcueData::SwapIndexAssignments(int32 first, int32 count, int16 token,
                                                        int16 a, int16 b, int32 ordinal) {
  bool changed = false;
  for (uint32 i = entries.GetNumItems(); i > 0; i--) {
    if (!entries[i - 1].IsValid()) continue;
    const korvel::Queue<IndexRangeSet>& slots = entries[i - 1]()->addresses.GetSlots();
    const int32 numSlots = static_cast<int32>(slots.GetNumItems());
    const int32 end = (first + count < numSlots) ? first + count : numSlots;
    for (int32 p = end - 1; p >= first && p >= 0; p--) {
      if (!SlotHolds(slots[p], token)) continue;
      int32 target = -1;
      int32 seen = 0;
      for (int32 s = 0; s < numSlots; s++) {
        if (!IsIndexSlot(slots[s])) continue;
        if (seen++ == ordinal) {
          target = s;
          break;
        }
      }
      if (target < 0 || !(SlotHolds(slots[target], a) || SlotHolds(slots[target], b))) continue;
      korvel::Queue<int16> values;
      if (slots[target].UnpackValues(values) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      for (uint32 k = 0; k < values.GetNumItems(); k++) {
        if (values[k] == a) {
          values[k] = b;
        } else if (values[k] == b) {
          values[k] = a;
        }
      }
      IndexRangeSet packed;
      // The entry is made unique before the write, so that copies of the payload keep their
      // indices. slots may still refer to the former entry, hence the new access through entries
      // below.
      if (packed.SetFromUnpacked(values, 0, values.GetNumItems()) != korvel::B_NO_ERROR ||
          MakeEntryUnique(i - 1) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      entries[i - 1]()->addresses.GetSlots()[target] = packed;
      changed = true;
      // One swap per entry: the target does not depend on p, so a second slot holding the token
      // would swap it back.
      break;
    }
  }

  IndexRangeSetRef* row = autoSelects.GetValue(ControlPointAddress(token));
  if (row != nullptr && row->IsValid()) {
    const bool hasA = SlotHolds(*(*row)(), a);
    const bool hasB = SlotHolds(*(*row)(), b);
    // If the set has both indices or neither, an exchange leaves it the same.
    if (hasA != hasB) {
      // The row's set may be shared with copies of this payload: a new set replaces it.
      IndexRangeSet* moved = korvel::TryNew<IndexRangeSet>(*(*row)());
      if (moved == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return korvel::B_ERROR;
      }
      const IndexRangeSetRef movedRef(moved);
      IndexRangeSet from;
      IndexRangeSet to;
      if (from.AddRange(hasA ? IndexRange(a, a) : IndexRange(b, b)) != korvel::B_NO_ERROR ||
          to.AddRange(hasA ? IndexRange(b, b) : IndexRange(a, a)) != korvel::B_NO_ERROR ||
          moved->Subtract(from) != korvel::B_NO_ERROR || moved->Unify(to) != korvel::B_NO_ERROR ||
          moved->MergeRedundantRanges() != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      *row = movedRef;
      changed = true;
    }
  }
  return changed ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// Takes the entries with Message values out of this payload and returns one payload per address,
// matched by position with a title made of the address's indices.
status_t MixerParameterSubcueData::SeparateMessageValues(
    korvel::Queue<MixerParameterSubcueDataRef>& retPayloads,
    korvel::Queue<korvel::String>& retTitles) {
  uint32 i = 0;
  while (i < entries.GetNumItems()) {
    // This reference keeps the entry, whose addresses the iterator walks, alive after the list
    // lets go of it.
    const MixerParameterAddressesEntryRef entry = entries[i];
    if (!entry.IsValid() || entry()->target.value.GetType() != CPV_TYPE_MESSAGE) {
      i++;
      continue;
    }
    ControlPointAddressSetIterator it;
    if (entry()->addresses.GetIterator(it) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr;
         a = it.GetNextAddress()) {
      MixerParameterSubcueDataRef payload = NewMixerParameterSubcueData();
      if (!payload.IsValid()) return korvel::B_ERROR;
      IndexedBlockAddressSet single(*a);
      if (EnsureProperIndexCount(single) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      const MixerParameterAddressesEntryRef one = NewMixerParameterEntry(single, entry()->target);
      if (!one.IsValid() || payload()->entries.AddTail(one) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
      korvel::String title;
      const int32 n = GetAddressInfo(*a);
      for (int32 s = 0; s < n && s < kControlPointAddressSlots; s++) {
        if ((*a)[s] < 0) continue;
        title += (title.Length() == 0) ? " (" : ",";
        // Indices count from 0 but are shown from 1, and the negative tokens are skipped: indices
        // 2 and 0 give " (3,1)". An address without indices gets an empty title.
        title += korvel::String("%1").Arg(static_cast<int32>((*a)[s]) + 1, "%li");
      }
      if (title.Length() > 0) title += ")";
      if (retPayloads.AddTail(payload) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      // Both queues must stay equally long, since payloads and titles are matched by position.
      if (retTitles.AddTail(title) != korvel::B_NO_ERROR) {
        (void)retPayloads.RemoveTail();
        return korvel::B_ERROR;
      }
    }
    (void)entries.RemoveItemAt(i);
  }
  return korvel::B_NO_ERROR;
}

// The order is an agreement with GetAllValues: for each entry its own addresses, then its time
// addresses if withTimes is set. Without copy the result points into this payload's entries, so
// the payload must outlive it and the entries must not change meanwhile.
ControlPointAddressSetRef MixerParameterSubcueData::GetAllAddresses(bool withTimes, bool copy,
                                                                    bool includeDisabled) const {
  ControlPointAddressSetFactory& factory = GetDefaultAddressSetFactory();
  ControlPointAddressSetRef result = factory.GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
  if (!result.IsValid()) return result;
  MultiAddressSet* multi = static_cast<MultiAddressSet*>(result());
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry* e = entries[i]();
    if (e == nullptr || (!e->target.enabled && !includeDisabled)) continue;
    ControlPointAddressSetRef block;
    if (copy) {
      block = factory.GetControlPointAddressSet(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
      if (!block.IsValid()) return ControlPointAddressSetRef();
      static_cast<IndexedBlockAddressSet*>(block())->GetSlots() = e->addresses.GetSlots();
      if (static_cast<IndexedBlockAddressSet*>(block())->GetSlots() != e->addresses.GetSlots()) {
        return ControlPointAddressSetRef();
      }
    } else {
      block.SetRef(const_cast<IndexedBlockAddressSet*>(&e->addresses), false);
    }
    if (multi->AddMember(block) != korvel::B_NO_ERROR) return ControlPointAddressSetRef();
    if (withTimes) {
      const ControlPointAddressSetRef times = CreateCaptureTimesAddressSet(block, true);
      // An invalid set is taken to mean that the block has no times, and the block simply goes
      // without them.
      if (times.IsValid() && multi->AddMember(times) != korvel::B_NO_ERROR) {
        return ControlPointAddressSetRef();
      }
    }
  }
  return result;
}

namespace {

// One set yields the value count times, so a large block still costs a single member.
status_t AddSingleValue(MultiValueSet& multi, const ControlPointValue& value, uint32 count) {
  ControlPointValueSetRef ref =
      GetDefaultValueSetFactory().GetControlPointValueSet(SINGLE_VALUE_SET_TYPE_CODE);
  if (!ref.IsValid()) return korvel::B_ERROR;
  SingleValueSet* single = static_cast<SingleValueSet*>(ref());
  single->SetValue(value);
  single->SetCount(count);
  return multi.AddMember(ref);
}

}  // namespace

// An entry with 2 addresses, value -6, wait 100 and fade 200 yields -6, -6, 100, 100, 200, 200.
// This stays in step with GetAllAddresses only if both get the same withTimes and includeDisabled.
ControlPointValueSetRef MixerParameterSubcueData::GetAllValues(bool withTimes,
                                                               bool includeDisabled) const {
  ControlPointValueSetRef result =
      GetDefaultValueSetFactory().GetControlPointValueSet(MULTI_VALUE_SET_TYPE_CODE);
  if (!result.IsValid()) return result;
  MultiValueSet* multi = static_cast<MultiValueSet*>(result());
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry* e = entries[i]();
    if (e == nullptr || (!e->target.enabled && !includeDisabled)) continue;
    const uint32 n = e->addresses.GetSize();
    if (AddSingleValue(*multi, e->target.value, n) != korvel::B_NO_ERROR) {
      return ControlPointValueSetRef();
    }
    if (!withTimes) continue;
    const int16 tokens[2] = {kz::WaitTime, kz::FadeTime};
    const uint32 times[2] = {e->target.waitTime, e->target.fadeTime};
    for (int t = 0; t < 2; t++) {
      ControlPointAddress timed = e->addresses.GetFirstAddress();
      timed.ShiftValuesRight(1);
      timed.SetSlot(0, tokens[t]);
      // The first address, moved right by one slot to make room for the token, stands for the
      // whole block. If no such time address exists, as for Input Mute, no values may be added, or
      // the later ones would pair with the wrong addresses.
      if (GetAddressInfo(timed) < 0) continue;
      ControlPointValue v;
      v.SetInt32(static_cast<int32>(times[t]));
      if (AddSingleValue(*multi, v, n) != korvel::B_NO_ERROR) return ControlPointValueSetRef();
    }
  }
  return result;
}

}  // namespace vexo
