/*
 * Converts a table of selected channels, keyed by category address, between editor text, archive
 * fields, a recall message and a set of Select addresses. Both readers clear the table first and
 * then add a row per usable item, skipping what they cannot use, so the result replaces the old
 * rows and is not merged with them. The archive keeps addresses and index texts as two parallel
 * lists, so writer and reader depend on the same row order. The recall message is filled by the
 * archive writer. A set without ranges means every channel, both in the archive and in the Select
 * addresses.
 */
#include "app/db/AutoSelectState.h"

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "korvel/util/StringTokenizer.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

// Value n of this field belongs to address n of the list saved beside it.
const char* const AUTO_SELECT_FIELD_VALUES = "v";

namespace {

// A slot holds a token when one of its ranges starts below 0.
bool SlotHoldsToken(const IndexRangeSet& slot) {
  for (uint32 i = 0; i < slot.GetNumRanges(); i++) {
    if (slot.GetRangeAt(i).first < 0) return true;
  }
  return false;
}

// The text a row's set is archived as: "" stands for the empty (every channel) set.
korvel::String ArchivedSetText(const IndexRangeSetRef& set) {
  // A row without a set is archived like the wildcard, as "", and so reads back as every channel.
  // A None set keeps its own text and stays distinct.
  if (!set.IsValid()) return korvel::String();
  korvel::String text = set()->ToString(true, true);
  return (text == "*") ? korvel::String() : text;
}

// Returns a counted copy of model. The copy constructor has no status to return, so the copy is
// compared with its source to notice one that came out incomplete.
IndexRangeSetRef NewRangeSet(const IndexRangeSet& model) {
  IndexRangeSet* set = korvel::TryNew<IndexRangeSet>(model);
  if (set == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return IndexRangeSetRef();
  }
  if (*set != model) {
    // No reference owns the copy yet, so it has to be deleted by hand.
    delete set;
    KORVEL_WARN_OUT_OF_MEMORY;
    return IndexRangeSetRef();
  }
  return IndexRangeSetRef(set);
}

}  // namespace

AutoSelectState::~AutoSelectState() { autoSelects.Clear(); }

korvel::String AutoSelectState::SaveAutoSelectsToString() const {
  korvel::String text;
  for (auto it = autoSelects.GetIterator(); it.HasData();) {
    const ControlPointAddress* key = it.GetNextKey();
    const IndexRangeSetRef* set = it.GetNextValue();
    // A wildcard row has no ranges and is left out, so a table that passes through the text form
    // loses it; the archive form keeps it.
    if (set == nullptr || !set->IsValid() || (*set)()->GetNumRanges() == 0) continue;
    // Testing the text, not the row number, avoids a leading "; " when the first rows were
    // skipped.
    if (text.Length() > 0) text += "; ";
    text += key->ToString(false, nullptr);
    text += " ";
    text += (*set)()->ToString(true, true);
  }
  return text;
}

void AutoSelectState::SetAutoSelectsFromString(const korvel::String& text) {
  autoSelects.Clear();
  korvel::StringTokenizer tok(text.Cstr(), ";");
  // Commas belong to the index list, so "Input 1-8,12; Output 3" gives two items, each parsed as
  // one block.
  for (const char* item = tok(); item != nullptr; item = tok()) {
    IndexedBlockAddressSet block;
    if (block.FromString(korvel::String(item).Trim(), true) != korvel::B_NO_ERROR) continue;
    const korvel::Queue<IndexRangeSet>& slots = block.GetSlots();
    IndexedBlockAddressSet keyBlock;
    // i counts the leading token slots, which form the category. "Input 1-8,12" has the slots
    // (Input) and (0-7,11), so i ends at 1 and slots[1] holds the first indices.
    uint32 i = 0;
    for (; i < slots.GetNumItems() && SlotHoldsToken(slots[i]); i++) {
      if (keyBlock.GetSlots().AddTail(slots[i]) != korvel::B_NO_ERROR) break;
    }
    if (keyBlock.GetNumSlots() != i) continue;  // out of memory: the item cannot be used
    const ControlPointAddress key = keyBlock.GetFirstAddress();
    // Tokens are negative, so a first slot of 0 or more means the item names no category. For
    // "Input" alone i reaches the slot count of 1, and no indices are left.
    if (key[0] >= 0 || i >= slots.GetNumItems()) continue;

    IndexRangeSet indices = slots[i];
    bool ok = true;
    // Index slots after the first are merged into it, because a category has one set in the table.
    // Token slots among them are passed over.
    for (uint32 j = i + 1; j < slots.GetNumItems() && ok; j++) {
      if (SlotHoldsToken(slots[j])) continue;
      ok = (indices.Unify(slots[j]) == korvel::B_NO_ERROR);
    }
    if (!ok) continue;
    const IndexRangeSetRef set = NewRangeSet(indices);
    if (!set.IsValid()) continue;
    (void)autoSelects.Put(key, set);
  }
}

status_t AutoSelectState::SaveToArchive(korvel::Message& msg) const {
  // Returning here keeps an empty address list out of msg.
  if (autoSelects.IsEmpty()) return korvel::B_NO_ERROR;
  korvel::Queue<ControlPointAddress> keys;
  if (keys.EnsureSize(autoSelects.GetNumItems()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // The addresses are collected in the same iteration order as the strings below, which is what
  // pairs them by position.
  for (auto it = autoSelects.GetIterator(); it.HasData();) {
    if (keys.AddTail(*it.GetNextKey()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  if (AddControlPointAddressesToMessage(keys, msg) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  for (auto it = autoSelects.GetIterator(); it.HasData();) {
    it.GetNextKey();
    const IndexRangeSetRef* set = it.GetNextValue();
    // A wildcard row must still add its "": leaving it out would move later strings to the wrong
    // address.
    if (msg.AddString(AUTO_SELECT_FIELD_VALUES, ArchivedSetText(*set)) != korvel::B_NO_ERROR) {
      return korvel::B_ERROR;
    }
  }
  return korvel::B_NO_ERROR;
}

status_t AutoSelectState::SetFromArchive(const korvel::Message& msg) {
  autoSelects.Clear();
  korvel::Queue<ControlPointAddress> keys;
  // An empty table is saved without any address field, so a list that cannot be read counts as no
  // rows and not as an error.
  if (GetControlPointAddressesFromMessage(keys, msg) != korvel::B_NO_ERROR)
    return korvel::B_NO_ERROR;
  for (uint32 i = 0; i < keys.GetNumItems(); i++) {
    korvel::String text;
    // The index i picks the string that belongs to keys[i]. With three addresses and two strings,
    // the third address gets no row.
    if (msg.FindString(AUTO_SELECT_FIELD_VALUES, i, text) != korvel::B_NO_ERROR) continue;
    IndexRangeSet parsed;
    // The text is 1-based, and "" gives the empty set, the reverse of ArchivedSetText.
    if (parsed.FromString(text, true) != korvel::B_NO_ERROR) continue;
    const IndexRangeSetRef set = NewRangeSet(parsed);
    if (!set.IsValid()) continue;
    (void)autoSelects.Put(keys[i], set);
  }
  return korvel::B_NO_ERROR;
}

korvel::MessageRef AutoSelectState::GenerateRecallAutoSelectsMessage(bool deflate) const {
  // A valid message with what code 0 lets the caller tell "nothing to select" from a failure,
  // which is an empty reference.
  if (autoSelects.IsEmpty()) return korvel::GetMessageFromPool(0);
  korvel::MessageRef msg = korvel::GetMessageFromPool(RECALL_AUTO_SELECTS_COMMAND_CODE);
  if (!msg.IsValid() || SaveToArchive(*msg()) != korvel::B_NO_ERROR) return korvel::MessageRef();
  return deflate ? korvel::DeflateMessage(msg, 1, true) : msg;
}

namespace {

// The row's block: the category's slots, Select, then the indices.
status_t AppendSelectBlock(MultiAddressSet& out, const ControlPointAddress& category,
                           const IndexRangeSet& indices) {
  IndexedBlockAddressSet* block = korvel::TryNew<IndexedBlockAddressSet>(category);
  if (block == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  // The reference takes the block over before anything can fail, so the error return below frees
  // it.
  const ControlPointAddressSetRef ref(block);
  IndexRangeSet select;
  // The order of the appends gives blocks such as "Input Select 1-8". Comparing the tail with
  // indices catches a stored copy that differs from its source even though AddTail reported
  // success.
  if (select.AddRange(IndexRange(kz::Select, kz::Select)) != korvel::B_NO_ERROR ||
      block->GetSlots().AddTail(select) != korvel::B_NO_ERROR ||
      block->GetSlots().AddTail(indices) != korvel::B_NO_ERROR ||
      block->GetSlots().Tail() != indices || out.AddMember(ref) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

ControlPointAddressSetRef NewMultiSet() {
  MultiAddressSet* multi = korvel::TryNew<MultiAddressSet>();
  if (multi == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return ControlPointAddressSetRef(multi);
}

}  // namespace

ControlPointAddressSetRef GetAddressSetFromSingleMappings(
    const korvel::Hashtable<ControlPointAddress, IndexRangeSet>& table) {
  ControlPointAddressSetRef result = NewMultiSet();
  if (!result.IsValid()) return result;
  // The cast holds because NewMultiSet creates exactly this type behind the base reference.
  MultiAddressSet* multi = static_cast<MultiAddressSet*>(result());
  for (auto it = table.GetIterator(); it.HasData();) {
    const ControlPointAddress* key = it.GetNextKey();
    const IndexRangeSet* set = it.GetNextValue();
    if (AppendSelectBlock(*multi, *key, *set) != korvel::B_NO_ERROR) {
      // Dropping result frees the blocks added so far; a partial set would select too few
      // channels.
      return ControlPointAddressSetRef();
    }
  }
  return result;
}

ControlPointAddressSetRef GetAddressSetFromSingleMappings(const AutoSelectTable& table) {
  ControlPointAddressSetRef result = NewMultiSet();
  if (!result.IsValid()) return result;
  MultiAddressSet* multi = static_cast<MultiAddressSet*>(result());
  // Despite its name this is the empty set, which selects every channel, not the None set. It is
  // declared outside the loop because indices may refer to it.
  const IndexRangeSet none;
  for (auto it = table.GetIterator(); it.HasData();) {
    const ControlPointAddress* key = it.GetNextKey();
    const IndexRangeSetRef* set = it.GetNextValue();
    const IndexRangeSet& indices = set->IsValid() ? *(*set)() : none;
    if (AppendSelectBlock(*multi, *key, indices) != korvel::B_NO_ERROR) {
      return ControlPointAddressSetRef();
    }
  }
  return result;
}

}  // namespace vexo
