// VexoCueEntry.h: one entry of a cue list ('dboc'): the cue it plays and how it is triggered.
// Entries are the child nodes of their cue list's node.
#ifndef VEXO_DB_VEXOCUEENTRY_H
#define VEXO_DB_VEXOCUEENTRY_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names (all int32, always written, in this order).
extern const char* const VEXO_CUE_ENTRY_FIELD_CUE_ID;          // "ce_cueid"
extern const char* const VEXO_CUE_ENTRY_FIELD_TIME_STAMP;      // "ce_timestamp"
extern const char* const VEXO_CUE_ENTRY_FIELD_AUTO_FOLLOW_ID;  // "ce_afid"
extern const char* const VEXO_CUE_ENTRY_FIELD_DELAY;           // "ce_delay"
extern const char* const VEXO_CUE_ENTRY_FIELD_TRIGGER;         // "ce_trig"

// Auto-follow IDs that name no entry.
constexpr int32 VEXO_CUE_ENTRY_AUTO_FOLLOW_NONE = -1;
constexpr int32 VEXO_CUE_ENTRY_AUTO_FOLLOW_NEXT = -2;  // shown "Next"

// Trigger modes ("ce_trig"); any other value is kept as it is and shown "???".
enum : int32 {
  VEXO_CUE_TRIGGER_MANUAL = 0,           // "Manual"
  VEXO_CUE_TRIGGER_AUTO_FOLLOW = 1,      // "Auto Follow"
  VEXO_CUE_TRIGGER_TC_FORWARD_ONLY = 2,  // "TC-Fwd ONLY"
  VEXO_CUE_TRIGGER_TIME_CODE = 3,        // "Time Code"
};

// The auto-follow delay of a newly made entry, in milliseconds. An archive without "ce_delay"
// reads as 0, not as this.
constexpr uint32 VEXO_CUE_ENTRY_NEW_DELAY = 1000;

// VexoCueEntry: a value class without times.
class VexoCueEntry : public VexoDBObject {
 public:
  // Cue -1, time stamp 0, auto-follow -1, delay 1000 ms, trigger mode 0.
  VexoCueEntry();
  VexoCueEntry(const VexoCueEntry& other) = default;
  VexoCueEntry& operator=(const VexoCueEntry& other) = default;
  ~VexoCueEntry() override;

  // SaveToArchive: the base part, then all five fields. B_ERROR at the first failed addition.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, entry unchanged, when the base refuses the archive; otherwise each
  // field, missing or mistyped ones as cue -1, time stamp 0, auto-follow -1, delay 0, mode 0.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_CUE_ENTRY; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoCueEntry"; }

  // IsEqualTo: another entry (or a derived class) with equal base fields and all five fields.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " cueID=[%1] timeStampFrames=[%2] autoFollowID=[%3]
  // autoFollowDelay=[%4] triggerMode=[%5]".
  korvel::String ToString() const override;

  // GetTriggerModeName: "Manual", "Auto Follow", "TC-Fwd ONLY", "Time Code", or "???".
  static const char* GetTriggerModeName(int32 mode);

  int32 GetCueID() const { return _cueID; }
  void SetCueID(int32 id) { _cueID = id; }
  // Time-code position as frames at 30 frames per second; used by modes 2 and 3.
  uint32 GetTimeStampFrames() const { return _timeStamp; }
  void SetTimeStampFrames(uint32 frames) { _timeStamp = frames; }
  int32 GetAutoFollowID() const { return _autoFollowID; }
  void SetAutoFollowID(int32 id) { _autoFollowID = id; }
  uint32 GetAutoFollowDelay() const { return _delay; }
  void SetAutoFollowDelay(uint32 millis) { _delay = millis; }
  int32 GetTriggerMode() const { return _trigger; }
  void SetTriggerMode(int32 mode) { _trigger = mode; }

 private:
  int32 _cueID;
  uint32 _timeStamp;
  int32 _autoFollowID;
  uint32 _delay;
  int32 _trigger;
};

}  // namespace vexo

#endif
