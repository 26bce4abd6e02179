// cued's link to mixerd for real: cued as a child process, first on a listener where mixerd would
// be, then on the mixer server stand-in (the host store), with a console on loopback TCP; and the
// editing commands that go through the subcue scans: copy on write, cue-list entries, updates.
#include <gtest/gtest.h>
#include <poll.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cued/CueCaptureProtocol.h"
#include "app/cued/CueCaptureTestSupport.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/CuedProcessTestSupport.h"
#include "app/db/VexoCue.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/util/SetsCommand.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::FourCC;
using korvel::Message;
using korvel::MessageRef;
using korvel::testing::FramedTestClient;
using testing::CuedProcess;
using testing::HubStandIn;

const char* const kConnected = "cued's mixerd session is now connected to mixerd.";
const char* const kReconnecting = "cued's mixerd session is attempting reconnect to mixerd...";

// MixerListener: a listener on a fixed loopback port where mixerd would be.
class MixerListener {
 public:
  explicit MixerListener(korvel::uint16 port) {
    _socket = korvel::CreateAcceptingSocket(port, 5, nullptr, korvel::Inet_AtoN("127.0.0.1"));
  }
  ~MixerListener() { korvel::CloseSocket(_socket); }
  bool IsListening() const { return _socket >= 0; }
  // Accept: the next connection, adopted by link; false on time-out.
  bool Accept(FramedTestClient& link, int timeoutMs = 10000) {
    pollfd p = {_socket, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    const int s = korvel::Accept(_socket);
    if (s < 0) return false;
    link.Adopt(s);
    return true;
  }

 private:
  int _socket = -1;
};

// The codes of the messages cued sends on a new link, until those four have all come (or time
// runs out), with the log level and node messages kept.
struct Greeting {
  std::set<korvel::uint32> codes;
  korvel::int32 logLevel = -1;
  bool monitorNode = false;
};
Greeting ReadGreeting(FramedTestClient& link) {
  Greeting g;
  const std::set<korvel::uint32> wanted = {FourCC("vxt;"), FourCC("vxt>"), FourCC("!Pc4"),
                                           FourCC("vxt1")};
  while (g.codes != wanted) {
    MessageRef m = link.Receive();
    if (!m.IsValid()) break;
    if (wanted.count(m->what) == 0) continue;
    g.codes.insert(m->what);
    if (m->what == FourCC("vxt>")) (void)m->FindInt32("loglevel", g.logLevel);
    if (m->what == FourCC("!Pc4")) g.monitorNode = m->HasName("mixermonitor");
  }
  return g;
}

class MixerLinkTest : public ::testing::Test {
 protected:
  void StartCued(korvel::uint16 mixerPort) {
    consolePort = testing::FreeLoopbackPort();
    ASSERT_TRUE(cued.Start({"host=127.0.0.1:" + std::to_string(hub.GetPort()),
                            "port=" + std::to_string(consolePort),
                            "mixerd=127.0.0.1:" + std::to_string(mixerPort)}));
    ASSERT_TRUE(hub.AcceptLink());
    ASSERT_TRUE(cued.WaitForOutput("cued serving consoles on TCP port")) << cued.Output();
  }
  // StartOnMixer: the mixer server stand-in, cued linked to it and the desk connected to it.
  void StartOnMixer() {
    ASSERT_TRUE(mixer.Start());
    StartCued(mixer.GetPort());
    ASSERT_TRUE(cued.WaitForOutput(kConnected)) << cued.Output();
    ASSERT_TRUE(desk.Connect(mixer.GetPort()));
  }
  // SetLevels: the desk sets these Input Levels (point, value) and waits until the mixer holds
  // them.
  void SetLevels(const std::vector<std::pair<korvel::int16, float>>& levels) {
    ListAddressSet addresses;
    ListValueSet values;
    for (const auto& level : levels) {
      ASSERT_EQ(0, addresses.AddAddress(testing::Level(level.first)));
      ASSERT_EQ(0, values.AddValue(testing::FloatValue(level.second)));
    }
    ASSERT_TRUE(desk.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &addresses, &values)));
    ASSERT_TRUE(desk.Ask(addresses).IsValid());
  }

  HubStandIn hub;
  testing::MixerServerThread mixer;
  testing::MixerTestClient desk;
  CuedProcess cued;
  korvel::uint16 consolePort = 0;
};

TEST_F(MixerLinkTest, ConnectsToALateMixerdAndGreetsItAgainAfterARestart) {
  const korvel::uint16 mixerPort = testing::FreeLoopbackPort();
  StartCued(mixerPort);
  FramedTestClient link;
  {
    MixerListener mixerd(mixerPort);
    ASSERT_TRUE(mixerd.IsListening());
    ASSERT_TRUE(mixerd.Accept(link)) << cued.Output();
    // Before the first connection no attempt is logged.
    EXPECT_EQ(0, cued.Count(kReconnecting));
    const Greeting first = ReadGreeting(link);
    EXPECT_EQ(4u, first.codes.size());
    EXPECT_EQ(4, first.logLevel);
    EXPECT_TRUE(first.monitorNode);
    EXPECT_TRUE(cued.WaitForOutput(kConnected)) << cued.Output();
    link.Close();
  }
  // mixerd is gone: an attempt every two seconds, each logged.
  ASSERT_TRUE(cued.WaitForOutput(kReconnecting, 2, 20000)) << cued.Output();
  MixerListener again(mixerPort);
  ASSERT_TRUE(again.IsListening());
  ASSERT_TRUE(again.Accept(link)) << cued.Output();
  const Greeting second = ReadGreeting(link);
  EXPECT_EQ(4u, second.codes.size());  // System Config subscribed again too
  EXPECT_EQ(4, second.logLevel);
  EXPECT_TRUE(cued.WaitForOutput(kConnected, 2)) << cued.Output();
}

// The archive of a node with data and children (name -> archive), as 'CueI' restores it.
MessageRef Tree(const MessageRef& data, std::vector<std::pair<const char*, MessageRef>> kids = {}) {
  MessageRef tree = korvel::GetMessageFromPool();
  EXPECT_EQ(0, tree->AddMessage("data", data));
  if (!kids.empty()) {
    MessageRef children = korvel::GetMessageFromPool();
    for (const auto& k : kids) EXPECT_EQ(0, children->AddMessage(k.first, k.second));
    EXPECT_EQ(0, tree->AddMessage("kids", children));
  }
  return tree;
}

MessageRef CueArchive(const char* name) {
  VexoCue cue;
  EXPECT_EQ(0, cue.SetName(name));
  return ArchiveObject(cue);
}

MessageRef EntryArchive(korvel::int32 subcue) {
  VexoSubcueEntry entry;
  entry.SetSubcueID(subcue);
  return ArchiveObject(entry);
}

// The data of every node pattern matches, by absolute path.
std::map<std::string, MessageRef> NodesData(FramedTestClient& c, const char* pattern) {
  std::map<std::string, MessageRef> out;
  Message get(korvel::PR_COMMAND_GETDATA);
  EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS, pattern));
  EXPECT_TRUE(c.Send(get));
  std::vector<MessageRef> replies;
  EXPECT_TRUE(c.Sync(&replies));
  for (const MessageRef& m : replies) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
      MessageRef data;
      if (m->FindMessage(*name, data) == 0) out[name->Cstr()] = data;
    }
  }
  return out;
}

// The data of the one node at path, null when none came back.
MessageRef NodeData(FramedTestClient& c, const char* path) {
  const std::map<std::string, MessageRef> nodes = NodesData(c, path);
  return nodes.empty() ? MessageRef() : nodes.begin()->second;
}

// The archive of a subcue of type string "Mix" storing these Input Levels.
MessageRef MixSubcueTree(const char* name,
                         const std::vector<std::pair<korvel::int16, float>>& levels) {
  VexoSubcueHeader header;
  EXPECT_EQ(0, header.SetName(name));
  EXPECT_EQ(0, header.SetTypeString("Mix"));
  return Tree(ArchiveObject(header), {{"scd", Tree(testing::LevelsPayload(levels))}});
}

// The Input Levels subcue id's stored payload holds, point -> value.
std::map<korvel::int16, float> StoredLevels(FramedTestClient& c, korvel::int32 id) {
  const std::string path = "vtproj/default/subcues/" + std::to_string(id) + "/scd";
  return testing::LevelsOf(NodeData(c, path.c_str()));
}

// The subcue the entry at path plays, -1 when it cannot be read.
korvel::int32 PlayedBy(FramedTestClient& c, const char* path) {
  VexoSubcueEntry e;
  const MessageRef archive = NodeData(c, path);
  return (archive.IsValid() && e.SetFromArchive(*archive) == 0) ? e.GetSubcueID() : -1;
}

TEST_F(MixerLinkTest, RecaptureByTypeReadsTheStandInMixerAndGivesEachCueItsOwnSubcue) {
  StartOnMixer();
  // The mixer holds Input Level 1 at 0.75.
  SetLevels({{1, 0.75f}});

  // Subcue 1 stores Input Level 1 at 0.1; cues 3 and 4 share it.
  MixerParameterSubcueData data;
  MixerParameterValueTarget target;
  target.value = testing::FloatValue(0.1f);
  target.hasValue = true;
  ASSERT_EQ(0, data.entries.AddTail(
                   NewMixerParameterEntry(IndexedBlockAddressSet(testing::Level(1)), target)));
  MessageRef plain = korvel::GetMessageFromPool();
  ASSERT_EQ(0, data.SaveToArchive(*plain));
  plain->what = 0;
  VexoSubcueHeader header;
  ASSERT_EQ(0, header.SetName("Band"));
  ASSERT_EQ(0, header.SetTypeString("Mix"));
  MessageRef restore = korvel::GetMessageFromPool(CUE_COMMAND_RESTORE_NODE_TREES);
  ASSERT_EQ(0, restore->AddMessage(
                   "default/subcues/1",
                   Tree(ArchiveObject(header), {{"scd", Tree(korvel::DeflateMessage(plain, 6))}})));
  ASSERT_EQ(0, restore->AddMessage("default/cues/3",
                                   Tree(CueArchive("Chorus"), {{"1", Tree(EntryArchive(1))}})));
  ASSERT_EQ(0, restore->AddMessage("default/cues/4",
                                   Tree(CueArchive("Verse"), {{"1", Tree(EntryArchive(1))}})));
  FramedTestClient console;
  ASSERT_TRUE(console.Connect(consolePort));
  ASSERT_TRUE(console.Send(*restore));

  Message recapture(CUE_COMMAND_RECAPTURE_BY_TYPE_FOR_CUES);
  ASSERT_EQ(0, recapture.AddString(korvel::PR_NAME_KEYS, "default/cues/*"));
  ASSERT_EQ(0, recapture.AddString(CUE_NAME_CAPTURE_TYPE, "Mix"));
  ASSERT_EQ(0, recapture.AddString(CUE_NAME_PROGRESS_KEY, "p1"));
  ASSERT_TRUE(console.Send(recapture));
  MessageRef started;
  int done = 0;
  while (done < 2) {
    MessageRef m = console.Receive();
    ASSERT_TRUE(m.IsValid()) << cued.Output();
    if (m->what == CUE_REPLY_RECAPTURES_STARTED) started = m;
    if (m->what == CUE_REPLY_RECAPTURE_DONE) {
      EXPECT_TRUE(started.IsValid());  // the count comes first
      done++;
    }
  }
  korvel::int32 count = 0;
  EXPECT_EQ(0, started->FindInt32(CUE_NAME_PROGRESS_COUNT, count));
  EXPECT_EQ(2, count);

  std::set<korvel::int32> played;
  for (const char* entry : {"vtproj/default/cues/3/1", "vtproj/default/cues/4/1"}) {
    SCOPED_TRACE(entry);
    VexoSubcueEntry e;
    const MessageRef archive = NodeData(console, entry);
    ASSERT_TRUE(archive.IsValid());
    ASSERT_EQ(0, e.SetFromArchive(*archive));
    EXPECT_NE(1, e.GetSubcueID());
    played.insert(e.GetSubcueID());
    const std::string path = "vtproj/default/subcues/" + std::to_string(e.GetSubcueID()) + "/scd";
    MixerParameterSubcueData captured;
    ASSERT_EQ(0, RestoreMixerPayload(NodeData(console, path.c_str()), captured));
    ASSERT_EQ(1u, captured.entries.GetNumItems());
    EXPECT_FLOAT_EQ(0.75f, captured.entries[0]->target.value.GetFloat());
  }
  // Both cues hold the same values, so they end up sharing one new subcue.
  EXPECT_EQ(1u, played.size());
}

// Whether the subscriptions of a 'vxt1' name (Frame, ID, id).
bool SubscribesFrame(const korvel::Message& subscribe, korvel::int16 id) {
  for (korvel::uint32 i = 0;; i++) {
    ControlPointAddressSetRef set = GetAddressSet(subscribe, i);
    if (!set.IsValid()) break;
    ControlPointAddressSetIterator it;
    if (set->GetIterator(it) != 0) break;
    for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
      if (*a == ControlPointAddress(-106, -47, id)) return true;
    }
  }
  return false;
}

TEST_F(MixerLinkTest, TheFrameSessionFollowsFramesAndHandsTheStoredConfigurationToMixerd) {
  const korvel::uint16 mixerPort = testing::FreeLoopbackPort();
  StartCued(mixerPort);
  MixerListener mixerd(mixerPort);
  ASSERT_TRUE(mixerd.IsListening());
  FramedTestClient link;
  ASSERT_TRUE(mixerd.Accept(link)) << cued.Output();
  bool frame3 = false, unit120 = false;
  for (MessageRef m; !(frame3 && unit120) && (m = link.Receive()).IsValid();) {
    if (m->what != FourCC("vxt1")) continue;
    frame3 = frame3 || SubscribesFrame(*m, 3);
    unit120 = unit120 || SubscribesFrame(*m, 120);
  }
  EXPECT_TRUE(frame3 && unit120) << "the online points of frames and units are subscribed";

  // A configuration stored in the project goes to mixerd when the link comes up again.
  MessageRef config = korvel::GetMessageFromPool(FourCC("cnfg"));
  ASSERT_EQ(0, config->AddInt32("inputs", 48));
  MessageRef restore = korvel::GetMessageFromPool(CUE_COMMAND_RESTORE_NODE_TREES);
  ASSERT_EQ(0, restore->AddMessage("default/config", Tree(korvel::DeflateMessage(config, 9))));
  FramedTestClient console;
  ASSERT_TRUE(console.Connect(consolePort));
  ASSERT_TRUE(console.Send(*restore));
  ASSERT_TRUE(NodeData(console, "vtproj/default/config").IsValid());
  link.Close();
  ASSERT_TRUE(mixerd.Accept(link, 20000)) << cued.Output();
  MessageRef sent;
  for (MessageRef m; !sent.IsValid() && (m = link.Receive()).IsValid();) {
    if (m->what == FourCC("cnfg")) sent = m;
  }
  ASSERT_TRUE(sent.IsValid()) << cued.Output();
  bool autoSent = false;
  korvel::int32 inputs = 0;
  EXPECT_EQ(0, sent->FindBool("isautosent", autoSent));
  EXPECT_TRUE(autoSent);
  EXPECT_EQ(0, sent->FindInt32("inputs", inputs));
  EXPECT_EQ(48, inputs);
}

using Levels = std::map<korvel::int16, float>;

// The ID of an object node's path: its last clause after one optional 'I'.
korvel::int32 ObjectID(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t digits = (path.at(slash + 1) == 'I') ? slash + 2 : slash + 1;
  return std::stoi(path.substr(digits));
}

TEST_F(MixerLinkTest, ACopyOnWriteKeyLeavesTheOtherCuesTheOldContentUnderANewSubcue) {
  StartCued(testing::FreeLoopbackPort());
  MessageRef restore = korvel::GetMessageFromPool(CUE_COMMAND_RESTORE_NODE_TREES);
  ASSERT_EQ(0, restore->AddMessage("default/subcues/7", MixSubcueTree("Band", {{1, 0.1f}})));
  for (const char* cue : {"default/cues/3", "default/cues/4", "default/cues/6"}) {
    ASSERT_EQ(0, restore->AddMessage(cue, Tree(CueArchive("Cue"), {{"1", Tree(EntryArchive(7))}})));
  }
  FramedTestClient console;
  ASSERT_TRUE(console.Connect(consolePort));
  ASSERT_TRUE(console.Send(*restore));

  // The console edits subcue 7 for cue 4's entry.
  Message set(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, set.AddMessage("default/subcues/7/scd", testing::LevelsPayload({{1, 0.9f}})));
  ASSERT_EQ(0, set.AddString("cowkey", "cues/4/1"));
  ASSERT_TRUE(console.Send(set));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(7, PlayedBy(console, "vtproj/default/cues/4/1"));
  EXPECT_EQ((Levels{{1, 0.9f}}), StoredLevels(console, 7));
  const korvel::int32 copy = PlayedBy(console, "vtproj/default/cues/3/1");
  EXPECT_GE(copy, 0);
  EXPECT_NE(7, copy);
  EXPECT_EQ(copy, PlayedBy(console, "vtproj/default/cues/6/1"));
  EXPECT_EQ((Levels{{1, 0.1f}}), StoredLevels(console, copy));

  // Subcue 7 now has one user: a second edit for that entry writes in place.
  ASSERT_EQ(0, set.ReplaceMessage(false, "default/subcues/7/scd",
                                  testing::LevelsPayload({{1, 0.5f}})));
  ASSERT_TRUE(console.Send(set));
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ((Levels{{1, 0.5f}}), StoredLevels(console, 7));
  EXPECT_EQ(2u, NodesData(console, "vtproj/default/subcues/*").size());
}

TEST_F(MixerLinkTest, CuesInsertedInABatchGoIntoTheMatchedCueLists) {
  StartCued(testing::FreeLoopbackPort());
  FramedTestClient console;
  ASSERT_TRUE(console.Connect(consolePort));
  MessageRef restore = korvel::GetMessageFromPool(CUE_COMMAND_RESTORE_NODE_TREES);
  ASSERT_EQ(0, restore->AddMessage("default/cuelists/9", Tree(korvel::GetMessageFromPool())));
  ASSERT_TRUE(console.Send(*restore));

  MessageRef insert = korvel::GetMessageFromPool(CUE_COMMAND_INSERT_ITEMS);
  ASSERT_EQ(0, insert->AddString(korvel::PR_NAME_KEYS, "default/cues"));
  ASSERT_EQ(0, insert->AddMessage("append", CueArchive("One")));
  ASSERT_EQ(0, insert->AddMessage("append", CueArchive("Two")));
  MessageRef add = korvel::GetMessageFromPool(CUE_COMMAND_ADD_CUE_TO_LISTS);
  ASSERT_EQ(0, add->AddString(korvel::PR_NAME_KEYS, "default/cuelists/*"));
  Message batch(korvel::PR_COMMAND_BATCH);
  ASSERT_EQ(0, batch.AddString(CUE_NAME_UNDO_TITLE, "Add cues"));
  ASSERT_EQ(0, batch.AddMessage(korvel::PR_NAME_KEYS, insert));
  ASSERT_EQ(0, batch.AddMessage(korvel::PR_NAME_KEYS, add));
  ASSERT_TRUE(console.Send(batch));
  ASSERT_TRUE(console.Sync());

  korvel::int32 second = -1;
  for (const auto& cue : NodesData(console, "vtproj/default/cues/*")) {
    VexoCue c;
    if (c.SetFromArchive(*cue.second) == 0 && c.GetName() == "Two") second = ObjectID(cue.first);
  }
  ASSERT_GE(second, 0);
  // Every cue list (the default one and list 9) has one new entry, for the second cue.
  const size_t lists = NodesData(console, "vtproj/default/cuelists/*").size();
  EXPECT_GE(lists, 2u);
  std::set<std::string> listed;
  for (const auto& entry : NodesData(console, "vtproj/default/cuelists/*/*")) {
    korvel::int32 cue = -1;
    EXPECT_EQ(0, entry.second->FindInt32("ce_cueid", cue));
    EXPECT_EQ(second, cue) << entry.first;
    listed.insert(entry.first.substr(0, entry.first.rfind('/')));
  }
  EXPECT_EQ(lists, listed.size());
}

TEST_F(MixerLinkTest, UpdateItemsRecapturesACueOrOneSubcueFromTheStandInMixer) {
  StartOnMixer();
  SetLevels({{1, 0.75f}, {2, 0.5f}});

  // Cue 5 "Verse" plays subcue 1 (Input Level 1) twice and subcue 2 (Input Level 2) once.
  MessageRef restore = korvel::GetMessageFromPool(CUE_COMMAND_RESTORE_NODE_TREES);
  ASSERT_EQ(0, restore->AddMessage("default/subcues/1", MixSubcueTree("Band", {{1, 0.1f}})));
  ASSERT_EQ(0, restore->AddMessage("default/subcues/2", MixSubcueTree("Vox", {{2, 0.2f}})));
  ASSERT_EQ(0, restore->AddMessage(
                   "default/cues/5",
                   Tree(CueArchive("Verse"), {{"1", Tree(EntryArchive(1))},
                                              {"2", Tree(EntryArchive(2))},
                                              {"3", Tree(EntryArchive(1))}})));
  FramedTestClient console;
  ASSERT_TRUE(console.Connect(consolePort));
  ASSERT_TRUE(console.Send(*restore));
  auto update = [&](const char* path, std::vector<const char*> flags) {
    Message u(CUE_COMMAND_UPDATE_ITEMS);
    ASSERT_EQ(0, u.AddString(korvel::PR_NAME_KEYS, path));
    for (const char* flag : flags) ASSERT_EQ(0, u.AddBool(flag, true));
    ASSERT_TRUE(console.Send(u));
  };

  // In place: each distinct subcue once, then the summary.
  update("default/cues/5", {"updatesubcue"});
  ASSERT_TRUE(cued.WaitForOutput("Updated 2 subcues in cue 5: Verse")) << cued.Output();
  EXPECT_EQ((Levels{{1, 0.75f}}), StoredLevels(console, 1));
  EXPECT_EQ((Levels{{2, 0.5f}}), StoredLevels(console, 2));
  EXPECT_EQ(1, PlayedBy(console, "vtproj/default/cues/5/1"));
  EXPECT_EQ(0, cued.Count("Updated Subcue #"));  // counted subcues log no line of their own

  // Capturing differences gives the cue a subcue of its own with the new values.
  SetLevels({{1, 0.3f}});
  update("default/cues/5", {});
  ASSERT_TRUE(cued.WaitForOutput("Captured differences for 2 subcues in cue 5: Verse"))
      << cued.Output();
  const korvel::int32 own = PlayedBy(console, "vtproj/default/cues/5/1");
  EXPECT_NE(1, own);
  EXPECT_EQ(own, PlayedBy(console, "vtproj/default/cues/5/3"));
  EXPECT_EQ((Levels{{1, 0.3f}}), StoredLevels(console, own));
  EXPECT_EQ((Levels{{1, 0.75f}}), StoredLevels(console, 1));

  // One subcue: always in place, one log line unless quiet.
  update("default/subcues/1", {"uquiet"});
  update("default/subcues/1", {});
  ASSERT_TRUE(cued.WaitForOutput("Updated Subcue #1: Band")) << cued.Output();
  ASSERT_TRUE(console.Sync());
  EXPECT_EQ(1, cued.Count("Updated Subcue #"));
  EXPECT_EQ((Levels{{1, 0.3f}}), StoredLevels(console, 1));
}

}  // namespace
}  // namespace vexo
