/*
 * Tests the filter against a small project tree built in memory. The fixture creates the fixed
 * nodes, and its helpers hang cues, subcue entries and payloads below them under the names and
 * what codes that the filter looks for. Some tests check text parsing, archiving and PatternFits
 * directly, while the rest run Matches on nodes and use the evaluation count to show that results
 * are cached. Nodes must hang below the node called default before a match, because the filter
 * climbs to it.
 */
#include "app/automation/ControlPointQueryFilter.h"

#include <gtest/gtest.h>

#include "app/automation/AutomationQueryFilterFactory.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoDBObject.h"
#include "app/db/VexoSubcueEntry.h"
#include "korvel/reflector/DataNode.h"
#include "korvel/system/TestSetup.h"
#include "korvel/zlib/ZLibCodec.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::DataNodeRef;
using korvel::MessageRef;

// Reads the text with the same flag that the filter factory uses. A parse failure is reported but
// does not stop the test, so the block is still returned.
IndexedBlockAddressSet Pattern(const char* userText) {
  IndexedBlockAddressSet p;
  EXPECT_EQ(0, p.FromString(userText, true));
  return p;
}

// A project tree: /default/cues/<id> with subcue-entry children, /default/subcues/<id>/scd.
class QueryFilterTest : public ::testing::Test {
 protected:
  QueryFilterTest() {
    root = Node("", korvel::GetMessageFromPool(0));
    // The filter resolves IDs by climbing to a node with exactly this name, so cues and subcues
    // have to be its direct children.
    project = Add(root, "default", korvel::GetMessageFromPool(0));
    cues = Add(project, "cues", korvel::GetMessageFromPool(0));
    subcues = Add(project, "subcues", korvel::GetMessageFromPool(0));
  }

  static DataNodeRef Node(const char* name, const MessageRef& data) {
    DataNodeRef n = korvel::GetDataNodeFromPool(name, data);
    EXPECT_TRUE(n.IsValid());
    return n;
  }
  static DataNodeRef Add(const DataNodeRef& parent, const char* name, const MessageRef& data) {
    DataNodeRef n = Node(name, data);
    EXPECT_EQ(0, parent()->PutChild(n, nullptr, nullptr));
    return n;
  }

  // A mixer-settings subcue holding one entry of block (stored-order text).
  DataNodeRef AddSubcue(int32 id, const char* block, bool deflate = false) {
    MixerParameterSubcueData data;
    MixerParameterValueTarget t;
    IndexedBlockAddressSet b;
    EXPECT_EQ(0, b.FromString(block, true));
    EXPECT_EQ(0, data.entries.AddTail(NewMixerParameterEntry(b, t)));
    MessageRef payload = korvel::GetMessageFromPool(0);
    EXPECT_EQ(0, data.SaveToArchive(*payload()));
    // The filter examines payloads with what code 0 only, so whatever code the archive carries is
    // replaced.
    payload()->what = 0;
    if (deflate) payload = korvel::DeflateMessage(payload, 1, true);
    return AddSubcueNode(id, payload);
  }
  // Takes a payload of any kind, which lets tests supply foreign or damaged ones that AddSubcue
  // would not build.
  DataNodeRef AddSubcueNode(int32 id, const MessageRef& payload) {
    DataNodeRef header = Add(subcues, std::to_string(id).c_str(),
                             korvel::GetMessageFromPool(VEXO_DB_TYPE_SUBCUE_HEADER));
    Add(header, "scd", payload);
    return header;
  }
  // The subcue IDs are written as given, without a check that such subcues exist. The filter reads
  // the entry's field, not the names e0, e1 and so on.
  DataNodeRef AddCue(int32 id, std::initializer_list<int32> subcueIDs) {
    DataNodeRef cue =
        Add(cues, std::to_string(id).c_str(), korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE));
    int n = 0;
    for (int32 s : subcueIDs) {
      MessageRef entry = korvel::GetMessageFromPool(VEXO_DB_TYPE_SUBCUE_ENTRY);
      EXPECT_EQ(0, entry()->AddInt32(VEXO_SUBCUE_ENTRY_FIELD_SUBCUE_ID, s));
      Add(cue, ("e" + std::to_string(n++)).c_str(), entry);
    }
    return cue;
  }
  // Passes the node's own data as the message, so that the what code and the tree position belong
  // together.
  static bool Matches(const ControlPointQueryFilter& f, const DataNodeRef& n) {
    return f.Matches(*n()->GetData()(), n());
  }

  // A fixture member, so the keyword translator stays installed for the whole test, including the
  // parsing done inside CreateControlPointQueryFilter.
  testing::ScopedDefaultTranslator translator{&testing::KeywordTranslator()};
  DataNodeRef root, project, cues, subcues;
};

TEST_F(QueryFilterTest, TextWithEmptyPiecesGivesOnePattern) {
  // The text splits into one piece with words and several blank ones, and the blank ones yield no
  // slot.
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter("  ; Input 1 Level ;;  ", 0);
  ASSERT_TRUE(f.IsValid());
  ASSERT_EQ(1u, f()->GetPatterns().GetNumItems());
  EXPECT_STREQ("Input 1 Level", f()->GetPatterns()[0].ToString(true, true).Cstr());
  // Wxyz is not a known keyword, so that piece is dropped and two of the three remain.
  ControlPointQueryFilterRef g = CreateControlPointQueryFilter("Input 1; Wxyz 2; Output 3", 2);
  ASSERT_TRUE(g.IsValid());
  EXPECT_EQ(2u, g()->GetPatterns().GetNumItems());
  EXPECT_EQ(2, g()->GetOperator());
}

TEST_F(QueryFilterTest, ArchiveWritesOperatorOnlyWhenSetAndRefusesOtherCodes) {
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter("Input 1-8 Level; Output 3", 0);
  korvel::Message a;
  ASSERT_EQ(0, f()->SaveToArchive(a));
  EXPECT_EQ(CONTROL_POINT_QUERY_FILTER_TYPE_CODE, a.what);
  EXPECT_FALSE(a.HasName("cpq_op"));
  EXPECT_EQ(2u, a.GetNumValuesInName("cpq_s", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE));

  AutomationQueryFilterFactory factory;
  korvel::QueryFilterRef back = factory.CreateQueryFilter(a);
  ASSERT_TRUE(back.IsValid());
  // The cast relies on the factory choosing the class by the what code, which was checked above.
  const ControlPointQueryFilter* cp = static_cast<const ControlPointQueryFilter*>(back());
  EXPECT_EQ(0, cp->GetOperator());
  EXPECT_TRUE(cp->GetPatterns() == f()->GetPatterns());

  f()->SetOperator(2);
  korvel::Message b;
  ASSERT_EQ(0, f()->SaveToArchive(b));
  int32 op = 0;
  ASSERT_EQ(0, b.FindInt32("cpq_op", op));
  EXPECT_EQ(2, op);
  // Only the what code differs from a good archive, so the refusal must come from that check.
  b.what = korvel::FourCC("qvt5");
  ControlPointQueryFilter other;
  EXPECT_EQ(-1, other.SetFromArchive(b));
  // The factory must still create the library's own filter kinds.
  EXPECT_TRUE(factory.CreateQueryFilter(korvel::QUERY_FILTER_TYPE_WHATCODE).IsValid());
}

TEST_F(QueryFilterTest, OperatorsLayThePatternAgainstTheAddress) {
  // Entry slots in user-friendly order: Input 2 Aux 3 Level.
  const IndexedBlockAddressSet entry = Pattern("Input Aux Level 2 3").ToUserFriendly();
  ASSERT_EQ(5u, entry.GetNumSlots());
  // Operator 7 has no case of its own and behaves as an anchored run. Aux 4 anchors at slot 2 and
  // then fails on 3, and the last pattern has six slots against the entry's five.
  const struct {
    const char* pattern;
    int32 op;
    bool fits;
  } cases[] = {
      {"Input 2 Aux 3 Level", 1, true},
      {"Input 2", 1, false},
      {"Input 2", 2, true},
      {"Aux 3", 2, false},
      {"3 Level", 3, true},
      {"Input 2", 3, false},
      {"2 Aux", 0, true},
      {"2 Input", 0, false},
      {"* Aux", 0, false},
      {"Aux 4", 0, false},
      {"Input 1-4 Aux", 7, true},
      {"Input 2 Aux 3 Level Level", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fits, ControlPointQueryFilter::PatternFits(Pattern(c.pattern), entry, c.op))
        << c.pattern << " op " << c.op;
  }
}

TEST_F(QueryFilterTest, AnchoredRunTriesOnlyTheFirstFittingOffset) {
  // Pattern "2" fits slot 1 and slot 3 of "Input 2 Aux 2 Level"; only offset 1 is tried.
  const IndexedBlockAddressSet entry = Pattern("Input Aux Level 2 2").ToUserFriendly();
  EXPECT_TRUE(ControlPointQueryFilter::PatternFits(Pattern("2 Aux"), entry, 0));
  // The 2 anchors at slot 1, where Level meets Aux and fails. Slots 3 and 4 would fit, but they
  // are not tried.
  EXPECT_FALSE(ControlPointQueryFilter::PatternFits(Pattern("2 Level"), entry, 0));
}

TEST_F(QueryFilterTest, CueMatchesThroughItsSecondSubcueEntryAndEvaluatesEachSubcueOnce) {
  AddSubcue(10, "Output Level 1");
  AddSubcue(11, "Input Level 1-8", true);
  DataNodeRef cue = AddCue(1, {10, 11});
  DataNodeRef cue2 = AddCue(2, {11});
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter("Input 3", 0);
  EXPECT_TRUE(Matches(*f(), cue));
  EXPECT_TRUE(Matches(*f(), cue2));
  // Subcue 10 fails, 11 fits, and the second cue takes 11 from the cache. The count also shows
  // that the entries are visited in the order added: with 11 first, 10 would not have been
  // reached.
  EXPECT_EQ(2u, f()->GetNumEvaluations());

  MessageRef listEntry = korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE_ENTRY);
  ASSERT_EQ(0, listEntry()->AddInt32(VEXO_CUE_ENTRY_FIELD_CUE_ID, 2));
  DataNodeRef list = Add(project, "cuelists", korvel::GetMessageFromPool(0));
  DataNodeRef ce = Add(list, "x", listEntry);
  EXPECT_TRUE(Matches(*f(), ce));
  MessageRef missing = korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE_ENTRY);
  ASSERT_EQ(0, missing()->AddInt32(VEXO_CUE_ENTRY_FIELD_CUE_ID, 99));
  EXPECT_FALSE(Matches(*f(), Add(list, "y", missing)));
  // Neither list entry adds to the count: the first ends at the cached subcue 11, the second names
  // a cue that does not exist.
  EXPECT_EQ(2u, f()->GetNumEvaluations());

  const DataNodeRef header(subcues()->GetChild("10"), false);
  ASSERT_TRUE(header.IsValid());
  // The header goes by its node name, so it gets the false result stored for subcue 10 while
  // matching the first cue.
  EXPECT_FALSE(Matches(*f(), header));
  EXPECT_FALSE(f()->Matches(*cue()->GetData()(), nullptr));
}

TEST_F(QueryFilterTest, OtherPayloadKindsNeverMatch) {
  MessageRef sync = korvel::GetMessageFromPool(VEXO_DB_TYPE_SYNC_MAP_DATA);
  // The what code alone turns this payload away; its contents are not decoded.
  AddSubcueNode(5, sync);
  DataNodeRef cue = AddCue(1, {5});
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter("Input", 0);
  EXPECT_FALSE(Matches(*f(), cue));
}

TEST_F(QueryFilterTest, PayloadStatingTooLargeAnInflatedSizeIsNotExamined) {
  MessageRef payload = korvel::GetMessageFromPool(0);
  uint8 block[16] = {};
  korvel::WriteLE32(block, korvel::ZLIB_CODEC_HEADER_INDEPENDENT);
  // The stated size is 16777217, one byte over the limit. The block is just 16 bytes long, so it
  // is the number that counts here, not the amount of data.
  korvel::WriteLE32(block + 4, kMaxQueryFilterPayloadSize + 1);
  ASSERT_EQ(0, payload()->AddData(korvel::GetZLibFieldName(), korvel::TYPE_CODE_RAW, block,
                                  sizeof(block)));
  AddSubcueNode(7, payload);
  DataNodeRef cue = AddCue(1, {7});
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter("Input", 0);
  EXPECT_FALSE(Matches(*f(), cue));
}

TEST_F(QueryFilterTest, CycleOfReferencesIsEvaluatedSafely) {
  // A "cue" whose node holds a cue-list entry naming itself, and a cue whose child does too.
  MessageRef self = korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE_ENTRY);
  ASSERT_EQ(0, self()->AddInt32(VEXO_CUE_ENTRY_FIELD_CUE_ID, 3));
  // Looking up cue 3 returns this same node, so the walk repeats until the depth limit ends it
  // with false.
  DataNodeRef loop = Add(cues, "3", self);
  DataNodeRef cue = Add(cues, "4", korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE));
  MessageRef back = korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE_ENTRY);
  ASSERT_EQ(0, back()->AddInt32(VEXO_CUE_ENTRY_FIELD_CUE_ID, 4));
  // The child is a cue-list entry, not a subcue entry, so the cue case skips it and never gets
  // back to cue 4.
  Add(cue, "e0", back);
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter("Input", 0);
  EXPECT_FALSE(Matches(*f(), loop));
  EXPECT_FALSE(Matches(*f(), cue));
}

TEST_F(QueryFilterTest, FilterWithoutPatternsMatchesNothing) {
  AddSubcue(10, "Input Level 1");
  DataNodeRef cue = AddCue(1, {10});
  ControlPointQueryFilterRef f = CreateControlPointQueryFilter(" ;; ", 0);
  ASSERT_TRUE(f.IsValid());
  EXPECT_EQ(0u, f()->GetPatterns().GetNumItems());
  // The payload is decoded, but with no pattern to lay against its entry the result is false.
  EXPECT_FALSE(Matches(*f(), cue));
}

}  // namespace
}  // namespace vexo
