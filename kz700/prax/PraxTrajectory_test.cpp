#include "kz700/prax/PraxTrajectory.h"

#include <gtest/gtest.h>

#include "kz700/prax/PraxSpatialTestSupport.h"
#include "kz700/subsys/HostSupport.h"

namespace prax {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Long;
using testing::SpatialFrame;
using testing::W;

// Trajectory 5 of the durations given, its nodes at x = 0, 1, 2 ... on the triangle map.
struct TrajectoryFrame : SpatialFrame {
  explicit TrajectoryFrame(std::initializer_list<uint32> durations) {
    TriangleMap();
    EXPECT_EQ(0, Sp(0, W(5)));
    float x = 0;
    for (uint32 d : durations) EXPECT_EQ(0, Node(5, x++, 0, d));
  }
  PV44Trajectory* T() { return Doc_FindTrajectoryByID(5); }
  // Play: 18/25 of trajectory 5 on map 1 and the bus, with an owner when given.
  int Play(int bus, int owner = -1) {
    Bytes d = Cat({W(5), W(1), {(uint8_t)bus}});
    if (owner >= 0) d.push_back((uint8_t)owner);
    return Sp(25, d);
  }
  int NodeIndex(int bus) { return LList_Find(&T()->nodes, Player(bus).currentNode); }
};

TEST(PraxTrajectory, NodesAreSteppedThroughAZeroLengthSegment) {
  TrajectoryFrame f({100, 0, 200});
  EXPECT_FLOAT_EQ(300, f.T()->totalDuration);
  ASSERT_EQ(0, f.Play(0));
  PV44TrajectoryPlayer& p = f.Player(0);
  EXPECT_LT(p.remaining, 0);  // endless
  EXPECT_EQ(0, f.NodeIndex(0));
  f.Tick();  // one tick at rate 100 is 100 units
  EXPECT_EQ(0, f.NodeIndex(0));
  EXPECT_FLOAT_EQ(0, p.segmentLeft);
  EXPECT_NEAR(1.0f, p.x, 1e-4);  // at the second node's place
  f.Tick();
  EXPECT_EQ(2, f.NodeIndex(0));
  EXPECT_FLOAT_EQ(100, p.segmentLeft);
  EXPECT_FLOAT_EQ(200, p.elapsed);
  EXPECT_NEAR(2.0f, p.x, 1e-4);  // the last node's duration is a hold
  f.Tick();
  EXPECT_EQ(2, f.NodeIndex(0));
  EXPECT_NEAR(2.0f, p.x, 1e-4);
  f.Tick();  // endless: on through the first node's segment
  EXPECT_EQ(0, f.NodeIndex(0));
  EXPECT_FLOAT_EQ(100, p.elapsed);
  EXPECT_NEAR(1.0f, p.x, 1e-4);
}

TEST(PraxTrajectory, ALimitedPlayStopsOnTheLastNodeWithItsLevels) {
  TrajectoryFrame f({4000, 5375});  // 9375 in all: one second
  PV44TrajectoryPlayer& p = f.Player(0);
  p.Start(f.T(), 3);
  p.pendingRepetitions = 2;
  p.Run(0);
  EXPECT_FLOAT_EQ(18750, p.remaining);
  EXPECT_EQ(3, p.owner);
  p.Run(9375);
  EXPECT_FLOAT_EQ(9375, p.remaining);
  p.Run(9000);
  p.Run(375);
  EXPECT_FLOAT_EQ(0, p.remaining);
  EXPECT_EQ(1, f.NodeIndex(0));
  float row[4];
  for (int o = 0; o < 4; o++) row[o] = f.Gain(0, o);
  EXPECT_NEAR(1.0f, p.x, 1e-4);
  p.Run(5000);  // stopped: nothing moves
  EXPECT_NEAR(1.0f, p.x, 1e-4);
  p.DoUpdate(5000);  // driven directly, it stays on the last node
  EXPECT_EQ(1, f.NodeIndex(0));
  for (int o = 0; o < 4; o++) EXPECT_FLOAT_EQ(row[o], f.Gain(0, o)) << o;
}

TEST(PraxTrajectory, ZeroDurationsPlayedEndlesslyDoNotHang) {
  TrajectoryFrame f({0, 0, 0});
  PV44TrajectoryPlayer& p = f.Player(0);
  p.StartFromTop(Doc_FindSonoplotByID(1), f.T(), -1);
  p.Run(1e6f);
  EXPECT_LT(p.remaining, 0);
  f.Tick();
  EXPECT_LT(p.remaining, 0);
}

TEST(PraxTrajectory, AOneNodeTrajectoryCannotBeStarted) {
  TrajectoryFrame f({100});
  cpvMatrixLevel[0].records[1].wait = 50;  // a pending fade on the row
  cpvMatrixLevel[0].records[1].owner = 1;
  cpvMatrixLevel[0].active = 1;
  ASSERT_EQ(0, f.Play(0));
  EXPECT_EQ(0, cpvMatrixLevel[0].records[1].wait);  // cancelled all the same
  EXPECT_EQ(nullptr, f.Player(0).currentNode);
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  f.Player(0).Start(f.T(), 4);
  EXPECT_EQ(-1, f.Player(0).owner);
}

TEST(PraxTrajectory, PendingStartAndSetTrajectoryRebuildTheState) {
  TrajectoryFrame f({1000, 1000, 0});
  PV44TrajectoryPlayer& p = f.Player(0);
  ASSERT_EQ(0, f.Play(0));
  p.pendingStart = 0.5f;
  f.Tick();
  EXPECT_EQ(1, f.NodeIndex(0));
  EXPECT_FLOAT_EQ(1100, p.elapsed);  // half-way, then the tick's step
  EXPECT_NEAR(1.1f, p.x, 1e-3);

  // SetTrajectory rebuilds for the elapsed time without output.
  EXPECT_EQ(0, f.Sp(0, W(6)));
  EXPECT_EQ(0, f.Node(6, 10, 0, 2000));
  EXPECT_EQ(0, f.Node(6, 0, 10, 0));
  PV44Trajectory* six = Doc_FindTrajectoryByID(6);
  float row[4];
  for (int o = 0; o < 4; o++) row[o] = f.Gain(0, o);
  p.SetTrajectory(six);
  EXPECT_EQ(six, p.trajectory);
  EXPECT_FLOAT_EQ(1100, p.elapsed);
  EXPECT_NEAR(4.5f, p.x, 1e-3);
  EXPECT_NEAR(5.5f, p.y, 1e-3);
  for (int o = 0; o < 4; o++) EXPECT_FLOAT_EQ(row[o], f.Gain(0, o)) << o;
}

TEST(PraxTrajectory, RotationAndScale) {
  PV44TrajectoryPlayer p;
  trajectorynode n;
  n.x = 1;
  n.y = 0;
  p.SetPlayerMatrix(1, 1, 90);
  EXPECT_NEAR(0.0f, p.m00 * n.x + p.m01 * n.y, 1e-6);
  EXPECT_NEAR(1.0f, p.m10 * n.x + p.m11 * n.y, 1e-6);
  p.SetPlayerMatrix(2, 3, 0);
  EXPECT_FLOAT_EQ(2, p.m00);
  EXPECT_FLOAT_EQ(3, p.m11);
  EXPECT_FLOAT_EQ(0, p.m01);
}

TEST(PraxTrajectory, CancelByOwnerPauseAndTheRangeReply) {
  TrajectoryFrame f({1000, 1000});
  ASSERT_EQ(0, f.Play(0, 5));
  ASSERT_EQ(0, f.Play(1, 6));
  ASSERT_EQ(0, f.Play(2, 5));
  ASSERT_EQ(0, f.Play(3));
  int32 count = 0;
  Trajectory_Cancel(5, 0, &count);
  EXPECT_EQ(4, count);
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  EXPECT_LT(f.Player(1).remaining, 0);
  EXPECT_FLOAT_EQ(0, f.Player(2).remaining);
  EXPECT_LT(f.Player(3).remaining, 0);

  // 33 pauses buses 1 and 2 and replies; a paused player does not move.
  f.sent.clear();
  ASSERT_EQ(0, f.Sp(33, Cat({W(1), W(2)})));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(kz700test::Frame(0x12, 0x3E, testing::kFrameId, Cat({{33}, W(1), W(2)})), f.sent[0]);
  EXPECT_TRUE(f.Player(1).paused);
  const float x = f.Player(1).x;
  f.Tick();
  EXPECT_FLOAT_EQ(x, f.Player(1).x);
  EXPECT_NE(0, f.Player(3).elapsed);
  ASSERT_EQ(0, f.Sp(34, Cat({W(1), W(2)})));
  EXPECT_FALSE(f.Player(1).paused);

  // 23 from bus 2 for 3 buses on 4 buses cancels 2 and 3 and answers 2 in 13 bytes.
  ASSERT_EQ(0, f.Play(1));
  f.sent.clear();
  ASSERT_EQ(0, f.Sp(23, Cat({W(2), W(3)})));
  ASSERT_EQ(1u, f.sent.size());
  EXPECT_EQ(13u, f.sent[0].size());
  EXPECT_EQ(kz700test::Frame(0x12, 0x3E, testing::kFrameId, Cat({{23}, W(2), W(2)})), f.sent[0]);
  EXPECT_LT(f.Player(1).remaining, 0);
  EXPECT_FLOAT_EQ(0, f.Player(3).remaining);
  // Without the range fields: every bus.
  f.sent.clear();
  ASSERT_EQ(0, f.Sp(23));
  EXPECT_EQ(kz700test::Frame(0x12, 0x3E, testing::kFrameId, Cat({{23}, W(0), W(4)})), f.sent[0]);
  EXPECT_FLOAT_EQ(0, f.Player(1).remaining);
}

TEST(PraxTrajectory, NodeCommandsAndThePlayersOnThem) {
  TrajectoryFrame f({1000, 1000, 1000});
  // 20 places the bus's player at the new node and stops what it played.
  ASSERT_EQ(0, f.Play(1));
  ASSERT_EQ(0, f.Node(5, 7, 1, 500, 0, 20, 1));
  EXPECT_FLOAT_EQ(0, f.Player(1).remaining);
  EXPECT_NEAR(7.0f, f.Player(1).x, 1e-3);
  EXPECT_NEAR(7.0f, f.T()->Head()->x, 1e-3);  // index 0: the first node
  EXPECT_FLOAT_EQ(3500, f.T()->totalDuration);
  // 35 replaces a node's values; past the last node it changes nothing, silently.
  ASSERT_EQ(0, f.Node(5, 8, 2, 100, 0, 35));
  EXPECT_NEAR(8.0f, f.T()->Head()->x, 1e-3);
  EXPECT_FLOAT_EQ(3100, f.T()->totalDuration);
  f.sent.clear();
  ASSERT_EQ(0, f.Node(5, 9, 9, 100, 17, 35));
  EXPECT_TRUE(f.sent.empty());
  // 27 and 28: a node's duration and place.
  ASSERT_EQ(0, f.Sp(27, Cat({W(5), Long(1), Long(200)})));
  EXPECT_FLOAT_EQ(2300, f.T()->totalDuration);
  ASSERT_EQ(0, f.Sp(28, Cat({W(5), Long(1), testing::Coord(3), testing::Coord(4)})));
  EXPECT_NEAR(4.0f, f.T()->Nth(1)->y, 1e-3);
  // 8 deletes nodes; a player on a deleted node moves on to the one after it.
  ASSERT_EQ(0, f.Play(0));
  f.Player(0).currentNode = f.T()->Nth(1);
  trajectorynode* third = f.T()->Nth(2);
  ASSERT_EQ(0, f.Sp(8, Cat({W(5), Long(1), Long(1)})));
  EXPECT_EQ(3, f.T()->Count());
  EXPECT_EQ(third, f.Player(0).currentNode);
  EXPECT_FLOAT_EQ(third->duration, f.Player(0).segmentLeft);
  ASSERT_EQ(0, f.Sp(8, Cat({W(5), Long(0), Long(99)})));
  EXPECT_EQ(0, f.T()->Count());
  EXPECT_FLOAT_EQ(0, f.T()->totalDuration);
  EXPECT_EQ(nullptr, f.Player(0).currentNode);
}

TEST(PraxTrajectory, MakeEmptyStopsEveryPlayer) {
  TrajectoryFrame f({1000, 1000});
  ASSERT_EQ(0, f.Sp(0, W(6)));
  ASSERT_EQ(0, f.Node(6, 0, 0, 10));
  ASSERT_EQ(0, f.Node(6, 1, 0, 10));
  ASSERT_EQ(0, f.Play(0));
  ASSERT_EQ(0, f.Sp(25, Cat({W(6), W(1), {1}})));  // another trajectory on bus 1
  ASSERT_EQ(0, f.Sp(22, W(5)));
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  EXPECT_FLOAT_EQ(0, f.Player(1).remaining);
  EXPECT_EQ(0, f.T()->Count());
  EXPECT_EQ(nullptr, f.Player(0).currentNode);
  f.Player(0).DoUpdate(100);  // no node is left to stand on
  f.Tick();
}

TEST(PraxTrajectory, ReplacingMapsAndTrajectoriesKeepsPlayersConsistent) {
  TrajectoryFrame f({1000, 1000});
  ASSERT_EQ(0, f.Play(0));
  ASSERT_EQ(0, f.Play(1));
  ASSERT_EQ(0, f.Sp(24, Cat({{1}, W(1), W(1)})));
  // A new trajectory under the same ID: the players switch to it.
  ASSERT_EQ(0, f.Sp(0, W(5)));
  PV44Trajectory* fresh = f.T();
  EXPECT_EQ(fresh, f.Player(0).trajectory);
  EXPECT_EQ(fresh, f.Player(1).trajectory);
  EXPECT_EQ(nullptr, f.Player(0).currentNode);
  f.Tick();
  // A deleted one leaves them without.
  ASSERT_EQ(0, f.Sp(29, W(5)));
  EXPECT_EQ(nullptr, f.Player(0).trajectory);
  // A new map: slots on the old one are cleared, then the first slots that are empty get it.
  ASSERT_EQ(0, f.Sp(1, W(1)));
  PV44Sonoplot* map = Doc_FindSonoplotByID(1);
  EXPECT_EQ(map, f.Player(0).mapA);
  EXPECT_EQ(map, f.Player(1).mapA);
  EXPECT_EQ(nullptr, f.Player(1).mapB);
  EXPECT_EQ(nullptr, f.Player(1).trisetA);
  EXPECT_EQ(0, f.Place(1, 1, 1));
  // Deleting it leaves every slot empty; renders then find no map.
  ASSERT_EQ(0, f.Sp(5, W(1)));
  EXPECT_EQ(nullptr, f.Player(1).mapA);
  EXPECT_EQ(0, f.Place(1, 1, 1));
  EXPECT_EQ(0, f.Sp(5, W(77)));  // an unknown map is no error
  // Removing a triangle makes the players forget it.
  f.TriangleMap();
  EXPECT_EQ(0, f.Place(2, 1, 1));
  EXPECT_NE(nullptr, f.Player(2).trisetA);
  ASSERT_EQ(0, f.Sp(7, Cat({W(1), W(1)})));
  EXPECT_EQ(nullptr, f.Player(2).trisetA);
  // A new document drops every reference.
  ASSERT_EQ(0, f.Sp(0, W(5)));
  ASSERT_EQ(0, f.Node(5, 0, 0, 100));
  ASSERT_EQ(0, f.Node(5, 1, 1, 100));
  ASSERT_EQ(0, f.Play(0));
  ASSERT_EQ(0, f.Cue(0));
  EXPECT_EQ(nullptr, f.Player(0).trajectory);
  EXPECT_EQ(nullptr, f.Player(0).mapA);
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  f.Tick();
}

TEST(PraxTrajectory, TheMatrixFillAndStopEndAPlay) {
  TrajectoryFrame f({1000, 1000});
  ASSERT_EQ(0, f.Play(0, 1));
  ASSERT_EQ(0, f.Play(1, 0));
  EXPECT_EQ(0, PRAX_STOP(1));  // the player of cue list player 1 only
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  EXPECT_LT(f.Player(1).remaining, 0);
  MixerParameterValueTarget target{};
  target.rawValue = 760;
  FillProcInfo info{&target, {1, 1}, {0, 3}, false, true, -1};
  PRAX_FillProc_cpMatrixlevel(info);
  EXPECT_FLOAT_EQ(0, f.Player(1).remaining);
  f.Tick();
  EXPECT_FLOAT_EQ(760.5f, cpvMatrixLevel[1].records[2].current);  // the fill is kept
}

TEST(PraxTrajectory, MapNumbersAndRateThroughTheParameters) {
  TrajectoryFrame f({1000, 1000});
  ASSERT_EQ(0, f.Sp(1, W(9)));
  PV44SetParamValue(PV44ControlPointSpec{93, 2, 0, 0}, 9);
  float v = -1;
  ASSERT_TRUE(PV44GetParamValue(PV44ControlPointSpec{93, 2, 0, 0}, &v));
  EXPECT_FLOAT_EQ(9, v);
  ASSERT_TRUE(PV44GetParamValue(PV44ControlPointSpec{73, 2, 0, 0}, &v));
  EXPECT_FLOAT_EQ(1, v);
  PV44SetParamValue(PV44ControlPointSpec{73, 2, 0, 0}, 55);  // unknown: unchanged
  ASSERT_TRUE(PV44GetParamValue(PV44ControlPointSpec{73, 2, 0, 0}, &v));
  EXPECT_FLOAT_EQ(1, v);
  PV44FillParamRow(PV44ControlPointSpec{73, 0, 0, 0}, 9);
  for (int b = 0; b < 4; b++) EXPECT_EQ(Doc_FindSonoplotByID(9), f.Player(b).mapA) << b;
  PV44SetParamValue(PV44ControlPointSpec{94, 3, 0, 0}, 50);
  EXPECT_FLOAT_EQ(50, f.Player(3).rate);
  ASSERT_EQ(0, f.Play(3));
  f.Tick();
  EXPECT_FLOAT_EQ(50, f.Player(3).elapsed);
}

// ---- The host view ----------------------------------------------------------------------------

uint32 Get(int space, int category, int bus, int index1 = 0) {
  uint32 v = 0xDEAD;
  EXPECT_TRUE(PRAX_GetTrajectoryPlayerValue(space, PV44ControlPointSpec{category, bus, index1, 0}, &v, false))
      << space << "/" << category;
  return v;
}

bool Set(int space, int category, int bus, uint32 value, bool inRecall = false, int index1 = 0) {
  bool changes = false;
  EXPECT_TRUE(PRAX_SetTrajectoryPlayerValue(space, PV44ControlPointSpec{category, bus, index1, 0}, value, 7,
                                            inRecall, false, &changes));
  return changes;
}

TEST(PraxTrajectoryHost, PlayCountPendsOnePassUntilTheNextStep) {
  TrajectoryFrame f({4000, 5375});
  PV44TrajectoryPlayer& p = f.Player(0);
  ASSERT_EQ(0, f.Sp(24, Cat({{0}, W(1), W(16383)})));
  EXPECT_FALSE(Set(3, 2, 0, 6));  // trajectory 5
  EXPECT_EQ(6u, Get(3, 2, 0));
  EXPECT_EQ(1u, Get(3, 3, 0));  // stopped
  Set(3, 3, 0, 10003);
  EXPECT_FLOAT_EQ(1, p.pendingRepetitions);
  EXPECT_EQ(7, p.owner);
  EXPECT_FLOAT_EQ(0, p.remaining);
  PRAX_UpdateTrajectoryPlayer(0);
  EXPECT_FLOAT_EQ(9375, p.remaining);
  EXPECT_EQ(10003u, Get(3, 3, 0));
  EXPECT_EQ(9378u, Get(3, 4, 0));
  f.Tick();
  EXPECT_EQ(107u, Get(3, 5, 0));  // 100 units of 9375 in ten-thousandths, plus 1
  EXPECT_EQ(101u, Get(3, 6, 0));
  // 1 stops; 0 plays endlessly; 2 takes the default (10003: one pass).
  EXPECT_TRUE(Set(3, 3, 0, 1));
  EXPECT_FALSE(Set(3, 3, 0, 1));
  EXPECT_TRUE(Set(3, 3, 0, 0));
  EXPECT_EQ(0u, Get(3, 3, 0));
  Set(3, 3, 0, 2);
  EXPECT_FLOAT_EQ(1, p.pendingRepetitions);
  // Play time: remaining from the value at the player's rate.
  EXPECT_TRUE(Set(3, 4, 0, 503));
  EXPECT_FLOAT_EQ(500, p.remaining);
  EXPECT_FLOAT_EQ(-1, p.pendingRepetitions);
}

TEST(PraxTrajectoryHost, DefaultsChangeThePlayerOnlyInsideARecall) {
  TrajectoryFrame f({4000, 5375});
  PV44TrajectoryPlayer& p = f.Player(1);
  p.SetTrajectory(f.T());
  EXPECT_EQ(10003u, Get(7, 3, 1));
  EXPECT_EQ(3u, Get(7, 4, 1));
  EXPECT_EQ(1u, Get(7, 5, 1));
  EXPECT_EQ(1u, Get(7, 6, 1));
  uint32 v;
  EXPECT_FALSE(PRAX_GetTrajectoryPlayerValue(7, PV44ControlPointSpec{2, 1, 0, 0}, &v, false));
  Set(7, 3, 1, 20003);
  EXPECT_EQ(20003u, Get(7, 3, 1));
  EXPECT_FLOAT_EQ(-1, p.pendingRepetitions);
  Set(7, 3, 1, 30003, true);
  EXPECT_EQ(30003u, Get(7, 3, 1));
  EXPECT_FLOAT_EQ(3, p.pendingRepetitions);
  // Start fraction 2 takes the default; outside a subcue report the player stops there.
  Set(7, 5, 1, 5001);
  Set(3, 5, 1, 2);
  EXPECT_FLOAT_EQ(0.5f, p.pendingStart);
  EXPECT_FLOAT_EQ(0, p.remaining);
  // Start position 0 and 2 take the default position.
  Set(7, 6, 1, 4101);
  Set(3, 6, 1, 0);
  EXPECT_FLOAT_EQ(4100, p.elapsed);
  EXPECT_EQ(1, LList_Find(&f.T()->nodes, p.currentNode));
}

TEST(PraxTrajectoryHost, FieldEncodings) {
  TrajectoryFrame f({1000, 1000});
  struct Case {
    int category, index1;
    uint32 value;
  } cases[] = {
      {7, 0, 100900000},   // rotation 90
      {8, 0, 100020000},   // x scale 2
      {8, 1, 99995000},    // y scale -0.5
      {9, 0, 100030000},   // x offset 3
      {9, 1, 100000000},   // y offset 0
      {10, 0, 500000},     // rate 50
      {11, 0, 2500},       // pan base 0.25
      {12, 0, 1000},       // divergence base 0.1
      {13, 0, 7500},       // level base 0.75
      {14, 0, 0},          // paused
      {15, 0, 2},          // map A: map 1
      {15, 1, 0},          // no map B
      {16, 0, 1},          // held
      {17, 0, 1},          // host flag
  };
  for (const Case& c : cases) {
    Set(3, c.category, 2, c.value, false, c.index1);
    uint32 v = 0;
    ASSERT_TRUE(PRAX_GetTrajectoryPlayerValue(3, PV44ControlPointSpec{c.category, 2, c.index1, 0}, &v, false));
    EXPECT_NEAR((double)c.value, (double)v, 16.0) << c.category << "/" << c.index1;
  }
  EXPECT_TRUE(f.Player(2).paused);
  uint32 v = 0;
  ASSERT_TRUE(PRAX_GetTrajectoryPlayerValue(3, PV44ControlPointSpec{14, 2, 0, 0}, &v, true));
  EXPECT_EQ(1u, v);  // a capture read sees it running
  // Position: x and y in 1/32 steps from -1000.
  Set(3, 1, 2, ((1000u * 32 + 64) << 16) | (1000u * 32 - 32));
  EXPECT_NEAR(2.0f, f.Player(2).x, 1e-3);
  EXPECT_NEAR(-1.0f, f.Player(2).y, 1e-3);
  EXPECT_EQ(((1000u * 32 + 64) << 16) | (1000u * 32 - 32), Get(3, 1, 2));
  // Unknown categories, buses past the mixer and other spaces.
  bool changes;
  EXPECT_FALSE(PRAX_GetTrajectoryPlayerValue(3, PV44ControlPointSpec{18, 2, 0, 0}, &v, false));
  EXPECT_FALSE(PRAX_GetTrajectoryPlayerValue(3, PV44ControlPointSpec{1, 4, 0, 0}, &v, false));
  EXPECT_FALSE(PRAX_SetTrajectoryPlayerValue(3, PV44ControlPointSpec{1, -1, 0, 0}, 0, -1, false, false, &changes));
  EXPECT_FALSE(PRAX_SetTrajectoryPlayerValue(0, PV44ControlPointSpec{1, 0, 0, 0}, 0, -1, false, false, &changes));
}

TEST(PraxTrajectoryHost, HandlersInTheHostProtocolsShape) {
  TrajectoryFrame f({4000, 5375});
  const PV44ControlPointSpec playCount{3, 0, 0, 0}, fraction{5, 0, 0, 0}, running{14, 0, 0, 0};
  uint32 v = 0;
  f.Player(0).SetTrajectory(f.T());
  EXPECT_TRUE(PRAX_TrajectoryHostSet3(playCount, 0, 4));  // endless: the output changes
  EXPECT_EQ(4, f.Player(0).owner);
  ASSERT_TRUE(PRAX_TrajectoryHostGet3(playCount, &v));
  EXPECT_EQ(0u, v);
  // A start fraction stops the player unless a subcue report batch is open.
  PRAX_TrajectoryHostSet3(fraction, 5001, -1);
  EXPECT_FLOAT_EQ(0, f.Player(0).remaining);
  PRAX_TrajectoryHostSet3(playCount, 0, 4);
  PRAX_SubcueReportBatchOpen = [] { return true; };
  PRAX_TrajectoryHostSet3(fraction, 5001, -1);
  PRAX_SubcueReportBatchOpen = nullptr;
  EXPECT_LT(f.Player(0).remaining, 0);
  // Capture reads see a paused player running.
  f.Player(0).paused = true;
  ASSERT_TRUE(PRAX_TrajectoryHostGet3(running, &v));
  EXPECT_EQ(0u, v);
  vt4_capture_nesting++;
  ASSERT_TRUE(PRAX_TrajectoryHostGet3(running, &v));
  vt4_capture_nesting--;
  EXPECT_EQ(1u, v);
  // Space 7 stores the default and nothing else.
  EXPECT_FALSE(PRAX_TrajectoryHostSet7(playCount, 20003, 4));
  ASSERT_TRUE(PRAX_TrajectoryHostGet7(playCount, &v));
  EXPECT_EQ(20003u, v);
  EXPECT_FLOAT_EQ(-1, f.Player(0).pendingRepetitions);
  EXPECT_FALSE(PRAX_TrajectoryHostGet7(PV44ControlPointSpec{1, 0, 0, 0}, &v));
}

}  // namespace
}  // namespace prax
