// The local frame's flash on a real session whose hub link is a socket pair: the managed save
// read back through the frame gateway and loaded, the file request, the unmanaged save captured
// from a republish, the boot script upload, and the boot sequence up to its delayed start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueDefaultProject.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::MessageRef;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;
using testing::Bytes;
using testing::Framed;
using testing::ScopedLevelLogCatcher;

constexpr int kInfo = korvel::LOG_LEVEL_INFO;
constexpr int kError = korvel::LOG_LEVEL_ERROR;

// One flash file as the session uploaded it.
struct Upload {
  int kind = -1;
  Bytes file;
  std::vector<uint8> commands;  // 12, 13..., 14..., 15
  uint32 checksum = 0;
};

uint32 GroupsAt(const Bytes& s, size_t at) {
  uint32 v = 0;
  for (int g = 0; g < 5; g++) v |= static_cast<uint32>(s[at + g]) << (7 * g);
  return v;
}

// IsUploadPiece: a message of a flash upload (host protocol 12 to 15 to frame 59).
bool IsUploadPiece(const Bytes& s) {
  return s.size() >= 14 && s[3] == VT4SUB && s[4] == SX_LOCAL_FRAME && s[5] >= 12 && s[5] <= 15;
}

// Uploads: the flash files among sent (host protocol 12 to 15 to frame 59), put back together.
std::vector<Upload> Uploads(const std::vector<Bytes>& sent) {
  std::vector<Upload> out;
  for (const Bytes& s : sent) {
    if (!IsUploadPiece(s)) continue;
    if (s[5] == 12) out.emplace_back();
    if (out.empty()) continue;
    Upload& u = out.back();
    u.commands.push_back(s[5]);
    u.kind = s[6];
    const uint32 number = GroupsAt(s, 7);
    const Bytes data(s.begin() + 12, s.end() - 2);
    if (s[5] == 12) {
      u.file.assign(number, 0);
    } else if (s[5] == 13) {
      for (size_t i = 0; i < data.size() && number + i < u.file.size(); i++) u.file[number + i] = data[i];
    } else if (s[5] == 14) {
      for (size_t i = 0; number + i < u.file.size() && i / 7 < data.size(); i++) {
        if ((data[i / 7] >> (i % 7)) & 1) u.file[number + i] |= 0x80;
      }
    } else {
      u.checksum = number;
    }
  }
  return out;
}

// FrameAnswer: what the local frame sends back for the file request: the same pieces, as host
// messages from frame 59 with the answer's commands (begin 'V', low bits 'W', high bits 'X',
// checksum 'Y').
std::vector<Bytes> FrameAnswer(const std::vector<Bytes>& sent) {
  std::vector<Bytes> out;
  for (const Bytes& s : sent) {
    if (!IsUploadPiece(s)) continue;
    Bytes data{static_cast<uint8>(s[5] - 12 + 'V')};
    data.insert(data.end(), s.begin() + 6, s.end() - 2);
    out.push_back(Framed(SYSEX_TARGET_HOST, VT4SUB, SX_LOCAL_FRAME, data));
  }
  return out;
}

std::vector<uint8> ExpectedCommands(uint32 size) {
  std::vector<uint8> c{12};
  for (uint32 at = 0; at < size; at += 512) c.push_back(13);
  for (uint32 at = 0; at < size; at += 3584) c.push_back(14);
  c.push_back(15);
  return c;
}

uint64 gNow = 0;
uint64 FakeClock() { return gNow; }

// The session with its real flash operations (the recorder's stand-ins undone) and the flash
// read-back run as the gateway hands it over.
class FlashSession : public testing::RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  korvel::status_t SaveProjectToFlash(bool managed) override {
    return SysexKZ700CueProjectSession::SaveProjectToFlash(managed);
  }
  korvel::status_t LoadProjectFromFlash() override {
    return SysexKZ700CueProjectSession::LoadProjectFromFlash();
  }
};

class FlashTest : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    SysexKZ700CueProjectSession::ForgetProjectBoot();
    CommandsFixture::SetUp();
    project->keepFromGateway = false;
    project->SetRunTimeClock(&FakeClock);
    gNow = 1000000;
    ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
    console = AddConsole("127.0.0.5");
    (void)Wire();
    transmitter.sent.clear();
  }
  testing::RecordingFrameSession* NewSession(uint32 options) override {
    return new FlashSession(projectState, logState, &gateway, options);
  }
  void PutCue(int32 id, const char* name) {
    VexoCue cue;
    ASSERT_EQ(0, cue.SetName(name));
    korvel::Message m;
    ASSERT_EQ(0, cue.SaveToArchive(m));
    ASSERT_EQ(0, project->SetDataNode(FolderChildPath(CUE_PATH_CUES, id),
                                      korvel::GetMessageFromPool(m), true, true, false));
  }
  std::vector<uint32> MixerCodes() const { return transmitter.Codes(); }
  // Boot: a boot script as the local frame's flash hands it over.
  void Boot(const MessageRef& params) {
    params->what = CUE_INTERNAL_BOOT_PARAMETERS;
    project->MessageReceivedFromSession(*project, params, project->GetGateway()());
  }
  static MessageRef Script(int32 action, int32 delay) {
    MessageRef m = korvel::GetMessageFromPool(CUE_INTERNAL_BOOT_PARAMETERS);
    EXPECT_EQ(0, m->AddInt32("action", action));
    EXPECT_EQ(0, m->AddInt32("startupdelay", delay));
    return m;
  }

  testing::TestConsole* console = nullptr;
};

// 'Cue]' uploads the deflated project message as file 1 outside any batch; the frame's answer
// to 'Cue\' is read back, and the project it holds is loaded in place of the current one.
TEST_F(FlashTest, AManagedSaveIsReadBackAndLoaded) {
  PutCue(7, "Overture");
  (void)Wire();
  ScopedLevelLogCatcher log;
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_SAVE_TO_FLASH));
  const std::vector<Bytes> sent = WireSysexes();
  const std::vector<Upload> uploads = Uploads(sent);
  ASSERT_EQ(1u, uploads.size());
  const Upload& u = uploads[0];
  EXPECT_EQ(FLASH_KIND_PROJECT, u.kind);
  EXPECT_EQ(ExpectedCommands(static_cast<uint32>(u.file.size())), u.commands);
  EXPECT_EQ(CalculateFlashChecksum(u.file.data(), static_cast<uint32>(u.file.size())), u.checksum);
  EXPECT_EQ(u.commands.size(), sent.size());  // nothing else, and no batch around it
  EXPECT_EQ(1, log.Count(kInfo, "Uploading " + std::to_string(u.file.size()) +
                                    " bytes of managed project data to KZ-700 flash storage..."));
  MessageRef flat = korvel::GetMessageFromPool();
  ASSERT_EQ(0, flat->Unflatten(u.file.data(), static_cast<uint32>(u.file.size())));
  const MessageRef back = korvel::InflateMessage(flat);
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(CUE_COMMAND_LOAD_PROJECT, back->what);

  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_LOAD_FROM_FLASH));
  EXPECT_EQ((std::vector<Bytes>{Framed(SX_LOCAL_FRAME, VT4SUB, 0x10, {1})}), WireSysexes());
  EXPECT_EQ(1, log.Count(kInfo, "Requesting Project File from FLASH memory..."));

  project->ClearProject();
  ASSERT_EQ(nullptr, project->GetDataNode(FolderChildPath(CUE_PATH_CUES, 7)));
  for (const Bytes& m : FrameAnswer(sent)) Feed(m);
  VexoCue cue;
  ASSERT_EQ(0, project->GetCue(7, cue));
  EXPECT_STREQ("Overture", cue.GetName().Cstr());
  EXPECT_EQ(0, log.Count(kError, "upload failed"));
}

// A project whose deflated message would be larger than the read-back takes is not uploaded.
TEST_F(FlashTest, AManagedProjectOver16MiBIsNotUploaded) {
  std::vector<uint8> noise(17u << 20);
  uint32 seed = 7;
  for (uint8& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8>(seed >> 24);
  }
  MessageRef big = korvel::GetMessageFromPool();
  ASSERT_EQ(0, big->AddData("noise", korvel::TYPE_CODE_RAW, noise.data(),
                            static_cast<uint32>(noise.size())));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/noise", big, true, true, true));
  (void)Wire();
  ScopedLevelLogCatcher log;
  EXPECT_NE(0, project->SysexKZ700CueProjectSession::SaveProjectToFlash(true));
  EXPECT_TRUE(WireSysexes().empty());
  EXPECT_EQ(1, log.Count(kError, "flash storage reads back, not saved!"));
}

// 'Cueg' captures what a republish to every frame sends and uploads exactly that as file 3, then
// asks mixerd to save its own state; without a mixer link nothing is captured or sent.
TEST_F(FlashTest, AnUnmanagedSaveUploadsTheCapturedRepublish) {
  PutCue(3, "Intro");
  (void)Wire();
  ScopedLevelLogCatcher log;
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_SAVE_UNMANAGED_TO_FLASH));
  const std::vector<Upload> uploads = Uploads(WireSysexes());
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ(3, uploads[0].kind);
  EXPECT_EQ(nullptr, project->GetFlashCaptureBuffer()());
  EXPECT_EQ(std::vector<uint32>{korvel::FourCC("vxtK")}, MixerCodes());
  EXPECT_EQ(1, log.Count(kInfo, "Uploading " + std::to_string(uploads[0].file.size()) +
                                    " bytes of unmanaged project data to KZ-700 flash storage..."));

  // The captured bytes are what the same republish sends to the hub link (which may then ask
  // for the boot script, as the first republish of the process does).
  ASSERT_EQ(0, project->RepublishTo(testing::Targets({SYSEX_TARGET_ALL}), false));
  const Bytes wire = Wire();
  const Bytes& file = uploads[0].file;
  ASSERT_GE(wire.size(), file.size());
  EXPECT_EQ(file, Bytes(wire.begin(), wire.begin() + file.size()));
  const Bytes rest(wire.begin() + file.size(), wire.end());
  EXPECT_TRUE(rest.empty() || rest == Framed(SX_LOCAL_FRAME, VT4SUB, 0x10, {0}));

  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  transmitter.sent.clear();
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_SAVE_UNMANAGED_TO_FLASH));
  EXPECT_TRUE(Wire().empty());
  EXPECT_TRUE(MixerCodes().empty());
  EXPECT_EQ(1, log.Count(kError, "No mixer link, unmanaged project data not saved!"));
}

// A console's edit of the boot script goes to flash as file 0 ('CdIu'); the same script read back
// from flash is stored but not uploaded again.
TEST_F(FlashTest, OnlyAConsolesBootScriptIsUploaded) {
  ScopedLevelLogCatcher log;
  MessageRef script = Script(1, 0);
  script->what = 0x1234;
  ASSERT_EQ(0, project->SetDataNode("vtproj/bootscript", script, true, true, false));
  EXPECT_EQ(0x1234u, script->what);
  const std::vector<Upload> uploads = Uploads(WireSysexes());
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ(FLASH_KIND_BOOT_SCRIPT, uploads[0].kind);
  EXPECT_EQ(1, log.Count(kInfo, "Uploading " + std::to_string(uploads[0].file.size()) +
                                    " bytes of Boot Script KZ-700 flash storage..."));
  MessageRef back = korvel::GetMessageFromPool();
  ASSERT_EQ(0, back->Unflatten(uploads[0].file.data(), static_cast<uint32>(uploads[0].file.size())));
  EXPECT_EQ(CUE_INTERNAL_BOOT_PARAMETERS, back->what);

  MessageRef fromFlash = Script(1, 4);
  Boot(fromFlash);
  EXPECT_TRUE(Uploads(WireSysexes()).empty());
  const korvel::DataNode* node = project->GetDataNode("vtproj/bootscript");
  ASSERT_NE(nullptr, node);
  int32 delay = 0;
  EXPECT_EQ(0, node->GetData()->FindInt32("startupdelay", delay));
  EXPECT_EQ(4, delay);
}

// Each boot action's reaction; action 0 loads the project from flash only once a process.
TEST_F(FlashTest, BootActionsAreLoggedAndTheProjectBootsOnce) {
  const struct {
    int32 action;
    int level;
    const char* line;
    bool request;
  } cases[] = {
      {0, -1, nullptr, true},
      {0, korvel::LOG_LEVEL_CRITICAL,
       "Attempted to boot from flash a second time!  This shouldn't ever happen!", false},
      {1, kInfo, "FLASH Boot Script disabled, no further boot actions will be taken.", false},
      {2, korvel::LOG_LEVEL_WARNING,
       "FLASH Boot Script Conflict:  DSPs set to boot in unmanaged mode, yet daemons are running!",
       false},
      {7, kError, "Unknown FLASH Boot Script code 7, FLASH boot disabled.", false},
  };
  for (const auto& c : cases) {
    ScopedLevelLogCatcher log;
    project->GetBootParamsAwaitingProject().Reset();
    Boot(Script(c.action, 0));
    if (c.line != nullptr) {
      EXPECT_EQ(1, log.Count(c.level, c.line)) << c.action;
    }
    EXPECT_EQ(c.request, project->GetBootParamsAwaitingProject().IsValid()) << c.action;
    EXPECT_EQ(c.request ? std::vector<Bytes>{Framed(SX_LOCAL_FRAME, VT4SUB, 0x10, {1})}
                        : std::vector<Bytes>{},
              WireSysexes())
        << c.action;
  }
}

// The whole boot: the script, the project from flash, the ping to mixerd once a frame is online,
// mixerd's answer, the delay on the injected clock, then the start-up commands.
TEST_F(FlashTest, TheBootRunsTheStartUpCommandsAfterItsDelay) {
  PutCue(5, "Doors");
  console->Send(korvel::GetMessageFromPool(CUE_COMMAND_SAVE_TO_FLASH));
  const std::vector<Bytes> saved = WireSysexes();

  MessageRef script = Script(0, 10);
  ASSERT_EQ(0, script->AddInt32("startupcue", 5));
  ASSERT_EQ(0, script->AddInt32("startupcuelist", 3));
  ASSERT_EQ(0, script->AddBool("autostartcuelist", true));
  std::string text;
  for (int i = 0; i < 150; i++) text += static_cast<char>('a' + i % 26);
  ASSERT_EQ(0, script->AddString("completionmessage", text.c_str()));
  Boot(script);
  (void)Wire();

  // No frame online: the parameters wait past the load.
  project->PopTargetSet();
  for (const Bytes& m : FrameAnswer(saved)) Feed(m);
  EXPECT_TRUE(project->GetBootParamsAwaitingMixer().IsValid());
  EXPECT_TRUE(MixerCodes().empty());
  ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
  project->SendPendingBootParamsPing();
  EXPECT_FALSE(project->GetBootParamsAwaitingMixer().IsValid());
  ASSERT_EQ(std::vector<uint32>{korvel::PR_COMMAND_PING}, MixerCodes());
  MessageRef params;
  ASSERT_EQ(0, transmitter.sent[0]->FindMessage(CUE_NAME_BOOT_PARAMETERS, params));
  (void)Wire();

  // mixerd's answer (the ping returned) starts the delay.
  ScopedLevelLogCatcher log;
  MessageRef pong = korvel::GetMessageFromPool(*transmitter.sent[0]);
  pong->what = MIXER_STORAGE_PONG;
  monitor->MessageReceivedFromGateway(pong, nullptr);
  EXPECT_EQ(1, log.Count(kInfo, "Auto-startup will begin in 10 seconds"));
  EXPECT_EQ(gNow + 10000000, project->GetBootTime());
  project->Pulse(gNow + 9999999, gNow);
  EXPECT_TRUE(WireSysexes().empty());

  project->Pulse(gNow + 10000000, project->GetBootTime());
  const std::vector<Bytes> startup = WireSysexes();
  EXPECT_EQ(KZ700_NEVER, project->GetBootTime());
  EXPECT_FALSE(project->GetBootParamsAwaitingDelay().IsValid());
  project->RecallCue(0, 5, false);
  project->RecallCueList(0, 3);
  std::vector<Bytes> expected = WireSysexes();
  expected.push_back(Framed(2, 0x11, 0x6E, {0, 0}));
  expected.push_back(Framed(2, 0x11, 0x50, {}));
  Bytes announce{0};
  for (int i = 0; i < 100; i++) announce.push_back(static_cast<uint8>(text[i]));
  announce.push_back(0);
  expected.push_back(Framed(2, 0x00, 0x0B, announce));
  EXPECT_EQ(expected, startup);
  EXPECT_EQ(1, log.Count(kInfo, "CueList Auto-go is active"));
  EXPECT_EQ(1, log.Count(kInfo, "Auto-start completion message is [" + text + "]"));
}

// A delay of 0 runs the start-up commands at mixerd's answer.
TEST_F(FlashTest, AZeroDelayStartsAtOnce) {
  MessageRef params = Script(0, 0);
  ASSERT_EQ(0, params->AddInt32("startupcuelist", 4));
  project->ExecuteBootParameters(params, false);
  EXPECT_EQ(KZ700_NEVER, project->GetBootTime());
  const std::vector<Bytes> sent = WireSysexes();
  project->RecallCueList(0, 4);
  EXPECT_EQ(WireSysexes(), sent);
  EXPECT_FALSE(sent.empty());
}

}  // namespace
}  // namespace vexo
