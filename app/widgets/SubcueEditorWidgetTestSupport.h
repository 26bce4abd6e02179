// SubcueEditorWidgetTestSupport.h: for the subcue editor host's tests: the archives of a subcue's
// header, of its payload as the project stores them (deflated) and of a cue's entry that plays
// it, and a payload's int32 field.
#ifndef VEXO_WIDGETS_SUBCUEEDITORWIDGETTESTSUPPORT_H
#define VEXO_WIDGETS_SUBCUEEDITORWIDGETTESTSUPPORT_H

#include "app/db/VexoDBObject.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {

// A subcue header named name, of type and type string, locked when asked.
inline korvel::MessageRef SubcueHeaderArchive(const char* name, korvel::uint32 type,
                                              const char* typeString, bool locked = false) {
  VexoSubcueHeader header;
  (void)header.SetName(korvel::String(name));
  header.SetSubcueType(type);
  (void)header.SetTypeString(korvel::String(typeString));
  if (locked) header.ClearPermissionBit(VEXO_DB_PERMISSION_BIT_CHANGEABLE);
  korvel::MessageRef m(new korvel::Message);
  (void)header.SaveToArchive(*m);
  return m;
}

// A payload of type with "level" = level, as stored (deflated) unless plain.
inline korvel::MessageRef PayloadArchive(korvel::uint32 type, korvel::int32 level,
                                         bool plain = false) {
  korvel::MessageRef m(new korvel::Message(type));
  (void)m->AddInt32("level", level);
  return plain ? m : korvel::DeflateMessage(m, 6, true);
}

// The "level" of a payload as stored or plain; -1 when it has none.
inline korvel::int32 PayloadLevel(const korvel::MessageRef& stored) {
  const korvel::MessageRef m = korvel::InflateMessage(stored);
  korvel::int32 level = -1;
  if (m.IsValid()) (void)m->FindInt32("level", level);
  return level;
}

// A subcue entry of a cue that plays subcue subcueID.
inline korvel::MessageRef SubcueEntryArchive(korvel::int32 subcueID) {
  VexoSubcueEntry entry;
  entry.SetSubcueID(subcueID);
  korvel::MessageRef m(new korvel::Message);
  (void)entry.SaveToArchive(*m);
  return m;
}

}  // namespace testing
}  // namespace vexo

#endif
