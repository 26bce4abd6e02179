// LibraryTableColumns.cpp: the use-count column and sharing actions of the library tables.
#include "app/widgets/LibraryTableColumns.h"

#include "app/qtsupport/ClipboardTarget.h"

namespace vexo {

// The number carries the sign of whatever GetUseCount returns, whereas CompareUseCounts orders by
// the unsigned reading.
QString GetUseCountText(const VexoDBObject& object) { return QString::number(object.GetUseCount()); }

int CompareUseCounts(const VexoDBObject& a, const VexoDBObject& b) {
  // The casts decide the order: a count of -1 becomes 4294967295 and sorts above 5.
  const uint32 ua = static_cast<uint32>(a.GetUseCount());
  const uint32 ub = static_cast<uint32>(b.GetUseCount());
  return (ua < ub) ? -1 : ((ua > ub) ? 1 : 0);
}

void SetUseCountFromText(VexoDBObject& object, const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  // A failed parse still writes, so "abc" or empty text replaces the old count with 0.
  object.SetUseCount(ok ? v : 0);
}

uint32 AddSharingClipboardActions(uint32 actions) {
  // Without Delete the flags come back unchanged.
  if (actions & kClipboardActionDelete) {
    actions |= kClipboardActionUniquify | kClipboardActionShareify | kClipboardActionFilter;
  }
  return actions;
}

}  // namespace vexo
