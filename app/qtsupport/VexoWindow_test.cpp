/*
 * Checks the window base through TestWindow, a small type whose code and default size are
 * constructor arguments. The windows are really shown, and since the platform may apply geometry
 * and activation later, the tests wait for them with WaitFor() before comparing. The type name
 * function is global to all windows, so the fixture takes it out after each test. The maximize and
 * resize tests derive their geometry from the primary screen's available area and so do not depend
 * on one screen size.
 */
#include "app/qtsupport/VexoWindow.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using testing::WaitFor;

constexpr uint32 kTypeA = 0x76787731;  // 'vxw1'
constexpr uint32 kTypeB = 0x76787732;  // 'vxw2'

class TestWindow : public VexoWindow {
 public:
  // The 0 x 0 default means the type has no size of its own, so a restore without a position
  // leaves the initial sizing pending.
  explicit TestWindow(uint32 type = kTypeA, QSize defaultSize = QSize(0, 0))
      : VexoWindow(nullptr, Qt::WindowFlags()), _type(type), _defaultSize(defaultSize) {}
  uint32 TypeCode() const override { return _type; }
  QSize GetDefaultWindowSize() const override { return _defaultSize; }
  // Only counts, so a test can tell a sizing that is still queued from one that ran once or twice.
  void DoInitialResize() override { initialResizes++; }
  int initialResizes = 0;

 private:
  uint32 _type;
  QSize _defaultSize;
};

QString TypeName(uint32 type) {
  return (type == kTypeB) ? QStringLiteral("Input Masters") : QStringLiteral("Other");
}

class VexoWindowTest : public ::testing::Test {
 protected:
  // The application object has to exist before the first widget is made.
  void SetUp() override { (void)testing::TestApplication(); }
  void TearDown() override { VexoWindow::SetWindowTypeNameFunction(nullptr); }

  static QSize Available() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

  // Returns once position and size are in effect, so the caller may compare or save them straight
  // away. A failed ASSERT leaves only this helper; the test itself goes on.
  static void ShowAt(VexoWindow& w, const QPoint& at, const QSize& size) {
    w.resize(size);
    w.move(at);
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() && w.pos() == at && w.size() == size; }));
  }
};

std::string StringField(const korvel::Message& m, const char* name) {
  korvel::String s;
  // The marker tells a missing field from one that holds an empty string.
  return (m.FindString(name, 0, s) == 0) ? std::string(s.Cstr()) : std::string("<none>");
}

// Saves a shown window and restores it into a new one, then looks at the title fields for a window
// with no custom title and for one whose custom title is empty.
TEST_F(VexoWindowTest, TheArchiveRoundTripsTitleGeometryAndMode) {
  TestWindow a;
  a.SetCustomWindowTitle(QStringLiteral("Front of house"));
  ShowAt(a, QPoint(120, 90), QSize(420, 300));
  korvel::Message archive;
  ASSERT_EQ(a.SaveToArchive(archive), 0);
  EXPECT_EQ(archive.what, kTypeA);
  EXPECT_EQ(StringField(archive, "title"), "Front of house");
  EXPECT_EQ(StringField(archive, "ctitle"), "Front of house");
  korvel::int32 mode = -1;
  ASSERT_EQ(archive.FindInt32("wmode", mode), 0);
  EXPECT_EQ(mode, 0);
  korvel::int32 desktop = 0;
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    EXPECT_NE(archive.FindInt32("desktop", desktop), 0);  // no virtual desktop is known there
  }

  TestWindow b;
  // Starts at a value no mode has here, so the 0 checked below must have been written by the
  // restore.
  uint32 restoredMode = 99;
  ASSERT_EQ(b.SetFromArchive(archive, restoredMode), 0);
  EXPECT_EQ(restoredMode, 0u);
  EXPECT_EQ(b.GetCustomWindowTitle(), QStringLiteral("Front of house"));
  EXPECT_FALSE(b.NeedsInitialSize());
  b.show();
  ASSERT_TRUE(WaitFor([&] { return b.isVisible(); }));
  EXPECT_EQ(b.pos(), a.pos());
  EXPECT_EQ(b.size(), a.size());

  // Without a custom title "title" names the type for others; a hidden window says so.
  VexoWindow::SetWindowTypeNameFunction(TypeName);
  // This window is never shown, so its saved mode carries the hidden bit.
  TestWindow c(kTypeB);
  korvel::Message plain;
  ASSERT_EQ(c.SaveToArchive(plain), 0);
  EXPECT_EQ(StringField(plain, "title"), "Input Masters");
  EXPECT_EQ(StringField(plain, "ctitle"), "<none>");
  ASSERT_EQ(plain.FindInt32("wmode", mode), 0);
  EXPECT_EQ(mode & kWindowModeHidden, static_cast<korvel::int32>(kWindowModeHidden));

  // An empty custom title is not written, so the restored window shows its default title.
  c.SetCustomWindowTitle(QStringLiteral(""));
  korvel::Message empty;
  ASSERT_EQ(c.SaveToArchive(empty), 0);
  EXPECT_EQ(StringField(empty, "ctitle"), "<none>");
  TestWindow d(kTypeB);
  // The old name shows that an archive without "ctitle" clears a title already set, instead of
  // leaving it.
  d.SetCustomWindowTitle(QStringLiteral("Old name"));
  ASSERT_EQ(d.SetFromArchive(empty, restoredMode), 0);
  EXPECT_TRUE(d.GetCustomWindowTitle().isNull());
  EXPECT_EQ(d.GetWindowTitleToDisplay(), QStringLiteral("Input Masters"));
}

// The two windows differ in title, position and size, so a field taken over before the type check
// would show up in one of the comparisons.
TEST_F(VexoWindowTest, AnArchiveOfAnotherTypeIsRefusedAndChangesNothing) {
  TestWindow source(kTypeB);
  source.SetCustomWindowTitle(QStringLiteral("Elsewhere"));
  ShowAt(source, QPoint(300, 200), QSize(250, 200));
  korvel::Message archive;
  ASSERT_EQ(source.SaveToArchive(archive), 0);

  TestWindow w(kTypeA);
  w.SetCustomWindowTitle(QStringLiteral("Mine"));
  ShowAt(w, QPoint(40, 50), QSize(320, 240));
  uint32 mode = 77;
  EXPECT_EQ(w.SetFromArchive(archive, mode), -1);
  // The caller's variable keeps its 77 as well: a refused archive hands back no mode.
  EXPECT_EQ(mode, 77u);
  EXPECT_EQ(w.GetCustomWindowTitle(), QStringLiteral("Mine"));
  EXPECT_EQ(w.pos(), QPoint(40, 50));
  EXPECT_EQ(w.size(), QSize(320, 240));
  EXPECT_TRUE(w.NeedsInitialSize());
}

TEST_F(VexoWindowTest, AFirstRestoreWithoutPositionUsesTheDefaultSizeOrTheInitialResize) {
  // Carries the right type code and nothing else, so the restore finds no position, no custom
  // title and no mode.
  korvel::Message bare(kTypeA);
  uint32 mode = 0;

  TestWindow sized(kTypeA, QSize(510, 340));
  ASSERT_EQ(sized.SetFromArchive(bare, mode), 0);
  EXPECT_EQ(sized.size(), QSize(510, 340));
  // A size unlike the default: if the second restore applied the default again, the window would
  // jump back to 510 x 340.
  sized.resize(300, 200);
  ASSERT_EQ(sized.SetFromArchive(bare, mode), 0);  // not the first restore any more
  EXPECT_EQ(sized.size(), QSize(300, 200));

  TestWindow unsized(kTypeA);
  ASSERT_EQ(unsized.SetFromArchive(bare, mode), 0);
  EXPECT_TRUE(unsized.NeedsInitialSize());
  unsized.DoInitialResizeIfNecessary();
  // The first call has already cleared the pending flag, so this one must not queue a second run.
  unsized.DoInitialResizeIfNecessary();
  EXPECT_EQ(unsized.initialResizes, 0);  // runs from the event loop
  ASSERT_TRUE(WaitFor([&] { return unsized.initialResizes == 1; }));
  // One more round of the event loop would bring out a second run if there were one.
  QCoreApplication::processEvents();
  EXPECT_EQ(unsized.initialResizes, 1);

  // A restored position makes the initial sizing unnecessary.
  TestWindow placed(kTypeA);
  ShowAt(placed, QPoint(60, 60), QSize(200, 150));
  korvel::Message withPosition;
  ASSERT_EQ(placed.SaveToArchive(withPosition), 0);
  TestWindow restored(kTypeA);
  ASSERT_EQ(restored.SetFromArchive(withPosition, mode), 0);
  // Restoring the position cleared the pending flag, so this call queues nothing and the count
  // stays 0.
  restored.DoInitialResizeIfNecessary();
  QCoreApplication::processEvents();
  EXPECT_EQ(restored.initialResizes, 0);
}

// On an available area of 1000 x 800 the maximum is 500 x 400 and the normal size 250 x 200. The
// first maximize goes to 500 x 400 and remembers 250 x 200; the second goes back and remembers 500
// x 400.
TEST_F(VexoWindowTest, AWindowSmallerThanTheScreenMaximizesByResizing) {
  const QSize avail = Available();
  const QSize max(avail.width() / 2, avail.height() / 2);
  const QSize normal(avail.width() / 4, avail.height() / 4);
  TestWindow w;
  // The maximum is smaller than the screen on both sides, which is the condition for
  // SetWindowMode() to do the resizing itself.
  w.setMaximumSize(max);
  ShowAt(w, QPoint(10, 10), normal);

  w.SetWindowMode(kWindowModeMaximized);
  ASSERT_TRUE(WaitFor([&] { return w.size() == max; }));
  EXPECT_EQ(w.GetRememberedSize(), normal);
  korvel::Message archive;
  ASSERT_EQ(w.SaveToArchive(archive), 0);
  korvel::int32 mode = -1;
  ASSERT_EQ(archive.FindInt32("wmode", mode), 0);
  // The window is saved at its maximum size, yet neither bit may be in the archive because it
  // cannot fill the screen.
  EXPECT_EQ(mode & (kWindowModeMaximized | kWindowModeFullScreen), 0);

  w.SetWindowMode(kWindowModeMaximized);  // at its maximum: back to the remembered size
  ASSERT_TRUE(WaitFor([&] { return w.size() == normal; }));
  EXPECT_EQ(w.GetRememberedSize(), max);

  // A window without maximum size is left to the window manager and archived as maximized.
  TestWindow free;
  ShowAt(free, QPoint(10, 10), normal);
  free.SetWindowMode(kWindowModeMaximized);
  ASSERT_TRUE(WaitFor([&] { return free.isMaximized(); }));
  // Qt's default maximum size is far larger than a screen, so the resizing branch is not entered
  // and the remembered size keeps its starting -1 x -1.
  EXPECT_EQ(free.GetRememberedSize(), QSize(-1, -1));
  korvel::Message maximized;
  ASSERT_EQ(free.SaveToArchive(maximized), 0);
  ASSERT_EQ(maximized.FindInt32("wmode", mode), 0);
  EXPECT_NE(mode & kWindowModeMaximized, 0);
}

TEST_F(VexoWindowTest, ModeBitsHideMinimizeAndShow) {
  TestWindow hidden;
  ShowAt(hidden, QPoint(20, 20), QSize(200, 150));
  TestWindow other;
  ShowAt(other, QPoint(300, 20), QSize(200, 150));
  // Another window is made active first; otherwise the check after hiding could not tell whether
  // the hidden window had asked for activation.
  other.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }));
  hidden.SetWindowMode(kWindowModeHidden);
  EXPECT_TRUE(hidden.isHidden());
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &other);  // neither raised nor activated
  EXPECT_EQ(hidden.GetWindowMode() & kWindowModeHidden, kWindowModeHidden);

  TestWindow both;
  // With both bits set the window is hidden first and then shown minimized, so minimized is the
  // state it ends in.
  both.SetWindowMode(kWindowModeHidden | kWindowModeMinimized);
  EXPECT_TRUE(both.isMinimized());
  EXPECT_EQ(both.GetWindowMode() & kWindowModeMinimized, kWindowModeMinimized);

  TestWindow full;
  full.SetWindowMode(kWindowModeFullScreen);
  EXPECT_TRUE(full.isFullScreen());
  EXPECT_TRUE(full.isVisible());
  // Compared as a whole: full screen must come without the hidden, minimized or maximized bit.
  EXPECT_EQ(full.GetWindowMode(), kWindowModeFullScreen);

  TestWindow shown;
  // No bits means a normal window, which is shown even though it was never visible before.
  shown.SetWindowMode(0);
  EXPECT_TRUE(shown.isVisible());
  EXPECT_EQ(shown.GetWindowMode(), 0u);
}

// A start position and size, the size asked of Resize(), and the rectangle expected from it. All
// positions are absolute, built from the available area's corner.
struct ResizeCase {
  QPoint at;
  QSize start;
  QSize request;
  QRect expected;
};

TEST_F(VexoWindowTest, ResizeKeepsTheWindowOnTheAvailableArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint o = area.topLeft();
  // In the last case the top is 30 above the area and the height 150, so moving the top edge down
  // to it leaves 120; the height of 300 asked for is not used, while the width becomes 400 as
  // requested. The first two cases lie inside the area and simply take the new size, larger or
  // smaller.
  const std::vector<ResizeCase> cases = {
      {o + QPoint(100, 100), QSize(200, 150), QSize(400, 300),
       QRect(o + QPoint(100, 100), QSize(400, 300))},
      {o + QPoint(100, 100), QSize(400, 300), QSize(250, 300),
       QRect(o + QPoint(100, 100), QSize(250, 300))},
      // Left of the area: the left edge moves onto it, the right edge stays, the width is unused.
      {o + QPoint(-50, 100), QSize(200, 150), QSize(400, 300),
       QRect(o + QPoint(0, 100), QSize(150, 300))},
      {o + QPoint(100, -30), QSize(200, 150), QSize(400, 300),
       QRect(o + QPoint(100, 0), QSize(400, 120))},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    const ResizeCase& c = cases[i];
    TestWindow w;
    ShowAt(w, c.at, c.start);
    w.Resize(c.request.width(), c.request.height());
    // The window's rectangle: its frame's top-left corner and its own size.
    EXPECT_TRUE(WaitFor([&] { return QRect(w.pos(), w.size()) == c.expected; }))
        << "case " << i << ": " << w.pos().x() << "," << w.pos().y() << " " << w.width() << "x"
        << w.height();
  }
}

TEST_F(VexoWindowTest, TheTitleShowsTheModifiedMarkAndTheSuffix) {
  VexoWindow::SetWindowTypeNameFunction(TypeName);
  TestWindow w(kTypeB);
  // The window has to be shown first: showing it sets the title and creates the native window that
  // windowHandle() returns.
  ShowAt(w, QPoint(10, 10), QSize(200, 100));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("[*]Input Masters - VT4"));
  // windowTitle() keeps the "[*]" placeholder; the native title has it replaced, by nothing here
  // and by an asterisk once the window is marked as modified.
  EXPECT_EQ(w.windowHandle()->title(), QStringLiteral("Input Masters - VT4"));
  w.setWindowModified(true);
  EXPECT_EQ(w.windowHandle()->title(), QStringLiteral("*Input Masters - VT4"));
  w.SetCustomWindowTitle(QStringLiteral("Monitor mix"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("[*]Monitor mix - VT4"));
  // A null title takes the custom name away, so the type's name comes back; an empty string would
  // be shown as an empty name.
  w.SetCustomWindowTitle(QString());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("[*]Input Masters - VT4"));
}

}  // namespace
}  // namespace vexo
