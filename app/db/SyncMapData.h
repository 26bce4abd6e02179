// SyncMapData.h: the payload of a sync-map subcue (type 2; the data of the subcue's child node
// "scd", archived under the what code 'dbov'): a time-code offset, a group, an enabled flag and an
// ordered list of entries, each starting a trajectory between two spatial maps on a bus at a
// time-code position, with its duration, repetitions and shaping. The subcue editor, drag and drop
// and the publishing to the frames all read and write this archive.
//
// Time-code positions and durations are signed frame counts at 30 frames per second.
#ifndef VEXO_DB_SYNCMAPDATA_H
#define VEXO_DB_SYNCMAPDATA_H

#include "app/db/VexoDBObject.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"

namespace vexo {

// Archive field names of an entry.
extern const char* const SYNC_MAP_ENTRY_FIELD_ENABLED;     // "sme_act" (bool)
extern const char* const SYNC_MAP_ENTRY_FIELD_TIME;        // "sme_time" (int32)
extern const char* const SYNC_MAP_ENTRY_FIELD_TRAJECTORY;  // "sme_traj" (int32)
extern const char* const SYNC_MAP_ENTRY_FIELD_MAPS;        // "sme_map" (two int32 items)
extern const char* const SYNC_MAP_ENTRY_FIELD_BUS;         // "sme_bus" (int16)
extern const char* const SYNC_MAP_ENTRY_FIELD_DURATION;    // "sme_dur" (int32)
extern const char* const SYNC_MAP_ENTRY_FIELD_REPEATS;     // "sme_rep" (int32)
extern const char* const SYNC_MAP_ENTRY_FIELD_SHAPING;     // "sme_var" (eight float items)

// Archive field names of the payload.
extern const char* const SYNC_MAP_DATA_FIELD_GROUP;    // "smd_group" (int16)
extern const char* const SYNC_MAP_DATA_FIELD_OFFSET;   // "smd_offset" (int32)
extern const char* const SYNC_MAP_DATA_FIELD_ENABLED;  // "smd_enabled" (bool)
extern const char* const SYNC_MAP_DATA_FIELD_ENTRIES;  // "smd_e" (one Message per entry)

// Items of "sme_var", in archive order.
enum : uint32 {
  SYNC_MAP_SHAPING_X_SCALE = 0,
  SYNC_MAP_SHAPING_Y_SCALE,
  SYNC_MAP_SHAPING_X_OFFSET,
  SYNC_MAP_SHAPING_Y_OFFSET,
  SYNC_MAP_SHAPING_ROTATION,
  SYNC_MAP_SHAPING_DIVERGENCE,
  SYNC_MAP_SHAPING_PAN,
  SYNC_MAP_SHAPING_LEVEL,
  NUM_SYNC_MAP_SHAPING_VALUES
};

constexpr uint32 SYNC_MAP_ENTRY_NUM_MAPS = 2;

// SyncMapEntry: one record of a sync map, a plain value (copying never fails). Fields are public:
// the editor edits them directly.
class SyncMapEntry {
 public:
  // As InitValues().
  SyncMapEntry();

  // InitValues: enabled, time 0, trajectory 0, maps 0 and -1, bus 0, duration -1 (the
  // trajectory's own), one repetition, shaping 1, 1, 0, 0, 0, 0, 0, 1.
  void InitValues();

  // SetFromArchive: InitValues(), then each key that is present with the right type ("sme_bus"
  // as int16 only); each "sme_var" and "sme_map" item on its own, a missing item keeping its
  // default. Always B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive);

  // SaveToArchive: "sme_act" false only when disabled, the eight "sme_var" floats, both "sme_map"
  // values, "sme_dur", "sme_rep", "sme_time", "sme_traj" (int32) and "sme_bus" (int16), in that
  // order. B_ERROR at the first failed add (what was added stays).
  status_t SaveToArchive(korvel::Message& archive) const;

  // ToString: indent spaces, then "enabled=%i time=%s trj=%li map=%li/%li bus=%i dur=%li rep=%li
  // xScale=%f yScale=%f xOff=%f yOff=%f rot=%f div=%f pan=%f lev=%f", the time as time-code text
  // (empty for a negative time).
  korvel::String ToString(uint32 indent) const;

  bool operator==(const SyncMapEntry& other) const;
  bool operator!=(const SyncMapEntry& other) const { return !(*this == other); }

  bool enabled;
  int32 time;                             // start position
  int32 trajectoryID;                     // negative: none
  int32 mapIDs[SYNC_MAP_ENTRY_NUM_MAPS];  // negative: none
  int16 bus;                              // counted from 0
  int32 duration;                         // negative: the trajectory's own duration
  int32 repetitions;                      // 0: without end
  float shaping[NUM_SYNC_MAP_SHAPING_VALUES];
};

class SyncMapData;
using SyncMapDataRef = korvel::Ref<SyncMapData>;

// SyncMapData: the payload, reference counted (held through SyncMapDataRef and freed with its last
// reference). Not locked: one thread uses it at a time.
class SyncMapData : public korvel::RefCountable {
 public:
  // No entries, group 0, offset 0, enabled.
  SyncMapData();
  SyncMapData(const SyncMapData& other) = default;
  SyncMapData& operator=(const SyncMapData& other) = default;
  ~SyncMapData() override;

  // SetFromArchive: replaces everything by the archive's "smd_group" (missing or mistyped: 0),
  // "smd_offset" (0), "smd_enabled" (true) and the "smd_e" Messages from item 0 up to the first
  // missing one, each read with SyncMapEntry::SetFromArchive. The what code is not examined: the
  // subcue's header says which payload "scd" holds. B_ERROR, payload unchanged, only when the
  // entry list cannot be built for lack of memory (logged); otherwise B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive);

  // SaveToArchive: what code 'dbov', then "smd_group", "smd_offset" and "smd_enabled" always, then
  // per entry in order a fresh Message holding the entry, added under "smd_e". B_ERROR as soon as
  // a Message cannot be had or an add or an entry fails (the archive is left partly filled).
  status_t SaveToArchive(korvel::Message& archive) const;

  // ToString: each entry's text for indent followed by a newline, in order; "" without entries.
  korvel::String ToString(uint32 indent) const;

  // PrintToStream: "SyncMapData <address>: offset=<time code> groupID=<n> enabled=<0 or 1>
  // <count> entries", then " Entry <index>: [<entry text>]" per entry, on standard output.
  void PrintToStream() const;

  int16 GetGroupID() const { return _groupID; }
  void SetGroupID(int16 groupID) { _groupID = groupID; }
  int32 GetOffset() const { return _offset; }
  void SetOffset(int32 offset) { _offset = offset; }
  bool IsEnabled() const { return _enabled; }
  void SetEnabled(bool enabled) { _enabled = enabled; }

  // The entries, in the order in which they were added.
  const korvel::Queue<SyncMapEntry>& GetEntries() const { return _entries; }
  korvel::Queue<SyncMapEntry>& GetEntries() { return _entries; }

 private:
  int16 _groupID;
  int32 _offset;
  bool _enabled;
  korvel::Queue<SyncMapEntry> _entries;
};

}  // namespace vexo

#endif
