// The commands the sysex project session takes first, on a real session whose hub link is a
// socket pair: recalls as the frames receive them, the hardware query and the multitrack check,
// the web-page archive uploaded to the local frame's flash, the flash and boot commands, the
// bookkeeping of project loads, the layout request, and the token expansion before everything.
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueDefaultProject.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::MessageRef;
using korvel::uint32;
using korvel::uint8;
using testing::Bytes;
using testing::Framed;
using testing::ScopedLevelLogCatcher;
using testing::TestConsole;

// The session with the calls into the flash and boot work recorded.
class FrameCommandSession : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  // Each override adds a line to boot in place of the real work, so a test can compare both the
  // calls and their order.
  void BootParametersFromFlash(const MessageRef& params) override {
    boot.push_back("from flash " + std::to_string(params->what));
  }
  void ExecuteBootParameters(const MessageRef& params, bool now) override {
    korvel::String name;
    (void)params->FindString("name", name);
    boot.push_back(std::string("execute ") + name.Cstr() + (now ? " now" : ""));
  }
  // Records the name found in the parameters awaiting the mixer. It would stay empty if the
  // session sent the ping before moving them there.
  void SendPendingBootParamsPing() override {
    korvel::String name;
    if (GetBootParamsAwaitingMixer().IsValid()) {
      (void)GetBootParamsAwaitingMixer()->FindString("name", name);
    }
    boot.push_back(std::string("ping ") + name.Cstr());
  }
  // Knows a single file name, and even that one resolves to a null reference until a test sets
  // layout.
  MessageRef GetSupportFileByName(const korvel::String& name) override {
    return (name == "Stage.layout") ? layout : MessageRef();
  }
  // Notes the code the archive arrives with, then runs the real method so that its result is
  // unchanged.
  korvel::status_t UnpackHTML(const korvel::Message& archive) const override {
    unpacked.push_back(archive.what);
    return SysexKZ700CueProjectSession::UnpackHTML(archive);
  }
  std::vector<std::string> boot;
  // Mutable because UnpackHTML is const and still has to record its call.
  mutable std::vector<uint32> unpacked;
  MessageRef layout;
};

class FrameCommandsTest : public testing::CommandsFixture {
 protected:
  // Frame 2 is pushed as the target, which is why the expected messages below are framed for 2
  // unless they name a frame of their own. The console's address is the one the layout test asks
  // for.
  void SetUp() override {
    CommandsFixture::SetUp();
    ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
    console = AddConsole("127.0.0.5");
    (void)Wire();
  }
  // Puts the recording class in place of the fixture's own session; the cast in Session() depends
  // on it.
  testing::RecordingFrameSession* NewSession(uint32 options) override {
    return new FrameCommandSession(projectState, logState, &gateway, options);
  }
  FrameCommandSession& Session() { return *static_cast<FrameCommandSession*>(project()); }

  void Put(const char* path, const korvel::Message& data) {
    ASSERT_EQ(0, project->SetDataNode(path, korvel::GetMessageFromPool(data), true, true, true));
  }
  // A message holding a single "name" string, which the recorded boot calls print to show which
  // parameters they were given.
  static MessageRef Named(const char* name) {
    MessageRef m = korvel::GetMessageFromPool();
    EXPECT_EQ(0, m->AddString("name", name));
    return m;
  }
  // The project log entries added since the last call.
  std::vector<std::string> NewLogEntries() {
    // LogEntries() returns the whole log, so _seenLogEntries remembers how much was handed out
    // before. This works as long as entries are only appended.
    const std::vector<std::string> all = LogEntries();
    std::vector<std::string> out(all.begin() + static_cast<long>(_seenLogEntries), all.end());
    _seenLogEntries = all.size();
    return out;
  }

  TestConsole* console = nullptr;

 private:
  size_t _seenLogEntries = 0;
};

// A recall as a console sends it (the console's session puts "vtproj/" before each path).
MessageRef Recall(std::initializer_list<const char*> paths, int32 player, int noDelay,
                  int32 map = -1, int32 bus = -1) {
  // A negative argument leaves its field out of the message, so that the handler's defaults can be
  // tested as well as explicit values.
  MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_RECALL);
  for (const char* p : paths) EXPECT_EQ(0, m->AddString(korvel::PR_NAME_KEYS, p));
  if (player >= 0) {
    EXPECT_EQ(0, m->AddInt32(CUE_NAME_PLAYER, player));
  }
  if (noDelay >= 0) {
    EXPECT_EQ(0, m->AddBool(CUE_NAME_NO_DELAY, noDelay != 0));
  }
  if (map >= 0) {
    EXPECT_EQ(0, m->AddInt32(CUE_NAME_MAP, map));
  }
  if (bus >= 0) {
    EXPECT_EQ(0, m->AddInt32(CUE_NAME_BUS, bus));
  }
  return m;
}

// A show message as frame 2 should receive it.
Bytes Show(uint8 command, const Bytes& data) { return Framed(2, SX_SHOW_SUBSYSTEM, command, data); }

TEST_F(FrameCommandsTest, RecallsReachTheFramesAndSubcueRecallsAreLogged) {
  // Three kinds of subcue are prepared: 300 has a readable header, 301 holds a message that is no
  // subcue header, and 302 has no node. Entry 1 of cue 5 points to subcue 300, so recalling the
  // entry must log that name.
  VexoSubcueHeader header;
  ASSERT_EQ(0, header.SetName("Band"));
  Put("vtproj/default/subcues/300", testing::Archived(header, true));
  Put("vtproj/default/subcues/301", korvel::Message(korvel::FourCC("xxxx")));
  VexoSubcueEntry entry;
  entry.SetSubcueID(300);
  Put("vtproj/default/cues/5/1", testing::Archived(entry, true));
  (void)NewLogEntries();

  const std::string band = "Recalled Subcue #300: Band | 4 | -3";
  // Numbers travel as two seven-bit bytes, low one first: 300 is 2 * 128 + 44, hence 0x2C, 0x02,
  // and trajectory 200 is 0x48, 1. The player or bus is the last byte. An empty sent list means
  // that the command must put nothing on the wire.
  const struct {
    const char* name;
    MessageRef command;
    std::vector<Bytes> sent;
    std::vector<std::string> logged;
  } cases[] = {
      {"subcue at once", Recall({"default/subcues/300"}, 2, 1),
       {Show(0x1F, {0x2C, 0x02, 0, 0, 2})}, {band}},
      {"subcue", Recall({"default/subcues/300"}, 2, -1),
       {Show(0x1A, {0x2C, 0x02, 0, 0, 0, 0, 0, 0, 2})}, {band}},
      {"unreadable subcue header", Recall({"default/subcues/301"}, 0, 1),
       {Show(0x1F, {0x2D, 0x02, 0, 0, 0})}, {"Recalled Subcue #301: ??? | 4 | -3"}},
      {"subcue without a node", Recall({"default/subcues/302"}, 0, 1),
       {Show(0x1F, {0x2E, 0x02, 0, 0, 0})}, {}},
      {"cue at once, player of eight bits", Recall({"default/cues/5"}, 130, 1),
       {Show(0x21, {5, 0, 2})}, {}},
      {"cue without a node", Recall({"default/cues/6"}, -1, 0), {Show(0x1C, {6, 0, 0})}, {}},
      {"cue entry", Recall({"default/cues/5/1"}, 1, 0), {Show(0x1B, {5, 0, 1, 0, 1})}, {band}},
      {"cue entry at once", Recall({"default/cues/5/1"}, 1, 1), {Show(0x20, {5, 0, 1, 0, 1})},
       {band}},
      {"cue entry without a node", Recall({"default/cues/6/2"}, 1, 1),
       {Show(0x20, {6, 0, 2, 0, 1})}, {}},
      {"cue list, delays play no part", Recall({"default/cuelists/7"}, 3, 1),
       {Show(0x24, {7, 0, 3})}, {}},
      {"cue list entry", Recall({"default/cuelists/7/I3"}, 3, 0), {Show(0x1D, {7, 0, 3, 0, 3})},
       {}},
      {"cue list entry at once", Recall({"default/cuelists/7/I3"}, 3, 1),
       {Show(0x22, {7, 0, 3, 0, 3})}, {}},
      {"a cue list's other child", Recall({"default/cuelists/7/X3"}, 3, 1), {}, {}},
      {"trajectory on the player's bus", Recall({"default/traj/4"}, 5, -1, 2),
       {Framed(2, SX_SPATIAL_SUBSYSTEM, 0x19, {4, 0, 2, 0, 5})}, {}},
      {"trajectory on a bus", Recall({"default/traj/200"}, 5, -1, -1, 9),
       {Framed(2, SX_SPATIAL_SUBSYSTEM, 0x19, {0x48, 1, 0, 0, 9})}, {}},
      {"a short path, then an unknown category, then a cue",
       Recall({"default/cues", "default/notes/4", "default/cues/9"}, 0, 1),
       {Show(0x21, {9, 0, 0})}, {}},
  };
  for (const auto& c : cases) {
    // A new catcher for each case keeps the counts below from adding up across cases.
    ScopedLevelLogCatcher log;
    console->Send(c.command);
    // The whole list is compared, so an extra message fails the case just as a missing one does.
    EXPECT_EQ(c.sent, WireSysexes()) << c.name;
    EXPECT_EQ(c.logged, NewLogEntries()) << c.name;
    // One case carries an unknown category and must log exactly one error; the others must log
    // none. In that case the cue after the bad paths is still recalled, which shows that the loop
    // goes on.
    const bool unknown = std::string(c.name).find("unknown category") != std::string::npos;
    EXPECT_EQ(unknown ? 1 : 0,
              log.Count(korvel::LOG_LEVEL_ERROR, "cued:  Couldn't execute item 4 of type notes"))
        << c.name;
  }

  // An empty target set sends nothing.
  project->PopTargetSet();
  // With the pushed targets gone, neither a cue nor a subcue recall may produce a message.
  console->Send(Recall({"default/cues/5", "default/subcues/300"}, 0, 1));
  EXPECT_TRUE(WireSysexes().empty());
}

TEST_F(FrameCommandsTest, TheHardwareQueryGoesToEveryFrameAndTheTapeloomCheckToTheTargets) {
  // Frame 2 is still the current target here, yet the query must be addressed to all frames.
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_WANT_HW_CONFIG));
  EXPECT_EQ((std::vector<Bytes>{Framed(SYSEX_TARGET_ALL, SYSSUB, 0x25, {})}), WireSysexes());
  // The check goes through the current target set instead, so it arrives framed for 2 and with no
  // data.
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_CHECK_TAPELOOM_SUBCUES));
  EXPECT_EQ((std::vector<Bytes>{Framed(2, VT4SUB, 0x37, {})}), WireSysexes());
}

// The archive goes to frame 59 as flash file kind 2, flattened with the code it is read back
// under; put back together from the upload's byte and bit messages it is the same message.
TEST_F(FrameCommandsTest, TheWebPageArchiveIsUploadedToTheLocalFrame) {
  MessageRef archive = korvel::GetMessageFromPool(CUE_COMMAND_STORE_HTML_ARCHIVE);
  // 1500 characters make the flattened file longer than two 512-byte pieces, so the offsets of
  // later pieces are tested too.
  std::string pages(1500, 'p');
  // Sysex data can't hold this byte whole: its top bit has to travel separately and be put back.
  pages[7] = static_cast<char>(0xE9);  // a byte with its top bit set
  ASSERT_EQ(0, archive->AddString("index.html", pages.c_str()));
  ScopedLevelLogCatcher log;
  console->Send(archive);
  const std::vector<Bytes> sent = WireSysexes();

  Bytes file;
  uint32 announced = 0;
  std::vector<uint8> commands;
  for (const Bytes& s : sent) {
    // Twelve bytes come before the data and two after it, so 14 is the shortest possible message
    // and the slices below stay in range.
    ASSERT_GE(s.size(), 14u);
    EXPECT_EQ(VT4SUB, s[3]);
    EXPECT_EQ(SX_LOCAL_FRAME, s[4]);
    commands.push_back(s[5]);
    EXPECT_EQ(SX_FLASH_KIND_HTML, s[6]);
    uint32 number = 0;
    // Five groups of seven bits, lowest first, make up the number: groups 0, 4, 0, 0, 0 give 4 <<
    // 7 = 512. It is the file's size in message 12 and a byte offset in messages 13 and 14.
    for (int g = 0; g < 5; g++) number |= static_cast<uint32>(s[7 + g]) << (7 * g);
    const Bytes data(s.begin() + 12, s.end() - 2);
    // Message 12 opens the upload and gives the size. The buffer starts out zeroed, so that the
    // top bits can simply be ORed in later.
    if (s[5] == 12) {
      announced = number;
      file.assign(number, 0);
    } else if (s[5] == 13) {
      // Message 13 brings the low seven bits of consecutive bytes from the offset on. The second
      // bound drops data that would run past the end of the file.
      for (size_t i = 0; i < data.size() && number + i < file.size(); i++) file[number + i] = data[i];
    } else if (s[5] == 14) {
      // Message 14 brings the top bits, seven to a data byte, lowest bit first. Byte 9 after the
      // offset, for example, takes bit 2 of data[1].
      for (size_t i = 0; i < file.size() - number && i / 7 < data.size(); i++) {
        if ((data[i / 7] >> (i % 7)) & 1) file[number + i] |= 0x80;
      }
    }
  }
  // The expected order is the opening, the byte pieces, the top bits and the closing 15. One
  // top-bit message covers 3584 bytes because 512 data bytes of seven bits each hold that many. A
  // file of 1600 bytes would need four pieces and one top-bit message.
  std::vector<uint8> expected{12};
  for (uint32 at = 0; at < announced; at += 512) expected.push_back(13);
  for (uint32 at = 0; at < announced; at += 3584) expected.push_back(14);
  expected.push_back(15);
  EXPECT_EQ(expected, commands);
  // The size in the log must be the size announced to the frame.
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO,
                         ("Uploading " + std::to_string(announced) +
                          " bytes of zip'd HTML data to KZ-700 flash storage...")
                             .c_str()));
  MessageRef back = korvel::GetMessageFromPool();
  ASSERT_EQ(0, back->Unflatten(file.data(), static_cast<uint32>(file.size())));
  // The code must be the internal one, or a read-back would be taken for a new store command.
  EXPECT_EQ(CUE_INTERNAL_HTML_ARCHIVE, back->what);
  korvel::String text;
  EXPECT_EQ(0, back->FindString("index.html", text));
  EXPECT_EQ(pages, text.Cstr());
  EXPECT_EQ(0, log.Count(korvel::LOG_LEVEL_ERROR, "HTML ZIP File upload failed!"));

  // Stored, then unpacked (which keeps nothing); read back from flash, only unpacked.
  project->keepFromGateway = false;
  // Plays the flash read-back: the session is its own sender and the gateway is the user data. The
  // archive must be unpacked once more, making two records in all, and nothing may go back out to
  // the frames.
  project->MessageReceivedFromSession(*project, back, project->GetGateway()());
  EXPECT_EQ((std::vector<uint32>{CUE_INTERNAL_HTML_ARCHIVE, CUE_INTERNAL_HTML_ARCHIVE}),
            Session().unpacked);
  EXPECT_TRUE(WireSysexes().empty());
}

TEST_F(FrameCommandsTest, FlashAndBootCommandsReachTheirOperationsFromTheirSendersOnly) {
  // The digit in the recorded save is the flag passed to SaveProjectToFlash: 1 for the plain save,
  // 0 for the unmanaged one.
  const struct {
    uint32 what;
    const char* call;
  } flash[] = {{CUE_COMMAND_LOAD_FROM_FLASH, "load"},
               {CUE_COMMAND_SAVE_TO_FLASH, "save 1"},
               {CUE_COMMAND_SAVE_UNMANAGED_TO_FLASH, "save 0"}};
  for (const auto& f : flash) {
    // Cleared for each command so that the comparison sees the calls of that command alone.
    project->calls.clear();
    console->Send(korvel::GetMessageFromPool(f.what));
    EXPECT_EQ((std::vector<std::string>{f.call}), project->calls) << f.call;
  }

  // Boot parameters only from the session's own read-back; mixerd's answer only from its link.
  // (A console's session passes neither on: here another session of cued hands them over.)
  Session().boot.clear();
  ScopedLevelLogCatcher log;
  MessageRef pong = korvel::GetMessageFromPool(CUE_INTERNAL_MIXER_PONG);
  ASSERT_EQ(0, pong->AddMessage(CUE_NAME_BOOT_PARAMETERS, Named("show")));
  // The console is neither the session itself nor a mixer monitor, so both commands must be
  // refused, with one error line each.
  project->MessageReceivedFromSession(
      *console, korvel::GetMessageFromPool(CUE_INTERNAL_BOOT_PARAMETERS), nullptr);
  project->MessageReceivedFromSession(*console, korvel::GetMessageFromPool(*pong), nullptr);
  EXPECT_TRUE(Session().boot.empty());
  // The text stops before the last hex digit of the code, so it matches the lines of both refused
  // commands.
  EXPECT_EQ(2, log.Count(korvel::LOG_LEVEL_ERROR, "Ignoring command 0x4364497"));

  project->keepFromGateway = false;
  // The same code is accepted once the session itself is the sender.
  project->MessageReceivedFromSession(*project,
                                      korvel::GetMessageFromPool(CUE_INTERNAL_BOOT_PARAMETERS),
                                      project->GetGateway()());
  // This answer has no parameters and must leave no record, which the exact comparison at the end
  // confirms.
  monitor->MessageReceivedFromGateway(
      korvel::GetMessageFromPool(MIXER_STORAGE_PONG), nullptr);  // no parameters: nothing
  MessageRef relayed = korvel::GetMessageFromPool(*pong);
  // The monitor takes the answer under mixerd's own code; the session should then see it as coming
  // from the link.
  relayed->what = MIXER_STORAGE_PONG;
  monitor->MessageReceivedFromGateway(relayed, nullptr);
  // "execute show" has no " now" after it because the session passes false for that argument.
  EXPECT_EQ((std::vector<std::string>{"from flash " + std::to_string(CUE_INTERNAL_BOOT_PARAMETERS),
                                      "execute show"}),
            Session().boot);
}

// A console's project load advances the counter and keeps its user data (the request context
// its session made); a project read back from flash passes none and moves the boot parameters
// on to mixerd.
TEST_F(FrameCommandsTest, ProjectLoadsAdvanceTheCounterAndHandOnBootParameters) {
  // Builds a new message for each load, so that the second one can't be affected by what the first
  // did to its message.
  auto load = []() {
    MessageRef state = korvel::GetMessageFromPool();
    EXPECT_EQ(0, GenerateDefaultProjectState(42, *state));
    state->what = CUE_COMMAND_LOAD_PROJECT;
    return state;
  };
  // Boot parameters are left waiting before the console's load, to show that such a load doesn't
  // use them up.
  Session().GetBootParamsAwaitingProject() = Named("boot");
  Session().boot.clear();
  int32 counter = project->GetProjectCounter();
  const int before = project->checksumCalls;
  console->Send(load());
  // The counter wraps to 0 at SX_PROJECT_COUNTER_RANGE, so the expected value needs the modulo.
  EXPECT_EQ((counter + 1) % SX_PROJECT_COUNTER_RANGE, project->GetProjectCounter());
  EXPECT_GE(project->checksumCalls - before, 2);  // the new counter, then the command's end
  EXPECT_TRUE(Session().boot.empty());
  EXPECT_TRUE(Session().GetBootParamsAwaitingProject().IsValid());

  project->keepFromGateway = false;
  counter = project->GetProjectCounter();
  // The gateway as user data is what marks this load as a read-back from flash.
  project->MessageReceivedFromSession(*project, load(), project->GetGateway()());
  EXPECT_EQ((counter + 1) % SX_PROJECT_COUNTER_RANGE, project->GetProjectCounter());
  // The name in the ping shows that the parameters had already moved to the mixer's field when the
  // ping was sent.
  EXPECT_EQ((std::vector<std::string>{"ping boot"}), Session().boot);
  EXPECT_FALSE(Session().GetBootParamsAwaitingProject().IsValid());
  // The project is in the tree, so the load also works with the null user data that the frame
  // session is given.
  EXPECT_NE(nullptr, project->GetDataNode(CUE_PATH_PROJECT));
}

TEST_F(FrameCommandsTest, ALayoutRequestNeedsTheSupportFileAndAConsoleAtTheAddress) {
  ScopedLevelLogCatcher log;
  const uint32 ip = korvel::Inet_AtoN("127.0.0.5");  // the console's address
  // The qualified name calls this class's method directly, without virtual dispatch, so an
  // override can't stand in for it. The console is connected at this address, which leaves the
  // missing file as the reason for the failure.
  EXPECT_EQ(-1, project->SysexKZ700CueProjectSession::TellClientToOpenLayout(ip, true, false,
                                                                           "Stage.layout"));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_ERROR,
                         "TellClientToOpenLayout:  Couldn't find file [Stage.layout] in the "
                         "project's support files list!"));

  Session().layout = Named("layout file");
  console->sent.clear();
  EXPECT_EQ(0, project->SysexKZ700CueProjectSession::TellClientToOpenLayout(ip, true, false,
                                                                          "Stage.layout"));
  const std::vector<MessageRef> got = console->Received(CUE_REPLY_OPEN_LAYOUT);
  ASSERT_EQ(1u, got.size());
  MessageRef file;
  // Each variable starts with the opposite of its expected value, so a flag that was never read
  // can't pass by chance.
  bool more = false, ports = true;
  ASSERT_EQ(0, got[0]->FindMessage(CUE_NAME_FILE_DATA, file));
  EXPECT_EQ(0, got[0]->FindBool(CUE_NAME_MORE_LAYOUT, more));
  EXPECT_EQ(0, got[0]->FindBool(CUE_NAME_LOAD_PORTS, ports));
  EXPECT_TRUE(more);
  EXPECT_FALSE(ports);
  korvel::String name;
  // The request must hold the support file's content and not just its name.
  EXPECT_EQ(0, file->FindString("name", name));
  EXPECT_STREQ("layout file", name.Cstr());
  // No console at that address: nobody was told.
  EXPECT_EQ(-1, project->SysexKZ700CueProjectSession::TellClientToOpenLayout(
                    ip + 1, true, false, "Stage.layout"));
}

// Tokens in "!SnKy" name what an earlier item of the same batch created; outside a batch a token
// is refused and the command is not run.
TEST_F(FrameCommandsTest, RecallPathsMayNameTheLastCreatedItem) {
  ScopedLevelLogCatcher log;
  const int before = project->checksumCalls;
  // The message goes straight to the session and not through a console's, so the path has to carry
  // "vtproj/" itself.
  project->MessageReceivedFromSession(
      *project, Recall({"vtproj/default/cues/%lgid=default_cues%"}, 0, 1), nullptr);
  EXPECT_TRUE(WireSysexes().empty());
  // 1131767111 is the recall command's code, "CueG", printed in decimal.
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_CRITICAL,
                         "SysexKZ700CueProjectSession::MessageReceivedFromSession:  Error "
                         "expanding paths, msg 1131767111 not processed!"));
  // A refused command returns early, before the checksum step that ends the others.
  EXPECT_EQ(before, project->checksumCalls);

  // A batch as a console's session runs it: opened, the creation, the recall, closed.
  project->MessageReceivedFromSession(
      *console, korvel::GetMessageFromPool(CUE_INTERNAL_BATCH_BEGINS), nullptr);
  // The path ends in a slash and names no ID, so the new cue gets one that the test must look up
  // afterwards.
  MessageRef create = korvel::GetMessageFromPool(CUE_COMMAND_SET_ITEMS);
  VexoCue cue;
  ASSERT_EQ(0, create->AddMessage("vtproj/default/cues/",
                                  korvel::GetMessageFromPool(testing::Archived(cue, true))));
  project->MessageReceivedFromSession(*console, create, nullptr);
  // The same token that was refused above now stands for the cue created one step earlier in the
  // open batch.
  project->MessageReceivedFromSession(
      *console, Recall({"vtproj/default/cues/%lgid=default_cues%"}, 0, 1), nullptr);
  project->MessageReceivedFromSession(
      *console, korvel::GetMessageFromPool(CUE_INTERNAL_BATCH_ENDS), nullptr);
  const korvel::DataNode* cues = project->GetDataNode("vtproj/default/cues");
  ASSERT_NE(nullptr, cues);
  ASSERT_EQ(1u, cues->CountChildren());
  // Reads the ID from the only child of the cues node, since the test doesn't know it beforehand.
  const uint32 id = NodeIDOf(*cues->GetChildren()->GetIterator().GetNextValue()->GetItemPointer());
  bool recalled = false;
  // Creating the cue may send messages of its own, so the recall is searched for and the list
  // isn't compared as a whole. The ID is split as the frames receive it: 130 would be the bytes 2
  // and 1.
  for (const Bytes& s : WireSysexes()) {

    recalled = recalled || s == Show(0x21, {static_cast<uint8>(id & 0x7F),
                                            static_cast<uint8>((id >> 7) & 0x7F), 0});
  }
  EXPECT_TRUE(recalled) << id;
}

}  // namespace
}  // namespace vexo
