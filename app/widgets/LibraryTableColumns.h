// LibraryTableColumns.h: what the cue library and the subcue library tables share: the "Refs"
// column, which shows the use count the project server keeps for an object, and the Edit menu's
// sharing actions that go with Delete.
#ifndef VEXO_WIDGETS_LIBRARYTABLECOLUMNS_H
#define VEXO_WIDGETS_LIBRARYTABLECOLUMNS_H

#include <QString>

#include "app/db/VexoDBObject.h"

namespace vexo {

// The use count in decimal.
QString GetUseCountText(const VexoDBObject& object);
// -1, 0 or 1 as a's use count, read unsigned, is below, equal to or above b's.
int CompareUseCounts(const VexoDBObject& a, const VexoDBObject& b);
// The trimmed text as a decimal number, 0 when it is none.
void SetUseCountFromText(VexoDBObject& object, const QString& text);
// actions with Uniquify, Shareify and Filter added when Delete is among them.
uint32 AddSharingClipboardActions(uint32 actions);

}  // namespace vexo

#endif
