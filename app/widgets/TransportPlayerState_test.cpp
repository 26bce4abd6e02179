/*
 * Checks the followed player's bookkeeping, the transport colours and the cue display texts
 * without building a strip. Follower subscribes to the test gateway, passes each update to
 * TakeValue() and records the returned point with the previous value, so a delivery can be traced
 * from address to field. The player test is one long sequence: the state moves from no player to
 * 3, to 5 and back to none, and later steps rely on earlier ones.
 */
#include "app/widgets/TransportPlayerState.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/widgets/WidgetTestSupport.h"

namespace vexo {
namespace testing {
namespace {


// A strip stand-in: hands every update to the state and keeps what it made of it.
class Follower : public IControlPointValueSubscriber {
 public:
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override {
    // -99 is neither the starting value -1 nor a value delivered here, so finding it again shows
    // that previous was not written.
    int32 previous = -99;
    // The order inside the braces matters: a braced list is evaluated left to right, so
    // TakeValue() has filled previous before it is copied.
    taken.push_back({state.TakeValue(address, value, previous), previous});
  }
  TransportPlayerState state;
  std::vector<std::pair<PlayerPoint, int32>> taken;
};

TEST(TransportPlayerStateTest, PagesToAPlayerByOffsetZeroUnlessTheStripHasNoIndex) {
  EXPECT_EQ(3, TransportPlayerState::PlayerFromOffsets(PageIndexOffsets(3, 0, 0)));
  // Offset 1 plays no part, as the 7 shows; in the next check a non-zero offset 2 overrides offset
  // 0.
  EXPECT_EQ(0, TransportPlayerState::PlayerFromOffsets(PageIndexOffsets(0, 7, 0)));
  EXPECT_EQ(-1, TransportPlayerState::PlayerFromOffsets(PageIndexOffsets(3, 0, 1)));
}

TEST(TransportPlayerStateTest, FollowsTheFivePointsOfThePagedPlayerOnly) {
  WidgetTestGateway gateway;
  Follower row;
  EXPECT_FALSE(row.state.SetPlayer(gateway, &row, -1)) << "no player to begin with";
  ASSERT_TRUE(row.state.SetPlayer(gateway, &row, 3));
  EXPECT_EQ(5u, gateway.LiveCount(&row));
  const auto adds = gateway.CallsNamed("add");
  ASSERT_EQ(1u, adds.size()) << "one address list";
  for (const auto& a : adds[0].addresses) EXPECT_EQ(3, a[4]);
  gateway.calls.clear();
  EXPECT_FALSE(row.state.SetPlayer(gateway, &row, 3));
  EXPECT_TRUE(gateway.calls.empty());

  ASSERT_TRUE(row.state.SetPlayer(gateway, &row, 5));
  EXPECT_EQ((std::vector<std::string>{"remove", "add"}), gateway.Names());
  EXPECT_EQ(5u, gateway.LiveCount(&row));
  // Player 3's points reach the row no more; player 5's do.
  gateway.Deliver(GetPlayerPointAddress(PlayerPoint::kActiveCueList, 3), MakeInt32Value(9));
  EXPECT_TRUE(row.taken.empty());
  struct Case {
    PlayerPoint point;
    ControlPointValue value;
    int32 previous;
    int32 kept;
  };
  // The rows run in order against one state, so previous in a later row is what an earlier row for
  // that point left. (4 << 16) | 2 is 262146: list 4 in the upper 16 bits, entry 2 in the lower.
  const Case cases[] = {
      {PlayerPoint::kActiveCueList, MakeInt32Value(4), -1, 4},
      {PlayerPoint::kActiveCueEntry, MakeInt32Value((4 << 16) | 2), -1, (4 << 16) | 2},
      {PlayerPoint::kNextCueEntry, MakeInt32Value((4 << 16) | 3), -1, (4 << 16) | 3},
      {PlayerPoint::kActiveCue, MakeInt32Value(17), -1, 17},
      {PlayerPoint::kStatusCueEntry, MakeInt32Value((4 << 16) | 2), -1, (4 << 16) | 2},
      {PlayerPoint::kStatusCueEntry, Bool(true), (4 << 16) | 2, -1},  // another type is -1
      {PlayerPoint::kActiveCueList, ControlPointValue("4"), 4, -1},
  };
  for (const Case& c : cases) {
    row.taken.clear();
    gateway.Deliver(GetPlayerPointAddress(c.point, 5), c.value);
    ASSERT_EQ(1u, row.taken.size());
    EXPECT_EQ(c.point, row.taken[0].first);
    EXPECT_EQ(c.previous, row.taken[0].second);
  }
  // The last deliveries for the list and the status entry were no int32, hence -1 for both.
  EXPECT_EQ(-1, row.state.GetActiveCueListID());
  EXPECT_EQ((4 << 16) | 2, row.state.GetActiveEntry());
  EXPECT_EQ((4 << 16) | 3, row.state.GetOnDeckEntry());
  EXPECT_EQ(17, row.state.GetActiveCueID());
  EXPECT_EQ(-1, row.state.GetStatusEntry());
  // Other addresses are not taken.
  int32 previous = -99;
  // Duration is addressed to player 5 as well, but it is not one of the five points.
  EXPECT_EQ(PlayerPoint::kNone,
            row.state.TakeValue(ControlPointAddress(kz::Automation, kz::Active, kz::Duration, 5),
                                MakeInt32Value(3), previous));
  EXPECT_EQ(-99, previous);

  ASSERT_TRUE(row.state.SetPlayer(gateway, &row, -1));
  EXPECT_EQ(0u, gateway.LiveCount(&row));
  // Handed over directly, past the gateway: without a player even a followed point's address is
  // refused.
  EXPECT_EQ(PlayerPoint::kNone,
            row.state.TakeValue(GetPlayerPointAddress(PlayerPoint::kActiveCue, 5), MakeInt32Value(3),
                                previous));
}

TEST(TransportPlayerStateTest, TransportColoursFollowTheColourSet) {
  TestApplication();
  // The colours outlive the test, as they are one static object; a test that needs a certain set
  // has to assign it first.
  AssignTransportColors(1);
  EXPECT_EQ(QColor(30, 188, 29), GetTransportColors().active);
  EXPECT_EQ(QColor(173, 173, 26), GetTransportColors().onDeck);
  EXPECT_EQ(QColor(49, 72, 72), GetTransportColors().follow);
  EXPECT_EQ(QColor(95, 175, 175), GetTransportColors().status);
  AssignTransportColors(0);
  EXPECT_EQ(QColor(100, 255, 100), GetTransportColors().active);
  EXPECT_EQ(QColor(255, 255, 100), GetTransportColors().onDeck);
  EXPECT_EQ(QColor(225, 225, 255), GetTransportColors().follow);
  EXPECT_EQ(QColor(175, 255, 255), GetTransportColors().status);
  // Red is (100 + 255) / 2 = 177.5, cut to 177; green and blue are equal in both colours.
  EXPECT_EQ(QColor(177, 255, 100), GetActiveAndOnDeckColor());

  const QColor red(Qt::red);
  EXPECT_EQ(GetTransportColors().status, CueDisplayBackground(true, &red));
  EXPECT_EQ(red, CueDisplayBackground(false, &red));
  EXPECT_EQ(QApplication::palette().color(QPalette::Active, QPalette::Base),
            CueDisplayBackground(false, nullptr));
}

TEST(TransportPlayerStateTest, CueDisplaysShowPrefixNameAndComment) {
  VexoCue plain, commented;
  ASSERT_EQ(korvel::B_NO_ERROR, plain.SetName("Intro"));
  // The two bytes are é in UTF-8; read as Latin-1 they would come out as two characters.
  ASSERT_EQ(korvel::B_NO_ERROR, commented.SetName("Storm \xC3\xA9"));
  ASSERT_EQ(korvel::B_NO_ERROR, commented.SetComment("thunder"));
  struct Case {
    int32 cueID;
    int32 position;
    bool prefix;
    const VexoCue* cue;
    QString text;
  };
  const Case cases[] = {
      {5, 0, true, &plain, QStringLiteral("#0: Intro")},
      {5, 3, true, &commented, QStringLiteral("#3: Storm é [thunder]")},
      {5, 3, false, &commented, QStringLiteral("Storm é [thunder]")},
      {5, -1, true, &plain, QStringLiteral("Intro")},  // the entry is not in the list shown
      {5, 2, true, nullptr, QStringLiteral("#2: ")},   // the cue is not mirrored (yet)
      {-1, 2, true, &plain, QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, FormatCueDisplayText(c.cueID, c.position, c.prefix, c.cue));
  }
}

}  // namespace
}  // namespace testing
}  // namespace vexo
