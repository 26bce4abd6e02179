/*
 * Places child items in three arrangements: a border with a center, a flow of wrapped lines or
 * columns, and a row of categories whose widths follow from their height. The flow and category
 * layouts share one item list and a cached minimum size, which invalidate() marks stale with a
 * negative width. The flow layout runs the same placement code either for real or as a trial that
 * only measures. The category row relies on that trial to ask each nested flow how wide it becomes
 * at the row's height.
 */
#include "app/qtsupport/LayoutManagers.h"

#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexo {

namespace {

// Items without a widget, such as spacers and nested layouts, never count as hidden.
bool IsHiddenWidgetItem(QLayoutItem* item) {
  QWidget* w = item->widget();
  return w != nullptr && w->isHidden();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

BorderLayout::BorderLayout(QWidget* parent, int margin, int spacing) : QLayout(parent) {
  setContentsMargins(margin, margin, margin, margin);
  // With a negative spacing, the margin also serves as the gap between items.
  setSpacing(spacing < 0 ? margin : spacing);
}

BorderLayout::~BorderLayout() {
  while (!_items.isEmpty()) delete _items.takeLast().first;
}

void BorderLayout::add(QLayoutItem* item, Position position) {
  _items.append(qMakePair(item, position));
  // sizeHint() and minimumSize() only read the cache, so both entries are recomputed as soon as an
  // item arrives.
  _dirty[MinimumSize] = _dirty[SizeHint] = true;
  CalculateSize(SizeHint);
  CalculateSize(MinimumSize);
}

// QLayout's own entry point carries no position, so such items go west.
void BorderLayout::addItem(QLayoutItem* item) { add(item, West); }

QLayoutItem* BorderLayout::itemAt(int index) const {
  return (index >= 0 && index < _items.size()) ? _items[index].first : nullptr;
}

// The item leaves the list, so the destructor no longer deletes it and the caller becomes its
// owner.
QLayoutItem* BorderLayout::takeAt(int index) {
  return (index >= 0 && index < _items.size()) ? _items.takeAt(index).first : nullptr;
}

int BorderLayout::count() const { return int(_items.size()); }
QSize BorderLayout::sizeHint() const { return _cachedSize[SizeHint]; }
QSize BorderLayout::minimumSize() const { return _cachedSize[MinimumSize]; }
Qt::Orientations BorderLayout::expandingDirections() const { return Qt::Horizontal | Qt::Vertical; }
bool BorderLayout::hasHeightForWidth() const { return false; }

// North and south items add only height, west and east items only width, and center items both.
// With margin 5, a 100x20 north item and a 50x60 center give 60x90. The left margin stands for all
// four, as the constructor sets them equal.
void BorderLayout::CalculateSize(SizeType type) {
  if (!_dirty[type]) return;
  int w = 0, h = 0;
  for (const auto& entry : _items) {
    const QSize s = (type == SizeHint) ? entry.first->sizeHint() : entry.first->minimumSize();
    switch (entry.second) {
      case North:
      case South:
        h += s.height();
        break;
      case West:
      case East:
        w += s.width();
        break;
      case Center:
        w += s.width();
        h += s.height();
        break;
    }
  }
  const int m = contentsMargins().left();
  _cachedSize[type] = QSize(w + 2 * m, h + 2 * m);
  _dirty[type] = false;
}

void BorderLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  DoLayout(rect);
}

// North and south go first, because the side items and the center share the height they leave. For
// a 200x100 rect at 0,0 with margin 10, spacing 5, north 20 and south 15 high, W is 180 and H is
// 80. North sits at y 10, south at y 75, and the middle band starts at y 35 with height 35, one
// spacing short of south.
void BorderLayout::DoLayout(const QRect& rect) {
  const int m = contentsMargins().left();
  const int s = spacing();
  const int x = rect.x() + m;
  const int y = rect.y() + m;
  const int W = std::max(0, rect.width() - 2 * m);
  const int H = std::max(0, rect.height() - 2 * m);
  int nh = 0, sh = 0, ww = 0, ew = 0;
  QLayoutItem* center = nullptr;
  for (const auto& entry : _items) {
    QLayoutItem* item = entry.first;
    switch (entry.second) {
      case North:
        item->setGeometry(QRect(x, y + nh, W, item->sizeHint().height()));
        nh += item->geometry().height() + s;
        break;
      case South:
        // The size is set first and read back, since the item may not take all it was offered;
        // only then is its distance from the bottom edge known.
        item->setGeometry(QRect(item->geometry().topLeft(), QSize(W, item->sizeHint().height())));
        sh += item->geometry().height() + s;
        item->setGeometry(QRect(QPoint(x, y + H - sh + s), item->geometry().size()));
        break;
      case Center:
        center = item;
        break;
      default:
        break;
    }
  }
  const int h = H - nh - sh;
  for (const auto& entry : _items) {
    QLayoutItem* item = entry.first;
    if (entry.second == West) {
      item->setGeometry(QRect(x + ww, y + nh, item->sizeHint().width(), h));
      ww += item->geometry().width() + s;
    } else if (entry.second == East) {
      item->setGeometry(QRect(item->geometry().topLeft(), QSize(item->sizeHint().width(), h)));
      ew += item->geometry().width() + s;
      item->setGeometry(QRect(QPoint(x + W - ew + s, y + nh), item->geometry().size()));
    }
  }
  // Comes last because it gets what the four sides leave over. Of several center items, only the
  // last one added is placed.
  if (center != nullptr) center->setGeometry(QRect(x + ww, y + nh, W - ew - ww, h));
}

// ---------------------------------------------------------------------------------------------

ItemListLayout::~ItemListLayout() {
  while (!_items.isEmpty()) delete _items.takeLast();
}

void ItemListLayout::addItem(QLayoutItem* item) {
  _items.append(item);
  invalidate();
}

void ItemListLayout::insertItem(long index, QLayoutItem* item) {
  // Positions outside the list are clamped: -3 inserts at the front, and 10 in a list of 4
  // appends.
  _items.insert(int(std::min<long>(std::max<long>(index, 0), _items.size())), item);
  invalidate();
}

QLayoutItem* ItemListLayout::itemAt(int index) const {
  return (index >= 0 && index < _items.size()) ? _items[index] : nullptr;
}

int ItemListLayout::count() const { return int(_items.size()); }

QLayoutItem* ItemListLayout::TakeItem(int index) {
  return (index >= 0 && index < _items.size()) ? _items.takeAt(index) : nullptr;
}

void ItemListLayout::invalidate() {
  // A negative width marks the cache as stale; 0x0 is a valid cached result, for example for an
  // empty layout.
  _cachedMinimum = QSize(-1, -1);
  QLayout::invalidate();
}

QSize ItemListLayout::sizeHint() const { return minimumSize(); }
QSize ItemListLayout::maximumSize() const { return QSize(kLayoutSizeMax, kLayoutSizeMax); }

// ---------------------------------------------------------------------------------------------

FlowLayout::FlowLayout(bool vertical, bool balancedColumns, QWidget* parent)
    : ItemListLayout(parent), _vertical(vertical), _balanced(balancedColumns) {}

void FlowLayout::insertWidget(long index, QWidget* w) {
  // Makes the widget a child of the widget this layout manages, which Qt requires of widgets
  // placed by a layout.
  addChildWidget(w);
  insertItem(index, new QWidgetItem(w));
}

QLayoutItem* FlowLayout::takeAt(int index) { return TakeItem(index); }

void FlowLayout::invalidate() {
  _hfwWidth = -1;
  ItemListLayout::invalidate();
}

Qt::Orientations FlowLayout::expandingDirections() const {
  return _vertical ? QLayout::expandingDirections() : Qt::Orientations();
}

// Must agree with heightForWidth(), which answers -1 for columns that are not balanced.
bool FlowLayout::hasHeightForWidth() const { return !_vertical || _balanced; }

int FlowLayout::ColumnSpacing() const {
  const int s = spacing();
  return s < 0 ? Margin() : s;
}

// Returns the height used and moves items only when testOnly is false; the height of rect is not
// consulted. With width 100, spacing 5 and two 50x20 items, the second would end at 105, beyond
// right() of 99, so it starts a new line at y 20 + lineGap.
int FlowLayout::DoHorizontalLayout(const QRect& rect, bool testOnly) const {
  const int s = spacing();
  int x = rect.x();
  int y = rect.y();
  int lineHeight = 0;
  for (QLayoutItem* item : _items) {
    const QSize hint = item->sizeHint();
    int nextX = (hint.width() < 1) ? x : x + hint.width() + s;
    // The lineHeight test keeps the first item of a line in place even if it is wider than the
    // rect; wrapping it would gain nothing.
    if (nextX - s > rect.right() && lineHeight > 0) {
      x = rect.x();
      y += lineHeight + lineGap;
      nextX = (hint.width() < 1) ? x : x + hint.width() + s;
      lineHeight = 0;
    }
    if (!testOnly) item->setGeometry(QRect(QPoint(x, y), hint));
    x = nextX;
    lineHeight = std::max(lineHeight, hint.height());
  }
  return y + lineHeight - rect.y();
}

// Counts how many columns of the widest item fit. The last column needs no gap after it, so one
// lineGap is added to the width: with widest 100, margin 5 and width 210 + lineGap, exactly two
// fit. Zero means that no item has any width, and callers must check for it before dividing.
int FlowLayout::NumColumns(int width, int* singleHeight) const {
  const int m = Margin();
  const int cs = ColumnSpacing();
  int total = 0;
  int widest = 0;
  for (int i = 0; i < _items.size(); i++) {
    const QSize sz = _items[i]->minimumSize();
    widest = std::max(widest, sz.width());
    if (i == 0) total += 2 * m;
    if (i >= 2) total += cs;
    total += sz.height();
  }
  if (singleHeight != nullptr) *singleHeight = total;
  if (widest < 1) return 0;
  return std::max(1, (width + lineGap - 2 * m) / (widest + lineGap));
}

void FlowLayout::PlaceColumn(int from, int to, int x, int width) const {
  const int m = Margin();
  const int cs = ColumnSpacing();
  int y = m;
  for (int i = from; i < to; i++) {
    const int h = _items[i]->minimumSize().height();
    _items[i]->setGeometry(QRect(x, y, width, h));
    // Items without height get a geometry but take up no spacing.
    if (h > 0) y += h + cs;
  }
}

// A column ends when the next item would cross the bottom margin or when its quota is spent. The
// first quota includes the remainder: 11 items in 3 columns allow 5, then 3 and 3. The result is
// the right edge of the last column.
int FlowLayout::DoVerticalLayout(const QRect& rect, bool testOnly) const {
  const int m = Margin();
  const int cs = ColumnSpacing();
  const int n = int(_items.size());
  const int columns = NumColumns(rect.width(), nullptr);
  const int perColumn = (columns == 0) ? 0 : n / columns;
  int mayTake = (columns == 0) ? 0 : n % columns + n / columns;
  int left = m;
  int columnWidth = 0;
  int y = m;
  int first = 0;
  for (int i = 0; i < n; i++) {
    const QSize sz = _items[i]->minimumSize();
    if (sz.height() <= 0) continue;
    mayTake--;
    if (y + sz.height() + m > rect.height() || mayTake < 0) {
      if (!testOnly) PlaceColumn(first, i, left, columnWidth);
      first = i;
      left += columnWidth + lineGap;
      columnWidth = sz.width();
      y = m + sz.height();
      // The item that opened this column has already used one place of its quota.
      mayTake = perColumn - 1;
    } else {
      columnWidth = std::max(columnWidth, sz.width());
      y += sz.height() + cs;
    }
  }
  // The loop places a column only when the next one begins, so the last is still pending here.
  if (!testOnly) PlaceColumn(first, n, left, columnWidth);
  return left + columnWidth;
}

int FlowLayout::GetWidthForHeight(int height) const {
  if (!_vertical) return -1;
  // Width -1 makes NumColumns() return 1 if any item has width. The quota is then all n items, so
  // only the height breaks columns.
  return DoVerticalLayout(QRect(0, 0, -1, height), true);
}

// The first item brings both margins and later ones a spacing. With margin 4 and spacing 3, items
// 20 and 30 high give 28, then 61.
void TestColumn::AddTail(QLayoutItem* item) {
  height += item->minimumSize().height() + (items.isEmpty() ? 2 * margin : spacing);
  items.append(item);
}

void TestColumn::AddHead(QLayoutItem* item) {
  height += item->minimumSize().height() + (items.isEmpty() ? 2 * margin : spacing);
  items.prepend(item);
}

QLayoutItem* TestColumn::RemoveHead() {
  if (items.isEmpty()) return nullptr;
  QLayoutItem* item = items.takeFirst();
  // Emptiness is tested after the removal, mirroring the add: taking 20 from 61 subtracts 23 and
  // leaves 38, which is 30 plus both margins.
  height -= item->minimumSize().height() + (items.isEmpty() ? 2 * margin : spacing);
  return item;
}

QLayoutItem* TestColumn::RemoveTail() {
  if (items.isEmpty()) return nullptr;
  QLayoutItem* item = items.takeLast();
  height -= item->minimumSize().height() + (items.isEmpty() ? 2 * margin : spacing);
  return item;
}

// BalancedColumnsHeight: starts with the first columns full and moves items from the tallest
// column towards the lowest while the squared distance from the mean height shrinks; the answer
// is the tallest column of the last arrangement that improved.
int FlowLayout::BalancedColumnsHeight(int columns, int singleHeight) const {
  const int n = int(_items.size());
  std::vector<TestColumn> cols(columns);
  for (TestColumn& c : cols) {
    c.margin = Margin();
    c.spacing = ColumnSpacing();
  }
  // Rounding up past n / columns keeps i / perColumn below columns: 7 items in 3 columns start as
  // 3, 3 and 1. The caller must pass at least one column.
  const int perColumn = n / columns + 1;
  for (int i = 0; i < n; i++) cols[i / perColumn].AddTail(_items[i]);

  const int64_t target = (n > 0) ? singleHeight / n : 0;
  uint64_t bestScore = UINT64_MAX;
  int result = singleHeight;
  for (;;) {
    int tallest = 0, tallestHeight = 0;
    int lowest = 0, lowestHeight = singleHeight;
    uint64_t score = 0;
    for (int c = 0; c < columns; c++) {
      const int h = cols[c].height;
      if (h > tallestHeight) tallest = c, tallestHeight = h;
      if (h < lowestHeight) lowest = c, lowestHeight = h;
      const int64_t d = h - target;
      score += uint64_t(d * d);
    }
    // The score has to fall strictly on each round, which also guarantees that the loop ends. A
    // move that did not improve it never reaches result.
    if (tallest == lowest || score >= bestScore) break;
    bestScore = score;
    result = cols[tallest].height;
    if (lowest < tallest) {
      // Each column on the way hands its head to the tail of its left neighbour, so the item order
      // is kept. From column 2 to 0, column 1 gives one and gains one; only the ends change their
      // count.
      for (int c = tallest; c > lowest; c--)
        if (QLayoutItem* item = cols[c].RemoveHead()) cols[c - 1].AddTail(item);
    } else {
      for (int c = tallest; c < lowest; c++)
        if (QLayoutItem* item = cols[c].RemoveTail()) cols[c + 1].AddHead(item);
    }
  }
  return result;
}

int FlowLayout::heightForWidth(int width) const {
  if (width == _hfwWidth) return _hfwHeight;
  int height;
  if (!_vertical) {
    height = DoHorizontalLayout(QRect(0, 0, width, 0), true);
  } else if (!_balanced) {
    // Returns before the cache is written, so -1 is never stored as a height.
    return -1;
  } else {
    int single = 0;
    const int columns = NumColumns(width, &single);
    if (columns == 0)
      height = 0;
    else if (columns == 1)
      height = single + 10;
    else
      height = BalancedColumnsHeight(columns, single) + 10;
  }
  _hfwWidth = width;
  _hfwHeight = height;
  return height;
}

// Measures columns of perColumn items, which must be at least 1. Three 40x10 items, two per
// column, with column spacing 3 and margin 4 give a width of 88 + lineGap and a height of 31.
QSize FlowLayout::ArrangementArea(int perColumn) const {
  const int m = Margin();
  const int cs = ColumnSpacing();
  const int n = int(_items.size());
  int columnHeight = 0, columnWidth = 0, highest = 0, totalWidth = 0;
  for (int i = 0; i < n; i++) {
    const QSize sz = _items[i]->minimumSize();
    if (sz.height() > 0) columnHeight += sz.height() + ((i % perColumn != 0) ? cs : 0);
    columnWidth = std::max(columnWidth, sz.width());
    highest = std::max(highest, columnHeight);
    if ((i + 1) % perColumn == 0 || i == n - 1) {
      totalWidth += columnWidth + ((i == n - 1) ? 0 : lineGap);
      columnHeight = columnWidth = 0;
    }
  }
  return QSize(totalWidth + 2 * m, highest + 2 * m);
}

QSize FlowLayout::minimumSize() const {
  if (!minimumSizeEnabled) return QSize(0, 0);
  if (_cachedMinimum.width() >= 0) return _cachedMinimum;
  QSize result(0, 0);
  if (!_vertical || _balanced) {
    // Lines and balanced columns can wrap down to one item, so the largest single item is the
    // minimum.
    for (QLayoutItem* item : _items) result = result.expandedTo(item->minimumSize());
  } else {
    int64_t best = INT64_MAX;
    // Tries every column length and keeps the shortest diagonal: 100x100 scores 20000 and beats
    // 150x60 with 26100. On a tie the longer column stays. The squares are taken in 64 bits
    // because they can exceed an int.
    for (int k = int(_items.size()); k >= 1; k--) {
      const QSize a = ArrangementArea(k);
      const int64_t d = int64_t(a.width()) * a.width() + int64_t(a.height()) * a.height();
      if (d < best) best = d, result = a;
    }
  }
  _cachedMinimum = result;
  return result;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (_vertical)
    (void)DoVerticalLayout(rect, false);
  else
    (void)DoHorizontalLayout(rect, false);
}

// ---------------------------------------------------------------------------------------------

void SubcueCategoryLayout::insertWidget(long index, QWidget* w, FlowLayout* flow) {
  addChildWidget(w);
  // The item remembers the flow inside w, which setGeometry() needs to derive a width from the row
  // height.
  insertItem(index, new FlowWidgetItem(w, flow));
}

QLayoutItem* SubcueCategoryLayout::takeAt(int index) {
  QLayoutItem* item = TakeItem(index);
  // The cached minimum still includes the removed item, so it must be dropped.
  invalidate();
  return item;
}

Qt::Orientations SubcueCategoryLayout::expandingDirections() const {
  return Qt::Horizontal | Qt::Vertical;
}
bool SubcueCategoryLayout::hasHeightForWidth() const { return false; }

void SubcueCategoryLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const int m = Margin();
  const int s = spacing();
  const int rowHeight = rect.height() - 2 * m;
  int x = m;
  for (QLayoutItem* item : _items) {
    int width;
    auto* flowItem = dynamic_cast<FlowWidgetItem*>(item);
    if (IsHiddenWidgetItem(item)) {
      width = 0;
    } else if (flowItem != nullptr && flowItem->GetFlowLayout() != nullptr) {
      FlowLayout* flow = flowItem->GetFlowLayout();
      QWidget* outer = flowItem->widget();
      QWidget* managed = flow->parentWidget();
      // Whatever surrounds the flow's own widget is taken off the height and added back to the
      // width. With outer 300x200, managed 290x170 and a row height of 400, the flow is asked for
      // height 370 and its answer grows by 10.
      const int d = (managed != nullptr) ? outer->height() - managed->height() : 0;
      const int extra = (managed != nullptr) ? outer->width() - managed->width() : 0;
      width = flow->GetWidthForHeight(rowHeight - d) + extra;
    } else {
      width = item->sizeHint().width();
    }
    item->setGeometry(QRect(x, m, width, rowHeight));
    // A hidden item has width 0 and so leaves no gap in the row.
    if (width > 0) x += width + s;
  }
}

// Widths add up while the tallest item sets the height. Visible items of 100x40 and 60x50 with
// spacing 5 and margin 10 give 185x70.
QSize SubcueCategoryLayout::minimumSize() const {
  if (_cachedMinimum.width() < 0) {
    const int m = Margin();
    const int s = spacing();
    int width = m;
    int height = 0;
    for (int i = 0; i < _items.size(); i++) {
      if (IsHiddenWidgetItem(_items[i])) continue;
      const QSize sz = _items[i]->minimumSize();
      width += sz.width() + ((i != _items.size() - 1) ? s : 0);
      height = std::max(height, sz.height());
    }
    _cachedMinimum = QSize(m + width, height + 2 * m);
  }
  return _cachedMinimum;
}

}  // namespace vexo
