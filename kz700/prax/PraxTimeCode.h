// PraxTimeCode.h: what incoming time code drives. The chase fires the cue list entries of
// time-code trigger modes as the time code passes them; sync maps (timetables of trajectory
// starts) move trajectory players to where the time code says they are, and stop them once
// the time code has not fed them for two seconds. Packed time code counts frames at 30 a
// second; node time counts 1/9375 seconds.
#ifndef KZ700_PRAX_PRAXTIMECODE_H
#define KZ700_PRAX_PRAXTIMECODE_H

#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxQueue.h"
#include "kz700/subsys/MTC.h"

struct MIDISubSystem;
struct MIDISubSystemManager;

namespace prax {

class PV44CueListPlayer;

class SyncMapEntry {
 public:
  SyncMapEntry(uint32 startTime, int32 trajectoryID, int32 mapID, int32 map2ID, int32 bus,
               int32 duration, int32 repeats, float xScale, float yScale, float xOff, float yOff,
               float rot, float div, float pan, float lev)
      : startTime(startTime), trajectoryID(trajectoryID), mapID(mapID), map2ID(map2ID), bus(bus),
        duration(duration), repeats(repeats), xScale(xScale), yScale(yScale), xOff(xOff),
        yOff(yOff), rot(rot), div(div), pan(pan), lev(lev) {}

  // GetDuration: the node time of one pass (the trajectory's length without a duration).
  float GetDuration(int32 rate, bool dropFrame) const;
  // GetOffsetAt: the position within the current pass, -1 before the start or once finished;
  // *repeatsLeft 0 means no limit.
  float GetOffsetAt(float offsetNodeTime, float nowNodeTime, int32 rate, bool dropFrame,
                    int32* repeatsLeft) const;
  uint32 GetMillisSinceUpdate() const { return millisSinceUpdate; }
  void SetMillisSinceUpdate(uint32 ms) { millisSinceUpdate = ms; }

  uint32 startTime;
  int32 trajectoryID, mapID, map2ID, bus;
  int32 duration;  // packed; -1 the trajectory's own length
  int32 repeats;   // 0 or less: no limit
  float xScale, yScale, xOff, yOff, rot, div, pan, lev;
  uint32 millisSinceUpdate = 1000000;
};

class SyncMap {
 public:
  SyncMap(int32 groupID, uint32 offset, bool enabled) : groupID(groupID), offset(offset), enabled(enabled) {}
  ~SyncMap();
  SyncMap(const SyncMap&) = delete;
  SyncMap& operator=(const SyncMap&) = delete;
  // Copy: a deep copy, or null without memory.
  SyncMap* Copy() const;
  bool GetEnabled() const { return enabled; }
  void SetEnabled(bool on) { enabled = on; }
  int32 GetGroupID() const { return groupID; }
  uint32 GetOffset() const { return offset; }
  uint32 CountEntries() const { return entries.GetNumItems(); }
  SyncMapEntry* GetEntry(uint32 index) const {
    return index < entries.GetNumItems() ? static_cast<SyncMapEntry*>(entries[index]) : nullptr;
  }
  // AddSyncMapEntry: appends and owns the entry; false (the entry freed) without memory.
  bool AddSyncMapEntry(SyncMapEntry* entry);

  int32 groupID;
  uint32 offset;
  bool enabled;
  JQueue entries{3};
};

struct PV44SyncMapSubcue : pv44subcue {
  ~PV44SyncMapSubcue();
  SyncMap* syncMap = nullptr;
};

// NewSyncMapSubcue: stored under its ID (replacing a subcue there) with a new map; null after
// _FailedToCreate.
PV44SyncMapSubcue* NewSyncMapSubcue(int32 id, int32 groupID, uint32 offset, bool enabled);
// SyncMap_Recall: a copy of the subcue's map becomes its group's active map.
void SyncMap_Recall(PV44CueListPlayer* player, pv44subcueentry* entry);

uint32 PackSMPTE(uint32 hours, uint32 minutes, uint32 seconds, uint32 frames);
void UnpackSMPTE(uint32 packed, uint32* hours, uint32* minutes, uint32* seconds, uint32* frames);
// SMPTEToNodeTime: rate in hundredths of frames a second (2400, 2500, 2997, 3000).
float SMPTEToNodeTime(uint32 packed, int32 rate, bool dropFrame);

extern MTC PRAX_MTC;
extern int32 PRAX_MTC_Prev;
extern int32 PRAX_MTC_Master_Enable;
extern int32 PRAX_MTC_SyncMap_Enable;
void PRAX_MTC_Init();

// PRAXSUB_Time: every decoded time code; null when time code stopped or jumped.
void PRAXSUB_Time(MIDISubSystem* context, MIDISubSystemManager* manager, const MTC* timeCode);
// PRAX_HostTimeCode: the host protocol's time code (its command 11): rate code at byte 11,
// hours to quarter frame at 12 to 16, flags at 17 and 18; false for a short frame.
bool PRAX_HostTimeCode(MIDISubSystemManager* manager, const MIDISysEx* sysex);
void SetCueListPlayerTimeCodeEnabled(PV44CueListPlayer* player, bool enabled);
void PRAX_sxTimeCodeIn(MIDISubSystemManager* manager, const MTC* timeCode);
void PRAX_sxMTCCueEntryRecalled(MIDISubSystemManager* manager, pv44cueentry* entry);

void DelayedUpdateSyncMapsTime(int32 packed, int32 rateCode, bool running);
void UpdateSyncMapsTime(int32 packed, int32 rateCode, bool running);
// TimeoutSyncMaps: the mixer tick's ageing of the active sync maps.
void TimeoutSyncMaps(uint32 elapsedMilliseconds);

// The cue list commands of this file: 93 time code on players, 101 a sync map.
int PRAX_sxMTCEnable(const MIDISysEx* sysex);
int PRAX_sxNewSyncMapSubcue(const MIDISysEx* sysex);
// PRAX_SetSyncMapsEnabled: by group (count above 1), one map (count 1) or none (count 0).
void PRAX_SetSyncMapsEnabled(int32 first, int32 count, bool enable);

}  // namespace prax

#endif
