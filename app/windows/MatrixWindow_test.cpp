/*
 * Tests the matrix window as a whole: menus and paging keys, status line, menu rights, row and
 * column requests made too early, the archive round trip and closing. Made gets a shown window
 * from the factory, while a RightsMatrixWindow is built directly, so its tests call ReadyToRun
 * themselves. Configure hands the view its configuration and waits until the first row has cells,
 * which the paging checks need. Many effects arrive through the event loop, so the tests wait for
 * them instead of reading at once.
 */
#include "app/windows/MatrixWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <memory>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoApplication.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/SignalTraceDialog.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// A matrix window whose access policies grant everything but, when asked, right 0,
// and whose mixer link can be marked up.
class RightsMatrixWindow : public MatrixWindow {
 public:
  RightsMatrixWindow() : MatrixWindow(ProgramArguments(), kAllWindowTypesMask) {}
  bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const override {
    // Refuses one request only: right 0 with no address while the flag is set, which is what
    // UpdateWindowStatus asks. Right 0 for a given address is still granted.
    return !((right == 0) && (address == nullptr) && denySetControlPoints);
  }
  void MixerUp() { ConnectedToMixer(); }
  bool denySetControlPoints = false;
};

ControlPointValue BusesAndOutputs(const char* buses, const char* outputs) {
  return ConfigBuilder()
      .Single(ControlPointAddress(kz::Bus), buses)
      .Single(ControlPointAddress(kz::Output), outputs)
      .BuildValue();
}

void Configure(MatrixWindow* w, const char* buses = "0-31", const char* outputs = "0-31") {
  // Goes straight to the view and not through a gateway. The default ranges give 32 buses and 32
  // outputs, enough to page.
  w->GetView()->ControlPointValueUpdated(ConfigBuilder::Address(),
                                         BusesAndOutputs(buses, outputs));
  // Strips and cells may come after the call returns, so both are waited for. The strip check has
  // to come first, because at(0) needs a strip.
  EXPECT_TRUE(WaitFor([&] {
    return !w->GetView()->GetStrips().isEmpty() &&
           !static_cast<BusOutputMatrixStrip*>(w->GetView()->GetStrips().at(0))->GetCells().isEmpty();
  }));
  QApplication::processEvents();
}

QMenu* MenuTitled(QMainWindow* w, const QString& title) {
  for (QAction* a : w->menuBar()->actions()) {
    if (a->text() == title) return a->menu();
  }
  return nullptr;
}

std::unique_ptr<MatrixWindow> Made() {
  InstallMatrixWindowCreator();
  // The cast gives null if the factory made a window of another class, so it also checks what
  // InstallMatrixWindowCreator registered.
  std::unique_ptr<MatrixWindow> w(dynamic_cast<MatrixWindow*>(
      CreateVexoWindow(ProgramArguments(), kMatrixWindowType, kAllWindowTypesMask)));
  EXPECT_NE(nullptr, w);
  if (w == nullptr) return w;
  w->resize(1000, 700);
  w->show();
  return w;
}

TEST(MatrixWindowTest, TheFactoryMakesTheWindowWithItsMenusRowAndSwappedPagingKeys) {
  if (RunInOwnProcess()) return;
  // Declared before the window, so that it is destroyed after it.
  ApplicationDeleter deleter;
  std::unique_ptr<MatrixWindow> w = Made();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(kMatrixWindowType, w->TypeCode());

  // "&Display" comes before "&Matrix", both before the Windows menu.
  QStringList titles;
  for (QAction* a : w->menuBar()->actions()) titles << a->text();
  const int display = titles.indexOf(QStringLiteral("&Display"));
  const int matrix = titles.indexOf(QStringLiteral("&Matrix"));
  // indexOf gives -1 for a missing title. Without this check, a missing "&Display" with "&Matrix"
  // at index 0 would pass the next line, since -1 + 1 = 0.
  ASSERT_GE(display, 0);
  EXPECT_EQ(matrix, display + 1);
  QStringList items;
  for (QAction* a : MenuTitled(w.get(), QStringLiteral("&Display"))->actions())
    items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, (QStringList{"Show Levels", "Show Waits", "Show Fades", "-",
                                "Show Page Group Controls"}));
  items.clear();
  for (QAction* a : MenuTitled(w.get(), QStringLiteral("&Matrix"))->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Clear Matrix", "Clear Displayed Region", "Set Diagonal",
                                "Set Diagonal, Buses, Outputs"}));

  // The row is hidden as its unchecked action says, and the toggle shows and hides it.
  QAction* show = w->GetShowPageGroupsAction();
  EXPECT_TRUE(show->isCheckable());
  EXPECT_FALSE(show->isChecked());
  EXPECT_TRUE(show->shortcut().isEmpty());
  // isHidden tells whether the row itself is hidden; isVisible would also depend on its parents
  // being shown.
  EXPECT_TRUE(w->GetPageGroupView()->isHidden());
  show->trigger();
  EXPECT_FALSE(w->GetPageGroupView()->isHidden());
  show->trigger();
  EXPECT_TRUE(w->GetPageGroupView()->isHidden());

  // F5/F6 page the rows (buses), F7/F8 the outputs, from anywhere in the window.
  Configure(w.get());
  VexoPagerWidget* rows = w->GetView()->GetPrimaryPager();
  VexoPagerWidget* outputs = w->GetView()->GetSecondaryPager();
  ASSERT_NE(nullptr, rows);
  ASSERT_NE(nullptr, outputs);
  const uint32 rowsBefore = rows->GetFirstVisibleCellIndex();
  const uint32 outputsBefore = outputs->GetFirstVisibleCellIndex();
  SendKey(w.get(), Qt::Key_F6);
  EXPECT_TRUE(WaitFor([&] { return rows->GetFirstVisibleCellIndex() > rowsBefore; }));
  // Each key must move its own pager and leave the other alone, so the outputs are still at their
  // start after F6.
  EXPECT_EQ(outputsBefore, outputs->GetFirstVisibleCellIndex());
  SendKey(w.get(), Qt::Key_F8);
  EXPECT_TRUE(WaitFor([&] { return outputs->GetFirstVisibleCellIndex() > outputsBefore; }));
  SendKey(w.get(), Qt::Key_F5);
  SendKey(w.get(), Qt::Key_F7);
  EXPECT_TRUE(WaitFor([&] {
    return (rows->GetFirstVisibleCellIndex() == rowsBefore) &&
           (outputs->GetFirstVisibleCellIndex() == outputsBefore);
  }));
  EXPECT_TRUE(w->grab().save(ScreenshotPath(QStringLiteral("matrix-window.png"))));
}

TEST(MatrixWindowTest, TheStatusLineEndsWithTheModeAndFollowsItsChanges) {
  if (RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  (void)VexoApplication::CreateVexoApplication(ProgramArguments());
  RightsMatrixWindow w;
  w.show();
  w.ReadyToRun();
  Configure(&w);
  struct Case {
    unsigned long mode;
    const char* text;
    const char* shot;
  };
  // Levels come last, so that the second and third cases each switch away from the mode before and
  // the status line has to follow.
  const Case cases[] = {{kMatrixModeWaits, "Viewing Matrix Wait Times", "matrix-window-waits.png"},
                        {kMatrixModeFades, "Viewing Matrix Fade Times", "matrix-window-fades.png"},
                        {kMatrixModeLevels, "Viewing Matrix Levels", "matrix-window-levels.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    w.GetView()->SetCurrentMode(c.mode);
    // The qualified call skips MatrixWindow's override and gives the part in front of the mode
    // text, which may be empty.
    const QString base = w.VexoStandardWindow::GetStatusString();
    const QString expected =
        base.isEmpty() ? QString::fromLatin1(c.text) : base + QStringLiteral(" - ") + c.text;
    EXPECT_EQ(expected, w.GetStatusString());
    // The mode change schedules the status line's update.
    EXPECT_TRUE(WaitFor([&] { return w.statusBar()->currentMessage() == expected; }));
    EXPECT_TRUE(w.grab().save(ScreenshotPath(QString::fromLatin1(c.shot))));
  }
}

TEST(MatrixWindowTest, TheMatrixMenuNeedsTheMixerAndTheSetControlPointsRight) {
  if (RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  (void)VexoApplication::CreateVexoApplication(ProgramArguments());
  struct Case {
    bool connected;
    bool denied;
    bool enabled;
  };
  // A missing connection is enough to disable the menu, and so is a denied right; the last case
  // alone has both conditions met.
  const Case cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.connected << c.denied);
    RightsMatrixWindow w;
    w.show();
    w.ReadyToRun();
    w.denySetControlPoints = c.denied;
    if (c.connected) w.MixerUp();
    w.ScheduleUpdateWindowStatus();
    bool done = false;
    // Started after the update was scheduled, this timer gives the event loop a turn before the
    // menu is read. Waiting for the expected state instead would prove little, as a disabled menu
    // may already look right before the update.
    QTimer::singleShot(0, &w, [&] { done = true; });
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(c.enabled, w.GetControlMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(w.GetDisplayMenu()->menuAction()->isEnabled());
    for (QAction* a : w.GetDisplayMenu()->actions()) EXPECT_TRUE(a->isEnabled());
  }
}

TEST(MatrixWindowTest, ARowIndexBeforeTheConfigurationMovesTheRowsOnceItArrives) {
  if (RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<MatrixWindow> w = Made();
  ASSERT_NE(nullptr, w);
  w->resize(700, 400);
  QApplication::processEvents();
  // There is no configuration yet, so both requests have to be kept until Configure supplies one.
  w->SetViewRow(16);
  w->SetViewColumn(4);
  EXPECT_TRUE(w->GetView()->GetStrips().isEmpty());
  Configure(w.get());
  EXPECT_TRUE(WaitFor([&] { return w->GetView()->GetPrimaryPager()->GetFirstVisibleCellIndex() == 16u; }));
  EXPECT_EQ(4u, w->GetView()->GetSecondaryPager()->GetFirstVisibleCellIndex());
  // With the configuration held, the index applies at once.
  w->SetViewRow(8);
  // Read without a wait, unlike above: here the move must be done when the call returns.
  EXPECT_EQ(8u, w->GetView()->GetPrimaryPager()->GetFirstVisibleCellIndex());
  w->SetPagerOffset(nullptr, 3);  // no pager: nothing
}

TEST(MatrixWindowTest, TheArchiveRestoresTheModeThePageGroupRowAndItsVisibility) {
  if (RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<MatrixWindow> a = Made();
  ASSERT_NE(nullptr, a);
  // Fades and a shown row differ from the levels and hidden row that missing fields restore, so a
  // value lost on the way would be noticed in b.
  a->GetView()->SetCurrentMode(kMatrixModeFades);
  a->GetShowPageGroupsAction()->trigger();
  korvel::Message pg;
  ASSERT_EQ(0, a->GetPageGroupView()->SaveToArchive(pg));
  korvel::Message archive(kMatrixWindowType);
  ASSERT_EQ(0, a->SaveToArchive(archive));
  korvel::MessageRef row;
  ASSERT_EQ(0, archive.FindMessage(kMatrixPageGroupsField, row));
  bool shown = false;
  ASSERT_EQ(0, archive.FindBool(kMatrixShowPageGroupsField, shown));
  EXPECT_TRUE(shown);

  std::unique_ptr<MatrixWindow> b = Made();
  ASSERT_NE(nullptr, b);
  uint32 mode = 0;
  ASSERT_EQ(0, b->SetFromArchive(archive, mode));
  EXPECT_EQ(kMatrixModeFades, b->GetView()->GetCurrentMode());
  EXPECT_TRUE(b->GetShowPageGroupsAction()->isChecked());
  EXPECT_FALSE(b->GetPageGroupView()->isHidden());

  // Without "mw_pg" and "mw_sp" the row is hidden and restored from an empty message; without
  // "matmode" the cells show levels.
  (void)archive.RemoveName(kMatrixPageGroupsField);
  (void)archive.RemoveName(kMatrixShowPageGroupsField);
  (void)archive.RemoveName(kMatrixModeField);
  // Here b still has fades and a shown row from the first restore, so this checks that missing
  // fields reset the old state and do not leave it in place.
  ASSERT_EQ(0, b->SetFromArchive(archive, mode));
  EXPECT_FALSE(b->GetShowPageGroupsAction()->isChecked());
  EXPECT_TRUE(b->GetPageGroupView()->isHidden());
  EXPECT_EQ(kMatrixModeLevels, b->GetView()->GetCurrentMode());
  korvel::Message restored, fresh;
  ASSERT_EQ(0, b->GetPageGroupView()->SaveToArchive(restored));
  // A separate row restored from an empty message serves as the reference: b's row has to save the
  // same content.
  PageGroupView empty(nullptr, nullptr, true, nullptr);
  ASSERT_EQ(0, empty.SetFromArchive(korvel::Message()));
  ASSERT_EQ(0, empty.SaveToArchive(fresh));
  EXPECT_TRUE(restored == fresh);

  // An archive of another window type fails before anything is read.
  korvel::Message other(WindowTypeCode('3'));
  (void)other.AddBool(kMatrixShowPageGroupsField, true);
  EXPECT_NE(0, b->SetFromArchive(other, mode));
  // The refused archive says true, so an action that is still unchecked shows that its field was
  // not applied.
  EXPECT_FALSE(b->GetShowPageGroupsAction()->isChecked());
}

TEST(MatrixWindowTest, QuitClosesTheViewsSignalPathDialogs) {
  if (RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  std::unique_ptr<MatrixWindow> owned = Made();
  ASSERT_NE(nullptr, owned);
  Configure(owned.get());
  // release() gives up ownership first, as the unique_ptr would otherwise delete the window a
  // second time. The QPointer turns null once the window is gone.
  QPointer<MatrixWindow> w(owned.release());  // Quit deletes the window
  w->GetView()->PopupMenuResultChosen((kz::Bus + 128) << 8, 2, 10003);
  ASSERT_EQ(1, w->GetView()->GetNumOpenDialogs());
  QPointer<SignalTraceDialog> dialog = w->GetView()->findChild<SignalTraceDialog*>();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_EQ(0, w->Quit());
  // The dialog must be gone when Quit returns, whereas the window itself may be deleted a little
  // later, hence the wait below.
  EXPECT_TRUE(dialog.isNull());
  EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
