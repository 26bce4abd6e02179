/*
 * Tests the masters windows as the factory makes them, first alone and then against a running
 * mixer process. WindowRig shows one window and hands a fixed configuration straight to its view,
 * so most behaviour can be checked without a connection. The fixture at the end connects two
 * windows to the same mixer and checks that a value written in one arrives in the other. Columns
 * and header labels appear some time after the configuration, so the tests poll for them before
 * looking inside.
 */
#include "app/windows/MastersWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageGroupView.h"
#include "app/windows/VexoPagerWidget.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// A configuration of 8 channels per category.
ControlPointValue EightPerCategory() {
  // Both ends of a range count, so 0-7 gives eight channels and 0-3 gives four analog inputs.
  ConfigBuilder b;
  for (short c : {kz::Input, kz::Output, kz::Aux, kz::Bus, kz::VGroup})
    b.Single(ControlPointAddress(c), "0-7");
  b.Single(ControlPointAddress(kz::Analog, kz::Analog, kz::Input), "0-3");
  return b.BuildValue();
}

// A window of the type made by the factory, shown, with the configuration as the mixer would
// hand it to the view.
struct WindowRig {
  explicit WindowRig(uint32 type, bool configure = true) {
    // Has to come before CreateVexoWindow, which can only make the classes that have been
    // registered.
    InstallMastersWindowCreators();
    window.reset(
        dynamic_cast<MastersWindow*>(CreateVexoWindow(ProgramArguments(), type, kAllWindowTypesMask)));
    // EXPECT is used because ASSERT returns from the enclosing function with a value expression
    // that a constructor does not allow. The early return below avoids a null window, and tests
    // can then assert on it themselves.
    EXPECT_NE(nullptr, window);
    if (window == nullptr) return;
    window->resize(1100, 800);
    window->show();
    if (configure) Configure();
  }
  // Feeds the view the same kind of update that the mixer would send, with no connection needed. A
  // rig made with configure set to false can call this later, to test what happens before the
  // configuration is there.
  void Configure() {
    window->GetView()->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config),
                                                EightPerCategory());
    // Both conditions are needed: the window's maximum depends on the side bars, and the tests
    // take columns from the list without checking that it is filled.
    EXPECT_TRUE(WaitFor([&] {
      return window->GetView()->AreSideBarsFullySetUp() &&
             !window->GetView()->GetColumns().isEmpty();
    }));
    // Lets events queued while the columns were built, such as layout requests, run before a test
    // measures anything.
    QApplication::processEvents();
  }
  MastersView* View() const { return window->GetView(); }
  MastersHeaderStrip* Header() const { return View()->GetMastersHeader(); }
  QWidget* HeaderLabel(const char* name) {
    // A timeout only records a failure, so the result can still be null and callers that use it
    // must check.
    EXPECT_TRUE(WaitFor([&] { return Header()->GetLabel(name) != nullptr; }, 3000)) << name;
    return Header()->GetLabel(name);
  }
  QMenu* DisplayMenu() const {
    for (QAction* a : window->menuBar()->actions()) {
      // The text is compared with its ampersand, since QAction keeps the shortcut marker in
      // text().
      if (a->text() == QStringLiteral("&Display")) return a->menu();
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so the window below goes before this deleter does.
  ApplicationDeleter deleter;
  std::unique_ptr<MastersWindow> window;
};

TEST(MastersWindowTest, EachTypeFixesCategoryRowsAndListenLabels) {
  if (RunInOwnProcess()) return;
  struct Case {
    uint32 type;
    const char* title;
    short category;
    const char* listen1;  // null: no listen button
    bool listen2;
    bool meter;
  };
  // Bus Masters is the one case without a listen button, and the null listen1 makes the loop
  // expect its absence. Output and Aux are the two with a second one.
  const Case cases[] = {
      {kInputMastersWindowType, "Input Masters", kz::Input, "L", false, true},
      {kOutputMastersWindowType, "Output Masters", kz::Output, "L1", true, true},
      {kAuxMastersWindowType, "Aux Masters", kz::Aux, "L1", true, true},
      {kBusMastersWindowType, "Bus Masters", kz::Bus, nullptr, false, false},
      {kVGroupsWindowType, "Virtual Groups", kz::VGroup, "L", false, false},
  };
  for (const Case& c : cases) {
    const std::string name = GetVexoWindowTypeName(c.type).toStdString();
    // Adds the window type's name to any failure, since every case runs through the same lines.
    SCOPED_TRACE(name);
    WindowRig rig(c.type);
    ASSERT_NE(nullptr, rig.window);
    EXPECT_EQ(c.type, rig.window->TypeCode());
    EXPECT_EQ(QString::fromLatin1(c.title), rig.window->GetDefaultWindowTitle());
    EXPECT_EQ(c.category, rig.View()->GetCategory());
    EXPECT_NE(nullptr, rig.DisplayMenu());
    EXPECT_NE(nullptr, rig.window->GetPageGroupView());
    MastersColumn* col = rig.View()->GetColumns().first();
    auto* l1 = col->findChild<QToolButton*>(QStringLiteral("pfl1"));
    if (c.listen1 == nullptr) {
      EXPECT_EQ(nullptr, l1);
    } else {
      ASSERT_NE(nullptr, l1);
      EXPECT_EQ(QString::fromLatin1(c.listen1), l1->text());
    }
    EXPECT_EQ(c.listen2, col->findChild<QToolButton*>(QStringLiteral("pfl2")) != nullptr);
    EXPECT_EQ(c.meter, col->findChild<QWidget*>(QStringLiteral("meter")) != nullptr);
    // No type has a phantom widget in its columns, so this check needs no field in the table.
    EXPECT_EQ(nullptr, col->findChild<QWidget*>(QStringLiteral("phantom")));
    (void)rig.HeaderLabel("level");
    QApplication::processEvents();
    rig.window->grab().save(
        ScreenshotPath(QStringLiteral("masters-window-%1.png").arg(QChar(char(c.type & 0xff)))));
  }
}

TEST(MastersWindowTest, AuxHeaderCarriesAuxMuteAndVGroupHeaderHoldUnderClear) {
  if (RunInOwnProcess()) return;
  {
    // The enclosing block destroys this rig before the second one is made.
    WindowRig aux(kAuxMastersWindowType);
    // The cast also proves that the label was replaced by a toggle. With a plain label it gives
    // null and the assertion below fails.
    auto* mute = qobject_cast<VexoToggleButtonWidget*>(aux.HeaderLabel("eq"));
    ASSERT_NE(nullptr, mute);
    EXPECT_EQ(QStringLiteral("Aux Mute"), mute->text());
    EXPECT_EQ(ControlPointAddress(kz::System, kz::Aux, kz::Mute), mute->GetBaseAddress());
  }
  WindowRig groups(kVGroupsWindowType);
  QWidget* box = groups.HeaderLabel("pfl1");
  ASSERT_NE(nullptr, box);
  // Searched by class because the clear button comes from the base class, while the hold toggle
  // was given a name of its own.
  auto* clear = box->findChild<VexoSetValueButtonWidget*>();
  auto* hold = box->findChild<VexoToggleButtonWidget*>(QStringLiteral("hold"));
  ASSERT_NE(nullptr, clear);
  ASSERT_NE(nullptr, hold);
  EXPECT_EQ(QStringLiteral("CLEAR"), clear->text());
  EXPECT_EQ(QStringLiteral("HOLD"), hold->text());
  // Both buttons have the box as their parent, so their y values share one origin and can be
  // compared.
  EXPECT_LT(clear->y(), hold->y());
  EXPECT_EQ(ControlPointAddress(kz::VGroup, kz::Listen, kz::Hold), hold->GetBaseAddress());
  EXPECT_EQ(ControlPointAddress(kz::Master, kz::VGroup, kz::Listen, kz::Enable),
            clear->GetBaseAddress());
  groups.window->grab().save(ScreenshotPath(QStringLiteral("masters-window-vgroups-header.png")));
}

TEST(MastersWindowTest, PageGroupRowFollowsTheDisplaySetFromTheStart) {
  if (RunInOwnProcess()) return;
  WindowRig rig(kInputMastersWindowType);
  PageGroupView* row = rig.window->GetPageGroupView();
  ASSERT_NE(nullptr, row);
  // Nothing has been restored or clicked yet, so this holds only because ReadyToRun applies the
  // display set once itself.
  EXPECT_TRUE(row->isHidden()) << "bit 7 is off by default";
  QMenu* menu = rig.DisplayMenu();
  ASSERT_NE(nullptr, menu);
  QAction* groups = FindMenuItem(menu, kShowPageGroups);
  ASSERT_NE(nullptr, groups);
  // Goes through the menu as a user would. The row can only follow through the
  // UserChangedRegionDisplaySet connection, because nothing here calls UpdatePageGroupsVisible.
  groups->trigger();
  EXPECT_FALSE(row->isHidden());
}

TEST(MastersWindowTest, ArchiveRoundTripsThroughTheWindow) {
  if (RunInOwnProcess()) return;
  // Declared outside the block so that it outlives the first window, and the second one has only
  // the archive to learn from.
  korvel::Message archive;
  {
    WindowRig rig(kInputMastersWindowType);
    rig.View()->SetVisibleRegions(kMastersDefaultVisibleRegions | (1u << kShowPageGroups));
    // Any row from 0 up means flipped, so the 3 comes back below as flip mode 1 and not as 3.
    rig.window->SetFlipRow(3);
    // The text is in milliseconds and the stored value in microseconds, so 900 is read back below
    // as 900000.
    rig.View()->ChangePeakHoldDuration(1, QStringLiteral("900"));
    ASSERT_EQ(korvel::B_NO_ERROR, rig.window->SaveToArchive(archive));
    EXPECT_TRUE(archive.HasName("mw_pg"));
  }
  WindowRig back(kInputMastersWindowType);
  // SetFromArchive needs somewhere to put the window mode, but this test does not look at it.
  uint32 mode = 0;
  ASSERT_EQ(korvel::B_NO_ERROR, back.window->SetFromArchive(archive, mode));
  EXPECT_EQ(1, back.View()->GetDefaultFlipMode());
  EXPECT_EQ(900000u, back.View()->GetPeakHoldDuration());
  // The row is hidden in a new window, so seeing it here shows that the visibility was updated
  // after the view's regions were restored.
  EXPECT_FALSE(back.window->GetPageGroupView()->isHidden());
  // An archive of another window type restores nothing.
  korvel::Message other(WindowTypeCode('9'));
  EXPECT_NE(korvel::B_NO_ERROR, back.window->SetFromArchive(other, mode));
}

TEST(MastersWindowTest, OlderArchiveIntoTheAuxViewGainsBit31) {
  if (RunInOwnProcess()) return;
  korvel::Message archive;
  {
    WindowRig input(kInputMastersWindowType);
    // 0x17 sets bits 0, 1, 2 and 4 and leaves bit 31 clear, as a set saved by a view that does not
    // use that bit.
    input.View()->SetVisibleRegions(0x17);
    ASSERT_EQ(korvel::B_NO_ERROR, input.window->SaveToArchive(archive));
  }
  // The archive is relabelled because a window refuses one that carries another type's code.
  archive.what = kAuxMastersWindowType;
  WindowRig aux(kAuxMastersWindowType);
  uint32 mode = 0;
  ASSERT_EQ(korvel::B_NO_ERROR, aux.window->SetFromArchive(archive, mode));
  // The saved rows are kept and bit 31 is added: 0x17 with 0x80000000 gives 0x80000017.
  EXPECT_EQ(0x80000017u, aux.View()->GetVisibleRegions());
}

TEST(MastersWindowTest, SetViewColumnWaitsForTheConfigurationAndSetFlipRowFlipsAll) {
  if (RunInOwnProcess()) return;
  WindowRig rig(kInputMastersWindowType, false);
  // Asked for while there are no columns to scroll to. The view has to hold the request until the
  // configuration arrives.
  rig.window->SetViewColumn(3);
  // A missing configuration makes the method skip the measuring, return -1 and lift the maximum.
  EXPECT_EQ(-1, rig.window->RecalculateMaximumWindowSize()) << "no configuration: unbounded";
  EXPECT_EQ(16777215, rig.window->maximumWidth());
  rig.Configure();
  // Polled, since the held column is applied some time after the columns have been built.
  ASSERT_TRUE(WaitFor([&] { return rig.View()->GetPrimaryFirstVisibleIndex() == 3; }))
      << rig.View()->GetPrimaryFirstVisibleIndex();
  // Row 0 is the lowest value that still means flipped, and -1 below is the highest that does not,
  // so the two calls test both sides of the limit.
  rig.window->SetFlipRow(0);
  EXPECT_TRUE(rig.View()->CheckAllFlipped(false));
  rig.window->SetFlipRow(-1);
  EXPECT_FALSE(rig.View()->CheckAllFlipped(true));
}

TEST(MastersWindowTest, MaximumSizeSnapsOnlyDuringTheFirstSecond) {
  if (RunInOwnProcess()) return;
  WindowRig rig(kBusMastersWindowType);
  uint64 now = 5000000;
  // The window reads the variable by reference, so the test moves time forward by adding to it and
  // need not wait a real second.
  rig.window->SetClock([&] { return now; });
  ASSERT_TRUE(WaitFor([&] { return rig.window->RecalculateMaximumWindowSize() == 0; }));
  const QSize view = rig.View()->maximumSize();
  // Only a lower limit is checked, because the status bar and the utility buttons, if shown, add
  // to the height as well.
  EXPECT_GE(rig.window->maximumHeight(), view.height() + rig.window->menuBar()->height());
  // Equality holds because the page group row is hidden by default and so cannot widen the window.
  EXPECT_EQ(view.width(), rig.window->maximumWidth());
  // Starts from a size that differs from the bound, so that a snap can be told from no change.
  rig.window->resize(300, 300);
  rig.window->DoInitialResize();
  EXPECT_EQ(rig.window->maximumSize(), rig.window->size()) << "snapped";
  // The initial resize was stamped at 5000000 and the snap period ends at 6000000. The clock now
  // reads 7000000, so the next call sets the maximum and leaves the size alone.
  now += 2000000;
  rig.window->resize(300, 300);
  (void)rig.window->RecalculateMaximumWindowSize();
  EXPECT_EQ(QSize(300, 300), rig.window->size()) << "a second later it only bounds";
}

TEST(MastersWindowTest, ControlFClicksTheHeaderFlipButton) {
  if (RunInOwnProcess()) return;
  WindowRig rig(kInputMastersWindowType);
  (void)rig.HeaderLabel("buttons");
  rig.window->activateWindow();
  // The filter ignores keys while its window is not active, and activation is up to the window
  // system, so it is waited for.
  ASSERT_TRUE(WaitFor([&] { return rig.window->isActiveWindow(); }));
  // Shift is added to show that extra modifiers do not stop the shortcut.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  // The filter is called directly, so the test does not depend on which widget has the focus.
  EXPECT_TRUE(rig.window->eventFilterFromApp(rig.View(), &press));
  ASSERT_TRUE(WaitFor([&] { return rig.View()->CheckAllFlipped(false); }))
      << "the animated click flips every channel";
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier);
  // F without Ctrl goes to the base class, which must leave it for normal typing.
  EXPECT_FALSE(rig.window->eventFilterFromApp(rig.View(), &plain));
}

TEST(MastersWindowTest, EQButtonOpensTheProcessingWindowWithItsIndex) {
  if (RunInOwnProcess()) return;
  EXPECT_EQ(WindowTypeCode('5'), GetEQWindowTypeFor(kz::Input));
  EXPECT_EQ(WindowTypeCode('6'), GetEQWindowTypeFor(kz::Output));
  EXPECT_EQ(WindowTypeCode('7'), GetEQWindowTypeFor(kz::Aux));
  EXPECT_EQ(0u, GetEQWindowTypeFor(kz::Bus));
  WindowRig rig(kInputMastersWindowType);
  // Counts the open windows by type code, as the new window is made by the application and no
  // pointer to it comes back.
  auto count = [] {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* w = qobject_cast<VexoStandardWindow*>(top);
      if ((w != nullptr) && (w->TypeCode() == WindowTypeCode('5'))) n++;
    }
    return n;
  };
  // A negative index returns before any message is made, so no window can appear later and the
  // count is checked without waiting.
  rig.window->LaunchEQWindow(-1);
  EXPECT_EQ(0, count());
  rig.window->LaunchEQWindow(4);
  EXPECT_TRUE(WaitFor([&] { return count() == 1; }));
  // Gathered first: deleting a window takes its own top-level menus with it.
  std::vector<QPointer<VexoStandardWindow>> made;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* w = qobject_cast<VexoStandardWindow*>(top);
    if ((w != nullptr) && (w->TypeCode() == WindowTypeCode('5'))) made.emplace_back(w);
  }
  // A QPointer turns null when its object is destroyed, so a window that went away with an earlier
  // one is passed over, as deleting null does nothing.
  for (const QPointer<VexoStandardWindow>& w : made) delete w.data();
}

}  // namespace
}  // namespace testing
}  // namespace vexo

namespace vexo {
namespace testing {
namespace {

// Masters windows connected to the simulator's mixerd (their configuration handed to the views
// locally: the simulated frame reports none).
class MastersWindowMixerdTest : public WindowLinksTest {
 protected:
  std::unique_ptr<MastersWindow> Connected(uint32 type) {
    // The argument list begins with the program name, as a command line does.
    korvel::Queue<korvel::String> args;
    (void)args.AddTail(korvel::String(VANTREL_EXECUTABLE));
    std::unique_ptr<MastersWindow> w(
        dynamic_cast<MastersWindow*>(CreateVexoWindow(args, type, kAllWindowTypesMask)));
    // Returned as null so that the test can stop with its own assertion, which is not possible in
    // a function that returns a value.
    if (w == nullptr) return w;
    w->resize(1100, 800);
    w->show();
    // The counter stays connected to the window's links as long as the window lives.
    _counters.emplace_back(new BatchCounter(*w));
    w->ConnectTo(Text(_servers->Instance()).c_str());
    // Writes made before both links have delivered could be lost, so the window is handed out only
    // after that.
    EXPECT_TRUE(WaitUntilBothDelivered(*_servers, *w, *_counters.back())) << _servers->Outputs();
    w->GetView()->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config),
                                           EightPerCategory());
    EXPECT_TRUE(WaitUntil(*_servers, [&] { return !w->GetView()->GetColumns().isEmpty(); }));
    return w;
  }
  // Writes value through from until reached holds: a write that leaves before the other
  // window's subscription has reached the mixer is written again.
  bool WriteUntil(SingleAddressSubscriber* from, const ControlPointValue& value,
                  const std::function<bool()>& reached) {
    // Counts polls so that the value goes out on the first one and then on every fiftieth: 0, 50,
    // 100 and so on.
    int polls = 0;
    return WaitUntil(*_servers, [&] {
      // Tested before writing, so nothing more is sent once the other window has the value.
      if (reached()) return true;
      if ((polls++ % 50) == 0) from->SetValueRaw(value, 0);
      return false;
    });
  }

  std::vector<std::unique_ptr<BatchCounter>> _counters;
};

TEST_F(MastersWindowMixerdTest, AFaderMovedInOneWindowMovesInTheOther) {
  if (RunInOwnProcess(180)) return;
  // An assertion inside StartServers only leaves that function. This wrapper ends the test too, so
  // no window tries to connect to servers that did not start.
  ASSERT_NO_FATAL_FAILURE(StartServers());
  _deleter.reset(new ApplicationDeleter);
  InstallMastersWindowCreators();
  std::unique_ptr<MastersWindow> a = Connected(kInputMastersWindowType);
  std::unique_ptr<MastersWindow> b = Connected(kInputMastersWindowType);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  SingleAddressSubscriber* fa = a->GetView()->GetColumns().at(2)->GetFader();
  SingleAddressSubscriber* fb = b->GetView()->GetColumns().at(2)->GetFader();
  // Confirms that both faders follow the same channel. Otherwise a value that never arrives could
  // simply mean that two different channels were compared.
  ASSERT_EQ(ControlPointAddress(kz::Input, kz::Level, 2), fa->GetSubscribedAddress());
  ASSERT_EQ(ControlPointAddress(kz::Input, kz::Level, 2), fb->GetSubscribedAddress());
  // The second value differs from the first, so a reading left over from the first round cannot
  // pass for a new update.
  for (float db : {-12.0f, 3.5f}) {
    SCOPED_TRACE(db);
    ASSERT_TRUE(WriteUntil(fa, MakeFloatValue(db), [&] {
      const ControlPointValue& v = fb->GetRawValue();
      // The type is checked first because the fader may hold no float yet. The tolerance allows
      // for rounding on the way through the mixer.
      return (v.GetType() == CPV_TYPE_FLOAT) && (std::abs(v.GetFloat() - db) < 0.01f);
    })) << _servers->Outputs();
  }
  a->grab().save(ScreenshotPath(QStringLiteral("masters-window-on-mixerd.png")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
