/*
 * Resolves the indices a user means for an open slot by layering the live selection, the current
 * subcue type's selector state and the configuration. GetUserSingleMapping merges the first two
 * and hands back an index set's allowed ranges separately; GetSingleMappingRef and
 * GetDoubleMapping then cut that choice down to the configured indices and finish with
 * ClipToAllowed. Borrowed sets are never written to: intersections and unions work on copies or
 * new mappings. Throughout, an empty reference means no choice or no result, while a reference to
 * a set without ranges is a choice that matches nothing.
 */
#include "app/gateways/StandardWildcardLookup.h"

namespace vexo {

namespace {

// An uncounted reference to a set that the configuration, an index set or the subcue type owns;
// callers only read results.
IndexRangeSetRef Borrow(const IndexRangeSet* set) {
  // The false makes the reference uncounted, so dropping it never deletes the owner's set.
  // GetSingleMapping later tells borrowed sets from new ones by this.
  return IndexRangeSetRef(const_cast<IndexRangeSet*>(set), false);
}

// A new copy of set; empty (logged) when it cannot be made.
IndexRangeSetRef CopySet(const IndexRangeSet& set) {
  IndexRangeSet* copy = korvel::TryNew<IndexRangeSet>();
  if (copy == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return IndexRangeSetRef();
  }
  // Held before the loop, so that a failed AddRange releases the partial copy on return.
  IndexRangeSetRef ref(copy);
  for (uint32 i = 0; i < set.GetNumRanges(); i++) {
    if (copy->AddRange(set.GetRangeAt(i)) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return IndexRangeSetRef();
    }
  }
  return ref;
}

DoubleMappingRef NewMapping() {
  DoubleMapping* mapping = korvel::TryNew<DoubleMapping>();
  if (mapping == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return DoubleMappingRef(mapping);
}

// For allowed ranges a missing set and a set without ranges mean the same: no restriction.
bool HasRanges(const IndexRangeSetRef& set) { return set() != nullptr && !set->IsEmpty(); }

}  // namespace

IndexRangeSetRef StandardWildcardLookup::GetUserSingleMapping(const ControlPointAddress& key,
                                                              IndexRangeSetRef& allowed) const {
  const uint32 op = GetStandardLookupOperator();
  // With the operator disabled the live selection is not even asked for, so the code below sees
  // none.
  const IndexRangeSetRef live = (op != AUTO_SELECT_OPERATOR_DISABLED)
                                    ? GetStandardLookupAutoSelectRange(key)
                                    : IndexRangeSetRef();
  // Returns before the index set is looked at, so allowed stays untouched and its limits do not
  // clip an overriding live selection.
  if (op == AUTO_SELECT_OPERATOR_OVERRIDE && live()) return live;

  IndexRangeSetRef chosen;
  const VexoSubcueTypeData* type = GetStandardLookupCurrentSubcueType();
  const SelectorSavedState* state = type ? type->GetSelectorStates().GetValue(key) : nullptr;
  if (state != nullptr) {
    // A negative ID marks hand-picked ranges. An ID that no index set answers to leaves both
    // chosen and allowed as they were.
    if (state->channelSetID < 0) {
      chosen = Borrow(&state->manualRanges);
    } else if (const VexoChannelSet* set = GetStandardLookupChannelSet(state->channelSetID)) {
      allowed = Borrow(&set->GetAllowedRanges());
      // An index set's default ranges count only while nothing is selected live.
      if (!live()) chosen = Borrow(&set->GetDefaultRanges());
    }
  }

  // A choice without ranges becomes no choice; kept as it is, it would intersect everything down
  // to nothing. With no live selection, the callers then fall back to the configured indices.
  if (chosen() && chosen->IsEmpty()) {
    chosen.Reset();
    // Hand-picked nothing means every index: a union then adds all configured ones.
    if (op == AUTO_SELECT_OPERATOR_UNION) {
      const ConfigRef config = GetStandardLookupConfig();
      if (config()) chosen = Borrow(config->GetSingleMapping(key));
    }
  }
  if (!live()) return chosen;

  // Live 0-7 with chosen 4-11 gives 4-7 for an intersection and 0-11 for a union. An intersection
  // may come out without ranges and is still returned as a choice. If the copy or the operation
  // fails, the live selection alone is the answer.
  if (chosen() && (op == AUTO_SELECT_OPERATOR_INTERSECTION || op == AUTO_SELECT_OPERATOR_UNION)) {
    IndexRangeSetRef combined = CopySet(*live);
    if (combined()) {
      const status_t r = (op == AUTO_SELECT_OPERATOR_INTERSECTION) ? combined->Intersect(*chosen)
                                                                   : combined->Unify(*chosen);
      if (r == korvel::B_NO_ERROR) return combined;
    }
  }
  return live;
}

IndexRangeSetRef StandardWildcardLookup::GetSingleMappingRef(const ControlPointAddress& key) const {
  const ConfigRef config = GetStandardLookupConfig();
  const IndexRangeSet* configured = config() ? config->GetSingleMapping(key) : nullptr;
  if (configured == nullptr) return IndexRangeSetRef();

  IndexRangeSetRef allowed;
  const IndexRangeSetRef user = GetUserSingleMapping(key, allowed);
  IndexRangeSetRef result;
  // No user choice means all configured indices; a choice is copied first because it may be
  // borrowed.
  if (!user()) {
    result = Borrow(configured);
  } else {
    result = CopySet(*user);
    if (result() && result->Intersect(*configured) != korvel::B_NO_ERROR) result.Reset();
  }
  return ClipToAllowed(result, allowed);
}

const IndexRangeSet* StandardWildcardLookup::GetSingleMapping(
    const ControlPointAddress& key) const {
  const IndexRangeSetRef result = GetSingleMappingRef(key);
  if (!result()) {
    (void)_keptResults.Remove(key);
    return nullptr;
  }
  // A set made here lives as long as this table holds it; a borrowed one as long as its owner.
  if (!result.IsRefCounting()) {
    (void)_keptResults.Remove(key);
  } else if (_keptResults.Put(key, result) != korvel::B_NO_ERROR) {
    // Without the table's reference the set would die with result on return, so null is returned
    // instead of a dangling pointer.
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  return result();
}

DoubleMappingRef StandardWildcardLookup::GetDoubleMapping(const ControlPointAddress& key) const {
  const ConfigRef config = GetStandardLookupConfig();
  const DoubleMappingRef configured = config() ? config->GetDoubleMapping(key) : DoubleMappingRef();
  if (!configured()) return DoubleMappingRef();

  // The first slot's category is the primary, the pair of both is the secondary; each has its own
  // selector state and allowed ranges.
  const ControlPointAddress primaryKey(key[0]);
  const ControlPointAddress secondaryKey(key[0], key[1]);
  IndexRangeSetRef allowedPrimary, allowedSecondary;
  const IndexRangeSetRef primary = GetUserSingleMapping(primaryKey, allowedPrimary);
  const IndexRangeSetRef secondary = GetUserSingleMapping(secondaryKey, allowedSecondary);
  // A choice that is present but holds no range leaves no pairs, unlike a missing one, which
  // leaves that side as configured.
  if ((primary() && primary->IsEmpty()) || (secondary() && secondary->IsEmpty())) {
    return DoubleMappingRef();
  }

  DoubleMappingRef result;
  if (!primary() && !secondary()) {
    result = configured;
  } else {
    result = NewMapping();
    if (!result()) return DoubleMappingRef();
    const DoubleMappingRef other = config->GetDoubleMapping(secondaryKey);
    bool ok = true;
    if (primary() && secondary()) {
      // Pairs every chosen primary with every chosen secondary; the Intersect with configured
      // below removes pairs the mixer lacks.
      ok = (result->Put(*primary, *secondary) == korvel::B_NO_ERROR);
    } else if (secondary()) {
      if (other()) {
        for (auto it = other->GetIterator(); ok && it.HasData();) {
          ok = (result->Put(*it.GetNextKey(), *secondary) == korvel::B_NO_ERROR);
        }
      } else if (const IndexRangeSet* s = config->GetSingleMapping(primaryKey)) {
        ok = (result->Put(*s, *secondary) == korvel::B_NO_ERROR);
      } else {
        ok = false;
      }
    } else {
      if (other()) {
        for (auto it = other->GetIterator(); ok && it.HasData();) {
          const IndexRangeSet* k = it.GetNextKey();
          ok = (result->Put(*k, *it.GetNextValue()) == korvel::B_NO_ERROR);
        }
        // The configured entries were copied whole; this keeps only the chosen primaries, each
        // with its own secondaries.
        ok = ok && (result->Intersect(*primary) == korvel::B_NO_ERROR);
      } else if (const IndexRangeSet* s = config->GetSingleMapping(secondaryKey)) {
        ok = (result->Put(*primary, *s) == korvel::B_NO_ERROR);
      } else {
        ok = false;
      }
    }
    if (!ok || result->Intersect(*configured) != korvel::B_NO_ERROR) return DoubleMappingRef();
  }
  return ClipToAllowed(result, allowedPrimary, allowedSecondary);
}

IndexRangeSetRef StandardWildcardLookup::ClipToAllowed(const IndexRangeSetRef& set,
                                                       const IndexRangeSetRef& allowed) {
  if (!set() || !HasRanges(allowed)) return set;
  IndexRangeSetRef clipped = CopySet(*set);
  if (!clipped()) return IndexRangeSetRef();
  if (clipped->Intersect(*allowed) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return IndexRangeSetRef();
  }
  return clipped;
}

DoubleMappingRef StandardWildcardLookup::ClipToAllowed(const DoubleMappingRef& mapping,
                                                       const IndexRangeSetRef& allowedPrimary,
                                                       const IndexRangeSetRef& allowedSecondary) {
  const bool clipPrimary = HasRanges(allowedPrimary);
  const bool clipSecondary = HasRanges(allowedSecondary);
  if (!mapping() || (!clipPrimary && !clipSecondary)) return mapping;
  DoubleMappingRef clipped = NewMapping();
  if (!clipped()) return mapping;
  for (auto it = mapping->GetIterator(); it.HasData();) {
    const IndexRangeSet* source = it.GetNextKey();
    const IndexRangeSet* destination = it.GetNextValue();
    IndexRangeSetRef p =
        clipPrimary ? ClipToAllowed(Borrow(source), allowedPrimary) : Borrow(source);
    // An empty reference is a failure and ends the whole clip; a set without ranges only means no
    // overlap, so that entry is skipped.
    if (!p()) return DoubleMappingRef();
    if (p->IsEmpty()) continue;
    IndexRangeSetRef s =
        clipSecondary ? ClipToAllowed(Borrow(destination), allowedSecondary) : Borrow(destination);
    if (!s()) return DoubleMappingRef();
    if (s->IsEmpty()) continue;
    if (clipped->Put(*p, *s) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return DoubleMappingRef();
    }
  }
  return clipped;
}

}  // namespace vexo
