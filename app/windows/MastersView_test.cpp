/*
 * Exercises a bank of channel columns and its header with test gateways in place of a mixer.
 * MastersRig shows a view, delivers a configuration through the mixer gateway and waits until the
 * columns and side bars exist; the tests then click buttons, page, deliver values or restore
 * archives. They judge the result by subscribed addresses, label texts, read-only states and the
 * writes the gateway recorded. Paging and header labels settle later than the call that causes
 * them, so tests wait with WaitFor before reading them. Tests that create widgets first call
 * RunInOwnProcess and return when it reports true, because a process can hold only one
 * application.
 */
#include "app/windows/MastersView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoClickLabel.h"
#include "app/widgets/DecibelsMeterWidget.h"
#include "app/widgets/GuardedMasterToggleButtonWidget.h"
#include "app/widgets/PFLToggleButtonWidget.h"
#include "app/widgets/VexoSetValueButtonWidget.h"
#include "app/widgets/VexoDecibelFaderWidget.h"
#include "app/widgets/VexoKnobWidget.h"
#include "app/widgets/VexoTextWidget.h"
#include "app/widgets/VexoVGroupBarDecibelFaderWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The rows of an input masters window.
constexpr uint32 kInputOptions = 0xffc9ffff;
// Traced against the option bits, this sets trim, fader, mute, invert, flip, solo, isolate, both
// virtual groups, header buttons, channel number, page groups and category select. Meter (0x4), EQ
// bypass (0x80), EQ button (0x800), the listen buttons, analog scale (0x8000) and loopback
// (0x10000) stay clear, and the bus test relies on that.
constexpr uint32 kBusOptions = 0x0048677b;

// Tests deliver the configuration and control point values through mixer and read the view's
// writes back from it. With config false the view starts without a configuration, so a test can
// change the display first and call Configure itself.
struct MastersRig {
  // A second rig in one test passes ownApp false: one application per process.
  explicit MastersRig(short category = kz::Input, uint32 options = kInputOptions,
                      bool config = true, bool ownApp = true)
      : app(ownApp ? new OwnApplication : nullptr),
        view(ControlPointAddress(category), &strips, &mixer, options,
             kMastersDefaultVisibleRegions, nullptr) {
    // The size decides how many columns fit. Configure waits for at least four, and the flip test
    // compares only channels 0-7, so a much narrower or wider window would upset one or the other.
    view.resize(900, 700);
    view.show();
    if (config) Configure();
    QApplication::processEvents();
  }
  // May be called again on a running rig: a second delivery counts as a new configuration, which
  // the phantom and column width tests use.
  void Configure() {
    // Sixteen inputs exist but only 0-3 are in the analog input mapping, so channel 4 is the first
    // one without phantom power. The eight buses and eight virtual groups give those categories
    // channels as well.
    mixer.Deliver(ConfigBuilder::Address(),
                  ConfigBuilder()
                      .Single(ControlPointAddress(kz::Input), "0-15")
                      .Single(ControlPointAddress(kz::Bus), "0-7")
                      .Single(ControlPointAddress(kz::VGroup), "0-7")
                      .Single(ControlPointAddress(kz::Analog, kz::Analog, kz::Input), "0-3")
                      .BuildValue());
    // The columns and side bars are not taken to be ready when Deliver returns. Tests index
    // columns without a bounds check of their own, so four must exist before the rig is handed
    // over.
    EXPECT_TRUE(WaitFor([&] {
      return (view.GetColumns().size() >= 4) && view.AreSideBarsFullySetUp();
    }));
    QApplication::processEvents();
  }
  // The index is the position on screen. It equals the channel number only while the view is paged
  // to channel 0.
  MastersColumn* Column(int i) const { return view.GetColumns().at(i); }
  // Gives null both when no child has the name and when the child is of another type than W.
  // Hidden children are found too, so a non-null result proves that the element was created, not
  // that it shows.
  template <typename W>
  W* Find(int column, const char* name) const {
    return Column(column)->findChild<W*>(QString::fromLatin1(name));
  }

  // Members are built in this order and destroyed in reverse, so the application and both gateways
  // exist before the view and outlive it. A second rig leaves app null and depends on the first
  // rig's application, so it must be declared after that rig.
  std::unique_ptr<OwnApplication> app;
  WidgetTestGateway strips, mixer;
  MastersView view;
};

// Object names of the column's elements in their order from top to bottom.
std::vector<std::string> ElementsTopDown(MastersColumn* column, const std::vector<const char*>& names) {
  // Sorting pairs compares the y position first and the name second, so two elements at the same
  // height come out in alphabetical order, not in the order they were asked for.
  std::vector<std::pair<int, std::string>> found;
  for (const char* n : names) {
    QWidget* w = column->findChild<QWidget*>(QString::fromLatin1(n));
    // Elements that are missing or not showing are left out without a failure, so callers must
    // compare the whole returned list to notice an absence.
    if ((w == nullptr) || !w->isVisible()) continue;
    // The elements have different parents inside the column, so their positions are mapped to the
    // column before they are compared.
    found.push_back({w->mapTo(column, QPoint(0, 0)).y(), n});
  }
  std::stable_sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// "phantom" is asked for but not expected: the input options leave bit 0x100000 clear, and the
// default display set 0x37f leaves bit 10 clear.
TEST(MastersViewTest, InputColumnStacksItsRowsTopDown) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  MastersColumn* c = rig.Column(0);
  const std::vector<std::string> rows = ElementsTopDown(
      c, {"phantom", "anascale", "trimarea", "buttons", "faderbox", "level", "level_wait",
          "level_fade"});
  EXPECT_EQ((std::vector<std::string>{"anascale", "trimarea", "buttons", "faderbox", "level",
                                      "level_wait", "level_fade"}),
            rows);
  // Beside the fader, top to bottom.
  const std::vector<std::string> side = ElementsTopDown(
      c, {"channum", "eq", "unity", "pfl1", "vgroupA", "vgroupB", "loop", "nada"});
  EXPECT_EQ((std::vector<std::string>{"channum", "eq", "unity", "pfl1", "vgroupA", "vgroupB",
                                      "loop", "nada"}),
            side);
  // The options set the first listen bit (0x1000) but not the second (0x20000). The name "pfl2" is
  // still taken by a widget, yet that widget is not a button.
  EXPECT_EQ(QStringLiteral("L"), rig.Find<QToolButton>(0, "pfl1")->text());
  QWidget* pfl2 = rig.Find<QWidget>(0, "pfl2");
  ASSERT_NE(nullptr, pfl2);
  EXPECT_EQ(nullptr, qobject_cast<QToolButton*>(pfl2));
  // Grid: M + F over S B I.
  for (const auto& e : std::vector<std::pair<const char*, QPoint>>{
           {"mute", {0, 0}}, {"invert", {0, 1}}, {"flip", {0, 2}},
           {"solo", {1, 0}}, {"eqbypass", {1, 1}}, {"isolate", {1, 2}}}) {
    auto* b = rig.Find<QWidget>(0, e.first);
    ASSERT_NE(nullptr, b) << e.first;
    // The cell is read from the layout of the button's parent, because a widget does not know its
    // own row and column.
    auto* grid = qobject_cast<QGridLayout*>(b->parentWidget()->layout());
    const int index = grid->indexOf(b);
    int row = -1, col = -1, rs = 0, cs = 0;
    grid->getItemPosition(index, &row, &col, &rs, &cs);
    EXPECT_EQ(e.second, QPoint(row, col)) << e.first;
  }
  EXPECT_NE(nullptr, dynamic_cast<VexoVGroupBarDecibelFaderWidget*>(c->GetFader()));
  EXPECT_NE(nullptr, dynamic_cast<SoloToggleButtonWidget*>(rig.Find<QWidget>(0, "solo")));
  // Column 2 shows channel 2 everywhere.
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Level, 2), rig.Column(2)->GetFader()->GetSubscribedAddress());
  // The channel does not stand in the same slot of each address: here it is fourth and followed by
  // 0, for "vgroupB" it is third and followed by 1, and for the fader it is last. Paging has to
  // move the right slot in each.
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Listen, kz::Enable, 2, 0),
            rig.Find<PFLToggleButtonWidget>(2, "pfl1")->GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::VGroup, 2, 1),
            rig.Find<VexoTextWidget>(2, "vgroupB")->GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::EQ, kz::Enable, 2),
            rig.Find<VexoToggleButtonWidget>(2, "eqbypass")->GetSubscribedAddress());
  rig.view.grab().save(ScreenshotPath(QStringLiteral("masters-input.png")));
}

TEST(MastersViewTest, BusColumnsHaveTheReducedSetAndMenu) {
  if (RunInOwnProcess()) return;
  MastersRig rig(kz::Bus, kBusOptions);
  for (const char* absent : {"meter", "eq", "pfl1", "anascale", "loop", "eqbypass"})
    EXPECT_EQ(nullptr, rig.Find<QWidget>(0, absent)) << absent;
  for (const char* present : {"trimarea", "mute", "invert", "flip", "solo", "isolate", "fader",
                              "unity", "nada", "channum", "vgroupA", "vgroupB", "level",
                              "level_wait", "level_fade"})
    EXPECT_NE(nullptr, rig.Find<QWidget>(0, present)) << present;
  // The test owns this menu. It is declared after the rig and so is deleted before the view.
  std::unique_ptr<QMenu> menu(rig.view.CreateRegionDisplayMenu());
  QStringList texts;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) texts << a->text();
  }
  EXPECT_EQ((QStringList{"Show Trims", "Show Buttons", "Show Faders", "Show Levels",
                         "Show Level Wait/Fades", "Show Page Group Controls"}),
            texts);
  // Toggling an entry flips its bit and hides the element.
  QAction* trims = menu->actions().at(0);
  EXPECT_TRUE(trims->isChecked());
  trims->trigger();
  // Show Trims is bit 0, so 0x37f becomes 0x37e and the other regions keep their state.
  EXPECT_EQ(kMastersDefaultVisibleRegions & ~1u, rig.view.GetVisibleRegions());
  EXPECT_FALSE(trims->isChecked());
  // isHidden reports the column's own hiding of the element, whereas isVisible would also be false
  // if a parent were not showing.
  EXPECT_TRUE(rig.Find<QWidget>(0, "trimarea")->isHidden());
  rig.view.grab().save(ScreenshotPath(QStringLiteral("masters-bus.png")));
}

// Flipping swaps the two addresses: the fader takes the channel's trim and the knob its level. A
// second click must restore the first binding completely.
TEST(MastersViewTest, FlipRebindsFaderKnobAndTimes) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  MastersColumn* c = rig.Column(1);
  c->GetFlipButton()->click();
  EXPECT_EQ(1, rig.view.GetFlipMode(1));
  // The mode is kept per channel, so flipping channel 1 leaves its neighbour at the default mode
  // 0.
  EXPECT_EQ(0, rig.view.GetFlipMode(0));
  EXPECT_TRUE(c->GetFlipButton()->isChecked());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Trim, 1), c->GetFader()->GetSubscribedAddress());
  EXPECT_EQ(GetCategoryColor(2, 0),
            dynamic_cast<VexoDecibelFaderWidget*>(c->GetFader())->GetGrooveColor());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Level, 1), c->GetTrimKnob()->GetSubscribedAddress());
  // Wait and fade times are bound to the level's address only. While the fader controls the trim,
  // the texts have nothing to edit, so they drop the subscription and turn read-only.
  EXPECT_FALSE(c->GetWaitText()->IsSubscribed());
  EXPECT_TRUE(c->GetWaitText()->IsReadOnly());
  EXPECT_TRUE(c->GetFadeText()->IsReadOnly());
  c->GetFlipButton()->click();
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Level, 1), c->GetFader()->GetSubscribedAddress());
  // A time address is the level's address with WaitTime or FadeTime put in front, which moves the
  // channel from the third slot to the fourth.
  EXPECT_EQ(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 1),
            c->GetWaitText()->GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 1),
            c->GetFadeText()->GetSubscribedAddress());
  EXPECT_FALSE(c->GetWaitText()->IsReadOnly());
}

TEST(MastersViewTest, FlipClickModifiersChooseTheColumns) {
  if (RunInOwnProcess()) return;
  struct Case {
    const char* name;
    Qt::KeyboardModifiers mods;
    Qt::MouseButtons buttons;
    int clicked;
    // An empty list stands for "the columns on screen", whose number depends on the window width
    // and is filled in at run time.
    std::vector<int> flipped;  // channels 0-7 flipped afterwards
  };
  // Shift pairs an even channel with the next one and an odd channel with the previous one, so
  // clicking 2 flips 2 and 3, and clicking 1 flips 0 and 1. The cases are declared before the rig
  // because the provider given to the view refers to them.
  const std::vector<Case> cases = {
      {"plain", Qt::NoModifier, Qt::LeftButton, 2, {2}},
      {"control flips all", Qt::ControlModifier, Qt::LeftButton, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"shift even takes the next", Qt::ShiftModifier, Qt::LeftButton, 2, {2, 3}},
      {"shift odd takes the previous", Qt::ShiftModifier, Qt::LeftButton, 1, {0, 1}},
      {"control middle flips on screen", Qt::ControlModifier, Qt::MiddleButton, 0, {}},
  };
  MastersRig rig;
  const int onScreen = rig.view.GetColumns().size();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears what the previous case flipped; otherwise a click could turn a channel back and the
    // lists would mix.
    rig.view.SetAllFlipModes(0);
    // A programmatic click carries no modifier keys or middle button, so the state that the flip
    // handler reads is supplied here.
    rig.view.SetInputStateProvider([&](Qt::KeyboardModifiers& m, Qt::MouseButtons& b) {
      m = k.mods;
      b = k.buttons;
    });
    rig.Column(k.clicked)->GetFlipButton()->click();
    std::vector<int> expected = k.flipped;
    if (expected.empty()) {
      for (int i = 0; i < onScreen; i++) expected.push_back(i);
    }
    std::vector<int> got;
    // Only channels 0-7 are compared, so the on-screen case needs a window with no more than eight
    // columns.
    for (int ch = 0; ch < 8; ch++) {
      if (rig.view.GetFlipMode(static_cast<int16>(ch)) != 0) got.push_back(ch);
    }
    EXPECT_EQ(expected, got);
  }
}

TEST(MastersViewTest, HeaderTextsFollowTheFlipState) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  MastersHeaderStrip* h = rig.view.GetMastersHeader();
  // The labels and the flip button are created after the view is configured and their getters give
  // null until then.
  ASSERT_TRUE(WaitFor([&] { return h->GetTrimsLabel() && h->GetLevelsLabel() && h->GetFlipButton(); }));
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* trims;
    const char* levels;
    bool flipChecked;
  };
  // The order matters: "some" clicks channel 0 in the state that "none" left, and would unflip it
  // if it followed "all".
  const std::vector<Case> cases = {
      {"none", [&] { rig.view.SetAllFlipModes(0); }, "Trim (dB)", "Level (dB)", false},
      {"some", [&] { rig.Column(0)->GetFlipButton()->click(); }, "Trim/Level", "Level/Trim", true},
      {"all", [&] { rig.view.SetAllFlipModes(1); }, "Level (dB)", "Trim (dB)", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.act();
    // Calling the slot directly makes sure the header has refreshed before its texts are read,
    // whenever the view's own signal arrives.
    h->FlipModeUpdated();
    EXPECT_EQ(QString::fromLatin1(k.trims), h->GetTrimsLabel()->text());
    EXPECT_EQ(QString::fromLatin1(k.levels), h->GetLevelsLabel()->text());
    EXPECT_EQ(k.flipChecked, h->GetFlipButton()->isChecked());
  }
  // Double-clicks: the level label unflips all, the trim label flips all.
  SendMouse(h->GetLevelsLabel(), QEvent::MouseButtonDblClick, QPoint(2, 2), Qt::LeftButton);
  // CheckAllFlipped(true) is true as soon as one channel is flipped, so false here means that none
  // is.
  EXPECT_FALSE(rig.view.CheckAllFlipped(true));
  SendMouse(h->GetTrimsLabel(), QEvent::MouseButtonDblClick, QPoint(2, 2), Qt::LeftButton);
  // CheckAllFlipped(false) is false as soon as one channel is unflipped, so true here means that
  // all sixteen inputs are flipped, including those off screen.
  EXPECT_TRUE(rig.view.CheckAllFlipped(false));
  // The header's flip button flips every channel to its new state.
  rig.view.SetAllFlipModes(0);
  // The button was unchecked with nothing flipped, so the click checks it and its new state flips
  // the channels.
  h->GetFlipButton()->click();
  EXPECT_TRUE(rig.view.CheckAllFlipped(false));
  // A column paged to another channel takes that channel's mode.
  rig.view.SetAllFlipModes(0);
  // Only channel 0 is flipped. Column 0 must show unflipped while it stands at channel 4 and
  // flipped again once back at 0, because the mode belongs to the channel and not to the column.
  rig.Column(0)->GetFlipButton()->click();
  rig.view.SetPrimaryFirstVisibleIndex(4);
  ASSERT_TRUE(WaitFor([&] { return rig.Column(0)->GetChannel() == 4; }));
  EXPECT_FALSE(rig.Column(0)->GetFlipButton()->isChecked());
  rig.view.SetPrimaryFirstVisibleIndex(0);
  ASSERT_TRUE(WaitFor([&] { return rig.Column(0)->GetChannel() == 0; }));
  EXPECT_TRUE(rig.Column(0)->GetFlipButton()->isChecked());
}

TEST(MastersViewTest, HeaderPlacesLabelsAtTheirRows) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  MastersHeaderStrip* h = rig.view.GetMastersHeader();
  // GetLabel gives null until the header has placed its labels beside an example column.
  ASSERT_TRUE(WaitFor([&] { return h->GetLabel("level_fade") != nullptr; }));
  for (const char* name : {"anascale", "trimarea", "buttons", "level", "level_wait", "level_fade",
                           "loop", "pfl1", "vgroupA"}) {
    SCOPED_TRACE(name);
    QWidget* label = h->GetLabel(name);
    ASSERT_NE(nullptr, label);
    QWidget* element = rig.Column(0)->findChild<QWidget*>(QString::fromLatin1(name));
    // The label stands level with its row in the columns.
    const int elementMid = element->mapTo(&rig.view, QPoint(0, element->height() / 2)).y();
    const int labelMid = label->mapTo(&rig.view, QPoint(0, label->height() / 2)).y();
    // Midpoints are compared, not top edges, since a label and its row may differ in height. One
    // pixel of difference is allowed because halving an odd height in integers drops a half.
    EXPECT_LE(std::abs(elementMid - labelMid), 1);
    EXPECT_LE(label->width(), h->width());
  }
  // At the height of the listen row the header carries a button where other rows have a text
  // label.
  EXPECT_EQ(QStringLiteral("CLEAR"), qobject_cast<QToolButton*>(h->GetLabel("pfl1"))->text());
  EXPECT_EQ(nullptr, h->GetLabel("phantom"));  // no phantom row in an input masters window
  rig.view.grab().save(ScreenshotPath(QStringLiteral("masters-input-header.png")));
}

TEST(MastersViewTest, ClearWritesFalseToTheCategoryListenEnable) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  MastersHeaderStrip* h = rig.view.GetMastersHeader();
  ASSERT_TRUE(WaitFor([&] { return h->GetLabel("pfl1") != nullptr; }));
  auto* clear = qobject_cast<VexoSetValueButtonWidget*>(h->GetLabel("pfl1"));
  ASSERT_NE(nullptr, clear);
  // Reports that some channel is being listened to; the button is expected to be enabled once this
  // value is true.
  rig.mixer.Deliver(ControlPointAddress(kz::Master, kz::Input, kz::Listen, kz::Enable),
                    MakeBoolValue(true));
  ASSERT_TRUE(clear->isEnabled());
  // Drops the calls recorded while the view was set up, so the single send counted below can only
  // come from the click.
  rig.mixer.calls.clear();
  clear->click();
  const auto sends = rig.mixer.Sends();
  ASSERT_EQ(1u, sends.size());
  EXPECT_EQ(ControlPointAddress(kz::Master, kz::Input, kz::Listen, kz::Enable),
            sends[0].addresses.at(0));
  // The type is checked before the value, so an integer 0 would not pass for false.
  EXPECT_EQ(CPV_TYPE_BOOL, sends[0].values.at(0).GetType());
  EXPECT_FALSE(sends[0].values.at(0).GetBool());
}

TEST(MastersViewTest, MuteMasterLockMakesColumnMutesReadOnlyAndIsArchived) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  ASSERT_TRUE(WaitFor([&] { return rig.view.GetMasterButton(0) != nullptr; }));
  EXPECT_EQ(ControlPointAddress(kz::Master, kz::Input, kz::Mute),
            rig.view.GetMasterButton(0)->GetBaseAddress());
  rig.view.GetMasterButton(0)->SetMasterLocked(true, true);
  // The mute master stands at position 0, so locking it sets bit 0 of the chord, which is the
  // value 1.
  EXPECT_EQ(1u, rig.view.GetMasterGridLockChord());
  for (MastersColumn* c : rig.view.GetColumns()) {
    EXPECT_TRUE(c->findChild<VexoToggleButtonWidget*>(QStringLiteral("mute"))->IsReadOnly());
    // Each master locks only its own kind of button, so the solo buttons must stay usable while
    // mute is locked.
    EXPECT_FALSE(c->findChild<VexoToggleButtonWidget*>(QStringLiteral("solo"))->IsReadOnly());
  }
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SaveToArchive(archive));
  int32 chord = 0;
  EXPECT_EQ(korvel::B_NO_ERROR, archive.FindInt32("mv_mglc", chord));
  EXPECT_EQ(1, chord);

  MastersRig other(kz::Input, kInputOptions, true, false);
  ASSERT_EQ(korvel::B_NO_ERROR, other.view.SetFromArchive(archive));
  EXPECT_EQ(1u, other.view.GetMasterGridLockChord());
  // Restoring the chord has to reach both sides: the header's master button shows the lock and the
  // columns' mute buttons refuse input.
  EXPECT_TRUE(other.view.GetMasterButton(0)->IsMasterLocked());
  EXPECT_TRUE(other.Find<VexoToggleButtonWidget>(0, "mute")->IsReadOnly());
}

TEST(MastersViewTest, ArchiveRoundTripsAndTakesDefaults) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  rig.Column(1)->GetFlipButton()->click();
  // 0x17 is bits 0, 1, 2 and 4: trims, buttons, faders and meters. It differs from the default
  // 0x37f, so a restore that did nothing would be noticed.
  rig.view.SetVisibleRegions(0x17);
  // Button 1 accepts the text, and 250 milliseconds are kept as 250000 microseconds.
  rig.view.ChangePeakHoldDuration(1, QStringLiteral("250"));
  rig.view.SetPhantomPowerLocked(false);
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SaveToArchive(archive));

  MastersRig back(kz::Input, kInputOptions, true, false);
  ASSERT_EQ(korvel::B_NO_ERROR, back.view.SetFromArchive(archive));
  EXPECT_EQ(0x17u, back.view.GetVisibleRegions());
  EXPECT_EQ(250000u, back.view.GetPeakHoldDuration());
  EXPECT_FALSE(back.view.IsPhantomPowerLocked());
  EXPECT_EQ(1, back.view.GetFlipMode(1));
  EXPECT_EQ(0, back.view.GetFlipMode(0));

  // An empty archive gives the defaults.
  korvel::Message empty;
  // Loading replaces the state and does not merge with it: fields missing from the archive fall
  // back to their defaults, so the values just restored must disappear.
  ASSERT_EQ(korvel::B_NO_ERROR, back.view.SetFromArchive(empty));
  EXPECT_EQ(kMastersDefaultVisibleRegions, back.view.GetVisibleRegions());
  EXPECT_EQ(kDefaultPeakHoldMicros, back.view.GetPeakHoldDuration());
  EXPECT_TRUE(back.view.IsPhantomPowerLocked());
  EXPECT_EQ(0, back.view.GetFlipMode(1));
  EXPECT_EQ(0u, back.view.GetMasterGridLockChord());
}

// A view whose default display set has grown by a bit since an archive was written.
class GrownDefaultView : public MastersView {
 public:
  using MastersView::MastersView;
  // The usual 0x37f plus bit 31, which stands for a region added later.
  uint32 GetDefaultVisibleRegions() const override { return 0x8000037f; }
};

TEST(MastersViewTest, OlderArchiveGainsNewDefaultBits) {
  if (RunInOwnProcess()) return;
  OwnApplication app;
  WidgetTestGateway strips, mixer;
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, archive.AddInt32("mv_vr", 0x17));
  // Records which default bits were known at the time of saving, so that a bit the operator
  // switched off can be told from one that did not exist yet.
  ASSERT_EQ(korvel::B_NO_ERROR, archive.AddInt32("mv_known", 0x37f));
  GrownDefaultView view(ControlPointAddress(kz::Aux), &strips, &mixer, kInputOptions, 0x37f,
                        nullptr);
  ASSERT_EQ(korvel::B_NO_ERROR, view.SetFromArchive(archive));
  // The only default bit not in the known set is 0x80000000, and 0x17 with it gives 0x80000017.
  // Known bits that were off, such as bit 3 for wait and fade times, stay off.
  EXPECT_EQ(0x80000017u, view.GetVisibleRegions());
}

TEST(MastersViewTest, PeakHoldTextToMicroseconds) {
  // The ceiling of 604800000 microseconds is met exactly by 604800 milliseconds. A negative number
  // gives the ceiling and not zero, and a number too long for 64 bits must be capped rather than
  // wrap. Text without a leading number counts as 0, and trailing letters are ignored.
  const std::vector<std::pair<const char*, uint64>> cases = {
      {"250", 250000},       {" 250ms ", 250000},  {"ms", 0},
      {"", 0},               {"-5", 604800000},    {"5000000", 604800000},
      {"604800", 604800000}, {"604801", 604800000}, {"0", 0},
      {"99999999999999999999999", 604800000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, ParsePeakHoldMillis(QString::fromLatin1(c.first))) << c.first;
}

// A masters view with the phantom row, which no window type has.
constexpr uint32 kPhantomOptions = kInputOptions | kMastersPhantom;

TEST(MastersViewTest, PhantomAcceptsOnlyCapableChannelsWhileUnlocked) {
  if (RunInOwnProcess()) return;
  MastersRig rig(kz::Input, kPhantomOptions, false);
  // The default display set leaves the phantom row out, so bit 10 is added, giving 0x77f, before
  // the configuration arrives.
  rig.view.SetVisibleRegions(kMastersDefaultVisibleRegions | (1u << kShowPhantom));
  rig.Configure();
  // The mixer hands the held configuration to the buttons that subscribed since.
  rig.Configure();
  MastersHeaderStrip* h = rig.view.GetMastersHeader();
  ASSERT_TRUE(WaitFor([&] { return h->GetPhantomLockButton() != nullptr; }));
  // Channels 0-3 have a phantom-capable analog input; the view shows 0-3 first, so page to 2-5.
  rig.view.SetPrimaryFirstVisibleIndex(2);
  ASSERT_TRUE(WaitFor([&] { return rig.Column(0)->GetChannel() == 2; }));
  PhantomPowerToggleButtonWidget* capable = rig.Column(0)->GetPhantomButton();   // channel 2
  PhantomPowerToggleButtonWidget* incapable = rig.Column(2)->GetPhantomButton();  // channel 4
  ASSERT_NE(nullptr, capable);
  ASSERT_NE(nullptr, incapable);
  EXPECT_EQ(ControlPointAddress(kz::Analog, kz::Input, kz::Phantom, kz::Enable, 2),
            capable->GetSubscribedAddress());
  ASSERT_TRUE(capable->GetKnownConfig()());
  // The lock alone refuses input here, since the channel is capable and the configuration is
  // known.
  EXPECT_FALSE(capable->IsAcceptingUserInput());  // locked
  EXPECT_FALSE(incapable->IsAcceptingUserInput());
  h->GetPhantomLockButton()->click();
  EXPECT_FALSE(rig.view.IsPhantomPowerLocked());
  // Checked means unlocked, the reverse of the view's locked flag.
  EXPECT_TRUE(h->GetPhantomLockButton()->isChecked());
  EXPECT_EQ(QColor(Qt::yellow), h->GetPhantomLockButton()->palette().color(QPalette::Button));
  EXPECT_TRUE(capable->IsAcceptingUserInput());
  // Unlocking is not enough: channel 4 is not in the analog input mapping and stays refused.
  EXPECT_FALSE(incapable->IsAcceptingUserInput());
  h->GetPhantomLockButton()->click();
  EXPECT_TRUE(rig.view.IsPhantomPowerLocked());
  EXPECT_FALSE(capable->IsAcceptingUserInput());
  rig.view.grab().save(ScreenshotPath(QStringLiteral("masters-phantom.png")));
}

TEST(MastersViewTest, PhantomRefusedWithoutConfiguration) {
  if (RunInOwnProcess()) return;
  OwnApplication app;
  WidgetTestGateway strips, mixer;
  MastersView view(ControlPointAddress(kz::Input), &strips, &mixer, kPhantomOptions, 0x7ff,
                   nullptr);
  // This column is created by the test and not by the view, so the steps the view would take for
  // its own columns are done by hand: ReadyToRun, showing it and passing on the lock state.
  MastersColumn column(&view, true, view.GetVGroupNormalizer(), kPhantomOptions, nullptr);
  column.ReadyToRun();
  column.show();
  view.SetPhantomPowerLocked(false);
  // With the lock released here too, only the missing configuration can be the reason for the
  // refusal.
  column.SetPhantomPowerLocked(false);
  ASSERT_NE(nullptr, column.GetPhantomButton());
  EXPECT_FALSE(column.GetPhantomButton()->IsAcceptingUserInput());
  // Without configuration nothing is flipped and a flip click changes only its own column.
  EXPECT_FALSE(view.CheckAllFlipped(true));
}

TEST(MastersViewTest, SoloRefusedOnLoopbackPosition) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  auto* solo = rig.Find<SoloToggleButtonWidget>(1, "solo");
  ASSERT_NE(nullptr, solo);
  // The button follows this address besides its own solo address, through a separate subscriber.
  const ControlPointAddress position(kz::Input, kz::Channel, kz::Position, 1);
  EXPECT_EQ(position, solo->GetPositionSubscriber().GetSubscribedAddress());
  // No position has arrived yet, and until one does the channel counts as not on loopback.
  EXPECT_TRUE(solo->IsAcceptingUserInput());
  // The top byte of the position names the card: 22 there is the loopback card and 5 below is not.
  // The low part is 3 both times, so only the card can change the answer.
  rig.mixer.Deliver(position, MakeInt32Value((22 << 24) | 3));
  EXPECT_TRUE(solo->IsOnLoopback());
  EXPECT_FALSE(solo->IsAcceptingUserInput());
  rig.mixer.Deliver(position, MakeInt32Value((5 << 24) | 3));
  EXPECT_FALSE(solo->IsOnLoopback());
  EXPECT_TRUE(solo->IsAcceptingUserInput());
  // The position is followed only while the button shows.
  solo->hide();
  // The hide and show events drop and renew the subscription, so off-screen buttons do not listen
  // for positions.
  EXPECT_FALSE(solo->GetPositionSubscriber().IsSubscribed());
  solo->show();
  EXPECT_TRUE(solo->GetPositionSubscriber().IsSubscribed());
}

TEST(MastersViewTest, ColumnWidthMeasuredOncePerConfiguration) {
  if (RunInOwnProcess()) return;
  MastersRig rig;
  // Taken after the rig is configured, so that the second configuration below can be compared with
  // it.
  const int measured = rig.view.GetColumnWidthMeasurements();
  const int columns = rig.view.GetColumns().size();
  EXPECT_GT(rig.view.GetMinimumColumnWidth(), 0);
  for (MastersColumn* c : rig.view.GetColumns())
    EXPECT_EQ(rig.view.GetMinimumColumnWidth(), c->minimumWidth());
  // One throw-away column per configuration, however many columns there are.
  EXPECT_LT(measured, columns);
  // A new configuration forgets the width; the next column made measures it again.
  rig.Configure();
  // The new configuration only marks the width as unknown. The existing columns still serve, so no
  // column is made and nothing is measured yet.
  EXPECT_EQ(-1, rig.view.GetMinimumColumnWidth());
  EXPECT_EQ(measured, rig.view.GetColumnWidthMeasurements());
}

TEST(MastersViewTest, SetupItemBoundsTheDeltaSlot) {
  if (RunInOwnProcess()) return;
  OwnApplication app;
  WidgetTestGateway mixer;
  VexoTextWidget w(&mixer, nullptr, nullptr);
  // With all eight slots filled, the slot after the last non-zero one lies outside the address, so
  // the item gets no page delta and stays where it is when the view pages.
  const ControlPointAddress full(1, 2, 3, 4, 5, 6, 7, 8);
  MastersColumn::SetupItem(&w, full, ControlPointValueNormalizerRef(), -1);
  EXPECT_EQ(ControlPointAddress(), w.GetPageDelta(0));
  MastersColumn::SetupItem(&w, ControlPointAddress(kz::Input, kz::Level), ControlPointValueNormalizerRef(), -1);
  // Slots count from 0: the last non-zero slot is 1, so paging advances slot 2, where a level
  // address holds its channel.
  EXPECT_EQ(ControlPointAddress(0, 0, 1), w.GetPageDelta(0));
  // An explicit slot overrides the derived one, which would be 2. Listen addresses need this
  // because slot 2 holds Enable and the channel follows in slot 3.
  MastersColumn::SetupItem(&w, ControlPointAddress(kz::Input, kz::Listen), ControlPointValueNormalizerRef(), 3);
  EXPECT_EQ(ControlPointAddress(0, 0, 0, 1), w.GetPageDelta(0));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
