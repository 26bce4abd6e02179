/*
 * Checks how a deck entry is archived, read back, parsed from text and printed. The round-trip
 * cases fill an entry, save it to a message, read that into a second entry and compare; the cases
 * for older forms and damaged items write the message by hand and only read it. Small helpers
 * build envelopes and lists and turn the channel queue into a vector that compares whole. No case
 * depends on another having run.
 */
#include "app/db/TapeloomDeckEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/db/DBTestLogCapture.h"

namespace vexo {
namespace {

// A level of 0 dB is built as an envelope without points, not as a point of gain 0.0. Reading a
// simple gain of zero yields the same, so comparisons after a round trip hold.
TapeloomGainEnvelopeRef SimpleEnvelope(float db, uint8 type = TAPELOOM_ENVELOPE_TYPE_LOOPING) {
  TapeloomGainEnvelopeRef env(new TapeloomGainEnvelope);
  env->SetType(type);
  if (db != 0.0f) {
    EXPECT_EQ(B_NO_ERROR, env->PutPoint(0, 0, db));
  }
  return env;
}

TapeloomGainEnvelopeListRef ListOf(std::initializer_list<TapeloomGainEnvelopeRef> envs) {
  TapeloomGainEnvelopeListRef list(new TapeloomGainEnvelopeList);
  for (const TapeloomGainEnvelopeRef& e : envs) EXPECT_EQ(B_NO_ERROR, list->AddTail(e));
  return list;
}

std::vector<int16> Channels(const TapeloomDeckEntry& e) {
  std::vector<int16> v;
  for (uint32 i = 0; i < e.playChannels.GetNumItems(); i++) v.push_back(e.playChannels[i]);
  return v;
}

TEST(TapeloomDeckEntry, DefaultEntryArchivesNothing) {
  const TapeloomDeckEntry entry;
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, entry.SaveToArchive(msg));
  EXPECT_EQ(0u, msg.CountNames());
  EXPECT_TRUE(GetEmptyDeckEntry().IsValid());
  EXPECT_EQ(-1, GetEmptyDeckEntry()->playLength);
  EXPECT_EQ(1, GetEmptyDeckEntry()->loops);
}

// The fifteen fields set here account for the fifteen names expected in the message. gainEnvelopes
// stays unset and must still be null after reading. A new archived field has to be set here and
// the count raised.
TEST(TapeloomDeckEntry, EveryFieldSurvivesTheArchive) {
  TapeloomDeckEntry e;
  ASSERT_EQ(B_NO_ERROR, e.savedArguments.Put(5, korvel::String("440")));
  ASSERT_EQ(B_NO_ERROR, e.savedArguments.Put(1, korvel::String("takes/rec.wav")));
  e.enabled = false;
  ASSERT_EQ(B_NO_ERROR, e.playChannels.AddTail(3));
  ASSERT_EQ(B_NO_ERROR, e.playChannels.AddTail(-1));
  // 300 does not fit in 8 bits, so it survives only if channels are archived wider than the older
  // int8 form.
  ASSERT_EQ(B_NO_ERROR, e.playChannels.AddTail(300));
  e.argument = "songs/a.wav";
  e.playAt = 1;
  e.fileOffset = 2;
  e.playLength = 3;
  e.loops = -4;
  e.loopStart = 5;
  e.loopEnd = 6;
  e.lengthHint = 7;
  e.action = TAPELOOM_ACTION_RECORD;
  e.fileFormat = TAPELOOM_FILE_FORMAT_AIFF;
  e.bitWidth = TAPELOOM_BIT_WIDTH_16;
  e.channelMode = TAPELOOM_CHANNEL_MODE_BLOCK;
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, e.SaveToArchive(msg));
  EXPECT_EQ(15u, msg.CountNames());

  TapeloomDeckEntry back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(msg));
  EXPECT_EQ(2u, back.savedArguments.GetNumItems());
  EXPECT_STREQ("440", back.savedArguments.GetValue(5)->Cstr());
  EXPECT_STREQ("takes/rec.wav", back.savedArguments.GetValue(1)->Cstr());
  EXPECT_FALSE(back.enabled);
  EXPECT_EQ((std::vector<int16>{3, -1, 300}), Channels(back));
  EXPECT_STREQ("songs/a.wav", back.argument.Cstr());
  EXPECT_EQ(1, back.playAt);
  EXPECT_EQ(2, back.fileOffset);
  EXPECT_EQ(3, back.playLength);
  EXPECT_EQ(-4, back.loops);
  EXPECT_EQ(5, back.loopStart);
  EXPECT_EQ(6, back.loopEnd);
  EXPECT_EQ(7, back.lengthHint);
  EXPECT_EQ(TAPELOOM_ACTION_RECORD, back.action);
  EXPECT_EQ(TAPELOOM_FILE_FORMAT_AIFF, back.fileFormat);
  EXPECT_EQ(TAPELOOM_BIT_WIDTH_16, back.bitWidth);
  EXPECT_EQ(TAPELOOM_CHANNEL_MODE_BLOCK, back.channelMode);
  EXPECT_FALSE(back.gainEnvelopes.IsValid());
  EXPECT_TRUE(back.IsEqualBase(e));
}

// Plain floats are used only while every envelope is of type 1 and simple; one that is not sends
// the whole list to the flattened form, as the "absolute" row shows. Two defaults still write two
// floats, which keeps the length of the list, while a single default writes nothing.
TEST(TapeloomDeckEntry, GainsArchiveInTheSmallestForm) {
  const struct {
    const char* what;
    TapeloomGainEnvelopeListRef list;
    uint32 simple;     // "tle_db" floats
    uint32 flattened;  // "tle_dbe" items
  } table[] = {
      {"no list", TapeloomGainEnvelopeListRef(), 0, 0},
      {"empty list", ListOf({}), 0, 0},
      {"one default", ListOf({SimpleEnvelope(0.0f)}), 0, 0},
      {"two defaults", ListOf({SimpleEnvelope(0.0f), SimpleEnvelope(0.0f)}), 2, 0},
      {"simple gains", ListOf({SimpleEnvelope(-6.0f), SimpleEnvelope(0.0f)}), 2, 0},
      {"absolute", ListOf({SimpleEnvelope(-6.0f, 0), SimpleEnvelope(-3.0f)}), 0, 2},
  };
  for (const auto& row : table) {
    TapeloomDeckEntry e;
    e.gainEnvelopes = row.list;
    korvel::Message msg;
    ASSERT_EQ(B_NO_ERROR, e.SaveToArchive(msg)) << row.what;
    EXPECT_EQ(row.simple, msg.GetNumValuesInName("tle_db", korvel::TYPE_CODE_FLOAT)) << row.what;
    EXPECT_EQ(row.flattened, msg.GetNumValuesInName("tle_dbe", TAPELOOM_GAIN_ENVELOPE_TYPE_CODE))
        << row.what;
    TapeloomDeckEntry back;
    ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(msg)) << row.what;
    // With nothing written there is nothing to restore: an empty list and a list of one default
    // envelope both come back as a null list.
    if (row.simple + row.flattened == 0) {
      EXPECT_FALSE(back.gainEnvelopes.IsValid()) << row.what;
    } else {
      EXPECT_TRUE(AreGainEnvelopeListsEqual(back.gainEnvelopes, row.list)) << row.what;
    }
  }
}

// A point at position 10 fails IsSimpleGain(), so both envelopes go out in binary form: 2 + 4 + 12
// = 18 bytes for the first, 6 for the second.
TEST(TapeloomDeckEntry, PointAwayFromZeroArchivesAsFlattenedEnvelopesThroughAFlatMessage) {
  TapeloomDeckEntry e;
  TapeloomGainEnvelopeRef env(new TapeloomGainEnvelope);
  ASSERT_EQ(B_NO_ERROR, env->PutPoint(0, 10, -1.0f));
  e.gainEnvelopes = ListOf({env, SimpleEnvelope(-2.0f)});
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, e.SaveToArchive(msg));
  EXPECT_EQ(2u, msg.GetNumValuesInName("tle_dbe", TAPELOOM_GAIN_ENVELOPE_TYPE_CODE));
  std::vector<uint8> bytes(msg.FlattenedSize());
  msg.Flatten(bytes.data());
  korvel::Message copy;
  ASSERT_EQ(B_NO_ERROR, copy.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  TapeloomDeckEntry back;
  ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(copy));
  EXPECT_TRUE(AreGainEnvelopeListsEqual(back.gainEnvelopes, e.gainEnvelopes));
}

TEST(TapeloomDeckEntry, BadEnvelopeItemsAreLoggedAndSkipped) {
  testing::DBTestLogCapture log;
  korvel::Message msg;
  const uint8 bad[] = {0x05, 0x00, 0, 0, 0, 0};
  const uint8 good[] = {0x01, 0x00, 0x00, 0x00, 0xC0, 0xC0};
  ASSERT_EQ(B_NO_ERROR, msg.AddData("tle_dbe", TAPELOOM_GAIN_ENVELOPE_TYPE_CODE, bad, sizeof(bad)));
  ASSERT_EQ(B_NO_ERROR, msg.AddData("tle_dbe", TAPELOOM_GAIN_ENVELOPE_TYPE_CODE, good, 6));
  // Cut to three bytes, the item passes the type check but is too short for a simple gain.
  // Unflatten() then returns an error with the type already taken, so the entry must go by the
  // status and drop the envelope.
  ASSERT_EQ(B_NO_ERROR, msg.AddData("tle_dbe", TAPELOOM_GAIN_ENVELOPE_TYPE_CODE, good, 3));
  TapeloomDeckEntry e;
  ASSERT_EQ(B_NO_ERROR, e.SetFromArchive(msg));
  ASSERT_TRUE(e.gainEnvelopes.IsValid());
  ASSERT_EQ(1u, e.gainEnvelopes->GetNumItems());
  EXPECT_FLOAT_EQ(-6.0f, (*e.gainEnvelopes)[0]->GetInitialGain());
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR,
                           "TapeloomDeckEntry: Error unflattening TapeloomGainEnvelope!"));
}

TEST(TapeloomDeckEntry, OlderLinearGainsConvertWithTenLog10) {
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddFloat("tle_gn", 1.0f));
  ASSERT_EQ(B_NO_ERROR, msg.AddFloat("tle_gn", 0.5f));
  ASSERT_EQ(B_NO_ERROR, msg.AddFloat("tle_gn", 0.0f));
  ASSERT_EQ(B_NO_ERROR, msg.AddFloat("tle_db", -12.0f));
  TapeloomDeckEntry e;
  ASSERT_EQ(B_NO_ERROR, e.SetFromArchive(msg));
  ASSERT_TRUE(e.gainEnvelopes.IsValid());
  ASSERT_EQ(3u, e.gainEnvelopes->GetNumItems());
  EXPECT_TRUE((*e.gainEnvelopes)[0]->IsDefault());
  EXPECT_NEAR(-3.0103f, (*e.gainEnvelopes)[1]->GetInitialGain(), 0.0001f);
  EXPECT_FLOAT_EQ(-90.0f, (*e.gainEnvelopes)[2]->GetInitialGain());

  // With false the float is taken as dB unconverted. The result is the number of gains imported;
  // an absent name gives 0 and leaves the earlier list in place.
  TapeloomDeckEntry dB;
  EXPECT_EQ(1u, dB.ImportFlatGains(msg, "tle_db", false));
  EXPECT_FLOAT_EQ(-12.0f, (*dB.gainEnvelopes)[0]->GetInitialGain());
  EXPECT_EQ(0u, dB.ImportFlatGains(msg, "nothing", false));
  EXPECT_EQ(1u, dB.gainEnvelopes->GetNumItems());
}

// Saved arguments come as strings with the key in front of the value: "5" is key 5 with an empty
// text, and "0new.wav" replaces "0old.wav" under key 0.
TEST(TapeloomDeckEntry, OlderChannelAndModeFormsAreRead) {
  korvel::Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt8("tle_chn", 3));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt8("tle_chn", -1));
  ASSERT_EQ(B_NO_ERROR, msg.AddBool("tle_usp", true));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("tle_saa", "5"));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("tle_saa", ""));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("tle_saa", "0old.wav"));
  ASSERT_EQ(B_NO_ERROR, msg.AddString("tle_saa", "0new.wav"));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("tle_so", 77));  // mistyped: the default stays
  TapeloomDeckEntry e;
  ASSERT_EQ(B_NO_ERROR, e.SetFromArchive(msg));
  EXPECT_EQ((std::vector<int16>{3, -1}), Channels(e));
  EXPECT_EQ(TAPELOOM_CHANNEL_MODE_FIXED, e.channelMode);
  EXPECT_EQ(2u, e.savedArguments.GetNumItems());
  EXPECT_STREQ("", e.savedArguments.GetValue(5)->Cstr());
  EXPECT_STREQ("new.wav", e.savedArguments.GetValue(0)->Cstr());
  EXPECT_EQ(0, e.playAt);

  // The older bool is still in the message, so the numeric mode has to win when both are present.
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("tle_ccm", 2));
  ASSERT_EQ(B_NO_ERROR, e.SetFromArchive(msg));
  EXPECT_EQ(TAPELOOM_CHANNEL_MODE_BLOCK, e.channelMode);
}

TEST(TapeloomDeckEntry, ActionsDescribeThemselves) {
  TapeloomDeckEntry e;
  EXPECT_STREQ("Playback", e.GetActionDescription().Cstr());
  e.action = TAPELOOM_ACTION_RECORD;
  e.fileFormat = TAPELOOM_FILE_FORMAT_AIFF;
  e.bitWidth = TAPELOOM_BIT_WIDTH_24;
  EXPECT_STREQ("Record AIFF 24bit", e.GetActionDescription().Cstr());
  e.action = 9;
  EXPECT_STREQ("???", e.GetActionDescription().Cstr());
  EXPECT_FALSE(DoesTapeloomActionUsePlayChannels(9));
  EXPECT_FALSE(DoesTapeloomActionGenerateSound(9));
  EXPECT_TRUE(DoesTapeloomActionUsePlayChannels(200));
  EXPECT_FALSE(DoesTapeloomActionGenerateSound(200));
  EXPECT_TRUE(DoesTapeloomActionGenerateSound(TAPELOOM_ACTION_SAWTOOTH_WAVE));
  EXPECT_FALSE(DoesTapeloomActionGenerateSound(TAPELOOM_ACTION_TRAIN_SILENCE));
  EXPECT_STREQ("???", TapeloomDeckEntry::GetFileFormatString(2));
  EXPECT_STREQ("8bit", TapeloomDeckEntry::GetBitWidthString(4));
  EXPECT_STREQ("???", TapeloomDeckEntry::GetBitWidthString(5));
}

// Text counts channels from 1 and the entry from 0, so "1-4" becomes 0 to 3, while "0" and text
// without a number become -1. Whatever follows a range's second number is ignored. Spaces separate
// items, which makes "1 - 4" two single channels. A channel already listed is not added again.
TEST(TapeloomDeckEntryText, PlayChannelTextsParse) {
  const struct {
    const char* text;
    std::vector<int16> channels;
  } table[] = {
      {"1-4", {0, 1, 2, 3}}, {"4-1", {3, 2, 1, 0}}, {"1-3-2", {0, 1, 2}}, {"1 - 4", {0, 3}},
      {"0", {-1}},           {"8,\t8, 9", {7, 8}},  {"abc", {-1}},        {"", {}},
  };
  for (const auto& row : table) {
    TapeloomDeckEntry e;
    e.SetPlayChannelsFromString(row.text, TAPELOOM_CHANNEL_MODE_BLOCK);
    EXPECT_EQ(row.channels, Channels(e)) << row.text;
    EXPECT_EQ(TAPELOOM_CHANNEL_MODE_BLOCK, e.channelMode);
  }
}

// The last channel is 513 in text and 512 in the entry. The first number, too large for 64 bits,
// ends there; 600 does too and is dropped as a duplicate; 512-520 shrinks to 512-513, of which
// only 511 is new.
TEST(TapeloomDeckEntryText, ChannelNumbersAboveTheLastAreHeldAtIt) {
  TapeloomDeckEntry e;
  e.SetPlayChannelsFromString("99999999999999999999,600,512-520", 0);
  EXPECT_EQ((std::vector<int16>{512, 511}), Channels(e));
  // Each call replaces the list: had 512 and 511 stayed, this range would end with 510 at the
  // tail.
  e.SetPlayChannelsFromString("1-513", 0);
  EXPECT_EQ(513u, e.playChannels.GetNumItems());
  EXPECT_EQ(512, e.playChannels.Tail());
}

// Neighbours that rise or fall by one join into a run, and two are enough. Equal neighbours do not
// join, and -1, printed as 0, stays out of runs: {0, -1, 1} gives "1,0,2".
TEST(TapeloomDeckEntryText, PlayChannelsPrintAsRuns) {
  const struct {
    std::vector<int16> channels;
    const char* text;
  } table[] = {
      {{0, 1, 2, 5, 4, 3, 7}, "1-3,6-4,8"},
      {{2, 2}, "3,3"},
      {{0, -1, 1}, "1,0,2"},
      {{}, ""},
      {{4, 5}, "5-6"},
  };
  for (const auto& row : table) {
    TapeloomDeckEntry e;
    for (int16 c : row.channels) ASSERT_EQ(B_NO_ERROR, e.playChannels.AddTail(c));
    const korvel::String text = e.GetPlayChannelsAsString();
    EXPECT_STREQ(row.text, text.Cstr());
    // {2, 2} is not read back, because parsing drops the repeated channel and would return one
    // item.
    if (row.channels.size() > 0 && row.channels[0] != 2) {
      TapeloomDeckEntry back;
      back.SetPlayChannelsFromString(text, 0);
      EXPECT_EQ(row.channels, Channels(back)) << row.text;
    }
  }
}

// The second argument comes back unchanged when the text names nothing of the kind asked for:
// "Float" is a width only, so the format stays 7.
TEST(TapeloomDeckEntryText, FormatsAndWidthsReadFromEditorTexts) {
  EXPECT_EQ(TAPELOOM_BIT_WIDTH_32, TapeloomDeckEntry::GetBitWidthFromString("AIFF / 32bit", 3));
  EXPECT_EQ(TAPELOOM_FILE_FORMAT_AIFF,
            TapeloomDeckEntry::GetFileFormatFromString("AIFF / 32bit", 0));
  EXPECT_EQ(TAPELOOM_BIT_WIDTH_FLOAT, TapeloomDeckEntry::GetBitWidthFromString("Float", 3));
  EXPECT_EQ(7, TapeloomDeckEntry::GetFileFormatFromString("Float", 7));
  EXPECT_EQ(TAPELOOM_FILE_FORMAT_WAV, TapeloomDeckEntry::GetFileFormatFromString("WAVE", 1));
  EXPECT_EQ(9, TapeloomDeckEntry::GetBitWidthFromString("WAVE", 9));
  EXPECT_EQ(TAPELOOM_BIT_WIDTH_24, TapeloomDeckEntry::GetBitWidthFromString("24", 0));
  EXPECT_EQ(6, TapeloomDeckEntry::GetBitWidthFromString("mp3", 6));
  EXPECT_EQ(6, TapeloomDeckEntry::GetFileFormatFromString("mp3", 6));
}

TEST(TapeloomDeckEntryText, DefaultEntryPrintsItsDefaults) {
  TapeloomDeckEntry e;
  EXPECT_STREQ(
      "Enabled=1 Type=Playback Sends=p FileName=[] Level=() PlayAt=00:00:00.00000 "
      "FileOffset=00:00:00.00000 PlayLength=(FileLength) Loops=1 LoopStart=00:00:00.00000 "
      "LoopEnd=(EndOfFile) LengthHint=(None)",
      e.ToString(0).Cstr());
  e.loops = -1;
  e.playLength = 48000;
  e.channelMode = TAPELOOM_CHANNEL_MODE_FIXED;
  ASSERT_EQ(B_NO_ERROR, e.playChannels.AddTail(1));
  // The null reference in the middle is skipped in print, so three items give two levels.
  e.gainEnvelopes =
      ListOf({SimpleEnvelope(-6.0f), TapeloomGainEnvelopeRef(), SimpleEnvelope(0.0f)});
  const korvel::String text = e.ToString(2);
  EXPECT_EQ(0, text.IndexOf("  Enabled=1 Type=Playback Sends=U2 "));
  EXPECT_GE(text.IndexOf("Level=(-6.0dB, 0.0dB)"), 0);
  EXPECT_GE(text.IndexOf("PlayLength=00:00:01.00000 Loops=(Infinite)"), 0);
}

}  // namespace
}  // namespace vexo
