/*
 * Drives the "Inputs" console view through fake gateways and checks which control point address
 * each fader, knob, cell and label ends up subscribed to. Most tests build a ConsoleRig, which
 * delivers a four-channel, four-aux configuration, waits for the view to build its columns and
 * header, then picks auxes by double-click or MoveFlipFocus. The picked pair of flip indexes is
 * the state under test: it decides addresses, colours and header texts, and has to survive
 * unflipping and archiving. The last test goes through the window factory instead and sends real
 * key events. Each body returns at once when RunInOwnProcess is true, before an application object
 * or widget exists.
 */
#include "app/windows/ConsoleWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoClickLabel.h"
#include "app/widgets/VexoKnobWidget.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/WidgetTestSupport.h"
#include "app/windows/PageViewTestSupport.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// Four inputs and four auxes: a mono aux, a stereo pair, a mono aux.
ControlPointValue FourByFour() {
  // The Type values are the aux kinds, so auxes 1 and 2 form the one stereo pair between two mono
  // auxes. Stepping, wrapping and partner lookups in the tests below all count on this layout.
  return ConfigBuilder()
      .Single(ControlPointAddress(kz::Input), "0-3")
      .Single(ControlPointAddress(kz::Aux), "0-3")
      .Single(ControlPointAddress(kz::Bus), "0-7")
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "0", 1)
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "1", 2)
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "2", 3)
      .RangeValue(ControlPointAddress(kz::Aux, kz::Type), "3", 1)
      .BuildValue();
}

// Holds everything a view needs, in an order that matters: the view gets pointers to both
// gateways, so they have to be built before it and outlive it.
struct ConsoleRig {
  // With config false the view is shown but gets no configuration, which leaves the aux table
  // empty for the test that needs that state.
  explicit ConsoleRig(bool config = true)
      : view(&strips, &mixer, kConsoleOptions, kConsoleDefaultVisibleRegions, nullptr) {
    view.resize(1000, 900);
    view.show();
    if (config) Configure(FourByFour());
    QApplication::processEvents();
  }
  // Columns, side bars and cells do not all exist as soon as the configuration is delivered, so
  // this waits for them before a test looks one up. The wait asks for exactly four columns, so a
  // configuration passed here has to have four inputs or the expectation fails.
  void Configure(const ControlPointValue& config) {
    mixer.Deliver(ConfigBuilder::Address(), config);
    EXPECT_TRUE(WaitFor([&] {
      return (view.GetConsoleColumns().size() == 4) && view.AreSideBarsFullySetUp() &&
             !view.GetConsoleColumns().first()->GetCells().isEmpty();
    }));
    QApplication::processEvents();
  }
  // QList::at needs a valid index; the wait in Configure for four columns is what makes 0 to 3
  // usable.
  ConsoleMastersColumn* Column(int i) const { return view.GetConsoleColumns().at(i); }
  ConsoleHeaderStrip* Header() const { return view.GetConsoleHeader(); }
  // Column ch's cell of aux a.
  ConsoleAuxWidget* Cell(int ch, int16 aux) const {
    // Looks cells up by the aux they report rather than by position or address, since a flip
    // changes a cell's address but not its aux. Gives null when no cell matches, and the tests use
    // the result unchecked.
    for (QWidget* w : Column(ch)->GetCells()) {
      auto* cell = qobject_cast<ConsoleAuxWidget*>(w);
      if ((cell != nullptr) && (cell->GetAux() == aux)) return cell;
    }
    return nullptr;
  }
  ConsoleAuxLabel* HeaderCellLabel(int16 aux) const {
    for (QWidget* cell : Header()->GetCells()) {
      // The address is read only after IsSubscribed. Its element 2 is the aux, as in {Aux, Label,
      // 2} for aux 2, so a label is found by the name it follows and not by its place in the
      // header.
      auto* l = cell->findChild<ConsoleAuxLabel*>(QStringLiteral("cal"));
      if ((l != nullptr) && l->IsSubscribed() && (l->GetSubscribedAddress()[2] == aux)) return l;
    }
    return nullptr;
  }
  void WaitForHeaderLabels() {
    // The flip-row labels and the pan label are null until the header makes their rows. Tests that
    // touch them call this first.
    EXPECT_TRUE(WaitFor([&] {
      return (Header()->GetFlipRowLabel(0) != nullptr) && (Header()->GetPanLabel() != nullptr);
    }));
  }

  // Members are built in this order and destroyed in reverse: the application has to exist before
  // the first widget, and the view has to go before the gateways and the application.
  OwnApplication app;
  WidgetTestGateway strips, mixer;
  ConsoleMastersView view;
};

// The address of one send parameter, with the channel before the aux: Send(kz::Level, 2, 3) is
// channel 2's level into aux 3.
ControlPointAddress Send(int16 parameter, int16 ch, int16 aux) {
  return ControlPointAddress(kz::Input, kz::Aux, parameter, ch, aux);
}

TEST(ConsoleWindowTest, AuxTableGivesColoursKindsAndPartners) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig;
  // Colour, then kind. The pair shares colour 5, so the four auxes use up only three colours: 4
  // for aux 0, 5 for auxes 1 and 2, 6 for aux 3.
  const std::vector<std::pair<uint32, uint16>> expected = {{4, 1}, {5, 2}, {5, 3}, {6, 1}};
  for (int16 a = 0; a < 4; a++) {
    SCOPED_TRACE(a);
    EXPECT_EQ(expected[a].first, rig.view.GetAuxColor(a));
    EXPECT_EQ(expected[a].second, rig.view.GetAuxKind(a));
  }
  // Not configured: kind 4, colour 4.
  EXPECT_EQ(4u, rig.view.GetAuxColor(9));
  EXPECT_EQ(kAuxKindUnknown, rig.view.GetAuxKind(9));
  // Aux, subtype, partner. The pair's halves name each other, mono auxes have no partner, and aux
  // 7 is not configured, so both of its results are -1.
  const std::vector<std::tuple<int16, int32, int16>> subtypes = {
      {0, 1, -1}, {1, 2, 2}, {2, 3, 1}, {3, 1, -1}, {7, -1, -1}};
  for (const auto& s : subtypes) {
    // Starts at a value no aux has, so the check fails if GetChannelSubtype leaves the partner
    // unset instead of writing -1.
    int16 partner = 99;
    EXPECT_EQ(std::get<1>(s), rig.view.GetChannelSubtype(std::get<0>(s), &partner));
    EXPECT_EQ(std::get<2>(s), partner) << std::get<0>(s);
  }
  // The cells follow their aux's kind: send levels with a pre/post indicator, pans without.
  EXPECT_EQ(Send(kz::Level, 2, 0), rig.Cell(2, 0)->GetSubscribedAddress());
  EXPECT_EQ(Send(kz::Pan, 2, 1), rig.Cell(2, 1)->GetSubscribedAddress());
  EXPECT_EQ(Send(kz::EffectPre, 2, 3),
            rig.Cell(2, 3)->GetPrePostSubscriber().GetSubscribedAddress());
  // Aux 1 is a left aux, so its cell carries the pan of the pair and has no pre/post point to
  // follow.
  EXPECT_FALSE(rig.Cell(2, 1)->GetPrePostSubscriber().IsSubscribed());
  EXPECT_EQ(GetCategoryColor(5, 1), rig.Cell(0, 2)->GetBackgroundColor());
  // The cells' stripe provider puts the channel where their send points hold it.
  EXPECT_EQ(ControlPointAddress(0, 0, 0, 1), rig.view.GetPlaceholderSubscriber().GetPageDelta(0));
  // One page step has to move element 3 of the address, which is where Send puts the channel.
  EXPECT_EQ(&rig.view.GetPlaceholderSubscriber(), rig.Cell(0, 0)->GetStripeIndexProvider());
}

TEST(ConsoleWindowTest, PickingAStereoAuxFlipsFadersPansAndCells) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig;
  rig.WaitForHeaderLabels();
  ConsoleAuxLabel* label = rig.HeaderCellLabel(1);
  ASSERT_NE(nullptr, label);
  // Aux 1 is the left half, so it takes index 1 and its partner 2 takes index 0. One double-click
  // sets both.
  SendMouse(label, QEvent::MouseButtonDblClick, QPoint(3, 3), Qt::LeftButton);
  EXPECT_EQ(1, rig.view.GetFlipIndex(1));
  EXPECT_EQ(2, rig.view.GetFlipIndex(0));
  EXPECT_TRUE(rig.view.AllFlipped());
  for (int ch = 0; ch < 4; ch++) {
    SCOPED_TRACE(ch);
    ConsoleMastersColumn* c = rig.Column(ch);
    // Fader and cell trade places: the fader moves the send to aux 2, and the cell under aux 2
    // shows the channel's level so that it stays in reach. The pan controls and the cell under aux
    // 1 do the same with the pan. Aux 0 is not picked, so its cell keeps its send level.
    EXPECT_EQ(Send(kz::Level, ch, 2), c->GetFader()->GetSubscribedAddress());
    EXPECT_EQ(ControlPointAddress(kz::Input, kz::Trim, ch),
              c->GetTrimKnob()->GetSubscribedAddress());
    EXPECT_EQ(Send(kz::Pan, ch, 1), c->GetPanKnob()->GetSubscribedAddress());
    EXPECT_EQ(Send(kz::Pan, ch, 1), c->GetPanText()->GetSubscribedAddress());
    EXPECT_EQ(GetCategoryColor(5, 1), c->GetPanText()->GetBackgroundColor());
    EXPECT_EQ(ControlPointAddress(kz::Input, kz::Level, ch),
              rig.Cell(ch, 2)->GetSubscribedAddress());
    EXPECT_EQ(GetCategoryColor(1, 1), rig.Cell(ch, 2)->GetBackgroundColor());
    EXPECT_FALSE(rig.Cell(ch, 2)->GetPrePostSubscriber().IsSubscribed());
    EXPECT_EQ(ControlPointAddress(kz::Input, kz::Pan, ch), rig.Cell(ch, 1)->GetSubscribedAddress());
    EXPECT_EQ(GetCategoryColor(3, 1), rig.Cell(ch, 1)->GetBackgroundColor());
    EXPECT_EQ(Send(kz::Level, ch, 0), rig.Cell(ch, 0)->GetSubscribedAddress());
  }
  // The send's wait and fade times follow the fader.
  ControlPointAddress wait(kz::WaitTime, kz::Input, kz::Aux, kz::Level, 3);
  // Slot 5 is the aux, so the full address is the send's own address, Send(kz::Level, 3, 2), with
  // kz::WaitTime in front.
  wait.SetSlot(5, 2);
  EXPECT_EQ(wait, rig.Column(3)->GetWaitText()->GetSubscribedAddress());
  // Header texts, the flip-row labels on the picked auxes, the cell labels' flip texts.
  EXPECT_EQ(QStringLiteral("Aux Sends"), rig.Header()->GetLevelsLabelText());
  EXPECT_EQ(QStringLiteral("Trim (dB)"), rig.Header()->GetTrimsLabelText());
  EXPECT_EQ(QStringLiteral("Aux Pans"), rig.Header()->GetPanLabel()->text());
  EXPECT_EQ(ControlPointAddress(kz::Aux, kz::Label, 2),
            rig.Header()->GetFlipRowLabel(0)->GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::Aux, kz::Label, 1),
            rig.Header()->GetFlipRowLabel(1)->GetSubscribedAddress());
  // Names arrive after the pick, so the checks below also show that a new name does not replace
  // the flip text of a picked aux's header label.
  rig.mixer.Deliver(ControlPointAddress(kz::Aux, kz::Label, 2), MakeStringValue("Mon 2"));
  rig.mixer.Deliver(ControlPointAddress(kz::Aux, kz::Label, 0), MakeStringValue("Mon 0"));
  rig.mixer.Deliver(ControlPointAddress(kz::Aux, kz::Label, 1), MakeStringValue("Mon 1"));
  EXPECT_EQ(QStringLiteral("LEVELS"), rig.HeaderCellLabel(2)->GetShownText());
  EXPECT_EQ(QStringLiteral("PANS"), rig.HeaderCellLabel(1)->GetShownText());
  EXPECT_EQ(QStringLiteral("Mon 0"), rig.HeaderCellLabel(0)->GetShownText());
  // While it reads "LEVELS" the label does not show the aux's name, so it takes no edits; the
  // label of aux 0 still shows a name and stays editable.
  EXPECT_TRUE(rig.HeaderCellLabel(2)->IsReadOnly());
  EXPECT_FALSE(rig.HeaderCellLabel(0)->IsReadOnly());
  EXPECT_EQ(QStringLiteral("Mon 2"), rig.Header()->GetFlipRowLabel(0)->GetShownText());
  EXPECT_EQ(GetCategoryColor(1, 1), rig.HeaderCellLabel(2)->GetBackgroundColor());
  // Lets pending layout and paint events run before the picture is taken.
  QApplication::processEvents();
  rig.view.grab().save(ScreenshotPath(QStringLiteral("console-flipped-stereo.png")));

  // Unflipped: the indexes stay, the flip-row labels read the flip texts.
  rig.view.SetAllFlipModes(0);
  EXPECT_EQ(2, rig.view.GetFlipIndex(0));
  EXPECT_EQ(1, rig.view.GetFlipIndex(1));
  EXPECT_EQ(QStringLiteral("LEVELS"), rig.Header()->GetFlipRowLabel(0)->GetShownText());
  EXPECT_EQ(QStringLiteral("PANS"), rig.Header()->GetFlipRowLabel(1)->GetShownText());
  EXPECT_TRUE(rig.Header()->GetFlipRowLabel(0)->IsReadOnly());
  // The two places swap roles: once the cells show sends again, the header cell label returns to
  // the aux's name and the flip-row label takes the fixed text.
  EXPECT_EQ(QStringLiteral("Mon 2"), rig.HeaderCellLabel(2)->GetShownText());
  EXPECT_EQ(QStringLiteral("Level (dB)"), rig.Header()->GetLevelsLabelText());
  EXPECT_EQ(QStringLiteral("Pan"), rig.Header()->GetPanLabel()->text());
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Level, 1),
            rig.Column(1)->GetFader()->GetSubscribedAddress());
  EXPECT_EQ(Send(kz::Level, 1, 2), rig.Cell(1, 2)->GetSubscribedAddress());
  // One column flipped: the mixed texts.
  rig.view.SetFlipMode(rig.Column(0), 1);
  EXPECT_EQ(QStringLiteral("Level/Aux"), rig.Header()->GetLevelsLabelText());
  EXPECT_EQ(QStringLiteral("Pans/Aux"), rig.Header()->GetPansLabelText());
}

TEST(ConsoleWindowTest, PickingAMonoAuxKeepsPansOnTheChannel) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig;
  rig.WaitForHeaderLabels();
  rig.view.AuxLabelDoubleClicked(3);
  EXPECT_EQ(3, rig.view.GetFlipIndex(0));
  EXPECT_EQ(-1, rig.view.GetFlipIndex(1));
  ConsoleMastersColumn* c = rig.Column(2);
  EXPECT_EQ(Send(kz::Level, 2, 3), c->GetFader()->GetSubscribedAddress());
  // Index 1 is -1 for a mono aux, so the pan knob has no send pan to take and stays on the
  // channel's pan, in the channel pan's colour.
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Pan, 2), c->GetPanKnob()->GetSubscribedAddress());
  EXPECT_EQ(GetCategoryColor(3, 1), c->GetPanText()->GetBackgroundColor());
  EXPECT_EQ(QStringLiteral("Aux Sends"), rig.Header()->GetLevelsLabelText());
  EXPECT_EQ(QStringLiteral("Pan"), rig.Header()->GetPanLabel()->text());
  // The second flip row has nothing to show.
  EXPECT_FALSE(rig.Header()->GetFlipRowLabel(1)->IsSubscribed());
  EXPECT_FALSE(rig.Header()->GetFlipRowSelect(1)->IsAcceptingUserInput());
  // FlipAllToTrims forgets the pick.
  rig.view.FlipAllToTrims();
  EXPECT_EQ(-1, rig.view.GetRawFlipIndex(0));
  // With the pick gone there is no send to move, so the fader takes the channel's trim.
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Trim, 2), c->GetFader()->GetSubscribedAddress());
  EXPECT_EQ(QStringLiteral("Trim (dB)"), rig.Header()->GetLevelsLabelText());
}

// Calls MoveFlipFocus directly; the key events themselves are covered by the window test at the
// end.
TEST(ConsoleWindowTest, FunctionKeysMoveThePick) {
  if (RunInOwnProcess()) return;
  struct Case {
    const char* name;
    int16 start;  // -1: nothing picked
    int direction;
    int16 index0, index1;
  };
  // The start is picked as a double-click would, so starting at 1 or 2 gives the same pair, index
  // 0 at 2 and index 1 at 1. The pair counts as one stop: next from it lands on 3, previous on 0,
  // and never on its other half.
  const Case cases[] = {
      {"next with nothing picked takes the first", -1, 1, 0, -1},
      {"previous wraps from the first to the last", 0, -1, 3, -1},
      {"next from a mono aux takes the pair", 0, 1, 2, 1},
      {"next from the pair goes past its right aux", 1, 1, 3, -1},
      {"previous from the pair goes before its left aux", 2, -1, 0, -1},
      {"next wraps from the last", 3, 1, 0, -1},
  };
  ConsoleRig rig;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears the pick left by the case before, which the case starting at -1 depends on.
    rig.view.FlipAllToTrims();
    if (k.start >= 0) rig.view.AuxLabelDoubleClicked(k.start);
    rig.view.MoveFlipFocus(k.direction);
    EXPECT_EQ(k.index0, rig.view.GetRawFlipIndex(0));
    EXPECT_EQ(k.index1, rig.view.GetRawFlipIndex(1));
  }
}

TEST(ConsoleWindowTest, WithoutConfigurationNothingCanBePicked) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig(false);
  EXPECT_TRUE(rig.view.GetAuxTable().isEmpty());
  // With no configured aux there is nothing to step to, so both directions have to leave the
  // indexes at -1.
  rig.view.MoveFlipFocus(1);
  rig.view.MoveFlipFocus(-1);
  EXPECT_EQ(-1, rig.view.GetRawFlipIndex(0));
  EXPECT_EQ(-1, rig.view.GetRawFlipIndex(1));
  // The partner pointer is optional, so null has to be accepted.
  EXPECT_EQ(-1, rig.view.GetChannelSubtype(0, nullptr));
  // A configuration without aux types: every aux reads kind 4, picks keep -1 for the pan.
  rig.Configure(ConfigBuilder()
                    .Single(ControlPointAddress(kz::Input), "0-3")
                    .Single(ControlPointAddress(kz::Aux), "0-3")
                    .BuildValue());
  EXPECT_TRUE(rig.view.GetAuxTable().isEmpty());
  EXPECT_EQ(kAuxKindUnknown, rig.Cell(0, 0)->GetMode());
  // A cell of unknown kind falls back to the send level, as a mono one would.
  EXPECT_EQ(Send(kz::Level, 0, 0), rig.Cell(0, 0)->GetSubscribedAddress());
  // Stepping uses the configured auxes, not the aux table, so aux 0 is picked although the table
  // is empty.
  rig.view.MoveFlipFocus(1);
  EXPECT_EQ(0, rig.view.GetRawFlipIndex(0));
  // Kind 4 fits no role: the fader stays on the trim.
  EXPECT_EQ(-1, rig.view.GetFlipIndex(0));
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Trim, 0),
            rig.Column(0)->GetFader()->GetSubscribedAddress());
}

TEST(ConsoleWindowTest, FlipIndexesRoundTripTheArchive) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig;
  // Picks the pair by its right half this time; the indexes come out the same as from the left
  // one.
  rig.view.AuxLabelDoubleClicked(2);
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SaveToArchive(archive));
  int16 v0 = 0, v1 = 0;
  // The two indexes are stored in order under one field name, item 0 for the fader and item 1 for
  // the pan.
  ASSERT_EQ(korvel::B_NO_ERROR, archive.FindInt16("cmv_fi", 0, v0));
  ASSERT_EQ(korvel::B_NO_ERROR, archive.FindInt16("cmv_fi", 1, v1));
  EXPECT_EQ(2, v0);
  EXPECT_EQ(1, v1);
  // Drops the pick first, so the values checked after the restore can only come from the archive.
  rig.view.FlipAllToTrims();
  ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SetFromArchive(archive));
  EXPECT_EQ(2, rig.view.GetFlipIndex(0));
  EXPECT_EQ(1, rig.view.GetFlipIndex(1));
  EXPECT_EQ(Send(kz::Level, 0, 2), rig.Column(0)->GetFader()->GetSubscribedAddress());
  // Indexes whose kinds do not fit their roles read -1; missing ones restore as -1.
  struct Case {
    std::vector<int16> stored;
    int16 raw0, raw1, valid0, valid1;
  };
  // In the first row 1 is a left aux in the fader's place and 2 a right aux in the pan's place, so
  // both are kept raw but read as -1. In the second, mono aux 3 fits index 0 and index 1 is
  // missing.
  const Case cases[] = {
      {{1, 2}, 1, 2, -1, -1},
      {{3}, 3, -1, 3, -1},
      {{}, -1, -1, -1, -1},
  };
  for (const Case& k : cases) {
    korvel::Message a;
    for (int16 v : k.stored) (void)a.AddInt16("cmv_fi", v);
    // The pick is not cleared between cases, so a missing index has to overwrite the old one:
    // index 1 goes from 2 in the first case to -1 in the second.
    ASSERT_EQ(korvel::B_NO_ERROR, rig.view.SetFromArchive(a));
    EXPECT_EQ(k.raw0, rig.view.GetRawFlipIndex(0));
    EXPECT_EQ(k.raw1, rig.view.GetRawFlipIndex(1));
    EXPECT_EQ(k.valid0, rig.view.GetFlipIndex(0));
    EXPECT_EQ(k.valid1, rig.view.GetFlipIndex(1));
  }
}

TEST(ConsoleWindowTest, PrePostIndicatorTogglesTheSendsPrePoint) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig;
  // Aux 0 is mono, so this cell shows a level and has the indicator.
  ConsoleAuxWidget* level = rig.Cell(1, 0);
  const ControlPointAddress pre = Send(kz::EffectPre, 1, 0);
  ASSERT_EQ(pre, level->GetPrePostSubscriber().GetSubscribedAddress());
  rig.mixer.Deliver(pre, Bool(true));
  rig.mixer.Deliver(Send(kz::Level, 1, 0), FloatValue(-10.0f));
  // The font is part of the key, so a cell with another font gets a picture of its own.
  EXPECT_EQ(korvel::String("ppdr") + korvel::String(level->font().toString().toUtf8().constData()),
            level->GetIndicatorKey());
  // Forgets earlier traffic, so that the sends counted below come from the click alone.
  rig.mixer.calls.clear();
  // The indicator sits at the cell's right edge; 5 pixels in from it is a point inside.
  const QPoint indicator(level->width() - 5, level->height() / 2);
  SendMouse(level, QEvent::MouseButtonPress, indicator, Qt::LeftButton);
  SendMouse(level, QEvent::MouseButtonRelease, indicator, Qt::LeftButton);
  auto sends = rig.mixer.Sends();
  // Press and release together give one send, not two. The delivered value was true, so the value
  // sent is false.
  ASSERT_EQ(1u, sends.size());
  EXPECT_EQ(pre, sends[0].addresses.at(0));
  EXPECT_FALSE(sends[0].values.at(0).GetBool());
  // Refused right: nothing is sent.
  rig.mixer.SetRight(0, pre, false);
  rig.mixer.calls.clear();
  SendMouse(level, QEvent::MouseButtonPress, indicator, Qt::LeftButton);
  EXPECT_TRUE(rig.mixer.Sends().empty());
  // A pan cell has no indicator and ignores the press there.
  ConsoleAuxWidget* pan = rig.Cell(1, 1);
  EXPECT_EQ(0u, pan->GetIndicatorKey().Length());
  // No clearing is needed before this press: the refused press sent nothing, so the list is still
  // empty and shows the effect of this one.
  SendMouse(pan, QEvent::MouseButtonPress, QPoint(pan->width() - 5, 3), Qt::LeftButton);
  EXPECT_TRUE(rig.mixer.Sends().empty());
  // The indicator's look is drawn from its key alone.
  QPixmap a, b;
  // The keys are passed without a font and at a fixed size, so the result does not depend on a
  // cell's state. The same point is then compared in both pictures: dark blue for one key, light
  // blue for the other.
  ASSERT_EQ(korvel::B_NO_ERROR, level->GetPixmap("ppdr", 12, 20, a));
  ASSERT_EQ(korvel::B_NO_ERROR, level->GetPixmap("ppur", 12, 20, b));
  EXPECT_EQ(QColor(50, 50, 150), a.toImage().pixelColor(6, 3));
  EXPECT_EQ(QColor(205, 205, 255), b.toImage().pixelColor(6, 3));
}

TEST(ConsoleWindowTest, DisplayMenuShowsAndHidesTheConsoleRows) {
  if (RunInOwnProcess()) return;
  ConsoleRig rig;
  std::unique_ptr<QMenu> menu(rig.view.CreateRegionDisplayMenu());
  QStringList texts;
  // Separators are written as "-" so that one list comparison checks the grouping as well as the
  // order.
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  // Only the first eleven entries are compared; the menu may go on after them.
  ASSERT_GE(texts.size(), 11);
  EXPECT_EQ((QStringList{"Show Aux Sends", "Show Phantom Power", "Show Analog Scale", "Show Trims",
                         "Show Bus Assigns", "-", "Show Pans", "Show Pan Wait/Fades", "-",
                         "Show Buttons", "Show Extra Labels"}),
            texts.mid(0, 11));
  struct Case {
    const char* entry;
    const char* element;  // null: the cells
  };
  const Case cases[] = {{"Show Aux Sends", nullptr},
                        {"Show Bus Assigns", "assigns"},
                        {"Show Pans", "panbox"},
                        {"Show Pan Wait/Fades", "pan_wait"},
                        {"Show Extra Labels", "extralab"}};
  ConsoleMastersColumn* c = rig.Column(0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry);
    QAction* action = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->text() == QString::fromLatin1(k.entry)) action = a;
    }
    ASSERT_NE(nullptr, action);
    // Elements are found by object name in the first column, so renaming one of these widgets
    // breaks the lookup. The aux cells have no such entry and are reached through their common
    // area.
    QWidget* w = (k.element != nullptr) ? c->findChild<QWidget*>(QString::fromLatin1(k.element))
                                        : c->GetCellArea();
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(action->isChecked());
    // isHidden tells whether the widget itself was hidden, whatever its parents do, so it answers
    // for the menu entry alone.
    EXPECT_FALSE(w->isHidden());
    action->trigger();
    EXPECT_FALSE(action->isChecked());
    EXPECT_TRUE(w->isHidden());
    // The second trigger brings the row back, so each case starts with every tested row showing.
    action->trigger();
    EXPECT_FALSE(w->isHidden());
  }
}

TEST(ConsoleWindowTest, WindowMakesTheConsoleAndTakesFlipRows) {
  if (RunInOwnProcess()) return;
  // Declared before the window, so it is destroyed after it.
  ApplicationDeleter deleter;
  // The factory can make this window type only once its creator is installed, so this has to come
  // before CreateVexoWindow.
  InstallConsoleWindowCreator();
  // The cast gives null when the factory returns a window of another class, which the assertion
  // below catches.
  std::unique_ptr<ConsoleWindow> window(dynamic_cast<ConsoleWindow*>(
      CreateVexoWindow(ProgramArguments(), kConsoleWindowType, kAllWindowTypesMask)));
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(kConsoleWindowType, window->TypeCode());
  EXPECT_EQ(QStringLiteral("Inputs"), window->GetDefaultWindowTitle());
  window->resize(1200, 900);
  window->show();
  ConsoleMastersView* view = window->GetConsoleView();
  ASSERT_NE(nullptr, view);
  // A fresh window shows the console's rows.
  EXPECT_EQ(kConsoleDefaultVisibleRegions, view->GetVisibleRegions());
  bool hasDisplay = false;
  for (QAction* a : window->menuBar()->actions()) hasDisplay |= (a->text() == "&Display");
  EXPECT_TRUE(hasDisplay);
  // Before the configuration F10 does nothing.
  view->MoveFlipFocus(1);
  EXPECT_EQ(-1, view->GetRawFlipIndex(0));
  // The rig's gateways are not used here, so the configuration is handed straight to the view.
  view->ControlPointValueUpdated(ConfigBuilder::Address(), FourByFour());
  ASSERT_TRUE(WaitFor(
      [&] { return view->AreSideBarsFullySetUp() && !view->GetConsoleColumns().isEmpty(); }));
  // F10 and F9 reach the view through the window while it is active.
  window->activateWindow();
  // The keys are sent only once the window is active. Activation is up to the window system and
  // may take a while, hence the wait.
  ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 2000));
  SendKey(window.get(), Qt::Key_F10);
  EXPECT_EQ(0, view->GetRawFlipIndex(0));
  // F9 from aux 0, the first, wraps to aux 3, the last.
  SendKey(window.get(), Qt::Key_F9);
  EXPECT_EQ(3, view->GetRawFlipIndex(0));
  // The row is the aux index: row 1 is the left half of the pair, so it lands in index 1 and every
  // column flips.
  window->SetFlipRow(1);
  EXPECT_EQ(1, view->GetFlipIndex(1));
  EXPECT_TRUE(view->AllFlipped());
  // A row of -1 unflips the columns but keeps the pick, unlike FlipAllToTrims, which forgets it.
  window->SetFlipRow(-1);
  EXPECT_FALSE(view->AnyFlipped());
  EXPECT_EQ(1, view->GetFlipIndex(1));
  QApplication::processEvents();
  window->grab().save(ScreenshotPath(QStringLiteral("console-window.png")));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
