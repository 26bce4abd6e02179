// The sysex session's mixer-settings subcue: the payload's entries in the frames' legacy address
// and value scheme, one creation message sized by the entries' shapes and the entries in parts of
// about 1 KB; on the way the upgrades of older project formats and the recall caches kept in the
// stored payload.
#include <cmath>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/kz700/LegacyConversion.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;

namespace {

constexpr uint8 kNewMixerParameterSubcue = 104;
constexpr uint8 kAddMixerParameterSubcueData = 105;
// The frames' ID for the hub itself: recall caches are kept only while it is targeted.
constexpr uint8 kHubTarget = 56;
// Value category of the dynamics times.
constexpr int32 kDynamicsTimeCategory = 34;
// The legacy parameters of the two halves of an AMBR VGroup entry.
constexpr uint8 kVGroupFirstHalf = 23;
constexpr uint8 kVGroupSecondHalf = 24;
// Index slots of the first address are replaced by these numbers (one per slot, in slot order),
// so that the legacy address tells which slot fed each of its indices. They lie within the legacy
// index range, which the conversion copies, and above every constant a legacy slot holds.
constexpr int16 kFirstPlaceholder = 16001;
constexpr uint32 kLegacyStringLimit = 127;
constexpr int kPayloadDeflateLevel = 6;
constexpr int kMessageValueDeflateLevel = 9;

constexpr const char* kWaitFadeCache = "__wf";
constexpr const char* kAutoSelectsCache = "__as";
constexpr const char* kOlderEntryField = "mpae_vt";

bool IsPlaceholder(int16 v) {
  return v >= kFirstPlaceholder && v < kFirstPlaceholder + static_cast<int16>(kControlPointAddressSlots);
}

// Starts: whether a's leading tokens are exactly the tokens given.
bool Starts(const ControlPointAddress& a, std::initializer_list<int16> tokens) {
  ControlPointAddress category;
  uint32 i = 0;
  for (int16 t : tokens) category.SetSlot(i++, t);
  return a.CategoryMatches(category);
}

bool StartsWith(const ControlPointAddress& a, std::initializer_list<int16> tokens) {
  uint32 i = 0;
  for (int16 t : tokens) {
    if (a.GetSlot(i++) != t) return false;
  }
  return true;
}

// RoundHalfAway: the nearest 32-bit integer, halves away from zero, held to the int32 range.
int32 RoundHalfAway(float x) {
  const double r = std::round(static_cast<double>(x));
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32>(r);
}

// The bus and map upgrade of one entry whose first slots are Bus Sonoplot <bus> <map>: slot 2
// takes the map's token (index 1 is B, any other A) and slot 3 the bus indices; a map range that
// spans both tokens leaves a copy of the entry for the highest index, for the caller to append.
MixerParameterAddressesEntryRef UpgradeBusSonoplotEntry(MixerParameterAddressesEntry& entry) {
  korvel::Queue<IndexRangeSet>& slots = entry.addresses.GetSlots();
  const IndexRangeSet& maps = slots[3];
  int16 lo = 0;
  int16 hi = 0;
  for (uint32 i = 0; i < maps.GetNumRanges(); i++) {
    const IndexRange& r = maps.GetRangeAt(i);
    if (i == 0 || r.first < lo) lo = r.first;
    if (i == 0 || r.last > hi) hi = r.last;
  }
  const int16 loToken = (lo == 1) ? kz::B : kz::A;
  const int16 hiToken = (hi == 1) ? kz::B : kz::A;
  slots[3] = slots[2];
  IndexRangeSet token;
  (void)token.AddRange(IndexRange(loToken, loToken));
  slots[2] = token;
  if (loToken == hiToken) return MixerParameterAddressesEntryRef();
  IndexedBlockAddressSet copy = entry.addresses;
  IndexRangeSet other;
  (void)other.AddRange(IndexRange(hiToken, hiToken));
  copy.GetSlots()[2] = other;
  return NewMixerParameterEntry(copy, entry.target);
}

// One published entry: the block, its target, the legacy address and value, the value kind, the
// shape and the slots that feed the two legacy indices.
struct MixerRecord {
  const IndexedBlockAddressSet* set = nullptr;
  const MixerParameterValueTarget* target = nullptr;
  ControlPointAddress legacy;
  ControlPointValue value;
  uint8 kind = 0;
  uint8 shape = 0;
  int slotA = -1;
  int slotB = -1;
};

}  // namespace

bool SysexKZ700CueProjectSession::IsHubTargeted() const {
  return GetCurrentTargetSet().IsDSPTargetted(kHubTarget);
}

namespace {

// NoteUpgrade: the line (one %li, the subcue) at level 4 when the upgrade changed anything;
// whether it did.
bool NoteUpgrade(bool any, const char* line, long subcue) {
  if (any) korvel::LogTime(korvel::LOG_LEVEL_INFO, line, subcue);
  return any;
}

// UpgradeMixerParameterSubcue: the upgrades of the payload for a project of that format, each
// logged when it changed anything; true when one did.
bool UpgradeMixerParameterSubcue(int32 format, long subcue, const Message& archive,
                                 MixerParameterSubcueData& data) {
  if (format < 0 || format > 7) return false;
  MixerParameterEntryList& entries = data.entries;
  bool changed = false;

  if (format == 0) {
    bool any = false;
    for (uint32 i = entries.GetNumItems(); i-- > 0;) {
      MixerParameterAddressesEntry& e = *entries[i];
      if (!Starts(e.addresses.GetFirstAddress(),
                  {kz::AMBR, kz::Channel, kz::EarlyReflection, kz::Delay})) {
        continue;
      }
      const float x =
          (e.target.value.GetType() == CPV_TYPE_FLOAT) ? e.target.value.GetFloat() : -1.0f;
      e.target.value.SetInt32(RoundHalfAway(x * 35.67606f));
      e.target.hasValue = true;
      any = true;
    }
    changed |= NoteUpgrade(
        any, "Auto-converted AMBR Early Reflection Delay values in subcue %li to new format\n",
        subcue);
    Message first;
    if (archive.FindMessage(MIXER_SUBCUE_FIELD_ENTRY, 0, first) == B_NO_ERROR &&
        first.HasName(kOlderEntryField)) {
      Message current;
      if (data.SaveToArchive(current) == B_NO_ERROR) {
        changed = true;
        korvel::LogTime(korvel::LOG_LEVEL_INFO,
                        "Auto-converted subcue %li to flattened-byte-buffer format (%lu -> %lu)\n",
                        subcue, static_cast<unsigned long>(archive.FlattenedSize()),
                        static_cast<unsigned long>(current.FlattenedSize()));
      }
    }
  }

  if (format <= 2) {
    bool any = false;
    const uint32 n = entries.GetNumItems();
    for (uint32 i = n; i-- > 0;) {
      MixerParameterAddressesEntry& e = *entries[i];
      const ControlPointAddress a = e.addresses.GetFirstAddress();
      if (Starts(a, {kz::Bus, kz::Sonoplot}) && e.addresses.GetNumSlots() > 3) {
        MixerParameterAddressesEntryRef copy = UpgradeBusSonoplotEntry(e);
        if (copy.IsValid()) (void)entries.AddTail(copy);
        any = true;
      } else if ((Starts(a, {kz::Bus, kz::Trajectory, kz::Position}) ||
                  Starts(a, {kz::Bus, kz::Trajectory, kz::PositionPercent}) ||
                  Starts(a, {kz::Bus, kz::Trajectory, kz::Repetitions})) &&
                 e.addresses.GetNumSlots() < kControlPointAddressSlots) {
        IndexRangeSet set;
        if (set.AddRange(IndexRange(kz::Set, kz::Set)) == B_NO_ERROR &&
            e.addresses.GetSlots().AddHead(set) == B_NO_ERROR) {
          any = true;
        }
      }
    }
    changed |= NoteUpgrade(any,
                           "Auto-converted (Bus # Sonoplot #) entry in subcue %li to the new (Bus "
                           "# Sonoplot A/B) format\n",
                           subcue);

    any = false;
    for (uint32 i = entries.GetNumItems(); i-- > 0;) {
      MixerParameterAddressesEntry& e = *entries[i];
      const ControlPointAddress a = e.addresses.GetFirstAddress();
      if (a.GetSlot(1) != kz::EQ || a.GetSlot(2) != kz::Type ||
          e.target.value.GetType() != CPV_TYPE_INT32) {
        continue;
      }
      const int32 v = e.target.value.GetInt32();
      if (v < 0 || v > 2) continue;
      e.target.value.SetInt32(v + 8);
      e.target.hasValue = true;
      any = true;
    }
    if (NoteUpgrade(
            any, "Auto-converted old-style EQ filters in subcue %li to the new EQ filter types\n",
            subcue)) {
      changed = true;
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "PLEASE CHECK YOUR EQ SETTINGS FOR SUBCUE %li, EQ FILTERING ALGORITHMS HAVE "
                      "CHANGED!\n",
                      subcue);
    }
  }

  bool any = false;
  for (uint32 i = entries.GetNumItems(); i-- > 0;) {
    MixerParameterAddressesEntry& e = *entries[i];
    int32 category = -1;
    if (GetAddressInfo(e.addresses.GetFirstAddress(), &category) < 0 ||
        category != kDynamicsTimeCategory) {
      continue;
    }
    any = true;
    if (e.target.value.GetType() == CPV_TYPE_INT32) {
      e.target.value.SetInt32(static_cast<int32>(static_cast<uint32>(e.target.value.GetInt32()) * 6u));
      e.target.hasValue = true;
    }
  }
  changed |= NoteUpgrade(any, "Auto-converted Dynamics-time values in subcue %li to new format\n",
                         subcue);
  return changed;
}

// AddMixerParameterSubcueEntryAux: the records entry publishes: none (no legacy form, a value
// of another type, a VGroup entry over neither half), one, or one per VGroup half. -1 when
// memory runs out.
status_t AddMixerParameterSubcueEntryAux(const MixerParameterAddressesEntry& entry,
                                         korvel::Queue<MixerRecord>& records) {
  const IndexedBlockAddressSet& set = entry.addresses;
  const ControlPointAddress a = set.GetFirstAddress();
  // Both halves of a VGroup entry go as their own records: the frames hold them apart.
  int halves = 0;
  if (StartsWith(a, {kz::AMBR, kz::Channel, kz::VGroup})) {
    IndexRangeSet zero;
    if (set.GetNumSlots() <= 5) (void)zero.AddRange(IndexRange(0, 0));
    const IndexRangeSet& sel = (set.GetNumSlots() > 5) ? set.GetSlots()[5] : zero;
    for (uint32 i = 0; i < sel.GetNumRanges(); i++) {
      const IndexRange& r = sel.GetRangeAt(i);
      if (r.first <= 0 && r.last >= 0) halves |= 1;
      if (r.first <= 1 && r.last >= 1) halves |= 2;
    }
    if (halves == 0) return B_NO_ERROR;
  }

  ControlPointAddress p = a;
  int16 next = kFirstPlaceholder;
  for (uint32 s = 0; s < set.GetNumSlots() && s < kControlPointAddressSlots; s++) {
    if (p.GetSlot(s) >= 0) p.SetSlot(s, next++);
  }
  MixerRecord r;
  if (ConvertToLegacy(p, r.legacy, &entry.target.value, &r.value, nullptr) < 0) return B_NO_ERROR;
  switch (r.value.GetType()) {
    case CPV_TYPE_INT32: r.kind = 0; break;
    case CPV_TYPE_STRING: r.kind = 1; break;
    case CPV_TYPE_INT64: r.kind = 2; break;
    case CPV_TYPE_MESSAGE: r.kind = 3; break;
    default: return B_NO_ERROR;
  }
  for (uint32 s = 0; s < set.GetNumSlots() && s < kControlPointAddressSlots; s++) {
    if (!IsPlaceholder(p.GetSlot(s))) continue;
    if (p.GetSlot(s) == r.legacy.GetSlot(2)) r.slotA = static_cast<int>(s);
    if (p.GetSlot(s) == r.legacy.GetSlot(3)) r.slotB = static_cast<int>(s);
  }
  r.set = &set;
  r.target = &entry.target;
  r.shape = static_cast<uint8>(GetMultiRangeFlags(set, r.slotA, r.slotB));
  if (halves == 0) return records.AddTail(r);
  for (int half = 0; half < 2; half++) {
    if ((halves & (1 << half)) == 0) continue;
    r.legacy.SetSlot(1, (half == 0) ? kVGroupFirstHalf : kVGroupSecondHalf);
    if (records.AddTail(r) != B_NO_ERROR) return B_ERROR;
  }
  return B_NO_ERROR;
}

// PutValueTargetIntoSysex: a record's value by its kind.
status_t PutRecordValue(LegacySysex& sx, uint8 kind, const ControlPointValue& v) {
  switch (kind) {
    case 0: {
      const uint32 n = static_cast<uint32>(v.GetInt32());
      return PutCountedNumber(sx, n, GetCountedNumberSize(n));
    }
    case 1: {
      const korvel::String& text = v.GetString();
      const uint32 n = (text.Length() > kLegacyStringLimit) ? kLegacyStringLimit : text.Length();
      if (sx.PutByte(static_cast<uint8>(n)) != B_NO_ERROR) return B_ERROR;
      for (uint32 i = 0; i < n; i++) {
        if (sx.PutByte(static_cast<uint8>(text.Cstr()[i]) & 0x7F) != B_NO_ERROR) return B_ERROR;
      }
      return B_NO_ERROR;
    }
    case 2: {
      const korvel::uint64 n = static_cast<korvel::uint64>(v.GetInt64());
      return PutCountedNumber(sx, n, GetCountedNumberSize(n));
    }
    default: {
      const MessageRef& m = v.GetMessage();
      return PutMessageIntoSysex(
          sx, m.IsValid() ? korvel::DeflateMessage(m, kMessageValueDeflateLevel) : MessageRef());
    }
  }
}

}  // namespace

MessageRef SysexKZ700CueProjectSession::WriteBackSubcuePayload(long subcue, Message& archive,
                                                               uint32 type, bool deflate) {
  archive.what = type;
  MessageRef out = korvel::GetMessageFromPool(archive);
  if (out.IsValid() && deflate) out = korvel::DeflateMessage(out, kPayloadDeflateLevel);
  if (!out.IsValid()) return MessageRef();
  const korvel::String path =
      FolderChildPath(CUE_PATH_SUBCUES, static_cast<unsigned long>(subcue), CUE_NODE_SUBCUE_PAYLOAD);
  if (SetDataNode(path, out, true, true, true) != B_NO_ERROR) return MessageRef();
  return out;
}

void SysexKZ700CueProjectSession::SendMixerParameterSubcue(long subcue, const Message& payload,
                                                           const MessageRef& stored,
                                                           bool upgrade) {
  MixerParameterSubcueData data;
  if (data.SetFromArchive(payload) != B_NO_ERROR) return;
  MessageRef cacheTarget = stored;
  if (upgrade && UpgradeMixerParameterSubcue(GetLoadFormat(), subcue, payload, data)) {
    Message archive;
    if (data.SaveToArchive(archive) == B_NO_ERROR) {
      // The caches belong with the message the tree now holds.
      MessageRef written = WriteBackSubcuePayload(subcue, archive, 0, true);
      if (written.IsValid() && stored.IsValid()) cacheTarget = written;
    }
  }

  // One list of what is published: the counts the frames size their blocks by and the records
  // that fill them cannot disagree.
  korvel::Queue<MixerRecord> records;
  for (uint32 i = 0; i < data.entries.GetNumItems(); i++) {
    const MixerParameterAddressesEntry& e = *data.entries[i];
    if (!e.target.enabled || e.target.value.GetType() == CPV_TYPE_UNSET) continue;
    if (AddMixerParameterSubcueEntryAux(e, records) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
  }
  uint32 counts[4] = {0, 0, 0, 0};
  for (uint32 i = 0; i < records.GetNumItems(); i++) counts[records[i].shape & 3]++;
  const uint32 id = static_cast<uint32>(subcue);
  SendShowMessage(kNewMixerParameterSubcue, {id, counts[0], counts[1], counts[2], counts[3]});

  LegacySysex head;
  if (head.PutHead(GetCurrentTargetSet(), SX_SHOW_SUBSYSTEM, kAddMixerParameterSubcueData) ==
          B_NO_ERROR &&
      head.IsValid() && PutFourteenBitNumber(head, id) == B_NO_ERROR) {
    LegacySysex pending = head;
    for (uint32 i = 0; i < records.GetNumItems(); i++) {
      const MixerRecord& r = records[i];
      (void)FlushSysex(head, pending, 0);
      const int16 l2 = r.legacy.GetSlot(2);
      const int16 l3 = r.legacy.GetSlot(3);
      if (pending.PutByte(r.kind) != B_NO_ERROR || pending.PutByte(r.shape) != B_NO_ERROR ||
          pending.PutByte(static_cast<uint8>(r.legacy.GetSlot(0) & 0x7F)) != B_NO_ERROR ||
          pending.PutByte(static_cast<uint8>(r.legacy.GetSlot(1) & 0x7F)) != B_NO_ERROR ||
          PutIndicesIntoSysex(pending, *r.set, r.slotA, IsPlaceholder(l2) ? 0 : l2) != B_NO_ERROR ||
          PutIndicesIntoSysex(pending, *r.set, r.slotB, IsPlaceholder(l3) ? 0 : l3) != B_NO_ERROR ||
          PutCountedNumber(pending, r.target->waitTime,
                           GetCountedNumberSize(r.target->waitTime)) != B_NO_ERROR ||
          PutCountedNumber(pending, r.target->fadeTime,
                           GetCountedNumberSize(r.target->fadeTime)) != B_NO_ERROR ||
          PutRecordValue(pending, r.kind, r.value) != B_NO_ERROR) {
        return;  // the builder could not grow: the part is dropped
      }
    }
    (void)FlushSysex(head, pending, SX_PART_FINAL_ROOM);
  }

  if (!cacheTarget.IsValid() || !cacheTarget->HasNames() || !IsHubTargeted()) return;
  Message& cache = *cacheTarget;
  const int32 format = GetLoadFormat();
  if (format >= 0 && format <= 6) (void)cache.RemoveName(kWaitFadeCache);
  if (!cache.HasName(kWaitFadeCache)) {
    MessageRef wf = data.GenerateRecallWaitFadeMessage(true, true);
    if (wf.IsValid()) (void)cache.AddMessage(kWaitFadeCache, wf);
  }
  EnsureAutoSelectsCacheMessage(cache, data, false);
}

void SysexKZ700CueProjectSession::EnsureAutoSelectsCacheMessage(Message& stored,
                                                                const AutoSelectState& state,
                                                                bool regenerate) const {
  if (!regenerate && stored.HasName(kAutoSelectsCache)) return;
  MessageRef as = state.GenerateRecallAutoSelectsMessage(true);
  if (!as.IsValid()) return;
  (void)stored.RemoveName(kAutoSelectsCache);
  (void)stored.AddMessage(kAutoSelectsCache, as);
}

}  // namespace vexo
