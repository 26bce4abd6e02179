/*
 * Checks how player indices become commands and control point writes, first by calling the
 * functions on hand-made queues and addresses, then through a GO button. A recording gateway takes
 * the output: command messages land in its messages list and point writes in Sends(), so a test
 * can check both what went out and that a refused call left nothing behind. Player sets are read
 * back as (first, last) ranges, which checks the packing against the reader. The fixture tests at
 * the end need a shown button, and the widened ones a modifier held for the test's scope.
 */
#include "app/widgets/CueListPlayerCommands.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/CueListPlayerTestSupport.h"
#include "app/widgets/TimeLeftButton.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace {

using testing::PlayerSetRanges;
using testing::ScopedModifiers;
using testing::SelectionIndexController;
using testing::WidgetTestGateway;

// Keeps the given order, duplicates and negative indices, so that sorting and cleaning the set is
// left to the functions under test.
korvel::Queue<int16> Players(const std::vector<int16>& list) {
  korvel::Queue<int16> q;
  for (int16 p : list) (void)q.AddTail(p);
  return q;
}

TEST(CueListPlayerCommandsTest, PlayerSetsPackAsAscendingMergedRanges) {
  struct Case {
    std::vector<int16> players;
    std::vector<std::pair<int16, int16>> ranges;
  };
  // Input order, duplicates and negative indices must not show in the result. In {5, 3, -1, 3, 4}
  // the -1 is dropped, the two 3s count once, and 3, 4, 5 are neighbours that join into one range.
  // A list of only negative indices ends as the same empty set as {}.
  const std::vector<Case> cases = {
      {{1, 2, 3, 5}, {{1, 3}, {5, 5}}},
      {{5, 3, -1, 3, 4}, {{3, 5}}},
      {{0}, {{0, 0}}},
      {{15, 0, 7, 8}, {{0, 0}, {7, 8}, {15, 15}}},
      {{}, {}},
      {{-1, -7}, {}},
  };
  for (const Case& c : cases) {
    korvel::Message msg(kGoPlayersCommand);
    ASSERT_EQ(AddPlayerSetToMessage(Players(c.players), msg), korvel::B_NO_ERROR);
    // For the two empty cases this also requires the reader to accept the field and yield no
    // range, not to fail on it.
    EXPECT_EQ(PlayerSetRanges(msg), c.ranges);
  }
  // The packed words themselves: first in the low half, last in the high half.
  korvel::Message msg(kGoPlayersCommand);
  ASSERT_EQ(AddPlayerSetToMessage(Players({1, 2, 3, 5}), msg), korvel::B_NO_ERROR);
  int32 word = 0;
  ASSERT_EQ(msg.FindInt32(kPlayerSetField, 0, word), korvel::B_NO_ERROR);
  // Range 1 to 3 packs to 0x00030001, that is 3 * 65536 + 1 = 196609.
  EXPECT_EQ(word, (3 << 16) | 1);
  ASSERT_EQ(msg.FindInt32(kPlayerSetField, 1, word), korvel::B_NO_ERROR);
  // A lone player is a range whose first and last are equal, so 5 fills both halves: 0x00050005.
  EXPECT_EQ(word, (5 << 16) | 5);
  // The empty set is one bool.
  korvel::Message empty(kStopPlayersCommand);
  ASSERT_EQ(AddPlayerSetToMessage(Players({}), empty), korvel::B_NO_ERROR);
  // Starts false so that the check below proves the stored value is true, not merely that the
  // field exists.
  bool b = false;
  EXPECT_EQ(empty.FindBool(kPlayerSetField, b), korvel::B_NO_ERROR);
  EXPECT_TRUE(b);
}

TEST(CueListPlayerCommandsTest, GoStopAndMoveGoOutAsOneMessageEach) {
  WidgetTestGateway gateway;
  ASSERT_EQ(SendPlayersCommand(gateway, kGoPlayersCommand, Players({1, 2, 3, 5})),
            korvel::B_NO_ERROR);
  ASSERT_EQ(SendPlayersCommand(gateway, kStopPlayersCommand, Players({4})), korvel::B_NO_ERROR);
  ASSERT_EQ(SendPlayersCommand(gateway, kMovePlayersCommand, Players({2, 3}), 1),
            korvel::B_NO_ERROR);
  // A move by nothing is no command; no players is no command (the frames would take it for all).
  EXPECT_EQ(SendPlayersCommand(gateway, kMovePlayersCommand, Players({2, 3}), 0),
            korvel::B_ERROR);
  EXPECT_EQ(SendPlayersCommand(gateway, kGoPlayersCommand, Players({})), korvel::B_ERROR);
  // The queue holds one item, yet no player is left once the negative index is dropped. Testing
  // only the queue's length before sending would let this through as a command with an empty set.
  EXPECT_EQ(SendPlayersCommand(gateway, kStopPlayersCommand, Players({-1})), korvel::B_ERROR);
  // Six calls, three messages: the refused ones must leave no trace. This is an ASSERT because the
  // lines below index the list.
  ASSERT_EQ(gateway.messages.size(), 3u);
  EXPECT_EQ(gateway.messages[0]()->what, kGoPlayersCommand);
  EXPECT_EQ(PlayerSetRanges(*gateway.messages[0]()), (std::vector<std::pair<int16, int16>>{{1, 3}, {5, 5}}));
  // The delta belongs to moves alone, so a go must not carry the argument's default of 0.
  EXPECT_FALSE(gateway.messages[0]()->HasName(kMoveDeltaField));
  EXPECT_FALSE(gateway.messages[0]()->HasName("clplayerid"));
  EXPECT_EQ(gateway.messages[1]()->what, kStopPlayersCommand);
  EXPECT_EQ(PlayerSetRanges(*gateway.messages[1]()), (std::vector<std::pair<int16, int16>>{{4, 4}}));
  EXPECT_EQ(gateway.messages[2]()->what, kMovePlayersCommand);
  EXPECT_EQ(PlayerSetRanges(*gateway.messages[2]()), (std::vector<std::pair<int16, int16>>{{2, 3}}));
  int32 delta = 0;
  EXPECT_EQ(gateway.messages[2]()->FindInt32(kMoveDeltaField, delta), korvel::B_NO_ERROR);
  EXPECT_EQ(delta, 1);
  // Commands write no control point.
  EXPECT_TRUE(gateway.Sends().empty());
}

TEST(CueListPlayerCommandsTest, CueEntryReferencesNameOnlyWhatFits) {
  struct Case {
    int32 list, entry, ref;
  };
  // List 4, entry 7 packs to 4 * 65536 + 7 = 262151. The pair 32767/65535 is the largest that fits
  // and fills every bit below the sign. One list more would reach the sign bit, and entry 65536
  // needs a seventeenth bit, which lies in the list's half.
  const Case cases[] = {
      {4, 7, (4 << 16) | 7},
      {0, 0, 0},
      {32767, 65535, static_cast<int32>(0x7FFFFFFF)},
      {32768, 0, -1},  // would turn negative: none
      {1, 65536, -1},  // would name an entry of list 2
      {-1, 3, -1},
      {3, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeCueEntryReference(c.list, c.entry), c.ref) << c.list << "/" << c.entry;
  }
  struct Belongs {
    int32 ref, list;
    bool belongs;
    int32 entry;
  };
  // The sign has to be tested before the halves are compared: -2 shifted right by 16 is -1 and
  // would otherwise match list -1. Reference 7 belongs to list 0, so 0 is a list like the others
  // and not a mark for none. The entry ID depends on the reference alone, which is why it stays 7
  // where the list does not match.
  const Belongs belongs[] = {
      {(4 << 16) | 7, 4, true, 7},
      {(4 << 16) | 7, 5, false, 7},
      {(5 << 16) | 7, 4, false, 7},
      {-1, 4, false, -1},
      {-2, -1, false, -1},  // another type read as -1 never matches a list
      {7, 0, true, 7},
      {7, -1, false, 7},
  };
  for (const Belongs& b : belongs) {
    EXPECT_EQ(CueEntryReferenceBelongsToList(b.ref, b.list), b.belongs) << b.ref << " " << b.list;
    EXPECT_EQ(EntryIDOfCueEntryReference(b.ref), b.entry) << b.ref;
  }
}

TEST(CueListPlayerCommandsTest, OnDeckAndActiveListAreWrittenToThePlayersPoints) {
  WidgetTestGateway gateway;
  ASSERT_EQ(PutCueEntryOnDeck(gateway, 2, 4, 9), korvel::B_NO_ERROR);
  ASSERT_EQ(SetPlayerActiveCueList(gateway, 2, 4), korvel::B_NO_ERROR);
  // Nothing without a list or a player, nor for an entry the reference cannot name.
  EXPECT_EQ(PutCueEntryOnDeck(gateway, 2, -1, 9), korvel::B_ERROR);
  EXPECT_EQ(PutCueEntryOnDeck(gateway, -1, 4, 9), korvel::B_ERROR);
  // 70000 is above 65535 and, in the next call, 40000 is above 32767. Packing answers -1 for both,
  // and that -1 must end the call instead of being written to the point.
  EXPECT_EQ(PutCueEntryOnDeck(gateway, 2, 4, 70000), korvel::B_ERROR);
  EXPECT_EQ(PutCueEntryOnDeck(gateway, 2, 40000, 1), korvel::B_ERROR);
  EXPECT_EQ(SetPlayerActiveCueList(gateway, -1, 4), korvel::B_ERROR);
  const auto sends = gateway.Sends();
  // Only the first two calls wrote; the five refused ones must not appear here.
  ASSERT_EQ(sends.size(), 2u);
  ASSERT_EQ(sends[0].addresses.size(), 1u);
  EXPECT_EQ(sends[0].addresses[0],
            ControlPointAddress(kz::Automation, kz::Next, kz::CueEntry, kz::ID, 2));
  ASSERT_EQ(sends[0].values.size(), 1u);
  EXPECT_EQ(sends[0].values[0].GetType(), CPV_TYPE_INT32);
  // The next-entry point takes the packed reference: 4 * 65536 + 9 = 262153.
  EXPECT_EQ(sends[0].values[0].GetInt32(), (4 << 16) | 9);
  EXPECT_EQ(sends[0].originator, nullptr);
  EXPECT_EQ(sends[0].flags, 0u);
  EXPECT_EQ(sends[1].addresses[0],
            ControlPointAddress(kz::Automation, kz::Active, kz::CueList, kz::ID, 2));
  // Unlike the next-entry point, the active list point takes the plain list ID.
  EXPECT_EQ(sends[1].values[0].GetInt32(), 4);
  EXPECT_TRUE(gateway.messages.empty());
}

TEST(CueListPlayerCommandsTest, LocalMovesClampToTheListAndSkipNoChange) {
  struct Case {
    int32 pos, count, delta, target;
  };
  // The position is brought into -1..count first, then the delta is added and the sum clamped to
  // 0..count - 1. Position 9 of 4 counts as 4, one past the end: a step back gives 3, and a step
  // forward gives 5, clamped to 3. From -1 a step back gives -2, clamped to 0, which still is a
  // change because no entry was on deck. The INT_MAX and INT_MIN rows rule out a plain int32 sum
  // for every delta.
  const Case cases[] = {
      {3, 4, 1, -1},                   // >> on the last entry changes nothing
      {2, 4, kMoveToFirstEntry, 0},    // |<-
      {0, 4, kMoveToFirstEntry, -1},   // already first
      {1, 4, kMoveToLastEntry, 3},
      {0, 4, -1, -1},                  // << on the first entry
      {1, 4, 1, 2},
      {2, 4, -1, 1},
      {-1, 4, 1, 0},                   // no position yet: the first entry
      {-1, 4, -1, 0},
      {-5, 4, 1, 0},                   // below -1 counts as -1
      {9, 4, -1, 3},                   // above the count counts as the count
      {9, 4, 1, 3},
      {1, 0, 1, -1},                   // empty list
      {1, 4, INT_MAX, 3},              // no overflow
      {1, 4, INT_MIN, 0},
      {2, 4, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalMoveTarget(c.pos, c.count, c.delta), c.target)
        << c.pos << " " << c.count << " " << c.delta;
  }
}

TEST(CueListPlayerCommandsTest, FollowedPointsAreRecognisedOnlyForTheirPlayer) {
  ListAddressSet addresses;
  ASSERT_EQ(AddPlayerPointAddresses(3, addresses), korvel::B_NO_ERROR);
  ASSERT_EQ(addresses.GetSize(), 5u);
  const PlayerPoint kinds[] = {PlayerPoint::kActiveCueList, PlayerPoint::kActiveCueEntry,
                               PlayerPoint::kNextCueEntry, PlayerPoint::kActiveCue,
                               PlayerPoint::kStatusCueEntry};
  // The table above follows the order in which the points are appended, so index i pairs an
  // address with its kind.
  for (uint32 i = 0; i < 5; i++) {
    const ControlPointAddress& a = addresses.GetAddresses()[i];
    // Followed points carry the player in slot 4, whereas the remaining-time points of the GO
    // buttons carry it in slot 3.
    EXPECT_EQ(a[4], 3);
    EXPECT_EQ(ClassifyPlayerPoint(a, 3), kinds[i]);
    EXPECT_EQ(ClassifyPlayerPoint(a, 4), PlayerPoint::kNone);
  }
  // Near misses that mention player 3: the first two have the index in slot 3 instead of slot 4,
  // the third differs from the next-entry point only in slot 3, and the last from the active list
  // point only in slot 0.
  const ControlPointAddress others[] = {
      ControlPointAddress(kz::Automation, kz::Active, kz::Duration, 3),
      ControlPointAddress(kz::Automation, kz::TimeCode, kz::Enable, 3),
      ControlPointAddress(kz::Automation, kz::Next, kz::CueEntry, kz::Index, 3),
      ControlPointAddress(kz::System, kz::Active, kz::CueList, kz::ID, 3),
  };
  for (const auto& a : others) EXPECT_EQ(ClassifyPlayerPoint(a, 3), PlayerPoint::kNone);
  ControlPointValue v;
  EXPECT_EQ(PlayerPointValue(v), -1);
  v.SetInt32(0x40007);
  EXPECT_EQ(PlayerPointValue(v), 0x40007);
  // A bool must not be converted: true read as 1 would pass for entry 1 of list 0.
  v.SetBool(true);
  EXPECT_EQ(PlayerPointValue(v), -1);
}

TEST(CueListPlayerCommandsTest, WidenedPlayersFailingTheTransportRightAreLeftOut) {
  ListAddressSet addresses;
  // The repeated 5 and the -1 must vanish, which leaves 1, 2, 3 and 5 in ascending order.
  for (int16 p : {5, 1, 5, -1, 2, 3}) {
    ASSERT_EQ(addresses.AddAddress(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, p)),
              korvel::B_NO_ERROR);
  }
  korvel::Queue<int16> players = PlayersOfAddresses(addresses);
  ASSERT_EQ(players.GetNumItems(), 4u);
  EXPECT_EQ(players[0], 1);
  EXPECT_EQ(players[3], 5);
  WidgetTestGateway gateway;
  gateway.SetRight(kRightOperateTransportControls, ControlPointAddress(2), false);
  gateway.SetRight(kRightOperateTransportControls, ControlPointAddress(5), false);
  EXPECT_FALSE(MayOperatePlayer(gateway, 2));
  // No right was set for player 3, so this also shows that the test gateway allows what it was not
  // told to refuse.
  EXPECT_TRUE(MayOperatePlayer(gateway, 3));
  // Refusing 2 and 5 leaves 1 and 3. With 2 gone they are no longer neighbours, so the command
  // below carries two ranges instead of one.
  RemovePlayersWithoutTransportRight(gateway, players);
  ASSERT_EQ(SendPlayersCommand(gateway, kGoPlayersCommand, players), korvel::B_NO_ERROR);
  ASSERT_EQ(gateway.messages.size(), 1u);
  EXPECT_EQ(PlayerSetRanges(*gateway.messages[0]()), (std::vector<std::pair<int16, int16>>{{1, 1}, {3, 3}}));
}

// A strip's GO button paged to player 1 among selected players 1, 2, 3 and 5 of players 0 to 7.
class AddressedPlayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before the button, since Qt allows no widget without one.
    testing::TestApplication();
    for (unsigned long p = 0; p < 8; p++) (void)pages.all.AddTail(p);
    for (unsigned long p : {1, 2, 3, 5}) (void)pages.selection.AddTail(p);
    go = std::make_unique<TimeLeftButton>(&gateway, &pages, QStringLiteral("GO"), nullptr);
    // Page offset 1 makes player 1 the strip's own player, the one addressed while no modifier is
    // held.
    go->PagesChanged(PageIndexOffsets(1, 0, 0));
    // Widening starts from the subscribed point, which a shown button holds.
    go->show();
  }
  // Gives the ranges of the first message of that kind, so a test that sends the same command
  // twice has to clear the list in between. The pair -99, -99 stands for no such message; it
  // cannot be mistaken for a real set, which holds no negative index, nor for an empty one.
  std::vector<std::pair<int16, int16>> SentRanges(uint32 what) const {
    for (const auto& m : gateway.messages) {
      if (m()->what == what) return PlayerSetRanges(*m());
    }
    return {{-99, -99}};
  }
  WidgetTestGateway gateway;
  SelectionIndexController pages;
  // Declared last so that it is destroyed first, while the gateway and the page controller it was
  // given pointers to still exist.
  std::unique_ptr<TimeLeftButton> go;
};

TEST_F(AddressedPlayersTest, WithoutModifiersOnlyTheStripsOwnPlayer) {
  ASSERT_EQ(SendButtonPlayersCommand(*go, gateway, kGoPlayersCommand), korvel::B_NO_ERROR);
  ASSERT_EQ(SendButtonPlayersCommand(*go, gateway, kStopPlayersCommand), korvel::B_NO_ERROR);
  EXPECT_EQ(SentRanges(kGoPlayersCommand), (std::vector<std::pair<int16, int16>>{{1, 1}}));
  EXPECT_EQ(SentRanges(kStopPlayersCommand), (std::vector<std::pair<int16, int16>>{{1, 1}}));
  // A single player moves locally: nothing goes to the mixer.
  EXPECT_FALSE(SendWidenedMove(*go, gateway, 1));
  // The two messages are the go and the stop; the declined move added none.
  EXPECT_EQ(gateway.messages.size(), 2u);
}

TEST_F(AddressedPlayersTest, AModifierWidensToTheSelectedPlayersInOneCommand) {
  // Stays in force to the end of the test, so the go and the move are both widened.
  ScopedModifiers held(kModifierAll);
  ASSERT_EQ(SendButtonPlayersCommand(*go, gateway, kGoPlayersCommand), korvel::B_NO_ERROR);
  ASSERT_EQ(gateway.messages.size(), 1u);
  EXPECT_EQ(SentRanges(kGoPlayersCommand),
            (std::vector<std::pair<int16, int16>>{{1, 3}, {5, 5}}));
  // True tells the caller that the move is dealt with; moving the strip's own player locally as
  // well would move player 1 twice.
  EXPECT_TRUE(SendWidenedMove(*go, gateway, 1));
  ASSERT_EQ(gateway.messages.size(), 2u);
  EXPECT_EQ(SentRanges(kMovePlayersCommand),
            (std::vector<std::pair<int16, int16>>{{1, 3}, {5, 5}}));
  int32 delta = 0;
  EXPECT_EQ(gateway.messages[1]()->FindInt32(kMoveDeltaField, delta), korvel::B_NO_ERROR);
  EXPECT_EQ(delta, 1);
  EXPECT_TRUE(gateway.Sends().empty()) << "a widened move writes no point";
}

TEST_F(AddressedPlayersTest, PlayersTheOperatorMayNotOperateAreLeftOut) {
  ScopedModifiers held(kModifierAll);
  // Two separate filters are at work: player 3 fails the transport right, while player 5 is lost
  // earlier because its point may not be set. Of 1, 2, 3 and 5 that leaves 1 and 2.
  gateway.SetRight(kRightOperateTransportControls, ControlPointAddress(3), false);
  // A player whose remaining-time point may not be set drops out of the expansion itself.
  gateway.denied.push_back(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, 5));
  ASSERT_EQ(SendButtonPlayersCommand(*go, gateway, kGoPlayersCommand), korvel::B_NO_ERROR);
  EXPECT_EQ(SentRanges(kGoPlayersCommand), (std::vector<std::pair<int16, int16>>{{1, 2}}));
  // None left: nothing at all is sent, not a command the frames would take for every player.
  gateway.messages.clear();
  gateway.SetRight(kRightOperateTransportControls, ControlPointAddress(1), false);
  gateway.SetRight(kRightOperateTransportControls, ControlPointAddress(2), false);
  EXPECT_EQ(SendButtonPlayersCommand(*go, gateway, kGoPlayersCommand), korvel::B_ERROR);
  EXPECT_EQ(SendButtonPlayersCommand(*go, gateway, kStopPlayersCommand), korvel::B_ERROR);
  EXPECT_TRUE(SendWidenedMove(*go, gateway, -1)) << "widened, so no local move either";
  EXPECT_TRUE(gateway.messages.empty());
}

}  // namespace
}  // namespace vexo
