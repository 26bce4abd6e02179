// The wait-and-fade recall command 'vxtO' of a mixer-settings payload.
#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/util/SetsCommand.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

namespace {

int CompareWaitTimes(const MixerParameterAddressesEntryRef& a,
                     const MixerParameterAddressesEntryRef& b, void*) {
  // The unsigned times are compared instead of subtracted, since a difference could wrap around
  // and reverse the order.
  const uint32 x = a()->target.waitTime;
  const uint32 y = b()->target.waitTime;
  return (x < y) ? -1 : ((x > y) ? 1 : 0);
}

int CompareFadeTimes(const MixerParameterAddressesEntryRef& a,
                     const MixerParameterAddressesEntryRef& b, void*) {
  const uint32 x = a()->target.fadeTime;
  const uint32 y = b()->target.fadeTime;
  return (x < y) ? -1 : ((x > y) ? 1 : 0);
}

// True when the control points of address have a wait or a fade time.
bool HasRecallTimes(const ControlPointAddress& address) {
  // The address is moved one slot to the right to make room for the time token: Input Level 1 is
  // looked up as WaitTime Input Level 1, then as FadeTime Input Level 1.
  ControlPointAddress timed = address;
  timed.ShiftValuesRight(1);
  timed.SetSlot(0, kz::WaitTime);
  if (GetAddressInfo(timed) >= 0) return true;
  timed.SetSlot(0, kz::FadeTime);
  return GetAddressInfo(timed) >= 0;
}

// Appends entry's block (behind token when token is negative) to a and its value to v, extending
// v's last member when it holds an equal value. A failure leaves the entry out of both.
void AddRecallEntry(MultiAddressSet& a, MultiValueSet& v, const MixerParameterAddressesEntry& entry,
                    int16 token, const ControlPointValue& value) {
  const uint32 n = entry.addresses.GetSize();
  if (n == 0) return;
  ControlPointAddressSetRef blockRef =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  if (!blockRef.IsValid()) return;
  IndexedBlockAddressSet* block = static_cast<IndexedBlockAddressSet*>(blockRef());
  // The slots are copied into a new block because the token is put in front of them below; the
  // entry itself may be shared and must stay as it is.
  block->GetSlots() = entry.addresses.GetSlots();
  if (block->GetSlots() != entry.addresses.GetSlots()) return;
  if (token < 0) {
    IndexRangeSet prefix;
    if (prefix.AddRange(IndexRange(token, token)) != korvel::B_NO_ERROR ||
        block->GetSlots().AddHead(prefix) != korvel::B_NO_ERROR) {
      return;
    }
  }
  // The address goes in before its value, and the last line takes it out again if the value cannot
  // be added. Otherwise later values would be paired with the wrong addresses.
  if (a.AddMember(blockRef) != korvel::B_NO_ERROR) return;

  korvel::Queue<ControlPointValueSetRef>& members = v.GetMembers();
  if (members.HasItems() && members.Tail().IsValid()) {
    // The cast relies on v being filled by this function alone, which adds no other kind of
    // member.
    SingleValueSet* last = static_cast<SingleValueSet*>(members.Tail()());
    if (last->GetValue() == value) {
      // Values are matched to addresses by count, so an equal neighbour just grows: 16 addresses
      // followed by 16 more with the same time become one member with a count of 32.
      last->SetCount(last->GetCount() + n);
      return;
    }
  }
  ControlPointValueSetRef single =
      GetDefaultValueSetFactory().GetControlPointValueSet(SINGLE_VALUE_SET_TYPE_CODE);
  if (single.IsValid()) {
    SingleValueSet* s = static_cast<SingleValueSet*>(single());
    s->SetValue(value);
    s->SetCount(n);
    if (v.AddMember(single) == korvel::B_NO_ERROR) return;
  }
  (void)a.GetMembers().RemoveTail();
}

}  // namespace

korvel::MessageRef MixerParameterSubcueData::GenerateRecallWaitFadeMessage(
    bool includeScriptAndDeck, bool deflate) const {
  MixerParameterEntryList timed;
  MixerParameterEntryList special;
  if (timed.EnsureSize(entries.GetNumItems()) != korvel::B_NO_ERROR) return korvel::MessageRef();
  // Both lists are filled from last to first. For special, the backward loop at the end restores
  // the payload's own order.
  for (uint32 i = entries.GetNumItems(); i > 0; i--) {
    const MixerParameterAddressesEntryRef& e = entries[i - 1];
    if (!e.IsValid() || !e()->target.enabled) continue;
    const ControlPointAddress first = e()->addresses.GetFirstAddress();
    if (first[0] == kz::Script || first[0] == kz::Tapeloom) {
      // Script and Tapeloom entries leave the loop here with or without the flag, so they do not
      // reach the check for times.
      if (includeScriptAndDeck && special.AddTail(e) != korvel::B_NO_ERROR) {
        return korvel::MessageRef();
      }
      continue;
    }
    // Entries whose addresses have neither time are left out without an error.
    if (HasRecallTimes(first) && timed.AddTail(e) != korvel::B_NO_ERROR) {
      return korvel::MessageRef();
    }
  }
  if (timed.IsEmpty() && special.IsEmpty()) {
    // Having nothing to recall is not a failure: the result is a valid command with no sets in it,
    // while an empty reference stands for an error.
    return korvel::GetMessageFromPool(RECALL_WAIT_FADE_COMMAND_CODE);
  }
  // A failed compaction leaves the list sorted but whole, which still gives a correct command.
  (void)SimplifyAux(timed, true);

  ControlPointAddressSetRef aRef =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
  ControlPointValueSetRef vRef =
      GetDefaultValueSetFactory().GetControlPointValueSet(MULTI_VALUE_SET_TYPE_CODE);
  if (!aRef.IsValid() || !vRef.IsValid()) return korvel::MessageRef();
  MultiAddressSet& a = *static_cast<MultiAddressSet*>(aRef());
  MultiValueSet& v = *static_cast<MultiValueSet*>(vRef());

  ControlPointValue time;
  // The compaction above grouped by times and ignored values, so the value in a merged entry is
  // just that of one of its sources. These two loops read the times alone. Sorting is ascending
  // and the walk is backward, which puts the longest time first and equal times side by side for
  // sharing.
  timed.Sort(CompareWaitTimes);
  for (uint32 i = timed.GetNumItems(); i > 0; i--) {
    const MixerParameterAddressesEntry& e = *timed[i - 1]();
    time.SetInt32(static_cast<int32>(e.target.waitTime));
    AddRecallEntry(a, v, e, kz::WaitTime, time);
  }
  timed.Sort(CompareFadeTimes);
  for (uint32 i = timed.GetNumItems(); i > 0; i--) {
    const MixerParameterAddressesEntry& e = *timed[i - 1]();
    time.SetInt32(static_cast<int32>(e.target.fadeTime));
    AddRecallEntry(a, v, e, kz::FadeTime, time);
  }
  for (uint32 i = special.GetNumItems(); i > 0; i--) {
    const MixerParameterAddressesEntry& e = *special[i - 1]();
    // Token 0 adds no prefix, so the address is sent as it stands, with its stored value instead
    // of a time.
    AddRecallEntry(a, v, e, 0, e.target.value);
  }

  korvel::MessageRef cmd = MakeSetsCommand(RECALL_WAIT_FADE_COMMAND_CODE, &a, &v);
  if (!cmd.IsValid()) return cmd;
  return deflate ? korvel::DeflateMessage(cmd, 1, true) : cmd;
}

}  // namespace vexo
