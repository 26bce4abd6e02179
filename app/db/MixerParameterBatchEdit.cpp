// The batch edits of the mixer-settings subcue editor: enable, disable, delete, set, increase,
// decrease, multiply and divide over a pattern of addresses.
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/MixerValueNormalizers.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// An integer division by zero has no result: the edit is refused rather than guessed at.
bool IsIntegerDivisionByZero(const ControlPointValue& value, const ControlPointValue& operand) {
  // Operands of unlike types are let through here; the check covers int32 by int32 and int64 by
  // int64.
  if (value.GetType() != operand.GetType()) return false;
  switch (operand.GetType()) {
    case CPV_TYPE_INT32:
      return operand.GetInt32() == 0;
    case CPV_TYPE_INT64:
      return operand.GetInt64() == 0;
    default:
      return false;
  }
}

ControlPointValue FloatValue(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

// The entry's block split into the part inside the patterns and the rest (user-friendly order).
status_t SplitBlock(const IndexedBlockAddressSet& block,
                    const korvel::Queue<IndexedBlockAddressSet>& patterns,
                    IndexedBlockAddressSet& retMatched, IndexedBlockAddressSet& retRest) {
  retMatched.Clear();
  for (uint32 p = 0; p < patterns.GetNumItems(); p++) {
    // Each pattern cuts its own copy of the block, so one cut does not narrow what the next
    // pattern can find. Comparing the slots after the copy catches one that came out incomplete.
    IndexedBlockAddressSet part(block);
    if (part.GetSlots() != block.GetSlots() ||
        part.Intersect(patterns[p], true) != korvel::B_NO_ERROR ||
        retMatched.Unify(part) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  if (retMatched.MergeRedundantRanges() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  retRest = block;
  if (retRest.GetSlots() != block.GetSlots()) return korvel::B_ERROR;
  return retRest.SubtractDifferingIndices(retMatched);
}

}  // namespace

// Applies one operation to a whole entry. Splitting and unsharing are the caller's work, so the
// entry must already belong to this payload alone. B_NO_ERROR with retChanged false means the
// operation had no effect.
status_t MixerParameterSubcueData::BatchModifyEntriesAux(
    uint32 entryIndex, uint32 operation, const ControlPointValue& operand,
    const IControlPointValueNormalizer* optClamp, bool& retChanged) {
  retChanged = false;
  if (entryIndex >= entries.GetNumItems() || !entries[entryIndex].IsValid() ||
      operation >= NUM_MIXER_BATCH_OPERATIONS) {
    return korvel::B_ERROR;
  }
  MixerParameterValueTarget& t = entries[entryIndex]()->target;
  switch (operation) {
    case MIXER_BATCH_ENABLE:
    case MIXER_BATCH_DISABLE: {
      const bool enable = (operation == MIXER_BATCH_ENABLE);
      if (t.enabled != enable) {
        t.enabled = enable;
        retChanged = true;
      }
      return korvel::B_NO_ERROR;
    }
    case MIXER_BATCH_DELETE:
      // The reference t must not be used after this removal, because the entry may go away with
      // its list item.
      if (entries.RemoveItemAt(entryIndex) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      retChanged = true;
      return korvel::B_NO_ERROR;
    case MIXER_BATCH_SET:
      if (operand != t.value) {
        t.value = operand;
        t.hasValue = true;
        retChanged = true;
      }
      return korvel::B_NO_ERROR;
    default:
      break;
  }

  if (operation == MIXER_BATCH_DIVIDE && IsIntegerDivisionByZero(t.value, operand)) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "MixerParameterSubcueData:  integer division by zero refused\n");
    return korvel::B_ERROR;
  }
  ControlPointValue result = t.value;
  switch (operation) {
    case MIXER_BATCH_INCREASE:
      result += operand;
      break;
    case MIXER_BATCH_DECREASE:
      result -= operand;
      break;
    case MIXER_BATCH_MULTIPLY:
      result *= operand;
      break;
    default:
      result /= operand;
      break;
  }
  if (optClamp != nullptr) {
    // The normalized values 0 and 1 give the two ends of the permitted range. With ends of -60 and
    // 10, a value of -55 decreased by 10 gives -65 and is stored as -60.
    const ControlPointValue lo = optClamp->DenormalizeValue(FloatValue(0.0f));
    const ControlPointValue hi = optClamp->DenormalizeValue(FloatValue(1.0f));
    // The limits apply when both ends have the type of the result; otherwise the result is kept
    // unclamped.
    if (result.GetType() == lo.GetType() && result.GetType() == hi.GetType()) {
      if (result < lo) {
        result = lo;
      } else if (result > hi) {
        result = hi;
      }
    }
  }
  // The comparison comes after clamping: with an upper end of 10, a stored 10 increased by 3
  // returns to 10 and counts as unchanged.
  if (result != t.value) {
    t.value = result;
    t.hasValue = true;
    retChanged = true;
  }
  return korvel::B_NO_ERROR;
}

status_t MixerParameterSubcueData::BatchModifyEntries(
    uint32 operation, bool invert, const korvel::Queue<IndexedBlockAddressSet>& patterns,
    const korvel::String& text, uint32 parseKind, const IBatchModifyMaster* optMaster) {
  if (operation >= NUM_MIXER_BATCH_OPERATIONS) return korvel::B_ERROR;
  bool changed = false;
  bool refused = false;
  // Going from back to front keeps the positions still to be visited stable: a deletion moves
  // later items alone, and the kept parts appended below land behind the cursor, so they are not
  // edited a second time.
  for (uint32 i = entries.GetNumItems(); i > 0; i--) {
    const uint32 index = i - 1;
    if (!entries[index].IsValid()) continue;
    if (optMaster != nullptr && !optMaster->IsRowBatchModifiable(index)) continue;
    const MixerParameterAddressesEntry& e = *entries[index]();

    ControlPointValue operand;
    ControlPointValueNormalizerRef clamp;
    switch (operation) {
      case MIXER_BATCH_ENABLE:
        if (e.target.enabled) continue;
        break;
      case MIXER_BATCH_DISABLE:
        if (!e.target.enabled) continue;
        break;
      case MIXER_BATCH_DELETE:
        break;
      default: {
        // The text is parsed anew for each entry, because the same text can mean different values
        // in different address categories.
        const int32 category = GetMixerValueCategory(e.addresses.GetFirstAddress());
        const ControlPointValueNormalizerRef parser =
            GetMixerValueParseNormalizer(category, parseKind, operation > MIXER_BATCH_SET);
        if (!parser.IsValid()) continue;
        operand = parser()->DenormalizeValue(ControlPointValue(text.Cstr()));
        // Text that gives no value for this category skips the entry without counting as a
        // refusal.
        if (operand.GetType() == CPV_TYPE_UNSET) continue;
        // Leaving here spares an entry that already holds the value from being copied or split.
        if (operation == MIXER_BATCH_SET && operand == e.target.value) continue;
        clamp = GetMixerClampNormalizer(category);
        break;
      }
    }

    const IndexedBlockAddressSet friendly = e.addresses.ToUserFriendly();
    const bool touching = friendly.MatchesRanges(patterns, false);
    const bool inside = touching && friendly.MatchesRanges(patterns, true);
    if (!touching || inside) {
      // The block lies wholly inside or wholly outside the patterns. Without invert the inside
      // ones are changed, with invert the outside ones; the two remaining combinations are
      // skipped.
      if (touching == invert) continue;
      bool entryChanged = false;
      if (MakeEntryUnique(index) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      if (BatchModifyEntriesAux(index, operation, operand, clamp(), entryChanged) !=
          korvel::B_NO_ERROR) {
        // A refusal does not stop the edit: the other entries are still processed and keep their
        // changes, although the call ends with an error.
        refused = true;
        continue;
      }
      changed = changed || entryChanged;
      continue;
    }

    IndexedBlockAddressSet matched;
    IndexedBlockAddressSet rest;
    if (SplitBlock(friendly, patterns, matched, rest) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    // For a block 1-8 and a pattern 3-4, matched is 3-4 and rest is 1-2 with 5-8. Normally 3-4 is
    // changed; with invert it is the part that stays.
    const IndexedBlockAddressSet& toChange = invert ? rest : matched;
    const IndexedBlockAddressSet& toKeep = invert ? matched : rest;
    if (MakeEntryUnique(index) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    MixerParameterAddressesEntry& own = *entries[index]();
    if (operation == MIXER_BATCH_DELETE) {
      // Deleting part of a block shrinks the entry to the kept addresses, and the target stays as
      // it was.
      own.addresses = toKeep.FromUserFriendly();
      changed = true;
      continue;
    }
    // The kept part is built before the edit so that it carries the old target, and so that a lack
    // of memory is noticed while this entry is still untouched.
    const MixerParameterAddressesEntryRef keptPart =
        NewMixerParameterEntry(toKeep.FromUserFriendly(), own.target);
    if (!keptPart.IsValid()) return korvel::B_ERROR;
    const MixerParameterValueTarget before = own.target;
    bool entryChanged = false;
    // Deletion was handled above, so this call cannot remove the entry and own stays valid.
    if (BatchModifyEntriesAux(index, operation, operand, clamp(), entryChanged) !=
        korvel::B_NO_ERROR) {
      refused = true;
      continue;
    }
    // Without a change there is no reason to split: keptPart is dropped and the entry keeps its
    // whole block.
    if (!entryChanged) continue;
    own.addresses = toChange.FromUserFriendly();
    if (entries.AddTail(keptPart) != korvel::B_NO_ERROR) {
      // Without room for the kept part the entry goes back to what it was, whole.
      own.target = before;
      own.addresses = friendly.FromUserFriendly();
      return korvel::B_ERROR;
    }
    changed = true;
  }
  if (refused) return korvel::B_ERROR;
  // An edit that changed nothing also returns an error, so the caller cannot tell it from a
  // failure by the status.
  return changed ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

}  // namespace vexo
