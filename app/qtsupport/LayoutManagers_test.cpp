/*
 * Gives layouts a rectangle or a width and compares the resulting geometry and sizes with numbers
 * worked out by hand. The pure arithmetic runs on FixedItem objects, which only record the
 * rectangle they receive, so fonts and styles cannot shift the results; the category test and the
 * last test use real widgets. A layout owns what is added to it, so a test deletes only items that
 * it took back or never added. Several answers are cached, so the order of reads, takeAt, add and
 * invalidate is itself part of what is checked.
 */
#include "app/qtsupport/LayoutManagers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <vector>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/QtSupportTestSupport.h"

namespace vexo {
namespace {

// An item of fixed hint and minimum sizes that keeps the geometry it is given.
class FixedItem : public QLayoutItem {
 public:
  // Separate hint and minimum sizes let a test tell which of the two a layout reads: a 99 x 99
  // hint beside a 30 x 20 minimum shows up at once in the result.
  FixedItem(QSize hint, QSize minimum) : _hint(hint), _min(minimum) {}
  explicit FixedItem(QSize both) : FixedItem(both, both) {}
  QSize sizeHint() const override { return _hint; }
  QSize minimumSize() const override { return _min; }
  QSize maximumSize() const override { return QSize(kLayoutSizeMax, kLayoutSizeMax); }
  Qt::Orientations expandingDirections() const override { return Qt::Orientations(); }
  void setGeometry(const QRect& r) override { _rect = r; }
  QRect geometry() const override { return _rect; }
  // Never empty, so a layout that skips empty items still gives this one its place.
  bool isEmpty() const override { return false; }

 private:
  QSize _hint, _min;
  QRect _rect;
};

class Layouts : public ::testing::Test {
 protected:
  // Widgets need an application object, so it is made before each test body; later calls return
  // the same one.
  void SetUp() override { (void)testing::TestApplication(); }

  // The caller receives a bare pointer: either a layout takes it over or the test must delete it.
  FixedItem* Item(QSize hint, QSize minimum) { return new FixedItem(hint, minimum); }
  FixedItem* Item(int w, int h) { return new FixedItem(QSize(w, h)); }
};

TEST_F(Layouts, BorderLayoutPlacesTheFivePositionsWithMarginAndSpacing) {
  const struct {
    int spacing;
    QRect rect;
    bool sides;
    QRect north, south, center, west, east;
  } cases[] = {
      {0, QRect(0, 0, 200, 200), false, QRect(5, 5, 190, 20), QRect(5, 165, 190, 30),
       QRect(5, 25, 190, 140), QRect(), QRect()},
      // Each of nh and sh holds one spacing: the middle band is 8 pixels shorter.
      {4, QRect(0, 0, 200, 200), false, QRect(5, 5, 190, 20), QRect(5, 165, 190, 30),
       QRect(5, 29, 190, 132), QRect(), QRect()},
      // A nested layout's rectangle: everything moves with it.
      {0, QRect(30, 40, 200, 200), false, QRect(35, 45, 190, 20), QRect(35, 205, 190, 30),
       QRect(35, 65, 190, 140), QRect(), QRect()},
      {4, QRect(0, 0, 200, 200), true, QRect(5, 5, 190, 20), QRect(5, 165, 190, 30),
       QRect(24, 29, 142, 132), QRect(5, 29, 15, 132), QRect(170, 29, 25, 132)},
      {4, QRect(10, 20, 200, 200), true, QRect(15, 25, 190, 20), QRect(15, 185, 190, 30),
       QRect(34, 49, 142, 132), QRect(15, 49, 15, 132), QRect(180, 49, 25, 132)},
  };
  // The items are added in a different order from their places on screen, so the position alone
  // must decide the geometry. With spacing 4 and sides, the centre starts at 5 + 15 + 4 = 24 and
  // is 190 - 15 - 25 - 2 * 4 = 142 wide.
  for (const auto& c : cases) {
    BorderLayout layout(nullptr, 5, c.spacing);
    FixedItem* north = Item(50, 20);
    FixedItem* south = Item(40, 30);
    FixedItem* center = Item(60, 70);
    FixedItem* west = Item(15, 10);
    FixedItem* east = Item(25, 10);
    layout.add(north, BorderLayout::North);
    layout.add(center, BorderLayout::Center);
    layout.add(south, BorderLayout::South);
    if (c.sides) {
      layout.add(east, BorderLayout::East);
      layout.addItem(west);  // West by default
    } else {
      // These two were never handed to the layout, so nothing else would free them.
      delete west;
      delete east;
    }
    layout.setGeometry(c.rect);
    EXPECT_EQ(c.north, north->geometry()) << c.spacing << " " << c.sides;
    EXPECT_EQ(c.south, south->geometry()) << c.spacing << " " << c.sides;
    EXPECT_EQ(c.center, center->geometry()) << c.spacing << " " << c.sides;
    if (c.sides) {
      EXPECT_EQ(c.west, west->geometry());
      EXPECT_EQ(c.east, east->geometry());
    }
  }
}

TEST_F(Layouts, BorderLayoutSizesAreCachedUntilTheNextAdd) {
  BorderLayout layout(nullptr, 3, -1);
  EXPECT_EQ(3, layout.spacing()) << "a negative spacing is the margin";
  EXPECT_EQ(QSize(0, 0), layout.sizeHint());
  layout.setGeometry(QRect(0, 0, 50, 50));  // nothing to place

  // Hint and minimum differ in each item so that the two cached sizes cannot be confused. Width is
  // expected from West and Center, height from North and Center, plus twice the margin: 15 + 60 +
  // 6 = 81 by 20 + 70 + 6 = 96. West's height of 99 and North's width of 50 do not enter.
  layout.add(Item(QSize(50, 20), QSize(30, 10)), BorderLayout::North);
  layout.add(Item(QSize(15, 99), QSize(5, 99)), BorderLayout::West);
  layout.add(Item(QSize(60, 70), QSize(40, 50)), BorderLayout::Center);
  EXPECT_EQ(QSize(15 + 60 + 6, 20 + 70 + 6), layout.sizeHint());
  EXPECT_EQ(QSize(5 + 40 + 6, 10 + 50 + 6), layout.minimumSize());
  EXPECT_EQ(3, layout.count());
  EXPECT_EQ(Qt::Horizontal | Qt::Vertical, layout.expandingDirections());
  EXPECT_FALSE(layout.hasHeightForWidth());

  EXPECT_EQ(nullptr, layout.takeAt(3));
  EXPECT_EQ(nullptr, layout.takeAt(-1));
  EXPECT_EQ(nullptr, layout.itemAt(3));
  // Index 2 is the Center item, third to be added; takeAt hands it to the caller, who deletes it.
  delete layout.takeAt(2);
  EXPECT_EQ(QSize(81, 96), layout.sizeHint()) << "takeAt keeps the old sizes";
  layout.add(Item(10, 10), BorderLayout::South);
  // The add recomputes from what is left: Center's 60 x 70 is gone and South brings 10 to the
  // height, giving 21 x 36.
  EXPECT_EQ(QSize(15 + 6, 20 + 10 + 6), layout.sizeHint());
}

TEST_F(Layouts, HorizontalFlowWrapsRows) {
  const struct {
    int spacing, lineGap;
    std::vector<QSize> items;
    QRect rect;
    std::vector<QPoint> at;
    int height;
  } cases[] = {
      {0, 0, {{50, 20}, {50, 30}, {50, 10}}, QRect(0, 0, 120, 100),
       {{0, 0}, {50, 0}, {0, 30}}, 40},
      {5, 3, {{50, 20}, {50, 30}, {50, 10}}, QRect(0, 0, 120, 100),
       {{0, 0}, {55, 0}, {0, 33}}, 43},
      // An item of width 0 takes no spacing after it.
      {5, 0, {{50, 20}, {0, 20}, {50, 20}}, QRect(0, 0, 200, 100), {{0, 0}, {55, 0}, {55, 0}}, 20},
      // A rectangle away from the origin.
      {0, 0, {{50, 20}, {50, 30}, {50, 10}}, QRect(10, 20, 120, 100),
       {{10, 20}, {60, 20}, {10, 50}}, 40},
      // An item wider than the row still gets a row of its own.
      {0, 2, {{150, 20}, {150, 20}}, QRect(0, 0, 100, 100), {{0, 0}, {0, 22}}, 42},
  };
  // In the second case the third item would end at 55 + 55 + 50 = 160, past 120, so it wraps. The
  // next row starts below the tallest item of the first plus lineGap, 30 + 3 = 33; the spacing of
  // 5 applies only along the row.
  for (const auto& c : cases) {
    FlowLayout flow(false, false, nullptr);
    flow.setContentsMargins(7, 7, 7, 7);  // a horizontal flow has no margin
    flow.setSpacing(c.spacing);
    flow.lineGap = c.lineGap;
    std::vector<FixedItem*> items;
    for (const QSize& s : c.items) {
      items.push_back(new FixedItem(s));
      flow.addItem(items.back());
    }
    flow.setGeometry(c.rect);
    // Items keep their own size: they are neither stretched to the height of their row nor cut to
    // its width.
    for (size_t i = 0; i < items.size(); i++)
      EXPECT_EQ(QRect(c.at[i], c.items[i]), items[i]->geometry()) << i;
    EXPECT_TRUE(flow.hasHeightForWidth());
    // The height is measured from the top of the rectangle, so the case placed at (10, 20) expects
    // 40 just like the one at the origin.
    EXPECT_EQ(c.height, flow.heightForWidth(c.rect.width()));
    EXPECT_EQ(-1, flow.GetWidthForHeight(100));
    EXPECT_EQ(Qt::Orientations(), flow.expandingDirections());
  }
}

TEST_F(Layouts, VerticalFlowFillsColumnsAndGivesTheWidthForAHeight) {
  FlowLayout flow(true, false, nullptr);
  flow.setContentsMargins(2, 2, 2, 2);
  flow.setSpacing(3);
  flow.lineGap = 4;
  std::vector<FixedItem*> items;
  for (int i = 0; i < 5; i++) {
    items.push_back(Item(QSize(99, 99), QSize(30, 20)));  // columns use minimum sizes
    flow.addItem(items.back());
  }
  auto* flat = Item(QSize(10, 10), QSize(40, 0));  // no height: placed with its column
  flow.insertItem(2, flat);
  // Two columns need 2 + 30 + 4 + 30 + 2 = 68 of the 70 pixels. In the first, the items start at
  // 2, 25 and 48; a fourth would start at 71 and end at 91, beyond the 80 available, so it opens
  // the column at x = 2 + 30 + 4 = 36.
  flow.setGeometry(QRect(0, 0, 70, 80));
  // Two columns fit 70 pixels: the first may take three items.
  const QRect expected[] = {QRect(2, 2, 30, 20),  QRect(2, 25, 30, 20), QRect(2, 48, 30, 0),
                            QRect(2, 48, 30, 20), QRect(36, 2, 30, 20), QRect(36, 25, 30, 20)};
  for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], flow.itemAt(i)->geometry()) << i;
  // 66 is the left margin 2, two columns of 30 and the gap of 4, without a right margin. The flat
  // item's minimum width of 40 does not widen its column, and at height 200 a single column gives
  // 2 + 30 = 32.
  EXPECT_EQ(66, flow.GetWidthForHeight(80));
  EXPECT_EQ(32, flow.GetWidthForHeight(200)) << "one column";
  EXPECT_EQ(-1, flow.heightForWidth(70)) << "unbalanced: no height for width";
  EXPECT_FALSE(flow.hasHeightForWidth());
  EXPECT_EQ(QSize(kLayoutSizeMax, kLayoutSizeMax), flow.maximumSize());
  EXPECT_EQ(nullptr, flow.takeAt(6));
  // The caller owns the item after takeAt, hence the delete that follows.
  EXPECT_EQ(flat, flow.takeAt(2));
  delete flat;
}

TEST_F(Layouts, BalancedColumnsAnswerAHeightForAWidth) {
  const int h = 20, p = 3;
  FlowLayout flow(true, true, nullptr);
  flow.setContentsMargins(0, 0, 0, 0);
  flow.setSpacing(p);
  EXPECT_EQ(0, flow.heightForWidth(250)) << "no items, no columns";
  for (int i = 0; i < 10; i++) flow.addItem(Item(100, h));
  EXPECT_TRUE(flow.hasHeightForWidth());
  // Two columns start 6 and 4; the first round records 6h + 5p and moves one item, which
  // evens them, and the search stops there without taking the even arrangement.
  EXPECT_EQ(6 * h + 5 * p + 10, flow.heightForWidth(250));
  // Only one column of 100 fits 150 pixels, so nothing can be balanced: 10 * 20 + 8 * 3 + 10 =
  // 234.
  EXPECT_EQ(10 * h + 8 * p + 10, flow.heightForWidth(150)) << "one column";
  // The last answer is cached until invalidate().
  delete flow.takeAt(0);
  // It must ask for the same width as the call before, since the cache holds one width. Nine items
  // are left, yet the answer is still the one for ten until invalidate() drops it.
  EXPECT_EQ(10 * h + 8 * p + 10, flow.heightForWidth(150));
  flow.invalidate();
  EXPECT_EQ(9 * h + 7 * p + 10, flow.heightForWidth(150));

  // Three columns of unequal items.
  FlowLayout three(true, true, nullptr);
  // Three columns of 30 with these margins take 92 of the 100 pixels asked for below, and a fourth
  // would not fit.
  three.setContentsMargins(1, 1, 1, 1);
  three.setSpacing(0);
  const int heights[] = {50, 10, 10, 10, 10, 10, 10};
  for (int v : heights) three.addItem(Item(30, v));
  // Columns start {50,10,10} {10,10,10} {10}: heights 72, 32, 12 (each + 2m).
  // Round 1 records 72 and moves a 10 from column 0 to 1 and from 1 to 2: 62, 32, 22. Round 2
  // records 62 and moves again: 52, 32, 32. Round 3 records 52 and moves the 50 on: 0, 72, 42,
  // whose worse score ends the search with 52.
  const int answer = three.heightForWidth(100);
  EXPECT_EQ(52 + 10, answer);

  FlowLayout zero(true, true, nullptr);
  zero.addItem(Item(0, 10));
  EXPECT_EQ(0, zero.heightForWidth(300)) << "items without width give no columns";
}

TEST_F(Layouts, FlowMinimumSizes) {
  FlowLayout horizontal(false, false, nullptr);
  EXPECT_EQ(QSize(0, 0), horizontal.minimumSize());
  // The largest minimum width and the largest minimum height come from different items, and the 80
  // x 80 hints must not show even in sizeHint().
  horizontal.addItem(Item(QSize(80, 80), QSize(10, 40)));
  horizontal.addItem(Item(QSize(80, 80), QSize(30, 5)));
  EXPECT_EQ(QSize(30, 40), horizontal.minimumSize());
  EXPECT_EQ(QSize(30, 40), horizontal.sizeHint());
  // The flag is cleared after a size has been computed and without invalidate(), so it must take
  // effect over a cached minimum.
  horizontal.minimumSizeEnabled = false;
  EXPECT_EQ(QSize(0, 0), horizontal.sizeHint());

  // Unbalanced vertical: the arrangement nearest a square (smallest w^2 + h^2).
  const struct {
    int margin, spacing, lineGap, items;
    QSize expected;
  } cases[] = {
      {0, 0, 0, 4, QSize(20, 20)},  // 2 per column
      {0, 0, 0, 1, QSize(10, 10)},
      {1, 2, 5, 4, QSize(27, 24)},  // 2 per column: 10 + 5 + 10 + 2, 10 + 2 + 10 + 2
      {0, 0, 0, 0, QSize(0, 0)},
  };
  // In the third case two per column gives 27^2 + 24^2 = 1305, while three per column keeps the
  // width of 27 but grows to 36 high, which scores 2025.
  for (const auto& c : cases) {
    FlowLayout v(true, false, nullptr);
    v.setContentsMargins(c.margin, c.margin, c.margin, c.margin);
    v.setSpacing(c.spacing);
    v.lineGap = c.lineGap;
    for (int i = 0; i < c.items; i++) v.addItem(Item(10, 10));
    EXPECT_EQ(c.expected, v.minimumSize()) << c.items << " items, margin " << c.margin;
  }
  FlowLayout v(true, false, nullptr);
  v.minimumSizeEnabled = false;
  v.addItem(Item(10, 10));
  EXPECT_EQ(QSize(0, 0), v.sizeHint());
}

// A category: a frame with a caption above a managed widget whose flow holds the entries.
struct Category {
  QWidget* outer;
  QWidget* managed;
  FlowLayout* flow;
};

// The sizes are set by hand because no layout places managed inside outer. The difference between
// the two widgets, 10 pixels across and 25 down, is the frame that the category layout adds around
// the flow. Parent links own everything: outer belongs to parent, managed to outer and the flow to
// managed.
Category MakeCategory(QWidget* parent, bool vertical, int entries) {
  Category c;
  c.outer = new QWidget(parent);
  c.outer->resize(100, 200);
  c.managed = new QWidget(c.outer);
  c.managed->setGeometry(5, 20, 90, 175);  // 25 pixels of frame and caption above and below
  c.flow = new FlowLayout(vertical, false, c.managed);
  // Without margins or spacing, a column is exactly 30 wide and each entry takes exactly 50 of its
  // height.
  c.flow->setContentsMargins(0, 0, 0, 0);
  c.flow->setSpacing(0);
  for (int i = 0; i < entries; i++) c.flow->addItem(new FixedItem(QSize(30, 50)));
  return c;
}

TEST_F(Layouts, CategoryLayoutSizesEachVisibleCategoryByItsColumnFlow) {
  QWidget window;
  auto* layout = new SubcueCategoryLayout(&window);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(6);
  const Category first = MakeCategory(&window, true, 6);
  const Category hidden = MakeCategory(&window, true, 2);
  const Category flat = MakeCategory(&window, false, 2);
  auto* plain = new QLabel("Plain");
  plain->setFixedSize(44, 30);
  layout->insertWidget(0, first.outer, first.flow);
  layout->insertWidget(1, hidden.outer, hidden.flow);
  layout->insertWidget(9, flat.outer, flat.flow);  // past the end: appended
  layout->insertWidget(3, plain, nullptr);
  // The window is not shown in this test, yet the other categories get room: what counts is that a
  // widget is itself hidden, not whether it is on the screen.
  hidden.outer->hide();
  EXPECT_EQ(4, layout->count());

  // Three entries take 150 of the 196 pixels and a fourth would need 200. The first category is
  // therefore 2 * 30 + 10 = 70 wide, the flat one -1 + 10 = 9, and the label starts at 80 + 9 + 6
  // = 95.
  layout->setGeometry(QRect(0, 0, 500, 229));
  // Row height 221; the flow gets 221 - 25 = 196: three entries a column, two columns.
  EXPECT_EQ(QRect(4, 4, 70, 221), first.outer->geometry());
  // A horizontal flow has no width for a height (-1): frame width only, less one.
  EXPECT_EQ(QRect(80, 4, 9, 221), flat.outer->geometry());
  EXPECT_EQ(95, plain->geometry().x()) << "its hint width; the hidden one took no room";
  EXPECT_EQ(44, plain->geometry().width());

  // The minimum size: visible categories only, a spacing after each but the list's last item.
  first.outer->setMinimumSize(50, 60);
  flat.outer->setMinimumSize(20, 90);
  // Far larger than the others, so counting the hidden category by mistake would be plain in both
  // dimensions.
  hidden.outer->setMinimumSize(500, 500);
  // The minimum size is cached, so one computed before these changes has to be forgotten first.
  layout->invalidate();
  EXPECT_EQ(QSize(4 + 4 + 50 + 6 + 20 + 6 + 44, 90 + 8), layout->minimumSize());
  EXPECT_EQ(layout->minimumSize(), layout->sizeHint());
  EXPECT_EQ(nullptr, layout->takeAt(4));
  // Taking the label also removes the spacing before it, because the flat category becomes the
  // last item and gets none after it: 4 + 4 + 50 + 6 + 20 = 84.
  QLayoutItem* item = layout->takeAt(3);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(plain, item->widget());
  delete item;
  EXPECT_EQ(QSize(4 + 4 + 50 + 6 + 20, 90 + 8), layout->minimumSize())
      << "takeAt invalidates; the last item is now the flat category";

  // With no items only the margins remain, 3 + 3 each way, and setGeometry must cope with an empty
  // list.
  SubcueCategoryLayout empty(nullptr);
  empty.setContentsMargins(3, 3, 3, 3);
  EXPECT_EQ(QSize(6, 6), empty.minimumSize());
  empty.setGeometry(QRect(0, 0, 10, 10));
}

// Returns a label without a parent, so the caller has to place it in a widget or layout that will
// own it. The size starts out fixed; callers that want it to stretch must loosen the limits
// afterwards.
QLabel* Swatch(const QString& text, const QColor& c, QSize size) {
  auto* l = new QLabel(text);
  l->setAlignment(Qt::AlignCenter);
  l->setFixedSize(size);
  SetPaletteBackgroundColor(l, c, true);
  return l;
}

TEST_F(Layouts, ATestWindowOfRealWidgets) {
  QWidget window;
  window.resize(420, 300);
  auto* border = new BorderLayout(&window, 6, 4);
  QLabel* north = Swatch("North", QColor(200, 120, 120), QSize(400, 30));
  // Width is freed while the height stays at 30; left fixed at 400, the label could not fill the
  // 408 pixels of the edge. The side labels are freed the other way round, in height only.
  north->setMinimumSize(10, 30);
  north->setMaximumSize(kLayoutSizeMax, 30);
  QLabel* south = Swatch("South", QColor(120, 200, 120), QSize(400, 24));
  south->setMinimumSize(10, 24);
  south->setMaximumSize(kLayoutSizeMax, 24);
  QLabel* west = Swatch("W", QColor(120, 120, 200), QSize(40, 10));
  west->setMinimumSize(40, 10);
  west->setMaximumSize(40, kLayoutSizeMax);
  QLabel* east = Swatch("E", QColor(200, 200, 120), QSize(30, 10));
  east->setMinimumSize(30, 10);
  east->setMaximumSize(30, kLayoutSizeMax);
  auto* center = new QWidget;
  auto* flow = new FlowLayout(false, false, center);
  flow->setSpacing(3);
  flow->lineGap = 3;
  for (int i = 0; i < 14; i++)
    flow->addWidget(Swatch(QString::number(i + 1), GetCategoryColor(i % 8, 0), QSize(48, 28)));
  const auto add = [&](QWidget* w, BorderLayout::Position at) {
    // The parent is set before window.show(), which shows the children too; a child added to a
    // window already visible would have to be shown by itself.
    w->setParent(&window);
    border->add(new QWidgetItem(w), at);
  };
  add(north, BorderLayout::North);
  add(south, BorderLayout::South);
  add(west, BorderLayout::West);
  add(east, BorderLayout::East);
  add(center, BorderLayout::Center);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Lays out for the window's full rectangle directly, so the checks do not depend on when the
  // toolkit would activate the layout.
  border->setGeometry(window.rect());

  // The middle band starts at 6 + 30 + 4 = 40 and ends 4 above South's 270, so it is 226 high.
  // Between West and East the centre runs from 6 + 40 + 4 = 50 to 384 - 4 = 380.
  EXPECT_EQ(QRect(6, 6, 408, 30), north->geometry());
  EXPECT_EQ(QRect(6, 270, 408, 24), south->geometry());
  EXPECT_EQ(QRect(6, 40, 40, 226), west->geometry());
  EXPECT_EQ(QRect(384, 40, 30, 226), east->geometry());
  EXPECT_EQ(QRect(50, 40, 330, 226), center->geometry());
  // 330 pixels hold six swatches of 48 + 3 a row: 14 swatches make three rows.
  EXPECT_EQ(3 * 28 + 2 * 3, flow->heightForWidth(330));
  // The seventh swatch would end at 6 * 51 + 48 = 354, past 330, so it opens the second row at 28
  // + 3 = 31.
  EXPECT_EQ(QPoint(0, 31), flow->itemAt(6)->geometry().topLeft());
  window.grab().save(QDir::current().filePath("LayoutManagers_window.png"));
}

}  // namespace
}  // namespace vexo
