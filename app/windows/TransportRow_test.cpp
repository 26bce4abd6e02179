/*
 * Runs real transport rows inside a TransportView on recording gateways and checks both directions
 * of their traffic. Reports delivered on the mixer and project gateways must reach the table, the
 * labels, the colours and the enabled states; button presses and direct slot calls must come back
 * as recorded point writes or command messages. The fixture's Report puts a player into a known
 * state, and OnDeckWrites and Commands read back what a row sent. Because the recordings
 * accumulate, a test clears mixer.calls or mixer.messages before a step whose output it counts.
 */
#include "app/windows/TransportRow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/ColorSets.h"
#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/VexoPageLabelToggleButtonWidget.h"
#include "app/widgets/VexoCheckBoxWidget.h"
#include "app/widgets/VexoChooserWidget.h"
#include "app/windows/TransportTestSupport.h"

namespace vexo {
namespace testing {
namespace {

using TransportRowTest = TransportViewTest;

// Three rows from player 2 on show players 2, 3 and 4, so a row's place in the view and its player
// index differ here and cannot be mixed up unnoticed.
TEST_F(TransportRowTest, ARowFollowsThePointsOfThePlayerItIsPagedTo) {
  TransportRow& row = Row();
  ASSERT_EQ(0, row.GetPlayer());
  ShowRows(3, 2);
  TransportRow& first = Row(0);
  EXPECT_EQ(2, first.GetPlayer());
  EXPECT_EQ(4, Row(2).GetPlayer());
  // Exactly the five points of its own player.
  for (PlayerPoint p : {PlayerPoint::kActiveCueList, PlayerPoint::kActiveCueEntry,
                        PlayerPoint::kNextCueEntry, PlayerPoint::kActiveCue,
                        PlayerPoint::kStatusCueEntry}) {
    // The live subscriptions are looked up by the pair of subscriber and address text, hence the
    // conversion to a string.
    const std::string own = Point(p, 2).ToString().Cstr();
    EXPECT_EQ(1u, mixer.live.count({&first, own})) << own;
    EXPECT_EQ(0u, mixer.live.count({&first, Point(p, 0).ToString().Cstr()}));
  }
  // The loop proves that the five expected points are there; this total proves that the row holds
  // no further one.
  EXPECT_EQ(5u, mixer.LiveCount(&first));
  // Its widgets follow the page by themselves.
  EXPECT_EQ(ControlPointAddress(kz::Automation, kz::TimeCode, kz::Enable, 2),
            first.GetTimeCodeCheckBox()->GetSubscribedAddress());
  EXPECT_EQ(Point(PlayerPoint::kActiveCueList, 2), first.GetChooser()->GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, 2),
            first.GetGoButton()->GetSubscribedAddress());
  EXPECT_EQ(ControlPointAddress(kz::Automation, kz::Select, 2),
            first.GetSelectButton()->GetSubscribedAddress());
  // Players 0 to 7 are numbered with one digit.
  EXPECT_EQ(first.fontMetrics().horizontalAdvance(QLatin1Char('8')) + 16,
            first.GetSelectButton()->width());

  // Active list 4: the table shows it, the displays show position, name and comment.
  Report(first, 4, Ref(4, 12), Ref(4, 11), 2);
  // Report delivers the list first and lets the project gateway deliver before the entries follow,
  // so the table already has its four rows when the entry references arrive.
  EXPECT_EQ(4, first.GetTable()->GetCueListID());
  ASSERT_EQ(4u, first.GetTable()->GetModelRowCount());
  // The prefix is the position in the list counted from zero, not the entry id: list 4 runs 12,
  // 11, 13, 14, so entry 12 is #0 and entry 11 is #1.
  EXPECT_EQ(QStringLiteral("#0: Storm"), first.GetActiveLabel()->text());
  EXPECT_EQ(QStringLiteral("#1: Opening"), first.GetOnDeckLabel()->text());
  // Entry 11 refers to cue 1; the id is that of the cue, not of the entry.
  EXPECT_EQ(1, first.GetOnDeckCueID());
  // Start values that differ from the expected results, so a value left unwritten fails the
  // checks.
  long player = -9, list = -9, cue = -9;
  first.GetCurrentCaptureIDs(player, list, cue);
  EXPECT_EQ(2, player);
  EXPECT_EQ(4, list);
  EXPECT_EQ(2, cue);

  // A renamed cue redraws the displays that show it.
  gw.BeginServerMessage();
  // Two writes to the same path within one server message; the label must end up with the later
  // data, the cue that has a comment.
  gw.SetNode("default/cues/1", MirroredCueArchive("Opening", 1, 2, ""));
  VexoCue commented;
  (void)commented.SetName(korvel::String("Opening"));
  (void)commented.SetComment(korvel::String("house to half"));
  korvel::MessageRef msg(new korvel::Message);
  ASSERT_EQ(0, commented.SaveToArchive(*msg));
  gw.SetNode("default/cues/1", msg);
  gw.EndServerMessage();
  // The delivery runs through the view: it refills its mirrored cue 1 and then calls CueUpdated(1)
  // on its rows, which makes the label change without any report from the player.
  gw.Deliver();
  EXPECT_EQ(QStringLiteral("#1: Opening [house to half]"), first.GetOnDeckLabel()->text());

  // Another list's entry marks nothing in the table but its cue still shows, without prefix.
  mixer.Deliver(Point(PlayerPoint::kActiveCueEntry, 2), MakeInt32Value(Ref(5, 21)));
  // Entry 21 belongs to list 5 while the table holds list 4, so there is no position to show. The
  // cue point still reports cue 2, which supplies the name.
  EXPECT_EQ(QStringLiteral("Storm"), first.GetActiveLabel()->text());
  // A value of another type counts as none.
  mixer.Deliver(Point(PlayerPoint::kNextCueEntry, 2), MakeBoolValue(true));
  // A reference of -1 means no entry; the bool must not be read as the number 1.
  EXPECT_EQ(-1, first.GetOnDeckEntryReference());
  EXPECT_EQ(QString(), first.GetOnDeckLabel()->text());
  EXPECT_EQ(-1, first.GetOnDeckCueID());
  // Another player's points are not this row's.
  mixer.Deliver(Point(PlayerPoint::kNextCueEntry, 0), MakeInt32Value(Ref(4, 13)));
  EXPECT_EQ(-1, first.GetOnDeckEntryReference());

  // Paged to no player: nothing subscribed, nothing shown, nothing to operate.
  Report(first, 4, Ref(4, 12), Ref(4, 11), 2);
  // The row has just been filled by Report, so the empty values below show that paging away clears
  // it.
  first.PagesChanged(PageIndexOffsets(0, 0, 1));
  EXPECT_EQ(-1, first.GetPlayer());
  EXPECT_EQ(0u, mixer.LiveCount(&first));
  EXPECT_EQ(-1, first.GetTable()->GetCueListID());
  EXPECT_EQ(-1, first.GetActiveEntryReference());
  EXPECT_EQ(QString(), first.GetActiveLabel()->text());
  EXPECT_EQ(QString(), first.GetOnDeckLabel()->text());
  EXPECT_FALSE(first.GetGoButton()->isEnabled());
  // Coming back to a player must subscribe again from nothing, as the count was 0 a moment ago.
  first.PagesChanged(PageIndexOffsets(2, 0, 0));
  EXPECT_EQ(5u, mixer.LiveCount(&first));

  // Paged on: the old player's points go, the new one's come.
  view->SetPrimaryFirstVisibleIndex(5);
  // Paging may take effect later, hence the wait. Row(0) is fetched anew on each try, so the check
  // does not depend on the view keeping the same row object.
  ASSERT_TRUE(WaitFor([&] { return Row(0).GetPlayer() == 5; }));
  EXPECT_EQ(5u, mixer.LiveCount(&Row(0)));
  EXPECT_EQ(1u, mixer.live.count({&Row(0), Point(PlayerPoint::kActiveCue, 5).ToString().Cstr()}));
}

// The status entry is a third mark beside the active and the on-deck entry. While one is reported,
// the on-deck frame and the entry's table row take the same status colour.
TEST_F(TransportRowTest, TheStatusEntryColoursTheOnDeckDisplay) {
  TransportRow& row = Row();
  Report(row, 4, Ref(4, 12), Ref(4, 11), 2);
  const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
  // Without a status entry the frame has the plain base colour, which is the value it must return
  // to later.
  EXPECT_EQ(base, GetPaletteBackgroundColor(row.GetOnDeckFrame()));
  mixer.Deliver(Point(PlayerPoint::kStatusCueEntry, 0), MakeInt32Value(Ref(4, 13)));
  EXPECT_EQ(GetTransportColors().status, GetPaletteBackgroundColor(row.GetOnDeckFrame()));
  EXPECT_EQ(GetTransportColors().status,
            row.GetTable()->GetColorForCell(
                row.GetTable()->GetModel()->index(row.GetTable()->GetRowForID(13), 4),
                *row.GetTable()->GetObject(13), lastAsIs));
  // A reference of -1 withdraws the status entry.
  mixer.Deliver(Point(PlayerPoint::kStatusCueEntry, 0), MakeInt32Value(-1));
  EXPECT_EQ(base, GetPaletteBackgroundColor(row.GetOnDeckFrame()));

  // Colouring bits 11 and 12 give the displays the active and on-deck colours.
  view->SetVisibleBits(kTransportDefaultDisplayBits | (1u << kTransportColorActiveDisplay) |
                       (1u << kTransportColorOnDeckDisplay));
  // The view passes new bits to its rows synchronously, so the colours can be read straight after
  // the call.
  EXPECT_EQ(GetTransportColors().active, GetPaletteBackgroundColor(row.GetActiveFrame()));
  EXPECT_EQ(GetTransportColors().onDeck, GetPaletteBackgroundColor(row.GetOnDeckFrame()));
  // Without prefixes the position goes.
  view->SetVisibleBits(kTransportDefaultDisplayBits & ~(1u << kTransportShowPrefixes));
  // SetVisibleBits replaces the whole set, so this call also drops the two colouring bits set
  // above. Entry 12 loses its "#0: " and keeps the cue name.
  EXPECT_EQ(QStringLiteral("Storm"), row.GetActiveLabel()->text());
}

// Commands name their players as a set of inclusive ranges; a row on its own sends the one-player
// range from 3 to 3.
TEST_F(TransportRowTest, GoAndStopFireTheRowsPlayer) {
  TransportRow& row = Row();
  ShowRows(1, 3);
  row.GoPressed();
  row.StopPressed();
  ASSERT_EQ(1u, Commands(kGoPlayersCommand).size());
  ASSERT_EQ(1u, Commands(kStopPlayersCommand).size());
  EXPECT_EQ((std::vector<std::pair<int16, int16>>{{3, 3}}), PlayerSetRanges(*Commands(kGoPlayersCommand)[0]()));
  EXPECT_EQ((std::vector<std::pair<int16, int16>>{{3, 3}}),
            PlayerSetRanges(*Commands(kStopPlayersCommand)[0]()));
  // The player set is what addresses the command; no separate player id field goes with it.
  EXPECT_FALSE(Commands(kGoPlayersCommand)[0]()->HasName("clplayerid"));
  // The buttons reach the same slots.
  Row().GetGoButton()->click();
  Row().GetStopButton()->click();
  // The messages were not cleared, so the count of 2 is one from the direct slot call and one from
  // the click.
  EXPECT_EQ(2u, Commands(kGoPlayersCommand).size());
  EXPECT_EQ(2u, Commands(kStopPlayersCommand).size());
}

// Without a modifier held, a move is worked out in the row from its table and the entry on deck,
// then written as a reference to the player's next-entry point.
TEST_F(TransportRowTest, LocalMovesWriteTheNextEntryPoint) {
  TransportRow& row = Row();
  Report(row, 4, -1, Ref(4, 11), 1);
  struct Case {
    const char* name;
    std::function<void()> press;
    // The reference reported as on deck before the press; the move starts from there.
    int32 onDeckBefore;
    // The expected writes to the next-entry point; empty where the move must have no effect.
    std::vector<int32> written;
  };
  // Moves go by list position, not by id, in the order 12, 11, 13, 14. One step back from 13
  // therefore gives 11, and one step on from 11 gives 13. The huge move starts at position 3 and
  // stops at position 0, entry 12; its delta lies outside the 32-bit range, so it must be limited
  // without being cut to 32 bits first.
  const std::vector<Case> cases = {
      {"|<- puts the first entry on deck", [&] { row.GetTopButton()->click(); }, Ref(4, 11),
       {Ref(4, 12)}},
      {"<< the entry before", [&] { row.GetPrevButton()->click(); }, Ref(4, 13), {Ref(4, 11)}},
      {">> the entry after", [&] { row.GetNextButton()->click(); }, Ref(4, 11), {Ref(4, 13)}},
      {">> on the last entry: nothing", [&] { row.GetNextButton()->click(); }, Ref(4, 14), {}},
      {"<< on the first entry: nothing", [&] { row.PrevPressed(); }, Ref(4, 12), {}},
      {"the bottom move", [&] { row.BottomPressed(); }, Ref(4, 12), {Ref(4, 14)}},
      {"a huge move is held to the list", [&] { row.SendMoveCommand(-5000000000L); }, Ref(4, 14),
       {Ref(4, 12)}},
      {"an entry of another list: nothing", [&] { row.NextPressed(); }, Ref(5, 21), {}},
      {"nothing on deck: nothing", [&] { row.TopPressed(); }, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start state arrives as a report from the mixer, and the recorded calls are cleared after
    // it, so what remains is the result of the press alone.
    mixer.Deliver(Point(PlayerPoint::kNextCueEntry, 0), MakeInt32Value(c.onDeckBefore));
    mixer.calls.clear();
    c.press();
    EXPECT_EQ(c.written, OnDeckWrites(0));
    // The messages are not cleared between cases, so a command sent by an earlier case would show
    // up here too.
    EXPECT_TRUE(mixer.messages.empty()) << "a local move sends no command";
  }
  // Ids that do not fit a reference are refused, not wrapped onto another entry.
  mixer.calls.clear();
  // A reference has 16 bits for the entry. Packed blindly, 65536 would carry into the list half:
  // (4 << 16) | 65536 equals 5 << 16, entry 0 of list 5. A value of -3 would set the upper bits as
  // well.
  row.SetUpcomingCueEntryID(65536);
  row.SetUpcomingCueEntryID(-3);
  EXPECT_TRUE(OnDeckWrites(0).empty());
  // The list half has a limit too: 40000 << 16 is 2621440000, above the int32 maximum of
  // 2147483647. The table still accepts the list id, so the refusal below concerns the reference
  // and not the table.
  mixer.Deliver(Point(PlayerPoint::kActiveCueList, 0), MakeInt32Value(40000));
  ASSERT_EQ(40000, row.GetTable()->GetCueListID());
  row.SetUpcomingCueEntryID(11);
  EXPECT_TRUE(OnDeckWrites(0).empty());
}

// With the modifier held, a press on one row acts for the selected players, including 3 and 5,
// which have no row on screen. Such a press sends a command even for a move that would otherwise
// be a point write.
TEST_F(TransportRowTest, AWidenedCommandGoesToEveryAddressedPlayerInOneMessage) {
  ShowRows(2, 1);
  for (int16 p : {1, 2, 3, 5}) {
    // Selection arrives through the host gateway, whereas the players' state and the commands use
    // the mixer gateway.
    host.Deliver(ControlPointAddress(kz::Automation, kz::Select, p), MakeBoolValue(true));
  }
  ASSERT_EQ(4u, view->GetSelectedIndex(0).GetNumItems());
  TransportRow& row = Row(0);
  Report(row, 4, -1, Ref(4, 11), 1);
  mixer.calls.clear();
  // The modifier counts as held until this object goes out of scope, so it also covers the
  // StopPressed call near the end.
  ScopedModifiers held(kModifierAll);
  row.GoPressed();
  row.NextPressed();
  ASSERT_EQ(1u, Commands(kGoPlayersCommand).size());
  // Neighbouring players merge into one range: 1, 2, 3 and 5 become 1 to 3 and 5 to 5.
  EXPECT_EQ((std::vector<std::pair<int16, int16>>{{1, 3}, {5, 5}}),
            PlayerSetRanges(*Commands(kGoPlayersCommand)[0]()));
  // The widened move carries a step count, +1 for the next entry, instead of an entry reference.
  ASSERT_EQ(1u, Commands(kMovePlayersCommand).size());
  int32 delta = 0;
  EXPECT_EQ(korvel::B_NO_ERROR, Commands(kMovePlayersCommand)[0]()->FindInt32(kMoveDeltaField, delta));
  EXPECT_EQ(1, delta);
  EXPECT_TRUE(OnDeckWrites(1).empty()) << "a widened move writes no point";

  // Players the operator may not operate drop out of the set.
  mixer.messages.clear();
  // Taking player 2 out of the set splits the range 1 to 3 into 1 to 1 and 3 to 3.
  mixer.SetRight(kRightOperateTransportControls, ControlPointAddress(2), false);
  row.StopPressed();
  ASSERT_EQ(1u, Commands(kStopPlayersCommand).size());
  EXPECT_EQ((std::vector<std::pair<int16, int16>>{{1, 1}, {3, 3}, {5, 5}}),
            PlayerSetRanges(*Commands(kStopPlayersCommand)[0]()));
}

// The right is checked in two places: it disables the buttons, and the slots test it again for
// calls that do not come from a button.
TEST_F(TransportRowTest, WithoutTheTransportRightNothingActs) {
  TransportRow& row = Row();
  Report(row, 4, -1, Ref(4, 11), 1);
  EXPECT_TRUE(row.GetGoButton()->isEnabled());
  mixer.SetRight(kRightOperateTransportControls, ControlPointAddress(0), false);
  // The cast gives the braced list a single element type, which the loop needs.
  for (QToolButton* b : {row.GetStopButton(), row.GetTopButton(), row.GetPrevButton(),
                         row.GetNextButton(), static_cast<QToolButton*>(row.GetGoButton())}) {
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  }
  mixer.calls.clear();
  // The slots are called directly because a disabled Qt button ignores click(), which would leave
  // their own check untested.
  row.GoPressed();
  row.StopPressed();
  row.TableRowDoubleClicked(row.GetTable()->GetModel()->index(0, 1));
  EXPECT_TRUE(mixer.messages.empty());
  EXPECT_TRUE(OnDeckWrites(0).empty());
  mixer.SetRight(kRightOperateTransportControls, ControlPointAddress(0), true);
  // Granting the right again must enable the button without a new report or a repaging.
  EXPECT_TRUE(row.GetGoButton()->isEnabled());
}

// The view's bits decide which parts of a row are visible and whether its controls can be
// operated. The cases switch parts off one at a time, then the locking bit is tested by itself.
TEST_F(TransportRowTest, DisplayBitsShowHideAndLockTheParts) {
  TransportRow& row = Row();
  const uint32 all = kTransportDefaultDisplayBits;
  struct Case {
    // The bits taken away from the default set for this case.
    uint32 cleared;
    // Fetches the widget that must disappear when those bits are cleared.
    std::function<QWidget*()> part;
  };
  const std::vector<Case> cases = {
      {1u << kTransportShowTable, [&] { return row.GetTable(); }},
      {1u << kTransportShowTimeCode, [&] { return row.GetTimeCodePanel(); }},
      {1u << kTransportShowActiveDisplay, [&] { return row.GetActiveFrame(); }},
      {1u << kTransportShowOnDeckDisplay, [&] { return row.GetOnDeckFrame(); }},
      {1u << kTransportShowButtons, [&] { return row.GetButtonsBox(); }},
      {1u << kTransportShowChooser, [&] { return row.GetChooser(); }},
      {(1u << kTransportShowTimeCode) | (1u << kTransportShowButtons) |
           (1u << kTransportShowChooser),
       [&] { return row.GetControlsArea(); }},
  };
  for (const Case& c : cases) {
    // Restoring the full set first keeps the cases independent and shows that the part comes back
    // after the case before.
    view->SetVisibleBits(all);
    EXPECT_TRUE(c.part()->isVisible()) << std::hex << c.cleared;
    // isVisible also depends on the parents being shown, which the fixture has taken care of by
    // showing the view.
    view->SetVisibleBits(all & ~c.cleared);
    EXPECT_FALSE(c.part()->isVisible()) << std::hex << c.cleared;
  }
  // Any one of the three keeps the controls area.
  view->SetVisibleBits(all & ~((1u << kTransportShowTimeCode) | (1u << kTransportShowButtons)));
  EXPECT_TRUE(row.GetControlsArea()->isVisible());

  // Enlarging.
  view->SetVisibleBits(all);
  // QFontInfo reports the font actually in use, so this checks the drawn size and not just the
  // requested one.
  EXPECT_EQ(40, QFontInfo(row.GetActiveLabel()->font()).pixelSize());
  EXPECT_EQ(20, QFontInfo(row.GetOnDeckLabel()->font()).pixelSize());
  // Empty displays keep a line's height of their font.
  ASSERT_EQ(QString(), row.GetOnDeckLabel()->text());
  EXPECT_GE(row.GetOnDeckLabel()->height(), row.GetOnDeckLabel()->fontMetrics().height());
  EXPECT_GE(row.GetActiveLabel()->minimumHeight(), row.GetActiveLabel()->fontMetrics().height());

  // Bit 13 off: buttons disabled, box and chooser read-only, the box's "on" colour paled.
  Report(row, 4, -1, Ref(4, 11), 1);
  // The box must be on before the lock, otherwise there would be no "on" colour to compare.
  mixer.Deliver(ControlPointAddress(kz::Automation, kz::TimeCode, kz::Enable, 0),
                MakeBoolValue(true));
  // The colour is on the parent of the check box, so that is the widget read before and after the
  // lock.
  const QColor onEnabled = GetPaletteBackgroundColor(row.GetTimeCodeCheckBox()->parentWidget());
  EXPECT_TRUE(row.GetNextButton()->isEnabled());
  view->SetVisibleBits(all & ~(1u << kTransportEnableControls));
  EXPECT_FALSE(row.GetNextButton()->isEnabled());
  EXPECT_FALSE(row.GetGoButton()->isEnabled());
  EXPECT_TRUE(row.GetTimeCodeCheckBox()->IsReadOnly());
  EXPECT_TRUE(row.GetChooser()->IsReadOnly());
  const QColor onLocked = GetPaletteBackgroundColor(row.GetTimeCodeCheckBox()->parentWidget());
  EXPECT_NE(onEnabled, onLocked);
  // The locked colour is green mixed with the palette's disabled button colour, so it still
  // differs from the enabled one and still reads as on.
  EXPECT_EQ(MixColors(QColor(Qt::green),
                      QApplication::palette().color(QPalette::Disabled, QPalette::Button), 0.8f),
            onLocked);
  mixer.calls.clear();
  // The double click is a way to operate the player as well, so the bit that locks the buttons
  // must stop it too.
  row.TableRowDoubleClicked(row.GetTable()->GetModel()->index(0, 1));
  EXPECT_TRUE(OnDeckWrites(0).empty()) << "no double-click transport either";
  view->SetVisibleBits(all);
  EXPECT_FALSE(row.GetChooser()->IsReadOnly());
}

// A double click puts an entry on deck, and the player then reports that entry back. The row
// ignores such reports for scrolling during the first 0.2 s, so the table does not jump under the
// pointer.
TEST_F(TransportRowTest, ADoubleClickPutsTheEntryOnDeckAndHoldsTheScroll) {
  TransportRow& row = Row();
  TestClock clock;
  clock.now = 1000000000;
  // The row reads time through this function, so the test can move past the 0.2 s limit without
  // sleeping.
  row.SetClock([&] { return clock.Now(); });
  // List 4 grows to ten entries, 15 to 20 after 14, in a table that shows about four rows.
  gw.BeginServerMessage();
  for (int32 id = 15; id <= 20; id++) {
    // The nodes are created in a first message and placed in the list's order in a second one, so
    // the entries have data when they enter the index.
    gw.SetNode("default/cuelists/4/I" + std::to_string(id), CueEntryArchive(2));
  }
  gw.EndServerMessage();
  gw.BeginServerMessage();
  for (int32 id = 15; id <= 20; id++) {
    // The position follows from the id: 15 goes to 15 - 11 = 4, right behind the four existing
    // entries, and 20 goes to 9.
    gw.InsertIndexEntry("default/cuelists/4", static_cast<uint32>(id - 11), "I" + std::to_string(id));
  }
  gw.EndServerMessage();
  Report(row, 4, -1, Ref(4, 12), 2);
  TransportTableWidget* t = row.GetTable();
  ASSERT_EQ(10u, t->GetModelRowCount());
  // Header, four rows and both frame edges. The table must be shorter than its ten rows, or there
  // would be nothing to scroll.
  t->setFixedHeight(t->horizontalHeader()->height() + 4 * t->rowHeight(0) + 2 * t->frameWidth());
  // Lets the new height take effect before the scroll position is tested.
  QApplication::processEvents();
  // The entry on deck shows with two played rows above it.
  mixer.Deliver(Point(PlayerPoint::kNextCueEntry, 0), MakeInt32Value(Ref(4, 18)));
  const int top = t->GetTopRowShowingEntry(18);
  // Entry 18 is at row 7 (12, 11, 13, 14, 15, 16, 17, 18), so row 5 comes to the top.
  EXPECT_EQ(t->GetRowForID(18) - 2, top);
  EXPECT_EQ(top, t->rowAt(0));

  // A double click on the second row puts entry 11 on deck and recalls nothing.
  t->verticalScrollBar()->setValue(0);
  mixer.calls.clear();
  row.TableRowDoubleClicked(t->GetModel()->index(t->GetRowForID(11), 1));
  EXPECT_EQ((std::vector<int32>{Ref(4, 11)}), OnDeckWrites(0));
  EXPECT_TRUE(gw.sent.empty() || SentWhat(korvel::FourCC("CueG")).empty());
  // This time stamp is what later reports are measured against.
  EXPECT_EQ(clock.now, row.GetLastDoubleClickTime());
  // The report of a later entry shortly after does not scroll...
  clock.Advance(150000);
  // 150000 microseconds after the click is inside the limit; otherwise row 5 would move to the top
  // again.
  mixer.Deliver(Point(PlayerPoint::kNextCueEntry, 0), MakeInt32Value(Ref(4, 18)));
  EXPECT_EQ(0, t->rowAt(0));
  // ...one after 0.2 s does.
  clock.Advance(100000);
  // Now 250000 microseconds have passed. Entry 17 is at row 6, so row 4 comes to the top.
  mixer.Deliver(Point(PlayerPoint::kNextCueEntry, 0), MakeInt32Value(Ref(4, 17)));
  EXPECT_EQ(t->GetRowForID(17) - 2, t->rowAt(0));

  // Rows past the table and hidden buttons do nothing.
  mixer.calls.clear();
  // The ten rows are numbered 0 to 9, so 10 is the first index past the end.
  row.TableRowDoubleClicked(t->GetModel()->index(10, 1));
  row.TableRowDoubleClicked(QModelIndex());
  // Hiding the buttons turns off double-click operation as well, even though the table stays
  // visible and the row is valid.
  view->SetVisibleBits(kTransportDefaultDisplayBits & ~(1u << kTransportShowButtons));
  row.TableRowDoubleClicked(t->GetModel()->index(0, 1));
  EXPECT_TRUE(OnDeckWrites(0).empty());
}

// Covers the parts that do not move within a list: copying the time code into the display, and
// choosing the player's active list by slot or by chooser.
TEST_F(TransportRowTest, StabChoosingAListAndTheTimeCodeBox) {
  TransportRow& row = Row();
  // No time code held: the display keeps what it shows.
  row.StabTimeCode();
  EXPECT_EQ(0, row.GetTimeCodeDisplay()->GetRawValue().GetType());
  // Hours, minutes, seconds and frames at 30 frames per second: 1:02:03:04 gives 108000 + 3600 +
  // 90 + 4 = 111694.
  const int32 tc = 1 * 108000 + 2 * 1800 + 3 * 30 + 4;
  (void)mixer.local.Put(ControlPointAddress(kz::TimeCode), MakeInt32Value(tc));
  // The time code was put into the gateway's local values without a delivery, so the row has to
  // read it at the moment of the press.
  row.GetStabButton()->click();
  EXPECT_EQ(tc, row.GetTimeCodeDisplay()->GetRawValue().GetInt32());
  EXPECT_FALSE(row.GetTimeCodeDisplay()->GetShownText().isEmpty());
  EXPECT_TRUE(mixer.Sends().empty()) << "the display only shows";

  // Choosing a list makes it the player's active list.
  row.UserSelectedCueList(5);
  ASSERT_EQ(1u, mixer.Sends().size());
  // The address is the active-list point of player 0, the player this row is paged to.
  EXPECT_EQ(Point(PlayerPoint::kActiveCueList, 0), mixer.Sends()[0].addresses[0]);
  EXPECT_EQ(5, mixer.Sends()[0].values[0].GetInt32());
  EXPECT_EQ(0u, mixer.Sends()[0].flags);
  // The chooser lists the project's lists and writes the same point when the operator chooses.
  ASSERT_EQ(2u, row.GetChooser()->GetNumObjects());
  mixer.calls.clear();
  // In Qt, setting the index from code does not emit activated, so the next line emits it to stand
  // for the operator's choice.
  row.GetChooser()->setCurrentIndex(row.GetChooser()->GetIndexOfItem(4));
  emit row.GetChooser()->activated(row.GetChooser()->GetIndexOfItem(4));
  ASSERT_EQ(1u, mixer.Sends().size());
  EXPECT_EQ(Point(PlayerPoint::kActiveCueList, 0), mixer.Sends()[0].addresses[0]);
  EXPECT_EQ(4, mixer.Sends()[0].values[0].GetInt32());
}

// Fills three rows with differing states for a picture: a normal one, one with nothing on deck,
// and one whose status entry differs from its on-deck entry.
TEST_F(TransportRowTest, ScreenshotOfRowsWithData) {
  ShowRows(3, 0);
  view->resize(1100, 760);
  Report(Row(0), 4, Ref(4, 12), Ref(4, 11), 2);
  Report(Row(1), 5, Ref(5, 21), -1, 2);
  Report(Row(2), 4, Ref(4, 11), Ref(4, 13), 1);
  mixer.Deliver(Point(PlayerPoint::kStatusCueEntry, 2), MakeInt32Value(Ref(4, 14)));
  for (int i = 0; i < 3; i++) {
    mixer.Deliver(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, i),
                  MakeInt32Value(i == 0 ? 12 : 0));
  }
  // A second duration for player 0 replaces the 12 from the loop, and the Go button must show the
  // newer value.
  mixer.Deliver(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, 0), MakeInt32Value(5));
  // Pending layout and paint work is done before the view is saved as an image.
  QApplication::processEvents();
  EXPECT_EQ(QStringLiteral("5"), Row(0).GetGoButton()->text());
  EXPECT_EQ(QStringLiteral("#1: Opening"), Row(0).GetOnDeckLabel()->text());
  Save(*view, "transport_rows.png");
}

}  // namespace
}  // namespace testing
}  // namespace vexo
