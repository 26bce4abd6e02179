// Change publishing as the hub link carries it (read back from the socket): each change of the
// project tree becomes its frame message, the subcue, configuration, boot-script and support-file
// rules, the pause during metadata updates, the node writes deferred to a batch's end, and the
// republish of the whole project, from which the simulated frame builds its show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/db/VexoTrajectory.h"
#include "app/db/VexoTriset.h"
#include "app/cued/SupportFolderTestSupport.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/prax/PraxSpatialTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::uint32;
using korvel::uint8;
using prax::testing::Cat;
using prax::testing::Coord;
using prax::testing::Long;
using prax::testing::Signed;
using prax::testing::W;
using testing::Archived;
using testing::Bytes;
using testing::Framed;
using testing::ScopedLevelLogCatcher;
using testing::SpaceLinkArchive;
using testing::SpaceNodeArchive;
using testing::Targets;
using testing::TrajectoryNodeArchive;

using Sysexes = std::vector<Bytes>;
using Calls = std::vector<std::string>;

// Describe: a payload as the subcue operation was handed it.
std::string Describe(const MessageRef& m) {
  // "none" is an invalid reference, as sent for a removal, and "empty" a valid message without
  // fields, as sent for a disabled subcue. The what code follows, so a payload of code 2 that was
  // stored deflated reads "deflated 2".
  if (!m.IsValid()) return "none";
  const char* kind = !m->HasNames()                               ? "empty"
                     : m->HasName(korvel::GetZLibFieldName()) ? "deflated"
                                                                  : "data";
  return std::string(kind) + " " + std::to_string(m->what);
}

// PublishingSession: the frame session with the operations that other work builds (subcue
// payloads, deck names, boot parameters, the support-file mirror, flash requests) recorded in
// calls, one text a call, instead of run.
class PublishingSession : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  void SendUpdateSubcue(int32 subcue, const MessageRef& payload) override {
    calls.push_back("subcue " + std::to_string(subcue) + " " + Describe(payload));
  }
  void SendUpdateTapeloomSubcueName(int32 subcue, const MessageRef& header) override {
    calls.push_back("deck name " + std::to_string(subcue) + (header.IsValid() ? " header" : " none"));
  }
  void SendBootPreferences(const MessageRef& prefs) override {
    calls.push_back(std::string("boot preferences ") + (prefs.IsValid() ? "data" : "none"));
  }
  // The header node's name is its numeric ID in the tree, so "support file 2" also shows that a
  // change of the contents below it arrives with the header node.
  void UpdateSupportFile(const DataNode& header, bool removing) override {
    calls.push_back("support file " + std::string(header.GetName().Cstr()) +
                    (removing ? " removing" : ""));
  }
  korvel::status_t RequestFileFromFlash(uint8 kind) override {
    calls.push_back("flash file " + std::to_string(kind));
    return korvel::B_NO_ERROR;
  }
  void SendPendingBootParamsPing() override { calls.push_back("boot ping"); }
  // Hands out the counter by reference, so a test can set it to a known number before a change
  // draws from it.
  uint32& NextPingID() { return _nextPingID; }
};

class PublishingTest : public testing::FrameSessionFixture {
 protected:
  testing::RecordingFrameSession* NewSession(uint32 options) override {
    return new PublishingSession(projectState, logState, &gateway, options);
  }
  PublishingSession& Session() { return static_cast<PublishingSession&>(*project()); }
  // Set: archive stored at path (below the session node), as a console's write stores it.
  void Set(const char* path, const Message& archive, bool indexed = false) {
    // The archive is copied into a new message, so one archive can be stored again in later steps.
    // With indexed set the node also enters its parent's index, which brings a second
    // notification. A failed assertion ends this helper, not the test that called it.
    ASSERT_EQ(0, project->SetDataNode(path, korvel::GetMessageFromPool(archive), true, true,
                                      false, indexed))
        << path;
  }
  void Remove(const char* path) { ASSERT_EQ(0, project->RemoveDataNodes(path)) << path; }
  // Empties the record as it returns it, so a check sees just the calls made since the one before.
  Calls TakeCalls() {
    Calls c = project->calls;
    project->calls.clear();
    return c;
  }
  const Message* DataAt(const char* path) {
    const DataNode* node = project->GetDataNode(path);
    return (node != nullptr) ? node->GetData().GetItemPointer() : nullptr;
  }
  // Console: a console session of this server subscribed to the cues.
  testing::TestConsole* Console() {
    korvel::Ref<testing::TestConsole> console(new testing::TestConsole("10.0.0.1"));
    EXPECT_EQ(0, server->AddNewSession(console, -1));
    MessageRef subscribe = testing::Command(korvel::PR_COMMAND_SETPARAMETERS);
    EXPECT_EQ(0, subscribe->AddBool("SUBSCRIBE:/*/*/vtproj/default/cues/*", true));
    // Subscribing may be answered with cues already stored; clearing what was sent leaves the
    // messages of later changes.
    console->Send(subscribe);
    console->sent.clear();
    // Returns a plain pointer; the reference held by the server's session list keeps the console
    // alive after the local one ends.
    return console();
  }
};

Message CueArchive(uint32 flags, bool enabled) {
  VexoCue cue;
  cue.SetFlags(flags);
  return Archived(cue, enabled);
}

Message EntryArchive(int32 cue) {
  VexoCueEntry e;
  e.SetCueID(cue);
  e.SetAutoFollowDelay(0);
  return Archived(e, true);
}

Message SubcueEntryArchive(int32 subcue, float wait) {
  VexoSubcueEntry e;
  e.SetSubcueID(subcue);
  e.SetWaitTime(wait);
  return Archived(e, true);
}

// Type 3 makes a deck subcue, whose name goes out by a call of its own; the tests use type 2 for
// an ordinary one.
Message SubcueHeader(const char* name, uint32 type, bool enabled) {
  VexoSubcueHeader h;
  EXPECT_EQ(0, h.SetName(name));
  h.SetSubcueType(type);
  return Archived(h, enabled);
}

// The entry of cue 7 in list 3 under that entry ID, as 17/106 sends it.
Bytes EntryOfCue7(uint8 list, uint8 entry) {
  // IDs go out as two bytes of seven bits, the low one first, as the 2, 1 for subcue 130 in the
  // step table shows (2 + 1 * 128). The high bytes are fixed at 0 here, so list and entry must
  // stay below 128.
  return Framed(2, 0x11, 106, {list, 0, entry, 0, 7, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0, 1});
}

TEST_F(PublishingTest, ANewCueIsCreatedThenUpdatedAndRenumbersTheWaitingPings) {
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  // The waiting pings hold 7 and 8 and the next ID is set to 100, so the renumbering after the
  // cue's creation can be checked by exact numbers: 100 and 101, with 102 next.
  ASSERT_EQ(0, project->GetPendingPongs().Put(2, 7));
  ASSERT_EQ(0, project->GetPendingPongs().Put(3, 8));
  Session().NextPingID() = 100;
  const int checksums = project->checksumCalls;
  auto ping = [&](uint8 frame) {
    uint32 id = 0;
    EXPECT_EQ(0, project->GetPendingPongs().GetValue(frame, id));
    return id;
  };

  Set("vtproj/default/cues/5", CueArchive(1, true));
  EXPECT_FALSE(project->GetGateway()->HasBytesToOutput());  // already written to the hub link
  // The first message is spelled out byte for byte and so does not depend on Framed, which builds
  // the other expectations.
  EXPECT_EQ((Sysexes{{0xF0, 0x1F, 0x7E, 0x11, 0x02, 0x02, 0x05, 0x00, 0x01, 0x01, 0x47, 0xF7},
                     Framed(2, 0x11, 109, {5, 0, 1, 1})}),
            WireSysexes());
  EXPECT_EQ(100u, ping(2));
  EXPECT_EQ(101u, ping(3));
  EXPECT_EQ(102u, Session().NextPingID());
  EXPECT_GT(project->checksumCalls, checksums);

  // An entry of the cue is no change of an object: the pings keep their IDs.
  Set("vtproj/default/cues/5/6", SubcueEntryArchive(12, 2.55f));
  EXPECT_EQ((Sysexes{Framed(2, 0x11, 5, {5, 0, 12, 0, 6, 0, 25, 0, 0, 0, 0, 0, 1})}),
            WireSysexes());
  EXPECT_EQ(100u, ping(2));

  // The cue exists now, so its old data comes along and no creation is sent. It is still a change
  // of the object: the pings move on to 102 and 103 and the counter to 104.
  Set("vtproj/default/cues/5", CueArchive(1, false));
  EXPECT_EQ((Sysexes{Framed(2, 0x11, 109, {5, 0, 1, 0})}), WireSysexes());
  EXPECT_EQ(102u, ping(2));
  EXPECT_EQ(104u, Session().NextPingID());
}

// Tree changes in turn, each with the messages it must send to frame 2.
TEST_F(PublishingTest, EachTreeChangeSendsItsShowMessages) {
  const Message list;
  const Message other(korvel::FourCC("xxxx"));
  // The steps build on one tree and must run in this order. Entry I4 is stored outside the index
  // and stays until its list goes, which is why removing the list sends a 107 for entry 4 but no
  // 108; I5 was indexed and its removal sends both. Children are reported before their parent, so
  // the cue's entry goes ahead of the cue.
  const struct {
    const char* name;
    std::function<void()> change;
    Sysexes expected;
  } steps[] = {
      {"new cue list", [&] { Set("vtproj/default/cuelists/3", list); },
       {Framed(2, 0x11, 1, {3, 0, 0, 0, 0, 0})}},
      {"changed cue list", [&] { Set("vtproj/default/cuelists/3", list); }, {}},
      {"entry outside the index", [&] { Set("vtproj/default/cuelists/3/I4", EntryArchive(7)); },
       {EntryOfCue7(3, 4)}},
      {"child not named I", [&] { Set("vtproj/default/cuelists/3/X4", EntryArchive(7)); }, {}},
      {"entry entered in the index",
       [&] { Set("vtproj/default/cuelists/3/I5", EntryArchive(7), true); },
       {EntryOfCue7(3, 5), Framed(2, 0x11, 108, {3, 0, 5, 0, 'i', 0, 0})}},
      {"entry removed", [&] { Remove("vtproj/default/cuelists/3/I5"); },
       {Framed(2, 0x11, 108, {3, 0, 5, 0, 'r', 0, 0}), Framed(2, 0x11, 107, {3, 0, 5, 0})}},
      {"new cue", [&] { Set("vtproj/default/cues/5", CueArchive(0, true)); },
       {Framed(2, 0x11, 2, {5, 0, 0, 1}), Framed(2, 0x11, 109, {5, 0, 0, 1})}},
      {"subcue entry waiting 0.05 s",
       [&] { Set("vtproj/default/cues/5/6", SubcueEntryArchive(130, 0.05f)); },
       {Framed(2, 0x11, 5, {5, 0, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 1})}},
      {"cue removed with its entry", [&] { Remove("vtproj/default/cues/5"); },
       {Framed(2, 0x11, 49, {5, 0, 6, 0}), Framed(2, 0x11, 99, {5, 0})}},
      {"cue list removed with its children", [&] { Remove("vtproj/default/cuelists/3"); },
       {Framed(2, 0x11, 107, {3, 0, 4, 0}), Framed(2, 0x11, 98, {3, 0})}},
      {"another kind", [&] { Set("vtproj/default/psets/1", other); }, {}},
      {"another project", [&] { Set("vtproj/other/cues/1", CueArchive(0, true)); }, {}},
  };
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  for (const auto& s : steps) {
    // Reading the socket also drains it, so a message sent late or twice would show up in the next
    // step's comparison.
    s.change();
    EXPECT_EQ(s.expected, WireSysexes()) << s.name;
  }
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(PublishingTest, DuringAMetadataUpdateTheClientsHearOfAChangeAndTheFramesDoNot) {
  testing::TestConsole* console = Console();
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  project->BeginMetaDataUpdate();
  // The metadata depth is above 0 here, so NotifySubscribersThatNodeChanged calls the base class
  // and skips the frames.
  Set("vtproj/default/cues/8", CueArchive(0, true));
  project->EndMetaDataUpdate();
  project->PushSubscriptionMessages();
  EXPECT_FALSE(console->Received(korvel::PR_RESULT_NODEDATA).empty());
  EXPECT_TRUE(WireSysexes().empty());

  // The first write left the cue in the tree, so this one carries old data: the frame gets the
  // update 109 without a creation 2 before it.
  Set("vtproj/default/cues/8", CueArchive(0, true));
  EXPECT_EQ((Sysexes{Framed(2, 0x11, 109, {8, 0, 0, 1})}), WireSysexes());
}

// The maps and trajectories of the tree as the simulated frame builds them from what was sent.
TEST_F(PublishingTest, MapAndTrajectoryChangesReachTheFrame) {
  prax::testing::SpatialFrame frame;
  const uint8 target = static_cast<uint8>(prax::testing::kFrameId);
  ASSERT_EQ(0, project->PushTargetSet(Targets({target})));
  // Does two checks in one: the frame must accept each message, and the caller gets them back to
  // compare with the expected bytes.
  auto sent = [&](const char* what) {
    const Sysexes s = WireSysexes();
    for (const Bytes& sx : s) EXPECT_EQ(0, frame.Dispatch(sx)) << what;
    return s;
  };
  auto spatial = [&](uint8 command, const Bytes& data) {
    return Framed(target, 0x12, command, data);
  };
  VexoTrajectory trajectory;
  Set("vtproj/default/traj/2", Archived(trajectory, true));
  EXPECT_EQ((Sysexes{spatial(0, {2, 0})}), sent("new trajectory"));
  ASSERT_NE(nullptr, prax::Doc_FindTrajectoryByID(2));
  Set("vtproj/default/traj/2", Archived(trajectory, false));
  EXPECT_TRUE(sent("changed trajectory").empty());

  // Nodes entered in the index go out as inserts at their positions; a change of one replaces it.
  for (const char* path : {"vtproj/default/traj/2/I1", "vtproj/default/traj/2/I2",
                           "vtproj/default/traj/2/I3"}) {
    Set(path, TrajectoryNodeArchive(10, -12.5f, 0, -1, 0, 1000), true);
  }
  // One message a node, not two: the data notification comes while the new node is not yet in the
  // index, so the search in NotifyFramesThatNodeChanged finds no place, and the index notification
  // then sends the insert.
  const Sysexes inserts = sent("nodes");
  ASSERT_EQ(3u, inserts.size());
  EXPECT_EQ(spatial(4, Cat({W(2), {0}, Coord(10), Coord(-12.5f), Signed(0), Signed(-1), W(760),
                            Long(9375), Long(2)})),
            inserts[2]);
  // I2 is second in the index, so the replacement goes to position 1, the Long(1) at the end.
  Set("vtproj/default/traj/2/I2", TrajectoryNodeArchive(-1000, 5, 1, 0, 0, 0));
  EXPECT_EQ((Sysexes{spatial(35, Cat({W(2), {0}, {0, 0, 0}, Coord(5), {0x7F, 0x7F}, Signed(0),
                                      W(760), Long(0), Long(1)}))}),
            sent("changed node"));
  prax::PV44Trajectory* t = prax::Doc_FindTrajectoryByID(2);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(3, t->Count());
  // The frame reads coordinates back in its own float arithmetic.
  EXPECT_NEAR(-1000.0f, t->Nth(1)->x, 0.001f);
  EXPECT_NEAR(10.0f, t->Nth(2)->x, 0.001f);
  Remove("vtproj/default/traj/2/I3");
  EXPECT_EQ((Sysexes{spatial(8, Cat({W(2), Long(2), Long(1)}))}), sent("removed node"));
  EXPECT_EQ(2, t->Count());
  // Called by hand, this clears the frame's trajectory and leaves the tree as it is: I1 and I2
  // stay indexed. Hence the removal of the trajectory at the end still sends two node removals,
  // which the frame must accept though its list is empty.
  project->NotifyFramesThatNodeIndexChanged(*project->GetDataNode("vtproj/default/traj/2"), 'c',
                                            0, nullptr);
  EXPECT_EQ((Sysexes{spatial(22, {2, 0})}), sent("cleared"));
  EXPECT_EQ(0, t->Count());

  // A map with a node, a link and a triangle; a new node is created, then updated.
  VexoSonoplot map;
  Set("vtproj/default/maps/1", Archived(map, true));
  Set("vtproj/default/maps/1/nodes/3", SpaceNodeArchive(-12.5f, 0, 1, 2));
  Set("vtproj/default/maps/1/nodes/4", SpaceNodeArchive(10, 0, 1, 3));
  Set("vtproj/default/maps/1/nodes/3/7", SpaceLinkArchive(0, 4, 0.5f));
  VexoTriset triangle(3, 4, 3);
  Set("vtproj/default/maps/1/sets/2", Archived(triangle, true));
  // Command 2 creates node 3 and 36 updates it with the same data, so one byte string serves both.
  const Bytes node3 = Cat({W(1), W(3), {1}, W(2), {0x6C, 0x22, 0x3C}, Coord(0), W(760)});
  EXPECT_EQ((Sysexes{spatial(1, {1, 0}), spatial(2, node3), spatial(36, node3),
                     spatial(2, Cat({W(1), W(4), {1}, W(3), Coord(10), Coord(0), W(760)})),
                     spatial(36, Cat({W(1), W(4), {1}, W(3), Coord(10), Coord(0), W(760)})),
                     spatial(13, Cat({W(1), W(3), W(7), W(4), {0x32, 0}})),
                     spatial(3, Cat({W(1), W(2), W(3), W(4), W(3)}))}),
            sent("map"));
  prax::PV44Sonoplot* m = prax::Doc_FindSonoplotByID(1);
  ASSERT_NE(nullptr, m);
  ASSERT_NE(nullptr, m->FindSpeaker(3));
  EXPECT_NEAR(-12.5f, m->FindSpeaker(3)->x, 0.001f);
  EXPECT_TRUE(m->FindSpeaker(3)->virtualLinks.ContainsKey(7));
  EXPECT_NE(nullptr, m->FindTriset(2));
  Set("vtproj/default/maps/1", Archived(map, false));
  EXPECT_TRUE(sent("changed map").empty());

  // The tree reports the removal from the bottom up: link 7, nodes 3 and 4, triset 2, and the map
  // last, so that no message names an object whose parent is gone.
  Remove("vtproj/default/maps/1");
  EXPECT_EQ((Sysexes{spatial(37, Cat({W(1), W(3), W(7)})), spatial(6, Cat({W(1), W(3)})),
                     spatial(6, Cat({W(1), W(4)})), spatial(7, Cat({W(1), W(2)})),
                     spatial(5, W(1))}),
            sent("removed map"));
  EXPECT_EQ(nullptr, prax::Doc_FindSonoplotByID(1));
  Remove("vtproj/default/traj/2");
  // After the first node is gone the second has moved up, so both removals name position 0.
  EXPECT_EQ((Sysexes{spatial(8, Cat({W(2), Long(0), Long(1)})),
                     spatial(8, Cat({W(2), Long(0), Long(1)})), spatial(29, W(2))}),
            sent("removed trajectory"));
  EXPECT_EQ(nullptr, prax::Doc_FindTrajectoryByID(2));
}

TEST_F(PublishingTest, ASubcueSendsItsPayloadAsItsEnabledBitSays) {
  ScopedLevelLogCatcher log;
  Message payload(2);
  ASSERT_EQ(0, payload.AddInt32("smd_offset", 12));
  // The steps share one subcue, so their order counts. Disabling and enabling send the payload
  // afresh; a rename keeps the bit and sends nothing. Once stored, the payload is deflated, so
  // enabling hands out "deflated 2" where the first write gave "data 2". On removal the "none"
  // comes from the payload node; a header of type 2 adds nothing.
  const struct {
    const char* name;
    std::function<void()> change;
    Calls expected;
  } steps[] = {
      {"header without payload", [&] { Set("vtproj/default/subcues/4", SubcueHeader("Sync", 2, true)); },
       {}},
      {"payload", [&] { Set("vtproj/default/subcues/4/scd", payload); }, {"subcue 4 data 2"}},
      {"disabled", [&] { Set("vtproj/default/subcues/4", SubcueHeader("Sync", 2, false)); },
       {"subcue 4 empty 2"}},
      {"renamed while disabled",
       [&] { Set("vtproj/default/subcues/4", SubcueHeader("Sync 2", 2, false)); }, {}},
      {"payload while disabled", [&] { Set("vtproj/default/subcues/4/scd", payload); },
       {"subcue 4 empty 2"}},
      {"enabled", [&] { Set("vtproj/default/subcues/4", SubcueHeader("Sync 2", 2, true)); },
       {"subcue 4 deflated 2"}},
      {"renamed", [&] { Set("vtproj/default/subcues/4", SubcueHeader("Sync 3", 2, true)); }, {}},
      {"removed", [&] { Remove("vtproj/default/subcues/4"); }, {"subcue 4 none"}},
      {"new deck subcue", [&] { Set("vtproj/default/subcues/9", SubcueHeader("Deck", 3, true)); },
       {"deck name 9 header"}},
      {"removed deck subcue", [&] { Remove("vtproj/default/subcues/9"); }, {"deck name 9 none"}},
  };
  for (const auto& s : steps) {
    s.change();
    EXPECT_EQ(s.expected, TakeCalls()) << s.name;
    // Checked at this step because the payload is written again later in the table, which adds a
    // second warning.
    if (strcmp(s.name, "payload") == 0) {
      // Stored deflated, quietly: the payload was published once.
      const Message* stored = DataAt("vtproj/default/subcues/4/scd");
      ASSERT_NE(nullptr, stored);
      EXPECT_TRUE(stored->HasName(korvel::GetZLibFieldName()));
      EXPECT_EQ(2u, stored->what);
      EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_WARNING,
                             "Auto-compressed database node [subcues/4/scd] ("));
    }
  }
}

TEST_F(PublishingTest, AStoredConfigurationGoesToMixerdInflatedAndIsKeptDeflated) {
  // Other messages may go to the same transmitter, so the configurations are picked out by their
  // what code; the rest is dropped as well when the record is cleared.
  auto configsSent = [this]() {
    std::vector<MessageRef> out;
    for (const MessageRef& m : transmitter.sent) {
      if (m->what == korvel::FourCC("cnfg")) out.push_back(m);
    }
    transmitter.sent.clear();
    return out;
  };
  MessageRef config = korvel::GetMessageFromPool(korvel::FourCC("cnfg"));
  ASSERT_EQ(0, config->AddInt32("inputs", 48));
  // Whether stored plain or deflated, the configuration has to be sent readable and kept deflated;
  // with sending off it is kept deflated all the same.
  const struct {
    const char* name;
    MessageRef stored;
    bool sendEnabled;
    bool sent;
  } cases[] = {
      {"plain", config, true, true},
      {"deflated", korvel::DeflateMessage(config, 9, true), true, true},
      {"sending off", config, false, false},
  };
  for (const auto& c : cases) {
    project->SetSendConfigurationEnabled(c.sendEnabled);
    (void)configsSent();
    Set(CUE_PATH_CONFIG, *c.stored);
    const std::vector<MessageRef> sent = configsSent();
    ASSERT_EQ(c.sent ? 1u : 0u, sent.size()) << c.name;
    if (c.sent) {
      korvel::int32 inputs = 0;
      EXPECT_EQ(0, sent[0]->FindInt32("inputs", inputs)) << c.name;
      EXPECT_EQ(48, inputs) << c.name;
      EXPECT_FALSE(sent[0]->HasName(CUE_NAME_IS_AUTO_SENT)) << c.name;
    }
    const Message* stored = DataAt(CUE_PATH_CONFIG);
    ASSERT_NE(nullptr, stored);
    EXPECT_TRUE(stored->HasName(korvel::GetZLibFieldName())) << c.name;
  }
}

TEST_F(PublishingTest, TheBootScriptGoesToTheFramesAlsoWhenRemoved) {
  Message prefs;
  ASSERT_EQ(0, prefs.AddInt32("action", 0));
  Set("vtproj/bootscript", prefs);
  EXPECT_EQ((Calls{"boot preferences data"}), TakeCalls());
  // The expected call is the same for the write and the removal: the node still has its last data
  // while it is being removed, and the boot script is passed from the node.
  Remove("vtproj/bootscript");
  EXPECT_EQ((Calls{"boot preferences data"}), TakeCalls());
}

TEST_F(PublishingTest, NodeWritesDeferredToTheBatchEndAreStoredAndPublished) {
  testing::TestConsole* console = Console();
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  // The cue must exist before the batch: a deferred write goes to a node in the tree and does not
  // create one, which cue 99 below shows.
  Set("vtproj/default/cues/5", CueArchive(0, true));
  (void)WireSysexes();
  project->PushSubscriptionMessages();
  console->sent.clear();

  project->BeginCommandBatch("test", nullptr);
  ASSERT_EQ(0, project->GetPendingNodeUpdates().Put(
                   "vtproj/default/cues/5", korvel::GetMessageFromPool(CueArchive(1, false))));
  ASSERT_EQ(0, project->GetPendingNodeUpdates().Put(
                   "vtproj/default/cues/99", korvel::GetMessageFromPool(CueArchive(1, true))));
  EXPECT_TRUE(WireSysexes().empty());
  project->EndCommandBatch();

  // One update and no creation, as the node had data already, with flags 1 and the enabled byte 0
  // of the deferred archive.
  EXPECT_EQ((Sysexes{Framed(2, 0x11, 109, {5, 0, 1, 0})}), WireSysexes());
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/default/cues/99"));
  EXPECT_TRUE(project->GetPendingNodeUpdates().IsEmpty());
  EXPECT_FALSE(console->Received(korvel::PR_RESULT_NODEDATA).empty());
}

using testing::ScopedSupportFolder;

Message SupportFileHeader(const char* name, bool enabled) {
  VexoSupportFileHeader h;
  EXPECT_EQ(0, h.SetName(name));
  return Archived(h, enabled);
}

TEST_F(PublishingTest, SupportFilesAreMirroredForTheHubsTargetAndNeverOutsideTheirFolder) {
  ScopedSupportFolder folder;
  ScopedLevelLogCatcher log;
  // Lies in the parent of the support folder, where "../escape.txt" would lead. It must still be
  // there at the end.
  const std::string outside = folder.Parent() + "/escape.txt";
  ScopedSupportFolder::Write(outside);
  ScopedSupportFolder::Write(folder.File("a.txt"));

  // Without the hub's ID among the targets nothing is mirrored.
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  Set("vtproj/default/sfiles/1", SupportFileHeader("b.txt", true));
  Set("vtproj/default/sfiles/1", SupportFileHeader("a.txt", false));
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(ScopedSupportFolder::Exists(folder.File("a.txt")));
  project->PopTargetSet();

  ASSERT_EQ(0, project->PushTargetSet(Targets({2, 56})));
  Set("vtproj/default/sfiles/2", SupportFileHeader("b.txt", false));
  EXPECT_TRUE(TakeCalls().empty());  // a disabled file is not written
  Set("vtproj/default/sfiles/2", SupportFileHeader("b.txt", true));
  EXPECT_EQ((Calls{"support file 2"}), TakeCalls());
  // UpdateSupportFile is recorded rather than run, so the file has to be put there by hand for the
  // rename that follows.
  ScopedSupportFolder::Write(folder.File("b.txt"));  // as the mirror writes it
  Set("vtproj/default/sfiles/2/sfd", Message());
  EXPECT_EQ((Calls{"support file 2"}), TakeCalls());

  // From b.txt to c.txt with both enabled is a rename and makes no recorded call; disabling then
  // deletes c.txt, and a.txt after that starts from no file, so it is a write.
  Set("vtproj/default/sfiles/2", SupportFileHeader("c.txt", true));
  EXPECT_FALSE(ScopedSupportFolder::Exists(folder.File("b.txt")));
  EXPECT_TRUE(ScopedSupportFolder::Exists(folder.File("c.txt")));
  Set("vtproj/default/sfiles/2", SupportFileHeader("c.txt", false));
  EXPECT_FALSE(ScopedSupportFolder::Exists(folder.File("c.txt")));
  Set("vtproj/default/sfiles/2", SupportFileHeader("a.txt", true));
  EXPECT_EQ((Calls{"support file 2"}), TakeCalls());

  // Unsafe names count as no file: the file inside goes, nothing outside is touched.
  for (const char* name : {"../escape.txt", "/tmp/escape.txt", "x/../../escape.txt", ""}) {
    // Each round needs a file to lose: going from a.txt to a refused name counts as going to no
    // file and deletes it. Going back to a.txt is then a write.
    ScopedSupportFolder::Write(folder.File("a.txt"));
    Set("vtproj/default/sfiles/2", SupportFileHeader(name, true));
    EXPECT_FALSE(ScopedSupportFolder::Exists(folder.File("a.txt"))) << name;
    EXPECT_TRUE(TakeCalls().empty()) << name;
    Set("vtproj/default/sfiles/2", SupportFileHeader("a.txt", true));
    EXPECT_EQ((Calls{"support file 2"}), TakeCalls()) << name;
  }
  EXPECT_TRUE(ScopedSupportFolder::Exists(outside));

  // A rename that fails is logged and the tree change stands.
  ScopedSupportFolder::Write(folder.File("a.txt"));
  Set("vtproj/default/sfiles/2", SupportFileHeader("missing/folder/d.txt", true));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "Error renaming support file [" +
                                                      folder.File("a.txt") + "] to [" +
                                                      folder.File("missing/folder/d.txt") + "]"));
  VexoSupportFileHeader now;
  ASSERT_EQ(0, now.SetFromArchive(*DataAt("vtproj/default/sfiles/2")));
  EXPECT_STREQ("missing/folder/d.txt", now.GetName().Cstr());

  Set("vtproj/default/sfiles/2", SupportFileHeader("a.txt", true));
  (void)TakeCalls();
  // The child "sfd" goes first and brings the recorded call with its removing mark; the header's
  // own removal then deletes a.txt.
  Remove("vtproj/default/sfiles/2");
  EXPECT_EQ((Calls{"support file 2 removing"}), TakeCalls());
  EXPECT_FALSE(ScopedSupportFolder::Exists(folder.File("a.txt")));
}

class RepublishTest : public PublishingTest {
 protected:
  // Build: a small project: cue list 1 holding entry 10 (cue 7) in its index, cue 7 with subcue
  // entry 3, a trajectory of two nodes and a map with one node, and the boot script beside the
  // project.
  void Build() {
    // The walk follows the order in which children were stored, so the sequence built here is the
    // one the next test expects: lists, cues, trajectory, map.
    Set("vtproj/default/cuelists/1", Message());
    Set("vtproj/default/cuelists/1/I10", EntryArchive(7), true);
    Set("vtproj/default/cues/7", CueArchive(0, true));
    Set("vtproj/default/cues/7/3", SubcueEntryArchive(9, 2.55f));
    VexoTrajectory trajectory;
    Set("vtproj/default/traj/2", Archived(trajectory, true));
    Set("vtproj/default/traj/2/I1", TrajectoryNodeArchive(1, 2, 0, 0, 0, 100), true);
    Set("vtproj/default/traj/2/I2", TrajectoryNodeArchive(3, 4, 0, 0, 0, 100), true);
    VexoSonoplot map;
    Set("vtproj/default/maps/1", Archived(map, true));
    Set("vtproj/default/maps/1/nodes/3", SpaceNodeArchive(1, 1, 1, 0));
    Set("vtproj/bootscript", Message());
    (void)TakeCalls();
    (void)WireSysexes();
  }
};

TEST_F(RepublishTest, OneByOneTheWalkSendsParentsBeforeChildrenAfterTheClear) {
  // Without batching each operation goes out as its own message, which lets the test compare the
  // sequence.
  Attach(CUE_DEFAULT_OPTIONS & ~CUE_OPTION_BATCH_SEND);
  Build();  // no targets yet: nothing was sent
  ScopedLevelLogCatcher log;
  // The first republish asks for a file from flash and the next one sends the boot ping, so the
  // test resets that state to begin from the first.
  SysexKZ700CueProjectSession::ForgetFirstRepublish();
  ASSERT_EQ(0, project->PushTargetSet(Targets({2})));
  project->RepublishProject(true);

  const uint8 counter = static_cast<uint8>(project->GetProjectCounter());
  const Sysexes sent = WireSysexes();
  // The first two messages are the clear. After them comes list 1, its index insert and its
  // entry's data, then cue 7 created, updated and given its entry: the walk's order of node, index
  // and children.
  const Sysexes show = {Framed(2, 0x11, 0, {0, 0}),
                        Framed(2, 0x11, 103, {counter, 0}),
                        Framed(2, 0x11, 1, {1, 0, 0, 0, 0, 0}),
                        Framed(2, 0x11, 108, {1, 0, 10, 0, 'i', 0, 0}),
                        EntryOfCue7(1, 10),
                        Framed(2, 0x11, 2, {7, 0, 0, 1}),
                        Framed(2, 0x11, 109, {7, 0, 0, 1}),
                        Framed(2, 0x11, 5, {7, 0, 9, 0, 3, 0, 25, 0, 0, 0, 0, 0, 1})};
  ASSERT_GE(sent.size(), show.size());
  EXPECT_EQ(show, Sysexes(sent.begin(), sent.begin() + static_cast<long>(show.size())));
  // The trajectory: created, its index inserts, then each node replaced at its place; the map
  // and its node after it.
  std::vector<std::pair<uint8, uint8>> spatial;
  // Bytes 3 and 5 hold the two numbers that Framed takes as its second and third arguments, enough
  // to check the order without the data.
  for (size_t i = show.size(); i < sent.size(); i++) spatial.push_back({sent[i][3], sent[i][5]});
  // Unlike the first writes to the tree, the walk finds the nodes already in the index, so after
  // the two inserts (4) each node's data notification also sends a replacement (35).
  EXPECT_EQ((std::vector<std::pair<uint8, uint8>>{
                {0x12, 0}, {0x12, 4}, {0x12, 4}, {0x12, 35}, {0x12, 35}, {0x12, 1}, {0x12, 2},
                {0x12, 36}}),
            spatial);
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "Resending project to DSP #3"));
  EXPECT_EQ((Calls{"flash file 0"}), TakeCalls());  // the boot script is not walked

  project->RepublishProject(false);
  EXPECT_EQ(sent.size(), WireSysexes().size());
  EXPECT_EQ((Calls{"boot ping"}), TakeCalls());
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "Resending project"));

  // A flash save takes the output, and nothing follows the republish.
  project->SetFlashCaptureBuffer(korvel::GetByteBufferFromPool(0));
  project->RepublishProject(false);
  EXPECT_TRUE(WireSysexes().empty());
  EXPECT_GT(project->GetFlashCaptureBuffer()->GetSize(), 0u);
  EXPECT_TRUE(TakeCalls().empty());
  project->SetFlashCaptureBuffer(korvel::ByteBufferRef());
}

TEST_F(RepublishTest, AnEmptyTargetSetGetsNothingNotEvenTheClear) {
  // No target set has been pushed, so GetCount() is 0 and RepublishProject returns before the
  // clear and the log line.
  Build();
  ScopedLevelLogCatcher log;
  project->RepublishProject(true);
  EXPECT_TRUE(WireSysexes().empty());
  EXPECT_EQ(0, log.Count(korvel::LOG_LEVEL_INFO, "Resending project"));
}

// In one whole-project batch, which the simulated frame unpacks into the same show.
TEST_F(RepublishTest, TheFrameBuildsTheProjectFromOneBatch) {
  Build();
  prax::testing::SpatialFrame frame;
  ASSERT_EQ(0, project->PushTargetSet(Targets({static_cast<uint8>(prax::testing::kFrameId)})));
  // BeginBatchSendMode gathers the walk into one upload; the clear is sent before it and stays
  // outside, as the first two messages.
  project->RepublishProject(false);
  const Sysexes sent = WireSysexes();
  ASSERT_GT(sent.size(), 2u);
  int uploads = 0;
  for (size_t i = 0; i < sent.size(); i++) {
    if (i >= 2) {
      EXPECT_EQ(VT4SUB, sent[i][3]) << i;  // after the clear, only the upload
    }
    if (sent[i][3] == VT4SUB && sent[i][5] == SX_VT4_BEGIN_FILE_UPLOAD) {
      uploads++;
      EXPECT_EQ(SX_PROJECT_BATCH_COMPRESSED, sent[i][6]);
    }
    // The frame must accept the parts in the order in which they were sent; the show checked below
    // comes from these calls.
    EXPECT_EQ(0, frame.Dispatch(sent[i])) << i;
  }
  EXPECT_EQ(1, uploads);

  prax::PV44CueList* list = prax::Doc_FindCueListByID(1);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1, list->Count());
  EXPECT_EQ(7, list->EntryAt(0)->cueID);
  ASSERT_NE(nullptr, prax::Doc_FindCueByID(7));
  prax::PV44Trajectory* t = prax::Doc_FindTrajectoryByID(2);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(2, t->Count());
  // Position 1 is the second node, I2, which Build stored with x = 3.
  EXPECT_NEAR(3.0f, t->Nth(1)->x, 0.001f);
  prax::PV44Sonoplot* m = prax::Doc_FindSonoplotByID(1);
  ASSERT_NE(nullptr, m);
  EXPECT_NE(nullptr, m->FindSpeaker(3));
}

}  // namespace
}  // namespace vexo
