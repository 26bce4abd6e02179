/*
 * Sends deck payloads through archive messages and back, and feeds the reader messages with
 * absent, misfitting or repeated items and with memory running out. A recurring point is that a
 * newly made payload and one read from an empty message are not the same: the recall action is 6
 * in the first and 2 in the second. The last tests check the code names and the text form.
 */
#include "app/db/TapeloomDeckData.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/db/TapeloomTestSupport.h"

namespace vexo {
namespace {

using testing::Channels;
using testing::Keys;
using testing::NewEntry;

// A field is written when it differs from what its absence would mean. The recall action of a new
// payload is 6 while absence reads as 2, so it is the one field that must be there.
TEST(TapeloomDeckData, DefaultPayloadArchivesOnlyItsWhatCodeAndOnRecall) {
  const TapeloomDeckData deck;
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, deck.SaveToArchive(msg));
  EXPECT_EQ(korvel::FourCC("dbow"), msg.what);
  EXPECT_EQ(1u, msg.CountNames());
  int32 ra = 0;
  ASSERT_EQ(B_NO_ERROR, msg.FindInt32("tld_ra", ra));
  EXPECT_EQ(6, ra);

  TapeloomDeckData back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(msg));
  EXPECT_EQ(6, back.onRecallAction);
  // The new payload addressed no unit, so none was archived, and a missing units field reads as
  // unit 0.
  ASSERT_EQ(1u, back.units.GetNumRanges());
  EXPECT_TRUE(back.units.GetRangeAt(0) == IndexRange(0, 0));
  EXPECT_TRUE(back.decks.IsEmpty());
}

// The payload is filled with other values first, to show that reading resets it rather than
// merging into it. The message's what code is not checked.
TEST(TapeloomDeckData, EmptyMessageReadsTheAbsentValues) {
  TapeloomDeckData deck;
  deck.deckEnabled = false;
  deck.deckKey = "x";
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(3, NewEntry({1})));
  ASSERT_EQ(B_NO_ERROR, deck.SetFromArchive(korvel::Message(1234)));
  EXPECT_TRUE(deck.deckEnabled);
  EXPECT_EQ(2, deck.onRecallAction);
  EXPECT_EQ(0, deck.onCompleteAction);
  EXPECT_EQ(0, deck.deckPlayOffset);
  EXPECT_EQ(0, deck.deckRecallPosition);
  EXPECT_FALSE(deck.lockToTimeCode);
  EXPECT_EQ(0, deck.lockTime);
  EXPECT_FALSE(deck.dynamicDeck);
  EXPECT_TRUE(deck.deckKey.IsEmpty());
  ASSERT_EQ(1u, deck.units.GetNumRanges());
  EXPECT_TRUE(deck.units.GetRangeAt(0) == IndexRange(0, 0));
  EXPECT_TRUE(deck.decks.IsEmpty());
  EXPECT_EQ(0u, deck.entries.GetNumItems());
}

TEST(TapeloomDeckData, SettingsAndEntriesSurviveTheArchive) {
  TapeloomDeckData deck;
  deck.deckEnabled = false;
  // This is the value that absence stands for, so the archive must not contain the field.
  deck.onRecallAction = 2;
  deck.onCompleteAction = 5;
  deck.deckPlayOffset = -48000;
  deck.deckRecallPosition = TAPELOOM_ENDLESS;
  deck.lockToTimeCode = true;
  deck.lockTime = 99;
  deck.dynamicDeck = true;
  deck.deckKey = "key";
  ASSERT_EQ(B_NO_ERROR, deck.units.AddRange(IndexRange(1, 3)));
  ASSERT_EQ(B_NO_ERROR, deck.decks.AddRange(IndexRange(0, 0)));
  ASSERT_EQ(B_NO_ERROR, deck.decks.AddRange(IndexRange(5, 7)));
  // Put in as 9 and then 2, so that the check after reading shows the table order surviving, not a
  // sorted one.
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(9, NewEntry({4, 5})));
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(2, NewEntry({6})));
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, deck.SaveToArchive(msg));
  EXPECT_FALSE(msg.HasName("tld_ra"));

  TapeloomDeckData back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(msg));
  EXPECT_FALSE(back.deckEnabled);
  EXPECT_EQ(2, back.onRecallAction);
  EXPECT_EQ(5, back.onCompleteAction);
  EXPECT_EQ(-48000, back.deckPlayOffset);
  EXPECT_EQ(TAPELOOM_ENDLESS, back.deckRecallPosition);
  EXPECT_TRUE(back.lockToTimeCode);
  EXPECT_EQ(99, back.lockTime);
  EXPECT_TRUE(back.dynamicDeck);
  EXPECT_STREQ("key", back.deckKey.Cstr());
  EXPECT_TRUE(back.units == deck.units);
  EXPECT_TRUE(back.decks == deck.decks);
  EXPECT_EQ((std::vector<uint8>{9, 2}), Keys(back.entries));
  EXPECT_EQ((std::vector<int16>{4, 5}), Channels(*back.entries.GetValue(9)));
}

// Items that do not fit are passed over without failing the read. The six-byte units and decks
// items yield no range, so both read as if absent.
TEST(TapeloomDeckData, BadEntryItemsAndRangeSizesAreSkipped) {
  korvel::Message msg;
  const uint8 six[6] = {1, 0, 2, 0, 3, 0};
  ASSERT_EQ(B_NO_ERROR, msg.AddData("tld_uni", korvel::TYPE_CODE_RAW, six, 6));
  ASSERT_EQ(B_NO_ERROR, msg.AddData("tld_dek", korvel::TYPE_CODE_RAW, six, 6));
  korvel::MessageRef noID(new korvel::Message);
  ASSERT_EQ(B_NO_ERROR, noID->AddString("tle_fn", "lost.wav"));
  korvel::MessageRef first(new korvel::Message);
  ASSERT_EQ(B_NO_ERROR, first->AddInt8("tld_id", 4));
  ASSERT_EQ(B_NO_ERROR, first->AddString("tle_fn", "first.wav"));
  // Uses the same ID as the item before it; the later one replaces the earlier.
  korvel::MessageRef second(new korvel::Message);
  ASSERT_EQ(B_NO_ERROR, second->AddInt8("tld_id", 4));
  ASSERT_EQ(B_NO_ERROR, second->AddString("tle_fn", "second.wav"));
  // The ID is there but as an int32, and only an int8 is accepted, so this item is skipped like
  // the one without an ID.
  korvel::MessageRef wideID(new korvel::Message);
  ASSERT_EQ(B_NO_ERROR, wideID->AddInt32("tld_id", 5));
  for (const korvel::MessageRef& m : {noID, first, second, wideID}) {
    ASSERT_EQ(B_NO_ERROR, msg.AddMessage("tld_e", m));
  }
  TapeloomDeckData deck;
  ASSERT_EQ(B_NO_ERROR, deck.SetFromArchive(msg));
  ASSERT_EQ(1u, deck.units.GetNumRanges());
  EXPECT_TRUE(deck.units.GetRangeAt(0) == IndexRange(0, 0));
  EXPECT_TRUE(deck.decks.IsEmpty());
  ASSERT_EQ(1u, deck.entries.GetNumItems());
  EXPECT_STREQ("second.wav", (*deck.entries.GetValue(4))->argument.Cstr());
}

// Reading is all or nothing: a failure must leave the old entries and key, a success must bring
// all the new ones. The setting n is raised until a read fails, with a fresh payload each time.
TEST(TapeloomDeckData, OutOfMemoryWhileReadingEntriesFailsAndLeavesThePayloadUnchanged) {
  TapeloomDeckData source;
  source.deckKey = "new";
  ASSERT_EQ(B_NO_ERROR, source.entries.Put(9, NewEntry({4, 5})));
  ASSERT_EQ(B_NO_ERROR, source.entries.Put(2, NewEntry({6})));
  ASSERT_EQ(B_NO_ERROR, source.entries.Put(7, NewEntry({1})));
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, source.SaveToArchive(msg));
  int failures = 0;
  // The walk stops at the first failed read: the entries are read before anything else.
  for (uint32 n = 1; n <= 64 && failures == 0; n++) {
    TapeloomDeckData deck;
    deck.deckKey = "old";
    ASSERT_EQ(B_NO_ERROR, deck.entries.Put(3, NewEntry({8})));
    korvel::SetFailingAllocations(n);
    const status_t r = deck.SetFromArchive(msg);
    // Switched off before the checks, which need memory of their own.
    korvel::SetFailingAllocations(0);
    if (r == B_NO_ERROR) {
      EXPECT_EQ((std::vector<uint8>{9, 2, 7}), Keys(deck.entries)) << n;
      EXPECT_STREQ("new", deck.deckKey.Cstr()) << n;
    } else {
      failures++;
      EXPECT_EQ((std::vector<uint8>{3}), Keys(deck.entries)) << n;
      EXPECT_EQ((std::vector<int16>{8}), Channels(*deck.entries.GetValue(3))) << n;
      EXPECT_STREQ("old", deck.deckKey.Cstr()) << n;
    }
  }
  // Without this the test would also pass if no read had ever failed.
  EXPECT_GT(failures, 0);
}

// Codes outside the tables give question marks instead of null. The completion codes have a gap: 5
// has a name but 4 does not.
TEST(TapeloomDeckData, CodeTextsFollowTheTables) {
  EXPECT_STREQ("PlayFromTop", TapeloomDeckData::GetOnRecallActionString(6));
  EXPECT_STREQ("RecordFromTop", TapeloomDeckData::GetOnRecallActionString(7));
  EXPECT_STREQ("???", TapeloomDeckData::GetOnRecallActionString(8));
  EXPECT_STREQ("Reset Deck", TapeloomDeckData::GetOnCompleteActionString(5));
  EXPECT_STREQ("???", TapeloomDeckData::GetOnCompleteActionString(4));
}

TEST(TapeloomDeckDataText, DefaultPayloadPrintsItsSettingsAndEntries) {
  TapeloomDeckData deck;
  EXPECT_STREQ(
      "  DeckEnabled=1 OnRecall=PlayFromTop OnComplete=Stop DeckPlayOffset=00:00:00.00000 "
      "Units=[*] Decks=[*]\n",
      deck.ToString(2).Cstr());
  // The key 7 must appear as the line number, after a single space for the indent of 1. Only the
  // start and the end of the entry's text are checked.
  ASSERT_EQ(B_NO_ERROR, deck.entries.Put(7, NewEntry({0})));
  const korvel::String text = deck.ToString(1);
  EXPECT_GE(text.IndexOf("]\n 7. Enabled=1 Type=Playback Sends=p1 "), 0);
  // The default length hint of -1 prints as a word, not as a number.
  EXPECT_TRUE(text.EndsWith("LengthHint=(None)\n"));
}

}  // namespace
}  // namespace vexo
