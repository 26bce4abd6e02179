#include "app/cued/KZ700CueProjectTrackFromTop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/cued/CueCaptureTestSupport.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::MessageRef;
using testing::MixerEntry;

korvel::MessageRef Ref(const korvel::Message& m) { return korvel::GetMessageFromPool(m); }

// What the mixer link carried, one line a message: value writes as "set <address>=<value>
// f<flags>" (one line per address), the others by their what code.
std::vector<std::string> Describe(const std::vector<MessageRef>& sent) {
  std::vector<std::string> out;
  for (const MessageRef& m : sent) {
    if (m->what != MIXER_COMMAND_SET_VALUES) {
      char code[5] = {static_cast<char>(m->what >> 24), static_cast<char>(m->what >> 16),
                      static_cast<char>(m->what >> 8), static_cast<char>(m->what), 0};
      out.push_back(m->what == SX_MIXER_RAW_SYSEX ? "sysex" : code);
      continue;
    }
    int32 flags = 0;
    (void)m->FindInt32(MIXER_FIELD_FLAGS, flags);
    const std::vector<ControlPointAddress> a = testing::AddressesOf(*m);
    const std::vector<ControlPointValue> v = testing::ValuesOf(*m, static_cast<korvel::uint32>(a.size()));
    for (size_t i = 0; i < a.size(); i++) {
      out.push_back("set " + std::string(a[i].ToString().Cstr()) + "=" +
                    (i < v.size() ? v[i].SaveValueToString().Cstr() : "?") + " f" +
                    std::to_string(flags));
    }
  }
  return out;
}

class TrackFromTopTest : public testing::CommandsFixture {
 protected:
  // AddList: cue list id with one entry per cue ID (negative: an entry without a cue); entry
  // IDs count from 10 so that they differ from the positions.
  void AddList(int32 id, const std::vector<int32>& cues) {
    const korvel::String path = FolderChildPath("vtproj/default/cuelists", id);
    VexoCueList list;
    ASSERT_EQ(0, project->SetDataNode(path, Ref(testing::Archived(list, true)), true, true, true));
    for (size_t i = 0; i < cues.size(); i++) {
      VexoCueEntry entry;
      entry.SetCueID(cues[i]);
      const std::string key = "I" + std::to_string(10 + i);
      ASSERT_EQ(0, project->SetDataNode(path + "/" + key.c_str(),
                                        Ref(testing::Archived(entry, true)), true, true, true));
      ASSERT_EQ(0, project->GetDataNode(path)->InsertIndexEntryAt(
                       static_cast<korvel::uint32>(i), project(), key.c_str()));
    }
  }
  // AddCue: cue id playing these (subcue, wait) pairs, in that child order.
  void AddCue(int32 id, const std::vector<std::pair<int32, float>>& subcues) {
    const korvel::String path = FolderChildPath(CUE_PATH_CUES, id);
    VexoCue cue;
    ASSERT_EQ(0, project->SetDataNode(path, Ref(testing::Archived(cue, true)), true, true, true));
    for (size_t i = 0; i < subcues.size(); i++) {
      VexoSubcueEntry e;
      e.SetSubcueID(subcues[i].first);
      e.SetWaitTime(subcues[i].second);
      ASSERT_EQ(0, project->SetDataNode(path + "/" + std::to_string(i + 1).c_str(),
                                        Ref(testing::Archived(e, true)), true, true, true));
    }
  }
  // Fader subcue id setting fader f to level.
  void AddFaderSubcue(long id, korvel::int16 fader, float level) {
    ControlPointValue v;
    v.SetFloat(level);
    Store(id, testing::Stored(testing::MixerData({{IndexedBlockAddressSet(testing::Fader(fader)), v}}),
                              VEXO_SUBCUE_TYPE_MIXER_SETTINGS));
  }
  MessageRef Command(int32 list, int32 index, int32 player = -2) {
    MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_TRACK_FROM_TOP);
    EXPECT_EQ(0, m->AddInt32(CUE_NAME_TFT_CUE_LIST, list));
    EXPECT_EQ(0, m->AddInt32(CUE_NAME_TFT_ENTRY_INDEX, index));
    if (player != -2) {
      EXPECT_EQ(0, m->AddInt32(CUE_NAME_TFT_PLAYER, player));
    }
    return m;
  }
  // Run: the command from a console; what the mixer link carried meanwhile.
  std::vector<std::string> Run(testing::TestConsole* console, const MessageRef& command) {
    transmitter.sent.clear();
    console->sent.clear();
    console->Send(command);
    return Describe(transmitter.sent);
  }
  void SetUp() override {
    testing::CommandsFixture::SetUp();
    ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
  }
  // BuildSet: the folded set of these list elements; the builder's status, error code in error.
  struct Built {
    MixerParameterSubcueData mixerSet;
    SysexSubcueData externalsSet;
    int32 error = 0;
    korvel::status_t status = -1;
  };
  Built BuildSet(const korvel::Queue<int32>& ids) {
    Built b;
    b.status = project->CreateTrackFromTopSet(b.mixerSet, b.externalsSet, ids, b.error);
    return b;
  }
  static korvel::Queue<int32> Ids(const std::vector<int32>& ids) {
    korvel::Queue<int32> q;
    for (int32 id : ids) EXPECT_EQ(0, q.AddTail(id));
    return q;
  }
  int32 Counter(testing::TestConsole* console) {
    const std::vector<MessageRef> r = console->Received(CUE_REPLY_TRACK_FROM_TOP);
    int32 c = -99;
    if (r.size() == 1) {
      EXPECT_EQ(0, r[0]->FindInt32(CUE_NAME_TFT_COUNTER, c));
    }
    return r.size() == 1 ? c : -100 - static_cast<int32>(r.size());
  }
};

std::string Set(const ControlPointAddress& a, const char* value, int flags) {
  return "set " + std::string(a.ToString().Cstr()) + "=" + value + " f" + std::to_string(flags);
}
const ControlPointAddress kList3 = PlayerActiveCueListAddress(3);
const ControlPointAddress kNext3 = PlayerNextEntryAddress(3);

// The soft set of player 3 to entry 'entry' of list 7 with that counter, as the frames get it.
testing::Bytes SoftSet(korvel::uint32 entry, korvel::uint32 counter) {
  return testing::Framed(2, SX_HOST_SUBSYSTEM, SX_HOST_SOFT_SET_CURRENT_ENTRY,
                         testing::Join({testing::W14(7), testing::W14(entry),
                                        {static_cast<korvel::uint8>(counter & 0x7F),
                                         static_cast<korvel::uint8>((counter >> 7) & 0x7F), 0, 0,
                                         0, 3}}));
}
testing::Bytes SysexOf(const MessageRef& m) {
  const void* data = nullptr;
  korvel::uint32 size = 0;
  if (m->FindData(SX_NAME_RAW_SYSEX_DATA, korvel::TYPE_CODE_RAW, 0, &data, &size) != 0) return {};
  return testing::Bytes(static_cast<const korvel::uint8*>(data),
                        static_cast<const korvel::uint8*>(data) + size);
}

// Entries 0 to 2 of list 7 for player 3: the player stopped and pointed at the list, then in one
// batch the recall, the values last entry first (subcues by wait time within a cue), the next
// entry after the last tracked one; then the soft set and the reply with the ping tag.
TEST_F(TrackFromTopTest, TracksTheEntriesUpToTheTargetInOneBatch) {
  testing::TestConsole* console = AddConsole("10.0.0.5");
  AddFaderSubcue(1, 1, 0.25f);
  AddFaderSubcue(2, 2, 0.5f);
  AddFaderSubcue(3, 3, 0.75f);
  AddCue(100, {{2, 1.0f}, {1, 0.0f}});
  AddCue(101, {{3, 0.0f}});
  AddCue(102, {{1, 0.0f}});
  AddList(7, {100, -1, 101, 102});
  MessageRef cmd = Command(7, 2, 3);
  ASSERT_EQ(0, cmd->AddString(CUE_NAME_TFT_PING_TAG, "p1"));
  testing::ScopedLevelLogCatcher log;
  const int batches = transmitter.beginBatches;
  const std::vector<std::string> wire = Run(console, cmd);
  const std::vector<std::string> expected = {
      "vxt8", Set(kList3, "7", 0), Set(kNext3, "0", 0), "vxtO",
      Set(testing::Fader(3), "0.750000", 3), Set(testing::Fader(2), "0.500000", 3),
      Set(testing::Fader(1), "0.250000", 3), Set(kNext3, "3", 0), "sysex"};
  EXPECT_EQ(expected, wire);
  IndexRangeSet stopped;
  ASSERT_EQ(0, stopped.SetFromArchive(CUE_NAME_TFT_PLAYER_RANGES, *transmitter.sent[0]));
  EXPECT_EQ(1u, stopped.GetNumRanges());
  EXPECT_EQ(3, stopped.GetRangeAt(0).first);
  EXPECT_EQ(3, stopped.GetRangeAt(0).last);
  EXPECT_EQ(SoftSet(12, 668), SysexOf(transmitter.sent.back()));
  EXPECT_LE(transmitter.beginBatches, batches + 3);
  EXPECT_EQ(668, Counter(console));
  std::string tag;
  ASSERT_EQ(1u, console->Received(CUE_REPLY_TRACK_FROM_TOP).size());
  EXPECT_EQ("p1", testing::FirstString(*console->Received(CUE_REPLY_TRACK_FROM_TOP)[0],
                                       CUE_NAME_TFT_PING_TAG));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO,
                         "TrackFromTop to index #3 of cue list #7 succeeded.  (Execution time was "));
  (void)Run(console, cmd);
  EXPECT_EQ(670, Counter(console));
}

TEST(TrackFromTopCounter, StepsByTwoWithinTheModulus) {
  const std::pair<int32, int32> cases[] = {{666, 668}, {668, 670}, {16381, 16383},
                                           {16382, 1}, {16383, 2}, {1, 3}};
  for (const auto& c : cases) EXPECT_EQ(c.second, NextTrackFromTopCounter(c.first)) << c.first;
}

// The ends of the list: past the end tracks everything; a negative target tracks nothing; a list
// of entries without cues tracks nothing either; both reply -1 and send no soft set.
TEST_F(TrackFromTopTest, TargetsBeyondTheEndsAndListsWithoutCues) {
  testing::TestConsole* console = AddConsole("10.0.0.5");
  AddFaderSubcue(1, 1, 0.25f);
  AddCue(100, {{1, 0.0f}});
  AddList(7, {100, 100});
  AddList(8, {-1, -1});
  struct Case {
    int32 list, target;
    std::vector<std::string> expected;
    int32 counter;
  };
  const Case cases[] = {
      {7, 99, {"vxt8", Set(kList3, "7", 0), Set(kNext3, "0", 0), "vxtO",
               Set(testing::Fader(1), "0.250000", 3), Set(kNext3, "2", 0), "sysex"}, 668},
      {7, -5, {"vxt8", Set(kList3, "7", 0), Set(kNext3, "0", 0), "vxtO", Set(kNext3, "0", 0)}, -1},
      {8, 1, {"vxt8", Set(PlayerActiveCueListAddress(3), "8", 0), Set(kNext3, "0", 0), "vxtO",
              Set(kNext3, "2", 0)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.list) + "/" + std::to_string(c.target));
    EXPECT_EQ(c.expected, Run(console, Command(c.list, c.target, 3)));
    EXPECT_EQ(c.counter, Counter(console));
  }
}

TEST_F(TrackFromTopTest, AMissingListIsLoggedAndAnsweredWithNothing) {
  testing::TestConsole* console = AddConsole("10.0.0.5");
  testing::ScopedLevelLogCatcher log;
  EXPECT_TRUE(Run(console, Command(7, 2, 3)).empty());
  EXPECT_TRUE(console->Received(CUE_REPLY_TRACK_FROM_TOP).empty());
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "TrackFromTop:  Couldn't find Cue List #7"));
}

// Without a player the stop goes to no player, no player point is written and no soft set is
// sent; the values and the reply still go.
TEST_F(TrackFromTopTest, WithoutAPlayerNoPlayerPointIsWritten) {
  testing::TestConsole* console = AddConsole("10.0.0.5");
  AddFaderSubcue(1, 1, 0.25f);
  AddCue(100, {{1, 0.0f}});
  AddList(7, {100});
  testing::ScopedLevelLogCatcher log;
  const std::vector<std::string> expected = {"vxt8", "vxtO", Set(testing::Fader(1), "0.250000", 3)};
  EXPECT_EQ(expected, Run(console, Command(7, 0)));
  IndexRangeSet stopped;
  ASSERT_EQ(0, stopped.SetFromArchive(CUE_NAME_TFT_PLAYER_RANGES, *transmitter.sent[0]));
  EXPECT_TRUE(stopped.IsEmpty());
  EXPECT_EQ(668, Counter(console));
  EXPECT_EQ(2, log.Count(korvel::LOG_LEVEL_ERROR, "no cue list player given"));
}

// Folding: a mixer subcue used twice is applied once, at its last place; externals always sent
// go at every occurrence (by wait time within a subcue), a keyed one once, the last occurrence
// of its key at that occurrence's place; disabled and never-sent entries stay out; all go with
// wait time 0.
TEST_F(TrackFromTopTest, FoldsRepeatedSubcuesAndExternalsByMode) {
  AddFaderSubcue(1, 1, 0.25f);
  AddFaderSubcue(2, 1, 0.5f);
  auto ext = [](const char* comment, korvel::uint32 mode, const char* key, korvel::uint32 wait,
                bool enabled = true) {
    SysexEntryRef e(new SysexEntry);
    e->comment = comment;
    e->tttMode = mode;
    e->tttKey = key;
    e->waitMillis = wait;
    e->enabled = enabled;
    return e;
  };
  SysexSubcueData a, b;
  ASSERT_EQ(0, a.GetEntries().AddTail(ext("a-late", 0, "", 500)));
  ASSERT_EQ(0, a.GetEntries().AddTail(ext("a-always", 0, "", 100)));
  ASSERT_EQ(0, a.GetEntries().AddTail(ext("a-keyed", 2, "k", 0)));
  ASSERT_EQ(0, a.GetEntries().AddTail(ext("a-never", 1, "", 0)));
  ASSERT_EQ(0, a.GetEntries().AddTail(ext("a-off", 0, "", 0, false)));
  ASSERT_EQ(0, b.GetEntries().AddTail(ext("b-keyed", 2, "k", 0)));
  Store(5, testing::Stored(a, VEXO_SUBCUE_TYPE_EXTERNALS));
  Store(6, testing::Stored(b, VEXO_SUBCUE_TYPE_EXTERNALS));

  korvel::Queue<int32> ids = Ids({1, 5, 2, 1, 6, 5});
  KZ700CueProjectSession::MarkSupersededSubcues(ids);
  std::vector<int32> marked;
  for (korvel::uint32 i = 0; i < ids.GetNumItems(); i++) marked.push_back(ids[i]);
  EXPECT_EQ((std::vector<int32>{-1, -5, 2, 1, 6, 5}), marked);

  const Built built = BuildSet(ids);
  ASSERT_EQ(0, built.status);
  const SysexSubcueData& externalsSet = built.externalsSet;
  MixerParameterExpandedTable table;
  ASSERT_EQ(0, built.mixerSet.SaveToExpandedTable(table, nullptr, nullptr));
  ASSERT_EQ(1u, table.GetNumItems());
  EXPECT_FLOAT_EQ(0.25f, table.GetValue(testing::Fader(1))->value.GetFloat());
  std::vector<std::string> sent;
  for (korvel::uint32 i = 0; i < externalsSet.GetEntries().GetNumItems(); i++) {
    sent.push_back(externalsSet.GetEntries()[i]->comment.Cstr());
    EXPECT_EQ(0u, externalsSet.GetEntries()[i]->waitMillis);
  }
  EXPECT_EQ((std::vector<std::string>{"a-always", "a-late", "a-keyed", "a-always", "a-late"}),
            sent);
}

// A deck adds its media entry (the stored payload, still compressed) and its name on every deck
// label; a deck without decks adds nothing; deck status and automation values go at the end; a
// sync map is recalled on player 0 at once.
TEST_F(TrackFromTopTest, DecksSyncMapsAndRemovedValues) {
  TapeloomDeckData deck;
  deck.units = testing::Idx({{0, 0}});
  deck.decks = testing::Idx({{1, 2}});
  Store(8, testing::Stored(deck, VEXO_SUBCUE_TYPE_TAPELOOM_DECK));
  VexoSubcueHeader header;
  header.SetName("Intro");
  ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_SUBCUES, 8),
                                    Ref(testing::Archived(header, true)), true, true, true));
  // The header replaced the node's data only: the payload child stays.
  ASSERT_NE(nullptr, StoredPayload(8)());
  TapeloomDeckData empty;
  empty.units = testing::Idx({{0, 0}});
  empty.decks.Clear();
  Store(9, testing::Stored(empty, VEXO_SUBCUE_TYPE_TAPELOOM_DECK));
  ControlPointValue one;
  one.SetInt32(1);
  Store(10, testing::Stored(
                testing::MixerData(
                    {{testing::Block({testing::Tok(kz::Tapeloom), testing::Tok(kz::Deck),
                                      testing::Tok(kz::Status), testing::Idx({{0, 0}}),
                                      testing::Idx({{1, 1}})}),
                      one},
                     {testing::Block({testing::Tok(kz::Automation), testing::Tok(kz::Active),
                                      testing::Tok(kz::CueList), testing::Tok(kz::ID),
                                      testing::Idx({{0, 0}})}),
                      one},
                     {IndexedBlockAddressSet(testing::Fader(4)), one}}),
                VEXO_SUBCUE_TYPE_MIXER_SETTINGS));
  Store(11, testing::Stored(MixerParameterSubcueData(), VEXO_SUBCUE_TYPE_SYNC_MAP));
  (void)Wire();

  const Built built = BuildSet(Ids({10, 8, 9, 11}));
  ASSERT_EQ(0, built.status);
  MixerParameterExpandedTable table;
  ASSERT_EQ(0, built.mixerSet.SaveToExpandedTable(table, nullptr, nullptr));
  std::vector<std::string> rows;
  auto it = table.GetIterator();
  for (const ControlPointAddress* a; (a = it.GetNextKey()) != nullptr;) {
    const ControlPointValue& v = table.GetValue(*a)->value;
    rows.push_back(std::string(a->ToString().Cstr()) + "=" +
                   (v.GetType() == CPV_TYPE_MESSAGE ? "message" : v.SaveValueToString().Cstr()));
    if (v.GetType() == CPV_TYPE_MESSAGE) {
      EXPECT_EQ(VEXO_SUBCUE_TYPE_TAPELOOM_DECK, v.GetMessage()->what);
      EXPECT_TRUE(v.GetMessage()->HasName("_zlib"));
    }
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ((std::vector<std::string>{"-104 -75 -10 0 1=message", "-104 -75 -10 0 2=message",
                                      "-104 -75 -80 0 1=Intro", "-104 -75 -80 0 2=Intro",
                                      "-114 -94 4=1"}),
            rows);
  const std::vector<testing::Bytes> recalls = WireSysexes();
  EXPECT_NE(recalls.end(),
            std::find(recalls.begin(), recalls.end(),
                      testing::Framed(2, SX_SHOW_SUBSYSTEM, SX_SHOW_RECALL_SUBCUE_NOW,
                                      testing::Join({testing::W14(11), {0, 0, 0}}))));
}

TEST_F(TrackFromTopTest, SetBuildingErrorsCarryTheElement) {
  Store(4, korvel::GetMessageFromPool(VEXO_SUBCUE_TYPE_MIXER_SETTINGS));
  struct Case {
    std::vector<int32> ids;
    int32 error;
  };
  const Case cases[] = {{{9}, 10009}, {{-9}, 9991}};
  for (const Case& c : cases) {
    const Built built = BuildSet(Ids(c.ids));
    EXPECT_EQ(-1, built.status);
    EXPECT_EQ(c.error, built.error);
  }
}

// The frame's request: with both values known the entries before the next entry are tracked;
// unknown ones are asked of the mixer under the tag, and the answer tracks or is logged.
TEST_F(TrackFromTopTest, FrameRequestsTrackOrAskTheMixerFirst) {
  AddFaderSubcue(1, 1, 0.25f);
  AddCue(100, {{1, 0.0f}});
  AddList(7, {100, 100, 100, 100, 100, 100});
  transmitter.sent.clear();
  ASSERT_EQ(0, project->SysexKZ700CueProjectSession::DoTrackFromTop(3, 7, 4));
  std::vector<std::string> wire = Describe(transmitter.sent);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(Set(kNext3, "4", 0), wire[wire.size() - 2]);
  EXPECT_EQ(SoftSet(13, 668), SysexOf(transmitter.sent.back()));

  transmitter.sent.clear();
  ASSERT_EQ(0, project->SysexKZ700CueProjectSession::DoTrackFromTop(3, -1, -1));
  EXPECT_EQ((std::vector<std::string>{"TFT_3_-1_-1"}), testing::RequestKeysOf(transmitter, MIXER_COMMAND_REQUEST_VALUES));
  EXPECT_EQ((std::vector<ControlPointAddress>{kNext3, kList3}),
            testing::AddressesOf(*transmitter.sent.back()));

  testing::ScopedLevelLogCatcher log;
  ListAddressSet onlyList(PlayerActiveCueListAddress(1));
  ListValueSet values;
  ASSERT_EQ(0, values.AddValue(testing::Int32Value(7)));
  transmitter.sent.clear();
  project->ControlPointValuesRequestResultsReturned("TFT_3_-1_-1", &onlyList, &values);
  project->ControlPointValuesRequestResultsReturned("TFT_3_-1_-1", nullptr, nullptr);
  project->ControlPointValuesRequestResultsReturned("TFT_3_7", nullptr, nullptr);
  EXPECT_TRUE(transmitter.sent.empty());
  EXPECT_EQ(2, log.Count(korvel::LOG_LEVEL_ERROR,
                         "Couldn't track from top, target value was missing (3,-1,-1)"));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR,
                         "Couldn't track from top, key was malformed (TFT_3_7)"));

  ListAddressSet both(kNext3, kList3);
  ListValueSet answer;
  ASSERT_EQ(0, answer.AddValue(testing::Int32Value(2)));
  ASSERT_EQ(0, answer.AddValue(testing::Int32Value(7)));
  project->calls.clear();
  project->ControlPointValuesRequestResultsReturned("TFT_3_-1_-1", &both, &answer);
  EXPECT_EQ((std::vector<std::string>{"track 3 7 2"}), project->calls);
}

}  // namespace
}  // namespace vexo
