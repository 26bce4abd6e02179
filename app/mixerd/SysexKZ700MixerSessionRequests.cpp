// Value requests and their answers, the records that carry them, the multitrack commands that
// request tags carry, and copies of values from one set of control points to another.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/controlpoints/ControlPointAddressSetFactory.h"
#include "app/controlpoints/ControlPointValueSetFactory.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/TapeloomDeckData.h"
#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "app/util/SetAlgebra.h"
#include "korvel/system/Log.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

namespace {

// Copies use the ordinary request path and are recognised by their tag: copy 12 asks under
// "__cv_12". The length below must match this text, since the number is read right after it.
const char* const kCopyTagPrefix = "__cv_";
constexpr uint32 kCopyTagPrefixLength = 5;
// Looked for anywhere in a tag, so the requester may put text of its own in front. Two letters, an
// underscore and the arguments follow it.
const char* const kTapeloomTagMarker = ":__tplm_";

// Multitrack unit commands (VT4SUB) that request tags carry.
enum : uint8 {
  TPLM_TAG_WAVEFORM = 0x2C,
  TPLM_TAG_ENTRY_POINTS = 0x35,
  TPLM_TAG_PROPERTIES = 0x36,
  TPLM_TAG_TRACK_INFO = 0x3D,
  TPLM_TAG_FILE_INFO = 0x40,
};

// Multitrack addresses are known by slot 0 and drive addresses by slot 1, whatever their slot 0.
// Both belong to a particular unit, which is why requests are split by this test.
bool IsTapeloomOrDrive(const ControlPointAddress& a) {
  return a.GetSlot(0) == kz::Tapeloom || a.GetSlot(1) == kz::Drive;
}

bool IsDeckMedia(const ControlPointAddress& a) {
  return a.GetSlot(0) == kz::Tapeloom && a.GetSlot(1) == kz::Deck && a.GetSlot(2) == kz::Media;
}

// The default deck of (Tapeloom, Deck, Media, unit, deck) as a message value; unset on failure.
ControlPointValue DefaultDeckValue(const ControlPointAddress& a) {
  TapeloomDeckData deck;
  ControlPointValue value;
  // Both ranges are narrowed to the single unit and deck named in slots 3 and 4, so the value
  // describes that one deck.
  if (deck.units.AddRange(IndexRange(a.GetSlot(3), a.GetSlot(3))) != korvel::B_NO_ERROR ||
      deck.decks.AddRange(IndexRange(a.GetSlot(4), a.GetSlot(4))) != korvel::B_NO_ERROR ||
      !ArchiveTapeloomDeckData(deck, value)) {
    return ControlPointValue();
  }
  return value;
}

// Reads a decimal number at p up to the next '_' (or the end); p moves past that '_'. False
// when the text ends before any character was read.
bool NextNumber(const char*& p, int64& out) {
  // For "12_34" the first call gives 12 and leaves p at "34", the second gives 34 and leaves p at
  // the end, and a third returns false. A part that holds no number reads as 0 and still counts as
  // read.
  if (*p == '\0') return false;
  char* end = nullptr;
  out = strtoll(p, &end, 10);
  const char* sep = strchr(p, '_');
  p = (sep != nullptr) ? sep + 1 : p + strlen(p);
  return true;
}

// Appends text in nybble form, one letter per data byte; false when it cannot be.
bool PutNybbleText(LegacySysex& sysex, const char* text) {
  const uint32 n = static_cast<uint32>(strlen(text));
  // The limit applies to the text before conversion, as each of its bytes becomes two letters.
  if (n > kMaxTapeloomTagText) return false;
  korvel::ByteBuffer bytes;
  korvel::String letters;
  if (bytes.SetBuffer(n, reinterpret_cast<const uint8*>(text)) != korvel::B_NO_ERROR ||
      korvel::NybbleizeData(bytes, letters) != korvel::B_NO_ERROR) {
    return false;
  }
  const uint8* p = reinterpret_cast<const uint8*>(letters.Cstr());
  for (uint32 i = 0; i < letters.Length(); i++) {
    if (sysex.PutByte(static_cast<uint8>(p[i] & 0x7F)) != korvel::B_NO_ERROR) return false;
  }
  return true;
}

// At most ten groups, the size of the buffer. Ten groups hold 70 bits and so any 64-bit value;
// five hold 35 and so any 32-bit one.
bool PutGroups(LegacySysex& sysex, uint64 value, uint32 groups) {
  uint8 buf[10];
  PutSevenBitGroups(buf, value, groups);
  return sysex.PutData(buf, groups) == korvel::B_NO_ERROR;
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------

ReceivingValuesRecord::ReceivingValuesRecord()
    : _addresses(korvel::TryNew<MultiAddressSet>()), _values(korvel::TryNew<MultiValueSet>()) {}

// Stores runs compactly: a list's count limit may exceed the number of its stored values, in which
// case its last value stands for the rest. Adding 7 once, 9 once, 9 twice and 4 once gives the
// list 7, 9 with limit 4 and then a second list holding 4 with limit 1.
status_t ReceivingValuesRecord::AddNewValue(const ControlPointValue& value, uint32 count) {
  if (!IsValid()) return korvel::B_ERROR;
  korvel::Queue<ControlPointValueSetRef>& lists = _values()->GetMembers();
  if (!lists.IsEmpty()) {
    // The cast relies on the members being ListValueSets, the type this method adds.
    ListValueSet* last = static_cast<ListValueSet*>(lists.Tail()());
    korvel::Queue<ControlPointValue>& stored = last->GetValues();
    const uint32 total = static_cast<uint32>(last->GetCountLimit());
    if (!stored.IsEmpty() && stored.Tail() == value) {
      last->SetCountLimit(static_cast<int32>(total + count));
      return korvel::B_NO_ERROR;
    }
    // With the limit equal to the number of stored values, no value is repeated yet and another
    // can be appended. Once the last one is repeated, an appended value would take over the
    // repetition, so a new list has to begin.
    if (total == stored.GetNumItems()) {
      if (last->AddValue(value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      last->SetCountLimit(static_cast<int32>(total + count));
      return korvel::B_NO_ERROR;
    }
  }
  ControlPointValueSetRef list =
      GetDefaultValueSetFactory().GetControlPointValueSet(LIST_VALUE_SET_TYPE_CODE);
  ListValueSet* l = static_cast<ListValueSet*>(list());
  if (l == nullptr || l->AddValue(value) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  l->SetCountLimit(static_cast<int32>(count));
  return lists.AddTail(list);
}

// Addresses and values are matched by position alone, so count must be the number of addresses in
// block, and blocks must be added in the order of their values.
status_t ReceivingValuesRecord::AddNewValueBlock(const BlockAddressSet& block,
                                                 const ControlPointValue& value, uint32 count) {
  if (!IsValid()) return korvel::B_ERROR;
  korvel::Queue<ControlPointAddressSetRef>& blocks = _addresses()->GetMembers();
  bool merged = false;
  if (!blocks.IsEmpty()) {
    BlockAddressSet* last = static_cast<BlockAddressSet*>(blocks.Tail()());
    // Joining a block to the one before it keeps long answers short. When the two cannot be
    // merged, a copy of the block is appended.
    merged = (last->Merge(block, true) == korvel::B_NO_ERROR);
  }
  if (!merged) {
    ControlPointAddressSetRef fresh =
        GetDefaultAddressSetFactory().GetControlPointAddressSet(BLOCK_ADDRESS_SET_TYPE_CODE);
    BlockAddressSet* b = static_cast<BlockAddressSet*>(fresh());
    if (b == nullptr) return korvel::B_ERROR;
    b->SetCorner(0, block.GetCorner(0));
    b->SetCorner(1, block.GetCorner(1));
    if (blocks.AddTail(fresh) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  if (AddNewValue(value, count) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error adding value to ReceivingValuesRecord!\n");
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// ---- Requests ----------------------------------------------------------------------------------

int32 SysexKZ700MixerSession::TakeRequestID() {
  // Identifiers run from 0 to 0x3FFF and start again at 0, skipping those still pending. Nothing
  // is reserved here: the number counts as taken once the caller has put it into _pendingRequests.
  for (uint32 tries = 0; tries < kNumRequestIDs; tries++) {
    const uint16 id = _nextRequestID;
    _nextRequestID = static_cast<uint16>((id + 1) & 0x3FFF);
    if (!_pendingRequests.ContainsKey(id)) return id;
  }
  korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                  "All %lu value request identifiers are pending: request refused\n",
                  static_cast<unsigned long>(kNumRequestIDs));
  return -1;
}

// One request may become several: one for each active unit that owns some of the addresses and one
// for the rest. All of them share the tag, by which ControlPointValuesRequestReturnedByID joins
// their answers. Addresses that no unit can answer for are answered from here.
status_t SysexKZ700MixerSession::RequestControlPointValues(
    const korvel::String& tag, const ControlPointAddressSetRef& addresses, uint32 flags,
    IControlPointValueSubscriber* source) {
  ControlPointAddressSetRef rest =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
  MultiAddressSet* m = static_cast<MultiAddressSet*>(rest());
  if (m == nullptr) return korvel::B_ERROR;
  // A null set leaves m empty and is then treated like a request for no addresses.
  if (addresses() && SimplifyAddressSet(*m, addresses, true) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // Taken before the unit addresses are removed, so that a request that was empty from the start
  // can be told from one that has become empty by the split.
  const uint32 n = m->GetSize();

  // The multitrack and drive addresses go to their units; a member that mixes them with other
  // addresses leaves the others in the request as a list.
  using UnitAddresses = korvel::Hashtable<ControlPointAddress, bool>;
  korvel::Hashtable<int16, UnitAddresses> units;
  korvel::Queue<ControlPointAddressSetRef>& members = m->GetMembers();
  bool failed = false;
  // Runs backwards so that removing member i does not shift the members still to be visited.
  for (uint32 i = members.GetNumItems(); i-- > 0 && !failed;) {
    const IControlPointAddressSet* member = members[i]();
    if (member == nullptr) continue;
    if (member->TypeCode() == BLOCK_ADDRESS_SET_TYPE_CODE) {
      const BlockAddressSet* b = static_cast<const BlockAddressSet*>(member);
      const ControlPointAddress& c0 = b->GetCorner(0);
      const ControlPointAddress& c1 = b->GetCorner(1);
      // When both corners agree in slots 0 and 1, so does every address between them. Such a block
      // has no unit addresses and can stay whole without a walk through its addresses.
      if (!IsTapeloomOrDrive(c0) && !IsTapeloomOrDrive(c1) && c0.GetSlot(0) == c1.GetSlot(0) &&
          c0.GetSlot(1) == c1.GetSlot(1)) {
        continue;
      }
    }
    ControlPointAddressSetIterator it;
    if (member->GetIterator(it) != korvel::B_NO_ERROR) {
      failed = true;
      break;
    }
    ListAddressSet others;
    bool any = false;
    for (const ControlPointAddress* a = it.GetNextAddress(); a != nullptr;
         a = it.GetNextAddress()) {
      if (!IsTapeloomOrDrive(*a)) {
        if (others.AddAddress(*a) != korvel::B_NO_ERROR) failed = true;
        continue;
      }
      any = true;
      // The affinity is a unit number or a special location such as the virtual one, so it serves
      // here just as a key for grouping.
      const int16 unit = static_cast<int16>(GetControlPointAddressAffinity(*a));
      UnitAddresses* table = units.GetValue(unit);
      if (table == nullptr) table = units.PutAndGet(unit);
      if (table == nullptr || table->Put(*a, true) != korvel::B_NO_ERROR) failed = true;
    }
    // A member without unit addresses stays in the request in its original form and not as a list.
    if (!any || failed) continue;
    ControlPointAddressSetRef kept;
    if (others.GetSize() > 0) {
      kept = GetDefaultAddressSetFactory().GetControlPointAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
      if (!kept() || static_cast<ListAddressSet*>(kept())->GetAddresses().AddTail(
                         others.GetAddresses()) != korvel::B_NO_ERROR) {
        failed = true;
        break;
      }
    }
    if (kept()) {
      members[i] = kept;
    } else {
      (void)members.RemoveItemAt(i);
    }
  }
  // No request of this call has been sent at this point. Cancelling goes by tag, so it also drops
  // the record of a copy and any earlier request pending under the same tag.
  if (failed) {
    (void)CancelControlPointValuesRequest(tag, source);
    return korvel::B_ERROR;
  }

  ListAddressSet immediateAddresses;
  ListValueSet immediateValues;
  const bool tapeloomTag = (strstr(tag.Cstr(), kTapeloomTagMarker) != nullptr);
  for (auto it = units.GetIterator(); it.HasData() && !failed;) {
    const int16 unit = *it.GetNextKey();
    UnitAddresses& table = *it.GetNextValue();
    // The range is checked before the cast, because a special location cut down to eight bits
    // could look like a unit number.
    if (unit >= 0 && unit < 256 && IsDSPActive(static_cast<uint8>(unit))) {
      if (tapeloomTag) SendTapeloomTagCommand(static_cast<uint8>(unit), tag);
      TableAddressSet<bool> view(&table);
      const ControlPointAddressSetRef consolidated = ConsolidateAddresses(view);
      if (!consolidated() ||
          RequestControlPointValuesAux(static_cast<uint8>(unit), tag, consolidated, flags) !=
              korvel::B_NO_ERROR) {
        failed = true;
      }
      continue;
    }
    // These addresses are virtual or belong to a unit that is not active, so waiting for a frame
    // would leave the request open. An inactive unit's points are answered with an unset value,
    // except for deck media.
    for (auto at = table.GetIterator(); at.HasData();) {
      const ControlPointAddress a = *at.GetNextKey();
      (void)at.GetNextValue();
      ControlPointValue value;
      if (unit == SCHEDULER_LOCATION_VIRTUAL) {
        const ControlPointValue* v = GetVirtualControlPoint(a, nullptr);
        if (v != nullptr) value = *v;
      }
      // A deck without a known value is described by a default deck, so the requester still gets a
      // value naming the unit and deck.
      if (value.GetType() == CPV_TYPE_UNSET && IsDeckMedia(a)) value = DefaultDeckValue(a);
      // Both lists grow together, since the receiver matches them by position.
      if (immediateAddresses.AddAddress(a) != korvel::B_NO_ERROR ||
          immediateValues.AddValue(value) != korvel::B_NO_ERROR) {
        failed = true;
        break;
      }
    }
  }
  // An originally empty request is still sent, so its tag gets an answer. One that the split has
  // emptied is not, because its addresses are already taken care of.
  if (!failed && (n == 0 || m->GetSize() > 0) &&
      RequestControlPointValuesAux(SCHEDULER_DEFAULT_DSP, tag, rest, flags) != korvel::B_NO_ERROR) {
    failed = true;
  }
  // Requests already queued for some units may still be answered. With their entries gone,
  // ControlPointValuesRequestReturnedByID does not find the identifier and ignores the answer.
  if (failed) {
    (void)CancelControlPointValuesRequest(tag, source);
    return korvel::B_ERROR;
  }
  // Delivered last, so that a requester does not get these values for a request that then fails.
  if (immediateAddresses.GetSize() > 0) {
    ControlPointValuesRequestReturned(tag, &immediateAddresses, &immediateValues);
  }
  return korvel::B_NO_ERROR;
}

status_t SysexKZ700MixerSession::RequestControlPointValuesAux(
    uint8 target, const korvel::String& tag, const ControlPointAddressSetRef& addresses,
    uint32 flags) {
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  if (gateway == nullptr) return korvel::B_ERROR;
  PendingControlPointRequestRef request(korvel::TryNew<PendingControlPointRequest>());
  if (!request()) return korvel::B_ERROR;
  if (request()->tag.SetCstr(tag.Cstr()) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Worked out now and kept with the request, as the answer from the frame must later be completed
  // with the values the session holds itself. The result may be null, which the answering code
  // allows for.
  request()->virtualSubsets = ExtractVirtualSubsets(addresses);
  const int32 id = TakeRequestID();
  if (id < 0) return korvel::B_ERROR;
  const uint16 requestID = static_cast<uint16>(id);
  // Entered before the sysex is queued, so the answer will find its request. If queuing fails, the
  // entry is removed again and the identifier is free.
  if (_pendingRequests.Put(requestID, request) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  if (gateway->AddOutgoingSet(target, MIXER_SYSEX_REQUEST_VALUES, addresses(), nullptr, requestID,
                              static_cast<uint8>(flags & 0xFF)) != korvel::B_NO_ERROR) {
    (void)_pendingRequests.Remove(requestID);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Picks the parts of a request that the session may hold values for. The choice is coarse, since
// the address filter applied when the answer is put together sorts out the single addresses. A
// null set gives an empty result, a failure gives null.
ControlPointAddressSetRef SysexKZ700MixerSession::ExtractVirtualSubsets(
    const ControlPointAddressSetRef& set) const {
  ControlPointAddressSetRef multiRef =
      GetDefaultAddressSetFactory().GetControlPointAddressSet(MULTI_ADDRESS_SET_TYPE_CODE);
  MultiAddressSet* multi = static_cast<MultiAddressSet*>(multiRef());
  if (multi == nullptr) return ControlPointAddressSetRef();
  if (!set()) return multiRef;
  if (SimplifyAddressSet(*multi, set, true) != korvel::B_NO_ERROR) {
    return ControlPointAddressSetRef();
  }
  korvel::Queue<ControlPointAddressSetRef> kept;
  const korvel::Queue<ControlPointAddressSetRef>& members = multi->GetMembers();
  for (uint32 i = 0; i < members.GetNumItems(); i++) {
    const ControlPointAddressSetRef& member = members[i];
    if (!member()) continue;
    const uint32 code = member()->TypeCode();
    if (code == BLOCK_ADDRESS_SET_TYPE_CODE || code == INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE) {
      ControlPointAddressSetIterator it;
      const ControlPointAddress* first = nullptr;
      if (member()->GetIterator(it) == korvel::B_NO_ERROR) first = it.GetNextAddress();
      // A block is judged by its first address alone: without a virtual value there, the whole
      // block is left out. Lists and other kinds of members are kept unexamined.
      if (first == nullptr || GetVirtualControlPoint(*first, nullptr) == nullptr) continue;
      const ControlPointAddressSetRef trimmed = RemoveWaitFadeZeroRows(member);
      if (trimmed() && kept.AddTail(trimmed) != korvel::B_NO_ERROR) {
        return ControlPointAddressSetRef();
      }
    } else if (kept.AddTail(member) != korvel::B_NO_ERROR) {
      return ControlPointAddressSetRef();
    }
  }
  // Assigned after the loop, because members refers to the very queue that is replaced here.
  multi->GetMembers() = kept;
  return multiRef;
}

// Removes every part of a split request, since all of them carry the tag. The result tells whether
// any request was pending; dropping a copy record alone still returns an error.
status_t SysexKZ700MixerSession::CancelControlPointValuesRequest(const korvel::String& tag,
                                                                 IControlPointValueSubscriber*) {
  bool removed = false;
  for (auto it = _pendingRequests.GetIterator(); it.HasData();) {
    const uint16 id = *it.GetNextKey();
    const PendingControlPointRequestRef request = *it.GetNextValue();
    if (request()->tag == tag) {
      (void)_pendingRequests.Remove(id);
      removed = true;
    }
  }
  // A copy tag also names a record in _copyRecords, which would stay there if its request were
  // cancelled without this.
  if (strncmp(tag.Cstr(), kCopyTagPrefix, kCopyTagPrefixLength) == 0) {
    (void)_copyRecords.Remove(
        static_cast<uint32>(strtoul(tag.Cstr() + kCopyTagPrefixLength, nullptr, 10)));
  }
  return removed ? korvel::B_NO_ERROR : korvel::B_ERROR;
}

// Stores one part of the answer and delivers the whole once no part is missing. If a tag was split
// between unit 3 and the default DSP, the first answer is just recorded and the second one sends
// both on together.
void SysexKZ700MixerSession::ControlPointValuesRequestReturnedByID(
    uint16 requestID, const ReceivingValuesRecordRef& record) {
  const PendingControlPointRequestRef* found = _pendingRequests.GetValue(requestID);
  // A cancelled request is no longer in the table, so a late answer to it ends here.
  if (found == nullptr || !record() || !record()->IsValid()) return;
  (*found)()->record = record;
  // A copy, because the entry it comes from is removed by the cancel at the end while the tag is
  // still being compared.
  const korvel::String tag = (*found)()->tag;

  korvel::Ref<MultiAddressSet> addresses(korvel::TryNew<MultiAddressSet>());
  korvel::Ref<MultiAddressSet> virtuals(korvel::TryNew<MultiAddressSet>());
  korvel::Ref<MultiValueSet> values(korvel::TryNew<MultiValueSet>());
  bool ok = addresses() && virtuals() && values();
  for (auto it = _pendingRequests.GetIterator(); ok && it.HasData();) {
    (void)it.GetNextKey();
    const PendingControlPointRequest& part = *(*it.GetNextValue())();
    if (part.tag != tag) continue;
    if (!part.record()) return;  // the answer waits for its last part
    // Addresses and values are added in the same order for every part, which keeps them matched by
    // position.
    ok = addresses()->AddMember(ControlPointAddressSetRef(part.record()->GetAddresses())) ==
             korvel::B_NO_ERROR &&
         (!part.virtualSubsets() ||
          virtuals()->AddMember(part.virtualSubsets) == korvel::B_NO_ERROR) &&
         values()->AddMember(ControlPointValueSetRef(part.record()->GetValues())) ==
             korvel::B_NO_ERROR;
  }
  // Whether or not the answer can be built, the tag's entries are dropped at the end, which frees
  // their identifiers.
  if (ok) {
    korvel::Ref<FilterAddressSet> virtualAddresses(korvel::TryNew<FilterAddressSet>());
    korvel::Ref<FilterValueSet> virtualValues(korvel::TryNew<FilterValueSet>());
    if (virtualAddresses() && virtualValues()) {
      const ControlPointAddressSetRef source(virtuals);
      // Both filtered sets use the same source and the same address filter, so each virtual
      // address meets its own value. The filters belong to the session, so the sets are usable
      // only while it lives.
      const AddressFilterRef addressFilter(const_cast<AddressFilterFace*>(&_addressFilter), false);
      const ValueFilterRef valueFilter(const_cast<ValueFilterFace*>(&_valueFilter), false);
      virtualAddresses()->SetFilter(source, addressFilter);
      virtualValues()->SetFilter(source, addressFilter, valueFilter);
      if (addresses()->AddMember(ControlPointAddressSetRef(virtualAddresses)) ==
              korvel::B_NO_ERROR &&
          values()->AddMember(ControlPointValueSetRef(virtualValues)) == korvel::B_NO_ERROR) {
        ControlPointValuesRequestReturned(tag, addresses(), values());
      }
    }
  }
  (void)CancelControlPointValuesRequest(tag, nullptr);
}

void SysexKZ700MixerSession::ControlPointValuesRequestReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  // The session asked for these values itself, so they go to the copy code and not to a client.
  if (strncmp(tag.Cstr(), kCopyTagPrefix, kCopyTagPrefixLength) == 0) {
    HandleCopyAnswer(tag, addresses, values);
    return;
  }
  MixerSession::ControlPointValuesRequestReturned(tag, addresses, values);
}

// ---- Multitrack commands of request tags --------------------------------------------------------

void SysexKZ700MixerSession::SendTapeloomTagCommand(uint8 unit, const korvel::String& tag) {
  const char* marker = strstr(tag.Cstr(), kTapeloomTagMarker);
  if (marker == nullptr) return;
  const char* command = marker + strlen(kTapeloomTagMarker);
  // Makes sure that args, three characters on, still points into the tag. The arguments themselves
  // may be empty.
  if (strlen(command) < 3) return;
  const char* args = command + 3;
  TargetDSPSet targets;
  targets.SetDSPTargetted(unit, true);
  LegacySysex sysex;
  bool ok = false;
  // "wf_7_0_1000" gives 7, 0 and 1000, with 0 for the fourth number. The first three are required;
  // without them nothing is sent.
  if (strncmp(command, "wf_", 3) == 0) {
    const char* p = args;
    int64 n[4] = {0, 0, 0, 0};
    if (!NextNumber(p, n[0]) || !NextNumber(p, n[1]) || !NextNumber(p, n[2])) return;
    (void)NextNumber(p, n[3]);
    // The first number is cut to 32 bits and sent in five groups, the others are sent in ten.
    ok = sysex.PutHead(targets, VT4SUB, TPLM_TAG_WAVEFORM) == korvel::B_NO_ERROR &&
         PutGroups(sysex, static_cast<uint32>(n[0]), 5) &&
         PutGroups(sysex, static_cast<uint64>(n[1]), 10) &&
         PutGroups(sysex, static_cast<uint64>(n[2]), 10) &&
         PutGroups(sysex, static_cast<uint64>(n[3]), 10);
  } else if (strncmp(command, "ep_", 3) == 0 || strncmp(command, "ti_", 3) == 0) {
    const uint8 code = (command[0] == 'e') ? TPLM_TAG_ENTRY_POINTS : TPLM_TAG_TRACK_INFO;
    ok = sysex.PutHead(targets, VT4SUB, code) == korvel::B_NO_ERROR && PutNybbleText(sysex, args);
  } else if (strncmp(command, "pr_", 3) == 0) {
    // The arguments are two numbers and a text. The text starts after the second underscore and
    // may contain more of them: "5_9_ab_c" gives 5, 9 and "ab_c".
    const char* first = strchr(args, '_');
    const char* second = (first != nullptr) ? strchr(first + 1, '_') : nullptr;
    if (second == nullptr) return;
    const int64 a = strtol(args, nullptr, 10);
    const int64 b = strtoll(first + 1, nullptr, 10);
    ok = sysex.PutHead(targets, VT4SUB, TPLM_TAG_PROPERTIES) == korvel::B_NO_ERROR &&
         PutGroups(sysex, static_cast<uint64>(a), 10) &&
         PutGroups(sysex, static_cast<uint64>(b), 10) && PutNybbleText(sysex, second + 1);
  } else if (strncmp(command, "fi_", 3) == 0 || strncmp(command, "fr_", 3) == 0) {
    // The part up to the first underscore is skipped and not sent. "fr_3_song" sends the byte 1
    // and then "song"; with "fi_" the byte is 0.
    const char* sep = strchr(args, '_');
    if (sep == nullptr) return;
    ok = sysex.PutHead(targets, VT4SUB, TPLM_TAG_FILE_INFO) == korvel::B_NO_ERROR &&
         sysex.PutByte((command[1] == 'r') ? 1 : 0) == korvel::B_NO_ERROR &&
         PutNybbleText(sysex, sep + 1);
  } else {
    return;
  }
  (void)SendBuilt(sysex, ok);
}

// ---- Copies ------------------------------------------------------------------------------------

status_t SysexKZ700MixerSession::CopyControlPointValues(
    const ControlPointAddressSetRef& source, const ControlPointAddressSetRef& destination) {
  const uint32 id = _nextCopyID++;
  CopyValuesRecord record;
  record.source = source;
  record.destination = destination;
  // Must come before the request, which may deliver immediate values during the call.
  // HandleCopyAnswer would then find no record and copy nothing.
  if (_copyRecords.Put(id, record) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // Five prefix characters, at most ten digits of a 32-bit number and the final zero take 16
  // bytes.
  char tag[32];
  snprintf(tag, sizeof(tag), "%s%lu", kCopyTagPrefix, static_cast<unsigned long>(id));
  // Some failures return before the request cancels its tag, so the record is removed here as
  // well. Removing it twice does no harm.
  if (RequestControlPointValues(korvel::String(tag), source, 0, nullptr) != korvel::B_NO_ERROR) {
    (void)_copyRecords.Remove(id);
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

void SysexKZ700MixerSession::HandleCopyAnswer(const korvel::String& tag,
                                              const IControlPointAddressSet* addresses,
                                              const IControlPointValueSet* values) {
  const uint32 id = static_cast<uint32>(strtoul(tag.Cstr() + kCopyTagPrefixLength, nullptr, 10));
  CopyValuesRecord record;
  // Taking the record out first means that a copy is carried out once: another answer with the
  // same tag finds nothing and returns.
  if (_copyRecords.Remove(id, record) != korvel::B_NO_ERROR || addresses == nullptr ||
      values == nullptr || !record.source() || !record.destination()) {
    return;
  }
  // The answer may list the addresses in another order than the source, because the request was
  // simplified and split. Values are therefore looked up by address.
  ControlPointValueTable answer;
  ControlPointAddressSetIterator ait;
  ControlPointValueSetIterator vit;
  if (addresses->GetIterator(ait) != korvel::B_NO_ERROR ||
      values->GetIterator(vit) != korvel::B_NO_ERROR) {
    return;
  }
  for (const ControlPointAddress* a = ait.GetNextAddress(); a != nullptr;
       a = ait.GetNextAddress()) {
    const ControlPointValue* v = vit.GetNextValue();
    if (v == nullptr || answer.Put(*a, *v) != korvel::B_NO_ERROR) break;
  }
  // All values are collected before any is written. Source and destination may thus overlap, as
  // when a row of channels moves up by one, without a copied value being read as a source.
  ControlPointValueTable copied;
  ControlPointAddressSetIterator sit, dit;
  if (record.source()->GetIterator(sit) != korvel::B_NO_ERROR ||
      record.destination()->GetIterator(dit) != korvel::B_NO_ERROR) {
    return;
  }
  for (;;) {
    // Source and destination are paired by position and the shorter one ends the copy: three
    // sources and two destinations make two copies.
    const ControlPointAddress* s = sit.GetNextAddress();
    const ControlPointAddress* d = (s != nullptr) ? dit.GetNextAddress() : nullptr;
    if (d == nullptr) break;
    const ControlPointValue* v = answer.GetValue(*s);
    // A copy is a client's write: the points only mixerd sets are left alone.
    if (v == nullptr || IsProtectedFromClients(*d)) continue;
    if (copied.Put(*d, *v) != korvel::B_NO_ERROR) break;
  }
  if (copied.IsEmpty()) return;
  // Both views walk the same table, so each address meets its own value.
  TableAddressSet<ControlPointValue> destinationAddresses(&copied);
  TableValueSet destinationValues(&copied);
  (void)SetControlPointValues(destinationAddresses, destinationValues, nullptr, 0);
}

}  // namespace vexo
