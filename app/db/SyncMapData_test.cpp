/*
 * Checks that sync-map entries and their payload come back from an archive as they went in, that
 * fields an archive lacks fall back to defaults, and that the text forms match exactly. The
 * reading tests mostly start from an object already holding other values, so a field the read
 * fails to reset shows up as a stale value. MakeEntry supplies these filled entries, and
 * comparison with a second, identically built entry stands in for checking field by field. One
 * test makes allocations fail during a read and expects the old payload to survive.
 */
#include "app/db/SyncMapData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// Map, bus, duration, repetition, rotation and level values all differ from the defaults, so a
// lost field breaks equality. The entry stays enabled; a test that needs it disabled sets that
// itself. Equal arguments give equal entries, which lets tests rebuild the expected value instead
// of keeping it.
SyncMapEntry MakeEntry(int32 time, int32 trajectory) {
  SyncMapEntry e;
  e.time = time;
  e.trajectoryID = trajectory;
  e.mapIDs[0] = 2;
  e.mapIDs[1] = 5;
  e.bus = 7;
  e.duration = 90;
  e.repetitions = 0;
  e.shaping[SYNC_MAP_SHAPING_ROTATION] = 45.0f;
  e.shaping[SYNC_MAP_SHAPING_LEVEL] = 0.5f;
  return e;
}

TEST(SyncMapEntry, DefaultEntryArchivesEveryKeyButTheEnabledFlag) {
  const SyncMapEntry entry;
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  EXPECT_FALSE(archive.HasName("sme_act"));
  const float shaping[] = {1, 1, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(8u, archive.GetNumValuesInName("sme_var", korvel::TYPE_CODE_FLOAT));
  for (uint32 i = 0; i < 8; i++) {
    // The start values here and below (-9, 9, 99) differ from what is expected, so a find that
    // reports success without storing anything is caught.
    float v = -9.0f;
    ASSERT_EQ(0, archive.FindFloat("sme_var", i, v));
    EXPECT_EQ(shaping[i], v) << i;
  }
  int32 map0 = 9, map1 = 9;
  ASSERT_EQ(0, archive.FindInt32("sme_map", 0, map0));
  ASSERT_EQ(0, archive.FindInt32("sme_map", 1, map1));
  EXPECT_EQ(0, map0);
  EXPECT_EQ(-1, map1);
  const struct {
    const char* name;
    int32 value;
  } ints[] = {{"sme_dur", -1}, {"sme_rep", 1}, {"sme_time", 0}, {"sme_traj", 0}};
  for (const auto& f : ints) {
    int32 v = 99;
    ASSERT_EQ(0, archive.FindInt32(f.name, v)) << f.name;
    EXPECT_EQ(f.value, v) << f.name;
  }
  int16 bus = 9;
  ASSERT_EQ(0, archive.FindInt16("sme_bus", bus));
  EXPECT_EQ(0, bus);
  // Reading into a filled entry shows that the archive's default values really overwrite what was
  // there.
  SyncMapEntry back = MakeEntry(5, 6);
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_TRUE(back == entry);
}

TEST(SyncMapEntry, EveryFieldRoundTripsThroughTheFlattenedForm) {
  // Flattening to bytes and back also covers the wire form, not just the Message in memory. The
  // buffer must have FlattenedSize() bytes before Flatten() writes into it.
  SyncMapEntry entry = MakeEntry(108000, 3);
  entry.enabled = false;
  korvel::Message archive;
  ASSERT_EQ(0, entry.SaveToArchive(archive));
  bool act = true;
  ASSERT_EQ(0, archive.FindBool("sme_act", act));
  EXPECT_FALSE(act);
  korvel::ByteBuffer flat;
  ASSERT_EQ(0, flat.SetNumBytes(archive.FlattenedSize(), false));
  archive.Flatten(flat.GetData());
  korvel::Message received;
  ASSERT_EQ(0, received.Unflatten(flat.GetData(), flat.GetSize()));
  SyncMapEntry back;
  ASSERT_EQ(0, back.SetFromArchive(received));
  EXPECT_TRUE(back == entry);
  EXPECT_FALSE(back.enabled);
}

// Three of the eight shaping floats are present, so items 0 to 2 become 2, 3, 4 and items 3 to 7
// stay 0, 0, 0, 0, 1. A key of the wrong type counts as missing: bus 12 and time 30 are both
// ignored and read as 0.
TEST(SyncMapEntry, MissingOrMistypedKeysKeepTheirDefaults) {
  korvel::Message archive;
  ASSERT_EQ(0, archive.AddFloat("sme_var", 2.0f));
  ASSERT_EQ(0, archive.AddFloat("sme_var", 3.0f));
  ASSERT_EQ(0, archive.AddFloat("sme_var", 4.0f));
  ASSERT_EQ(0, archive.AddInt32("sme_bus", 12));   // int32 instead of int16
  ASSERT_EQ(0, archive.AddInt32("sme_map", 8));    // item 1 missing
  ASSERT_EQ(0, archive.AddInt16("sme_time", 30));  // int16 instead of int32
  ASSERT_EQ(0, archive.AddInt32("sme_act", 0));    // int32 instead of bool
  // Bus 7 and time 1 from this entry must not survive either: the fallback is the default, not the
  // previous value.
  SyncMapEntry entry = MakeEntry(1, 1);
  ASSERT_EQ(0, entry.SetFromArchive(archive));
  const float shaping[] = {2, 3, 4, 0, 0, 0, 0, 1};
  for (uint32 i = 0; i < 8; i++) EXPECT_EQ(shaping[i], entry.shaping[i]) << i;
  EXPECT_EQ(0, entry.bus);
  EXPECT_EQ(8, entry.mapIDs[0]);
  EXPECT_EQ(-1, entry.mapIDs[1]);
  EXPECT_EQ(0, entry.time);
  EXPECT_TRUE(entry.enabled);
}

TEST(SyncMapEntry, TextShowsTheTimeAsTimeCodeAfterTheIndentation) {
  SyncMapEntry entry;
  // 108000 frames at 30 per second are 3600 seconds, hence 01:00:00:00.
  entry.time = 108000;
  EXPECT_STREQ(
      "    enabled=1 time=01:00:00:00 trj=0 map=0/-1 bus=0 dur=-1 rep=1 xScale=1.000000 "
      "yScale=1.000000 xOff=0.000000 yOff=0.000000 rot=0.000000 div=0.000000 pan=0.000000 "
      "lev=1.000000",
      entry.ToString(4).Cstr());
  // A negative time has no time-code text, so "time=" is followed directly by the space. The 21
  // compared characters are the whole expected prefix; the rest of the text is left out.
  entry.time = -1;
  EXPECT_EQ(0, strncmp("enabled=1 time= trj=0", entry.ToString(0).Cstr(), 21));
}

// Unlike an entry's enabled flag, the payload's three fields are written even at their defaults.
// Only the entry list leaves no trace when it is empty.
TEST(SyncMapData, ArchiveAlwaysCarriesTheMapFieldsAndTheWhatCode) {
  const SyncMapData data;
  korvel::Message archive;
  ASSERT_EQ(0, data.SaveToArchive(archive));
  EXPECT_EQ(VEXO_DB_TYPE_SYNC_MAP_DATA, archive.what);
  EXPECT_TRUE(archive.HasName("smd_group", korvel::TYPE_CODE_INT16));
  EXPECT_TRUE(archive.HasName("smd_offset", korvel::TYPE_CODE_INT32));
  EXPECT_TRUE(archive.HasName("smd_enabled", korvel::TYPE_CODE_BOOL));
  EXPECT_FALSE(archive.HasName("smd_e"));
}

TEST(SyncMapData, EntriesRoundTripInOrder) {
  SyncMapDataRef data(new SyncMapData);
  data->SetGroupID(3);
  data->SetOffset(1800);
  data->SetEnabled(false);
  ASSERT_EQ(0, data->GetEntries().AddTail(MakeEntry(30, 1)));
  ASSERT_EQ(0, data->GetEntries().AddTail(MakeEntry(60, 2)));
  korvel::Message archive;
  ASSERT_EQ(0, data->SaveToArchive(archive));
  ASSERT_EQ(2u, archive.GetNumValuesInName("smd_e", korvel::TYPE_CODE_MESSAGE));
  SyncMapData back;
  ASSERT_EQ(0, back.SetFromArchive(archive));
  EXPECT_EQ(3, back.GetGroupID());
  EXPECT_EQ(1800, back.GetOffset());
  EXPECT_FALSE(back.IsEnabled());
  ASSERT_EQ(2u, back.GetEntries().GetNumItems());
  EXPECT_TRUE(back.GetEntries()[0] == MakeEntry(30, 1));
  EXPECT_TRUE(back.GetEntries()[1] == MakeEntry(60, 2));
}

TEST(SyncMapData, ReadingReplacesThePreviousEntriesAndDefaultsMissingFields) {
  // All four parts are set away from their defaults first, so an empty archive has to reset each
  // one.
  SyncMapData data;
  data.SetGroupID(4);
  data.SetOffset(9);
  data.SetEnabled(false);
  ASSERT_EQ(0, data.GetEntries().AddTail(MakeEntry(1, 1)));
  korvel::Message archive(12345);  // the what code is not examined
  ASSERT_EQ(0, data.SetFromArchive(archive));
  EXPECT_EQ(0u, data.GetEntries().GetNumItems());
  EXPECT_EQ(0, data.GetGroupID());
  EXPECT_EQ(0, data.GetOffset());
  EXPECT_TRUE(data.IsEnabled());
}

TEST(SyncMapData, OutOfMemoryWhileReadingLeavesThePayloadUnchanged) {
  SyncMapData source;
  for (int32 i = 0; i < 6; i++) ASSERT_EQ(0, source.GetEntries().AddTail(MakeEntry(i, i)));
  korvel::Message archive;
  ASSERT_EQ(0, source.SaveToArchive(archive));
  int failures = 0;
  // Field names of eight characters or more allocate too, so the entry list is reached only after
  // a few failing allocations; the walk stops at the first failed read.
  for (uint32 n = 1; n <= 64 && failures == 0; n++) {
    // A fresh payload with recognisable contents (offset 77, one entry 99) for each round, so that
    // any partial change by a failing read is visible.
    SyncMapData data;
    data.SetOffset(77);
    ASSERT_EQ(0, data.GetEntries().AddTail(MakeEntry(99, 99)));
    korvel::SetFailingAllocations(n);
    const status_t r = data.SetFromArchive(archive);
    // Failing is switched off before the checks, which may allocate themselves.
    korvel::SetFailingAllocations(0);
    if (r == 0) {
      // A read that reports success must have all six entries; returning a shortened list as
      // success would fail here.
      EXPECT_EQ(6u, data.GetEntries().GetNumItems()) << n;
    } else {
      failures++;
      EXPECT_EQ(77, data.GetOffset()) << n;
      ASSERT_EQ(1u, data.GetEntries().GetNumItems()) << n;
      EXPECT_TRUE(data.GetEntries()[0] == MakeEntry(99, 99)) << n;
    }
  }
  // Without this the test would pass even if no round ever made the read fail.
  EXPECT_GT(failures, 0);
}

TEST(SyncMapData, TextAndPrintoutListEveryEntry) {
  SyncMapData data;
  EXPECT_STREQ("", data.ToString(2).Cstr());
  // One hour plus 30 frames, that is one second: 01:00:01:00.
  data.SetOffset(108000 + 30);
  data.SetGroupID(2);
  ASSERT_EQ(0, data.GetEntries().AddTail(SyncMapEntry()));
  ASSERT_EQ(0, data.GetEntries().AddTail(SyncMapEntry()));
  const korvel::String entryText = SyncMapEntry().ToString(2);
  EXPECT_STREQ((entryText + "\n" + entryText + "\n").Cstr(), data.ToString(2).Cstr());
  ::testing::internal::CaptureStdout();
  data.PrintToStream();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The printout starts with the object's address, which changes from run to run, so the search
  // begins after it.
  EXPECT_NE(std::string::npos, out.find(": offset=01:00:01:00 groupID=2 enabled=1 2 entries\n"));
  // Entries are numbered from 0, so the second one is "Entry 1"; its text is printed without
  // indentation.
  EXPECT_NE(std::string::npos,
            out.find(std::string(" Entry 1: [") + SyncMapEntry().ToString(0).Cstr() + "]\n"));
}

}  // namespace
}  // namespace vexo
