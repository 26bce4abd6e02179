/*
 * Archives, compares and prints a reference to a subcue together with its wait time. Saving writes
 * a member only when it carries information, and loading turns an absent field into "none" or no
 * wait. Values outside the written range are therefore normalized by a round trip rather than
 * kept.
 */
#include "app/db/VexoSubcueEntry.h"

namespace vexo {

const char* const VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID = "se_scid";
const char* const VEXO_SUBCUE_ENTRY_FIELD_WAIT_TIME = "se_wt";

VexoSubcueEntry::VexoSubcueEntry() : _subcueID(-1), _waitTime(0.0f) {}

VexoSubcueEntry::~VexoSubcueEntry() = default;

status_t VexoSubcueEntry::SaveToArchive(korvel::Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Zero is a real ID and is written. Any negative ID is left out, so -5 comes back as -1.
  if (_subcueID >= 0 &&
      archive.AddInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, _subcueID) != B_NO_ERROR) {
    return B_ERROR;
  }
  // A NaN also fails this test and is left out, so it reads back as 0.
  if (_waitTime > 0.0f &&
      archive.AddFloat(VEXO_SUBCUE_ENTRY_FIELD_WAIT_TIME, _waitTime) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoSubcueEntry::SetFromArchive(const korvel::Message& archive) {
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  if (archive.FindInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, _subcueID) != B_NO_ERROR) {
    _subcueID = -1;
  }
  if (archive.FindFloat(VEXO_SUBCUE_ENTRY_FIELD_WAIT_TIME, _waitTime) != B_NO_ERROR) {
    _waitTime = 0.0f;
  }
  return B_NO_ERROR;
}

bool VexoSubcueEntry::IsEqualTo(const VexoDBObject& other) const {
  const VexoSubcueEntry* e = dynamic_cast<const VexoSubcueEntry*>(&other);
  // Since equality is exact, an entry with a wait of -0.5 does not equal its own copy read from an
  // archive, which has 0.
  return e != nullptr && VexoDBObject::IsEqualTo(other) && _subcueID == e->_subcueID &&
         _waitTime == e->_waitTime;
}

korvel::String VexoSubcueEntry::ToString() const {
  return VexoDBObject::ToString() + korvel::String(" subcueID=[%1] waitTime=[%2]")
                                        .Arg(_subcueID, "%li")
                                        .Arg(static_cast<double>(_waitTime), "%f");
}

}  // namespace vexo
