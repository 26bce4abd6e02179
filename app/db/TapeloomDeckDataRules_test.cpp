/*
 * Exercises the payload's ID, channel, swap and title rules, and then the comparison, length and
 * overlap rules of single entries, on small hand-built cases. Payload tests fill a fresh
 * TapeloomDeckData through its public entries table, call one rule and read the table back. Keys
 * shows the table order as well as the IDs, which matters because UpdateSends moves entries to the
 * end. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/db/TapeloomDeckData.h"
#include "app/db/TapeloomTestSupport.h"

namespace vexo {
namespace {

using testing::Channels;
using testing::Keys;
using testing::NewEntry;

// Copies the queue in order, so that a result can be compared with a vector literal.
std::vector<int16> ToVector(const korvel::Queue<int16>& q) {
  std::vector<int16> v;
  for (uint32 i = 0; i < q.GetNumItems(); i++) v.push_back(q[i]);
  return v;
}

TEST(TapeloomDeckDataRules, NextEntryIDIsTheLowestFreeOne) {
  TapeloomDeckData deck;
  EXPECT_EQ(0, deck.GetNextUnusedEntryID());
  // Leaves a gap at 2, which must be found before the free IDs above 3.
  for (uint8 id : {0, 1, 3}) ASSERT_EQ(B_NO_ERROR, deck.entries.Put(id, NewEntry({})));
  EXPECT_EQ(2, deck.GetNextUnusedEntryID());
  // Putting to a taken ID replaces the entry, so this ends with IDs 0 to 126 and no free one.
  for (uint32 id = 0; id < 127; id++) {
    ASSERT_EQ(B_NO_ERROR, deck.entries.Put(static_cast<uint8>(id), NewEntry({})));
  }
  EXPECT_EQ(-1, deck.GetNextUnusedEntryID());
}

TEST(TapeloomDeckDataRules, AddMoreEntriesStopsWhenTheIDsRunOut) {
  TapeloomDeckData deck;
  // IDs 0 to 124 are taken, so 125 and 126 are the last two free and the third added entry has
  // nowhere to go.
  for (uint32 id = 0; id < 125; id++) {
    ASSERT_EQ(B_NO_ERROR, deck.entries.Put(static_cast<uint8>(id), NewEntry({})));
  }
  TapeloomDeckEntryTable more;
  const TapeloomDeckEntryRef a = NewEntry({1});
  const TapeloomDeckEntryRef b = NewEntry({2});
  ASSERT_EQ(B_NO_ERROR, more.Put(0, a));
  ASSERT_EQ(B_NO_ERROR, more.Put(1, b));
  ASSERT_EQ(B_NO_ERROR, more.Put(2, NewEntry({3})));
  // The call fails, yet the two entries that fitted stay in the payload, in the order of the
  // source table.
  EXPECT_EQ(B_ERROR, deck.AddMoreEntries(more));
  EXPECT_EQ(127u, deck.entries.GetNumItems());
  EXPECT_TRUE(*deck.entries.GetValue(125) == a);
  EXPECT_TRUE(*deck.entries.GetValue(126) == b);

  TapeloomDeckData empty;
  // ID 0 is taken here and also used in the other table, so the added entries 0, 1 and 2 must be
  // renumbered to 1, 2 and 3.
  ASSERT_EQ(B_NO_ERROR, empty.entries.Put(0, NewEntry({})));
  EXPECT_EQ(B_NO_ERROR, empty.AddMoreEntries(more));
  EXPECT_EQ((std::vector<uint8>{0, 1, 2, 3}), Keys(empty.entries));
}

TEST(TapeloomDeckDataRules, FreePlayChannelsSkipThoseInUse) {
  TapeloomDeckData deck;
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(0, NewEntry({0, 2})));
  // A start of -5 counts as 0; channels 0 and 2 are held by the entry, which leaves 1, 3 and 4.
  EXPECT_EQ((std::vector<int16>{1, 3, 4}), ToVector(deck.GetNextUnusedPlayChannels(3, -5, false)));
  // Only two channels remain from 510 to the end of the range, so three wanted give two.
  EXPECT_EQ((std::vector<int16>{510, 511}), ToVector(deck.GetNextUnusedPlayChannels(3, 510, true)));
  // With takeAll set, channel 0 is handed out although the entry holds it.
  EXPECT_EQ((std::vector<int16>{0, 1}), ToVector(deck.GetNextUnusedPlayChannels(2, 0, true)));
  EXPECT_TRUE(deck.GetNextUnusedPlayChannels(0, 0, false).IsEmpty());
}

TEST(TapeloomDeckDataRules, SendsGiveABlockFromTheFirstChannel) {
  TapeloomDeckData deck;
  // Entry 7 goes in before entry 1, so the key check at the end can show that UpdateSends took 7
  // out and added it again behind 1.
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(7, NewEntry({10, 11, 12}, TAPELOOM_CHANNEL_MODE_BLOCK)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(1, NewEntry({11}, TAPELOOM_CHANNEL_MODE_FIXED)));
  korvel::Hashtable<uint8, int32> sends;
  ASSERT_EQ(B_NO_ERROR, sends.Put(7, 2));
  deck.UpdateSends(sends);
  const TapeloomDeckEntryRef e7 = *deck.entries.GetValue(7);
  // Channel 11 is also held by the fixed entry 1. The block runs on from 10 regardless, and entry
  // 1 keeps its own list.
  EXPECT_EQ((std::vector<int16>{10, 11}), Channels(e7));
  EXPECT_EQ(TAPELOOM_CHANNEL_MODE_FIXED, e7->channelMode);
  EXPECT_EQ((std::vector<uint8>{1, 7}), Keys(deck.entries));
  EXPECT_EQ((std::vector<int16>{11}), Channels(*deck.entries.GetValue(1)));
}

TEST(TapeloomDeckDataRules, EmptySendsGiveSoundingEntriesOneChannel) {
  TapeloomDeckData deck;
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(0, NewEntry({0}, TAPELOOM_CHANNEL_MODE_FIXED)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(1, NewEntry({5, 6}, TAPELOOM_CHANNEL_MODE_AUTOMATIC)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(2, NewEntry({8, 9}, TAPELOOM_CHANNEL_MODE_AUTOMATIC,
                                                     TAPELOOM_ACTION_RECORD)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(3, NewEntry({20, 21}, TAPELOOM_CHANNEL_MODE_BLOCK)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(4, NewEntry({}, TAPELOOM_CHANNEL_MODE_AUTOMATIC,
                                                     TAPELOOM_ACTION_PINK_NOISE)));
  // With no counts at all, the first two passes skip everything and the third settles entries 1 to
  // 4 in table order.
  deck.UpdateSends(korvel::Hashtable<uint8, int32>());
  EXPECT_EQ((std::vector<int16>{0}), Channels(*deck.entries.GetValue(0)));
  // Channel 0 belongs to the fixed entry, so the lowest free one is 1; the entry's former 5 and 6
  // have no influence.
  EXPECT_EQ((std::vector<int16>{1}), Channels(*deck.entries.GetValue(1)));
  // Recording makes no sound, so its channels are removed.
  EXPECT_TRUE(Channels(*deck.entries.GetValue(2)).empty());
  // The block entry is cut to one channel but stays at its first, 20.
  EXPECT_EQ((std::vector<int16>{20}), Channels(*deck.entries.GetValue(3)));
  // By now 0, 1 and 20 are in use, which leaves 2 for the last entry.
  EXPECT_EQ((std::vector<int16>{2}), Channels(*deck.entries.GetValue(4)));
  for (uint8 id = 0; id < 5; id++) {
    EXPECT_EQ(TAPELOOM_CHANNEL_MODE_FIXED, (*deck.entries.GetValue(id))->channelMode);
  }
}

TEST(TapeloomDeckDataRules, SendPassesRunBlockEntriesFirst) {
  TapeloomDeckData deck;
  // Entry 0 comes first in the table and starts on channel 3, so a single walk in table order
  // would serve it before the block entry.
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(0, NewEntry({3}, TAPELOOM_CHANNEL_MODE_AUTOMATIC)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(1, NewEntry({0}, TAPELOOM_CHANNEL_MODE_BLOCK)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(2, NewEntry({}, TAPELOOM_CHANNEL_MODE_AUTOMATIC)));
  korvel::Hashtable<uint8, int32> sends;
  ASSERT_EQ(B_NO_ERROR, sends.Put(0, 2));
  ASSERT_EQ(B_NO_ERROR, sends.Put(1, 3));
  ASSERT_EQ(B_NO_ERROR, sends.Put(2, -1));
  deck.UpdateSends(sends);
  // Pass 1: the block entry 1 takes 0-2; pass 2: entry 0 the next free 3-4, entry 2 keeps its
  // (empty) list for a negative count.
  EXPECT_EQ((std::vector<int16>{0, 1, 2}), Channels(*deck.entries.GetValue(1)));
  EXPECT_EQ((std::vector<int16>{3, 4}), Channels(*deck.entries.GetValue(0)));
  EXPECT_TRUE(Channels(*deck.entries.GetValue(2)).empty());
  // The order in which entries were settled: 1 in the first pass, then 0 and 2 in the second.
  EXPECT_EQ((std::vector<uint8>{1, 0, 2}), Keys(deck.entries));
}

// Each case swaps channel 3 on unit 0 with channel 5 on unit 1. With only unit 0 addressed the
// payload moves to unit 1; with both addressed the units stay; with neither the call fails and
// changes nothing.
TEST(TapeloomDeckDataRules, SwappingMovesTheUnitOnlyWhenOneIsAddressed) {
  struct Case {
    IndexRange units;
    status_t result;
    IndexRange unitsAfter;
    bool swapped;
  };
  const Case cases[] = {
      {IndexRange(0, 0), B_NO_ERROR, IndexRange(1, 1), true},
      {IndexRange(0, 1), B_NO_ERROR, IndexRange(0, 1), true},
      {IndexRange(2, 3), B_ERROR, IndexRange(2, 3), false},
  };
  for (const Case& c : cases) {
    TapeloomDeckData deck;
    ASSERT_EQ(B_NO_ERROR, deck.units.AddRange(c.units));
    // Channel 7 takes no part in the swap and must keep its place in the list.
    ASSERT_EQ(B_NO_ERROR, deck.entries.Put(0, NewEntry({3, 7})));
    ASSERT_EQ(B_NO_ERROR, deck.entries.Put(1, NewEntry({5})));
    EXPECT_EQ(c.result, deck.SwapPlaybackChannels(0, 3, 1, 5));
    ASSERT_EQ(1u, deck.units.GetNumRanges());
    EXPECT_TRUE(deck.units.GetRangeAt(0) == c.unitsAfter);
    const std::vector<int16> first =
        c.swapped ? std::vector<int16>{5, 7} : std::vector<int16>{3, 7};
    EXPECT_EQ(first, Channels(*deck.entries.GetValue(0)));
  }
}

TEST(TapeloomDeckDataRules, SwappingChannelsNobodyPlaysFails) {
  TapeloomDeckData deck;
  ASSERT_EQ(B_NO_ERROR, deck.units.AddRange(IndexRange(0, 3)));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(0, NewEntry({1})));
  // Both units are addressed but no entry plays 8 or 9, so the call fails before it reaches the
  // units.
  EXPECT_EQ(B_ERROR, deck.SwapPlaybackChannels(0, 8, 2, 9));
  // Unit 2 is addressed and 6 is not, so 6 takes its place: 0, 1, 2, 3 becomes 0, 1, 6, 3, which
  // the rebuilt set holds as 0-1, 3 and 6. Channel 1 becomes 9.
  EXPECT_EQ(B_NO_ERROR, deck.SwapPlaybackChannels(2, 1, 6, 9));
  ASSERT_EQ(3u, deck.units.GetNumRanges());
  EXPECT_TRUE(deck.units.GetRangeAt(0) == IndexRange(0, 1));
  EXPECT_TRUE(deck.units.GetRangeAt(1) == IndexRange(3, 3));
  EXPECT_TRUE(deck.units.GetRangeAt(2) == IndexRange(6, 6));
  EXPECT_EQ((std::vector<int16>{9}), Channels(*deck.entries.GetValue(0)));
}

TEST(TapeloomDeckDataRules, PayloadSuggestsTheFirstEntryTitle) {
  TapeloomDeckData deck;
  EXPECT_TRUE(deck.GetSuggestedTitle().IsEmpty());
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(4, NewEntry({})));  // playback without a file
  // Entry 4 precedes this one in the table but has an empty title, so the search goes on to the
  // sine wave.
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(1, NewEntry({}, 0, TAPELOOM_ACTION_SINE_WAVE)));
  EXPECT_STREQ("Sine Wave", deck.GetSuggestedTitle().Cstr());
  (*deck.entries.GetValue(4))->argument = "songs/a.wav";
  // Once entry 4 has a file it wins despite its higher ID, because it was put in first.
  EXPECT_STREQ("a.wav", deck.GetSuggestedTitle().Cstr());
}

// Adding a channel that is already listed succeeds without a second copy, while -1 may repeat. The
// argument of GetMinimumPlayChannel is returned only for an empty list; a list holding -1 has -1
// as its minimum.
TEST(TapeloomDeckEntryRules, PlayChannelsAddOnceUnlessPlaceholders) {
  const TapeloomDeckEntryRef e = NewEntry({4, 5});
  EXPECT_EQ(B_NO_ERROR, e->AddPlayChannel(4));
  EXPECT_EQ((std::vector<int16>{4, 5}), Channels(e));
  const TapeloomDeckEntryRef p = NewEntry({-1});
  EXPECT_EQ(B_NO_ERROR, p->AddPlayChannel(-1));
  EXPECT_EQ((std::vector<int16>{-1, -1}), Channels(p));
  EXPECT_EQ(-1, p->GetMinimumPlayChannel(9));
  EXPECT_EQ(9, NewEntry({})->GetMinimumPlayChannel(9));
  EXPECT_EQ(4, e->GetMinimumPlayChannel(0));
}

// The first differing position decides, so 1, 3 is above 1, 2, 9 although it is shorter. Only when
// one list is the start of the other does length count, the shorter being lower.
TEST(TapeloomDeckEntryRules, ChannelListsCompareByPositionThenLength) {
  const struct {
    std::initializer_list<int16> a;
    std::initializer_list<int16> b;
    int result;
  } table[] = {{{1, 2}, {1, 2}, 0},
               {{1, 3}, {1, 2, 9}, 1},
               {{1}, {1, 0}, -1},
               {{0, 5}, {1}, -1},
               {{2}, {}, 1}};
  for (const auto& row : table) {
    EXPECT_EQ(row.result, NewEntry(row.a)->ComparePlayChannels(*NewEntry(row.b)));
  }
}

// The loop section counts once per loop and the rest of the file once. With 1000 in all and a loop
// from 200 to 800, three loops give 1000 + 2 × 600 = 2200 and none gives 1000 - 600 = 400. A loop
// end of -1 means the end of the file: 1000 + 2 × 800 = 2600.
TEST(TapeloomDeckEntryRules, LoopingPlayLengths) {
  const struct {
    int64 loopEnd;
    int64 loops;
    int64 length;
  } table[] = {
      {800, 3, 2200}, {800, 0, 400}, {800, -1, TAPELOOM_ENDLESS}, {-1, 3, 2600}, {800, 1, 1000}};
  for (const auto& row : table) {
    TapeloomDeckEntry e;
    e.loopStart = 200;
    e.loopEnd = row.loopEnd;
    e.loops = row.loops;
    EXPECT_EQ(row.length, e.GetLoopingPlayLength(1000)) << row.loops << " " << row.loopEnd;
  }
  TapeloomDeckEntry e;
  e.loops = 3;
  // A length of -1 comes back as it is, whatever the loop count.
  EXPECT_EQ(-1, e.GetLoopingPlayLength(-1));
  EXPECT_EQ(TAPELOOM_ENDLESS, e.GetLoopingPlayLength(TAPELOOM_ENDLESS));
  // The loop starts where the file ends, so it is empty and even endless looping adds nothing.
  e.loopStart = 1000;
  e.loops = -1;
  EXPECT_EQ(1000, e.GetLoopingPlayLength(1000));
  e.loopStart = 0;
  // This count times 1000 does not fit in an int64; the result is endless instead of a wrapped
  // number.
  e.loops = 0x4000000000000000LL;
  EXPECT_EQ(TAPELOOM_ENDLESS, e.GetLoopingPlayLength(1000));
}

// The first argument is the length of the entry called, the last that of the other entry.
TEST(TapeloomDeckEntryRules, OverlapNeedsTimeAndAChannel) {
  const TapeloomDeckEntryRef a = NewEntry({2});
  const TapeloomDeckEntryRef b = NewEntry({2});
  b->playAt = 100;
  // The end is exclusive: an entry at 0 with length 100 only touches one that starts at 100.
  // Starting at 99, they overlap.
  EXPECT_FALSE(a->OverlapsWith(100, *b, 100));
  b->playAt = 99;
  EXPECT_TRUE(a->OverlapsWith(100, *b, 100));
  EXPECT_TRUE(b->OverlapsWith(100, *a, 100));
  // An entry does not overlap itself.
  EXPECT_FALSE(a->OverlapsWith(100, *a, 100));

  b->playAt = 0;
  // A length of 0 still counts at its start position, seen from either side.
  EXPECT_TRUE(a->OverlapsWith(0, *b, 1));
  EXPECT_TRUE(b->OverlapsWith(1, *a, 0));

  const TapeloomDeckEntryRef c = NewEntry({3});
  // Both run forever but share no channel.
  EXPECT_FALSE(a->OverlapsWith(TAPELOOM_ENDLESS, *c, TAPELOOM_ENDLESS));
  b->playAt = 5000;
  EXPECT_TRUE(a->OverlapsWith(TAPELOOM_ENDLESS, *b, 10));
  // An endless entry still has a start: 100 ends before 5000, while 5001 reaches just past it.
  EXPECT_FALSE(a->OverlapsWith(100, *b, TAPELOOM_ENDLESS));
  EXPECT_TRUE(a->OverlapsWith(5001, *b, TAPELOOM_ENDLESS));
  b->enabled = false;
  EXPECT_FALSE(a->OverlapsWith(TAPELOOM_ENDLESS, *b, 10));
  b->enabled = true;
  b->action = TAPELOOM_ACTION_RECORD;
  EXPECT_FALSE(a->OverlapsWith(TAPELOOM_ENDLESS, *b, 10));
  // Two lists that both hold -1 have no real channel in common.
  const TapeloomDeckEntryRef placeholders = NewEntry({-1});
  const TapeloomDeckEntryRef placeholders2 = NewEntry({-1});
  EXPECT_FALSE(placeholders->OverlapsWith(10, *placeholders2, 10));
}

// Play time, loop count and channels do not matter. The file format matters only once both entries
// record, and a different loop end makes them differ in any case.
TEST(TapeloomDeckEntryRules, SameMaterialIgnoresTimingAndChannels) {
  const TapeloomDeckEntryRef a = NewEntry({1});
  const TapeloomDeckEntryRef b = NewEntry({2, 3});
  b->playAt = 500;
  b->loops = 4;
  b->fileFormat = TAPELOOM_FILE_FORMAT_AIFF;
  EXPECT_TRUE(a->IsEqualBase(*b));
  a->action = b->action = TAPELOOM_ACTION_RECORD;
  EXPECT_FALSE(a->IsEqualBase(*b));
  b->fileFormat = a->fileFormat;
  b->loopEnd = 9;
  EXPECT_FALSE(a->IsEqualBase(*b));
}

TEST(TapeloomDeckEntryRules, HintKeyAndTitle) {
  TapeloomDeckEntry e;
  e.argument = "songs/a.wav";
  e.fileOffset = 10;
  e.loopEnd = 500;
  // The doubled hyphen is a separator followed by the minus sign of a value of -1.
  EXPECT_STREQ("3-0-10--1-1-0-500-songs/a.wav", e.GetFileLengthHintIndexKey(3).Cstr());
  // Only the part after the slash is the title; a name without a slash is used whole, and a tone
  // takes its action text even though the argument is still set.
  EXPECT_STREQ("a.wav", e.GetSuggestedTitle().Cstr());
  e.argument = "plain.wav";
  EXPECT_STREQ("plain.wav", e.GetSuggestedTitle().Cstr());
  e.action = TAPELOOM_ACTION_SINE_WAVE;
  EXPECT_STREQ("Sine Wave", e.GetSuggestedTitle().Cstr());
}

}  // namespace
}  // namespace vexo
