// The multitrack daemons' messages as the hub link carries them: corrections ('tlr0') and
// file-length hints ('tlr2') fed to the session's gateway as the frames pass them on, and the
// deck subcues' names the frames are sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/cued/KZ700CueProjectMultitrackTestSupport.h"
#include "app/kz700/SysexCodecs.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using testing::Bytes;
using testing::Deck;
using testing::DeckEntrySpec;
using testing::EntryOf;
using testing::ReadDeck;

// RelaySession: the frame session with its own handling of the daemons' messages (the recording
// session only records them).
class RelaySession : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  void MessageReceivedFromTapeloomDaemon(uint8 unit, const MessageRef& msg) override {
    SysexKZ700CueProjectSession::MessageReceivedFromTapeloomDaemon(unit, msg);
  }
};

class RelayTest : public testing::DeckFixture {
 protected:
  testing::RecordingFrameSession* NewSession(korvel::uint32 options) override {
    return new RelaySession(projectState, logState, &gateway, options);
  }
  // FromUnit: msg as multitrack unit 64 + frame's daemon sends it: the frame request '_' to the
  // host, its tagged value a message.
  static Bytes FromUnit(uint8 frame, const MessageRef& msg) {
    ControlPointValue value;
    value.SetMessage(msg);
    Bytes tagged(3 + GetNumBytesForValue(value));
    tagged.resize(static_cast<size_t>(AddValueToSysex(tagged.data(), value)));
    Bytes data = {static_cast<uint8>('_')};
    data.insert(data.end(), tagged.begin(), tagged.end());
    return testing::Framed(SYSEX_TARGET_HOST, VT4SUB, frame, data);
  }
  // DeckMessage: the deck's archive under code what, deflated when asked, with "subcueid" when
  // subcue is 0 or more.
  static MessageRef DeckMessage(korvel::uint32 what, const TapeloomDeckData& deck, int32 subcue,
                                bool deflate) {
    MessageRef m = korvel::GetMessageFromPool();
    EXPECT_EQ(0, deck.SaveToArchive(*m));
    m->what = what;
    if (deflate) m = korvel::DeflateMessage(m, 6);
    if (subcue >= 0) {
      EXPECT_EQ(0, m->AddInt32("subcueid", subcue));
    }
    return m;
  }
};

TEST_F(RelayTest, CorrectionsUpdateTheStoredDeckAndReachConsolesAndFrames) {
  DeckEntrySpec four{4, TAPELOOM_ACTION_PLAYBACK, {0, 1}, "a.wav", 0};
  four.channelMode = TAPELOOM_CHANNEL_MODE_AUTOMATIC;
  DeckEntrySpec five{5, TAPELOOM_ACTION_PLAYBACK, {2}, "b.wav", 1000};
  PutHeader(9, "Tape Loom Deck (1,1)", "Deck");
  PutDeck(9, Deck({0}, {0}, {four, five}));
  korvel::Ref<testing::TestConsole> console = Console("vtproj/default/subcues/*/scd");
  ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
  (void)WireSysexes();

  // The daemon found three channels in entry 4's file and starts it at 48000.
  DeckEntrySpec corrected{4, TAPELOOM_ACTION_PLAYBACK, {7, 8, 9}, "a.wav", 48000};
  Feed(FromUnit(3, DeckMessage(korvel::FourCC("tlr0"), Deck({0}, {0}, {corrected}), 9, true)));
  const TapeloomDeckData after = ReadDeck(StoredPayload(9));
  ASSERT_NE(nullptr, EntryOf(after, 4));
  EXPECT_EQ(3u, EntryOf(after, 4)->playChannels.GetNumItems());
  EXPECT_EQ(48000, EntryOf(after, 4)->playAt);
  ASSERT_NE(nullptr, EntryOf(after, 5));
  EXPECT_EQ(1000, EntryOf(after, 5)->playAt) << "an entry not mentioned keeps its offset";
  EXPECT_EQ(1u, EntryOf(after, 5)->playChannels.GetNumItems());
  EXPECT_EQ(static_cast<korvel::uint32>(VEXO_SUBCUE_TYPE_TAPELOOM_DECK), StoredPayload(9)->what);

  project->PushSubscriptionMessages();
  EXPECT_FALSE(console->Received(korvel::PR_RESULT_NODEDATA).empty());
  bool published = false;
  for (const Bytes& sx : WireSysexes()) published |= sx.size() > 5 && sx[3] == 0x11 && sx[4] == 2;
  EXPECT_TRUE(published) << "the changed subcue goes to the frames";

  // Undeflated corrections read as well.
  corrected.playAt = 96000;
  Feed(FromUnit(3, DeckMessage(korvel::FourCC("tlr0"), Deck({0}, {0}, {corrected}), 9, false)));
  EXPECT_EQ(96000, EntryOf(ReadDeck(StoredPayload(9)), 4)->playAt);
}

TEST_F(RelayTest, DaemonMessagesThatDoNotApplyChangeNothingAndLogNothing) {
  PutDeck(9, Deck({0}, {0}, {{4, TAPELOOM_ACTION_PLAYBACK, {0}, "a.wav"}}));
  const MessageRef stored = StoredPayload(9);
  const TapeloomDeckData deck = Deck({0}, {0}, {{4, TAPELOOM_ACTION_PLAYBACK, {1, 2}, "a.wav", 7}});
  MessageRef notADeck = korvel::GetMessageFromPool(korvel::FourCC("tlr0"));
  ASSERT_EQ(0, notADeck->AddInt32("subcueid", 9));
  const char garbage[] = "not compressed bytes";
  ASSERT_EQ(0, notADeck->AddData(korvel::GetZLibFieldName(), korvel::TYPE_CODE_RAW, garbage,
                                 sizeof(garbage)));
  const struct {
    const char* name;
    MessageRef msg;
  } cases[] = {
      {"without subcueid", DeckMessage(korvel::FourCC("tlr0"), deck, -1, true)},
      {"a subcue that does not exist", DeckMessage(korvel::FourCC("tlr0"), deck, 12, true)},
      {"another what code", DeckMessage(korvel::FourCC("tlr1"), deck, 9, true)},
      {"a body that does not inflate", notADeck},
      {"hints for no known file", DeckMessage(korvel::FourCC("tlr2"), Deck({0}, {}, {}), -1, true)},
  };
  testing::ScopedLevelLogCatcher log;
  for (const auto& c : cases) {
    Feed(FromUnit(3, c.msg));
    EXPECT_EQ(stored(), StoredPayload(9)()) << c.name;
    EXPECT_EQ(nullptr, project->GetDataNode(PayloadPath(12))) << c.name;
  }
  for (int level = korvel::LOG_LEVEL_CRITICAL; level <= korvel::LOG_LEVEL_TRACE; level++) {
    EXPECT_EQ(0, log.Count(level, "")) << level;
  }
}

TEST_F(RelayTest, HintsFromTheDaemonAreStoredIntoMatchingEntries) {
  DeckEntrySpec entry{0, TAPELOOM_ACTION_PLAYBACK, {0}, "show/a.wav"};
  PutDeck(9, Deck({1}, {0}, {entry}));
  entry.lengthHint = 123456;
  Feed(FromUnit(3, DeckMessage(korvel::FourCC("tlr2"), Deck({1}, {}, {entry}), -1, true)));
  EXPECT_EQ(123456, EntryOf(ReadDeck(StoredPayload(9)), 0)->lengthHint);
}

TEST_F(RelayTest, DeckSubcueNamesGoToTheFramesCappedAt127Characters) {
  ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
  const std::string longName = std::string(190, 'n') + "\xC3\xA9tude";
  const struct {
    const char* name;
    std::string title;
    Bytes expected;
  } cases[] = {
      {"short", "Intro", testing::Join({testing::W14(300), {5}, {'I', 'n', 't', 'r', 'o'}})},
      {"long", longName,
       testing::Join({testing::W14(300), {127}, Bytes(longName.begin(), longName.begin() + 127)})},
      {"high bits masked", "\xC3\xA9", testing::Join({testing::W14(300), {2}, {0x43, 0x29}})},
  };
  auto names = [&]() {
    std::vector<Bytes> out;
    for (const Bytes& sx : WireSysexes()) {
      if (sx.size() > 7 && sx[3] == 0x11 && sx[5] == 0x6F) {
        out.push_back(Bytes(sx.begin() + 6, sx.end() - 2));
      }
    }
    return out;
  };
  for (const auto& c : cases) {
    PutHeader(300, "Tape Loom Deck (1,1)", c.title.c_str());
    EXPECT_EQ(std::vector<Bytes>{c.expected}, names()) << c.name;
  }
  ASSERT_EQ(0, project->RemoveDataNodes(FolderChildPath(CUE_PATH_SUBCUES, 300)));
  EXPECT_EQ(std::vector<Bytes>{testing::Join({testing::W14(300), {0}})}, names());
}

}  // namespace
}  // namespace vexo
