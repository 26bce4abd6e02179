// The spatial messages as they reach the hub link (read back from a socket), and the field
// conversions they use.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoTrajectory.h"
#include "app/db/VexoTriset.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::uint32;
using korvel::uint8;
using testing::Archived;
using testing::Bytes;
using testing::Framed;
using testing::SpaceLinkArchive;
using testing::SpaceNodeArchive;
using testing::Targets;
using testing::TrajectoryNodeArchive;

using SpatialMessagesTest = testing::FrameSessionFixture;

// Fixes the frame to 2 and the subsystem to 0x12, so the table below lists just the command and
// its data bytes.
Bytes Spatial(uint8 command, const Bytes& data) { return Framed(2, 0x12, command, data); }

TEST(SpatialFieldsTest, ConversionsAsTheFramesReadThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    // The common type is uint32, while SpatialDuration returns 64 bits. Its rows therefore wrap it
    // in a lambda that narrows the result, which loses nothing because the function stops at
    // 0xFFFFFFFF.
    std::function<uint32(float)> convert;
    float value;
    uint32 expected;
  } cases[] = {
      {"coordinate -12.5", SpatialCoordinate, -12.5f, 987500},
      {"coordinate -1000", SpatialCoordinate, -1000.0f, 0},
      {"coordinate truncates", SpatialCoordinate, 0.0004f, 1000000},
      {"coordinate below -1000", SpatialCoordinate, -1500.0f, 0},
      {"coordinate beyond 21 bits", SpatialCoordinate, 5000.0f, 0x1FFFFF},
      {"coordinate not a number", SpatialCoordinate, nan, 0},
      {"pan -1", SpatialPanValue, -1.0f, 0},
      {"pan 0", SpatialPanValue, 0.0f, 8192},
      {"pan 1 is out of range", SpatialPanValue, 1.0f, 16383},
      {"pan below -1", SpatialPanValue, -1.5f, 16383},
      {"pan not a number", SpatialPanValue, nan, 16383},
      {"level 0 dB", SpatialLevel, 0.0f, 760},
      {"level +10 dB", SpatialLevel, 10.0f, 1000},
      {"level -90 dB", SpatialLevel, -90.0f, 0},
      {"weight 0.5", SpatialWeight, 0.5f, 50},
      {"weight -0.5", SpatialWeight, -0.5f, 0xFFCE},
      {"weight rounds half away", SpatialWeight, 0.125f, 13},
      {"negative weight rounds half away", SpatialWeight, -0.125f, 0xFFF3},
      {"weight held to 16 bits", SpatialWeight, 1e9f, 32767},
      {"weight not a number", SpatialWeight, nan, 0},
      {"duration", [](float v) { return static_cast<uint32>(SpatialDuration(v)); }, 1000.0f, 9375},
      {"duration truncates", [](float v) { return static_cast<uint32>(SpatialDuration(v)); },
       1.0f, 9},
      {"negative duration", [](float v) { return static_cast<uint32>(SpatialDuration(v)); },
       -5.0f, 0},
      {"endless duration", [](float v) { return static_cast<uint32>(SpatialDuration(v)); }, inf,
       0xFFFFFFFFu},
  };
  // The row's name is added to the failure text, since the loop reports the same source position
  // for each of the rows.
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.convert(c.value)) << c.name;
}

// Every operation, with and without an archive, against the framed messages it must send to
// frame 2.
TEST_F(SpatialMessagesTest, EachOperationSendsItsMessage) {
  // The map and the trajectory are archived with nothing set, which is enough because the methods
  // that take them send no more than an ID.
  VexoSonoplot mapObject;
  VexoTrajectory trajectoryObject;
  const Message map = Archived(mapObject, true);
  const Message trajectory = Archived(trajectoryObject, true);
  // The arguments are x, y, type, output and attenuation. The x of -12.5 is 987500 on the wire, or
  // 0x6C, 0x22, 0x3C, since 108 + 34 * 128 + 60 * 16384 = 987500, and the y of 0 is 1000000, or
  // 0x40, 0x04, 0x3D.
  const Message speaker = SpaceNodeArchive(-12.5f, 0, 1, 3, 0);
  // Takes the fields to their edges: x -1000 is 0, y 1000 is 2000000 (0x00, 0x09, 0x7A), output -1
  // is 0x7F 0x7F, and -90 dB is level 0.
  const Message quiet = SpaceNodeArchive(-1000, 1000, 4, -1, -90);
  const Message derived = SpaceLinkArchive(1, 4, 0.5f);
  // Type 2 has to take the virtual command. Target 300 needs both groups, 0x2C and 2, and the
  // weight -0.5 checks that a negative number survives the cut to 14 bits as 0x4E, 0x7F.
  const Message virtualLink = SpaceLinkArchive(2, 300, -0.5f);
  // The last corner is above 127, so its second group is not zero: 200 is sent as 0x48, 1, since
  // 72 + 128 = 200.
  VexoTriset triangle(3, 4, 200);
  const Message triset = Archived(triangle, true);
  // The arguments are x, y, pan, divergence, level and duration. Pan -1 and divergence 1 lie at
  // opposite ends and give 0, 0 and 0x7F, 0x7F, and the duration of 1000 becomes 9375, whose first
  // two groups are 0x1F and 0x49.
  const Message point = TrajectoryNodeArchive(-12.5f, -1000, -1, 1, 10, 1000);
  Message foreign(korvel::FourCC("xxxx"));  // restores nothing: the defaults are sent
  // Map 1, node 5, then a new node's fields: a speaker at (0, 0) on no output at 0 dB.
  const Bytes defaultNode = {1,    0,    5,    0,    1,    0x7F, 0x7F, 0x40,
                             0x04, 0x3D, 0x40, 0x04, 0x3D, 0x78, 0x05};
  // The node ID 99 in the trajectory calls appears in none of the expected messages, because the
  // position identifies the node. Position 130 is expected as 2, 1, 0, 0, 0.
  const struct {
    const char* name;
    std::function<void()> call;
    std::vector<Bytes> expected;
  } cases[] = {
      {"new trajectory", [&] { project->SendNewTrajectory(130, trajectory); },
       {Spatial(0, {2, 1})}},
      {"changed trajectory", [&] { project->SendUpdateTrajectory(3, &trajectory); }, {}},
      {"removed trajectory", [&] { project->SendUpdateTrajectory(3, nullptr); },
       {Spatial(29, {3, 0})}},
      {"cleared trajectory", [&] { project->SendClearTrajectory(3); }, {Spatial(22, {3, 0})}},
      {"node inserted",
       [&] { project->SendUpdateTrajectoryNodeIndex(3, 99, 130, &point); },
       {Spatial(4, {3, 0, 0, 0x6C, 0x22, 0x3C, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0x68, 0x07, 0x1F,
                    0x49, 0, 0, 0, 2, 1, 0, 0, 0})}},
      {"third node removed", [&] { project->SendUpdateTrajectoryNodeIndex(3, 99, 2, nullptr); },
       {Spatial(8, {3, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0})}},
      {"node replaced", [&] { project->SendUpdateTrajectoryNode(3, 99, 0, &point); },
       {Spatial(35, {3, 0, 0, 0x6C, 0x22, 0x3C, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0x68, 0x07, 0x1F,
                     0x49, 0, 0, 0, 0, 0, 0, 0, 0})}},
      {"node removed", [&] { project->SendUpdateTrajectoryNode(3, 99, 0, nullptr); }, {}},
      {"new map", [&] { project->SendNewSonoplot(1, map); }, {Spatial(1, {1, 0})}},
      {"changed map", [&] { project->SendUpdateSonoplot(1, &map); }, {}},
      {"removed map", [&] { project->SendUpdateSonoplot(1, nullptr); }, {Spatial(5, {1, 0})}},
      {"new speaker", [&] { project->SendNewSpaceNode(1, 5, speaker); },
       {Spatial(2, {1, 0, 5, 0, 1, 3, 0, 0x6C, 0x22, 0x3C, 0x40, 0x04, 0x3D, 0x78, 0x05})}},
      {"changed silent node", [&] { project->SendUpdateSpaceNode(1, 5, &quiet); },
       {Spatial(36, {1, 0, 5, 0, 4, 0x7F, 0x7F, 0, 0, 0, 0x00, 0x09, 0x7A, 0, 0})}},
      {"node that does not restore", [&] { project->SendUpdateSpaceNode(1, 5, &foreign); },
       {Spatial(36, defaultNode)}},
      {"removed node", [&] { project->SendUpdateSpaceNode(1, 5, nullptr); },
       {Spatial(6, {1, 0, 5, 0})}},
      {"derived link", [&] { project->SendUpdateSpaceLink(1, 5, 7, &derived); },
       {Spatial(14, {1, 0, 5, 0, 7, 0, 4, 0, 0x32, 0})}},
      {"virtual link", [&] { project->SendUpdateSpaceLink(1, 5, 7, &virtualLink); },
       {Spatial(13, {1, 0, 5, 0, 7, 0, 0x2C, 2, 0x4E, 0x7F})}},
      {"removed link", [&] { project->SendUpdateSpaceLink(1, 5, 7, nullptr); },
       {Spatial(37, {1, 0, 5, 0, 7, 0})}},
      {"triangle", [&] { project->SendUpdateTriset(1, 2, &triset); },
       {Spatial(3, {1, 0, 2, 0, 3, 0, 4, 0, 0x48, 1})}},
      {"removed triangle", [&] { project->SendUpdateTriset(1, 2, nullptr); },
       {Spatial(7, {1, 0, 2, 0})}},
  };
  // The set names frame 2 to match the Spatial helper, and it stays in force for the whole loop.
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  for (const auto& c : cases) {
    c.call();
    // The wire is read after each call, so a row is compared with its own messages, and one with
    // an empty expectation proves that its call stayed silent.
    EXPECT_EQ(c.expected, WireSysexes()) << c.name;
  }
}

// Each call here is of a kind that does send once a target is set. Calls that stay silent anyway,
// such as a changed map or a trajectory node update without an archive, would prove nothing and
// are left out.
TEST_F(SpatialMessagesTest, AnEmptyTargetSetSendsNothing) {
  const Message node = SpaceNodeArchive(0, 0, 1, 0, 0);
  const Message link = SpaceLinkArchive(1, 2, 1);
  // A default node is enough, because no field values are looked at when nothing may be sent.
  VexoTrajectoryNode pointObject;
  const Message point = Archived(pointObject, true);
  // A space node's archive stands in for a trajectory here, and for a map further down, which
  // works because neither method reads its archive.
  project->SendNewTrajectory(3, node);
  project->SendUpdateTrajectory(3, nullptr);
  project->SendClearTrajectory(3);
  project->SendUpdateTrajectoryNode(3, 1, 0, &point);
  project->SendUpdateTrajectoryNodeIndex(3, 1, 0, &point);
  project->SendUpdateTrajectoryNodeIndex(3, 1, 0, nullptr);
  project->SendNewSonoplot(1, node);
  project->SendUpdateSonoplot(1, nullptr);
  project->SendNewSpaceNode(1, 5, node);
  project->SendUpdateSpaceNode(1, 5, nullptr);
  project->SendUpdateSpaceLink(1, 5, 7, &link);
  project->SendRemoveSpaceLink(1, 5, 7);
  project->SendUpdateTriset(1, 2, nullptr);
  // One check at the end covers all the calls together, so a failure does not tell which of them
  // sent something.
  EXPECT_TRUE(WireSysexes().empty());
}

}  // namespace
}  // namespace vexo
