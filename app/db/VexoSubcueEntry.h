// VexoSubcueEntry.h: the item stored as each child of a cue node ('dbof'): a reference to one
// subcue by ID and the wait between the cue's recall and the subcue's. Several cues may refer to
// the same subcue; the project filter and the cue tables find them by "se_scid".
#ifndef VEXO_DB_VEXOSUBCUEENTRY_H
#define VEXO_DB_VEXOSUBCUEENTRY_H

#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID;  // "se_scid" (int32)
extern const char* const VEXO_SUBCUE_ENTRY_FIELD_WAIT_TIME;  // "se_wt" (float)

// VexoSubcueEntry: a value class without times.
class VexoSubcueEntry : public VexoDBObject {
 public:
  // Subcue ID -1 (none), wait time 0.
  VexoSubcueEntry();
  VexoSubcueEntry(const VexoSubcueEntry& other) = default;
  VexoSubcueEntry& operator=(const VexoSubcueEntry& other) = default;
  ~VexoSubcueEntry() override;

  // SaveToArchive: the base fields and what code, then "se_scid" when the ID is 0 or more and
  // "se_wt" when the wait time is above 0 (a negative wait is never written, so it reads back as
  // 0). B_ERROR at the first failed add (what was added stays).
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, entry unchanged, when the base refuses the archive's what code;
  // otherwise the base fields, "se_scid" (missing or mistyped: -1) and "se_wt" (missing or
  // mistyped: 0), and B_NO_ERROR.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_SUBCUE_ENTRY; }
  bool SupportsCreationDate() const override { return false; }
  const char* GetClassName() const override { return "VexoSubcueEntry"; }

  // IsEqualTo: another entry (or a derived class) with equal base fields, IDs and wait times
  // (exact float comparison).
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " subcueID=[<n>] waitTime=[<%f>]".
  korvel::String ToString() const override;

  // The referenced subcue's ID; negative means none.
  int32 GetSubcueID() const { return _subcueID; }
  void SetSubcueID(int32 id) { _subcueID = id; }
  // Seconds between the cue's recall and this subcue's.
  float GetWaitTime() const { return _waitTime; }
  void SetWaitTime(float seconds) { _waitTime = seconds; }

 private:
  int32 _subcueID;
  float _waitTime;
};

}  // namespace vexo

#endif
