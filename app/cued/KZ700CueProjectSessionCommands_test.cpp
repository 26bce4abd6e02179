// The frame-specific project commands on a real frame session: reports, loads and merges with
// their pings, the send-configuration switch, forwarding to mixerd, the factory default, support
// files sent to loopback devices, recalled subcues and cues as mixerd reports them through the
// mixer monitor, and the isolates watcher that strips isolated channels from wait/fade commands.
#include "app/cued/KZ700CueProjectSessionCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueDefaultProject.h"
#include "app/cued/CuedServicesTestSupport.h"
#include "app/cued/CuedTestSupport.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/cued/KZ700CueProjectIsolatesWatcher.h"
#include "app/cued/LemurRebootDetectSession.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SendSupportFileSession.h"
#include "app/cued/SysexKZ700CueProjectSubcueTestSupport.h"
#include "app/db/VexoLogEntry.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using korvel::int16;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::uint32;
using testing::Block;
using testing::Idx;
using testing::Loopback;
using testing::MixerEntry;
using testing::ScopedLevelLogCatcher;
using testing::TestConsole;
using testing::Tok;

// The session with the calls into neighbouring work recorded.
class CommandSession : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  // Records the size of the frame table instead of pinging, so a test can tell both that a ping
  // was asked for and with how many frames.
  void StartProjectPings(const FrameTable& frames) override {
    pingedFrames.push_back(frames.GetNumItems());
  }
  // A fixed text lets the report test compare the reply exactly.
  korvel::status_t WriteReport(korvel::String& out) override {
    out = "Report of the project\n";
    return korvel::B_NO_ERROR;
  }
  // Only the title "stored.bin" finds a file; other titles get a null reference and so take the
  // handler's not-found path.
  MessageRef GetSupportFileByName(const korvel::String& pattern) override {
    return (pattern == "stored.bin") ? storedFile : MessageRef();
  }
  std::vector<uint32> pingedFrames;
  MessageRef storedFile;
};

class CommandsTest : public testing::CommandsFixture {
 protected:
  // Makes the fixture run on a CommandSession, which the cast in Session() relies on.
  testing::RecordingFrameSession* NewSession(uint32 options) override {
    return new CommandSession(projectState, logState, &gateway, options);
  }
  // The static_cast is valid because NewSession creates nothing but CommandSession objects for
  // this fixture.
  CommandSession& Session() { return *static_cast<CommandSession*>(project()); }

  // FromMixerd: a report as mixerd sends it, relayed by the mixer monitor.
  void FromMixerd(uint32 what, const char* field, std::initializer_list<int32> ids) {
    // The report enters through the mixer monitor, so the project session sees a sender of the
    // class it accepts for recall reports.
    MessageRef m = korvel::GetMessageFromPool(what);
    for (int32 id : ids) ASSERT_EQ(0, m->AddInt32(field, id));
    monitor->MessageReceivedFromGateway(m, nullptr);
  }

  // Mixerd: mixerd reports that address holds value.
  void Mixerd(const ControlPointAddress& address, const ControlPointValue& value) {
    ListAddressSet addresses;
    ListValueSet values;
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // without the update.
    ASSERT_EQ(0, addresses.AddAddress(address));
    ASSERT_EQ(0, values.AddValue(value));
    // The update is wrapped in a batch because the watcher rebuilds its subscriptions when a batch
    // completes; a configuration sent outside one would not take effect.
    gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
    (void)gateway.MessageReceivedFromNetwork(
        MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values), kMixerLinkTag);
    gateway.EndNetworkReceiveBatch(kMixerLinkTag);
  }
  // Builds a configuration that has inputs from 0 up to last: with 7, input 5 exists; with 3, it
  // does not.
  static ConfigRef InputsConfig(int last) {
    ConfigRef config(new Config);
    IndexRangeSet inputs;
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(0, inputs.AddRange(IndexRange(0, static_cast<int16>(last))));
    EXPECT_EQ(0, config->GetSingleMappings().Put(ControlPointAddress(kz::Input), inputs));
    return config;
  }
  void SendConfig(const ConfigRef& config) {
    ControlPointValue v;
    v.SetConfig(config);
    Mixerd(ControlPointAddress(kz::System, kz::Config), v);
  }

  // The messages sent to mixerd with that code since the last call.
  std::vector<MessageRef> ToMixerd(uint32 what) {
    std::vector<MessageRef> out;
    for (const MessageRef& m : transmitter.sent) {
      if (m.IsValid() && m->what == what) out.push_back(m);
    }
    // Everything recorded is thrown away, messages of other codes included. Tests use this by
    // calling ToMixerd(0) to start from an empty record just before the step they check.
    transmitter.sent.clear();
    return out;
  }

};

TEST_F(CommandsTest, TheReportRequestComesBackWhole) {
  TestConsole* console = AddConsole("127.0.0.5");
  MessageRef request = korvel::GetMessageFromPool(CUE_COMMAND_REPORT);
  // Two fields the command knows nothing of; finding them in the reply shows that the request
  // itself came back with the report added.
  ASSERT_EQ(0, request->AddInt32("tag", 77));
  ASSERT_EQ(0, request->AddString("who", "stage left"));
  // Drops whatever the console received on joining, so that only the answer is counted.
  console->sent.clear();
  console->Send(request);
  const std::vector<MessageRef> answers = console->Received(CUE_REPLY_REPORT);
  // Exactly one message may carry the reply code.
  ASSERT_EQ(1u, answers.size());
  int32 tag = 0;
  korvel::String who, text;
  EXPECT_EQ(0, answers[0]->FindInt32("tag", tag));
  EXPECT_EQ(77, tag);
  EXPECT_EQ(0, answers[0]->FindString("who", who));
  EXPECT_STREQ("stage left", who.Cstr());
  EXPECT_EQ(0, answers[0]->FindString(CUE_NAME_REPORT_TEXT, text));
  EXPECT_STREQ("Report of the project\n", text.Cstr());
}

TEST_F(CommandsTest, LoadsAndMergesPingTheFramesThatHoldTheProject) {
  TestConsole* console = AddConsole("127.0.0.5");
  // A table with a single entry makes the recorded ping size 1, which sets it apart from a ping
  // with an empty table.
  ASSERT_EQ(0, project->GetFramesWithProject().Put(3, 1));
  const struct {
    uint32 what;
    const char* cue;
  } cases[] = {{CUE_COMMAND_LOAD_PROJECT, "Loaded"}, {CUE_COMMAND_MERGE_PROJECT, "Merged"}};
  for (const auto& c : cases) {
    Session().pingedFrames.clear();
    MessageRef state = korvel::GetMessageFromPool();
    // A default project serves as valid content for both commands. Its code is replaced
    // afterwards, because the code is what selects load or merge.
    ASSERT_EQ(0, GenerateDefaultProjectState(42, *state));
    state->what = c.what;
    console->Send(state);
    // One element of value 1 means one ping per command, made with the frame table still filled
    // after the project was taken in.
    EXPECT_EQ((std::vector<uint32>{1}), Session().pingedFrames) << c.cue;
    EXPECT_NE(nullptr, project->GetDataNode(CUE_PATH_PROJECT)) << c.cue;
  }
}

TEST_F(CommandsTest, TheSendConfigurationSwitchKeepsItsValueWithoutAFlag) {
  TestConsole* console = AddConsole("127.0.0.5");
  // The cases run in order on one session, and each starts from the state the last one left:
  // "missing" expects false because "off" came first, and "missing again" expects true because
  // "on" did.
  const struct {
    const char* name;
    int kind;  // 0 none, 1 bool, 2 an int32 of the same name
    bool value;
    bool expected;
  } cases[] = {
      {"off", 1, false, false}, {"missing", 0, true, false},       {"mistyped", 2, true, false},
      {"on", 1, true, true},    {"missing again", 0, false, true},
  };
  for (const auto& c : cases) {
    MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_SET_SEND_CONFIGURATION);
    if (c.kind == 1) {
      ASSERT_EQ(0, m->AddBool(CUE_NAME_ENABLED, c.value));
    }
    if (c.kind == 2) {
      // The name matches but the type does not, so FindBool fails and the switch must stay off.
      ASSERT_EQ(0, m->AddInt32(CUE_NAME_ENABLED, 0));
    }
    console->Send(m);
    EXPECT_EQ(c.expected, project->IsSendConfigurationEnabled()) << c.name;
  }
}

TEST_F(CommandsTest, ForwardedMessagesReachMixerdInOrder) {
  TestConsole* console = AddConsole("127.0.0.5");
  MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_FORWARD_TO_MIXER);
  for (int32 i = 0; i < 3; i++) {
    MessageRef each = korvel::GetMessageFromPool(korvel::FourCC("vxtU"));
    // The number marks each message's place, so the check below can tell order as well as arrival.
    ASSERT_EQ(0, each->AddInt32("n", i));
    ASSERT_EQ(0, m->AddMessage(CUE_NAME_MESSAGES, each));
  }
  (void)ToMixerd(0);
  console->Send(m);
  const std::vector<MessageRef> sent = ToMixerd(korvel::FourCC("vxtU"));
  // The count matters too: a loop that stopped early or ran past the end would show here.
  ASSERT_EQ(3u, sent.size());
  for (int32 i = 0; i < 3; i++) {
    int32 n = -1;
    EXPECT_EQ(0, sent[static_cast<size_t>(i)]->FindInt32("n", n));
    EXPECT_EQ(i, n);
  }
}

TEST_F(CommandsTest, TheFactoryDefaultKeepsTheMixerConfiguration) {
  TestConsole* console = AddConsole("127.0.0.5");
  // The code and the string are arbitrary markers by which the configuration is recognised after
  // the reset.
  MessageRef config = korvel::GetMessageFromPool(77);
  ASSERT_EQ(0, config->AddString("frame", "rack A"));
  ASSERT_EQ(0, project->SetDataNode(CUE_PATH_CONFIG, config, true, true, true));
  MessageRef cue = korvel::GetMessageFromPool();
  // This cue is not part of the default project, so its absence afterwards shows that the old
  // content was replaced and not merged with.
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/12", cue, true, true, true));
  ScopedLevelLogCatcher log;
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_FACTORY_DEFAULT));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "Clearing Project to factory-default!"));
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/default/cues/12"));
  // The node is looked up afresh, since the load may have replaced the one that existed before.
  const korvel::DataNode* kept = project->GetDataNode(CUE_PATH_CONFIG);
  ASSERT_NE(nullptr, kept);
  korvel::String frame;
  EXPECT_EQ(0, kept->GetData()->FindString("frame", frame));
  EXPECT_STREQ("rack A", frame.Cstr());
}

// A support-file request as mixerd relays it.
MessageRef SupportFileRequest(int32 proto, uint32 ip, std::initializer_list<int16> ports,
                              const char* title) {
  // The ports are added in list order, and the handler reads them by place: the first is the
  // device's port, the third the OSC port. A null title leaves that field out, for the tests of
  // incomplete requests.
  MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_SEND_SUPPORT_FILE);
  EXPECT_EQ(0, m->AddInt32(CUE_NAME_PROTO, proto));
  // The address travels as a signed integer and is cast back by the handler, so one with its top
  // bit set survives the trip.
  EXPECT_EQ(0, m->AddInt32(CUE_NAME_IP, static_cast<int32>(ip)));
  for (int16 p : ports) EXPECT_EQ(0, m->AddInt16(CUE_NAME_PORT, p));
  if (title != nullptr) {
    EXPECT_EQ(0, m->AddString(CUE_NAME_TITLE, title));
  }
  return m;
}

// Attaches the file's bytes to the request, which makes the handler use them instead of looking
// for a stored file.
void AddFileData(Message& m, const std::string& bytes) {
  korvel::ByteBuffer b;
  ASSERT_EQ(0, b.SetBuffer(static_cast<uint32>(bytes.size()),
                           reinterpret_cast<const korvel::uint8*>(bytes.data())));
  ASSERT_EQ(0, m.AddFlat(CUE_NAME_FILE_DATA, b));
}

class SupportFileTest : public CommandsTest {
 protected:
  // The transfers the requests started, in the order the server holds them.
  std::vector<SendSupportFileSession*> Transfers() {
    std::vector<SendSupportFileSession*> out;
    auto it = server->GetSessions();
    const char* id;
    korvel::AbstractReflectSessionRef s;
    while (it.GetNextKeyAndValue(id, s) == 0) {
      // The server also holds the consoles, the monitor and the project session; the cast picks
      // out the transfers and passes over the rest.
      auto* t = dynamic_cast<SendSupportFileSession*>(s.GetItemPointer());
      if (t != nullptr) out.push_back(t);
    }
    return out;
  }
  // Drain: writes the transfer out (a UDP transfer ends itself with -1), bounded.
  static void Drain(SendSupportFileSession& t) {
    // The tests write the transfer out by hand. The loop stops at the first negative result, and
    // the limit of 1000 rounds keeps a transfer that never ends from hanging the test.
    for (int i = 0; i < 1000 && t.DoOutput(~0u) >= 0; i++) {
    }
  }
};

TEST_F(SupportFileTest, AUDPFileArrivesAtTheDevice) {
  // A real socket on the loopback address, so the bytes are checked where a device would receive
  // them.
  testing::UdpPeer device;
  MessageRef m = SupportFileRequest(1, Loopback(), {static_cast<int16>(device.GetPort())}, "a.txt");
  AddFileData(*m, "hello device");
  monitor->MessageReceivedFromGateway(m, nullptr);
  const std::vector<SendSupportFileSession*> t = Transfers();
  // One request must start one transfer, which is also what makes the index below valid.
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(SUPPORT_FILE_PROTOCOL_UDP, t[0]->GetProtocol());
  Drain(*t[0]);
  std::string got;
  ASSERT_TRUE(device.Receive(got, 5000));
  EXPECT_EQ("hello device", got);
}

// A stored support file is found by its title and sent inflated.
TEST_F(SupportFileTest, WithoutDataTheStoredFileIsInflatedAndSent) {
  testing::UdpPeer device;
  korvel::ByteBuffer raw;
  // A run of 5000 equal characters shrinks a great deal when deflated, so sending the compressed
  // bytes by mistake could not pass for the text.
  const std::string text(5000, 'z');
  ASSERT_EQ(0, raw.SetBuffer(5000, reinterpret_cast<const korvel::uint8*>(text.data())));
  korvel::ZLibCodec codec(6);
  korvel::ByteBufferRef deflated = codec.Deflate(raw, true);
  ASSERT_TRUE(deflated.IsValid());
  Session().storedFile = korvel::GetMessageFromPool();
  // The file is stored in its deflated form because the handler inflates what it finds there.
  ASSERT_EQ(0, Session().storedFile->AddFlat(CUE_NAME_FILE_DATA, *deflated));

  ScopedLevelLogCatcher log;
  // The unknown title comes first, while no transfer exists, so the empty list proves that the
  // failed lookup started nothing.
  monitor->MessageReceivedFromGateway(
      SupportFileRequest(1, Loopback(), {static_cast<int16>(device.GetPort())}, "missing.bin"),
      nullptr);
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR,
                         "Error, couldn't find support file to send (proto=1 ip=127.0.0.1"));
  ASSERT_TRUE(Transfers().empty());

  monitor->MessageReceivedFromGateway(
      SupportFileRequest(1, Loopback(), {static_cast<int16>(device.GetPort())}, "stored.bin"),
      nullptr);
  const std::vector<SendSupportFileSession*> t = Transfers();
  ASSERT_EQ(1u, t.size());
  Drain(*t[0]);
  // The file may arrive in several datagrams, so the pieces are joined until the full length is
  // there or nothing more comes.
  std::string all, got;
  while (all.size() < text.size() && device.Receive(got, 5000)) all += got;
  EXPECT_EQ(text, all);
}

// Lemur uploads: the controller table follows "lemura" and the reboot monitor is told; the OSC
// target's port is the third "port" value.
TEST_F(SupportFileTest, LemurUploadsKeepTheControllerTable) {
  // Lemur uploads go over a connection and not over UDP, so the device has to be a listening TCP
  // socket.
  testing::TcpListener device;
  LemurRebootDetectSessionRef reboot(
      new LemurRebootDetectSession(0, Loopback(), device.GetPort(), device.GetPort()));
  // The monitor must be in the server before the first request, because the handler looks it up
  // each time it has changed the table.
  ASSERT_EQ(0, server->AddNewSession(reboot, korvel::CreateUDPSocket()));
  const uint32 controller = Loopback();
  // The cases build on one another: "keep" must leave the 0x10005 stored just before it, and "keep
  // nothing" must not bring back a controller that "remove" has taken out.
  const struct {
    const char* name;
    korvel::int8 action;
    bool active;
    // The action stands above the lower 16 bits and the ID in them, so action 2 with ID 5 gives
    // 0x20005.
    uint32 recall;  // when active
  } cases[] = {
      {"store a cue", 1, true, 0x10005},
      {"keep", LEMUR_ACTION_KEEP, true, 0x10005},
      {"store a subcue", 2, true, 0x20005},
      {"remove", LEMUR_ACTION_REMOVE, false, 0},
      {"keep nothing", LEMUR_ACTION_KEEP, false, 0},
  };
  for (const auto& c : cases) {
    // The value 1111 is a decoy in second place; only 2222, in third place, may turn up as the OSC
    // port.
    MessageRef m = SupportFileRequest(
        2, controller, {static_cast<int16>(device.GetPort()), 1111, 2222}, "Stage.jzml");
    // This second "ip" value is the OSC target's address; the first one names the controller that
    // gets the upload.
    ASSERT_EQ(0, m->AddInt32(CUE_NAME_IP, static_cast<int32>(controller)));
    ASSERT_EQ(0, m->AddInt8(CUE_NAME_LEMUR_ACTION, c.action));
    ASSERT_EQ(0, m->AddInt16(CUE_NAME_LEMUR_ID, 5));
    AddFileData(*m, "<JZML/>");
    monitor->MessageReceivedFromGateway(m, nullptr);
    const uint32* recall = project->GetLemurControllers().GetValue(controller);
    // The table is compared for presence first, so the recall value is read only where an entry
    // exists.
    EXPECT_EQ(c.active, recall != nullptr) << c.name;
    if (c.active && recall != nullptr) {
      EXPECT_EQ(c.recall, *recall) << c.name;
    }
    // The monitor has to agree with the table after every action, including those that leave the
    // table alone.
    EXPECT_EQ(c.active, reboot->IsLemurActive(controller)) << c.name;
  }
  const std::vector<SendSupportFileSession*> t = Transfers();
  ASSERT_FALSE(t.empty());
  const korvel::ByteBufferRef& packet = t.back()->GetData();
  ASSERT_TRUE(packet.IsValid());
  const std::string bytes(reinterpret_cast<const char*>(packet->GetData()), packet->GetSize());
  // The attached text has no port in it, so finding 2222 shows that the third value reached the
  // packet.
  EXPECT_NE(std::string::npos, bytes.find("port=\"2222\"")) << bytes;
}

TEST_F(SupportFileTest, IncompleteRequestsAndOtherSendersDoNothing) {
  testing::UdpPeer device;
  const int16 port = static_cast<int16>(device.GetPort());
  // Each of these requests lacks exactly one of the four required fields, so every check in the
  // handler is tried on its own.
  MessageRef noTitle = SupportFileRequest(1, Loopback(), {port}, nullptr);
  MessageRef noPort = SupportFileRequest(1, Loopback(), {}, "a.txt");
  MessageRef noProto = SupportFileRequest(1, Loopback(), {port}, "a.txt");
  (void)noProto->RemoveName(CUE_NAME_PROTO);
  MessageRef noIP = SupportFileRequest(1, Loopback(), {port}, "a.txt");
  (void)noIP->RemoveName(CUE_NAME_IP);
  for (const MessageRef& m : {noTitle, noPort, noProto, noIP}) {
    // With data attached, a missing stored file cannot be the reason that nothing starts.
    AddFileData(*m, "x");
    monitor->MessageReceivedFromGateway(m, nullptr);
  }
  EXPECT_TRUE(Transfers().empty());

  TestConsole* console = AddConsole("127.0.0.5");
  // This request is complete; only its sender differs from those that work, so the refusal must
  // come from the sender check.
  MessageRef fromConsole = SupportFileRequest(1, Loopback(), {port}, "a.txt");
  AddFileData(*fromConsole, "x");
  ScopedLevelLogCatcher log;
  console->Send(fromConsole);
  EXPECT_TRUE(Transfers().empty());
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR, "only mixerd's link may send it"));
}

TEST_F(CommandsTest, RecalledCuesAreLoggedWithTheirNames) {
  VexoCue cue;
  cue.SetName("Intro");
  // The second argument marks the archived cue as enabled; the recall test further down passes
  // false to disable a subcue.
  MessageRef archive = korvel::GetMessageFromPool(testing::Archived(cue, true));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/3", archive, true, true, true));
  // Cue 9 is not in the project, so the one report covers both a line with a name and a line with
  // only the number.
  FromMixerd(MIXER_REPLY_CUE_REPORT_2, CUE_NAME_CUE_IDS, {3, 9});
  EXPECT_TRUE(Logged("Recalled Cue #3 (Intro) | 4 | -3"));
  EXPECT_TRUE(Logged("Recalled Cue #9 | 4 | -3"));

  // A console cannot fake a recall report.
  TestConsole* console = AddConsole("127.0.0.5");
  // The console uses the internal code directly; that reaches the right case of the dispatcher but
  // fails its check of the sender.
  MessageRef fake = korvel::GetMessageFromPool(CUE_INTERNAL_CUES_RECALLED);
  ASSERT_EQ(0, fake->AddInt32(CUE_NAME_CUE_IDS, 11));
  console->Send(fake);
  // A cue number not used above, so the line could only come from this message.
  EXPECT_FALSE(Logged("Recalled Cue #11 | 4 | -3"));
}

// The wait/fade and auto-select caches of recalled mixer subcues: the wait/fade command reaches
// mixerd without isolated inputs, the auto-selects reach every console.
class RecallTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    TargetDSPSet hub;
    hub.SetDSPTargetted(56, true);
    ASSERT_EQ(0, project->PushTargetSet(hub));
  }
  // StoreTimed: subcue id sets the levels of inputs 4 to 6 with wait and fade times, cached for
  // recalls as the hub's publishing caches them.
  void StoreTimed(long id) {
    using namespace kz;  // NOLINT
    Store(id, testing::Stored(testing::MixerData({{Block({Tok(Input), Tok(Level), Idx({{4, 6}})}),
                                                   testing::FloatValue(0.5f), 500, 700}}),
                              0));
    // The caches are filled when the subcue is published, so a recall before this call would find
    // nothing to send.
    Publish(id);
    (void)WireSysexes();
  }
  // The addresses of the wait/fade commands sent to mixerd, as text, one per command.
  std::vector<std::vector<ControlPointAddress>> WaitFadeCommands() {
    std::vector<std::vector<ControlPointAddress>> out;
    // One inner list per command, so a test can check how many commands went out as well as what
    // they address. The call empties the transmitter's record, which makes a second call see only
    // newer commands.
    for (const MessageRef& m : ToMixerd(RECALL_WAIT_FADE_COMMAND_CODE)) {
      std::vector<ControlPointAddress> addresses;
      const ControlPointAddressSetRef set = GetAddressSet(*m);
      EXPECT_TRUE(set.IsValid());
      if (set.IsValid()) {
        ControlPointAddressSetIterator it;
        EXPECT_EQ(0, set->GetIterator(it));
        // The iterator signals its end with a null address, and its results are copied out because
        // they belong to the set.
        for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
          addresses.push_back(*a);
        }
      }
      out.push_back(addresses);
    }
    return out;
  }
};

TEST_F(RecallTest, IsolatedInputsAreLeftOutOfTheWaitFadeCommand) {
  StoreTimed(4);
  // The configuration has to come before the isolate value: without it the watcher is not
  // subscribed to input 5 and would ignore the report.
  SendConfig(InputsConfig(7));
  Mixerd(ControlPointAddress(kz::Input, kz::Isolate, 5), testing::Int32Value(1));
  // Checked up front, so a failure below points at the filtering and not at the watcher's state.
  ASSERT_TRUE(
      project->GetIsolatesWatcher()->IsIsolated(ControlPointAddress(kz::Input, kz::Isolate, 5)));
  (void)ToMixerd(0);
  FromMixerd(MIXER_REPLY_CUE_REPORT, CUE_NAME_SUBCUE_IDS, {4});
  const auto commands = WaitFadeCommands();
  ASSERT_EQ(1u, commands.size());
  ASSERT_FALSE(commands[0].empty());
  // Without this flag a command stripped of every input would pass, since the loop only proves
  // that input 5 is absent.
  bool sawInput4 = false;
  for (const ControlPointAddress& a : commands[0]) {
    // A timed address reads (WaitTime, Input, Level, 5): slot 0 tells wait from fade and slot 3
    // holds the input's number.
    EXPECT_TRUE(a.GetSlot(0) == kz::WaitTime || a.GetSlot(0) == kz::FadeTime);
    EXPECT_NE(5, a.GetSlot(3)) << "input 5 is isolated";
    sawInput4 = sawInput4 || a.GetSlot(3) == 4;
  }
  EXPECT_TRUE(sawInput4);

  // Released again: the command goes as stored.
  Mixerd(ControlPointAddress(kz::Input, kz::Isolate, 5), testing::Int32Value(0));
  // The same recall again; only the isolate value has changed in between, so any difference comes
  // from the filter.
  FromMixerd(MIXER_REPLY_CUE_REPORT, CUE_NAME_SUBCUE_IDS, {4});
  const auto again = WaitFadeCommands();
  ASSERT_EQ(1u, again.size());
  MessageRef cached;
  // The cache is the yardstick: after the release, the command sent must have as many addresses as
  // the stored one.
  ASSERT_EQ(0, StoredPayload(4)->FindMessage(CUE_NAME_WAIT_FADE_CACHE, cached));
  const MessageRef inflated = korvel::InflateMessage(cached);
  const ControlPointAddressSetRef stored = GetAddressSet(*inflated);
  ASSERT_TRUE(stored.IsValid());
  EXPECT_EQ(stored->GetSize(), again[0].size());
}

TEST_F(RecallTest, AutoSelectsReachEveryConsoleAndDisabledSubcuesSendNothing) {
  StoreTimed(4);
  TestConsole* a = AddConsole("127.0.0.5");
  TestConsole* b = AddConsole("127.0.0.6");
  // Both consoles start with an empty record, so messages from joining are not mistaken for
  // relays.
  a->sent.clear();
  b->sent.clear();
  // The empty auto-select state of these entries caches a command of code 0, which is not
  // relayed; a real one is.
  FromMixerd(MIXER_REPLY_CUE_REPORT, CUE_NAME_SUBCUE_IDS, {4});
  EXPECT_TRUE(a->Received(CUE_REPLY_CONSOLE_MESSAGES).empty());
  MessageRef selects = korvel::GetMessageFromPool(RECALL_AUTO_SELECTS_COMMAND_CODE);
  ASSERT_EQ(0, selects->AddString("v", "1-4"));
  // The old cache is removed first, because a field can hold several values and the handler reads
  // the first one.
  ASSERT_EQ(0, StoredPayload(4)->RemoveName(CUE_NAME_AUTO_SELECT_CACHE));
  // Stored deflated, as the handler expects. The deflated message keeps its code, which the
  // handler compares before it inflates anything.
  ASSERT_EQ(0, StoredPayload(4)->AddMessage(CUE_NAME_AUTO_SELECT_CACHE,
                                            korvel::DeflateMessage(selects, 1, true)));
  (void)ToMixerd(0);
  FromMixerd(MIXER_REPLY_CUE_REPORT, CUE_NAME_SUBCUE_IDS, {4});
  for (TestConsole* c : {a, b}) {
    const std::vector<MessageRef> relays = c->Received(CUE_REPLY_CONSOLE_MESSAGES);
    // One relay per console for the one subcue recalled.
    ASSERT_EQ(1u, relays.size());
    MessageRef inside;
    ASSERT_EQ(0, relays[0]->FindMessage(CUE_NAME_MESSAGES, inside));
    // The code and the text are both checked inside the wrapper, so the message must have been
    // inflated before it was relayed.
    EXPECT_EQ(RECALL_AUTO_SELECTS_COMMAND_CODE, inside->what);
    korvel::String v;
    EXPECT_EQ(0, inside->FindString("v", v));
    EXPECT_STREQ("1-4", v.Cstr());
  }
  // The same report also sends the wait/fade command, so the two caches are handled independently.
  EXPECT_EQ(1u, WaitFadeCommands().size());

  VexoSubcueHeader header;
  // Only the header is replaced, by one that is disabled; the handler reads the enabled flag there
  // before it touches the payload below it.
  MessageRef disabled = korvel::GetMessageFromPool(testing::Archived(header, false));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/subcues/4", disabled, true, true, true));
  (void)WireSysexes();
  a->sent.clear();
  (void)ToMixerd(0);
  // Subcue 99 does not exist, so the report covers a missing node together with a disabled one;
  // neither may send anything.
  FromMixerd(MIXER_REPLY_CUE_REPORT, CUE_NAME_SUBCUE_IDS, {4, 99});
  EXPECT_TRUE(WaitFadeCommands().empty());
  EXPECT_TRUE(a->Received(CUE_REPLY_CONSOLE_MESSAGES).empty());
}

TEST_F(RecallTest, AWaitFadeCacheOfAnotherCodeIsLoggedAndStillSent) {
  StoreTimed(4);
  MessageRef stored = StoredPayload(4);
  MessageRef cached;
  ASSERT_EQ(0, stored->FindMessage(CUE_NAME_WAIT_FADE_CACHE, cached));
  // The reference shares the stored message, so changing the code here changes what the handler
  // finds in the cache.
  cached->what = 1234;
  ScopedLevelLogCatcher log;
  (void)ToMixerd(0);
  FromMixerd(MIXER_REPLY_CUE_REPORT, CUE_NAME_SUBCUE_IDS, {4});
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR,
                         "WaitFadeMessage for subcue 4 had wrong command code (1234)!"));
  // The command leaves with the wrong code unchanged, which is why it is searched for under 1234.
  EXPECT_EQ(1u, ToMixerd(1234).size());
}

// The watcher's subscriptions follow the configuration object, rebuilt once its batch is done.
TEST_F(CommandsTest, TheWatcherRebuildsOnlyForANewConfiguration) {
  KZ700CueProjectSession::IsolatesWatcher* watcher = project->GetIsolatesWatcher();
  ASSERT_NE(nullptr, watcher);
  const ControlPointAddress input5(kz::Input, kz::Isolate, 5);
  // Sent before a configuration is known, so the value has to be ignored and not remembered for
  // later.
  Mixerd(input5, testing::Int32Value(1));
  EXPECT_FALSE(watcher->IsIsolated(input5)) << "not subscribed before a configuration";

  SendConfig(InputsConfig(7));
  ASSERT_TRUE(watcher->GetMixerConfig().IsValid());
  // The value is reported again because the first report came before the subscription existed.
  Mixerd(input5, testing::Int32Value(1));
  EXPECT_TRUE(watcher->IsIsolated(input5));
  // The same object again (as a gateway hands a held value to a new subscription): the set stays.
  ControlPointValue same;
  // Hands the watcher the very object it already holds, directly and without the gateway, then
  // ends the batch by hand, as that is when a rebuild would happen.
  same.SetConfig(watcher->GetMixerConfig());
  watcher->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), same);
  watcher->ControlPointValueUpdateBatchCompleted();
  EXPECT_TRUE(watcher->IsIsolated(input5));
  // A different object with inputs 0 to 3: the rebuild drops input 5, and the later report for it
  // must no longer count.
  SendConfig(InputsConfig(3));  // another one: rebuilt, input 5 no longer exists
  EXPECT_FALSE(watcher->IsIsolated(input5));
  Mixerd(input5, testing::Int32Value(1));
  EXPECT_FALSE(watcher->IsIsolated(input5));

  // Only a positive int32 isolates: 1 and 7 do, while 0, -1 and the float 1.0 do not. The negative
  // cases follow positive ones where possible, so "zero" and "a float" also show that an earlier
  // isolation is lifted.
  const struct {
    const char* name;
    ControlPointValue value;
    bool isolated;
  } cases[] = {
      {"one", testing::Int32Value(1), true},        {"zero", testing::Int32Value(0), false},
      {"seven", testing::Int32Value(7), true},      {"a float", testing::FloatValue(1.0f), false},
      {"negative", testing::Int32Value(-1), false},
  };
  // Input 2 exists in the smaller configuration sent last, so its values do reach the watcher.
  const ControlPointAddress input2(kz::Input, kz::Isolate, 2);
  for (const auto& c : cases) {
    Mixerd(input2, c.value);
    EXPECT_EQ(c.isolated, watcher->IsIsolated(input2)) << c.name;
  }
}

TEST(IsolatesFilterTest, TimedAddressesAreCheckedByTheirShiftedKey) {
  // The filter works on the watcher's own set of isolated addresses, so it can be tried without a
  // running session.
  KZ700CueProjectSession::IsolatesWatcher watcher(nullptr);
  const ControlPointAddress waitLevel5(kz::WaitTime, kz::Input, kz::Level, 5);
  EXPECT_TRUE(watcher.DoesAddressMatch(waitLevel5)) << "nothing isolated";
  // Given straight to the watcher, with no configuration or subscription needed.
  watcher.ControlPointValueUpdated(ControlPointAddress(kz::Input, kz::Isolate, 5),
                                   testing::Int32Value(1));
  // The filter looks up the key behind a timed address: (WaitTime, Input, Level, 5) becomes
  // (Input, Isolate, 5), which is in the set, so it is held back. Bus 5 gives (Bus, Isolate, 5),
  // which is not. An address without a leading wait or fade slot passes even for input 5.
  const struct {
    const char* name;
    ControlPointAddress address;
    bool matches;
  } cases[] = {
      {"wait of input 5", waitLevel5, false},
      {"fade of input 5", ControlPointAddress(kz::FadeTime, kz::Input, kz::Level, 5), false},
      {"wait of input 6", ControlPointAddress(kz::WaitTime, kz::Input, kz::Level, 6), true},
      {"input 5 itself", ControlPointAddress(kz::Input, kz::Level, 5), true},
      {"a bus 5 wait", ControlPointAddress(kz::WaitTime, kz::Bus, kz::Level, 5), true},
      {"a shorter timed address", ControlPointAddress(kz::WaitTime, kz::Input, kz::Level), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.matches, watcher.DoesAddressMatch(c.address)) << c.name;
  // The leading time slot is dropped and the parameter after the channel type becomes Isolate;
  // with no channel number in the address, none appears in the key.
  EXPECT_EQ(ControlPointAddress(kz::Input, kz::Isolate),
            IsolateKeyOfTimedAddress(ControlPointAddress(kz::WaitTime, kz::Input, kz::Level)));
  ControlPointAddress full;
  // Slots numbered 1 to 8 make the shift visible: the key starts with 2, Isolate takes the place
  // of 3, the 8 moves from slot 7 to slot 6, and the freed last slot is 0.
  for (int i = 0; i < kControlPointAddressSlots; i++) full.SetSlot(i, static_cast<int16>(i + 1));
  ControlPointAddress key = IsolateKeyOfTimedAddress(full);
  EXPECT_EQ(2, key.GetSlot(0));
  EXPECT_EQ(kz::Isolate, key.GetSlot(1));
  EXPECT_EQ(8, key.GetSlot(6));
  EXPECT_EQ(0, key.GetSlot(7));
}

}  // namespace
}  // namespace vexo
