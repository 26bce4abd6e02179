// The sysex session's subcue messages by payload type: the dispatch and the removal, the
// multitrack deck (sent as a one-entry mixer subcue carrying the whole deck), the sync map (one
// record per timed trajectory start) and the externals (one external-command record per command).
#include <cmath>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/db/SyncMapData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/util/SMPTETimeCode.h"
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

constexpr uint8 kNewSubcue = 4;
constexpr uint8 kSetExtCmdRec = 70;
constexpr uint8 kDeleteSubcue = 100;
constexpr uint8 kNewSyncMapSubcue = 101;

// The frames' subcue kind of an externals subcue, and the constants of its command records.
constexpr uint32 kExternalsSubcueKind = 18;
constexpr uint8 kExtCmdType = 20;
constexpr uint8 kExtCmdDestinationBox = 60;
constexpr uint8 kExtCmdEndMarker = 85;

// The deck index a deck payload that names none is published at.
constexpr int16 kNoDeckIndex = 511;
// 9 is zlib's strongest and slowest compression level.
constexpr int kDeckValueDeflateLevel = 9;

constexpr const char* kPageGroupField = "py_pgroup";
constexpr const char* kEditorGroupField = "py_egroup";

// These are the type codes found in a subcue payload's what field. SendUpdateSubcue dispatches on
// them and the write-backs pass them on, so changing a number would make payloads already stored
// reach the wrong sender.
enum : uint32 { kMixerType = 0, kExternalsType = 1, kSyncMapType = 2, kDeckType = 3 };

// TruncatedBits: v truncated toward zero and cut to its low bits (as the frames read the field);
// a value beyond 32 bits or not a number gives 0 rather than an undefined conversion.
uint32 TruncatedBits(double v, uint32 bits) {
  const double t = std::trunc(v);
  // The range spans both signed and unsigned 32-bit values, so a negative number and a large
  // unsigned one both pass. The negated form also rejects a value that is not a number.
  if (!(t >= -2147483648.0 && t <= 4294967295.0)) return 0;
  // Going through a 64-bit integer makes negative values wrap predictably: -1 cut to 7 bits gives
  // 127. The shift below requires bits to be less than 32; the callers use 7, 14 and 21.
  const korvel::int64 n = static_cast<korvel::int64>(t);
  return static_cast<uint32>(n) & ((1u << bits) - 1);
}

// OneBased: an ID or bus counted from 1, 0 for none (negative).
uint32 OneBased(int32 v) { return (v < 0) ? 0 : static_cast<uint32>(v) + 1; }

// Writes a frame count as the four bytes of its time code. Each byte is cut to seven bits, because
// a set top bit is not allowed in sysex data.
status_t PutTime(LegacySysex& sx, int32 frames) {
  uint8 t[4];
  UnpackSMPTE(frames, t[0], t[1], t[2], t[3]);
  for (uint8& b : t) b &= 0x7F;
  return sx.PutData(t, 4);
}

// Cuts the value to 14 bits before handing it on, so a negative number passed as unsigned arrives
// as its low 14 bits.
status_t Put14(LegacySysex& sx, uint32 v) { return PutFourteenBitNumber(sx, v & 0x3FFF); }

// Appends one 33-byte record: the start time, then bus, trajectory, two maps and repetitions, the
// x and y offsets, the duration, the scales and rotation, and three single bytes. An error leaves
// the record incomplete, so the caller must drop the whole message.
status_t PutSyncMapEntry(LegacySysex& sx, const SyncMapEntry& e) {
  const float* v = e.shaping;
  static const uint8 kNoDuration[4] = {127, 127, 127, 127};
  // The IDs and the bus are sent counted from 1, which frees 0 to mean none: trajectory 4 is sent
  // as 5, and -1 as 0.
  if (PutTime(sx, e.time) != B_NO_ERROR || Put14(sx, OneBased(e.bus)) != B_NO_ERROR ||
      Put14(sx, OneBased(e.trajectoryID)) != B_NO_ERROR ||
      Put14(sx, OneBased(e.mapIDs[0])) != B_NO_ERROR ||
      Put14(sx, OneBased(e.mapIDs[1])) != B_NO_ERROR ||
      Put14(sx, static_cast<uint32>(e.repetitions)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Offsets are moved by 1000 and counted in thousandths to keep them positive: 1.5 becomes
  // 1001500. TruncatedBits cuts to 21 bits, which is what three groups can hold.
  for (uint32 k : {SYNC_MAP_SHAPING_X_OFFSET, SYNC_MAP_SHAPING_Y_OFFSET}) {
    if (PutSevenBitGroupsIntoSysex(sx, TruncatedBits((v[k] + 1000.0f) * 1000.0f, 21), 3) !=
        B_NO_ERROR) {
      return B_ERROR;
    }
  }
  // A negative duration means that none is set and is written as four bytes of 127 in place of a
  // time code. The scales and the rotation are centred on 8192 so that negatives fit: scale 1
  // becomes 8292, and rotation -90 becomes 7292.
  if (((e.duration < 0) ? sx.PutData(kNoDuration, 4) : PutTime(sx, e.duration)) != B_NO_ERROR ||
      Put14(sx, TruncatedBits(v[SYNC_MAP_SHAPING_X_SCALE] * 100.0f + 8192.0f, 14)) != B_NO_ERROR ||
      Put14(sx, TruncatedBits(v[SYNC_MAP_SHAPING_Y_SCALE] * 100.0f + 8192.0f, 14)) != B_NO_ERROR ||
      Put14(sx, TruncatedBits(v[SYNC_MAP_SHAPING_ROTATION] * 10.0f + 8192.0f, 14)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // These three go out as one byte each, with 1.0 at 127. The fraction is dropped, so 0.5 gives
  // 63.
  for (uint32 k : {SYNC_MAP_SHAPING_PAN, SYNC_MAP_SHAPING_DIVERGENCE, SYNC_MAP_SHAPING_LEVEL}) {
    if (sx.PutByte(static_cast<uint8>(TruncatedBits(v[k] * 127.0f, 7))) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

}  // namespace

// An invalid reference means the subcue was removed, and the delete needs just the ID. Otherwise
// the payload is inflated and sent by type. The mixer and deck senders also receive the stored
// message itself, since the deck sender may have auto-select data cached on it.
void SysexKZ700CueProjectSession::SendUpdateSubcue(int32 subcue, const MessageRef& payload) {
  if (!payload.IsValid()) {
    SendShowMessage(kDeleteSubcue, {static_cast<uint32>(subcue)});
    return;
  }
  // Stored payloads are the system's own: the file bound applies.
  const MessageRef inflated =
      korvel::InflateMessage(payload, korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
  // A payload that cannot be inflated sends nothing at all, not even a removal.
  if (!inflated.IsValid()) return;
  switch (payload->what) {
    case kExternalsType: SendSysexSubcue(subcue, *inflated); break;
    case kMixerType: SendMixerParameterSubcue(subcue, *inflated, payload); break;
    case kSyncMapType: SendSyncMapSubcue(subcue, *inflated); break;
    case kDeckType: SendTapeloomDeckSubcue(subcue, *inflated, payload); break;
    default:
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "cued:  Unknown subcue type %lu for subcue %li.\n",
                      static_cast<unsigned long>(payload->what), static_cast<long>(subcue));
      break;
  }
}

// Fills the entry's address with five slots in a fixed order: Tapeloom, Deck, the parameter, the
// units and the decks. If a step fails the slots are only partly filled, and the caller has to
// give up the entry.
status_t SetTPLMDeckEntryAddress(MixerParameterAddressesEntry& entry,
                                 const TapeloomDeckData& deck, int16 parameter) {
  korvel::Queue<IndexRangeSet>& slots = entry.addresses.GetSlots();
  slots.Clear();
  IndexRangeSet decks = deck.decks;
  if (decks.IsEmpty() && decks.AddRange(IndexRange(kNoDeckIndex, kNoDeckIndex)) != B_NO_ERROR) {
    return B_ERROR;
  }
  for (int16 token : {kz::Tapeloom, kz::Deck, parameter}) {
    IndexRangeSet t;
    if (t.AddRange(IndexRange(token, token)) != B_NO_ERROR || slots.AddTail(t) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return (slots.AddTail(deck.units) == B_NO_ERROR && slots.AddTail(decks) == B_NO_ERROR)
             ? B_NO_ERROR
             : B_ERROR;
}

// Sends a deck in four steps: update an old recall action, archive the deck again as a compressed
// value, wrap that value in a mixer subcue with one entry, and send it by the mixer path. The
// auto-selects are cached last.
void SysexKZ700CueProjectSession::SendTapeloomDeckSubcue(long subcue, const Message& payload,
                                                         const MessageRef& stored) {
  TapeloomDeckData deck;
  if (deck.SetFromArchive(payload) != B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Couldn't parse TapeloomDeckSubcue %li!\n", subcue);
    return;
  }
  // Names the message that auto-selects are cached on. It starts as the stored payload and must
  // move to the rewritten one if the conversion below replaces that payload.
  MessageRef cacheTarget = stored;
  const int32 format = GetLoadFormat();
  const int32 was = deck.onRecallAction;
  // Shows loaded from formats 0 to 8 have the two immediate actions turned into the plain ones. A
  // negative format, like a later one, skips this.
  if (format >= 0 && format <= 8) {
    if (was == TAPELOOM_ON_RECALL_PLAY_NOW) deck.onRecallAction = TAPELOOM_ON_RECALL_PLAY;
    if (was == TAPELOOM_ON_RECALL_RECORD_NOW) deck.onRecallAction = TAPELOOM_ON_RECALL_RECORD;
  }
  // Writes back only on a real change. If the write-back fails, the converted action is still
  // sent, because the deck object already holds it.
  if (deck.onRecallAction != was) {
    Message archive;
    if (deck.SaveToArchive(archive) == B_NO_ERROR) {
      const MessageRef written = WriteBackSubcuePayload(subcue, archive, kDeckType, true);
      if (written.IsValid()) {
        // Without a stored payload the cache target stays empty, which also skips the caching at
        // the end.
        if (stored.IsValid()) cacheTarget = written;
        korvel::LogTime(korvel::LOG_LEVEL_INFO,
                        "Auto-converted Tape Loom Deck subcue #%li from %s to %s\n", subcue,
                        TapeloomDeckData::GetOnRecallActionString(static_cast<uint32>(was)),
                        TapeloomDeckData::GetOnRecallActionString(
                            static_cast<uint32>(deck.onRecallAction)));
      }
    }
  }

  MixerParameterAddressesEntryRef entry(new (std::nothrow) MixerParameterAddressesEntry);
  if (!entry.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  if (SetTPLMDeckEntryAddress(*entry, deck, kz::Media) != B_NO_ERROR) return;
  entry->target.hasValue = true;
  entry->target.enabled = true;
  MessageRef deckArchive = korvel::GetMessageFromPool(kDeckType);
  MessageRef value;
  if (deckArchive.IsValid() && deck.SaveToArchive(*deckArchive) == B_NO_ERROR) {
    // Sets the type again after the archive has been filled, so it is right whatever the saving
    // did to it.
    deckArchive->what = kDeckType;
    value = korvel::DeflateMessage(deckArchive, kDeckValueDeflateLevel);
  }
  // A failure from here on is logged but does not return, so the auto-select step at the end still
  // runs.
  if (!value.IsValid()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "Couldn't resave TapeloomDeckSubcue %li for MixerParameterSubcueData!\n",
                    subcue);
  } else {
    entry->target.value.SetMessage(value);
    MixerParameterSubcueData converted;
    Message archive;
    if (converted.entries.AddTail(entry) == B_NO_ERROR &&
        converted.SaveToArchive(archive) == B_NO_ERROR) {
      // Passes the cache target instead of the stored payload, so the mixer path gets the
      // rewritten message when there is one.
      SendMixerParameterSubcue(subcue, archive, cacheTarget, false);
    } else {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Couldn't convert TapeloomDeckSubcue %li to MixerParameterSubcueData!\n",
                      subcue);
    }
  }
  if (cacheTarget.IsValid() && cacheTarget->HasNames() && IsHubTargeted()) {
    EnsureAutoSelectsCacheMessage(*cacheTarget, deck, true);
  }
}

void SysexKZ700CueProjectSession::SendSyncMapSubcue(long subcue, const Message& payload) {
  SyncMapData map;
  if (map.SetFromArchive(payload) != B_NO_ERROR) return;
  const korvel::Queue<SyncMapEntry>& entries = map.GetEntries();
  // The count of records stands in the header, ahead of the records, so the enabled entries are
  // counted first. The loop that writes them must use the same test, or the count would not match
  // what follows.
  uint32 active = 0;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) active += entries[i].enabled ? 1 : 0;
  LegacySysex sx;
  if (sx.PutHead(GetCurrentTargetSet(), SX_SHOW_SUBSYSTEM, kNewSyncMapSubcue) != B_NO_ERROR ||
      !sx.IsValid()) {
    return;
  }
  if (Put14(sx, static_cast<uint32>(subcue)) != B_NO_ERROR ||
      Put14(sx, static_cast<uint32>(map.GetGroupID())) != B_NO_ERROR ||
      sx.PutByte(map.IsEnabled() ? 1 : 0) != B_NO_ERROR ||
      PutTime(sx, map.GetOffset()) != B_NO_ERROR || Put14(sx, active) != B_NO_ERROR) {
    return;
  }
  // With no enabled entry the message still goes out, with a count of 0. If a record fails, the
  // whole message is dropped, because its header already promises the full number.
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    if (entries[i].enabled && PutSyncMapEntry(sx, entries[i]) != B_NO_ERROR) return;
  }
  (void)FinishAndSend(sx);
}

status_t SysexKZ700CueProjectSession::SaveChangedSysexEntry(long subcue,
                                                            const SysexSubcueData& data) {
  Message archive;
  if (data.SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  return WriteBackSubcuePayload(subcue, archive, kExternalsType, false).IsValid() ? B_NO_ERROR
                                                                                 : B_ERROR;
}

// Brings old payloads up to date, then sends one message that creates the subcue and one more for
// each enabled command that has bytes. The updates work on the parsed data, so what is sent
// includes them even when saving them fails.
void SysexKZ700CueProjectSession::SendSysexSubcue(long subcue, const Message& payload) {
  SysexSubcueData data;
  if (data.SetFromArchive(payload) != B_NO_ERROR) return;
  korvel::Queue<SysexEntryRef>& entries = data.GetEntries();
  const int32 format = GetLoadFormat();

  // In formats 0 to 4 the two group fields are raised by one, so a stored 0 becomes 1. The result
  // is saved once, after all entries are done. These formats also go through the second update
  // below.
  if (format >= 0 && format <= 4) {
    unsigned long values = 0;
    unsigned long changedEntries = 0;
    for (uint32 i = 0; i < entries.GetNumItems(); i++) {
      Message& gui = entries[i]->controlState;
      bool changed = false;
      for (const char* field : {kPageGroupField, kEditorGroupField}) {
        int32 v = 0;
        // An entry that lacks the field is skipped. The addition is done unsigned because
        // overflowing a signed integer is undefined.
        if (gui.FindInt32(field, v) == B_NO_ERROR &&
            gui.ReplaceInt32(false, field, static_cast<int32>(static_cast<uint32>(v) + 1u)) ==
                B_NO_ERROR) {
          values++;
          changed = true;
        }
      }
      changedEntries += changed ? 1 : 0;
    }
    if (values > 0 && SaveChangedSysexEntry(subcue, data) == B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO,
                      "Auto-incremented %lu PageGroup and/or EditorGroup values in %lu external "
                      "entries of subcue #%li.\n",
                      values, changedEntries, subcue);
    }
  }

  const bool forced = (GetOptions() & CUE_OPTION_DEBUG_EXTERNALS) != 0;
  if ((format >= 0 && format <= 8) || forced) {
    // Takes this subcue's references out while its entries are reprocessed, and the matching call
    // with 1 puts them back for the updated data. The two must stay paired, so nothing between
    // them may return early.
    UpdateSysexSubcueReferences(data, -1);
    unsigned long reprocessed = 0;
    // Counts down with an unsigned index: the test comes before the decrement, so three entries
    // are visited as 2, 1, 0 and an empty list is not entered.
    for (uint32 i = entries.GetNumItems(); i-- > 0;) {
      if (ReprocessSysexEntry(subcue, *entries[i], forced) == B_NO_ERROR) reprocessed++;
    }
    if (reprocessed > 0 && SaveChangedSysexEntry(subcue, data) == B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO,
                      "Auto-updated TrackFromTop defaults in %lu external entries of subcue "
                      "#%li.\n",
                      reprocessed, subcue);
    }
    UpdateSysexSubcueReferences(data, 1);
  }

  const uint32 id = static_cast<uint32>(subcue);
  // The subcue is announced before its commands, as their records refer to it by ID. It is sent
  // even when no command follows.
  SendShowMessage(kNewSubcue, {kExternalsSubcueKind, id});
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const SysexEntry& e = *entries[i];
    const uint32 n = e.bytes.GetNumItems();
    if (!e.enabled || n == 0) continue;  // its position stays taken
    LegacySysex sx;
    if (sx.PutHead(GetCurrentTargetSet(), SX_SHOW_SUBSYSTEM, kSetExtCmdRec) != B_NO_ERROR ||
        !sx.IsValid()) {
      return;
    }
    // The record carries the entry's own index, so with entry 1 disabled the others go out as 0
    // and 2. The wait is sent in whole tenths of a second: 2550 ms becomes 25. The last number
    // counts the command's bytes, not the halves written below.
    if (Put14(sx, id) != B_NO_ERROR || Put14(sx, i) != B_NO_ERROR ||
        sx.PutByte(kExtCmdType) != B_NO_ERROR || sx.PutByte(e.frame & 0x7F) != B_NO_ERROR ||
        sx.PutByte(kExtCmdDestinationBox) != B_NO_ERROR ||
        sx.PutByte(e.port & 0x7F) != B_NO_ERROR || Put14(sx, e.waitMillis / 100) != B_NO_ERROR ||
        Put14(sx, 0) != B_NO_ERROR || Put14(sx, n) != B_NO_ERROR) {
      return;
    }
    // Each byte is split in two, low half first, because a command may contain values above 127
    // that sysex data cannot hold: 0xF7 is sent as 0x07, 0x0F.
    for (uint32 k = 0; k < n; k++) {
      const uint8 b = e.bytes[k];
      const uint8 nibbles[2] = {static_cast<uint8>(b & 0x0F), static_cast<uint8>(b >> 4)};
      if (sx.PutData(nibbles, 2) != B_NO_ERROR) return;
    }
    // A failure while building a record ends the whole method: commands already sent stay sent,
    // and the remaining ones are not tried.
    if (sx.PutByte(kExtCmdEndMarker) != B_NO_ERROR) return;
    (void)FinishAndSend(sx);
  }
}

}  // namespace vexo
