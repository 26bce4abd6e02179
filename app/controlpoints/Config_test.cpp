/*
 * Checks the configuration mapping through its archive form, its lookups, range merging, value
 * range unpacking and the trip inside a control point value. Tests that need a full mapping take
 * it from MakeConfig, which fills all four tables in unsorted order so that a lost order shows up.
 * The tests of entry names and pair numbering write the archive messages by hand instead, because
 * a mapping saved normally would not contain such entries.
 */
#include "app/controlpoints/Config.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/controlpoints/IndexRangeTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

// Uses EXPECT because the ASSERT macros need a function returning void. A failed allocation is
// therefore reported and the invalid reference still goes to the caller.
korvel::MessageRef NewMessage(uint32 what) {
  korvel::MessageRef m = korvel::GetMessageFromPool(what);
  EXPECT_TRUE(m.IsValid());
  return m;
}

// A configuration with entries in every table, in an order that is not sorted.
ConfigRef MakeConfig() {
  ConfigRef c(new Config);
  EXPECT_EQ(0, c->GetSingleMappings().Put(CPA(kInput), MakeSet({{0, 47}})));
  // A key with an empty set differs from an absent key: the category is known but has no indices.
  // The round trip test relies on this entry to cover the special archive form.
  EXPECT_EQ(0, c->GetSingleMappings().Put(CPA(kAux), MakeSet({})));
  // Neither sorted nor adjacent: index 2 is left out, so merging must keep two ranges here.
  EXPECT_EQ(0, c->GetSingleMappings().Put(CPA(kAux, kType), MakeSet({{3, 3}, {0, 1}})));
  DoubleMappingRef d(new DoubleMapping);
  EXPECT_EQ(0, d->Put(MakeSet({{4, 7}}), MakeSet({{1, 2}})));
  EXPECT_EQ(0, d->Put(MakeSet({{0, 3}}), MakeSet({{0, 0}})));
  EXPECT_EQ(0, c->GetDoubleMappings().Put(CPA(kInput, kAux), d));
  korvel::MessageRef label = NewMessage(11);
  EXPECT_EQ(0, label->AddString("text", "Stage"));
  EXPECT_EQ(0, c->GetSingleValueRangeMappings().Put(CPA(kInput, -1), label));
  DoubleValueRangeMappingRef v(new DoubleValueRangeMapping);
  EXPECT_EQ(0, v->Put(MakeSet({{0, 3}}), NewMessage(1)));
  EXPECT_EQ(0, v->Put(MakeSet({{4, 5}}), NewMessage(2)));
  EXPECT_EQ(0, c->GetDoubleValueRangeMappings().Put(CPA(kAux, kType), v));
  return c;
}

TEST(Config, ArchiveRoundTripKeepsEveryTableInOrder) {
  const ConfigRef original = MakeConfig();
  korvel::Message archive;
  ASSERT_EQ(0, original->SaveToArchive(archive));
  korvel::MessageRef single;
  ASSERT_EQ(0, archive.FindMessage("single", 0, single));
  EXPECT_TRUE(single->HasName("-112 -38"));
  bool emptyFlag = false;
  EXPECT_EQ(0, single->FindBool("-112", 0, emptyFlag));  // an empty set travels as true

  Config back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back.GetSingleMappings() == original->GetSingleMappings());
  ASSERT_EQ(3u, back.GetSingleMappings().GetNumItems());
  // Positions are checked as well as contents: Input was put in before Aux and has to come back in
  // front of it.
  EXPECT_EQ(CPA(kInput), *back.GetSingleMappings().GetKeyAt(0));
  EXPECT_EQ(CPA(kAux), *back.GetSingleMappings().GetKeyAt(1));
  EXPECT_TRUE(back.GetSingleMapping(CPA(kAux))->IsEmpty());

  const DoubleMappingRef d = back.GetDoubleMapping(CPA(kInput, kAux));
  ASSERT_TRUE(d.IsValid());
  // The user-friendly text counts from 1, so the stored pair 4-7 to 1-2 prints as (5-8)->(2-3). It
  // comes first because it was put in first.
  EXPECT_STREQ("(5-8)->(2-3) (1-4)->(1)", d->ToString(true).Cstr());

  const korvel::MessageRef* label = back.GetSingleValueRangeMappings().GetValue(CPA(kInput, -1));
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(11u, (*label)->what);

  const DoubleValueRangeMappingRef* v =
      back.GetDoubleValueRangeMappings().GetValue(CPA(kAux, kType));
  ASSERT_NE(nullptr, v);
  ASSERT_EQ(2u, (*v)->GetNumItems());
  EXPECT_EQ(MakeSet({{0, 3}}), *(*v)->GetKeyAt(0));
  // The second key is looked up by an equal set built afresh, so a decoded key must be found by
  // its value.
  EXPECT_EQ(2u, (*(*v)->GetValue(MakeSet({{4, 5}})))->what);
}

TEST(Config, ArchiveWithoutSubMessagesGivesAnEmptyMapping) {
  Config c;
  ASSERT_EQ(0, c.SetFromArchive(korvel::Message(5)));
  EXPECT_EQ(nullptr, c.GetSingleMapping(CPA(kInput)));
  EXPECT_FALSE(c.GetDoubleMapping(CPA(kInput)).IsValid());
  // Reading replaces what was there.
  korvel::Message archive;
  ASSERT_EQ(0, MakeConfig()->SaveToArchive(archive));
  ASSERT_EQ(0, c.SetFromArchive(archive));
  // The tables are full at this point. An archive without sub-messages has to empty them, not
  // leave the earlier entries standing.
  ASSERT_EQ(0, c.SetFromArchive(korvel::Message()));
  EXPECT_EQ(0u, c.GetSingleMappings().GetNumItems());
  EXPECT_EQ(0u, c.GetDoubleValueRangeMappings().GetNumItems());
}

TEST(Config, EntryNamesParseAsNumbersOnly) {
  // With keywords as the default translator, "Input" would be a valid address text. The entry must
  // still be skipped, which shows that names are read without the default translator.
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  korvel::MessageRef single = NewMessage(0);
  ASSERT_EQ(0, single->AddInt32("Input", 5));
  // One range packed into 32 bits: the low half holds the first index and the high half the last,
  // so 0x00030001 reads as 1 to 3.
  ASSERT_EQ(0, single->AddInt32("-114", 0x00030001));
  ASSERT_EQ(0, single->AddString("-113", "not ranges"));
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddMessage("single", single));
  Config c;
  ASSERT_EQ(0, c.SetFromArchive(archive));
  // "Input" is gone, but "-113" stays: its name parses, and the string value that holds no ranges
  // leaves it with an empty set.
  EXPECT_EQ(2u, c.GetSingleMappings().GetNumItems());
  ASSERT_NE(nullptr, c.GetSingleMapping(CPA(kInput)));
  EXPECT_EQ(MakeSet({{1, 3}}), *c.GetSingleMapping(CPA(kInput)));
  EXPECT_TRUE(c.GetSingleMapping(CPA(-113))->IsEmpty());
}

TEST(Config, DoublePairsStopAtTheFirstMissingIndex) {
  korvel::MessageRef pairs = NewMessage(0);
  // Writes the pairs f0/t0, f1/t1 and f3/t3, leaving a gap at 2.
  for (const char* i : {"0", "1", "3"}) {
    ASSERT_EQ(0,
              MakeSet({{i[0] - '0', i[0] - '0'}}).SaveToArchive(korvel::String("f") + i, *pairs));
    ASSERT_EQ(0, MakeSet({{9, 9}}).SaveToArchive(korvel::String("t") + i, *pairs));
  }
  korvel::MessageRef dbl = NewMessage(0);
  ASSERT_EQ(0, dbl->AddMessage("-114", pairs));
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddMessage("double", dbl));
  Config c;
  ASSERT_EQ(0, c.SetFromArchive(archive));
  const DoubleMappingRef d = c.GetDoubleMapping(CPA(kInput));
  ASSERT_TRUE(d.IsValid());
  // Pairs 0 and 1 are read. The search ends at the missing index 2, so pair 3 is never reached
  // although it is present.
  EXPECT_EQ(2u, d->GetNumItems());
}

TEST(Config, DoubleMappingReferenceOutlivesItsConfiguration) {
  DoubleMappingRef kept;
  {
    ConfigRef c = MakeConfig();
    kept = c->GetDoubleMapping(CPA(kInput, kAux));
    EXPECT_FALSE(c->GetDoubleMapping(CPA(kAux)).IsValid());
  }
  ASSERT_TRUE(kept.IsValid());
  // The block's end dropped the configuration and with it the table's reference, so kept is the
  // sole owner left.
  EXPECT_EQ(1, kept->GetRefCount());
  EXPECT_EQ(2u, kept->GetNumItems());
}

TEST(Config, MergingJoinsSingleAndDoubleMappingRanges) {
  ConfigRef c = MakeConfig();
  // 4-6 and 0-3 touch without overlapping and stand in reverse order, yet they must become the
  // single range 0-6.
  ASSERT_EQ(0, c->GetSingleMappings().Put(CPA(kLevel), MakeSet({{4, 6}, {0, 3}})));
  c->MergeRedundantRanges();
  EXPECT_EQ(MakeSet({{0, 6}}), *c->GetSingleMapping(CPA(kLevel)));
  EXPECT_EQ(MakeSet({{0, 1}, {3, 3}}), *c->GetSingleMapping(CPA(kAux, kType)));
  // Ranges are joined inside one set, not across pairs: 1-4 and 5-8 are adjacent but lead to
  // different targets, so both pairs remain.
  EXPECT_STREQ("(5-8)->(2-3) (1-4)->(1)",
               c->GetDoubleMapping(CPA(kInput, kAux))->ToString(true).Cstr());
}

TEST(Config, UnpackingValueRangesUnitesTheirKeysFirst) {
  DoubleValueRangeMapping m;
  ASSERT_EQ(0, m.Put(MakeSet({{0, 3}}), NewMessage(1)));
  // Overlaps the first key at 2 and 3. The two keys name eight indices in total but only six
  // different ones, which is the count expected below.
  ASSERT_EQ(0, m.Put(MakeSet({{2, 5}}), NewMessage(2)));
  korvel::Queue<int16> values;
  ASSERT_EQ(0, m.UnpackRanges(values));
  ASSERT_EQ(6u, values.GetNumItems());
  for (uint32 i = 0; i < 6; i++) EXPECT_EQ(static_cast<int16>(i), values[i]);

  IndexValueTable table;
  ASSERT_EQ(0, m.UnpackRanges(table));
  EXPECT_EQ(6u, table.GetNumItems());
  // The table holds untyped pointers to message references, so each must be cast back to exactly
  // that type before use.
  const korvel::MessageRef* third = static_cast<const korvel::MessageRef*>(*table.GetValue(3));
  EXPECT_EQ(2u, (*third)->what);  // a value in both keys ends with the later one
  const korvel::MessageRef* first = static_cast<const korvel::MessageRef*>(*table.GetValue(0));
  EXPECT_EQ(1u, (*first)->what);
}

TEST(Config, TravelsInsideAConfigurationValue) {
  ControlPointValue v;
  v.SetConfig(MakeConfig());
  std::vector<uint8> bytes(v.FlattenedSize());
  v.Flatten(bytes.data());
  ControlPointValue back;
  ASSERT_EQ(0, back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  ASSERT_TRUE(back.GetConfig().IsValid());
  EXPECT_TRUE(back.GetConfig()->GetSingleMappings() == v.GetConfig()->GetSingleMappings());
  // Equal tables in a different object: decoding built its own mapping and does not share the
  // sender's.
  EXPECT_NE(back.GetConfig().GetItemPointer(), v.GetConfig().GetItemPointer());
}

}  // namespace
}  // namespace vexo
