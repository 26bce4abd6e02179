// ArchiveFields.h: reading one field of an object archive with the object classes' rule that a
// missing or mistyped field takes its default. Shared by the classes of this folder.
#ifndef VEXO_DB_ARCHIVEFIELDS_H
#define VEXO_DB_ARCHIVEFIELDS_H

#include "korvel/message/Message.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// Value 0 of the field, or dflt when it is missing or of another type.
inline korvel::int32 FindInt32Or(const korvel::Message& msg, const char* name, korvel::int32 dflt) {
  korvel::int32 v = dflt;
  return (msg.FindInt32(name, v) == korvel::B_NO_ERROR) ? v : dflt;
}
inline korvel::int64 FindInt64Or(const korvel::Message& msg, const char* name, korvel::int64 dflt) {
  korvel::int64 v = dflt;
  return (msg.FindInt64(name, v) == korvel::B_NO_ERROR) ? v : dflt;
}
inline korvel::int8 FindInt8Or(const korvel::Message& msg, const char* name, korvel::int8 dflt) {
  korvel::int8 v = dflt;
  return (msg.FindInt8(name, v) == korvel::B_NO_ERROR) ? v : dflt;
}
inline bool FindBoolOr(const korvel::Message& msg, const char* name, bool dflt) {
  bool v = dflt;
  return (msg.FindBool(name, v) == korvel::B_NO_ERROR) ? v : dflt;
}
inline float FindFloatOr(const korvel::Message& msg, const char* name, float dflt) {
  float v = dflt;
  return (msg.FindFloat(name, v) == korvel::B_NO_ERROR) ? v : dflt;
}

// Flags for a walk over a table that does not change during it: the iterator does not register
// with the table (HTIT_FLAG_NOREGISTER), which such a walk does not need.
constexpr korvel::uint32 kUnchangingTableWalk = 2;

// FindStringOrEmpty: out becomes value 0 of the string field, or the empty text when the field is
// missing or of another type. B_ERROR (out unchanged) only when the copy runs out of memory.
inline korvel::status_t FindStringOrEmpty(const korvel::Message& msg, const char* name,
                                          korvel::String& out) {
  const char* text = nullptr;
  if (msg.FindString(name, 0, text) != korvel::B_NO_ERROR) text = "";
  return out.SetCstr(text);
}

}  // namespace vexo

#endif
