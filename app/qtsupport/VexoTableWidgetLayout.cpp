// VexoTableWidgetLayout.cpp: the table's column arrangement kept in its owner's layout (widths,
// order, visibility, sort) and the display menu of the column header.
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/message/Message.h"

namespace vexo {

using korvel::Message;

static const char kLayoutWidths[] = "colwidth";
static const char kLayoutSortBy[] = "sortby";
static const char kLayoutAscending[] = "ascending";
static const char kLayoutOrder[] = "colord";
static const char kLayoutVisible[] = "colvis";

// Each field is a run of values indexed by column: entry c of "colwidth", "colord" and "colvis"
// belongs to column c, whatever its place on screen. The first failed add returns an error and
// leaves msg partly filled.
status_t VexoTableWidget::SaveLayoutToArchive(Message& msg) const {
  const QHeaderView* header = horizontalHeader();
  for (uint32 c = 0; c < _numColumns; c++) {
    // Qt reports 0 for a hidden column, so its former width is not saved.
    if (msg.AddInt32(kLayoutWidths, columnWidth(static_cast<int>(c))) != 0) return korvel::B_ERROR;
  }
  if (msg.AddInt32(kLayoutSortBy, _sortColumn) != 0) return korvel::B_ERROR;
  if (msg.AddBool(kLayoutAscending, _sortAscending) != 0) return korvel::B_ERROR;
  for (int s = 0; s < header->count(); s++) {
    // Stores the position of column s, not the column at position s: columns shown as 2, 0, 1 are
    // saved as 1, 2, 0.
    if (msg.AddInt32(kLayoutOrder, header->visualIndex(s)) != 0) return korvel::B_ERROR;
  }
  for (uint32 c = 0; c < _numColumns; c++) {
    if (msg.AddBool(kLayoutVisible, IsColumnVisible(c)) != 0) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Works field by field, so a missing or damaged one does not stop the rest.
status_t VexoTableWidget::SetLayoutFromArchive(const Message& msg) {
  QHeaderView* header = horizontalHeader();
  const int columns = static_cast<int>(_numColumns);

  // Order: the archived columns leftmost in their saved order, the others after them.
  std::vector<std::pair<int32, int>> order;  // (visual position, column)
  int32 pos = 0;
  for (int c = 0; msg.FindInt32(kLayoutOrder, static_cast<uint32>(c), pos) == 0; c++) {
    if (c < columns) order.emplace_back(pos, c);
  }
  // Positions are only compared, so negative, huge or repeated values still give a usable order;
  // equal ones stay in column order.
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<int32, int>& a, const std::pair<int32, int>& b) {
                     return a.first < b.first;
                   });
  // Each move puts a column at the far left, so going backwards leaves the first one leftmost.
  // Saved 1, 2, 0 sorts to columns 2, 0, 1; moving 1, then 0, then 2 to the front gives 2, 0, 1.
  // Columns without an entry are pushed right and keep their relative order.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    header->moveSection(header->visualIndex(it->second), 0);
  }

  // Widths, within what the header allows; a width below 1 is a hidden column's.
  uint32 type = 0;
  if (msg.GetInfo(kLayoutWidths, &type) == 0 && type == korvel::TYPE_CODE_INT32) {
    const int least = header->minimumSectionSize();
    const int most = header->maximumSectionSize();
    for (uint32 c = 0; c < _numColumns; c++) {
      int32 w = 0;
      if (msg.FindInt32(kLayoutWidths, c, w) != 0) {
        w = GetDefaultColumnWidth(c);
      } else if (w < 1) {
        w = 0;
      } else {
        w = std::min(std::max(w, static_cast<int32>(least)), static_cast<int32>(most));
      }
      SetColumnWidth(c, w);
    }
  }
  RegenerateColumnHeaders(false);

  int32 sortBy = 0;
  // A missing field means column 0, descending; an archived -1 falls outside the range below and
  // leaves the table with no sort column.
  if (msg.FindInt32(kLayoutSortBy, sortBy) != 0) sortBy = 0;
  bool ascending = false;
  if (msg.FindBool(kLayoutAscending, ascending) != 0) ascending = false;
  _sortColumn = -1;
  if (sortBy >= 0 && sortBy < columns) {
    SortColumn(sortBy, ascending);
  } else {
    header->setSortIndicatorShown(false);
  }

  bool visible = true;
  // Has to follow the widths: SetColumnVisible gives a shown column of width 0 its default, and a
  // 0 applied after that would stay.
  for (uint32 c = 0; msg.FindBool(kLayoutVisible, c, visible) == 0; c++) {
    if (c < _numColumns) SetColumnVisible(c, visible);
  }
  return korvel::B_NO_ERROR;
}

void VexoTableWidget::SetColumnVisible(uint32 col, bool visible) {
  if (col >= _numColumns) return;
  const int c = static_cast<int>(col);
  if (!visible) {
    setColumnHidden(c, true);
    return;
  }
  setColumnHidden(c, false);
  // Checked only after unhiding, because a hidden column reports 0 whatever its stored width.
  if (columnWidth(c) < 1) setColumnWidth(c, GetDefaultColumnWidth(col));
}

bool VexoTableWidget::IsColumnVisible(uint32 col) const {
  return col < _numColumns && !horizontalHeader()->isSectionHidden(static_cast<int>(col));
}

// ---------------------------------------------------------------------------------------------
// Display menu

void VexoTableWidget::PopulateDisplayMenu(VexoPopupMenu* menu) {
  // The item ID is the column number, which DisplayMenuItemChosen uses to toggle that column.
  for (uint32 c = 0; c < _numColumns; c++) {
    (void)menu->InsertItem(tr("Show") + QLatin1Char(' ') + GetColumnName(c), static_cast<int>(c),
                           true, IsColumnVisible(c));
  }
}

VexoPopupMenu* VexoTableWidget::OpenDisplayMenu(int defaultCol) {
  VexoPopupMenu* menu =
      new VexoPopupMenu(true, this, SLOT(DisplayMenuItemChosen(int, int, int)), this);
  PopulateDisplayMenu(menu);
  uint32 shown = 0;
  bool reordered = false;
  bool resized = false;
  for (uint32 c = 0; c < _numColumns; c++) {
    const int col = static_cast<int>(c);
    if (IsColumnVisible(c)) {
      shown++;
      // Only shown columns are compared; a hidden one reports 0 and would look resized.
      if (columnWidth(col) != GetDefaultColumnWidth(c)) resized = true;
    }
    if (horizontalHeader()->visualIndex(col) != col) reordered = true;
  }
  menu->InsertSeparator();
  (void)menu->InsertItem(tr("Show All Columns"), kDisplayMenuShowAll, shown < _numColumns);
  (void)menu->InsertItem(tr("Hide All Columns"), kDisplayMenuHideAll, shown > 0);
  menu->InsertSeparator();
  (void)menu->InsertItem(tr("Reset Column Order"), kDisplayMenuResetOrder, reordered);
  (void)menu->InsertItem(tr("Reset Column Widths"), kDisplayMenuResetWidths, resized);
  // The menu deletes itself after a choice; closed without one it would stay a hidden child.
  connect(menu, &QMenu::aboutToHide, menu, [menu] {
    // Waits for the event loop so that hiding can finish first. With the menu as context, the call
    // is dropped if the menu is already gone.
    QTimer::singleShot(0, menu, [menu] {
      if (!menu->isVisible()) menu->deleteLater();
    });
  });
  menu->Go(0, 0, defaultCol);
  return menu;
}

bool VexoTableWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == horizontalHeader() && event->type() == QEvent::ContextMenu) {
    // The position is relative to the header, and logicalIndexAt gives -1 where there is no
    // column.
    const auto* e = static_cast<QContextMenuEvent*>(event);
    (void)OpenDisplayMenu(horizontalHeader()->logicalIndexAt(e->pos()));
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

void VexoTableWidget::DisplayMenuItemChosen(int, int, int menuItemID) {
  QHeaderView* header = horizontalHeader();
  switch (menuItemID) {
    case kDisplayMenuShowAll:
    case kDisplayMenuHideAll:
      for (uint32 c = 0; c < _numColumns; c++) SetColumnVisible(c, menuItemID == kDisplayMenuShowAll);
      break;
    case kDisplayMenuResetOrder:
      // Going up, each step fixes position c and shifts only sections to its right: 2, 0, 1
      // becomes 0, 2, 1 and then 0, 1, 2.
      for (int c = 0; c < static_cast<int>(_numColumns); c++) {
        header->moveSection(header->visualIndex(c), c);
      }
      break;
    case kDisplayMenuResetWidths:
      for (int c = static_cast<int>(_numColumns) - 1; c >= 0; c--) {
        // Hidden columns are skipped, matching the check that enables the item.
        if (IsColumnVisible(static_cast<uint32>(c))) {
          setColumnWidth(c, GetDefaultColumnWidth(static_cast<uint32>(c)));
        }
      }
      break;
    default:
      if (menuItemID >= 0 && menuItemID < static_cast<int>(_numColumns)) {
        SetColumnVisible(static_cast<uint32>(menuItemID),
                         !IsColumnVisible(static_cast<uint32>(menuItemID)));
      }
      break;
  }
  // Emitted for every choice, even an ID that matches no column and changes nothing.
  emit TableLayoutChanged();
}

}  // namespace vexo
