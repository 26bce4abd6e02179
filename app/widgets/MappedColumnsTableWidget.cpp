// MappedColumnsTableWidget.cpp: the base's column operations on the mapped column.
#include "app/widgets/MappedColumnsTableWidget.h"

#include <QKeySequence>
#include <QMenu>

#include "app/db/LastGeneratedIDToken.h"
#include "app/qtsupport/GUIFunctions.h"

namespace vexo {

// The qualified call binds to the base's version. An unqualified one would dispatch virtually,
// re-enter this override and recurse without end. The same holds for the overrides below.
QString MappedColumnsTableWidget::GetColumnName(uint32 col) const {
  return VexoTableWidget::GetColumnName(MapColumn(col));
}

bool MappedColumnsTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  return VexoTableWidget::IsColumnVisibleByDefault(MapColumn(col));
}

QString MappedColumnsTableWidget::GetTextForCell(uint32 col, int32 id,
                                                 const VexoDBObject& object) const {
  return VexoTableWidget::GetTextForCell(MapColumn(col), id, object);
}

Qt::Alignment MappedColumnsTableWidget::GetAlignmentForColumn(uint32 col) const {
  return VexoTableWidget::GetAlignmentForColumn(MapColumn(col));
}

Qt::TextElideMode MappedColumnsTableWidget::GetTextElideModeForColumn(uint32 col) const {
  return VexoTableWidget::GetTextElideModeForColumn(MapColumn(col));
}

QString MappedColumnsTableWidget::GetExpectedCellContents(uint32 col) const {
  return VexoTableWidget::GetExpectedCellContents(MapColumn(col));
}

// Only the column is translated; the row means the same in both numberings.
bool MappedColumnsTableWidget::IsCellEditable(uint32 row, uint32 col) const {
  return VexoTableWidget::IsCellEditable(row, MapColumn(col));
}

bool MappedColumnsTableWidget::IsColumnAlwaysEditable(uint32 col) const {
  return VexoTableWidget::IsColumnAlwaysEditable(MapColumn(col));
}

// The ids, objects and text pass through as they are, so a column that maps to a base column sorts
// by the base's rule for it.
int MappedColumnsTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                            const VexoDBObject& b, uint32 col,
                                            const QString* text) const {
  return VexoTableWidget::CompareFields(idA, a, idB, b, MapColumn(col), text);
}

status_t MappedColumnsTableWidget::UpdateObjectFromText(uint32 col, VexoDBObject& object,
                                                        const QString& text) {
  return VexoTableWidget::UpdateObjectFromText(MapColumn(col), object, text);
}

status_t MappedColumnsTableWidget::GetContextMenu(
    const korvel::Hashtable<int32, VexoDBObject*>& objects, int32 column,
    korvel::Hashtable<korvel::String, QString>& items, int32& current, const QPoint& pos) {
  // Checked before the cast, because a negative column would wrap to a huge unsigned number and be
  // handed to the mapping. In this case items and current are left untouched.
  if (column < 0) return korvel::B_ERROR;
  return VexoTableWidget::GetContextMenu(
      objects, static_cast<int32>(MapColumn(static_cast<uint32>(column))), items, current, pos);
}

QMenu* MappedColumnsTableWidget::CreateNewDuplicateDeleteMenu(const QString& newText,
                                                              const QString& duplicateText,
                                                              const QString& deleteText) {
  QMenu* menu = CreateEmptyControlMenu();
  // Callers get the menu object in the read-only case too, just without the three items.
  if (IsReadOnly()) return menu;
  (void)CreateNumberedMenuAction(menu, newText, this, SLOT(NewItemRequested()), QKeySequence(), 0,
                                 -1, false);
  (void)CreateNumberedMenuAction(menu, duplicateText, this, SLOT(DuplicateItemRequested()),
                                 QKeySequence(), 1, -1, false);
  menu->addSeparator();
  (void)CreateNumberedMenuAction(menu, deleteText, this, SLOT(DeleteItemRequested()),
                                 QKeySequence(), 2, -1, false);
  return menu;
}

// Builds the path in two steps: GetPathForID lays out the node path around a number, then that
// number is swapped for the token, so the path layout stays defined in one place.
korvel::String MappedColumnsTableWidget::GetNewObjectChildPath(const char* child) const {
  // A placeholder id that no base path holds, then replaced by the token.
  korvel::String path = GetPathForID(666) + "/" + child;
  const korvel::String base = GetBasePath();
  // Drops one trailing slash from the base path, so that "a/b/" and "a/b" both ask for the token
  // of "a/b".
  const korvel::String typePath(base.Cstr(), base.Length() - (base.EndsWith("/") ? 1 : 0));
  (void)path.Replace(korvel::String("666"), GetLastGeneratedIDTokenForType(typePath));
  return path;
}

uint32 MapTwoOwnColumnsAfterName(uint32 col) {
  if (col <= kTableColumnName) return col;
  // The two own columns shift the later base columns up by two, so 4 maps to 2 and 8 to 6.
  if ((col >= 4) && (col <= 8)) return col - 2;
  // Reached by 2 and 3, and also by 9 and above, so a table with further columns of its own gets
  // the base's defaults for them.
  return kTableColumnNotBase;
}

}  // namespace vexo
