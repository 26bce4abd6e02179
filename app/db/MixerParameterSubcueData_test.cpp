/*
 * Checks the mixer payload's archive form, its expansion to one row per address and the rebuild
 * from it, block merging, entry removal, and its texts. Payloads are mostly built with AddEntry
 * from block texts and targets, put through one operation, then compared as Describe text, so the
 * order of entries counts as much as their content. Round trips go through Archive and
 * SetFromArchive; compaction goes through SaveToExpandedTable and SetFromExpandedTable, or through
 * Simplify. Payloads and tables are local to their test. The injected allocation failures are a
 * global setting, which has to be back at 0 before anything else allocates.
 */
#include "app/db/MixerParameterSubcueData.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/db/DBTestLogCapture.h"
#include "app/db/MixerTestSupport.h"
#include "app/db/VexoDBObject.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

class MixerPayloadTest : public testing::KeywordTest {};

using testing::AddEntry;
using testing::Block;
using testing::Describe;
using testing::Float;
using testing::Int;
using testing::Target;

korvel::Message Archive(const MixerParameterSubcueData& d) {
  korvel::Message msg;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
  // failed save is therefore recorded, and the caller goes on with whatever was added to msg.
  EXPECT_EQ(0, d.SaveToArchive(msg));
  return msg;
}

TEST_F(MixerPayloadTest, EmptyPayloadArchivesAsWhatCodeAlone) {
  MixerParameterSubcueData d;
  korvel::Message msg = Archive(d);
  EXPECT_EQ(VEXO_DB_TYPE_MIXER_SETTINGS_DATA, msg.what);
  EXPECT_EQ(0u, msg.CountNames());
  MixerParameterSubcueData back;
  // The entry put in beforehand makes the final count meaningful: a read of an archive without
  // fields has to clear the list, not just add nothing to it.
  AddEntry(back, "Input Level 1", Target(Float(1)));
  EXPECT_EQ(0, back.SetFromArchive(msg));
  EXPECT_EQ(0u, back.entries.GetNumItems());
}

// The raw item is the wait time in bytes 0-3 and the fade time in bytes 4-7, both little-endian,
// then the flattened value. Its size is thus 8 plus the value's own flattened size, and reordering
// the times would break the reads at b and b + 4.
TEST_F(MixerPayloadTest, TargetItemHoldsTimesThenFlattenedValue) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-8", Target(Float(-6.0f), 1500, 250));
  AddEntry(d, "Output Level 2", Target(Float(0.0f), 0, 0, false));
  korvel::Message msg = Archive(d);
  ASSERT_EQ(2u, msg.GetNumValuesInName(MIXER_SUBCUE_FIELD_ENTRY));
  korvel::MessageRef first;
  ASSERT_EQ(0, msg.FindMessage(MIXER_SUBCUE_FIELD_ENTRY, 0, first));
  EXPECT_EQ(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, first()->what);
  const void* data = nullptr;
  uint32 n = 0;
  ASSERT_EQ(0, first()->FindData("ae_t", korvel::TYPE_CODE_RAW, 0, &data, &n));
  const uint8* b = static_cast<const uint8*>(data);
  EXPECT_EQ(8u + Float(-6.0f).FlattenedSize(), n);
  EXPECT_EQ(1500u, korvel::ReadLE32(b));
  EXPECT_EQ(250u, korvel::ReadLE32(b + 4));
  // A disabled entry has its target under "ae_d" in place of "ae_t", so the field's name carries
  // the enabled state and the bytes need no flag for it.
  korvel::MessageRef second;
  ASSERT_EQ(0, msg.FindMessage(MIXER_SUBCUE_FIELD_ENTRY, 1, second));
  EXPECT_TRUE(second()->HasName("ae_d"));
  EXPECT_FALSE(second()->HasName("ae_t"));

  MixerParameterSubcueData back;
  ASSERT_EQ(0, back.SetFromArchive(msg));
  EXPECT_EQ(Describe(d), Describe(back));
  EXPECT_TRUE(back.entries[1]()->target.hasValue);
}

// The round trip is not an exact identity for a target without a value: it returns with hasValue
// true and a value of type unset. Code that tells the two apart must look at the type, not at
// hasValue alone.
TEST_F(MixerPayloadTest, EntryWithoutValueComesBackWithUnsetValueAndHasValue) {
  MixerParameterSubcueData d;
  MixerParameterValueTarget t;
  AddEntry(d, "Input Level 1", t);
  MixerParameterSubcueData back;
  ASSERT_EQ(0, back.SetFromArchive(Archive(d)));
  ASSERT_EQ(1u, back.entries.GetNumItems());
  EXPECT_TRUE(back.entries[0]()->target.hasValue);
  EXPECT_EQ(CPV_TYPE_UNSET, back.entries[0]()->target.value.GetType());
}

// The first entry has a block but no target item, and reads as disabled with zero times. The
// second has an "ae_t" of five bytes, which makes it enabled, but is too short for the two 4-byte
// times.
TEST_F(MixerPayloadTest, MissingOrShortTargetItemsGiveDefaults) {
  korvel::Message msg(VEXO_DB_TYPE_MIXER_SETTINGS_DATA);
  korvel::MessageRef none = korvel::GetMessageFromPool(0);
  ASSERT_EQ(0, Block("Input Level 1").SaveToArchive(*none()));
  korvel::MessageRef shortItem = korvel::GetMessageFromPool(0);
  ASSERT_EQ(0, Block("Input Level 2").SaveToArchive(*shortItem()));
  // Four of these bytes would be enough for a nonzero wait time, yet waitTime is expected to be 0:
  // a short item is ignored as a whole, not read as far as it goes.
  const uint8 fiveBytes[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(0, shortItem()->AddData("ae_t", korvel::TYPE_CODE_RAW, fiveBytes, 5));
  ASSERT_EQ(0, msg.AddMessage(MIXER_SUBCUE_FIELD_ENTRY, none));
  ASSERT_EQ(0, msg.AddMessage(MIXER_SUBCUE_FIELD_ENTRY, shortItem));

  MixerParameterSubcueData d;
  ASSERT_EQ(0, d.SetFromArchive(msg));
  ASSERT_EQ(2u, d.entries.GetNumItems());
  const MixerParameterValueTarget& a = d.entries[0]()->target;
  EXPECT_FALSE(a.enabled);
  EXPECT_FALSE(a.hasValue);
  EXPECT_EQ(0u, a.waitTime);
  const MixerParameterValueTarget& b = d.entries[1]()->target;
  EXPECT_TRUE(b.enabled);
  EXPECT_FALSE(b.hasValue);
  EXPECT_EQ(0u, b.waitTime);
  EXPECT_EQ(0u, b.fadeTime);
}

TEST_F(MixerPayloadTest, UnreadableBlockKeepsItsEntryAndLogs) {
  korvel::Message msg(VEXO_DB_TYPE_MIXER_SETTINGS_DATA);
  korvel::MessageRef sub = korvel::GetMessageFromPool(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
  const uint8 lying[8] = {0xFF, 0xFF, 0, 0, 1, 0, 0, 0};  // 65535 slots in 8 bytes
  ASSERT_EQ(0, sub()->AddData("cpas", korvel::TYPE_CODE_RAW, lying, sizeof(lying)));
  // Eight bytes hold just the two times, with no value behind them. The wait of 700 must survive
  // although the block beside it can't be read, so a bad block costs neither the entry nor its
  // target.
  uint8 target[8] = {};
  korvel::WriteLE32(target, 700);
  ASSERT_EQ(0, sub()->AddData("ae_t", korvel::TYPE_CODE_RAW, target, sizeof(target)));
  ASSERT_EQ(0, msg.AddMessage(MIXER_SUBCUE_FIELD_ENTRY, sub));

  testing::DBTestLogCapture log;
  MixerParameterSubcueData d;
  ASSERT_EQ(0, d.SetFromArchive(msg));
  ASSERT_EQ(1u, d.entries.GetNumItems());
  EXPECT_EQ(700u, d.entries[0]()->target.waitTime);
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_WARNING, "does not read"));
}

// Expansion gives channels 1-4 a row at -10, then the second entry overwrites channel 3 with -20,
// leaving four rows rather than five. The rebuild makes two groups and writes the lower value
// first, so channel 3 comes ahead of the block 1-2,4 that it was cut out of.
TEST_F(MixerPayloadTest, LaterEntryWinsAnAddressAfterRebuild) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-4", Target(Float(-10)));
  AddEntry(d, "Input Level 3", Target(Float(-20)));
  MixerParameterExpandedTable table;
  ASSERT_EQ(0, d.SaveToExpandedTable(table, nullptr, nullptr));
  EXPECT_EQ(4u, table.GetNumItems());
  ASSERT_EQ(0, d.SetFromExpandedTable(table));
  EXPECT_EQ(
      "Input Level 3 = value(f)=-20.000000\n"
      "Input Level 1-2,4 = value(f)=-10.000000\n",
      Describe(d));
}

// Target takes value, wait, fade and enabled, and index 0 prints as channel 1. Channel 5 leads
// because it is disabled, despite its larger times and value. Channels 2 and 6 have equal targets
// and share an entry, ahead of channel 3's zero fade and 9 wait. Channel 4 is last: its fade of 5
// outweighs its wait of 0, since fade is compared before wait.
TEST_F(MixerPayloadTest, RebuildOrdersDisabledThenFadeWaitValue) {
  MixerParameterExpandedTable table;
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Input, kz::Level, 0), Target(Float(3), 0, 0)));
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Input, kz::Level, 1), Target(Float(1), 0, 0)));
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Input, kz::Level, 2), Target(Float(1), 9, 0)));
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Input, kz::Level, 3), Target(Float(1), 0, 5)));
  ASSERT_EQ(
      0, table.Put(ControlPointAddress(kz::Input, kz::Level, 4), Target(Float(7), 50, 50, false)));
  ASSERT_EQ(0, table.Put(ControlPointAddress(kz::Input, kz::Level, 5), Target(Float(1), 0, 0)));
  MixerParameterSubcueData d;
  ASSERT_EQ(0, d.SetFromExpandedTable(table));
  EXPECT_EQ(
      "Input Level 5 = value(f)=7.000000 w50 f50 off\n"
      "Input Level 2,6 = value(f)=1.000000\n"
      "Input Level 1 = value(f)=3.000000\n"
      "Input Level 3 = value(f)=1.000000 w9 f0\n"
      "Input Level 4 = value(f)=1.000000 w0 f5\n",
      Describe(d));
}

// Both tables hold the same 128 rows, 64 channels for each of two categories, but are filled in
// opposite orders. Two values and two fades give four distinct targets. Equal bytes show that the
// result depends on the rows alone and not on the table's iteration order.
TEST_F(MixerPayloadTest, CompactionIsDeterministicByteForByte) {
  MixerParameterExpandedTable forward;
  MixerParameterExpandedTable backward;
  for (int16 ch = 0; ch < 64; ch++) {
    const MixerParameterValueTarget t = Target(Float((ch % 3 == 0) ? -6.0f : 0.0f), 0, ch % 2);
    ASSERT_EQ(0, forward.Put(ControlPointAddress(kz::Input, kz::Level, ch), t));
    ASSERT_EQ(0, forward.Put(ControlPointAddress(kz::Output, kz::Level, ch), t));
  }
  for (int16 ch = 63; ch >= 0; ch--) {
    const MixerParameterValueTarget t = Target(Float((ch % 3 == 0) ? -6.0f : 0.0f), 0, ch % 2);
    ASSERT_EQ(0, backward.Put(ControlPointAddress(kz::Output, kz::Level, ch), t));
    ASSERT_EQ(0, backward.Put(ControlPointAddress(kz::Input, kz::Level, ch), t));
  }
  MixerParameterSubcueData a;
  MixerParameterSubcueData b;
  ASSERT_EQ(0, a.SetFromExpandedTable(forward));
  ASSERT_EQ(0, b.SetFromExpandedTable(backward));
  korvel::Message ma = Archive(a);
  korvel::Message mb = Archive(b);
  // The sizes must match before the buffers are compared; a mismatch ends the test here.
  ASSERT_EQ(ma.FlattenedSize(), mb.FlattenedSize());
  std::string fa(ma.FlattenedSize(), '\0');
  std::string fb(mb.FlattenedSize(), '\0');
  ma.Flatten(reinterpret_cast<uint8*>(&fa[0]));
  mb.Flatten(reinterpret_cast<uint8*>(&fb[0]));
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(128u, a.GetSize());
}

// Compaction writes target order, and a block rebuilt from corners keeps only the significant
// slots of its addresses (channel 1 is index 0), as the rebuild through FinalizeSets does not.
TEST_F(MixerPayloadTest, SimplifyJoinsEqualTargetsOfOneCategory) {
  // The two Input blocks at -3 join although another entry stands between them and they come in
  // reverse order. Output Level has the same target but stays apart, because only entries of one
  // category are merged. The -4 entry moves to the front as the lowest value.
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 5-8", Target(Float(-3)));
  AddEntry(d, "Output Level 1", Target(Float(-3)));
  AddEntry(d, "Input Level 1-4", Target(Float(-3)));
  AddEntry(d, "Input Level 9", Target(Float(-4)));
  ASSERT_EQ(0, d.Simplify());
  EXPECT_EQ(
      "Input Level 9 = value(f)=-4.000000\n"
      "Input Level 1-8 = value(f)=-3.000000\n"
      "Output Level = value(f)=-3.000000\n",
      Describe(d));
}

// The blocks cover (1,1), (1,2) and (1,1), (2,1), which is three distinct addresses. A box around
// both would also take in (2,2), the zero-based (1, 1) checked at the end, and would store a
// target for an address nobody set.
TEST_F(MixerPayloadTest, SimplifyNeverGainsAddressesFromOverlappingBlocks) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Aux Level 1 1-2", Target(Float(-3)));
  AddEntry(d, "Input Aux Level 1-2 1", Target(Float(-3)));
  ASSERT_EQ(0, d.Simplify());
  MixerParameterExpandedTable table;
  ASSERT_EQ(0, d.SaveToExpandedTable(table, nullptr, nullptr));
  EXPECT_EQ(3u, table.GetNumItems());
  EXPECT_FALSE(table.ContainsKey(ControlPointAddress(kz::Input, kz::Aux, kz::Level, 1, 1)));
}

TEST_F(MixerPayloadTest, SimplifyKeepsWildcardEntries) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level *", Target(Float(-3)));
  AddEntry(d, "Input Level 1", Target(Float(-3)));
  ASSERT_EQ(0, d.Simplify());
  EXPECT_EQ(2u, d.entries.GetNumItems());
  // The sum finds the one wildcard without depending on which of the two entries sorts first.
  EXPECT_EQ(1u, d.entries[0]()->addresses.GetNumWildcards() +
                    d.entries[1]()->addresses.GetNumWildcards());
}

// Without a lookup a wildcard block is skipped and the call still returns 0, with the flag left
// false. Rebuilding from such a table would lose the wildcard entry, so a caller that must keep it
// can't rely on the status.
TEST_F(MixerPayloadTest, ExpansionWithoutLookupDropsWildcardEntries) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level *", Target(Float(-3)));
  AddEntry(d, "Input Level 2", Target(Float(-3)));
  MixerParameterExpandedTable table;
  bool expanded = false;
  ASSERT_EQ(0, d.SaveToExpandedTable(table, nullptr, &expanded));
  EXPECT_EQ(1u, table.GetNumItems());
  EXPECT_FALSE(expanded);
}

TEST_F(MixerPayloadTest, MergeSetsJoinsBlocksInAnyOrderAndCapsAllPairs) {
  MixerParameterBlockTable table;
  // Blocks 0 and 2 can join but are not neighbours, so this needs the all-pairs pass. The merged
  // block stays under key 0 and key 2 is removed.
  ASSERT_EQ(0, table.Put(0, Block("Input Level 1-2")));
  ASSERT_EQ(0, table.Put(1, Block("Output Level 1")));
  ASSERT_EQ(0, table.Put(2, Block("Input Level 3-4")));
  MixerParameterSubcueData::MergeSets(table);
  ASSERT_EQ(2u, table.GetNumItems());
  EXPECT_STREQ("Input Level 1-4", (table.GetValue(0)->ToString(true, true)).Cstr());

  MixerParameterBlockTable big;
  for (uint32 i = 0; i <= kMaxAllPairsMergeBlocks; i++) {
    // Diagonal points of a two-index kind: no two of them make a box.
    const int16 ch = static_cast<int16>(i + 1);
    // The loop's <= makes 4097 blocks, one over the limit. Joining (1,1) with (2,2) would need
    // (1,2) and (2,1) as well, so the count must stay the same and the logged warning is what
    // shows that the all-pairs pass was left out.
    ASSERT_EQ(0, big.Put(i, IndexedBlockAddressSet(
                                ControlPointAddress(kz::Input, kz::Aux, kz::Level, ch, ch))));
  }
  testing::DBTestLogCapture log;
  MixerParameterSubcueData::MergeSets(big);
  EXPECT_EQ(kMaxAllPairsMergeBlocks + 1, big.GetNumItems());
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_WARNING, "merging neighbours only"));
}

TEST_F(MixerPayloadTest, SortRemoveAndPrefixRemoval) {
  MixerParameterSubcueData d;
  AddEntry(d, "Output Level 1", Target(Float(1)));
  AddEntry(d, "Input Level 2", Target(ControlPointValue()));
  AddEntry(d, "Input Mute 1", Target(Float(1)));
  d.SortEntries();
  EXPECT_EQ(kz::Input, d.entries[0]()->addresses.GetFirstAddress()[0]);
  EXPECT_EQ(kz::Output, d.entries[2]()->addresses.GetFirstAddress()[0]);

  // The copies share entries with d but have their own lists, so removing from them leaves d with
  // its three entries for the prefix checks below.
  MixerParameterSubcueData unsetRemoved(d);
  ASSERT_EQ(0, unsetRemoved.RemoveEntriesAux(true));
  EXPECT_EQ(2u, unsetRemoved.entries.GetNumItems());
  MixerParameterSubcueData setRemoved(d);
  ASSERT_EQ(0, setRemoved.RemoveEntriesAux(false));
  EXPECT_EQ(1u, setRemoved.entries.GetNumItems());

  ASSERT_EQ(0, d.RemoveMatchingEntries(Block("Input")));
  EXPECT_EQ(1u, d.entries.GetNumItems());
  // This prefix has one slot more than the remaining entry's block, so it matches nothing.
  // Removing nothing still counts as success.
  ASSERT_EQ(0, d.RemoveMatchingEntries(Block("Output Level 1 1")));
  EXPECT_EQ(1u, d.entries.GetNumItems());
}

// The grammar gives Input Level one index. The short block gets a slot of 0, shown as channel 1;
// the long one loses 7 and 9 from the end and keeps its 2.
TEST_F(MixerPayloadTest, ProperIndexCountPadsAndTrims) {
  IndexedBlockAddressSet shortBlock = Block("Input Level");
  ASSERT_EQ(0, MixerParameterSubcueData::EnsureProperIndexCount(shortBlock));
  EXPECT_STREQ("Input Level 1", (shortBlock.ToString(true, true)).Cstr());
  IndexedBlockAddressSet longBlock = Block("Input Level 2 7 9");
  ASSERT_EQ(0, MixerParameterSubcueData::EnsureProperIndexCount(longBlock));
  EXPECT_STREQ("Input Level 2", (longBlock.ToString(true, true)).Cstr());
}

TEST_F(MixerPayloadTest, TextsShowTimesAndDisabled) {
  // Level has wait and fade times and Mute has none, so the same times give text for one address
  // and an empty string for the other. Stored milliseconds are shown as seconds, 1500 as 1.50.
  const ControlPointAddress level(kz::Input, kz::Level, 0);
  const ControlPointAddress mute(kz::Input, kz::Mute, 0);
  EXPECT_STREQ(" wt=1.50s",
               (MixerParameterValueTarget::TimeString(&level, kz::WaitTime, 1500, "wt")).Cstr());
  EXPECT_STREQ("", (MixerParameterValueTarget::TimeString(&mute, kz::WaitTime, 1500, "wt")).Cstr());
  MixerParameterValueTarget timesOnly;
  EXPECT_STREQ("", (timesOnly.ToString(&mute)).Cstr());
  EXPECT_STREQ(" (wt=0.00s ft=0.00s)", (timesOnly.ToString(&level)).Cstr());
  const MixerParameterValueTarget off = Target(Float(-3.5f), 1000, 2000, false);
  EXPECT_STREQ("-3.5dB (wt=1.00s ft=2.00s (DISABLED))", (off.ToString(&level)).Cstr());

  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-2", off);
  EXPECT_STREQ("  Input Level 1-2 -> -3.5dB (wt=1.00s ft=2.00s (DISABLED))\n",
               (d.ToString(2)).Cstr());
}

// Compacting by times ignores values, so -3 and -9 fall into one block, 1-8, which supplies the
// title. The wait of 100 on channel 9 makes a second group and the title becomes empty. The last
// check shows that the compaction leaves the payload's own entries alone.
TEST_F(MixerPayloadTest, SuggestedTitleNeedsOneTimeGroup) {
  MixerParameterSubcueData d;
  AddEntry(d, "Input Level 1-4", Target(Float(-3)));
  AddEntry(d, "Input Level 5-8", Target(Float(-9)));
  EXPECT_STREQ("Input 1-8 Level", (d.GetSuggestedTitle()).Cstr());
  AddEntry(d, "Input Level 9", Target(Float(-9), 100));
  EXPECT_STREQ("", (d.GetSuggestedTitle()).Cstr());
  EXPECT_EQ(3u, d.entries.GetNumItems());
}

TEST_F(MixerPayloadTest, OutOfMemoryWhileReadingFailsAndLeavesThePayloadUnchanged) {
  MixerParameterSubcueData source;
  AddEntry(source, "Input Level 1-8", Target(Float(-6.0f), 1500, 250));
  AddEntry(source, "Output Level 2", Target(Float(0.0f)));
  AddEntry(source, "Input Mute 3", Target(Int(1)));
  const korvel::Message msg = Archive(source);
  int failures = 0;
  // The walk stops at the first failed read: once the failures outlast the entries, every
  // later count fails the same way.
  for (uint32 n = 1; n <= 64 && failures == 0; n++) {
    MixerParameterSubcueData d;
    // Channel 7 of Output Level is not in the source, so a list that was cleared or partly
    // replaced can't be mistaken for an unchanged one.
    AddEntry(d, "Output Level 7", Target(Float(3.0f)));
    const std::string before = Describe(d);
    korvel::SetFailingAllocations(n);
    const status_t r = d.SetFromArchive(msg);
    // Injection ends before the checks, since Describe and gtest's own messages need memory too.
    korvel::SetFailingAllocations(0);
    if (r == korvel::B_NO_ERROR) {
      // A return of 0 has to mean that every entry was read in full; a shortened list reported as
      // success would fail here.
      EXPECT_EQ(Describe(source), Describe(d)) << n;
    } else {
      failures++;
      EXPECT_EQ(before, Describe(d)) << n;
    }
  }
  // Guards against a loop that proves nothing: if no count up to 64 made the read fail, the
  // unchanged-payload check would never have run.
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace vexo
