// cued's link to mixerd for real: cued as a child process, first on a listener where mixerd would
// be, then on the mixer server stand-in (the host store), with a console on loopback TCP.
#include <gtest/gtest.h>
#include <poll.h>

#include <set>
#include <string>
#include <vector>

#include "app/cued/CueCaptureProtocol.h"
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

  HubStandIn hub;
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

// The data of the one node at path, null when none came back.
MessageRef NodeData(FramedTestClient& c, const char* path) {
  Message get(korvel::PR_COMMAND_GETDATA);
  EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS, path));
  EXPECT_TRUE(c.Send(get));
  std::vector<MessageRef> replies;
  EXPECT_TRUE(c.Sync(&replies));
  for (const MessageRef& m : replies) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* name = it.GetNextFieldNameString();
    MessageRef data;
    if (name != nullptr && m->FindMessage(*name, data) == 0) return data;
  }
  return MessageRef();
}

TEST_F(MixerLinkTest, RecaptureByTypeReadsTheStandInMixerAndGivesEachCueItsOwnSubcue) {
  testing::MixerServerThread mixer;
  ASSERT_TRUE(mixer.Start());
  StartCued(mixer.GetPort());
  ASSERT_TRUE(cued.WaitForOutput(kConnected)) << cued.Output();

  // The mixer holds Input Level 1 at 0.75.
  testing::MixerTestClient desk;
  ASSERT_TRUE(desk.Connect(mixer.GetPort()));
  const ListAddressSet level = testing::Addresses({testing::Level(1)});
  const ListValueSet value = testing::Values({testing::FloatValue(0.75f)});
  ASSERT_TRUE(desk.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &level, &value)));
  ASSERT_TRUE(desk.Ask(level).IsValid());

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

}  // namespace
}  // namespace vexo
