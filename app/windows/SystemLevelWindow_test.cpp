/*
 * Tests of the System Level window against gateways that record writes and deliver values by hand.
 * SystemRig builds a SystemMastersView and feeds it a configuration of System 0 to 2; the tests
 * then find buttons, texts and faders by object name and check the addresses they subscribe to,
 * the values they send and how they react to delivered ones. The columns and side bars appear some
 * time after the configuration arrives, so the checks on them come after a WaitFor. FitNames is
 * tested alone, and the last test goes through the window factory and an archive round trip. Tests
 * return at once where RunInOwnProcess() is true, since Qt allows one application object per
 * process.
 */
#include "app/windows/SystemLevelWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/widgets/VexoFaderWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// A test gateway whose connection the test switches.
class ConnectableGateway : public WidgetTestGateway {
 public:
  // Starts out false, so a rig's mixer counts as disconnected until a test calls
  // SetConnected(true).
  bool IsConnected() const override { return connected; }
  void SetConnected(bool c) {
    connected = c;
    // Loops over a copy of the set, because a subscriber may register or unregister from inside
    // its callback, which would invalidate an iterator into the original.
    const std::set<IControlPointValueSubscriber*> now = registered;
    for (auto* s : now) s->MixerGatewayConnectionStateChanged();
  }
  bool connected = false;
};

// The view together with what it needs to live. With config false the view is shown but gets no
// configuration, so it has no columns to look at.
struct SystemRig {
  explicit SystemRig(bool config = true) : view(&strips, &mixer, nullptr) {
    view.resize(600, 800);
    view.show();
    if (config) Configure();
  }
  // Delivers the range "0-2", which gives three columns, and waits for the parts that are built
  // later. The second and third waits call straight through Header() and Footer(), so they come
  // after the one for the side bars. EXPECT is used because this also runs from the constructor,
  // where an ASSERT could not end the test.
  void Configure() {
    mixer.Deliver(ConfigBuilder::Address(),
                  ConfigBuilder().Single(ControlPointAddress(kz::System), "0-2").BuildValue());
    EXPECT_TRUE(
        WaitFor([&] { return view.AreSideBarsFullySetUp() && (view.GetColumns().size() == 3); }));
    EXPECT_TRUE(WaitFor([&] { return Header()->GetSoloInPlaceButton() != nullptr; }));
    EXPECT_TRUE(WaitFor([&] { return Footer()->GetLabel("level") != nullptr; }));
  }
  // Null when the view's header is of another class, which makes the cast a check that
  // SystemMastersView creates the right strip.
  SystemLevelHeaderStrip* Header() const {
    return qobject_cast<SystemLevelHeaderStrip*>(view.GetMastersHeader());
  }
  MastersHeaderStrip* Footer() const { return view.GetFooter(); }

  // The member order matters: the application object is built before the view's widgets, and the
  // view, declared last, is destroyed first, while the gateways it subscribes to and the
  // application still exist.
  OwnApplication app;
  WidgetTestGateway strips;
  ConnectableGateway mixer;
  SystemMastersView view;
};

// In the order of Case::on in the solo test, which indexes this array with the same i.
const ControlPointAddress kSolos[5] = {
    ControlPointAddress(kz::Master, kz::Aux, kz::Solo),
    ControlPointAddress(kz::Master, kz::Bus, kz::Solo),
    ControlPointAddress(kz::Master, kz::VGroup, kz::Solo),
    ControlPointAddress(kz::Master, kz::Input, kz::Solo),
    ControlPointAddress(kz::Master, kz::Output, kz::Solo),
};

// Checks the address behind each control. Mute and isolate carry no System index, so three columns
// share one point for each of them, while the level fader keeps its index, as {System, Level, 0}
// in the first column.
TEST(SystemLevelWindowTest, ColumnsActOnTheOneSystemPointAndFooterOnTheTrim) {
  if (RunInOwnProcess()) return;
  SystemRig rig;
  EXPECT_EQ(nullptr, rig.view.CreateRegionDisplayMenu());
  EXPECT_EQ(nullptr, rig.view.GetPrimaryPager());
  for (MastersColumn* c : rig.view.GetColumns()) {
    EXPECT_EQ(nullptr, c->GetSelectButton());
    EXPECT_EQ(nullptr, c->GetLabel());
    EXPECT_GE(c->minimumWidth(), 62);
    auto* mute = c->findChild<VexoToggleButtonWidget*>(QStringLiteral("mute"));
    auto* isolate = c->findChild<VexoToggleButtonWidget*>(QStringLiteral("isolate"));
    ASSERT_NE(nullptr, mute);
    ASSERT_NE(nullptr, isolate);
    EXPECT_EQ(ControlPointAddress(kz::System, kz::Mute), mute->GetSubscribedAddress());
    EXPECT_EQ(ControlPointAddress(kz::System, kz::Isolate), isolate->GetSubscribedAddress());
  }
  // Isolate writes an int32; a mute change shows in every column.
  auto* isolate = rig.view.GetColumns().at(2)->findChild<VexoToggleButtonWidget*>("isolate");
  // Gives the button a known off state, so that the click has to send 1. The recorded calls are
  // cleared afterwards, so that the count of one send covers the click alone.
  rig.mixer.Deliver(ControlPointAddress(kz::System, kz::Isolate), Int32Value(0));
  rig.mixer.calls.clear();
  isolate->click();
  ASSERT_EQ(1u, rig.mixer.Sends().size());
  EXPECT_EQ(std::vector<int32>{1}, SentInt32s(rig.mixer));
  // A single delivery is enough for the three columns, because their mute buttons subscribe to the
  // same address.
  rig.mixer.Deliver(ControlPointAddress(kz::System, kz::Mute), Bool(true));
  for (MastersColumn* c : rig.view.GetColumns())
    EXPECT_TRUE(c->findChild<VexoToggleButtonWidget*>(QStringLiteral("mute"))->isChecked());
  // The header's aux mute; the footer's caption, trim text and trim fader.
  auto* auxMute = qobject_cast<VexoToggleButtonWidget*>(rig.Header()->GetLabel("mute"));
  ASSERT_NE(nullptr, auxMute);
  EXPECT_EQ(QStringLiteral("Aux Mute"), auxMute->text());
  EXPECT_EQ(ControlPointAddress(kz::System, kz::Aux, kz::Mute), auxMute->GetSubscribedAddress());
  auto* caption = qobject_cast<QLabel*>(rig.Footer()->GetLabel("buttons"));
  ASSERT_NE(nullptr, caption);
  EXPECT_EQ(QStringLiteral("Trim"), caption->text());
  EXPECT_EQ(20, caption->font().pixelSize());
  auto* text = qobject_cast<VexoTextWidget*>(rig.Footer()->GetLabel("level"));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(ControlPointAddress(kz::System, kz::Trim), text->GetSubscribedAddress());
  EXPECT_EQ(GetCategoryColor(2, 1), text->GetBackgroundColor());
  QWidget* area = rig.Footer()->GetLabel("faderbox");
  ASSERT_NE(nullptr, area);
  auto* fader = area->findChild<VexoFaderWidget*>(QStringLiteral("fader"));
  ASSERT_NE(nullptr, fader);
  EXPECT_EQ(ControlPointAddress(kz::System, kz::Trim), fader->GetSubscribedAddress());
  EXPECT_EQ(
      ControlPointAddress(kz::System, kz::Trim),
      area->findChild<VexoSetValueButtonWidget*>(QStringLiteral("unity"))->GetSubscribedAddress());
  // The example column keeps its own fader on its own level.
  EXPECT_EQ(ControlPointAddress(kz::System, kz::Level, 0),
            rig.view.GetColumns().at(0)->GetFader()->GetSubscribedAddress());
  // Drops the isolate click's record, so that the sends looked at below come from the trim fader.
  rig.mixer.calls.clear();
  fader->SetValue(FloatValue(0.5f), 0);
  ASSERT_FALSE(rig.mixer.Sends().empty());
  EXPECT_EQ(ControlPointAddress(kz::System, kz::Trim), rig.mixer.Sends().back().addresses.at(0));
  // Lets pending layout and paint events run before the view is grabbed for the screenshot.
  QApplication::processEvents();
  rig.view.grab().save(ScreenshotPath(QStringLiteral("system-level-view.png")));
}

// Steps through combinations of master solos and reads the button's text, then clicks it once
// while the five solos are on.
TEST(SystemLevelWindowTest, SoloInPlaceNamesTheCategoriesAndClearsThemAll) {
  if (RunInOwnProcess()) return;
  SystemRig rig;
  MasterSoloButton* solo = rig.Header()->GetSoloInPlaceButton();
  // Wide enough that the expected names are cut by the shortest name and not by the button's
  // width.
  solo->setFixedWidth(400);
  struct Case {
    std::vector<bool> on;   // aux, bus, vgroup, input, output
    const char* firstLine;  // null: idle
  };
  // The names are cut to the length of the shortest one shown. AUX with INPUT gives three letters
  // each, "AUX,INP"; INPUT with OUTPUT gives five, "INPUT,OUTPU".
  const Case cases[] = {
      {{false, false, false, false, false}, nullptr},
      {{true, false, false, false, false}, "AUX"},
      {{true, false, false, true, false}, "AUX,INP"},
      {{false, false, false, true, true}, "INPUT,OUTPU"},
      {{true, true, true, true, true}, "AUX,BUS,VGR,INP,OUT"},
  };
  for (const Case& k : cases) {
    // Delivers the false values as well, so that no solo stays on from the case before.
    for (int i = 0; i < 5; i++) rig.mixer.Deliver(kSolos[i], Bool(k.on[i]));
    SCOPED_TRACE(solo->text().toStdString());
    // The idle button is disabled and does not fill its background, so the green checked in the
    // other branch belongs to the active state.
    if (k.firstLine == nullptr) {
      EXPECT_EQ(QStringLiteral("SOLO\nIN\nPLACE"), solo->text());
      EXPECT_FALSE(solo->isEnabled());
      EXPECT_FALSE(solo->autoFillBackground());
    } else {
      EXPECT_EQ(QString::fromLatin1(k.firstLine) + QStringLiteral("\nSOLO\nACTIVE"), solo->text());
      EXPECT_TRUE(solo->isEnabled());
      EXPECT_EQ(QColor(Qt::green), solo->palette().color(QPalette::Button));
    }
  }
  rig.mixer.calls.clear();
  solo->click();
  // Addresses are collected in a set, because the five writes may arrive in one call or be spread
  // over several. Five distinct entries mean that no category was left out.
  std::set<std::string> cleared;
  for (const auto& call : rig.mixer.Sends()) {
    for (size_t i = 0; i < call.addresses.size(); i++) {
      EXPECT_FALSE(call.values.at(i).GetBool());
      cleared.insert(call.addresses[i].ToString().Cstr());
    }
  }
  EXPECT_EQ(5u, cleared.size());
  // Plays the mixer's answer to the click, after which the button has to be back at its idle text.
  for (const ControlPointAddress& a : kSolos) rig.mixer.Deliver(a, Bool(false));
  EXPECT_EQ(QStringLiteral("SOLO\nIN\nPLACE"), solo->text());
}

// FitNames is static and takes the font and width as arguments, so this needs an application
// object for the font but no view.
TEST(SystemLevelWindowTest, NamesLineShrinksPerRoundUntilItFits) {
  if (RunInOwnProcess()) return;
  OwnApplication app;
  const QFont font = QApplication::font();
  const QStringList all{"AUX", "BUS", "VGROUP", "INPUT", "OUTPUT"};
  // The smallest width at which s still fits, as the line has to be narrower than width - 5. If s
  // measures 40, this gives 46, the limit is 41 and 40 is below it; at 45 the limit would be 40
  // and s would be shortened once more.
  auto fits = [&](const char* s) { return GetStringWidth(font, QString::fromLatin1(s)) + 6; };
  struct Case {
    QStringList names;
    int width;
    const char* line;
  };
  // The rows follow the shortening from three letters per name to two, one and none, where just
  // the commas remain. At width 3 the limit is -2, which no string can be narrower than, so the
  // last rows pin down where shortening ends: five names give an empty line, a single INPUT gives
  // INPU, and no names give an empty line.
  const Case cases[] = {
      {all, 2000, "AUX,BUS,VGR,INP,OUT"},
      {all, fits("AU,BU,VG,IN,OU"), "AU,BU,VG,IN,OU"},
      {all, fits("A,B,V,I,O"), "A,B,V,I,O"},
      {all, fits(",,,,"), ",,,,"},
      {all, 3, ""},
      {{"INPUT"}, 3, "INPU"},
      {{}, 3, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(QString::fromLatin1(k.line), MasterSoloButton::FitNames(k.names, font, k.width))
        << k.line;
  }
}

// MASTER STOP needs both the connection and right 9. The test switches one of them at a time, so
// each change of the enabled state has a single cause.
TEST(SystemLevelWindowTest, MasterStopFollowsConnectionAndRight) {
  if (RunInOwnProcess()) return;
  SystemRig rig;
  QToolButton* stop = rig.Header()->GetMasterStopButton();
  ASSERT_NE(nullptr, stop);
  EXPECT_EQ(QStringLiteral("MASTER\nSTOP"), stop->text());
  EXPECT_EQ(Qt::NoFocus, stop->focusPolicy());
  EXPECT_FALSE(stop->isEnabled());
  rig.mixer.SetConnected(true);
  EXPECT_TRUE(stop->isEnabled());
  // Taken away while the mixer is connected and then given back, which shows that the button
  // follows the right without a new connection.
  rig.mixer.SetRight(9, ControlPointAddress(), false);
  EXPECT_FALSE(stop->isEnabled());
  rig.mixer.SetRight(9, ControlPointAddress(), true);
  EXPECT_TRUE(stop->isEnabled());
  rig.mixer.SetConnected(false);
  EXPECT_FALSE(stop->isEnabled());
  // Asks for the Active colour group by name, because the button is disabled at this point and its
  // current group would be the disabled one.
  EXPECT_EQ(QColor(Qt::red), stop->palette().color(QPalette::Active, QPalette::Button));
}

// Hiding a region of the columns has to hide the matching control in the header and in the footer,
// and showing it again has to bring both back.
TEST(SystemLevelWindowTest, HiddenRegionsHideTheSideBarsControls) {
  if (RunInOwnProcess()) return;
  SystemRig rig;
  QWidget* auxMute = rig.Header()->GetLabel("mute");
  QWidget* group = rig.Header()->GetLabel("faderbox");
  QWidget* caption = rig.Footer()->GetLabel("buttons");
  QWidget* trim = rig.Footer()->GetLabel("faderbox");
  ASSERT_TRUE(auxMute && group && caption && trim);
  // The first entry of each pair is the header's widget and the second the footer's. The shown
  // pair guards against a region bit that hides too much.
  struct Case {
    uint32 bit;
    QWidget* hidden[2];
    QWidget* shown[2];
  };
  const Case cases[] = {
      {kShowButtons, {auxMute, caption}, {group, trim}},
      {kShowFaders, {group, trim}, {auxMute, caption}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bit);
    rig.view.SetVisibleRegions(kMastersDefaultVisibleRegions & ~(1u << k.bit));
    // Changes the width by one because Qt sends no resize event for an unchanged size; the side
    // bars are then given time to follow the column. The step back below does the same for the
    // restored regions.
    rig.view.GetColumns().first()->resize(rig.view.GetColumns().first()->width() + 1, 700);
    EXPECT_TRUE(WaitFor([&] { return k.hidden[0]->isHidden() && k.hidden[1]->isHidden(); }));
    EXPECT_FALSE(k.shown[0]->isHidden());
    EXPECT_FALSE(k.shown[1]->isHidden());
    rig.view.SetVisibleRegions(kMastersDefaultVisibleRegions);
    rig.view.GetColumns().first()->resize(rig.view.GetColumns().first()->width() - 1, 700);
    EXPECT_TRUE(WaitFor([&] { return !k.hidden[0]->isHidden() && !k.hidden[1]->isHidden(); }));
  }
}

// Creates the window through the factory, as opposed to the bare view of the other tests. The
// creator has to be installed before CreateVexoWindow is asked for the type.
TEST(SystemLevelWindowTest, WindowHasNoDisplayMenuNoPagersNoPageGroups) {
  if (RunInOwnProcess()) return;
  // Declared ahead of window and therefore destroyed after it.
  ApplicationDeleter deleter;
  InstallSystemLevelWindowCreator();
  std::unique_ptr<MastersWindow> window(dynamic_cast<MastersWindow*>(
      CreateVexoWindow(ProgramArguments(), kSystemLevelWindowType, kAllWindowTypesMask)));
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(kSystemLevelWindowType, window->TypeCode());
  EXPECT_EQ(QStringLiteral("System Level"), window->GetDefaultWindowTitle());
  window->show();
  auto* view = qobject_cast<SystemMastersView*>(window->GetView());
  ASSERT_NE(nullptr, view);
  // Without a configuration the side bars are not complete yet, so this has to be checked before
  // the one below is handed in.
  EXPECT_FALSE(view->AreSideBarsFullySetUp());
  for (QAction* a : window->menuBar()->actions()) EXPECT_NE(QStringLiteral("&Display"), a->text());
  EXPECT_EQ(nullptr, window->GetPageGroupView());
  EXPECT_EQ(nullptr, view->GetPrimaryPager());
  EXPECT_EQ(nullptr, view->GetSecondaryPager());
  // Handed to the view directly, since the window brings its own gateway and there is no test
  // gateway to deliver through. The range "0-1" gives two columns.
  view->ControlPointValueUpdated(
      ConfigBuilder::Address(),
      ConfigBuilder().Single(ControlPointAddress(kz::System), "0-1").BuildValue());
  ASSERT_TRUE(WaitFor([&] { return view->AreSideBarsFullySetUp(); }));
  auto* header = qobject_cast<SystemLevelHeaderStrip*>(view->GetMastersHeader());
  ASSERT_TRUE(WaitFor([&] { return header->GetMasterStopButton() != nullptr; }));
  // The window's mixer gateway is not connected.
  EXPECT_FALSE(header->GetMasterStopButton()->isEnabled());
  // A visible-regions value from the archive still applies.
  korvel::Message archive;
  // Saves the window's own state first and replaces one field in it, so that SetFromArchive gets
  // an otherwise complete archive.
  ASSERT_EQ(korvel::B_NO_ERROR, window->SaveToArchive(archive));
  (void)archive.ReplaceInt32(true, "mv_vr",
                             static_cast<int32>(kMastersDefaultVisibleRegions & ~2u));
  uint32 mode = 0;
  ASSERT_EQ(korvel::B_NO_ERROR, window->SetFromArchive(archive, mode));
  // Clearing 2u, which is bit 1, hides the widget named "buttons" in the column. No wait is needed
  // here, unlike for the side bars.
  EXPECT_TRUE(
      view->GetColumns().first()->findChild<QWidget*>(QStringLiteral("buttons"))->isHidden());
  QApplication::processEvents();
  window->grab().save(ScreenshotPath(QStringLiteral("system-level-window.png")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
