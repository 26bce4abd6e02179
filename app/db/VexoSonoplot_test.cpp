/*
 * Checks that maps, nodes and links survive a trip through an archive, that defaults are left out
 * or filled in as expected, and that archives of another class are refused. Most tests save one
 * object, read the archive into a second and compare the two. Field names are spelled out as
 * literals, so changing a stored key makes a test fail even if writer and reader still agree with
 * each other.
 */
#include "app/db/VexoSonoplot.h"

#include <gtest/gtest.h>

#include "app/db/VexoTrajectory.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(VexoSonoplot, MapRoundTripsItsBaseFieldsWithDates) {
  VexoSonoplot map;
  ASSERT_EQ(0, map.SetName("Main hall"));
  map.SetCreationTime(11);
  map.SetModificationTime(12);
  korvel::Message archive;
  ASSERT_EQ(0, map.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SONOPLOT, archive.what);
  VexoSonoplot back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(map));
  EXPECT_FALSE(back.IsEqualTo(VexoTrajectory()));
  // The content stays that of a valid map; the changed code alone must cause the refusal.
  archive.what = VEXO_DB_TYPE_TRAJECTORY;
  EXPECT_EQ(-1, VexoSonoplot().SetFromArchive(archive));
}

TEST(VexoSpaceNode, DefaultNodeArchivesPositionTypeAndOutputButNoAttenuation) {
  const VexoSpaceNode node;
  korvel::Message archive;
  ASSERT_EQ(0, node.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SPACE_NODE, archive.what);
  // The position starts at (9, 9), and type and output below at 0, none of them the expected
  // value, so a lookup that wrote nothing would show up.
  korvel::Point pos(9.0f, 9.0f);
  ASSERT_EQ(0, archive.FindPoint("sn_pos", pos));
  EXPECT_EQ(0.0f, pos.x());
  EXPECT_EQ(0.0f, pos.y());
  int32 type = 0;
  ASSERT_EQ(0, archive.FindInt32("sn_type", type));
  EXPECT_EQ(1, type);
  int16 output = 0;
  ASSERT_EQ(0, archive.FindInt16("sn_out", output));
  EXPECT_EQ(-1, output);
  EXPECT_FALSE(archive.HasName("sn_atn"));
  // Nodes report no support for a creation date, so the base must not write this field.
  EXPECT_FALSE(archive.HasName("o_cdate"));
}

// Every value differs from its default, so a field that was lost on the way would make the
// comparison fail.
TEST(VexoSpaceNode, EveryFieldRoundTrips) {
  VexoSpaceNode node;
  ASSERT_EQ(0, node.SetName("L1"));
  node.SetPosition(korvel::Point(1.5f, -2.25f));
  node.SetNodeType(VEXO_SPACE_NODE_TYPE_DERIVED);
  node.SetOutput(17);
  node.SetAttenuation(-3.5f);
  korvel::Message archive;
  ASSERT_EQ(0, node.SaveToArchive(archive));
  VexoSpaceNode back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(node));
  // The missing space between "name=[L1]" and "pos=" is part of the expected text.
  EXPECT_STREQ(
      "VexoSpaceNode: name=[L1]pos=[1.500000,-2.250000] type=[3] output=[17] "
      "attenuation=[-3.500000]",
      back.ToString().Cstr());
}

TEST(VexoSpaceNode, NodesDifferingOnlyInAttenuationAreNotEqual) {
  VexoSpaceNode a, b;
  EXPECT_TRUE(a.IsEqualTo(b));
  b.SetAttenuation(0.5f);
  EXPECT_FALSE(a.IsEqualTo(b));
}

TEST(VexoSpaceNode, SpeakerAndDerivedNodesAreAssociatedWithASpeaker) {
  // Covers the four named types and 0, which is none of them and must count as not associated.
  const struct {
    int32 type;
    bool speaker;
  } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}, {0, false}};
  for (const auto& c : cases) {
    VexoSpaceNode node;
    node.SetNodeType(c.type);
    EXPECT_EQ(c.speaker, node.IsAssociatedWithSpeaker()) << c.type;
  }
}

TEST(VexoSpaceNode, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  // The fields carry the right names and types for a node, so they would change R1 if they were
  // read before the class check.
  korvel::Message archive(VEXO_DB_TYPE_SPACE_LINK);
  ASSERT_EQ(0, archive.AddString("o_name", "link"));
  ASSERT_EQ(0, archive.AddInt32("sn_type", 4));
  ASSERT_EQ(0, archive.AddInt16("sn_out", 9));
  VexoSpaceNode node;
  ASSERT_EQ(0, node.SetName("R1"));
  node.SetOutput(2);
  const VexoSpaceNode before(node);
  EXPECT_EQ(-1, node.SetFromArchive(archive));
  EXPECT_TRUE(node.IsEqualTo(before));
}

// A lookup matches type as well as name: the int32 5 is not converted to an int16 output. The node
// starts with other values, so equality with a fresh node shows that each was reset to its
// default, not just left alone.
TEST(VexoSpaceNode, MistypedKeysReadAsDefaults) {
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddInt32("sn_out", 5));      // int32 instead of int16
  ASSERT_EQ(0, archive.AddInt16("sn_type", 2));     // int16 instead of int32
  ASSERT_EQ(0, archive.AddDouble("sn_atn", -6.0));  // double instead of float
  VexoSpaceNode node;
  node.SetOutput(3);
  node.SetNodeType(4);
  node.SetAttenuation(1.0f);
  ASSERT_EQ(0, node.SetFromArchive(archive));
  EXPECT_TRUE(node.IsEqualTo(VexoSpaceNode()));
}

TEST(VexoSpaceLink, DefaultLinkArchivesNoLinkKeys) {
  const VexoSpaceLink link;
  korvel::Message archive;
  ASSERT_EQ(0, link.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SPACE_LINK, archive.what);
  // Nothing but the what code is stored: an unnamed link with default values adds no field from
  // the base either.
  EXPECT_EQ(0u, archive.CountNames());
}

TEST(VexoSpaceLink, WeightOneIsNeverWrittenAndMissingWeightReadsAsOne) {
  VexoSpaceLink link;
  link.SetLinkType(1);
  // Target 0 sits on the boundary: it is a real node, so it must be written, whereas -1 is not.
  link.SetTargetNodeID(0);
  korvel::Message archive;
  ASSERT_EQ(0, link.SaveToArchive(archive));
  EXPECT_FALSE(archive.HasName("sl_wgt"));
  EXPECT_TRUE(archive.HasName("sl_trg", korvel::TYPE_CODE_INT32));
  VexoSpaceLink back;
  // Starts at 0.25 so that the 1.0 below can come only from the reader's default.
  back.SetWeight(0.25f);
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(1.0f, back.GetWeight());
  EXPECT_TRUE(back.IsEqualTo(link));
}

TEST(VexoSpaceLink, EveryFieldRoundTrips) {
  VexoSpaceLink link;
  link.SetLinkType(1);
  link.SetTargetNodeID(12);
  link.SetWeight(0.5f);
  korvel::Message archive;
  ASSERT_EQ(0, link.SaveToArchive(archive));
  VexoSpaceLink back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.IsEqualTo(link));
  // Changes the weight alone, showing that equality takes it into account.
  back.SetWeight(0.75f);
  EXPECT_FALSE(back.IsEqualTo(link));
  EXPECT_STREQ("VexoSpaceLink: name=[] type=[1] targetSpeaker=[12] weight=[0.500000]",
               link.ToString().Cstr());
}

TEST(VexoSpaceLink, ArchiveOfAnotherClassIsRefusedAndChangesNothing) {
  korvel::Message archive(VEXO_DB_TYPE_SPACE_NODE);
  // A readable target of 4 is on offer, so keeping 7 proves that the class check came first.
  ASSERT_EQ(0, archive.AddInt32("sl_trg", 4));
  VexoSpaceLink link;
  link.SetTargetNodeID(7);
  EXPECT_EQ(-1, link.SetFromArchive(archive));
  EXPECT_EQ(7, link.GetTargetNodeID());
}

}  // namespace
}  // namespace vexo
