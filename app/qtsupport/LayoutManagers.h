// LayoutManagers.h: layouts where the toolkit's box and grid layouts do not fit. BorderLayout puts
// items along the four edges and one in the middle; FlowLayout flows items in rows or columns,
// balances its columns to answer a height for a width and tells the width a column flow needs for
// a height; SubcueCategoryLayout lines up category widgets side by side, each as wide as its own
// column flow needs for the height there is. Each owns its items and deletes them, last first.
//
// m is a layout's margin (its left contents margin), s its spacing; a flow's column spacing is s,
// or m when s is negative. GUI thread only.
#ifndef VEXO_QTSUPPORT_LAYOUTMANAGERS_H
#define VEXO_QTSUPPORT_LAYOUTMANAGERS_H

#include <QLayout>
#include <QList>
#include <QPair>
#include <QWidgetItem>

namespace vexo {

// kLayoutSizeMax: the toolkit's largest layout size.
constexpr int kLayoutSizeMax = 524287;

class BorderLayout : public QLayout {
 public:
  enum Position { West = 0, North = 1, South = 2, East = 3, Center = 4 };
  enum SizeType { MinimumSize = 0, SizeHint = 1 };

  // spacing: negative means the margin.
  BorderLayout(QWidget* parent, int margin, int spacing);
  ~BorderLayout() override;

  // add: appends and recomputes both cached sizes. The sizes are computed only here, so they
  // stay as they were after a takeAt until the next add.
  void add(QLayoutItem* item, Position position);
  void addItem(QLayoutItem* item) override;  // West
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  void setGeometry(const QRect& rect) override;

 private:
  void CalculateSize(SizeType type);
  void DoLayout(const QRect& rect);

  QList<QPair<QLayoutItem*, Position>> _items;
  QSize _cachedSize[2] = {QSize(0, 0), QSize(0, 0)};
  bool _dirty[2] = {true, true};
};

// ItemListLayout: what the flow and category layouts share: an owned list of items (deleted
// last first), inserts held to 0..count, a size hint equal to the minimum size, the largest
// maximum size and a cached minimum size that invalidate() forgets.
class ItemListLayout : public QLayout {
 public:
  explicit ItemListLayout(QWidget* parent) : QLayout(parent) {}
  ~ItemListLayout() override;

  void addItem(QLayoutItem* item) override;
  // insertItem: index held to 0..count.
  void insertItem(long index, QLayoutItem* item);
  QLayoutItem* itemAt(int index) const override;
  int count() const override;
  void invalidate() override;
  QSize sizeHint() const override;
  QSize maximumSize() const override;

 protected:
  // TakeItem: removes and returns the item at index, null when out of range.
  QLayoutItem* TakeItem(int index);
  int Margin() const { return contentsMargins().left(); }

  QList<QLayoutItem*> _items;
  mutable QSize _cachedMinimum = QSize(-1, -1);  // width -1: not computed
};

class FlowLayout : public ItemListLayout {
 public:
  // vertical: flow in columns; balancedColumns: a vertical flow answers heightForWidth by
  // balancing its columns.
  FlowLayout(bool vertical, bool balancedColumns, QWidget* parent);

  // insertWidget: index held to 0..count.
  void insertWidget(long index, QWidget* w);
  QLayoutItem* takeAt(int index) override;  // does not invalidate
  void invalidate() override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  // GetWidthForHeight: -1 for a horizontal flow; for a vertical one the width its columns take
  // when only height limits them.
  int GetWidthForHeight(int height) const;

  bool IsVertical() const { return _vertical; }

  // Extra pixels between two rows (horizontal) or two columns (vertical); callers set it.
  int lineGap = 0;
  // When false the layout asks for no room (0 x 0).
  bool minimumSizeEnabled = true;

 private:
  int ColumnSpacing() const;
  int DoHorizontalLayout(const QRect& rect, bool testOnly) const;
  int DoVerticalLayout(const QRect& rect, bool testOnly) const;
  void PlaceColumn(int from, int to, int x, int width) const;
  // NumColumns: the columns of minimum-width items that fit width; *singleHeight the height of
  // one column holding every item.
  int NumColumns(int width, int* singleHeight) const;
  int BalancedColumnsHeight(int columns, int singleHeight) const;
  QSize ArrangementArea(int perColumn) const;

  const bool _vertical;
  const bool _balanced;
  mutable int _hfwWidth = -1;
  mutable int _hfwHeight = 0;
};

// TestColumn: one trial column of the balancing search.
struct TestColumn {
  QList<QLayoutItem*> items;
  int height = 0;
  int margin = 0;
  int spacing = 0;

  void AddTail(QLayoutItem* item);
  void AddHead(QLayoutItem* item);
  QLayoutItem* RemoveHead();
  QLayoutItem* RemoveTail();
};

// FlowWidgetItem: a widget item that knows the flow layout arranging the widget's contents.
class FlowWidgetItem : public QWidgetItem {
 public:
  FlowWidgetItem(QWidget* w, FlowLayout* flow) : QWidgetItem(w), _flow(flow) {}
  FlowLayout* GetFlowLayout() const { return _flow; }

 private:
  FlowLayout* _flow;
};

class SubcueCategoryLayout : public ItemListLayout {
 public:
  explicit SubcueCategoryLayout(QWidget* parent) : ItemListLayout(parent) {}

  // insertWidget: w with the flow layout of its contents (null when none).
  void insertWidget(long index, QWidget* w, FlowLayout* flow);
  QLayoutItem* takeAt(int index) override;  // invalidates
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  void setGeometry(const QRect& rect) override;
};

}  // namespace vexo

#endif
