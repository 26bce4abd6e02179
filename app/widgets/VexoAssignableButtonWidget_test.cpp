/*
 * Drives an assignable button against a recording gateway: the button shows a bool of its own and,
 * beside it, an int32 assignment that picks one of several targets. A test builds buttons with
 * Make, plays the console by delivering values through the gateway, acts on a button with mouse
 * events, slots or the keypad's signals, and then checks text, keypad and recorded sends.
 * Assignments count from 0 while the text and the keypad count from 1, so the expected texts lie
 * one above the delivered numbers. Gateway and window belong to the fixture, so no state passes
 * from one test to the next.
 */
#include "app/widgets/VexoAssignableButtonWidget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoNumericMenu.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {

// The button's own bool, its assignment and the targets' names.
ControlPointAddress Own(int16 ch) { return ControlPointAddress(kz::Input, kz::Mute, ch); }
// Differs from Own in the second part alone, so a recorded send shows by its address whether the
// toggle or the assignment was written.
ControlPointAddress Assignment(int16 ch) { return ControlPointAddress(kz::Input, kz::Patch, ch); }
// The third part is the target's index from 0 here, not the button's channel: assignment 4 goes
// with TargetName(4).
ControlPointAddress TargetName(int16 target) {
  return ControlPointAddress(kz::Bus, kz::Label, target);
}
ControlPointValue Text(const char* s) {
  ControlPointValue v;
  v.SetString(korvel::String(s));
  return v;
}

class AssignableButtonTest : public ::testing::Test {
 protected:
  // A member rather than a SetUp call, because members are initialised in declaration order and a
  // QWidget such as window below needs the application to exist first. The comma operator drops
  // the call's result and stores true.
  const bool appReady = (TestApplication(), true);
  // The button is a child of window, which deletes it; a test must not delete the returned
  // pointer.
  VexoAssignableButtonWidget* Make(int16 ch, int targets) {
    auto* b = new VexoAssignableButtonWidget(QStringLiteral("A"), &gateway, nullptr, &window);
    b->resize(40, 20);
    b->SetTargetCount(targets);
    b->SetBaseAddress(Own(ch));
    b->GetAssignmentSubscriber().SetBaseAddress(Assignment(ch));
    b->GetTargetNameSubscriber().SetBaseAddress(TargetName(0));
    // One step moves the name address by one in its third part, so from TargetName(0) an
    // assignment of 4 leads to TargetName(4).
    b->GetTargetNameSubscriber().SetPageDelta(0, ControlPointAddress(0, 0, 1));
    b->show();
    window.show();
    return b;
  }
  // Delivers the own value and the assignment.
  void Feed(int16 ch, const ControlPointValue& assignment) {
    // The own value alone does not give the button all the data it needs, as the first test shows,
    // so tests that go on to use the button deliver both.
    gateway.Deliver(Own(ch), Bool(false));
    gateway.Deliver(Assignment(ch), assignment);
  }
  WidgetTestGateway gateway;
  // Declared after gateway and therefore destroyed before it, so the child buttons go while their
  // gateway still exists.
  QWidget window;
};

TEST_F(AssignableButtonTest, ShowsTheAssignmentPlusOneAndTheTargetsNameInItsTooltip) {
  auto* b = Make(1, 8);
  EXPECT_TRUE(b->text().isEmpty());
  EXPECT_EQ(2u, gateway.live.size()) << "its own point and the assignment; no target yet";
  gateway.Deliver(Own(1), Bool(false));
  EXPECT_FALSE(b->HasAllNecessaryValueData()) << "the assignment has not arrived";

  struct Case {
    const char* what;
    ControlPointValue assignment;
    const char* text;
    ControlPointAddress name;  // where the name point is subscribed (empty: nowhere)
  };
  // The order matters, since a case starts from the state the one before it left. The two cases
  // without a target follow valid ones and so show that text and name subscription are withdrawn;
  // the last shows that both come back. The float 2.0 must not be read as target 2.
  const Case cases[] = {
      {"assigned to the fifth", Int32Value(4), "5", TargetName(4)},
      {"assigned to the first", Int32Value(0), "1", TargetName(0)},
      {"not assigned", Int32Value(-1), "", ControlPointAddress()},
      {"not an integer", FloatValue(2.0f), "", ControlPointAddress()},
      {"back to the fifth", Int32Value(4), "5", TargetName(4)},
  };
  for (const Case& c : cases) {
    gateway.Deliver(Assignment(1), c.assignment);
    EXPECT_EQ(QString::fromUtf8(c.text), b->text()) << c.what;
    EXPECT_EQ(c.name, b->GetTargetNameSubscriber().GetSubscribedAddress()) << c.what;
  }
  EXPECT_TRUE(b->HasAllNecessaryValueData());

  // The expected tooltip is built from the button's own text for its address, so the test pins
  // down the added name line and not the wording before it.
  const QString base = b->GetToolTipTextForAddress(Own(1));
  ASSERT_FALSE(base.isEmpty());
  EXPECT_EQ(base, b->GetToolTipText(QPoint())) << "no name yet";
  gateway.Deliver(TargetName(4), Text("Drums"));
  EXPECT_EQ(base + QStringLiteral("\n(Drums)"), b->GetToolTipText(QPoint()));
  gateway.Deliver(Assignment(1), Int32Value(-1));
  EXPECT_EQ(base, b->GetToolTipText(QPoint())) << "no target, no name";

  // The toggle itself still works on a left press.
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  // Press and release together make the click. The own value was delivered as false, so the toggle
  // sends true; delivered values do not count as sends, which is why exactly one is expected.
  SendMouse(b, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Own(1), gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(Bool(true), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(nullptr, b->GetKeypad());

  b->hide();
  EXPECT_EQ(0u, gateway.live.size()) << "hidden, none of its points is subscribed";
}

TEST_F(AssignableButtonTest, TheKeypadOffersOneToTheTargetCountAndSetsTheAssignment) {
  auto* b = Make(2, 6);
  Feed(2, Int32Value(3));
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  VexoNumericMenu* keypad = b->GetKeypad();
  ASSERT_NE(nullptr, keypad);
  EXPECT_TRUE(keypad->isVisible());
  NumericTableWidget* grid = keypad->GetGrid();
  ASSERT_EQ(6, grid->GetNumberCount());
  // Six targets, 0 to 5 as assignments, are offered as the numbers 1 to 6.
  EXPECT_EQ(1, grid->GetValues().front());
  EXPECT_EQ(6, grid->GetValues()[5]);
  EXPECT_TRUE(grid->WithArrows());
  // The selected entry is a position in the grid, not a number, so it is checked before it serves
  // as an index below.
  ASSERT_GE(grid->GetSelectedEntry(), 0);
  EXPECT_EQ(4, grid->GetValues()[grid->GetSelectedEntry()]) << "the current assignment + 1";

  // Emitting the keypad's signal stands in for a click on its grid. The chosen number 6 goes out
  // as assignment 6 - 1 = 5, and the text returns to 6.
  emit keypad->NumberSelected(6);
  EXPECT_FALSE(keypad->isVisible());
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Assignment(2), gateway.Sends()[0].addresses.at(0));
  EXPECT_EQ(Int32Value(5), gateway.Sends()[0].values.at(0));
  EXPECT_EQ(QStringLiteral("6"), b->text());

  // Leaving the keypad without a choice changes nothing; the same keypad comes back.
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(keypad, b->GetKeypad());
  // Here -1 means that no number was chosen; the count below stays at the one send from choosing
  // 6.
  emit keypad->NumberSelected(-1);
  EXPECT_EQ(1u, gateway.Sends().size());

  // A new target count or font size makes a new keypad.
  b->SetTargetCount(3);
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_NE(nullptr, b->GetKeypad());
  EXPECT_EQ(3, b->GetKeypad()->GetGrid()->GetNumberCount());
  // The keypad is gone as soon as the font size changes, and GetKeypad returns null until a later
  // press opens a new one.
  b->SetBingoFontSize(20);
  EXPECT_EQ(nullptr, b->GetKeypad());

  // Asked for, a left press opens the keypad instead of toggling.
  b->SetKeypadOnAnyPress(true);
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
  SendMouse(b, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
  ASSERT_NE(nullptr, b->GetKeypad());
  EXPECT_TRUE(b->GetKeypad()->isVisible());
  EXPECT_EQ(1u, gateway.Sends().size()) << "no toggle";
}

TEST_F(AssignableButtonTest, WithoutTargetsOrTheRightToAssignThereIsNoKeypad) {
  DragRecorder drags;
  auto* b = Make(3, 0);
  Feed(3, Int32Value(1));
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(nullptr, b->GetKeypad()) << "a target count of 0";
  EXPECT_EQ(1u, drags.drags.size()) << "the right press drags instead";

  QSignalSpy next(b, SIGNAL(SequencingSignal(int)));
  // Both entry points of a ripple are called directly: the choice that would start one and the
  // slot that would pass one on.
  b->ValueSelectedAux(2, true);
  b->SequencingSlot(4);
  EXPECT_EQ(0, next.count()) << "no ripple without targets";
  // The slot's argument is an assignment counted from 0, so 4 shows as 5, even with a target count
  // of 0.
  EXPECT_EQ(QStringLiteral("5"), b->text());

  // With targets available again, the denied right is the one remaining reason for the keypad to
  // stay away.
  b->SetTargetCount(4);
  gateway.SetRight(kAccessRightSetControlPoints, Assignment(3), false);
  SendMouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  EXPECT_EQ(nullptr, b->GetKeypad()) << "the assignment may not be set";
  EXPECT_EQ(2u, drags.drags.size());
}

TEST_F(AssignableButtonTest, ARippleAssignsConsecutiveTargetsAlongTheChainInOneBatch) {
  std::vector<VexoAssignableButtonWidget*> row;
  for (int16 ch = 0; ch < 4; ch++) {
    row.push_back(Make(ch, 4));
    Feed(ch, Int32Value(-1));
    // Links run from a button to its right neighbour and the last has no successor, so the ripple
    // ends after four buttons instead of circling.
    if (ch > 0) {
      QObject::connect(row[ch - 1], SIGNAL(SequencingSignal(int)), row[ch],
                       SLOT(SequencingSlot(int)));
    }
  }
  // Drops the calls made while setting up, so that both the batch count and the indexes into
  // Sends() start at the ripple.
  gateway.calls.clear();
  SendMouse(row[0], QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
  ASSERT_NE(nullptr, row[0]->GetKeypad());
  // The number 4 is assignment 3, the last of four targets, so the next button wraps round to 0
  // and the others follow with 1 and 2.
  emit row[0]->GetKeypad()->ArrowSelected(4);

  const int32 expected[] = {3, 0, 1, 2};
  const char* shown[] = {"4", "1", "2", "3"};
  std::vector<int32> sent;
  // Batches may nest. The depth before a begin tells whether it opens an outer batch, so inner
  // ones are allowed but a second outer one fails the test, and a final depth of 0 shows that
  // begins and ends match.
  int depth = 0;
  int outerBatches = 0;
  for (const auto& c : gateway.calls) {
    if (c.what == "begin") outerBatches += (depth++ == 0) ? 1 : 0;
    if (c.what == "end") depth--;
    if (c.what != "set") continue;
    EXPECT_GT(depth, 0) << "every assignment inside the batch";
    sent.push_back(c.values.at(0).GetInt32());
  }
  EXPECT_EQ(0, depth);
  EXPECT_EQ(1, outerBatches);
  EXPECT_EQ(std::vector<int32>(std::begin(expected), std::end(expected)), sent);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(QString::fromUtf8(shown[i]), row[i]->text()) << i;
    EXPECT_EQ(Assignment(static_cast<int16>(i)), gateway.Sends()[i].addresses.at(0));
  }
}

TEST_F(AssignableButtonTest, ItsArchiveCarriesTheAssignmentAsItsOwnField) {
  auto* from = Make(4, 8);
  Feed(4, Int32Value(6));
  gateway.Deliver(Own(4), Bool(true));
  korvel::Message archive;
  ASSERT_EQ(korvel::B_NO_ERROR, from->SaveValueToArchive(archive, kArchiveFlagRawValue));
  korvel::MessageRef index;
  // The assignment sits in a nested message, under the same values field that a single-address
  // archive uses, apart from the button's own value.
  ASSERT_EQ(korvel::B_NO_ERROR, archive.FindMessage("abw_idx", index));
  ControlPointValue archived;
  ASSERT_EQ(korvel::B_NO_ERROR, index()->FindFlat(SINGLE_ADDRESS_ARCHIVE_FIELD_VALUES, archived));
  EXPECT_EQ(Int32Value(6), archived);

  auto* to = Make(5, 8);
  // The receiving button starts from assignment 0 and unchecked, so the text 7 (6 + 1) and the
  // checked state below can come from nowhere but the archive.
  Feed(5, Int32Value(0));
  gateway.calls.clear();
  ASSERT_EQ(korvel::B_NO_ERROR, to->SetValueFromArchive(archive, kArchiveFlagRawValue));
  EXPECT_EQ(QStringLiteral("7"), to->text());
  EXPECT_TRUE(to->isChecked());
  std::vector<ControlPointAddress> written;
  for (const auto& s : gateway.Sends()) written.push_back(s.addresses.at(0));
  // Comparing whole vectors also fixes the order: the assignment is written before the own value.
  EXPECT_EQ((std::vector<ControlPointAddress>{Assignment(5), Own(5)}), written);

  // Without the field only the own value comes back.
  gateway.Deliver(Own(4), Bool(false));
  korvel::Message plain;
  ASSERT_EQ(korvel::B_NO_ERROR, from->SaveValueToArchive(plain, kArchiveFlagRawValue));
  // Leaves an archive with the own value alone. The text must then keep the 7 from the first
  // restore, and the single send must go to the own address.
  ASSERT_EQ(korvel::B_NO_ERROR, plain.RemoveName("abw_idx"));
  gateway.calls.clear();
  ASSERT_EQ(korvel::B_NO_ERROR, to->SetValueFromArchive(plain, kArchiveFlagRawValue));
  EXPECT_FALSE(to->isChecked());
  EXPECT_EQ(QStringLiteral("7"), to->text());
  ASSERT_EQ(1u, gateway.Sends().size());
  EXPECT_EQ(Own(5), gateway.Sends()[0].addresses.at(0));
}

}  // namespace
}  // namespace testing
}  // namespace vexo
