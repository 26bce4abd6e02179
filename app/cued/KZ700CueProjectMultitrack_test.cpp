// The multitrack bookkeeping of the frame session: deck channel summaries, the cues' merged
// summaries at the pulse, the "(units,decks)" suffix at a batch's end, the file-length-hint index,
// the file-name replace and deck send callbacks, and the mixer input a multitrack track feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/cued/KZ700CueProjectMultitrackTestSupport.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/MixerMonitorSession.h"

namespace vexo {
namespace {

using korvel::int16;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using korvel::uint8;
using testing::Bytes;
using testing::Deck;
using testing::DeckEntrySpec;
using testing::EntryOf;
using testing::ReadDeck;

class MultitrackTest : public testing::DeckFixture {};

TEST_F(MultitrackTest, EachDeckSummarisesTheChannelsItsSoundingEntriesUse) {
  // Each summary item reads ",key:count". The key is the unit times 256 plus the channel, so unit
  // 1 channel 3 gives 259, and with two entries using it the count is 2. Within an entry, channels
  // and units are walked from the last: units 1 and 2 with channels 5 and 6 start at 2 * 256 + 6 =
  // 518. A channel of -1 takes no unit part and comes out as the unsigned 32-bit 4294967295.
  const struct {
    const char* name;
    TapeloomDeckData deck;
    std::string summary;
  } cases[] = {
      {"unit 1, channel 3 then channels 3 and 4",
       Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {3}}, {1, TAPELOOM_ACTION_PLAYBACK, {3, 4}}}),
       ",259:2,260:1"},
      {"two units: channels from the last, units from the last",
       Deck({1, 2}, {0}, {{0, TAPELOOM_ACTION_SINE_WAVE, {5, 6}}}),
       ",518:1,262:1,517:1,261:1"},
      {"recording and recall entries are silent",
       Deck({1}, {0}, {{0, TAPELOOM_ACTION_RECORD, {3}}, {1, 9, {}}}),
       "(no row)"},
      {"a sounding entry without channels", Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {}}}),
       "(no row)"},
      {"no units counts on unit 0", Deck({}, {0}, {{0, TAPELOOM_ACTION_PINK_NOISE, {7}}}), ",7:1"},
      {"a placeholder channel keeps its own value",
       Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {-1}}}), ",4294967295:1"},
  };
  // Every case gets its own subcue id, 20 to 25, so none can read a row that an earlier case left
  // behind.
  long id = 20;
  for (const auto& c : cases) {
    PutDeck(id, c.deck);
    EXPECT_EQ(c.summary, Summary(static_cast<int16>(id))) << c.name;
    id++;
  }
  // A new payload replaces the summary; removing the payload drops the row.
  PutDeck(20, Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {9}}}));
  // 1 * 256 + 9 = 265. The old items 259 and 260 are gone, so a store rebuilds the row rather than
  // adding to it.
  EXPECT_EQ(",265:1", Summary(20));
  ASSERT_EQ(0, project->RemoveDataNodes(PayloadPath(20)));
  EXPECT_EQ("(no row)", Summary(20));
}

TEST_F(MultitrackTest, CuesGetTheMergedSummaryOfTheirDecksAtTheNextPulse) {
  PutDeck(10, Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {44}}}));  // ,300:1
  // Action 0 counts as sounding too, so both entries land on key 259.
  PutDeck(11, Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {3}}, {1, 0, {3}}}));  // ,259:2
  PutDeck(12, Deck({1}, {0}, {{0, TAPELOOM_ACTION_RECORD, {3}}}));  // silent
  // Cue 1 lists deck 10 (key 300) before deck 11 (key 259), so the ascending result below comes
  // from sorting the merged keys, not from the order of the cue's entries.
  PutCue(1, {{1, 10}, {2, 11}});
  PutCue(2, {{1, 11}});
  PutCue(3, {{1, 12}});
  // The 5 is the time passed in as now; getting it back means the pulse is due without delay.
  EXPECT_EQ(project->GetPulseTime(5, 0), 5u) << "due at once while cues wait";
  Pulse();
  EXPECT_EQ(",259:2,300:1", Channels(1)) << "keys ascending";
  EXPECT_EQ(",259:2", Channels(2));
  EXPECT_EQ("(none)", Channels(3)) << "an empty summary stays a missing field";
  EXPECT_TRUE(project->GetTapeloomCuesToRefresh().IsEmpty());
  EXPECT_TRUE(project->GetTapeloomSubcuesToTag().IsEmpty());

  // One edit of deck 11 reaches both cues that play it; a deck gone silent leaves "".
  PutDeck(11, Deck({2}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {1}}}));
  // Storing a deck that counted cues play only marks the deck. The cues keep their old text until
  // the pulse carries the change to them.
  EXPECT_TRUE(project->GetTapeloomSubcuesToTag().ContainsKey(11));
  Pulse();
  // Channel 1 on unit 2 is 2 * 256 + 1 = 513, which now sorts after deck 10's 300. Key 259
  // disappears because the merge starts afresh from the decks' current rows.
  EXPECT_EQ(",300:1,513:1", Channels(1));
  EXPECT_EQ(",513:1", Channels(2));
  PutDeck(11, Deck({2}, {0}, {{0, TAPELOOM_ACTION_RECORD, {1}}}));
  Pulse();
  // Cue 2 already had the field, so it is overwritten with an empty string. Cue 3 above never had
  // one and stays without it; a reader has to accept both forms as "no channels".
  EXPECT_EQ("", Channels(2));
  EXPECT_EQ(",300:1", Channels(1));

  // The pulse writes the cues through stores that are themselves notified. If those stores queued
  // the cues again, the session would be due at every pulse without end.
  EXPECT_TRUE(project->GetTapeloomCuesToRefresh().IsEmpty()) << "the stores ask for nothing more";
}

TEST_F(MultitrackTest, ConsolesSeeTheCuesSummaryLikeAnyEdit) {
  PutDeck(10, Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {44}}}));
  PutCue(1, {{1, 10}});
  // The console subscribes before the pulse and its first results are cleared, so whatever node
  // data it receives afterwards comes from the pulse's own store.
  korvel::Ref<testing::TestConsole> console = Console("vtproj/default/cues/*");
  Pulse();
  EXPECT_EQ(",300:1", Channels(1));
  bool seen = false;
  // Node data arrives with one message field per node path, and a field may hold several messages.
  // The loops therefore go over every field name and every index in it.
  for (const MessageRef& m : console->Received(korvel::PR_RESULT_NODEDATA)) {
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    for (const String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
      MessageRef cue;
      for (korvel::uint32 i = 0; m->FindMessage(*name, i, cue) == 0; i++) {
        const char* text = nullptr;
        // The && matters: text is still null when the cue lacks the field, and a std::string must
        // not be built from a null pointer.
        seen |= cue->FindString(VEXO_CUE_FIELD_TAPELOOM_CHANNELS, text) == 0 &&
                std::string(text) == ",300:1";
      }
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(MultitrackTest, ADeckWhoseCuesAreNotCountedIsNotTagged) {
  PutDeck(30, Deck({1}, {0}, {{0, TAPELOOM_ACTION_PLAYBACK, {2}}}));
  EXPECT_TRUE(project->GetTapeloomSubcuesToTag().IsEmpty()) << "no cue plays subcue 30";
  // Storing the cue queues the cue itself. That is how it gets the summary of a deck stored
  // earlier, at a time when no cue counted it.
  PutCue(4, {{1, 30}});
  EXPECT_TRUE(project->GetTapeloomCuesToRefresh().ContainsKey(4));
  Pulse();
  EXPECT_EQ(",258:1", Channels(4));
}

TEST_F(MultitrackTest, TheTypeStringSuffixFollowsTheDeckAtTheBatchEnd) {
  // The suffix is written one-based: unit 2 and deck 3 give "(3,4)". Units and decks are run
  // together with commas, so units 0 and 1 with deck 4 give "(1,2,5)", and an empty deck set shows
  // as "*". A type string without a comma inside its parentheses is left as it is. The name
  // follows only where it carries the suffix as well.
  const struct {
    const char* name;
    const char* type;
    const char* title;
    TapeloomDeckData deck;
    bool inBatch;
    const char* typeAfter;
    const char* titleAfter;
  } cases[] = {
      {"units and decks, name too", "Tape Loom Deck (1,1)", "Intro (1,1)", Deck({2}, {3}, {}),
       true, "Tape Loom Deck (3,4)", "Intro (3,4)"},
      {"another name stays", "Deck (1,1)", "Intro", Deck({2}, {3}, {}), true, "Deck (3,4)",
       "Intro"},
      {"a deck without decks", "Deck (1,1)", "x", Deck({0}, {}, {}), true, "Deck (1,*)", "x"},
      {"several ranges", "Deck (1,1)", "x", Deck({0, 1}, {4}, {}), true, "Deck (1,2,5)", "x"},
      {"no parentheses", "Deck 1,1", "x", Deck({2}, {3}, {}), true, "Deck 1,1", "x"},
      {"no comma inside", "Deck, (1)", "x", Deck({2}, {3}, {}), true, "Deck, (1)", "x"},
      {"already right", "Deck (3,4)", "y (3,4)", Deck({2}, {3}, {}), true, "Deck (3,4)",
       "y (3,4)"},
      {"outside a batch", "Deck (1,1)", "Intro (1,1)", Deck({2}, {3}, {}), false, "Deck (1,1)",
       "Intro (1,1)"},
  };
  long id = 40;
  for (const auto& c : cases) {
    PutHeader(id, c.type, c.title);
    // The header is stored before the batch opens, so only the deck's store falls inside it.
    // EndCommandBatch then rewrites the header; without a batch the same store leaves the header
    // untouched.
    if (c.inBatch) project->BeginCommandBatch("test", nullptr);
    PutDeck(id, c.deck);
    if (c.inBatch) project->EndCommandBatch();
    VexoSubcueHeader header;
    ASSERT_EQ(0, project->GetSubcueHeader(id, header)) << c.name;
    EXPECT_STREQ(c.typeAfter, header.GetTypeString().Cstr()) << c.name;
    EXPECT_STREQ(c.titleAfter, header.GetName().Cstr()) << c.name;
    id++;
  }
  // Holds after the unbatched last case too: no header rewrite is left waiting for some later
  // batch.
  EXPECT_TRUE(project->GetPendingNodeUpdates().IsEmpty());
}

TEST_F(MultitrackTest, FileLengthHintKeysCountEveryUse) {
  const DeckEntrySpec a{0, TAPELOOM_ACTION_PLAYBACK, {1}, "a.wav"};
  DeckEntrySpec again = a;
  again.id = 1;
  PutDeck(50, Deck({3}, {0}, {a, again}));
  PutDeck(51, Deck({3}, {0}, {a}));
  // The key is built from the unit and an equal entry in a temporary deck. EntryOf points into
  // that deck, which lives only to the end of this statement, so the key is kept as a String and
  // not the entry pointer.
  const String key = EntryOf(Deck({3}, {0}, {a}), 0)->GetFileLengthHintIndexKey(3);
  const korvel::Queue<int16>* uses = project->GetFileLengthHintSubcues().GetValue(key);
  ASSERT_NE(nullptr, uses);
  // The list holds one item per use, not per subcue: two from deck 50 and one from deck 51.
  EXPECT_EQ(3u, uses->GetNumItems());
  EXPECT_EQ(1u, project->GetFileLengthHintSubcues().GetNumItems()) << "one key for all three";

  ASSERT_EQ(0, project->RemoveDataNodes(PayloadPath(50)));
  uses = project->GetFileLengthHintSubcues().GetValue(key);
  ASSERT_NE(nullptr, uses);
  // Removing deck 50 has to take out both of its items. One left over would keep the key alive
  // after deck 51 goes as well.
  EXPECT_EQ(1u, uses->GetNumItems());
  EXPECT_EQ(51, (*uses)[0]);
  ASSERT_EQ(0, project->RemoveDataNodes(PayloadPath(51)));
  EXPECT_EQ(nullptr, project->GetFileLengthHintSubcues().GetValue(key)) << "the key goes";
}

TEST_F(MultitrackTest, HintsGoOnlyToEntriesThatPlayTheSameMaterialTheSameWay) {
  const DeckEntrySpec hinted{0, TAPELOOM_ACTION_PLAYBACK, {1}, "a.wav"};
  // Copies the hinted entry and changes one timing field through a member pointer, so each variant
  // differs in that field alone. The id has to differ as well, because a deck stores its entries
  // by id.
  auto variant = [&](uint8 id, korvel::int64 DeckEntrySpec::*field, korvel::int64 value) {
    DeckEntrySpec v = hinted;
    v.id = id;
    v.*field = value;
    return v;
  };
  const DeckEntrySpec twoLoops = variant(1, &DeckEntrySpec::loops, 2);
  const DeckEntrySpec shorter = variant(2, &DeckEntrySpec::playLength, 100);
  const DeckEntrySpec offset = variant(3, &DeckEntrySpec::fileOffset, 10);  // not base-equal
  // A different start time does not change what is played, so this entry still takes the hint,
  // unlike the three before it.
  const DeckEntrySpec same = variant(4, &DeckEntrySpec::playAt, 5000);
  PutDeck(60, Deck({1}, {0}, {hinted, twoLoops, shorter, offset, same}));
  PutDeck(61, Deck({2}, {0}, {hinted}));  // another unit: another key
  // Holding the reference lets the test compare message addresses later: the same object still in
  // the tree means that no store took place, which equal contents would not prove.
  const MessageRef other = StoredPayload(61);

  DeckEntrySpec hint = hinted;
  hint.lengthHint = 480000;
  // The received deck names unit 1 and no decks. Its hint reaches entries 0 and 4 of subcue 60;
  // the others keep -1, the value DeckEntrySpec starts with.
  project->TapeloomFileLengthHintsReceived(Deck({1}, {}, {hint}));
  const TapeloomDeckData after = ReadDeck(StoredPayload(60));
  for (uint8 id : {0, 4}) EXPECT_EQ(480000, EntryOf(after, id)->lengthHint) << int(id);
  for (uint8 id : {1, 2, 3}) EXPECT_EQ(-1, EntryOf(after, id)->lengthHint) << int(id);
  EXPECT_EQ(other(), StoredPayload(61)());

  // The same hint again changes nothing, so nothing is stored.
  const MessageRef stored = StoredPayload(60);
  project->TapeloomFileLengthHintsReceived(Deck({1}, {}, {hint}));
  EXPECT_EQ(stored(), StoredPayload(60)());
}

// A payload node that reads as no deck: first in the walk, it must not end it.
MessageRef Unreadable() {
  // The message carries the deck type code, so it looks like a deck payload until its compressed
  // field, which holds plain text, is read.
  MessageRef m = korvel::GetMessageFromPool(VEXO_SUBCUE_TYPE_TAPELOOM_DECK);
  const char garbage[] = "no compressed deck";
  EXPECT_EQ(0, m->AddData(korvel::GetZLibFieldName(), korvel::TYPE_CODE_RAW, garbage,
                          sizeof(garbage)));
  return m;
}

TEST_F(MultitrackTest, FileNameReplaceChangesEveryOccurrenceAndStoresOnlyChangedDecks) {
  Store(69, Unreadable());
  // The first name holds the search text twice, and both must change. "Take1.wav" differs only in
  // case and must stay, so the match is case-sensitive.
  PutDeck(70, Deck({1}, {0}, {{0, 0, {1}, "take1_take1.wav"}, {1, 0, {2}, "Take1.wav"}}));
  PutDeck(71, Deck({1}, {0}, {{0, 0, {1}, "Take1.wav"}, {1, 0, {2}, ""}}));
  const MessageRef untouched = StoredPayload(71);
  Message request;
  ASSERT_EQ(0, request.AddString(korvel::PR_NAME_KEYS, "vtproj/default/subcues/*/scd"));
  // The callback gets this array as its user data: the search text first, then the replacement.
  String texts[2] = {"take1", "take2"};
  ASSERT_EQ(0, project->VisitRequestPaths(
                   request, KZ700CueProjectSession::ReplaceTapeloomFileNamesCallbackFunc, texts));
  const TapeloomDeckData changed = ReadDeck(StoredPayload(70));
  EXPECT_STREQ("take2_take2.wav", EntryOf(changed, 0)->argument.Cstr());
  EXPECT_STREQ("Take1.wav", EntryOf(changed, 1)->argument.Cstr());
  EXPECT_EQ(untouched(), StoredPayload(71)()) << "no name changed: not stored";
  EXPECT_EQ(static_cast<korvel::uint32>(VEXO_SUBCUE_TYPE_TAPELOOM_DECK), StoredPayload(70)->what);
  EXPECT_FALSE(StoredPayload(69)->HasName("tld_e")) << "the unreadable node is left alone";

  // An empty search text is refused: nothing is stored.
  const MessageRef before = StoredPayload(70);
  String empty[2] = {"", "x"};
  ASSERT_EQ(0, project->VisitRequestPaths(
                   request, KZ700CueProjectSession::ReplaceTapeloomFileNamesCallbackFunc, empty));
  EXPECT_EQ(before(), StoredPayload(70)());
  EXPECT_EQ(untouched(), StoredPayload(71)());
}

// With a mixer monitor holding a configuration: (Tapeloom, Frame, 2) is frames {7, 3-4}; units 1
// and 2 feed inputs through (Tapeloom, Input, Channel).
class MultitrackConfigTest : public testing::DeckFixture {
 protected:
  void SetUp() override {
    // The base goes first, because the server it prepares is used right below.
    DeckFixture::SetUp();
    monitor.SetRef(new MixerMonitorSession);
    ASSERT_EQ(0, server->AddNewSession(monitor, -1));
    config.SetRef(new Config);
    IndexRangeSet frames;
    ASSERT_EQ(0, frames.AddRange(IndexRange(7, 7)));
    // Frame 3 is the lowest although 7 was added first, so a send that simply took the first frame
    // added would go elsewhere.
    ASSERT_EQ(0, frames.AddRange(IndexRange(3, 4)));
    ASSERT_EQ(0, config->GetSingleMappings().Put(ControlPointAddress(kz::Tapeloom, kz::Frame, 2),
                                                 frames));
    DoubleValueRangeMappingRef inputs(new DoubleValueRangeMapping);
    // Each unit maps to a message whose repeated "chans" values are indexed by track: unit 1,
    // track 2 reads the third value, 12.
    for (const auto& unit : std::vector<std::pair<int16, std::vector<int>>>{{1, {10, 11, 12}},
                                                                          {2, {20}}}) {
      IndexRangeSet key;
      ASSERT_EQ(0, key.AddRange(IndexRange(unit.first, unit.first)));
      MessageRef chans = korvel::GetMessageFromPool();
      for (int c : unit.second) ASSERT_EQ(0, chans->AddInt32("chans", c));
      ASSERT_EQ(0, inputs->Put(key, chans));
    }
    ASSERT_EQ(0, config->GetDoubleValueRangeMappings().Put(
                     ControlPointAddress(kz::Tapeloom, kz::Input, kz::Channel), inputs));
    ControlPointValue value;
    value.SetConfig(config);
    // The configuration reaches the monitor as a control point update, and a later update with a
    // blank value takes it away again.
    monitor->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), value);
  }
  void TearDown() override {
    // The fixture drops its own reference first, so it does not keep the session alive while the
    // base tears down.
    monitor.Reset();
    DeckFixture::TearDown();
  }
  korvel::Ref<MixerMonitorSession> monitor;
  ConfigRef config;
};

TEST_F(MultitrackConfigTest, ATrackFeedsTheInputItsUnitsChannelListNames) {
  // The -1 rows cover a track past the end of unit 2's one-item list, a unit that has no list, and
  // a negative track.
  const struct {
    int16 unit, track, input;
  } cases[] = {{1, 0, 10}, {1, 2, 12}, {2, 0, 20}, {2, 1, -1}, {3, 0, -1}, {1, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.input, project->GetTapeloomInputChannel(*config, c.unit, c.track))
        << c.unit << "/" << c.track;
  }
  EXPECT_EQ(-1, project->GetTapeloomInputChannel(Config(), 1, 0)) << "no such mapping";
}

TEST_F(MultitrackConfigTest, DeckSendsGoToTheUnitOfTheLowestFrameWithoutTheRecallCaches) {
  Store(79, Unreadable());
  PutDeck(80, Deck({2}, {0}, {{0, 0, {1}, "a.wav"}}));
  PutDeck(81, Deck({5}, {0}, {{0, 0, {1}, "b.wav"}}));  // unit 5 has no frame
  // The payload as the publishing keeps it, with its recall caches beside the body.
  MessageRef cached = korvel::GetMessageFromPool(*StoredPayload(80));
  ASSERT_EQ(0, cached->AddMessage(CUE_NAME_WAIT_FADE_CACHE, korvel::GetMessageFromPool(1)));
  ASSERT_EQ(0, cached->AddMessage(CUE_NAME_AUTO_SELECT_CACHE, korvel::GetMessageFromPool(2)));
  Store(80, cached);
  (void)WireSysexes();

  Message request;
  ASSERT_EQ(0, request.AddString(korvel::PR_NAME_KEYS, "vtproj/default/subcues/*/scd"));
  ASSERT_EQ(0, project->VisitRequestPaths(
                   request, KZ700CueProjectSession::UpdateTapeloomSubcueSendsCallbackFunc,
                   nullptr));
  const std::vector<Bytes> sent = WireSysexes();
  // One message for three payloads: 79 cannot be read and must not end the walk, 81 has no frame,
  // and 80 goes out once although its unit maps to several frames. WireSysexes hands over what was
  // sent since its last call, so earlier stores do not count.
  ASSERT_EQ(1u, sent.size());
  LegacySysex head;
  ASSERT_EQ(0, head.PutHead(testing::Targets({67}), VT4SUB, 0x24));
  const Bytes prefix = testing::BytesOf(head);
  ASSERT_GT(sent[0].size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), sent[0].begin()));
  // The message block starts right after the head; at is the offset to read from.
  size_t at = prefix.size();
  const MessageRef tlc0 = testing::ReadMessageBlock(sent[0], at);
  ASSERT_TRUE(tlc0.IsValid());
  EXPECT_EQ(korvel::FourCC("tlc0"), tlc0->what);
  korvel::int32 subcue = -1;
  EXPECT_EQ(0, tlc0->FindInt32("subcueid", subcue));
  EXPECT_EQ(80, subcue);
  EXPECT_FALSE(tlc0->HasName(CUE_NAME_WAIT_FADE_CACHE));
  EXPECT_FALSE(tlc0->HasName(CUE_NAME_AUTO_SELECT_CACHE));
  EXPECT_STREQ("a.wav", EntryOf(ReadDeck(tlc0), 0)->argument.Cstr()) << "the stored body";
  EXPECT_TRUE(StoredPayload(80)->HasName(CUE_NAME_WAIT_FADE_CACHE)) << "the tree keeps its copy";

  // With a blank configuration nothing goes.
  monitor->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config),
                                    ControlPointValue());
  ASSERT_EQ(0, project->VisitRequestPaths(
                   request, KZ700CueProjectSession::UpdateTapeloomSubcueSendsCallbackFunc,
                   nullptr));
  EXPECT_TRUE(WireSysexes().empty());
}

}  // namespace
}  // namespace vexo
