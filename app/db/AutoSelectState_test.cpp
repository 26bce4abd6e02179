/*
 * Tests the auto-select table through its text form, its archive form, the recall command and the
 * Select addresses built from it. Most cases fill a state from 1-based text or from sets made by a
 * small helper, convert it, and compare rows, order and wording. Several pin down the difference
 * between a wildcard set, a None set and a row that is absent, since these look alike but select
 * different channels. Others feed incomplete or unreadable archives and expect success with fewer
 * rows.
 */
#include "app/db/AutoSelectState.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointAddressList.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/db/MixerTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

// Adds nothing to its base and gives the tests below their suite name.
class AutoSelectStateTest : public testing::KeywordTest {};

// Parses 1-based text into a set owned by the returned reference. Here "" gives the wildcard and
// "none" the None set. A parse error is recorded as a test failure, but the set is still returned.
IndexRangeSetRef Set(const char* text) {
  IndexRangeSetRef s(new IndexRangeSet);
  EXPECT_EQ(0, s()->FromString(text, true));
  return s;
}

TEST_F(AutoSelectStateTest, TextFormReadsAndWritesCategoriesWithOneBasedIndices) {
  AutoSelectState s;
  s.SetAutoSelectsFromString("Input 1-8,12; Output 3");
  ASSERT_EQ(2u, s.autoSelects.GetNumItems());
  const IndexRangeSetRef* in = s.autoSelects.GetValue(ControlPointAddress(kz::Input));
  ASSERT_NE(nullptr, in);
  // With false as its second argument ToString shows the stored 0-based values, so the typed
  // 1-8,12 appears as 0-7,11.
  EXPECT_STREQ("0-7,11", ((*in)()->ToString(true, false)).Cstr());
  EXPECT_STREQ("Input 1-8,12; Output 3", (s.SaveAutoSelectsToString()).Cstr());
}

TEST_F(AutoSelectStateTest, TextItemsWithoutCategoryOrIndicesAreSkipped) {
  const struct {
    const char* text;
    // Extra separators produce no rows, "3-4" lacks a category, "Input" lacks indices, and two
    // items for Input share a single row.
    uint32 rows;
  } cases[] = {{";;Input 2;", 1}, {"3-4", 0}, {"Input", 0}, {"", 0}, {"Input 2; Input 5", 1}};
  for (const auto& c : cases) {
    AutoSelectState s;
    s.SetAutoSelectsFromString(c.text);
    EXPECT_EQ(c.rows, s.autoSelects.GetNumItems()) << c.text;
  }
}

// Input 5 replaces the set in the first row and does not move behind Output, so consoles and
// editors see a stable order.
TEST_F(AutoSelectStateTest, LaterItemForSameCategoryKeepsFirstPosition) {
  AutoSelectState s;
  s.SetAutoSelectsFromString("Input 2; Output 1; Input 5");
  ASSERT_EQ(2u, s.autoSelects.GetNumItems());
  EXPECT_EQ(ControlPointAddress(kz::Input), *s.autoSelects.GetKeyAt(0));
  EXPECT_STREQ("Input 5; Output 1", (s.SaveAutoSelectsToString()).Cstr());
}

TEST_F(AutoSelectStateTest, WildcardRowIsDroppedFromTextButKeptInArchive) {
  AutoSelectState s;
  s.SetAutoSelectsFromString("Input *");
  ASSERT_EQ(1u, s.autoSelects.GetNumItems());
  // "Input *" is stored as a row whose set has no ranges, which is why the text below comes out
  // empty although the table has one row.
  EXPECT_TRUE((*s.autoSelects.GetValue(ControlPointAddress(kz::Input)))()->IsEmpty());
  EXPECT_STREQ("", (s.SaveAutoSelectsToString()).Cstr());

  korvel::Message msg;
  ASSERT_EQ(0, s.SaveToArchive(msg));
  korvel::String v;
  // The row is archived as an empty string. Reading it back must give one wildcard row, not an
  // empty table.
  ASSERT_EQ(0, msg.FindString("v", 0, v));
  EXPECT_STREQ("", (v).Cstr());
  AutoSelectState back;
  ASSERT_EQ(0, back.SetFromArchive(msg));
  ASSERT_EQ(1u, back.autoSelects.GetNumItems());
  EXPECT_TRUE((*back.autoSelects.GetValue(ControlPointAddress(kz::Input)))()->IsEmpty());
}

TEST_F(AutoSelectStateTest, EmptyTableAddsNoFieldsAndRecallsWhatCodeZero) {
  AutoSelectState s;
  // The nonzero what code and the empty field list make msg a plain target: saving an empty table
  // must add no field to it.
  korvel::Message msg(1234);
  ASSERT_EQ(0, s.SaveToArchive(msg));
  EXPECT_EQ(0u, msg.CountNames());
  // Deflating is requested on purpose: the empty table returns its plain message before that step
  // is reached.
  korvel::MessageRef cmd = s.GenerateRecallAutoSelectsMessage(true);
  ASSERT_TRUE(cmd.IsValid());
  EXPECT_EQ(0u, cmd()->what);
  EXPECT_EQ(0u, cmd()->CountNames());
}

TEST_F(AutoSelectStateTest, ArchiveRoundTripKeepsOrderAndNoneSet) {
  AutoSelectState s;
  ASSERT_EQ(0, s.autoSelects.Put(ControlPointAddress(kz::Output), Set("3,5")));
  ASSERT_EQ(0, s.autoSelects.Put(ControlPointAddress(kz::Input), Set("none")));
  korvel::Message msg;
  ASSERT_EQ(0, s.SaveToArchive(msg));
  korvel::String v;
  // Output was put first, so value 1 belongs to Input. "None" must differ from "", or a row
  // selecting no channel would read back as every channel.
  ASSERT_EQ(0, msg.FindString("v", 1, v));
  EXPECT_STREQ("None", (v).Cstr());
  AutoSelectState back;
  ASSERT_EQ(0, back.SetFromArchive(msg));
  ASSERT_EQ(2u, back.autoSelects.GetNumItems());
  EXPECT_EQ(ControlPointAddress(kz::Output), *back.autoSelects.GetKeyAt(0));
  EXPECT_TRUE((*back.autoSelects.GetValue(ControlPointAddress(kz::Input)))()->IsNoneSet());
  // The set was given as "3,5" in 1-based text, which is 2 and 4 when counted from 0.
  EXPECT_STREQ("2,4", (*back.autoSelects.GetValue(ControlPointAddress(kz::Output)))()
                          ->ToString(true, false)
                          .Cstr());
}

// Strings pair with addresses by position, so Input and Output get sets while Bus, the third
// address, has no string and is skipped.
TEST_F(AutoSelectStateTest, ThreeAddressesWithTwoStringsGiveTwoRows) {
  korvel::Queue<ControlPointAddress> keys;
  ASSERT_EQ(0, keys.AddTail(ControlPointAddress(kz::Input)));
  ASSERT_EQ(0, keys.AddTail(ControlPointAddress(kz::Output)));
  ASSERT_EQ(0, keys.AddTail(ControlPointAddress(kz::Bus)));
  korvel::Message msg;
  ASSERT_EQ(0, AddControlPointAddressesToMessage(keys, msg));
  ASSERT_EQ(0, msg.AddString("v", korvel::String("1")));
  ASSERT_EQ(0, msg.AddString("v", korvel::String("2")));
  AutoSelectState s;
  ASSERT_EQ(0, s.SetFromArchive(msg));
  EXPECT_EQ(2u, s.autoSelects.GetNumItems());
  EXPECT_FALSE(s.autoSelects.ContainsKey(ControlPointAddress(kz::Bus)));
}

TEST_F(AutoSelectStateTest, UnreadableAddressListLeavesTableEmpty) {
  korvel::Message msg;
  const uint8 lying[8] = {0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01, 0x02, 0x03};  // count far too big
  ASSERT_EQ(0, msg.AddData("a_n", korvel::TYPE_CODE_RAW, lying, sizeof(lying)));
  ASSERT_EQ(0, msg.AddString("v", korvel::String("1")));
  AutoSelectState s;
  // The state starts with a row, so the final count of 0 shows that the old table was cleared and
  // not merely left unfilled.
  s.SetAutoSelectsFromString("Input 1");
  // An unreadable address list still returns 0.
  EXPECT_EQ(0, s.SetFromArchive(msg));
  EXPECT_EQ(0u, s.autoSelects.GetNumItems());
}

TEST_F(AutoSelectStateTest, RecallCommandCarriesArchiveFieldsAndDeflatesKeepingWhatCode) {
  AutoSelectState s;
  s.SetAutoSelectsFromString("Input 1-8; Output 3");
  korvel::MessageRef plain = s.GenerateRecallAutoSelectsMessage(false);
  ASSERT_TRUE(plain.IsValid());
  EXPECT_EQ(RECALL_AUTO_SELECTS_COMMAND_CODE, plain()->what);
  EXPECT_TRUE(plain()->HasName("a_n"));
  EXPECT_EQ(2u, plain()->GetNumValuesInName("v"));

  korvel::MessageRef deflated = s.GenerateRecallAutoSelectsMessage(true);
  ASSERT_TRUE(deflated.IsValid());
  EXPECT_EQ(RECALL_AUTO_SELECTS_COMMAND_CODE, deflated()->what);
  EXPECT_TRUE(deflated()->HasName("_zlib"));
  // Inflating must bring back the same what code and fields as the command built without
  // deflating, so both forms carry the same rows.
  korvel::MessageRef inflated = korvel::InflateMessage(deflated);
  ASSERT_TRUE(inflated.IsValid());
  EXPECT_EQ(*plain(), *inflated());
}

// Covers both overloads: the table of shared sets and the table holding sets by value.
TEST_F(AutoSelectStateTest, SingleMappingsBecomeSelectBlocks) {
  AutoSelectTable table;
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Input), Set("1-8")));
  // An empty text makes this the wildcard row, to be kept as a wildcard slot in its block.
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Output), Set("")));
  ControlPointAddressSetRef set = GetAddressSetFromSingleMappings(table);
  ASSERT_TRUE(set.IsValid());
  const MultiAddressSet* multi = static_cast<const MultiAddressSet*>(set());
  ASSERT_EQ(2u, multi->GetMembers().GetNumItems());
  const IndexedBlockAddressSet* in =
      static_cast<const IndexedBlockAddressSet*>(multi->GetMembers()[0]());
  EXPECT_STREQ("Input Select 1-8", (in->ToString(true, true)).Cstr());
  const IndexedBlockAddressSet* out =
      static_cast<const IndexedBlockAddressSet*>(multi->GetMembers()[1]());
  EXPECT_EQ(1u, out->GetNumWildcards());
  // The 8 addresses come from Input 1-8; the Output block with its wildcard adds nothing to the
  // size.
  EXPECT_EQ(8u, set()->GetSize());

  korvel::Hashtable<ControlPointAddress, IndexRangeSet> plain;
  // The temporary reference lives until Put returns, which is long enough because this table
  // stores the set itself.
  ASSERT_EQ(0, plain.Put(ControlPointAddress(kz::Bus), *Set("2")()));
  ControlPointAddressSetRef fromPlain = GetAddressSetFromSingleMappings(plain);
  ASSERT_TRUE(fromPlain.IsValid());
  EXPECT_EQ(1u, fromPlain()->GetSize());
}

}  // namespace
}  // namespace vexo
