// The multitrack commands on a real frame session: the channel swap rewrites the mixer-settings
// and deck subcues of one cue (a subcue another cue shares is copied first), and the file-name
// replace and the deck sends walk the nodes a console names.
#include "app/cued/KZ700CueProjectSessionCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/cued/CueCaptureTestSupport.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/db/TapeloomDeckData.h"

namespace vexo {
namespace {

using korvel::int16;
using korvel::int32;
using korvel::MessageRef;
using korvel::uint32;
using testing::TestConsole;

// The session with a channel lookup of its own and the walk callbacks recorded.
class TapeloomSession : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  // Ignores the configuration, but HandleSwapTapeloomChannels still returns early without a valid
  // one. A pair not in the map gives -1, which the handler takes as a track that feeds no input
  // and drops the whole swap.
  int16 GetTapeloomInputChannel(const Config&, int16 unit, int16 track) const override {
    const auto it = inputs.find({unit, track});
    return (it != inputs.end()) ? it->second : -1;
  }
  // userData is the two-string array on the stack of HandleReplaceTapeloomFileNames, old text
  // first, so the texts are copied into the record and not kept by pointer. Returning the node's
  // own depth lets the walk go on to the next match.
  int ReplaceTapeloomFileNamesCallback(korvel::DataNode& node, void* userData) override {
    const korvel::String* texts = static_cast<const korvel::String*>(userData);
    std::string path = Path(node);
    if (texts != nullptr) path += std::string(" ") + texts[0].Cstr() + ">" + texts[1].Cstr();
    replaced.push_back(path);
    return static_cast<int>(node.GetDepth());
  }
  int UpdateTapeloomSubcueSendsCallback(korvel::DataNode& node, void* userData) override {
    // The suffix makes user data visible in the record; the expected paths have none, so the
    // command has to pass null.
    sent.push_back(Path(node) + (userData == nullptr ? "" : " with data"));
    return static_cast<int>(node.GetDepth());
  }
  static std::string Path(const korvel::DataNode& node) {
    korvel::String path;
    (void)node.GetNodePath(path, 3);
    return path.Cstr();
  }
  // Keyed by unit and track.
  std::map<std::pair<int16, int16>, int16> inputs{{{1, 3}, 5}, {{1, 4}, 6}};
  std::vector<std::string> replaced;
  std::vector<std::string> sent;
};

class TapeloomCommandsTest : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    console = AddConsole("127.0.0.5");
  }
  testing::RecordingFrameSession* NewSession(uint32 options) override {
    return new TapeloomSession(projectState, logState, &gateway, options);
  }
  // The cast holds because NewSession above creates the session as a TapeloomSession.
  TapeloomSession& Session() { return *static_cast<TapeloomSession*>(project()); }

  // The mixer configuration as mixerd reports it to cued's link.
  void HaveConfig() {
    // An empty Config is enough, since the session's own lookup never reads it. Once reported it
    // stays for the rest of the test.
    ControlPointValue v;
    v.SetConfig(ConfigRef(new Config));
    monitor->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), v);
  }
  void Put(const korvel::String& path, const MessageRef& data) {
    ASSERT_EQ(0, project->SetDataNode(path, data, true, true, false));
  }
  // The header goes in first and the payload below it as "scd", the child in which the swap looks
  // for the stored message.
  void PutSubcue(unsigned long id, const MessageRef& payload) {
    VexoSubcueHeader header;
    ASSERT_EQ(0, header.SetName("Band"));
    Put(FolderChildPath(CUE_PATH_SUBCUES, id), ArchiveObject(header));
    Put(FolderChildPath(CUE_PATH_SUBCUES, id, "scd"), payload);
  }
  void PutEntry(unsigned long cue, const char* entry, int32 subcue) {
    // The cue node is made with its first entry; further entries must not write it again.
    if (project->GetDataNode(FolderChildPath(CUE_PATH_CUES, cue)) == nullptr) {
      VexoCue c;
      ASSERT_EQ(0, c.SetName("Cue"));
      Put(FolderChildPath(CUE_PATH_CUES, cue), ArchiveObject(c));
    }
    VexoSubcueEntry e;
    e.SetSubcueID(subcue);
    Put(FolderChildPath(CUE_PATH_CUES, cue, entry), ArchiveObject(e));
  }
  // Gives -1 for a missing node as well as for an unreadable entry, so a caller that expects some
  // id has to rule out negative values.
  int32 EntrySubcue(unsigned long cue, const char* entry) const {
    const korvel::DataNode* n = project->GetDataNode(FolderChildPath(CUE_PATH_CUES, cue, entry));
    VexoSubcueEntry e;
    return (n != nullptr && n->GetData().IsValid() && e.SetFromArchive(*n->GetData()) == 0)
               ? e.GetSubcueID()
               : -1;
  }
  MessageRef Payload(long id) const { return StoredPayload(id); }

  // A deck on unit 1 whose one entry plays these channels.
  static MessageRef Deck(std::initializer_list<int16> channels) {
    TapeloomDeckData deck;
    EXPECT_EQ(0, deck.units.AddRange(IndexRange(1, 1)));
    TapeloomDeckEntryRef entry(new TapeloomDeckEntry);
    for (int16 c : channels) EXPECT_EQ(0, entry->playChannels.AddTail(c));
    EXPECT_EQ(0, deck.entries.Put(0, entry));
    // 3 is the payload code by which the swap knows a deck; with another code it would skip the
    // subcue or read it as mixer settings.
    return testing::Stored(deck, 3);
  }
  // Any failure gives an empty list, which matches none of the expected channel lists.
  static std::vector<int16> DeckChannels(const MessageRef& stored) {
    std::vector<int16> out;
    const MessageRef inflated = korvel::InflateMessage(stored);
    TapeloomDeckData deck;
    if (!inflated.IsValid() || deck.SetFromArchive(*inflated) != 0) return out;
    const TapeloomDeckEntryRef* entry = deck.entries.GetValue(0);
    if (entry == nullptr) return out;
    for (uint32 i = 0; i < (*entry)->playChannels.GetNumItems(); i++) {
      out.push_back((*entry)->playChannels[i]);
    }
    return out;
  }

  // The channels are repeated values of one field: the handler reads index 0 and index 1, so a
  // list of one makes a command that is dropped.
  static MessageRef Swap(int32 cue, std::initializer_list<int32> channels) {
    MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_SWAP_TAPELOOM_CHANNELS);
    EXPECT_EQ(0, m->AddInt32(CUE_NAME_CUE_ID, cue));
    for (int32 c : channels) EXPECT_EQ(0, m->AddInt32(CUE_NAME_TAPELOOM_CHANNELS, c));
    return m;
  }

  TestConsole* console = nullptr;
};

using Levels = std::map<int16, float>;

// Cue 3 plays the mixer subcue 10 (which cue 4 shares) and the deck 11; tracks 3 and 4 of unit 1
// feed inputs 5 and 6.
TEST_F(TapeloomCommandsTest, ASwapRewritesTheCuesSubcuesAndCopiesASharedOne) {
  HaveConfig();
  PutSubcue(10, testing::LevelsPayload({{5, 0.5f}, {7, 0.7f}}));
  PutSubcue(11, Deck({3, 9}));
  PutEntry(3, "1", 10);
  PutEntry(3, "2", 11);
  PutEntry(4, "1", 10);

  // The handler splits each value by 256: 259 / 256 is unit 1 and 259 % 256 is track 3; likewise
  // 260 is track 4 of unit 1.
  console->Send(Swap(3, {256 + 3, 256 + 4}));

  // The swapped cue keeps subcue 10 and the other user of it is moved to the copy, as the write
  // carries this entry's path as its copy-on-write key.
  EXPECT_EQ(10, EntrySubcue(3, "1"));
  // The level of input 5 moves to 6. Input 6 had none to give back, so 5 disappears, and 7 takes
  // no part.
  EXPECT_EQ((Levels{{6, 0.5f}, {7, 0.7f}}), testing::LevelsOf(Payload(10)));
  // Decks are swapped by track, not by mixer input: 3 becomes 4, and 9 stays.
  EXPECT_EQ((std::vector<int16>{4, 9}), DeckChannels(Payload(11)));
  // Cue 4 now plays a copy with the inputs as they were.
  const int32 copy = EntrySubcue(4, "1");
  EXPECT_NE(10, copy);
  // Needed besides the check above, because the -1 of a failed lookup also differs from 10.
  ASSERT_GE(copy, 0);
  EXPECT_EQ((Levels{{5, 0.5f}, {7, 0.7f}}), testing::LevelsOf(Payload(copy)));
}

// Whatever is missing, mistyped or not mapped, nothing changes, not even the deck.
TEST_F(TapeloomCommandsTest, ASwapThatCannotBeMadeChangesNothing) {
  // Cue 3 is complete and could be swapped, so in the cases that name it just the one fault in the
  // command or the setup can hold the swap back.
  PutSubcue(10, testing::LevelsPayload({{5, 0.5f}}));
  PutSubcue(11, Deck({3}));
  PutEntry(3, "1", 10);
  PutEntry(3, "2", 11);
  PutEntry(6, "1", 12);  // a subcue that does not exist
  VexoCue empty;
  ASSERT_EQ(0, empty.SetName("Empty"));
  Put(FolderChildPath(CUE_PATH_CUES, 7), ArchiveObject(empty));

  MessageRef mistyped = korvel::GetMessageFromPool(CUE_COMMAND_SWAP_TAPELOOM_CHANNELS);
  ASSERT_EQ(0, mistyped->AddInt32(CUE_NAME_CUE_ID, 3));
  // The numbers are those of a valid swap; only the field type differs, and FindInt32 does not
  // find them.
  ASSERT_EQ(0, mistyped->AddInt16(CUE_NAME_TAPELOOM_CHANNELS, 256 + 3));
  ASSERT_EQ(0, mistyped->AddInt16(CUE_NAME_TAPELOOM_CHANNELS, 256 + 4));
  // The case without a configuration has to come first, because HaveConfig cannot be undone. Track
  // 8 is not in the input map, and 2 * 256 + 3 is track 3 of unit 2, which is not there either.
  const struct {
    const char* name;
    bool config;
    MessageRef command;
  } cases[] = {
      {"no configuration", false, Swap(3, {256 + 3, 256 + 4})},
      {"one channel", true, Swap(3, {256 + 3})},
      {"channels of another type", true, mistyped},
      {"a track that feeds no input", true, Swap(3, {256 + 3, 256 + 8})},
      {"another unit", true, Swap(3, {2 * 256 + 3, 256 + 4})},
      {"no such cue", true, Swap(5, {256 + 3, 256 + 4})},
      {"a cue without entries", true, Swap(7, {256 + 3, 256 + 4})},
      {"an entry whose subcue is gone", true, Swap(6, {256 + 3, 256 + 4})},
  };
  for (const auto& c : cases) {
    if (c.config) HaveConfig();
    console->Send(c.command);
    EXPECT_EQ((Levels{{5, 0.5f}}), testing::LevelsOf(Payload(10))) << c.name;
    // A deck swap needs no mixer input, so the deck stays as it was only because the handler
    // checks both inputs before it rewrites any subcue.
    EXPECT_EQ((std::vector<int16>{3}), DeckChannels(Payload(11))) << c.name;
    EXPECT_EQ(10, EntrySubcue(3, "1")) << c.name;
  }
}

// The file-name replace needs both texts; both commands walk the paths (and filters) a console
// names, and the replace hands its callback the two texts.
TEST_F(TapeloomCommandsTest, FileNameReplacesAndDeckSendsWalkTheNamedNodes) {
  PutSubcue(11, Deck({3}));
  PutSubcue(12, Deck({4}));
  PutSubcue(13, testing::LevelsPayload({{5, 0.5f}}));

  MessageRef replace = korvel::GetMessageFromPool(CUE_COMMAND_REPLACE_TAPELOOM_FILE_NAMES);
  // The set [12] picks subcues 11 and 12 and leaves out 13.
  ASSERT_EQ(0, replace->AddString(korvel::PR_NAME_KEYS, "default/subcues/1[12]/scd"));
  ASSERT_EQ(0, replace->AddString(CUE_NAME_OLD_TEXT, "take1"));
  ASSERT_EQ(0, replace->AddString(CUE_NAME_NEW_TEXT, "take2"));
  console->Send(replace);
  EXPECT_EQ((std::vector<std::string>{"vtproj/default/subcues/11/scd take1>take2",
                                      "vtproj/default/subcues/12/scd take1>take2"}),
            Session().replaced);

  // The recorder adds to its list, so the earlier matches have to go before an empty list can
  // prove anything.
  Session().replaced.clear();
  for (const char* missing : {CUE_NAME_OLD_TEXT, CUE_NAME_NEW_TEXT}) {
    // Works on a copy, so that each round lacks exactly one of the two texts and the other is
    // still there.
    MessageRef half = korvel::GetMessageFromPool(*replace);
    ASSERT_EQ(0, half->RemoveName(missing));
    console->Send(half);
  }
  EXPECT_TRUE(Session().replaced.empty());

  MessageRef sends = korvel::GetMessageFromPool(CUE_COMMAND_UPDATE_TAPELOOM_SUBCUE_SENDS);
  ASSERT_EQ(0, sends->AddString(korvel::PR_NAME_KEYS, "default/subcues/*/scd"));
  console->Send(sends);
  // Subcue 13 holds mixer levels and is visited too: the walk goes by path and does not look at
  // the kind of payload.
  EXPECT_EQ((std::vector<std::string>{"vtproj/default/subcues/11/scd", "vtproj/default/subcues/12/scd",
                                      "vtproj/default/subcues/13/scd"}),
            Session().sent);
}

}  // namespace
}  // namespace vexo
