/*
 * Covers the ways a spatial command can decline to act: unknown objects, unused command numbers,
 * short frames, no show document and refused memory. Frames are dispatched through SpatialFrame,
 * and both the answer code and the alerts in f.sent are checked. Two of the tests also compare the
 * document's counts before and after, so that a half-applied command would show up.
 */
#include "kz700/prax/PraxSpatialCommands.h"

#include <gtest/gtest.h>

#include "kz700/prax/PraxSpatialTestSupport.h"
#include "kz700/prax/PraxTestSupport.h"
#include "kz700/prax/PraxTimeCode.h"

namespace prax {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Coord;
using testing::Long;
using testing::SpatialFrame;
using testing::W;

TEST(PraxSpatialCommands, UnknownObjectsGiveTheirCodes) {
  SpatialFrame f;
  f.TriangleMap();
  ASSERT_EQ(0, f.Sp(0, W(5)));
  // Only map 1, its points 1 to 3, its triangle 1 and the empty trajectory 5 exist, so any other
  // ID must miss. Rows that expect a missing link name a point that exists, so the lookup gets as
  // far as the link.
  const struct Case {
    int command;
    Bytes data;
    int code;
    const char* alert;
  } cases[] = {
      {2, Cat({W(9), W(1), {1}, W(0), Coord(0), Coord(0)}), 18, "Sonoplot 9 not found."},
      {3, Cat({W(9), W(1), W(1), W(2), W(3)}), 18, "Sonoplot 9 not found."},
      {4, Cat({W(8), {0}, Coord(0), Coord(0), W(8192), W(8192), W(1000), Long(1)}), 19, "Trajectory 8 not found."},
      {6, Cat({W(1), W(44)}), 22, "Speaker 44 not found."},
      {7, Cat({W(1), W(45)}), 21, "Triset 45 not found."},
      {8, Cat({W(8), Long(0), Long(1)}), 19, "Trajectory 8 not found."},
      {9, Cat({W(1), W(44), Coord(0), Coord(0)}), 22, "Speaker 44 not found."},
      {15, Cat({W(1), W(1), W(46)}), 23, "SpeakerWeight 46 not found."},
      {16, Cat({W(1), W(1), W(46)}), 23, "SpeakerWeight 46 not found."},
      {22, W(8), 19, "Trajectory 8 not found."},
      {25, Cat({W(8), W(1), {0}}), 19, "Trajectory 8 not found."},
      {26, Cat({W(1), W(1), W(46), W(1000)}), 23, "SpeakerWeight 46 not found."},
      {36, Cat({W(1), W(44), {1}, W(0), Coord(0), Coord(0)}), 22, "Speaker 44 not found."},
      {11, Cat({W(1), {2}, W(1), W(2), W(3), W(47)}), 22, "Speaker 47 not found."},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so the alert found must come from this command.
    f.sent.clear();
    EXPECT_EQ(c.code, f.Sp(c.command, c.data)) << c.command;
    EXPECT_TRUE(f.AlertedWith(c.alert)) << c.command;
  }
  // 37 never alerts; 11 with known points links nothing and answers 0; 12 does nothing.
  f.sent.clear();
  // The first frame misses at the map, the second only at the link.
  EXPECT_EQ(0, f.Sp(37, Cat({W(9), W(1), W(1)})));
  EXPECT_EQ(0, f.Sp(37, Cat({W(1), W(1), W(46)})));
  EXPECT_EQ(0, f.Sp(11, Cat({W(1), {1}, W(1), W(2)})));
  EXPECT_EQ(0, f.Sp(12, Cat({W(9)})));
  EXPECT_TRUE(f.sent.empty());
}

TEST(PraxSpatialCommands, IgnoredCommandsAndShortFrames) {
  SpatialFrame f;
  f.TriangleMap();
  PV44Sonoplot* map = Doc_FindSonoplotByID(1);
  uint32 counts[9];
  Doc_GetCounts(counts);
  // The operands all name ID 1, which exists as a map, a point and a triangle, so a command that
  // did act would find its objects.
  for (int command : {21, 31, 32, 38, 64, 127}) {
    f.sent.clear();
    EXPECT_EQ(0, f.Sp(command, Cat({W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1), W(1)}))) << command;
    EXPECT_TRUE(f.sent.empty()) << command;
  }
  // Frames shorter than their fixed fields change nothing and raise nothing.
  const struct {
    int command;
    Bytes data;
  } shorts[] = {
      {0, {5}}, {1, {}}, {2, Cat({W(1), W(9), {1}, W(0), Coord(0)})}, {3, Cat({W(1), W(9), W(1)})},
      {4, Cat({W(5), {0}, Coord(0)})}, {6, W(1)}, {13, Cat({W(1), W(1), W(3)})}, {17, {0, 1, 2}},
      {24, {0, 1}}, {25, W(5)}, {26, Cat({W(1), W(1)})}, {29, {5}}, {30, W(3)}, {36, W(1)},
  };
  // The rows are cut inside their fixed fields: the one for command 2 carries 10 of the 13 bytes
  // it needs.
  for (const auto& c : shorts) {
    f.sent.clear();
    EXPECT_EQ(0, f.Sp(c.command, c.data)) << c.command;
    EXPECT_TRUE(f.sent.empty()) << c.command;
  }
  uint32 after[9];
  Doc_GetCounts(after);
  for (int k = 0; k < 9; k++) EXPECT_EQ(counts[k], after[k]) << k;
  EXPECT_EQ(map, Doc_FindSonoplotByID(1));
  EXPECT_EQ(3u, map->speakers.GetNumItems());
  EXPECT_EQ(nullptr, map->FindSpeaker(9));
  // The short command 17 frame must not place the player. Its two coordinate bytes, 1 and 2,
  // padded with a zero would decode to -999.743, not 0.
  EXPECT_FLOAT_EQ(0, f.Player(0).x);
}

TEST(PraxSpatialCommands, BuildingWithoutADocument) {
  SpatialFrame f;
  PRAX_FreeCues();
  f.sent.clear();
  // The alert is the only sign of failure here, since the answer is still 0; command 2 below
  // answers 18 because its map cannot be found.
  EXPECT_EQ(0, f.Sp(0, W(5)));
  EXPECT_TRUE(f.Alerted("&eDoc_PutTrajectoryByID:  no doc!!!"));
  EXPECT_EQ(0, f.Sp(1, W(5)));
  EXPECT_TRUE(f.Alerted("&eDoc_PutMapByID:  no doc!!!"));
  EXPECT_EQ(18, f.Sp(2, Cat({W(5), W(1), {1}, W(0), Coord(0), Coord(0)})));
  PRAX_InitCues();
}

TEST(PraxSpatialCommands, FailedCreationsAreReportedAndLeaveTheShow) {
  SpatialFrame f;
  f.TriangleMap();
  // Command 4 needs an existing trajectory, so that its failure comes from adding the node.
  ASSERT_EQ(0, f.Sp(0, W(5)));
  uint32 before[9];
  Doc_GetCounts(before);
  const struct {
    int subsystem, command;
    Bytes data;
    const char* what;
  } cases[] = {
      {18, 0, W(6), "Trajectory"},
      {18, 1, W(2), "Sonoplot"},
      {18, 2, Cat({W(1), W(9), {1}, W(0), Coord(0), Coord(0)}), "Speaker"},
      {18, 3, Cat({W(1), W(9), W(1), W(2), W(3)}), "Triset"},
      {18, 4, Cat({W(5), {0}, Coord(0), Coord(0), W(8192), W(8192), W(1000), Long(1)}), "Trajectory"},
      {18, 13, Cat({W(1), W(1), W(1), W(2), W(100)}), "virtual link"},
      {18, 14, Cat({W(1), W(1), W(1), W(2), W(100)}), "derived link"},
      {17, 101, Cat({W(0x3fff), W(3), {1}, {0, 0, 0, 0}, W(0)}), "SyncMapSubcue"},
      {17, 101, Cat({W(8), W(3), {1}, {0, 0, 0, 0}, W(0)}), "SyncMapSubcue"},
  };
  for (const auto& c : cases) {
    f.sent.clear();
    int result;
    {
      // The refusal lasts only for the dispatch, so the checks that follow run with memory
      // available again.
      testing::RefusingScope refuse;
      // Dispatched directly because Sp fixes the subsystem at 18 and two rows use 17.
      result = f.Dispatch(kz700test::Frame(c.subsystem, testing::kFrameId, c.command, c.data));
    }
    EXPECT_EQ(20, result) << c.subsystem << "/" << c.command;
    EXPECT_TRUE(f.AlertedWith(std::string("&cFailed to create ") + c.what + ". (")) << c.command << " " << c.what;
  }
  uint32 after[9];
  Doc_GetCounts(after);
  for (int k = 0; k < 9; k++) EXPECT_EQ(before[k], after[k]) << k;
  PV44Sonoplot* map = Doc_FindSonoplotByID(1);
  EXPECT_EQ(3u, map->speakers.GetNumItems());
  EXPECT_EQ(1u, map->trisets.GetNumItems());
  // Both link rows aimed at point 1; this checks the virtual one left nothing behind.
  EXPECT_EQ(0u, map->FindSpeaker(1)->virtualLinks.GetNumItems());
  EXPECT_EQ(0, Doc_FindTrajectoryByID(5)->Count());
  EXPECT_EQ(nullptr, Doc_FindSyncMapByID(3));
}

}  // namespace
}  // namespace prax
