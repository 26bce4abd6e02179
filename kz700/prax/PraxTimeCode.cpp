/*
 * Takes incoming time code, recalls the cues it passes and places trajectory players according to
 * the sync maps. PRAXSUB_Time is the entry: it drops repeats, informs the host, lets Chase fire
 * the entries between PRAX_MTC_Prev and now, and then stores the new position. The sync-map update
 * is only noted there and carried out by the next TimeoutSyncMaps, which also stops players whose
 * time code has ceased. Times are compared as packed SMPTE numbers and converted to node time for
 * positions along a trajectory. The command handlers build sync maps either live in the document
 * or inside a subcue, whose recall puts a copy into the document.
 */
#include "kz700/prax/PraxTimeCode.h"

#include <string.h>

#include "kz700/prax/PraxMixer.h"
#include "kz700/prax/PraxPlayers.h"
#include "kz700/prax/PraxRecall.h"
#include "kz700/prax/PraxTrajectory.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/SysexFieldReader.h"
#include "kz700/subsys/Velmor.h"
#include "kz700/subsys/VT4Sub.h"

namespace prax {

// No real time has fields of 255, so the first message can't be mistaken for a repeat of this one.
MTC PRAX_MTC = {255, 255, 255, 255, 255, MTC_RATE_UNKNOWN, 0, 0};
int32 PRAX_MTC_Prev = -1;
// The master switch gates both the cue chase and the sync maps, the second switch the sync maps
// alone. Neither stops PRAXSUB_Time from recording the position.
int32 PRAX_MTC_Master_Enable = 1;
int32 PRAX_MTC_SyncMap_Enable = 1;

namespace {

constexpr uint32 kTimeoutMs = 2000;

// A single slot in which a newer time code overwrites one still waiting; packed = -1 means nothing
// waits.
struct PendingUpdate {
  int32 packed = -1;
  int32 rateCode = 0;
  bool running = false;
};
PendingUpdate s_pending;

// Returns null without a document, so the loops that start here simply don't run.
const JHashtable::Entry* FirstSyncMap() { return gDoc != nullptr ? gDoc->syncMaps.GetEntryAt(0) : nullptr; }

// Rates are in hundredths of a frame per second. Code 0 is the drop-frame one and comes with 3000,
// as do codes not listed.
void RateOf(int32 rateCode, int32* rate, bool* dropFrame) {
  *dropFrame = rateCode == 0;
  switch (rateCode) {
    case 24: *rate = 2400; break;
    case 25: *rate = 2500; break;
    case 29: *rate = 2997; break;
    default: *rate = 3000; break;
  }
}

uint32 Packed(const MTC& t) { return PackSMPTE(t.hours, t.minutes, t.seconds, t.frames); }

// Keeps an index on an existing entry: with three entries, 3 becomes 2. The list must not be
// empty, or the upper limit would be -1.
int32 LimitIndex(int32 index, const PV44CueList* list) {
  if (index < 0) return 0;
  return index >= list->Count() ? list->Count() - 1 : index;
}

bool HasMasterPort() { return SYSSUB_MasterPort() != -1; }

// Chase: fires the time-code entries of the player's list passed since PRAX_MTC_Prev. The
// entries to look at are taken first, so a recall that edits the list cannot pull the walk's
// nodes away; each is looked up again before it fires.
void Chase(PV44CueListPlayer* player, int32 now) {
  PV44CueList* list = Doc_FindCueListByID(player->cueListID);
  if (list == nullptr || list->timeNodes.count == 0) return;
  const int32 listID = list->id;
  int32* ids = PraxNewArray<int32>((uint32)list->timeNodes.count);
  if (ids == nullptr) return;
  int32 n = 0;
  for (listelem* e = list->timeNodes.head; e != nullptr && n < list->timeNodes.count; e = e->next) {
    const pv44cueentry* entry = static_cast<pv44entrysortnode*>(e)->entry;
    if (entry == nullptr) continue;
    // The walk may stop here because timeNodes is in order of time. After a jump backwards nothing
    // qualifies: entries up to now are not later than PRAX_MTC_Prev.
    if ((int64_t)entry->time > (int64_t)now) break;
    // The window excludes its start and includes its end: with a previous time of 100 and now =
    // 103, entries at 101, 102 and 103 are taken, so none fires twice as time advances.
    if ((int64_t)entry->time <= (int64_t)PRAX_MTC_Prev) continue;
    ids[n++] = entry->id;
  }
  bool fired = false;
  for (int32 k = 0; k < n; k++) {
    list = Doc_FindCueListByID(listID);
    // An earlier recall may have deleted the list or moved the player to another one; the
    // remaining entries are then dropped.
    if (list == nullptr || player->cueListID != listID) break;
    pv44cueentry* entry = list->FindIndexedEntryByID(ids[k]);
    if (entry == nullptr) continue;
    // Mode 3 fires whenever its time is passed; mode 2 only if the player has not already moved
    // beyond the entry.
    const bool fires = entry->triggerMode == 3 || (entry->triggerMode == 2 && entry->index >= player->nextIndex);
    if (!fires) continue;
    // Moved on before the recall, so that a recall which sets nextIndex itself is not overwritten
    // by this entry.
    player->nextIndex = LimitIndex(entry->index + 1, list);
    fired = true;
    // Copied beforehand, because the recall may delete the entry.
    const int32 index = entry->index;
    CueEntry_Recall(player, entry);
    if (HasMasterPort()) PRAX_TransportCmdToHost(51, listID, index);
  }
  PraxDeleteArray(ids);
  // Looked up again, since the last recall may have removed the list.
  list = Doc_FindCueListByID(listID);
  if (fired && list != nullptr) {
    const pv44cueentry* next = list->EntryAt(player->nextIndex);
    player->nextEntryID = next != nullptr ? next->id : kNoID;
  }
}

// PrepareFromSyncMapEntry: the player set up to play one entry of a sync map.
void PrepareFromSyncMapEntry(PV44TrajectoryPlayer* p, const SyncMapEntry* e, PV44Trajectory* t,
                             PV44Sonoplot* map, PV44Sonoplot* map2, float duration,
                             int32 repeatsLeft) {
  const float length = t->totalDuration;
  // A percentage that fits the trajectory into the wanted duration: length 500 in a duration of
  // 250 gives 200. Without a duration it plays at its own speed.
  p->rate = duration > 0 ? 100.0f * length / duration : 100.0f;
  p->xOffset = e->xOff;
  p->yOffset = e->yOff;
  p->panBase = e->pan;
  p->divergenceBase = e->div;
  p->levelBase = e->lev;
  p->SetPlayerMatrix(e->xScale, e->yScale, e->rot);
  p->mapA = map;
  p->mapB = map2;
  p->trajectory = t;
  p->currentNode = t->Head();
  // Triangles remembered from the previous maps must not be used with the new ones.
  p->trisetA = p->trisetB = nullptr;
  // GetOffsetAt reports 0 for endless repetition, which is -1 here; otherwise the remaining passes
  // are counted in the trajectory's own length.
  p->remaining = repeatsLeft == 0 ? -1.0f : (float)repeatsLeft * length;
  p->elapsed = 0;
  p->segmentLeft = 0;
  p->pendingRepetitions = -1;
  p->pendingStart = -1;
  p->paused = false;
}

}  // namespace

// ---- Packed time code -------------------------------------------------------------------------

uint32 PackSMPTE(uint32 hours, uint32 minutes, uint32 seconds, uint32 frames) {
  return hours * 108000 + minutes * 1800 + seconds * 30 + frames;
}

void UnpackSMPTE(uint32 packed, uint32* hours, uint32* minutes, uint32* seconds, uint32* frames) {
  *frames = packed % 30;
  *seconds = packed / 30 % 60;
  *minutes = packed / 1800 % 60;
  *hours = packed / 108000 % 24;
}

// Converts to node time, 9375 units per second: at 25 frames, one second is 25 * 1920 * 0.1953125.
// At 29.97 the labels still count 30 to the second, so a labelled second lasts slightly longer.
float SMPTEToNodeTime(uint32 packed, int32 rate, bool dropFrame) {
  uint32 h, m, s, f;
  UnpackSMPTE(packed, &h, &m, &s, &f);
  const float r = (float)rate / 100.0f;
  const float counting = rate == 2997 ? 30.0f : r;
  float frames = (float)f + counting * (float)s + counting * 60.0f * (float)m + counting * 3600.0f * (float)h;
  // Drop-frame labels skip two numbers each minute except every tenth: 108 an hour, 18 per ten
  // minutes, 2 for each minute left. 00:01:00:02 is thus frame 1802 - 2 = 1800.
  if (dropFrame) frames -= (float)(h * 108 + (m / 10) * 18 + (m % 10) * 2);
  return frames * (48000.0f / r) * 0.1953125f;
}

// ---- Sync maps --------------------------------------------------------------------------------

float SyncMapEntry::GetDuration(int32 rate, bool dropFrame) const {
  // A negative duration means the trajectory's own length; if that trajectory does not exist, the
  // length is 0.
  if (duration >= 0) return SMPTEToNodeTime((uint32)duration, rate, dropFrame);
  const PV44Trajectory* t = Doc_FindTrajectoryByID(trajectoryID);
  return t != nullptr ? t->totalDuration : 0;
}

// Gives the position inside the current pass, or -1 before the start and after the last pass. With
// a duration of 100, 3 repeats and 250 elapsed, the remainder is 50, so *repeatsLeft is 1 and the
// result 50. On -1 the caller must not use *repeatsLeft.
float SyncMapEntry::GetOffsetAt(float offsetNodeTime, float nowNodeTime, int32 rate, bool dropFrame,
                                int32* repeatsLeft) const {
  const float elapsed = nowNodeTime - (SMPTEToNodeTime(startTime, rate, dropFrame) + offsetNodeTime);
  if (elapsed < 0) return -1;
  const float d = GetDuration(rate, dropFrame);
  // Zero or fewer repeats means endless, passed on as 0.
  if (repeats <= 0) {
    *repeatsLeft = 0;
  } else {
    const float remaining = d * (float)repeats - elapsed;
    if (remaining <= 0) return -1;
    *repeatsLeft = d > 0 ? (int32)(remaining / d) + 1 : 1;
  }
  // A pass without length has no position inside it.
  if (d <= 0) return 0;
  return elapsed - d * (float)(int64_t)(elapsed / d);
}

SyncMap::~SyncMap() {
  for (uint32 i = entries.GetNumItems(); i > 0; i--) PraxDelete(static_cast<SyncMapEntry*>(entries[i - 1]));
  entries.Clear();
}

// Takes ownership even on failure: an entry that can't be stored is deleted here, so the caller
// must not touch it afterwards. Null is accepted and reported as failure, which lets callers pass
// on the result of an allocation unchecked.
bool SyncMap::AddSyncMapEntry(SyncMapEntry* entry) {
  if (entry == nullptr) return false;
  if (!entries.AddTail(entry)) {
    PraxDelete(entry);
    return false;
  }
  return true;
}

// Deep copy: the new map owns its own entries. If one can't be made, the partial copy is deleted
// and null returned, so a shortened map is never handed out.
SyncMap* SyncMap::Copy() const {
  SyncMap* copy = PraxNew<SyncMap>(groupID, offset, enabled);
  if (copy == nullptr) return nullptr;
  for (uint32 i = 0; i < entries.GetNumItems(); i++) {
    const SyncMapEntry* e = static_cast<const SyncMapEntry*>(entries[i]);
    SyncMapEntry* c = PraxNew<SyncMapEntry>(*e);
    if (!copy->AddSyncMapEntry(c)) {
      PraxDelete(copy);
      return nullptr;
    }
  }
  return copy;
}

PV44SyncMapSubcue::~PV44SyncMapSubcue() { PraxDelete(syncMap); }

PV44SyncMapSubcue* NewSyncMapSubcue(int32 id, int32 groupID, uint32 offset, bool enabled) {
  if (gDoc == nullptr) {
    _NoDoc();
    return nullptr;
  }
  PV44SyncMapSubcue* s = PraxNew<PV44SyncMapSubcue>();
  if (s == nullptr) {
    _FailedToCreate("syncmap subcue");
    return nullptr;
  }
  s->type = kSubcueSyncMap;
  s->id = id;
  Doc_PutSubcueByID(id, s);
  // The document may decline the subcue. Looking it up shows whether it was kept, and if not, s is
  // not used again.
  if (Doc_FindSubcueByID(id) != s) return nullptr;
  s->syncMap = PraxNew<SyncMap>(groupID, offset, enabled);
  if (s->syncMap == nullptr) {
    // The subcue is already in the document, so it is withdrawn there; otherwise one without a map
    // would stay behind.
    Doc_PutSubcueByID(id, nullptr);
    _FailedToCreate("syncmap subcue");
    return nullptr;
  }
  return s;
}

void SyncMap_Recall(PV44CueListPlayer*, pv44subcueentry* entry) {
  if (entry == nullptr) return;
  pv44subcue* s = Doc_FindSubcueByID(entry->subcueID);
  if (s == nullptr || s->Kind() != kSubcueSyncMap) return;
  const SyncMap* map = static_cast<PV44SyncMapSubcue*>(s)->syncMap;
  // The subcue keeps its map for later recalls, so the document gets a copy. Enabling or disabling
  // the live map then leaves the stored cue unchanged. If copying fails, the document's map stays
  // as it was.
  SyncMap* copy = map != nullptr ? map->Copy() : nullptr;
  if (copy != nullptr) Doc_PutSyncMapByID(copy->groupID, copy);
}

void PRAX_SetSyncMapsEnabled(int32 first, int32 count, bool enable) {
  if (count == 1) {
    if (SyncMap* m = Doc_FindSyncMapByID(first)) m->SetEnabled(enable);
    return;
  }
  if (count <= 0) return;
  int32 changed = 0;
  // Covers the IDs first to first + count - 1, so 5 with 3 means 5, 6 and 7; gaps are allowed. The
  // 64-bit sum keeps a large range from overflowing, and the walk ends early once count maps are
  // found.
  for (const JHashtable::Entry* e = FirstSyncMap(); e != nullptr && changed < count; e = e->iterNext) {
    SyncMap* m = static_cast<SyncMap*>(e->value);
    if (m->groupID >= first && (int64_t)m->groupID <= (int64_t)first + count - 1) {
      m->SetEnabled(enable);
      changed++;
    }
  }
}

// Two uses in one: a time of 0 or more is stored, a negative one carries out what is stored.
// Several time codes between two calls of TimeoutSyncMaps thus cost one update, with the newest
// time.
void DelayedUpdateSyncMapsTime(int32 packed, int32 rateCode, bool running) {
  if (packed >= 0) {
    s_pending.packed = packed;
    s_pending.rateCode = rateCode;
    s_pending.running = running;
    return;
  }
  if (s_pending.packed < 0) return;
  const PendingUpdate u = s_pending;
  // Emptied before the update runs, so that a time stored meanwhile is not lost.
  s_pending.packed = -1;
  UpdateSyncMapsTime(u.packed, u.rateCode, u.running);
}

void UpdateSyncMapsTime(int32 packed, int32 rateCode, bool running) {
  int32 rate;
  bool dropFrame;
  RateOf(rateCode, &rate, &dropFrame);
  const float now = SMPTEToNodeTime((uint32)packed, rate, dropFrame);
  if (gDoc == nullptr || gTrajectoryPlayers == nullptr || !PRAX_MTC_Master_Enable || !PRAX_MTC_SyncMap_Enable)
    return;
  for (const JHashtable::Entry* e = FirstSyncMap(); e != nullptr; e = e->iterNext) {
    SyncMap* m = static_cast<SyncMap*>(e->value);
    if (!m->enabled) continue;
    const float offset = SMPTEToNodeTime(m->offset, rate, dropFrame);
    // Walked backwards: when two entries for the same bus are active, the one listed first is set
    // up last and prevails.
    for (uint32 i = m->CountEntries(); i > 0; i--) {
      SyncMapEntry* entry = m->GetEntry(i - 1);
      PV44TrajectoryPlayer* p = TrajectoryPlayerFor(entry->bus);
      PV44Trajectory* t = Doc_FindTrajectoryByID(entry->trajectoryID);
      PV44Sonoplot* map = Doc_FindSonoplotByID(entry->mapID);
      // The second map may be missing and mapB is then null, but without a player, a first map or
      // at least two trajectory nodes the entry is passed over.
      if (p == nullptr || t == nullptr || map == nullptr || t->Count() < 2) continue;
      int32 repeatsLeft = 0;
      const float at = entry->GetOffsetAt(offset, now, rate, dropFrame, &repeatsLeft);
      if (at < 0) continue;
      PrepareFromSyncMapEntry(p, entry, t, map, Doc_FindSonoplotByID(entry->map2ID),
                              entry->GetDuration(rate, dropFrame), repeatsLeft);
      p->StartAtOffset(t, at, -1);
      // While time runs, this restarts the entry's timeout. When it stands still, the player is
      // put at its place but given nothing left to play; this has to follow the preparation, which
      // sets remaining itself.
      if (running) {
        entry->SetMillisSinceUpdate(0);
      } else {
        p->remaining = 0;
        p->pendingRepetitions = p->pendingStart = -1;
      }
    }
  }
}

void TimeoutSyncMaps(uint32 elapsed) {
  // The waiting update goes first, so entries it refreshes start again from 0 before their age is
  // raised.
  DelayedUpdateSyncMapsTime(-1, 0, false);
  for (const JHashtable::Entry* e = FirstSyncMap(); e != nullptr; e = e->iterNext) {
    SyncMap* m = static_cast<SyncMap*>(e->value);
    for (uint32 i = 0; i < m->CountEntries(); i++) {
      SyncMapEntry* entry = m->GetEntry(i);
      const uint32 was = entry->GetMillisSinceUpdate();
      // True just once per silence: from 1990 ms, a step of 20 crosses 2000 and stops the player.
      // Later calls find the limit already reached, so a player started by other means is left
      // alone. Disabled maps age too, so their players also stop.
      if (was < kTimeoutMs && (uint64_t)was + elapsed >= kTimeoutMs) {
        entry->SetMillisSinceUpdate(kTimeoutMs);
        if (PV44TrajectoryPlayer* p = TrajectoryPlayerFor(entry->bus)) p->Stop();
      } else {
        // Summed in 64 bits and capped, because a counter that wrapped to a small value would stop
        // the player a second time.
        const uint64_t sum = (uint64_t)was + elapsed;
        entry->SetMillisSinceUpdate(sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)sum);
      }
    }
  }
}

// ---- Time code arrival ------------------------------------------------------------------------

void PRAX_MTC_Init() {
  // The rate is left as it was. Clearing valid makes the next valid message begin a new chase
  // window.
  PRAX_MTC.hours = PRAX_MTC.minutes = PRAX_MTC.seconds = PRAX_MTC.frames = PRAX_MTC.quarter = 255;
  PRAX_MTC.direction = 0;
  PRAX_MTC.valid = 0;
  PRAX_MTC_Prev = -1;
}

void PRAX_sxTimeCodeIn(MIDISubSystemManager* manager, const MTC* t) {
  if (manager == nullptr) manager = gMIDIsubsys;
  if (manager == nullptr || t == nullptr) return;
  // Without a valid time the host is sent the last known position together with the new flags.
  // PRAXSUB_Time therefore calls this before it overwrites PRAX_MTC.
  const MTC& pos = t->valid ? *t : PRAX_MTC;
  MIDISysEx s;
  s.BeginFrame();
  // Each variable byte is masked to seven bits, as MIDI system exclusive data requires; a field
  // still at 255 goes out as 127.
  const uint8_t body[] = {0x1F, 0x7E, 0x1F, 0x3E, (uint8_t)(manager->frameId & 0x7F), 5, 8,
                          (uint8_t)(pos.hours & 0x7F), (uint8_t)(pos.minutes & 0x7F),
                          (uint8_t)(pos.seconds & 0x7F), (uint8_t)(pos.frames & 0x7F),
                          (uint8_t)(pos.quarter & 0x7F), (uint8_t)(t->rate & 0x7F),
                          (uint8_t)(t->direction & 0x7F), (uint8_t)(t->valid & 0x7F)};
  s.PutBytes(body, (int)sizeof body);
  s.Finish();
  Velmor_Send_(manager->velmor, MIDITARGET_HOST, nullptr, &s, -1, -1);
}

void PRAX_sxMTCCueEntryRecalled(MIDISubSystemManager*, pv44cueentry* entry) {
  if (entry != nullptr && entry->cueList != nullptr) PRAX_TransportCmdToHost(51, entry->cueList->id, entry->index);
}

void PRAXSUB_Time(MIDISubSystem*, MIDISubSystemManager* manager, const MTC* t) {
  // Null means the time code is reset: the players forget the last recalled chord and the position
  // becomes unknown.
  if (t == nullptr) {
    for (int32 p = 0; p < GetNumCueListPlayers(); p++) GetCueListPlayerByIndex(p)->lastRecalledChord = kNoID;
    PRAX_MTC_Init();
    return;
  }
  // Within the same second, a frame at or before the last one is ignored. A jump back into another
  // second gets through.
  if (t->hours == PRAX_MTC.hours && t->minutes == PRAX_MTC.minutes && t->seconds == PRAX_MTC.seconds &&
      t->frames <= PRAX_MTC.frames)
    return;
  // The host hears of a change of second or of validity, not of each frame.
  if (HasMasterPort() && (t->hours != PRAX_MTC.hours || t->minutes != PRAX_MTC.minutes ||
                          t->seconds != PRAX_MTC.seconds || t->valid != PRAX_MTC.valid))
    PRAX_sxTimeCodeIn(manager, t);
  const int32 now = (int32)Packed(*t);
  if (t->valid) {
    // Starting up must not fire everything earlier in the list: with now = 108000 the previous
    // time becomes 107999, so only entries at exactly that frame are due.
    if (!PRAX_MTC.valid) PRAX_MTC_Prev = now - 1;
    if (PRAX_MTC_Master_Enable) {
      // The cues the chase recalls are reported to the host together.
      BeginVT4NotifyCueRecalledBatch();
      for (int32 p = 0; p < GetNumCueListPlayers(); p++) {
        PV44CueListPlayer* player = GetCueListPlayerByIndex(p);
        if (player->timeCodeEnabled) Chase(player, now);
      }
      EndVT4NotifyCueRecalledBatch();
    }
  }
  DelayedUpdateSyncMapsTime(now, t->rate, t->valid != 0);
  // Stored after the chase, which still needs the previous time as the start of its window.
  PRAX_MTC_Prev = now;
  PRAX_MTC = *t;
}

bool PRAX_HostTimeCode(MIDISubSystemManager* manager, const MIDISysEx* sysex) {
  // The length check covers the highest byte read below, 18; a shorter message changes nothing.
  if (sysex == nullptr || sysex->length < 21) return false;
  const uint8_t* d = sysex->data;
  MTC t;
  MTC_Clear(&t);
  t.rate = d[11];
  t.hours = d[12];
  t.minutes = d[13];
  t.seconds = d[14];
  t.frames = d[15];
  t.quarter = d[16];
  t.direction = d[18] != 0;
  t.valid = d[17] != 0;
  PRAXSUB_Time(nullptr, manager, &t);
  return true;
}

void SetCueListPlayerTimeCodeEnabled(PV44CueListPlayer* player, bool enabled) {
  // Setting the present state again is silent, so the alert appears on real changes alone.
  if (player == nullptr || player->timeCodeEnabled == enabled) return;
  player->timeCodeEnabled = enabled;
  PRAX_MsgAlert("Recalling cues in response to incoming time code is now %s on player #%i",
                enabled ? "ENABLED" : "DISABLED", (int)player->index + 1);
}

// ---- Commands ---------------------------------------------------------------------------------

int PRAX_sxMTCEnable(const MIDISysEx* sysex) {
  SysexFieldReader r(*sysex);
  const bool on = r.Byte(6) != 0;
  if (!r.Ok()) return 0;
  const int player = GetCueListPlayerByte(sysex, 7, 127);
  // 127 addresses all players.
  if (player == 127) {
    for (int32 p = 0; p < GetNumCueListPlayers(); p++) SetCueListPlayerTimeCodeEnabled(GetCueListPlayerByIndex(p), on);
  } else {
    SetCueListPlayerTimeCodeEnabled(GetCueListPlayerByIndex(player), on);
  }
  return 0;
}

namespace {

constexpr int kSyncMapHeader = 17;
// An entry is 4 bytes of start, five 2-byte numbers, two 3-byte coordinates, 4 of duration, three
// 2-byte values and three single bytes: 33.
constexpr int kSyncMapEntryBytes = 33;

uint32 PackedAt(SysexFieldReader& r, int at) {
  return PackSMPTE(r.Byte(at), r.Byte(at + 1), r.Byte(at + 2), r.Byte(at + 3));
}
// 8192 stands for zero, so 8292 with a unit of 0.01 gives a scale of 1.0.
float Centred(SysexFieldReader& r, int at, float unit) { return ((float)r.Value7(at, 2) - 8192.0f) * unit; }
// Thousandths shifted by 1000: 1002500 gives 2.5.
float Coordinate(SysexFieldReader& r, int at) { return (float)r.Value7(at, 3) * 0.001f - 1000.0f; }
float Unit(SysexFieldReader& r, int at) { return (float)r.Byte(at) / 127.0f; }

SyncMapEntry* ReadSyncMapEntry(SysexFieldReader& r, int at) {
  const uint32 start = PackedAt(r, at);
  // The bus and the IDs are sent one higher than their value, so 0 arrives as -1.
  const int32 bus = (int32)r.Value7(at + 4, 2) - 1;
  const int32 trajectory = (int32)r.Value7(at + 6, 2) - 1;
  const int32 map = (int32)r.Value7(at + 8, 2) - 1;
  const int32 map2 = (int32)r.Value7(at + 10, 2) - 1;
  const int32 repeats = (int32)r.Value7(at + 12, 2);
  const float xOff = Coordinate(r, at + 14), yOff = Coordinate(r, at + 17);
  // 127 in the hour byte selects the trajectory's own length, which GetDuration recognises by the
  // -1.
  const int32 duration = r.Byte(at + 20) == 127 ? -1 : (int32)PackedAt(r, at + 20);
  const float xScale = Centred(r, at + 24, 0.01f), yScale = Centred(r, at + 26, 0.01f);
  const float rot = Centred(r, at + 28, 0.1f);
  const float pan = Unit(r, at + 30), div = Unit(r, at + 31), lev = Unit(r, at + 32);
  // The constructor takes div before pan, unlike the order in the message. A failed allocation
  // gives null, which AddSyncMapEntry reports.
  return PraxNew<SyncMapEntry>(start, trajectory, map, map2, bus, duration, repeats, xScale, yScale,
                               xOff, yOff, rot, div, pan, lev);
}

}  // namespace

int PRAX_sxNewSyncMapSubcue(const MIDISysEx* sysex) {
  SysexFieldReader r(*sysex);
  const int32 subcueID = (int32)r.Value7(6, 2);
  const int32 group = (int32)r.Value7(8, 2);
  const bool enabled = (r.Byte(10) & 1) != 0;
  const uint32 offset = PackedAt(r, 11);
  int32 count = (int32)r.Value7(15, 2);
  if (!r.Ok()) return 0;
  if (gDoc == nullptr) return _NoDoc();
  // A count that does not fit is cut to the whole entries the frame holds.
  const int32 present = (r.Limit() - kSyncMapHeader) / kSyncMapEntryBytes;
  if (count > present) count = present;
  SyncMap* map = nullptr;
  SyncMap* free = nullptr;
  // Without a subcue ID the map goes live under its group at once; otherwise it is kept in a new
  // subcue and takes effect when that is recalled.
  if (subcueID == kNoID) {
    map = free = PraxNew<SyncMap>(group, offset, enabled);
    if (map == nullptr) {
      Doc_PutSyncMapByID(group, nullptr);
      return _FailedToCreate("SyncMapSubcue");
    }
  } else {
    PV44SyncMapSubcue* s = NewSyncMapSubcue(subcueID, group, offset, enabled);
    if (s == nullptr) return _FailedToCreate("SyncMapSubcue");
    map = s->syncMap;
  }
  int result = 0;
  for (int32 k = 0; k < count; k++) {
    if (!map->AddSyncMapEntry(ReadSyncMapEntry(r, kSyncMapHeader + k * kSyncMapEntryBytes))) {
      // Entries read before the failure stay in the map, and a map without a subcue is still put
      // into the document below.
      result = _FailedToCreate("SyncMapSubcue");
      break;
    }
  }
  // Handed over last, so the group's previous map stays in the document while the new one is
  // filled.
  if (free != nullptr) Doc_PutSyncMapByID(group, free);
  return result;
}

}  // namespace prax
