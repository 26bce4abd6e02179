/*
 * Drives the pager through its public methods and through synthetic mouse events, then checks the
 * window, the emitted signals and the painted block. Each test first asks RunInOwnProcess and
 * returns if it says so; otherwise it builds its own QApplication before any widget. Spies are
 * attached after the setup where a test counts exact emissions. Tests that press on the bar call
 * grab first, because the pager judges a press by the block it last painted.
 */
#include "app/windows/VexoPagerWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoNumericMenu.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace {

using testing::WaitFor;

// QApplication keeps referring to argc and argv, so they must outlive it. Declaring them before
// app builds them first and destroys them last.
struct Application {
  int argc = 1;
  char name[6] = "pager";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
};

// Value and position are the same in this list, so tests can use either.
StripIndexList Channels(unsigned long n) {
  StripIndexList list;
  for (unsigned long i = 0; i < n; i++) (void)list.AddTail(i);
  return list;
}

// Counts a signal's emissions and keeps the last argument.
template <typename Arg>
struct Spy {
  // The connection captures this, so a spy must stay where it was built and outlive the sender's
  // last emission.
  template <typename Sender, typename Signal>
  Spy(Sender* sender, Signal signal) {
    QObject::connect(sender, signal, [this](Arg a) {
      n++;
      last = a;
    });
  }
  int count() const { return n; }
  int n = 0;
  Arg last{};
};
// Serves signals without an argument, for which Spy would have nothing to keep.
struct Count {
  template <typename Sender, typename Signal>
  Count(Sender* sender, Signal signal) {
    QObject::connect(sender, signal, [this] { n++; });
  }
  int count() const { return n; }
  int n = 0;
};

// A pager over n cells showing visible of them from first.
void ShowWindow(VexoPagerWidget& p, uint32 n, int32 first, int32 visible) {
  // The cell count goes first, because the other two setters clamp to it.
  p.SetNumCells(n);
  p.SetNumVisibleCells(visible);
  p.SetFirstVisibleCellIndex(first, false, false);
}

// A shown horizontal bar 640 pixels long over channels 0 to 63: 10 pixels a cell.
struct ShownBar {
  ShownBar() {
    pager.SetIndexList(&list);
    // The constructor has fixed the height, so only the length is chosen here.
    pager.resize(640, pager.height());
    pager.show();
  }
  // Declared before the pager, which holds just a pointer to it, so the list is destroyed after
  // the pager.
  StripIndexList list = Channels(64);
  VexoPagerWidget pager{false, 8, 64, nullptr};
};

TEST(VexoPagerWidgetTest, PagingKeysMoveGrowAndShrinkTheWindowByTheirModifiers) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  struct Case {
    uint32 n;
    int32 first, visible;
    bool forward;
    Qt::KeyboardModifiers modifiers;
    uint32 wantFirst, wantVisible;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // Columns are the cell count, the starting window, the key and the window wanted. The last row
  // grows 4 of 5 cells to all 5, which moves the start from 1 to 0.
  const Case cases[] = {
      {20, 0, 8, true, none, 8, 8},
      {20, 12, 8, true, none, 12, 8},  // already at the end
      {20, 10, 8, true, none, 18, 8},  // a whole page on: the last page shows the rest
      {20, 4, 8, false, none, 0, 8},
      {20, 0, 8, true, Qt::ShiftModifier, 1, 8},
      {20, 3, 8, false, Qt::AltModifier, 2, 8},
      {20, 2, 4, true, Qt::ControlModifier, 2, 5},
      {20, 2, 4, false, Qt::ControlModifier, 2, 3},
      {20, 2, 4, true, Qt::ControlModifier | Qt::ShiftModifier, 1, 5},
      {20, 2, 4, false, Qt::ControlModifier | Qt::ShiftModifier, 3, 3},
      {5, 1, 4, true, Qt::ControlModifier, 0, 5},
  };
  StripIndexList list = Channels(20);
  for (const Case& c : cases) {
    // A new pager for each row keeps one case's window from leaking into the next.
    VexoPagerWidget p(false, 8, 64, nullptr);
    p.SetIndexList(&list);
    ShowWindow(p, c.n, c.first, c.visible);
    // Attached after ShowWindow so that only the paging itself can be counted.
    Spy<int32> user(&p, &VexoPagerWidget::UserChangedFirstVisibleIndex);
    EXPECT_TRUE(p.DoPage(c.forward, c.modifiers));
    EXPECT_EQ(p.GetFirstVisibleCellIndex(), c.wantFirst) << c.first << " " << c.visible;
    EXPECT_EQ(p.GetNumVisibleCells(), c.wantVisible) << c.first << " " << c.visible;
    // Growing or shrinking at the end leaves the start alone and so must emit no user signal.
    EXPECT_EQ(user.count(), (c.wantFirst != static_cast<uint32>(c.first)) ? 1 : 0);
  }
}

TEST(VexoPagerWidgetTest, CellCountsClampTheWindowAndSetWhatTheButtonsMayDo) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  VexoPagerWidget p(false, 8, 10, nullptr);
  Spy<bool> canPage(&p, &VexoPagerWidget::SetCanPage);
  Spy<bool> canAdd(&p, &VexoPagerWidget::SetCanAddCells);
  Count state(&p, &VexoPagerWidget::StateChanged);
  // The first cells raise the visible count from 0 to 1; the default waits for the next call.
  p.SetNumCells(20);
  p.RestoreOffsets();  // the default window of 8
  EXPECT_EQ(p.GetNumVisibleCells(), 8u);
  EXPECT_TRUE(canPage.last);
  p.SetNumVisibleCells(15);  // held at the maximum of 10
  EXPECT_EQ(p.GetNumVisibleCells(), 10u);
  // Ten visible is not below the smaller of the maximum 10 and the 20 cells.
  EXPECT_FALSE(canAdd.last);
  p.SetNumCells(5);
  EXPECT_EQ(p.GetNumVisibleCells(), 5u);
  // All 5 cells are visible, so there is nothing to page to.
  EXPECT_FALSE(canPage.last);
  const int states = state.count();
  p.SetNumCells(5);  // unchanged: nothing
  EXPECT_EQ(state.count(), states);
  p.SetNumCells(0);
  EXPECT_FALSE(canPage.last);
  // The empty pager cuts 3 down to 0 before the minimum raises it to 1.
  p.SetNumVisibleCells(3);
  EXPECT_EQ(p.GetNumVisibleCells(), 1u);  // the minimum
  p.MoveSize(1, 1, 0);                    // nothing without cells
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 0u);
  // Adding a cell at the end shows it at the start.
  p.SetNumCells(10);
  // The window 6 to 9 touches the end, which makes AddCell move the start.
  ShowWindow(p, 10, 6, 4);
  p.AddCell();
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 5u);
  EXPECT_EQ(p.GetNumVisibleCells(), 5u);
  p.RemoveCell();
  EXPECT_EQ(p.GetNumVisibleCells(), 4u);
  // A restored first cell past the cells is brought back inside them.
  p.SetRestoredFirstVisibleCellIndex(40, false);
  // The setter holds 40 at the last cell, 9. No size is waiting any more, so the 4 visible cells
  // stay.
  p.RestoreOffsets();
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 9u);
  // A user index is looked up in the list.
  StripIndexList list;
  for (unsigned long v : {3ul, 7ul, 11ul}) (void)list.AddTail(v);
  p.SetIndexList(&list);
  // The count drops to 3 while the start is still 9; the lookup below brings it back inside.
  p.SetNumCells(3);
  p.SetFirstVisibleCellIndex(11, true, false);
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 2u);
  // The window starts at position 2, the last one, so of the three values only 11 is in it.
  EXPECT_TRUE(p.IsIndexVisible(11));
  EXPECT_FALSE(p.IsIndexVisible(3));
}

TEST(VexoPagerWidgetTest, ANarrowBlockWidensAroundItsPlaceForItsLabel) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownBar bar;
  VexoPagerWidget& p = bar.pager;
  ShowWindow(p, 64, 30, 1);
  (void)p.grab();
  // One cell is 10 pixels; its label needs at least 20 + 4, centred on the cell.
  EXPECT_EQ(p.GetEndPosition(true) - p.GetStartPosition(true) + 1, 24);
  // The block grows from 10 to 24 pixels, and half of the extra 14 goes to the left of its place
  // at 300.
  EXPECT_EQ(p.GetStartPosition(true), 300 - 7);
  // A wide window keeps its proportional place.
  ShowWindow(p, 64, 0, 32);
  (void)p.grab();
  // Cells 0 to 31 take 320 pixels, more than the label needs, so the last pixel is 319.
  EXPECT_EQ(p.GetStartPosition(true), 0);
  EXPECT_EQ(p.GetEndPosition(true), 319);
  p.grab().save(testing::ScreenshotPath("pager-bar.png"));
}

TEST(VexoPagerWidgetTest, ABodyDragTellsTheViewOnTheTimerAndOnReleaseAndEdgesResize) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  ShownBar bar;
  VexoPagerWidget& p = bar.pager;
  ShowWindow(p, 64, 0, 8);
  (void)p.grab();
  Count state(&p, &VexoPagerWidget::StateChanged);
  Spy<int32> user(&p, &VexoPagerWidget::UserChangedFirstVisibleIndex);
  const int y = p.height() / 2;
  // The block covers pixels 0 to 79, so 40 is in its body, away from both edges.
  testing::SendMouse(&p, QEvent::MouseButtonPress, QPoint(40, y), Qt::LeftButton);
  ASSERT_TRUE(p.IsDragging());
  // The 25 pixels make two whole cells; the anchor moves to 60 and the other 5 pixels are kept.
  testing::SendMouse(&p, QEvent::MouseMove, QPoint(65, y), Qt::LeftButton);
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 2u);
  EXPECT_EQ(state.count(), 0);  // held back while dragging
  // No event is sent here, so the emission can only come from the drag timer.
  ASSERT_TRUE(WaitFor([&] { return state.count() == 1; }));
  EXPECT_EQ(user.count(), 1);
  testing::SendMouse(&p, QEvent::MouseMove, QPoint(95, y), Qt::LeftButton);
  // From the anchor at 60 to 95 is 35 pixels, three more cells.
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 5u);
  testing::SendMouse(&p, QEvent::MouseButtonRelease, QPoint(95, y), Qt::LeftButton);
  EXPECT_FALSE(p.IsDragging());
  // The release delivers the change made since the timer last fired.
  EXPECT_EQ(state.count(), 2);
  EXPECT_EQ(user.last, 5);

  // The end edge (block 50..129) grows the window, the start edge moves it and keeps the end.
  (void)p.grab();
  const int end = p.GetEndPosition(true);
  // The press does not look for an edge itself; this move without a button sets the drag code it
  // uses.
  testing::SendMouse(&p, QEvent::MouseMove, QPoint(end, y), Qt::NoButton);
  testing::SendMouse(&p, QEvent::MouseButtonPress, QPoint(end, y), Qt::LeftButton);
  testing::SendMouse(&p, QEvent::MouseMove, QPoint(end + 30, y), Qt::LeftButton);
  testing::SendMouse(&p, QEvent::MouseButtonRelease, QPoint(end + 30, y), Qt::LeftButton);
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 5u);
  // Thirty pixels add three cells to the 8 visible.
  EXPECT_EQ(p.GetNumVisibleCells(), 11u);
  (void)p.grab();
  const int start = p.GetStartPosition(true);
  testing::SendMouse(&p, QEvent::MouseMove, QPoint(start, y), Qt::NoButton);
  testing::SendMouse(&p, QEvent::MouseButtonPress, QPoint(start, y), Qt::LeftButton);
  testing::SendMouse(&p, QEvent::MouseMove, QPoint(start - 20, y), Qt::LeftButton);
  testing::SendMouse(&p, QEvent::MouseButtonRelease, QPoint(start - 20, y), Qt::LeftButton);
  // Twenty pixels to the left move the start from 5 to 3, and the size grows by the same two
  // cells.
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 3u);
  EXPECT_EQ(p.GetNumVisibleCells(), 13u);

  // A press beside the block pages towards it.
  (void)p.grab();
  testing::SendMouse(&p, QEvent::MouseButtonPress, QPoint(600, y), Qt::LeftButton);
  testing::SendMouse(&p, QEvent::MouseButtonRelease, QPoint(600, y), Qt::LeftButton);
  // A page is the 13 visible cells, so the start goes from 3 to 16.
  EXPECT_EQ(p.GetFirstVisibleCellIndex(), 16u);
}

TEST(VexoPagerWidgetTest, TheJumpKeypadOpensFromTheButtonsAndJumps) {
  if (testing::RunInOwnProcess()) return;
  Application app;
  // Declared before holder, which owns the pager and the button, so the list outlives the pager
  // that points to it.
  StripIndexList list = Channels(32);
  QWidget holder;
  auto* p = new VexoPagerWidget(false, 8, 64, &holder);
  auto* button = new PagerWidgetButton(p, QStringLiteral("+"), &holder);
  p->SetIndexList(&list);
  ShowWindow(*p, 32, 0, 8);
  holder.show();
  Spy<int32> user(p, &VexoPagerWidget::UserChangedFirstVisibleIndex);
  testing::SendMouse(button, QEvent::MouseButtonPress, QPoint(2, 2), Qt::RightButton);
  ASSERT_NE(p->GetJumpMenu(), nullptr);
  // Emitting the keypad's signal directly stands for the operator's choice.
  emit p->GetJumpMenu()->NumberSelected(20);
  EXPECT_EQ(p->GetFirstVisibleCellIndex(), 20u);
  EXPECT_EQ(user.count(), 1);
  EXPECT_FALSE(p->GetJumpMenu()->isVisible());
  p->ShowJumpMenu();
  // A negative number chooses nothing: the window stays and the keypad is still hidden.
  emit p->GetJumpMenu()->NumberSelected(-1);
  EXPECT_EQ(p->GetFirstVisibleCellIndex(), 20u);
  EXPECT_FALSE(p->GetJumpMenu()->isVisible());
  // A new list drops the keypad; the next use rebuilds it.
  p->SetNumCells(16);
  // The changed count deleted the keypad, and the pager's QPointer now reads null.
  EXPECT_EQ(p->GetJumpMenu(), nullptr);
}

}  // namespace
}  // namespace vexo
