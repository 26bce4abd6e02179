/*
 * Keeps a list of sync map entries with a group, an offset and an enabled flag, and converts them
 * to and from message archives and text. SyncMapData writes each entry as a nested message, in
 * list order, and reads them back by index until none is left. An entry resets itself to defaults
 * before reading, so fields missing from an archive get known values. Saving stops at the first
 * failed addition and may leave the archive partly filled, so an archive is usable only after
 * B_NO_ERROR.
 */
#include "app/db/SyncMapData.h"

#include <cstdio>

#include "app/util/SMPTETimeCode.h"

namespace vexo {

// These names are the keys in stored archives; with a changed name, the value in an existing
// archive is no longer found and the default is used without an error.
const char* const SYNC_MAP_ENTRY_FIELD_ENABLED = "sme_act";
const char* const SYNC_MAP_ENTRY_FIELD_TIME = "sme_time";
const char* const SYNC_MAP_ENTRY_FIELD_TRAJECTORY = "sme_traj";
const char* const SYNC_MAP_ENTRY_FIELD_MAPS = "sme_map";
const char* const SYNC_MAP_ENTRY_FIELD_BUS = "sme_bus";
const char* const SYNC_MAP_ENTRY_FIELD_DURATION = "sme_dur";
const char* const SYNC_MAP_ENTRY_FIELD_REPEATS = "sme_rep";
const char* const SYNC_MAP_ENTRY_FIELD_SHAPING = "sme_var";

const char* const SYNC_MAP_DATA_FIELD_GROUP = "smd_group";
const char* const SYNC_MAP_DATA_FIELD_OFFSET = "smd_offset";
const char* const SYNC_MAP_DATA_FIELD_ENABLED = "smd_enabled";
const char* const SYNC_MAP_DATA_FIELD_ENTRIES = "smd_e";

// Positions match those of shaping and of the repeated floats in the archive, so the order here is
// tied to the stored format.
static const float kDefaultShaping[NUM_SYNC_MAP_SHAPING_VALUES] = {1.0f, 1.0f, 0.0f, 0.0f,
                                                                   0.0f, 0.0f, 0.0f, 1.0f};

SyncMapEntry::SyncMapEntry() { InitValues(); }

// Shared by the constructor and SetFromArchive, so a new entry and one read from an empty archive
// are equal.
void SyncMapEntry::InitValues() {
  enabled = true;
  time = 0;
  trajectoryID = 0;
  mapIDs[0] = 0;
  mapIDs[1] = -1;
  bus = 0;
  duration = -1;
  repetitions = 1;
  for (uint32 i = 0; i < NUM_SYNC_MAP_SHAPING_VALUES; i++) shaping[i] = kDefaultShaping[i];
}

status_t SyncMapEntry::SetFromArchive(const korvel::Message& archive) {
  // Must come before the reads: otherwise a missing field would keep the value of whatever the
  // entry held before.
  InitValues();
  // Each Find leaves its target as it was when the key is missing or of another type.
  (void)archive.FindBool(SYNC_MAP_ENTRY_FIELD_ENABLED, enabled);
  (void)archive.FindInt32(SYNC_MAP_ENTRY_FIELD_DURATION, duration);
  (void)archive.FindInt32(SYNC_MAP_ENTRY_FIELD_REPEATS, repetitions);
  (void)archive.FindInt32(SYNC_MAP_ENTRY_FIELD_TIME, time);
  (void)archive.FindInt32(SYNC_MAP_ENTRY_FIELD_TRAJECTORY, trajectoryID);
  (void)archive.FindInt16(SYNC_MAP_ENTRY_FIELD_BUS, bus);
  // The values are repetitions of one field, found by position. If only three are stored,
  // positions 3 to 7 keep their defaults 0, 0, 0, 0 and 1.
  for (uint32 i = 0; i < NUM_SYNC_MAP_SHAPING_VALUES; i++) {
    (void)archive.FindFloat(SYNC_MAP_ENTRY_FIELD_SHAPING, i, shaping[i]);
  }
  for (uint32 i = 0; i < SYNC_MAP_ENTRY_NUM_MAPS; i++) {
    (void)archive.FindInt32(SYNC_MAP_ENTRY_FIELD_MAPS, i, mapIDs[i]);
  }
  return B_NO_ERROR;
}

status_t SyncMapEntry::SaveToArchive(korvel::Message& archive) const {
  // Only false is written, because InitValues gives true when the field is missing.
  if (!enabled && archive.AddBool(SYNC_MAP_ENTRY_FIELD_ENABLED, false) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Added in index order, as SetFromArchive assigns them by position; skipping a default value
  // would shift the later ones.
  for (float value : shaping) {
    if (archive.AddFloat(SYNC_MAP_ENTRY_FIELD_SHAPING, value) != B_NO_ERROR) return B_ERROR;
  }
  for (int32 id : mapIDs) {
    if (archive.AddInt32(SYNC_MAP_ENTRY_FIELD_MAPS, id) != B_NO_ERROR) return B_ERROR;
  }
  // The chain stops at the first addition that fails.
  if (archive.AddInt32(SYNC_MAP_ENTRY_FIELD_DURATION, duration) != B_NO_ERROR ||
      archive.AddInt32(SYNC_MAP_ENTRY_FIELD_REPEATS, repetitions) != B_NO_ERROR ||
      archive.AddInt32(SYNC_MAP_ENTRY_FIELD_TIME, time) != B_NO_ERROR ||
      archive.AddInt32(SYNC_MAP_ENTRY_FIELD_TRAJECTORY, trajectoryID) != B_NO_ERROR ||
      archive.AddInt16(SYNC_MAP_ENTRY_FIELD_BUS, bus) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

korvel::String SyncMapEntry::ToString(uint32 indent) const {
  // The widest line: eight floats of at most 48 characters each plus the integers and labels.
  char buf[1024];
  (void)snprintf(buf, sizeof(buf),
                 "enabled=%i time=%s trj=%li map=%li/%li bus=%i dur=%li rep=%li xScale=%f "
                 "yScale=%f xOff=%f yOff=%f rot=%f div=%f pan=%f lev=%f",
                 enabled ? 1 : 0, SMPTEToString(time).Cstr(), static_cast<long>(trajectoryID),
                 static_cast<long>(mapIDs[0]), static_cast<long>(mapIDs[1]), static_cast<int>(bus),
                 static_cast<long>(duration), static_cast<long>(repetitions),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_X_SCALE]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_Y_SCALE]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_X_OFFSET]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_Y_OFFSET]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_ROTATION]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_DIVERGENCE]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_PAN]),
                 static_cast<double>(shaping[SYNC_MAP_SHAPING_LEVEL]));
  return korvel::String(buf).Prepend(" ", indent);
}

// Compares every field that is archived. The floats are compared exactly, without tolerance, so a
// NaN makes an entry unequal even to itself.
bool SyncMapEntry::operator==(const SyncMapEntry& other) const {
  if (enabled != other.enabled || time != other.time || trajectoryID != other.trajectoryID ||
      bus != other.bus || duration != other.duration || repetitions != other.repetitions) {
    return false;
  }
  for (uint32 i = 0; i < SYNC_MAP_ENTRY_NUM_MAPS; i++) {
    if (mapIDs[i] != other.mapIDs[i]) return false;
  }
  for (uint32 i = 0; i < NUM_SYNC_MAP_SHAPING_VALUES; i++) {
    if (shaping[i] != other.shaping[i]) return false;
  }
  return true;
}

// The same defaults that SetFromArchive uses for missing fields; keep the two in step.
SyncMapData::SyncMapData() : _groupID(0), _offset(0), _enabled(true) {}

SyncMapData::~SyncMapData() = default;

status_t SyncMapData::SetFromArchive(const korvel::Message& archive) {
  // The entries are read aside first: an entry that cannot be appended for lack of memory must
  // not vanish from a payload that then reports success.
  korvel::Queue<SyncMapEntry> entries;
  for (uint32 i = 0;; i++) {
    korvel::MessageRef entryArchive;
    // The first index without a message ends the list; no count is stored.
    if (archive.FindMessage(SYNC_MAP_DATA_FIELD_ENTRIES, i, entryArchive) != B_NO_ERROR) break;
    SyncMapEntry entry;
    // A null message still adds an entry with default values, so the entries after it keep their
    // positions.
    if (entryArchive.IsValid()) (void)entry.SetFromArchive(*entryArchive);
    if (entries.AddTail(entry) != B_NO_ERROR) return B_ERROR;
  }
  // With the room made first, the assignment below cannot fail half way.
  if (_entries.EnsureSize(entries.GetNumItems()) != B_NO_ERROR) return B_ERROR;
  _entries = entries;
  // A failed find would leave the value from an earlier archive in place, so each default is set
  // explicitly. This happens after the last step that can fail, so on B_ERROR the group, offset
  // and flag are unchanged.
  if (archive.FindInt16(SYNC_MAP_DATA_FIELD_GROUP, _groupID) != B_NO_ERROR) _groupID = 0;
  if (archive.FindInt32(SYNC_MAP_DATA_FIELD_OFFSET, _offset) != B_NO_ERROR) _offset = 0;
  if (archive.FindBool(SYNC_MAP_DATA_FIELD_ENABLED, _enabled) != B_NO_ERROR) _enabled = true;
  return B_NO_ERROR;
}

status_t SyncMapData::SaveToArchive(korvel::Message& archive) const {
  // Marks the archive with the payload's type code, the one the payload type table lists for
  // "SyncMap".
  archive.what = VEXO_DB_TYPE_SYNC_MAP_DATA;
  if (archive.AddInt16(SYNC_MAP_DATA_FIELD_GROUP, _groupID) != B_NO_ERROR ||
      archive.AddInt32(SYNC_MAP_DATA_FIELD_OFFSET, _offset) != B_NO_ERROR ||
      archive.AddBool(SYNC_MAP_DATA_FIELD_ENABLED, _enabled) != B_NO_ERROR) {
    return B_ERROR;
  }
  for (uint32 i = 0; i < _entries.GetNumItems(); i++) {
    // Each entry needs a message of its own, because the entries use the same field names.
    korvel::MessageRef entryArchive = korvel::GetMessageFromPool(0);
    if (!entryArchive.IsValid() || _entries[i].SaveToArchive(*entryArchive) != B_NO_ERROR ||
        archive.AddMessage(SYNC_MAP_DATA_FIELD_ENTRIES, entryArchive) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  return B_NO_ERROR;
}

// Gives one line per entry, each ending in a newline, and an empty text without entries. Group,
// offset and flag are not included; PrintToStream shows those.
korvel::String SyncMapData::ToString(uint32 indent) const {
  korvel::String text;
  for (uint32 i = 0; i < _entries.GetNumItems(); i++) {
    text += _entries[i].ToString(indent);
    text += '\n';
  }
  return text;
}

// The group is widened to int and then printed as unsigned, so a group of -1 appears as
// 4294967295.
void SyncMapData::PrintToStream() const {
  printf("SyncMapData %p: offset=%s groupID=%u enabled=%i %lu entries\n",
         static_cast<const void*>(this), SMPTEToString(_offset).Cstr(),
         static_cast<unsigned>(static_cast<int>(_groupID)), _enabled ? 1 : 0,
         static_cast<unsigned long>(_entries.GetNumItems()));
  for (uint32 i = 0; i < _entries.GetNumItems(); i++) {
    // The temporary string lives until printf returns, so its Cstr pointer stays valid for the
    // call.
    printf(" Entry %lu: [%s]\n", static_cast<unsigned long>(i), _entries[i].ToString(0).Cstr());
  }
}

}  // namespace vexo
