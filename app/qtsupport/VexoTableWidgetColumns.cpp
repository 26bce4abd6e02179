// VexoTableWidgetColumns.cpp: the base columns (names, width templates, texts, alignment,
// elision), the comparisons that sort the rows and answer the select dialog's filters, the sort,
// cell colours and repaint requests.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableWidget.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {

using korvel::Hashtable;

namespace {

// Byte-wise comparison of the lower-cased texts, without copying either.
int CompareIgnoringCase(const korvel::String& a, const korvel::String& b) {
  // Read as unsigned because tolower is undefined for negative values other than EOF, which bytes
  // above 127 would give as plain char.
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a.Cstr());
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b.Cstr());
  for (;; pa++, pb++) {
    const int ca = tolower(*pa);
    const int cb = tolower(*pb);
    // The difference gives the order: "abc" against "ABD" ends in 'c' - 'd' = -1. A text that ends
    // early meets a 0 and so sorts before its longer form.
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

// Compares rather than subtracts, so that distant ids or 64-bit times can't overflow, and serves
// bool too, with false before true.
template <typename T>
int Compare3(T a, T b) {
  return (a < b) ? -1 : ((b < a) ? 1 : 0);
}

// Whether the set of pattern starting after "[" holds c; end gets the index after "]", or -1
// when the set is not closed (then "[" stands for itself).
bool MatchSet(const QString& pattern, int start, QChar c, int& end) {
  // On entry start is the index after "[". The caller must look at end before it uses the result,
  // as an unclosed set also returns false.
  int i = start;
  bool negate = false;
  // A leading "!" or "^" turns the set round: "[!abc]" holds every character but those three.
  if (i < pattern.size() && (pattern[i] == QLatin1Char('!') || pattern[i] == QLatin1Char('^'))) {
    negate = true;
    i++;
  }
  bool found = false;
  bool first = true;
  for (; i < pattern.size(); i++) {
    // A "]" in first place is a member and does not close the set, so "[]a]" holds "]" and "a".
    // The same goes for the place after a "!".
    if (pattern[i] == QLatin1Char(']') && !first) {
      end = i + 1;
      return found != negate;
    }
    first = false;
    const QChar lo = pattern[i];
    // A "-" makes a range only with a character on both sides. In "[a-]" it stands for itself, so
    // the set holds "a" and "-".
    if (i + 2 < pattern.size() && pattern[i + 1] == QLatin1Char('-') &&
        pattern[i + 2] != QLatin1Char(']')) {
      const QChar hi = pattern[i + 2];
      if (c >= lo && c <= hi) found = true;
      // Together with the loop's own step this passes all three characters of the range.
      i += 2;
    } else if (c == lo) {
      found = true;
    }
  }
  end = -1;
  return false;
}

// Whether all of text matches pattern: "*" any text, "?" one character, "[...]" a set. Both are
// lower-cased by the caller. Backtracks only to the last "*", so the work stays linear in
// practice and bounded by the product of the lengths.
bool WildcardMatch(const QString& pattern, const QString& text) {
  // starP is the place of the last "*" seen, or -1, and starT the text position up to which that
  // "*" has taken characters. For "a*c" and "abcbc" the "c" first matches at index 2 but text is
  // left over, so the "*" takes more until the last "c" fits.
  int p = 0, t = 0, starP = -1, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const QChar pc = pattern[p];
      if (pc == QLatin1Char('*')) {
        // The "*" starts out matching nothing; it grows only when what follows fails.
        starP = p++;
        starT = t;
        continue;
      }
      if (pc == QLatin1Char('?')) {
        p++;
        t++;
        continue;
      }
      if (pc == QLatin1Char('[')) {
        int end = -1;
        const bool in = MatchSet(pattern, p + 1, text[t], end);
        // A closed set that does not hold the character falls through to the backtracking below.
        // An unclosed one leaves "[" to be compared as a plain character.
        if (end >= 0) {
          if (in) {
            p = end;
            t++;
            continue;
          }
        } else if (text[t] == pc) {
          p++;
          t++;
          continue;
        }
      } else if (text[t] == pc) {
        p++;
        t++;
        continue;
      }
    }
    // Without a "*" before this point there is nothing to retry, so the mismatch is final.
    if (starP < 0) return false;
    // Lets the last "*" take one more character and tries the rest of the pattern again. starT
    // grows each time, which ends the loop.
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == QLatin1Char('*')) p++;
  // The text is used up; any "*" left over matches nothing, but other characters left in the
  // pattern mean no match. An empty pattern thus fits only an empty text.
  return p == pattern.size();
}

}  // namespace

// Marks cells that can't be edited by a shift in brightness and leaves editable ones in their base
// colour.
QColor GetModifiedCellColor(const QColor& colour, bool enabled, bool editable) {
  const QColor base = enabled ? colour : GetExecuteDisabledColor();
  if (editable) return base;
  const int m = std::max(base.red(), std::max(base.green(), base.blue()));
  // Qt's darker divides the brightness by the factor in percent, so 120 darkens while 40
  // brightens. A brightest component of 240 becomes 200, and one of 40 becomes 100, as darkening a
  // dark colour further would hardly show.
  return (m > 60) ? base.darker(120) : base.darker(40);
}

// ---------------------------------------------------------------------------------------------
// Base columns

QString VexoTableWidget::GetColumnName(uint32 col) const {
  switch (col) {
    case kTableColumnID: return tr("ID #");
    case kTableColumnName: return tr("Name");
    case kTableColumnComment: return tr("Comment");
    case kTableColumnCreated: return tr("Created");
    case kTableColumnModified: return tr("Modified");
    case kTableColumnEnabled: return tr("Enabled");
    case kTableColumnLocked: return tr("Locked");
    default: return QStringLiteral("???");
  }
}

// Sample texts that stand for the cells when GetDefaultColumnWidth measures a column, so the width
// does not depend on the objects present. A longer cell text in a column needs a longer sample
// here.
QString VexoTableWidget::GetExpectedCellContents(uint32 col) const {
  switch (col) {
    case kTableColumnID: return QStringLiteral("19999");
    case kTableColumnName: return _expectedNameText;
    case kTableColumnComment: return QStringLiteral("This is a nice comment");
    case kTableColumnCreated:
    case kTableColumnModified: return QStringLiteral("5555/55/55 55:55:55");
    // The longer of the two texts the column can show, as is "Unlocked" below.
    case kTableColumnEnabled: return QStringLiteral("Disabled");
    case kTableColumnLocked: return QStringLiteral("Unlocked");
    default: return QStringLiteral("Unknown");
  }
}

Qt::Alignment VexoTableWidget::GetAlignmentForColumn(uint32 col) const {
  return (col == kTableColumnID) ? Qt::AlignRight : Qt::AlignLeft;
}

Qt::TextElideMode VexoTableWidget::GetTextElideModeForColumn(uint32 col) const {
  switch (col) {
    case kTableColumnID:
    case kTableColumnEnabled:
    case kTableColumnLocked: return Qt::ElideNone;
    // Cutting on the left keeps the end of the text, the time of day, in view.
    case kTableColumnCreated:
    case kTableColumnModified: return Qt::ElideLeft;
    default: return Qt::ElideRight;
  }
}

// Also decides which columns GetDefaultTableWidth counts.
bool VexoTableWidget::IsColumnVisibleByDefault(uint32 col) const {
  return col != kTableColumnCreated && col != kTableColumnModified;
}

bool VexoTableWidget::IsColumnSortable(uint32) const { return true; }

bool VexoTableWidget::IsCellEditable(uint32, uint32 col) const {
  return col == kTableColumnName || col == kTableColumnComment || col == kTableColumnEnabled ||
         col == kTableColumnLocked;
}

bool VexoTableWidget::IsColumnAlwaysEditable(uint32 col) const { return col == kTableColumnLocked; }

int32 VexoTableWidget::GetEditTableObjectAccessCode(int32&) const { return -1; }

static QString TimeText(int64 micros) {
  // Zero stands for no time and gives an empty cell instead of a date.
  if (micros == 0) return QString();
  return QString::fromUtf8(
      korvel::GetHumanReadableTimeString(static_cast<uint64>(micros), 1).Cstr());
}

QString VexoTableWidget::GetTextForCell(uint32 col, int32 id, const VexoDBObject& object) const {
  switch (col) {
    case kTableColumnID: return QString::number(id);
    case kTableColumnName: return QString::fromUtf8(object.GetName().Cstr());
    case kTableColumnComment: return QString::fromUtf8(object.GetComment().Cstr());
    case kTableColumnCreated: return TimeText(object.GetCreationTime());
    case kTableColumnModified: return TimeText(object.GetModificationTime());
    case kTableColumnEnabled: return object.IsEnabled() ? tr("Enabled") : tr("Disabled");
    case kTableColumnLocked: return object.IsChangeable() ? tr("Unlocked") : tr("Locked");
    default: return QString();
  }
}

// Answers by row for what the model shows, so the row is looked up in _modelRowIDs and not in
// _rowIDs, which a sort reorders first. A row out of range or an id without an object gives an
// empty text.
QString VexoTableWidget::GetTextForCell(int row, int col) const {
  if (row < 0 || row >= static_cast<int>(_modelRowIDs.size()) || col < 0) return QString();
  const int32 id = _modelRowIDs[row];
  const VexoDBObject* obj = GetObject(id);
  return obj ? GetTextForCell(static_cast<uint32>(col), id, *obj) : QString();
}

// One line for the clipboard, with the cells separated by tabs in column order, hidden columns
// included. An empty comment still keeps its place, as two tabs in a row.
QString VexoTableWidget::GetItemText(int32 id) const {
  const VexoDBObject* obj = GetObject(id);
  if (obj == nullptr) return QString();
  QString out;
  for (uint32 c = 0; c < _numColumns; c++) {
    if (!out.isEmpty()) out += QLatin1Char('\t');
    out += GetTextForCell(c, id, *obj);
  }
  return out;
}

// Returns a negative, zero or positive number for ascending order; Sort turns the sign for
// descending. Zero also answers for a column not known here, which leaves its rows equal.
int VexoTableWidget::CompareFields(int32 idA, const VexoDBObject& a, int32 idB,
                                   const VexoDBObject& b, uint32 col, const QString*) const {
  switch (col) {
    case kTableColumnID: return Compare3(idA, idB);
    case kTableColumnName: return CompareIgnoringCase(a.GetName(), b.GetName());
    case kTableColumnComment: return CompareIgnoringCase(a.GetComment(), b.GetComment());
    case kTableColumnCreated:
      // Compared as unsigned, so an object without a time, which holds 0, comes first in ascending
      // order.
      return Compare3(static_cast<uint64>(a.GetCreationTime()),
                      static_cast<uint64>(b.GetCreationTime()));
    case kTableColumnModified:
      return Compare3(static_cast<uint64>(a.GetModificationTime()),
                      static_cast<uint64>(b.GetModificationTime()));
    case kTableColumnEnabled: return Compare3(a.IsEnabled(), b.IsEnabled());
    // False sorts before true, so locked objects come before unlocked ones.
    case kTableColumnLocked: return Compare3(a.IsChangeable(), b.IsChangeable());
    default: return 0;
  }
}

// Object a is the reference and b the one being tested, which is why CompareFields gets them
// swapped: for a with id 5 and b with id 3 it yields -1, so b matches "less than".
bool VexoTableWidget::DoCellValuesMatch(uint32 filter, int32 idA, const VexoDBObject& a, int32 idB,
                                        const VexoDBObject& b, uint32 col,
                                        const QString* text) const {
  switch (filter) {
    case kTableMatchEqual: return CompareFields(idB, b, idA, a, col, text) == 0;
    case kTableMatchLessThan: return CompareFields(idB, b, idA, a, col, text) < 0;
    case kTableMatchGreaterThan: return CompareFields(idB, b, idA, a, col, text) > 0;
    default: break;
  }
  // The remaining filters work on the displayed text. A given text is the pattern; without one,
  // the reference object's own cell is.
  const QString pattern = text ? *text : GetTextForCell(col, idA, a);
  const QString cell = GetTextForCell(col, idB, b);
  switch (filter) {
    case kTableMatchContains: return cell.contains(pattern, Qt::CaseInsensitive);
    case kTableMatchStartsWith: return cell.startsWith(pattern, Qt::CaseInsensitive);
    case kTableMatchEndsWith: return cell.endsWith(pattern, Qt::CaseInsensitive);
    // WildcardMatch compares exactly, so both sides are lower-cased here. It has to fit the whole
    // cell: "int*" finds "Intro", "int" does not.
    case kTableMatchWildcard: return WildcardMatch(pattern.toLower(), cell.toLower());
    default: return false;
  }
}

QColor VexoTableWidget::GetColorForCell(const QModelIndex&, const VexoDBObject&,
                                        bool& useAsIs) const {
  useAsIs = false;
  return QApplication::palette().color(QPalette::Base);
}

status_t VexoTableWidget::PaintCell(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) {
  return korvel::B_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Widths and repaints

int VexoTableWidget::GetDefaultColumnWidth(uint32 col) const {
  // The wider of sample text and heading wins, each measured in the font it is drawn in, with 10
  // pixels to spare.
  const int cell = GetStringWidth(font(), GetExpectedCellContents(col)) + 10;
  const int name = GetStringWidth(horizontalHeader()->font(), GetColumnName(col)) + 10;
  return std::max(cell, name);
}

// Replaces Qt's measuring of the cells, so fitting a column to its contents gives the default
// width and costs the same for any number of rows.
int VexoTableWidget::sizeHintForColumn(int column) const {
  return (column < 0) ? 0 : GetDefaultColumnWidth(static_cast<uint32>(column));
}

int VexoTableWidget::GetDefaultTableWidth() const {
  int w = 0;
  for (uint32 c = 0; c < _numColumns; c++) {
    if (IsColumnVisibleByDefault(c)) w += GetDefaultColumnWidth(c);
  }
  // Leaves room for the vertical scroll bar whether or not it is showing.
  return w + verticalScrollBar()->sizeHint().width() + 10;
}

void VexoTableWidget::SetColumnWidth(uint32 col, int width) {
  const bool hidden = isColumnHidden(static_cast<int>(col));
  // A hidden column is shown just for the resize and hidden again afterwards, so its visibility
  // ends as it began.
  if (hidden) setColumnHidden(static_cast<int>(col), false);
  setColumnWidth(static_cast<int>(col), width);
  if (hidden) setColumnHidden(static_cast<int>(col), true);
}

void VexoTableWidget::RegenerateColumnHeaders(bool resetWidths) {
  if (resetWidths) {
    for (uint32 c = 0; c < _numColumns; c++) SetColumnWidth(c, GetDefaultColumnWidth(c));
  }
  _model->RegenerateColumnHeaders();
}

void VexoTableWidget::InvalidateRow(int32 row, int32 col) { _model->InvalidateRow(row, col); }

void VexoTableWidget::InvalidateAllCells() { _model->InvalidateAllCells(); }

void VexoTableWidget::SetDragDropIndicator(int32 row) {
  // Moves of a drag within the same row stop here and cause no repaint. A change repaints all
  // cells, as both the old and the new row look different.
  if (row == _dropRow) return;
  _dropRow = row;
  InvalidateAllCells();
}

// Exact opposite of WidgetToContents, so the two have to change together. With a row header 30
// wide and a scroll value of 100, x 150 becomes 80 here, and 80 becomes 150 there.
QPoint VexoTableWidget::ContentsToWidget(const QPoint& p) const {
  return QPoint(p.x() + verticalHeader()->width() - horizontalScrollBar()->value(),
                p.y() + horizontalHeader()->height() - verticalScrollBar()->value());
}

QPoint VexoTableWidget::WidgetToContents(const QPoint& p) const {
  return QPoint(p.x() - verticalHeader()->width() + horizontalScrollBar()->value(),
                p.y() - horizontalHeader()->height() + verticalScrollBar()->value());
}

// ---------------------------------------------------------------------------------------------
// Sorting

int VexoTableWidget::Sort(const int32& idA, const int32& idB) const {
  const VexoDBObject* a = GetObject(idA);
  const VexoDBObject* b = GetObject(idB);
  // An id without its object compares as equal, so the sort can go on without it.
  if (a == nullptr || b == nullptr) return 0;
  const int cmp = CompareFields(idA, *a, idB, *b, static_cast<uint32>(_sortColumn), nullptr);
  return _sortAscending ? cmp : -cmp;
}

// Bridges the sort's plain function pointer to the member function; FullSort passes the table
// itself as the extra argument.
int VexoTableWidget::SortFunc(const int32& a, const int32& b, void* table) {
  return static_cast<const VexoTableWidget*>(table)->Sort(a, b);
}

void VexoTableWidget::FullSort() {
  _rowIDs.Sort(&SortFunc, 0, _rowIDs.GetNumItems(), this);
  // The order of the ids has changed, so the row index is rebuilt from the first row on.
  RegenerateRowIndex(0);
  _rowsInOrder = true;
  _fullSortCount++;
}

// Sorting: reports of the selection wait for the whole operation; the same column in the other
// direction only reverses the rows unless a changed object still waits for its re-sort.
void VexoTableWidget::SortColumn(int col, bool ascending) {
  if (col < 0 || !IsColumnSortable(static_cast<uint32>(col))) return;
  // A counter rather than a flag, so that operations can nest; it must be lowered again on the way
  // out. The early return above comes before it for that reason.
  _selectionRelaySuppress++;
  // Selection and current cell are remembered by id, since the row numbers are about to change.
  Hashtable<int32, VexoDBObject*> saved;
  (void)GetSelectedIDs(saved);
  const int32 currentID = GetCurrentRowID();
  const int currentCol = currentIndex().isValid() ? currentIndex().column() : 0;

  if (col == _sortColumn) {
    if (ascending != _sortAscending) {
      _sortAscending = ascending;
      if (_resortNeeded) {
        FullSort();
      } else {
        // The rows are already sorted by this column, so turning them round gives the other
        // direction without comparing anything.
        _rowIDs.ReverseItemOrdering();
        RegenerateRowIndex(0);
      }
      InvalidateAllCells();
    }
  } else {
    _sortColumn = col;
    _sortAscending = ascending;
    FullSort();
    InvalidateAllCells();
  }
  _resortNeeded = false;
  if (AnnounceRows()) {
    // The current cell is put back before the selection, so the saved selection has the last word
    // on which rows are selected.
    if (currentID >= 0) SetCurrentCellForID(currentID, currentCol);
    (void)SetSelectedIDs(saved, false);
  }
  _selectionRelaySuppress--;

  QHeaderView* header = horizontalHeader();
  // With no sort column, which a negative value stands for, the header shows no arrow.
  header->setSortIndicatorShown(_sortColumn >= 0);
  if (_sortColumn >= 0) {
    header->setSortIndicator(_sortColumn, _sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
}

void VexoTableWidget::HeaderSectionClicked(int col) {
  // The first click on a column sorts it ascending, the second descending, the third ascending
  // again. Another column starts at ascending.
  SortColumn(col, !(col == _sortColumn && _sortAscending));
}

}  // namespace vexo
