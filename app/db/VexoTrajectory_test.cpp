/*
 * Covers trajectories and their nodes: round trips, equality, text, and reads from incomplete or
 * foreign archives. Status values are compared with plain numbers, 0 for success and -1 for
 * refusal. Tests of fallback or refusal first set values that differ from the archive's, so it is
 * visible whether the read changed them.
 */
#include "app/db/VexoTrajectory.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoTrajectory, RoundTripAndEquality) {
  VexoTrajectory t;
  ASSERT_EQ(0, t.SetName("Fly-over"));
  t.SetCreationTime(3);
  korvel::Message archive;
  ASSERT_EQ(0, t.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_TRAJECTORY, archive.what);
  VexoTrajectory back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(t));
  // Neither class derives from the other, so the comparison must fail from both sides.
  EXPECT_FALSE(back.IsEqualTo(VexoTrajectoryNode()));
  EXPECT_FALSE(VexoTrajectoryNode().IsEqualTo(back));
  EXPECT_STREQ("VexoTrajectory: name=[Fly-over]", back.ToString().Cstr());
  // Only the what code changes, so the archive that was accepted above is now refused because of
  // it.
  archive.what = VEXO_DB_TYPE_TRAJECTORY_NODE;
  EXPECT_EQ(-1, back.SetFromArchive(archive));
}

TEST(VexoTrajectoryNode, DefaultNodeAlwaysWritesPositionAndValues) {
  korvel::Message archive;
  ASSERT_EQ(0, VexoTrajectoryNode().SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_TRAJECTORY_NODE, archive.what);
  EXPECT_TRUE(archive.HasName("p", korvel::TYPE_CODE_POINT));
  ASSERT_EQ(4u, archive.GetNumValuesInName("d", korvel::TYPE_CODE_FLOAT));
  for (uint32 i = 0; i < 4; i++) {
    // Starts at 1 so that the 0 checked below must have come from the archive.
    float v = 1.0f;
    ASSERT_EQ(0, archive.FindFloat("d", i, v));
    EXPECT_EQ(0.0f, v);
  }
}

TEST(VexoTrajectoryNode, EveryFieldRoundTrips) {
  VexoTrajectoryNode node;
  node.SetPosition(korvel::Point(0.5f, -1.0f));
  node.SetDuration(1500.0f);
  node.SetPan(0.25f);
  node.SetDivergence(0.75f);
  node.SetLevel(-6.0f);
  korvel::Message archive;
  ASSERT_EQ(0, node.SaveToArchive(archive));
  VexoTrajectoryNode back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(node));
  // Pan is one of the four array values, so this shows that equality looks beyond the base fields
  // and the position.
  back.SetPan(0.5f);
  EXPECT_FALSE(back.IsEqualTo(node));
}

// The two items present fill duration and pan. Divergence and level start at 3 and must drop to 0
// rather than keep that value.
TEST(VexoTrajectoryNode, ShortValueListGivesZeroForTheRest) {
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddFloat("d", 200.0f));
  ASSERT_EQ(0, archive.AddFloat("d", 0.5f));
  VexoTrajectoryNode node;
  node.SetDivergence(3.0f);
  node.SetLevel(3.0f);
  ASSERT_EQ(0, node.SetFromArchive(archive));
  EXPECT_EQ(200.0f, node.GetDuration());
  EXPECT_EQ(0.5f, node.GetPan());
  EXPECT_EQ(0.0f, node.GetDivergence());
  EXPECT_EQ(0.0f, node.GetLevel());
}

// The whole text is compared, which fixes the order of the fields, the six decimals and the unit
// directly after the number.
TEST(VexoTrajectoryNode, TextEndsWithTheLevelInDecibels) {
  VexoTrajectoryNode node;
  node.SetLevel(-6.0f);
  const korvel::String text = node.ToString();
  EXPECT_STREQ(
      "VexoTrajectoryNode: name=[] pos=[0.000000,0.000000] duration=[0.000000] pan=[0.000000] "
      "div=[0.000000] level=[-6.000000dB]",
      text.Cstr());
}

TEST(VexoTrajectoryNode, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_TRAJECTORY);
  // The field itself is valid, so only the archive's type can cause the refusal, and the duration
  // must stay 10 rather than become 99.
  ASSERT_EQ(0, archive.AddFloat("d", 99.0f));
  VexoTrajectoryNode node;
  node.SetDuration(10.0f);
  EXPECT_EQ(-1, node.SetFromArchive(archive));
  EXPECT_EQ(10.0f, node.GetDuration());
}

}  // namespace
}  // namespace vexo
