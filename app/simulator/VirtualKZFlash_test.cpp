// The managed flash save end to end: the daemons of a free instance as startall starts them, with a
// home folder of this test, and a console on cued. 'Cue]' leaves the project file in the simulated
// frame's flash folder below that home; 'Cue\' asks the frame for it again, and the project it
// sends back is loaded, so a cue removed after the save is back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/cued/CueProtocol.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "app/db/VexoCue.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::Eventually;

class VirtualKZFlashTest : public testing::StartallTest {
 protected:
  std::string Home() const { return _support.Path() + "/home"; }
  std::string AllLogs() const {
    return DaemonLog("cued") + DaemonLog("kzpraxemu") + DaemonLog("mixerd");
  }
  // HasCue: whether cued's project holds cue id, as a console's get-data request finds it.
  bool HasCue(int id) {
    Message get(korvel::PR_COMMAND_GETDATA);
    EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS,
                               ("/*/*/vtproj/default/cues/" + std::to_string(id)).c_str()));
    std::vector<MessageRef> answer;
    EXPECT_TRUE(_console.Send(get) && _console.Sync(&answer));
    for (const MessageRef& m : answer) {
      if (m->what == korvel::PR_RESULT_NODEDATA && m->HasNames()) return true;
    }
    return false;
  }

  // StartRig: the instance's daemons with HOME set to this test's home, mixerd configured with one
  // frame, and cued holding cues 3 and 4 once the frame has been sent the project.
  void StartRig() {
    const korvel::uint32 instance = testing::FreeInstance();
    ASSERT_NE(0u, instance) << "no simulator instance has free ports";
    const kzgrxd::InstancePorts ports = kzgrxd::GetInstancePorts(instance);
    ASSERT_EQ(0, mkdir(Home().c_str(), 0700));
    ASSERT_NO_FATAL_FAILURE(Startall(instance, {"HOME=" + Home()}));

    ASSERT_TRUE(_mixer.Connect(ports.mixerd));
    MessageRef config = testing::GoldenOneFrame();
    config->what = MIXER_COMMAND_CONFIGURE;
    ASSERT_TRUE(_mixer.Send(config));

    ASSERT_TRUE(_console.Connect(ports.cued));
    Message items(CUE_COMMAND_SET_ITEMS);
    for (const auto& [id, name] : {std::pair<int, const char*>{3, "Intro"}, {4, "Outro"}}) {
      VexoCue cue;
      ASSERT_EQ(0, cue.SetName(name));
      MessageRef archive = korvel::GetMessageFromPool();
      ASSERT_EQ(0, cue.SaveToArchive(*archive));
      ASSERT_EQ(0, items.AddMessage(("default/cues/" + std::to_string(id)).c_str(), archive));
    }
    ASSERT_TRUE(_console.Send(items));
    ASSERT_TRUE(_console.Sync());
    ASSERT_TRUE(HasCue(4));
    ASSERT_TRUE(Eventually([&] { return Logged("cued", "Resending project to kzpraxemu"); },
                           30000))
        << AllLogs();
  }

  testing::MixerTestClient _mixer;
  korvel::testing::FramedTestClient _console;
};

TEST_F(VirtualKZFlashTest, ManagedSaveLeavesTheFlashFileAndTheReadBackLoadsIt) {
  ASSERT_NO_FATAL_FAILURE(StartRig());
  const std::string file = Home() + "/Vantrel_Settings/VirtualKZ_Flash/vantrel_flash_1.bin";
  struct stat st;
  ASSERT_NE(0, stat(file.c_str(), &st)) << "a flash file before any save";

  ASSERT_TRUE(_console.Send(Message(CUE_COMMAND_SAVE_TO_FLASH)));
  ASSERT_TRUE(Eventually([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }, 30000))
      << AllLogs();
  EXPECT_TRUE(Logged("cued", "bytes of managed project data to KZ-700 flash storage..."))
      << AllLogs();

  // Cue 4 goes after the save; the read-back brings it back, cue 3 stays.
  Message remove(CUE_COMMAND_REMOVE);
  ASSERT_EQ(0, remove.AddString(korvel::PR_NAME_KEYS, "default/cues/4"));
  ASSERT_TRUE(_console.Send(remove));
  ASSERT_TRUE(Eventually([&] { return !HasCue(4); }, 10000)) << AllLogs();

  ASSERT_TRUE(_console.Send(Message(CUE_COMMAND_LOAD_FROM_FLASH)));
  EXPECT_TRUE(Eventually([&] { return HasCue(4); }, 30000)) << AllLogs();
  EXPECT_TRUE(HasCue(3));
  EXPECT_TRUE(Logged("cued", "Requesting Project File from FLASH memory...")) << AllLogs();
}

}  // namespace
}  // namespace vexo
