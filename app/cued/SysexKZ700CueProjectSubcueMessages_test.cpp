// The subcue messages other than mixer settings as they reach the hub link: removal and the
// dispatch by payload type, the multitrack deck as a one-entry mixer subcue, the sync map and the
// externals with their upgrades; then the simulated frame building what it was sent.
#include <gtest/gtest.h>

#include <string>

#include "app/cued/SysexKZ700CueProjectSubcueTestSupport.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "kz700/prax/PraxShowTestSupport.h"
#include "kz700/prax/PraxTimeCode.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using testing::Bytes;
using testing::Counted;
using testing::Framed;
using testing::Join;
using testing::ScopedLevelLogCatcher;
using testing::Stored;
using testing::Targets;
using testing::W14;

// Checks the bytes and log lines a frame session produces when stored subcues are published. A
// typical test builds subcue data, stores it in the session's tree with Store, sends it with
// Publish, and compares what WireSysexes returns against bytes assembled by hand. The tests on
// older formats also read the tree again, because publishing can write an upgraded payload back.
// The last test feeds the captured messages to a simulated frame and reads the objects it built.
// SetUp targets frame 2, so a test that needs another destination must pop that set first.
class SubcueMessagesTest : public testing::SubcueFixture {
 protected:
  void SetUp() override {
    SubcueFixture::SetUp();
    ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  }
};

// Builds one external command; wait is in milliseconds, and an empty byte list is allowed and used
// by the tests. The append is checked with EXPECT because gtest's ASSERT macros can't be used in a
// function that returns a value.
SysexEntryRef Command(bool active, std::initializer_list<uint8> bytes, uint8 frame = 3,
                      uint8 port = 5, korvel::uint32 wait = 0) {
  SysexEntryRef e(new SysexEntry);
  e->enabled = active;
  e->frame = frame;
  e->port = port;
  e->waitMillis = wait;
  for (uint8 b : bytes) EXPECT_EQ(0, e->bytes.AddTail(b));
  return e;
}

// Keeps the commands in the order given. That order matters, since the expected records name a
// command by its position in the whole list, with inactive ones counted.
SysexSubcueData Externals(std::initializer_list<SysexEntryRef> entries) {
  SysexSubcueData data;
  for (const SysexEntryRef& e : entries) EXPECT_EQ(0, data.GetEntries().AddTail(e));
  return data;
}

TEST_F(SubcueMessagesTest, RemovalAndUnknownTypes) {
  ScopedLevelLogCatcher log;
  project->SendUpdateSubcue(300, MessageRef());
  // An empty payload means removal, sent as a single message with just the id. 300 is 2 * 128 +
  // 44, so it travels low seven bits first as 0x2C, 2.
  EXPECT_EQ(std::vector<Bytes>{Framed(2, 0x11, 100, {0x2C, 2})}, WireSysexes());
  // The what code selects the kind of subcue, and 4 has no handler. The payload is otherwise well
  // formed and deflated, so the type alone is the reason it is turned down.
  MessageRef payload = korvel::GetMessageFromPool(4);
  ASSERT_EQ(0, payload->AddInt32("x", 1));
  Store(12, korvel::DeflateMessage(payload, 6));
  Publish(12);
  // This holds only because the earlier WireSysexes call already took the removal message; each
  // check sees what was sent since the previous one.
  EXPECT_TRUE(WireSysexes().empty());
  EXPECT_EQ(1, log.Count(2, "cued:  Unknown subcue type 4 for subcue 12."));
}

// A deck goes as a mixer subcue of one entry, Tapeloom Deck Media <units> <decks>, whose value is
// the deck itself; PlayNow and RecordNow of older formats become Play and Record.
TEST_F(SubcueMessagesTest, ADeckGoesAsAOneEntryMixerSubcue) {
  // The first two cases sit in formats where the Now actions are converted, format 9 is the first
  // tested where they stay, and -1 stands for a live edit, which isn't converted either. A null
  // line means no conversion is expected.
  const struct {
    const char* name;
    korvel::int32 format;
    korvel::int32 action;
    bool withDecks;
    korvel::int32 published;
    const char* line;
  } cases[] = {
      {"record now at format 8", 8, TAPELOOM_ON_RECALL_RECORD_NOW, true,
       TAPELOOM_ON_RECALL_RECORD, "Auto-converted Tape Loom Deck subcue #6 from RecordNow to Record"},
      {"play now at format 0", 0, TAPELOOM_ON_RECALL_PLAY_NOW, true, TAPELOOM_ON_RECALL_PLAY,
       "Auto-converted Tape Loom Deck subcue #6 from PlayNow to Play"},
      {"record now at format 9", 9, TAPELOOM_ON_RECALL_RECORD_NOW, true,
       TAPELOOM_ON_RECALL_RECORD_NOW, nullptr},
      {"record now, live", -1, TAPELOOM_ON_RECALL_RECORD_NOW, false,
       TAPELOOM_ON_RECALL_RECORD_NOW, nullptr},
  };
  for (const auto& c : cases) {
    // Made inside the loop so that the count at the end covers this case's lines only.
    ScopedLevelLogCatcher log;
    TapeloomDeckData deck;
    deck.onRecallAction = c.action;
    ASSERT_EQ(0, deck.units.AddRange(IndexRange(1, 2)));
    if (c.withDecks) {
      ASSERT_EQ(0, deck.decks.AddRange(IndexRange(3, 3)));
    }
    Store(6, Stored(deck, 3));
    // Holding this reference keeps the old payload alive, so its address can't be reused and the
    // pointer comparison further down tells reliably whether the stored message was replaced.
    const MessageRef before = StoredPayload(6);
    Publish(6, c.format);
    const std::vector<Bytes> sent = WireSysexes();
    ASSERT_EQ(2u, sent.size()) << c.name;
    EXPECT_EQ(Framed(2, 0x11, 104, Join({W14(6), W14(1), W14(0), W14(0), W14(0)})), sent[0])
        << c.name;
    // Everything up to the value block, which is compared separately because its content is
    // compressed. Only the deck slot differs between cases: 3 when deck 3 was added, 511 when the
    // deck set was left empty, which W14 writes as 127, 3.
    const Bytes lead = Join({{0xF0, 0x1F, 0x7E, 0x11, 0x02, 105}, W14(6), {3, 0, 5, 1},
                             {2, 0, 1, 0x40, 2, 0}, W14(1), W14(c.withDecks ? 3 : 511), {0, 0}});
    const Bytes& data = sent[1];
    // Must come before the prefix comparison, which would otherwise build a range past the end of
    // a short message.
    ASSERT_GT(data.size(), lead.size()) << c.name;
    ASSERT_EQ(lead, Bytes(data.begin(), data.begin() + static_cast<long>(lead.size())))
        << c.name;
    // The value block holds the deck, deflated.
    size_t at = lead.size();
    MessageRef wrapper = testing::ReadMessageBlock(data, at);
    ASSERT_TRUE(wrapper.IsValid()) << c.name;
    // ReadMessageBlock has moved at past the block, so exactly two bytes may remain; a block with
    // a wrong length would show here.
    EXPECT_EQ(at + 2, data.size()) << c.name;
    MessageRef back = korvel::InflateMessage(wrapper);
    ASSERT_TRUE(back.IsValid()) << c.name;
    EXPECT_EQ(3u, back->what) << c.name;
    TapeloomDeckData published;
    ASSERT_EQ(0, published.SetFromArchive(*back)) << c.name;
    EXPECT_EQ(c.published, published.onRecallAction) << c.name;

    // The conversion has to reach the tree as well as the wire, otherwise the stored deck and the
    // published one would disagree.
    TapeloomDeckData stored;
    const MessageRef inflated = Inflated(6);
    ASSERT_TRUE(inflated.IsValid());
    ASSERT_EQ(0, stored.SetFromArchive(*inflated));
    EXPECT_EQ(c.published, stored.onRecallAction) << c.name;
    // The payload object is replaced only when something was converted; an unchanged deck leaves
    // the very same message in the tree.
    EXPECT_EQ(c.line != nullptr, before() != StoredPayload(6)()) << c.name;
    // Unlike upgraded externals, a converted deck is stored deflated again, and it keeps its type
    // code 3.
    EXPECT_TRUE(StoredPayload(6)->HasName("_zlib")) << c.name;
    EXPECT_EQ(3u, StoredPayload(6)->what) << c.name;
    if (c.line != nullptr) {
      EXPECT_EQ(1, log.Count(4, c.line)) << c.name;
    }
  }
}

// With the hub targeted, a deck keeps its recall caches, the auto-selects made from the deck's
// own state.
TEST_F(SubcueMessagesTest, ADeckKeepsItsAutoSelectsForTheHub) {
  // Replaces the set pushed by SetUp; 56 is the hub's id beside frame 2.
  project->PopTargetSet();
  ASSERT_EQ(0, project->PushTargetSet(Targets({2, 56})));
  TapeloomDeckData deck;
  ASSERT_EQ(0, deck.units.AddRange(IndexRange(0, 0)));
  deck.SetAutoSelectsFromString("Input 1-4");
  Store(6, Stored(deck, 3));
  Publish(6);
  (void)WireSysexes();
  MessageRef as;
  // The auto-selects sit in the stored payload as a deflated message of their own, so they are
  // inflated before being compared.
  ASSERT_EQ(0, StoredPayload(6)->FindMessage("__as", as));
  MessageRef expected = deck.GenerateRecallAutoSelectsMessage(false);
  MessageRef got = korvel::InflateMessage(as);
  ASSERT_TRUE(got.IsValid());
  ASSERT_TRUE(expected.IsValid());
  // Guards the comparison below: two empty messages would also be equal.
  EXPECT_TRUE(expected->HasNames());
  EXPECT_TRUE(*expected == *got);
  EXPECT_TRUE(StoredPayload(6)->HasName("__wf"));
}

// The arguments are the fields the tests vary; the rest is fixed so that entries share their
// expected bytes. Map 4 with -1 for no second map, and bus 2, go out one higher, as 5, 0 and 3,
// which leaves 0 free to mean none.
SyncMapEntry MapEntry(bool active, korvel::int32 time, korvel::int32 trajectory, float xOffset,
                      korvel::int32 duration) {
  SyncMapEntry e;
  e.enabled = active;
  e.time = time;
  e.trajectoryID = trajectory;
  e.mapIDs[0] = 4;
  e.mapIDs[1] = -1;
  e.bus = 2;
  e.duration = duration;
  e.repetitions = 3;
  e.shaping[SYNC_MAP_SHAPING_X_OFFSET] = xOffset;
  e.shaping[SYNC_MAP_SHAPING_Y_OFFSET] = 0.5f;
  e.shaping[SYNC_MAP_SHAPING_X_SCALE] = 1.5f;
  e.shaping[SYNC_MAP_SHAPING_Y_SCALE] = -0.25f;
  e.shaping[SYNC_MAP_SHAPING_ROTATION] = 90.0f;
  e.shaping[SYNC_MAP_SHAPING_DIVERGENCE] = 0.5f;
  e.shaping[SYNC_MAP_SHAPING_PAN] = 1.0f;
  e.shaping[SYNC_MAP_SHAPING_LEVEL] = 0.25f;
  return e;
}

TEST_F(SubcueMessagesTest, ASyncMapGoesAsOneMessageOfItsActiveEntries) {
  SyncMapData map;
  map.SetGroupID(130);
  map.SetOffset(0);
  map.SetEnabled(true);
  // 1:02:03:04 is 1*108000 + 2*1800 + 3*30 + 4 frames.
  const korvel::int32 t = 108000 + 3600 + 90 + 4;
  ASSERT_EQ(0, map.GetEntries().AddTail(MapEntry(true, t, -1, 0.0f, 30)));
  // The inactive entry stands between two active ones, so skipping it must not end the walk over
  // the list.
  ASSERT_EQ(0, map.GetEntries().AddTail(MapEntry(false, 0, 5, 0.0f, 0)));
  // Edge values: trajectory 0 is a real one and must differ from none, -1000 is the offset that
  // encodes to zero, and duration -1 becomes four bytes of 127.
  ASSERT_EQ(0, map.GetEntries().AddTail(MapEntry(true, 0, 0, -1000.0f, -1)));
  Store(3, Stored(map, 2));
  Publish(3);
  // Shared fields: maps 5 and none, repetitions, y offset 1000.5 -> 1000500 (3 groups), x scale
  // 150 + 8192, y scale -25 + 8192, rotation 900 + 8192, pan 127, division 63, level 31.
  const Bytes maps = Join({W14(5), W14(0), W14(3)});
  // Offsets are shifted by 1000 and sent in thousandths, low group first: 0x34 + 0x08 * 128 + 0x3D
  // * 16384 = 52 + 1024 + 999424 = 1000500.
  const Bytes yOffset{0x34, 0x08, 0x3D};
  // The last three values are scaled to 127 and cut, not rounded: 0.5 gives 63.5 and goes as 63,
  // 0.25 gives 31.75 and goes as 31.
  const Bytes tail = Join({W14(8342), W14(8167), W14(9092), {127, 63, 31}});
  const Bytes expected = Framed(
      2, 0x11, 101,
      Join({W14(3), W14(130), {1}, {0, 0, 0, 0}, W14(2),
            // the first entry: 1:02:03:04, bus 3, trajectory 0 (none), x offset 0 -> 1000000
            {1, 2, 3, 4}, W14(3), W14(0), maps, {0x40, 0x04, 0x3D}, yOffset, {0, 0, 1, 0}, tail,
            // the third: trajectory 0 -> 1, x offset -1000 -> 0, no duration
            {0, 0, 0, 0}, W14(3), W14(1), maps, {0, 0, 0}, yOffset, {127, 127, 127, 127}, tail}));
  EXPECT_EQ(std::vector<Bytes>{expected}, WireSysexes());
}

TEST_F(SubcueMessagesTest, ExternalsGoAsOneRecordPerActiveCommand) {
  // Waits go out in whole tenths of a second, cut down: 2599 ms becomes 25 and 50 ms becomes 0.
  // The last command is active but has no bytes, so it gets no record.
  Store(9, Stored(Externals({Command(true, {0xF0, 0x43, 0xF7}, 3, 5, 2599),
                             Command(false, {0x90, 1, 2}), Command(true, {0xB0}, 63, 1, 50),
                             Command(true, {})}),
                  1));
  Publish(9);
  // The second record carries index 2, the command's place in the stored list, not its place among
  // those sent. Data bytes are split into nibbles, low one first, so 0x43 goes as 0x03, 0x04.
  const std::vector<Bytes> expected = {
      Framed(2, 0x11, 4, Join({W14(18), W14(9)})),
      Framed(2, 0x11, 70,
             Join({W14(9), W14(0), {20, 3, 60, 5}, W14(25), W14(0), W14(3),
                   {0x00, 0x0F, 0x03, 0x04, 0x07, 0x0F}, {85}})),
      Framed(2, 0x11, 70,
             Join({W14(9), W14(2), {20, 63, 60, 1}, W14(0), W14(0), W14(1), {0x00, 0x0B}, {85}})),
  };
  EXPECT_EQ(expected, WireSysexes());
}

// Externals of older formats: the template groups counted from 1, and the reprocessing that waits
// for the interpreter (its critical line once per entry); the subcue goes out as stored.
TEST_F(SubcueMessagesTest, OlderExternalsAreUpgradedAndNamedForReprocessing) {
  const char* groups = "Auto-incremented 3 PageGroup and/or EditorGroup values in 2 external "
                       "entries of subcue #9.";
  const char* reprocess = "ReprocessSysexEntry:  Can't reprocess externals in subcue #9, Python "
                          "interpreter isn't loaded!";
  // Groups are incremented at format 4 but not at 5, while reprocessing still applies at 8 and
  // stops at 9. The debug option brings reprocessing back even for a live edit.
  const struct {
    const char* name;
    korvel::int32 format;
    bool debugOption;
    bool incremented;
    int reprocessLines;
  } cases[] = {
      {"format 4", 4, false, true, 3},    {"format 5", 5, false, false, 3},
      {"format 8", 8, false, false, 3},   {"format 9", 9, false, false, 0},
      {"live edit", -1, false, false, 0}, {"live edit, debug option", -1, true, false, 3},
  };
  for (const auto& c : cases) {
    Attach(c.debugOption ? (CUE_DEFAULT_OPTIONS | CUE_OPTION_DEBUG_EXTERNALS)
                         : CUE_DEFAULT_OPTIONS);
    ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
    SysexEntryRef a = Command(true, {0x90});
    ASSERT_EQ(0, a->controlState.AddInt32("py_pgroup", 0));
    ASSERT_EQ(0, a->controlState.AddInt32("py_egroup", 4));
    SysexEntryRef b = Command(true, {0x80});
    ASSERT_EQ(0, b->controlState.AddInt32("py_egroup", 7));
    // The third entry is inactive and has no group fields: it counts towards the three reprocess
    // lines but not towards the "2 external entries" of the increment line.
    Store(9, Stored(Externals({a, b, Command(false, {})}), 1));
    ScopedLevelLogCatcher log;
    Publish(9, c.format);
    // One leading message and a record each for a and b.
    EXPECT_EQ(3u, WireSysexes().size()) << c.name;
    EXPECT_EQ(c.incremented ? 1 : 0, log.Count(4, groups)) << c.name;
    EXPECT_EQ(c.reprocessLines, log.Count(1, reprocess)) << c.name;
    const MessageRef stored = StoredPayload(9);
    EXPECT_EQ(1u, stored->what) << c.name;
    EXPECT_EQ(!c.incremented, stored->HasName("_zlib")) << c.name;  // written back plain
    SysexSubcueData data;
    const MessageRef inflated = Inflated(9);
    ASSERT_EQ(0, data.SetFromArchive(*inflated));
    ASSERT_EQ(3u, data.GetEntries().GetNumItems());
    // Starting from -1, which no case expects, keeps a missing field from passing as the valid
    // group 0.
    korvel::int32 p = -1, e1 = -1, e2 = -1;
    EXPECT_EQ(0, data.GetEntries()[0]->controlState.FindInt32("py_pgroup", p));
    EXPECT_EQ(0, data.GetEntries()[0]->controlState.FindInt32("py_egroup", e1));
    EXPECT_EQ(0, data.GetEntries()[1]->controlState.FindInt32("py_egroup", e2));
    const korvel::int32 add = c.incremented ? 1 : 0;
    EXPECT_EQ((std::vector<korvel::int32>{add, 4 + add, 7 + add}),
              (std::vector<korvel::int32>{p, e1, e2}))
        << c.name;
  }
}

// The simulated frame takes the externals' records and the sync map as sent.
TEST_F(SubcueMessagesTest, TheFrameBuildsExternalsAndSyncMaps) {
  prax::testing::ShowFrame frame(1);
  project->PopTargetSet();
  // The messages must be addressed to the simulated frame's own id, not to frame 2.
  ASSERT_EQ(0, project->PushTargetSet(Targets({static_cast<uint8>(prax::testing::kFrameId)})));
  Store(9, Stored(Externals({Command(true, {0xF0, 0x43, 0x10, 0xF7}, 3, 5, 2500),
                             Command(false, {0x90}), Command(true, {0xC0, 0x05}, 1, 2, 100)}),
                  1));
  SyncMapData map;
  map.SetGroupID(2);
  map.SetOffset(30);
  ASSERT_EQ(0, map.GetEntries().AddTail(MapEntry(true, 60, 7, 12.5f, 90)));
  Store(4, Stored(map, 2));
  Publish(9);
  Publish(4);
  for (const Bytes& sx : WireSysexes()) EXPECT_EQ(0, frame.Dispatch(sx));

  auto* ext = static_cast<prax::PV44ExternalSubcue*>(prax::Doc_FindSubcueByID(9));
  ASSERT_NE(nullptr, ext);
  // Two of the three commands arrive, as the inactive one was never sent.
  ASSERT_EQ(2u, static_cast<korvel::uint32>(ext->commands.count));
  auto* first = static_cast<prax::pv44externalcmd*>(prax::LList_Nth(&ext->commands, 0));
  ASSERT_EQ(4, first->dataLength);
  EXPECT_EQ((std::vector<int>{0xF0, 0x43, 0x10, 0xF7}),
            (std::vector<int>{first->data[0], first->data[1], first->data[2], first->data[3]}));
  EXPECT_EQ(3, first->boxID);
  EXPECT_EQ(60, first->destBoxID);
  EXPECT_EQ(5, first->port);
  // 2500 ms travels as 25 tenths, which the frame turns into its own ticks.
  EXPECT_EQ(prax::TenthsToTicks(25), first->waitTime);

  auto* sm = static_cast<prax::PV44SyncMapSubcue*>(prax::Doc_FindSubcueByID(4));
  ASSERT_NE(nullptr, sm);
  ASSERT_NE(nullptr, sm->syncMap);
  EXPECT_EQ(2, sm->syncMap->GetGroupID());
  EXPECT_EQ(30u, sm->syncMap->GetOffset());
  ASSERT_EQ(1u, sm->syncMap->CountEntries());
  const prax::SyncMapEntry* e = sm->syncMap->GetEntry(0);
  // The time crossed the wire as 0:00:02:00 and is 60 frames again; trajectory, maps and bus
  // likewise come back without the one added for sending.
  EXPECT_EQ(60u, e->startTime);
  EXPECT_EQ(7, e->trajectoryID);
  EXPECT_EQ(4, e->mapID);
  EXPECT_EQ(-1, e->map2ID);
  EXPECT_EQ(2, e->bus);
  EXPECT_EQ(90, e->duration);
  // Compared with a tolerance because these values travel as scaled integers; 12.5 goes as
  // 1012500.
  EXPECT_NEAR(12.5f, e->xOff, 0.001f);
  EXPECT_NEAR(1.5f, e->xScale, 0.001f);
  EXPECT_NEAR(90.0f, e->rot, 0.01f);
}

}  // namespace
}  // namespace vexo
