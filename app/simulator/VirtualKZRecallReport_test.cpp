// A recall report end to end: the daemons of a free instance as startall starts them, a console
// that gives cued a cue list whose one entry is cue 3 "Intro", and the command tool that makes the
// simulated frame's player 0 use that list and fire its next entry. The frame's report comes back
// through the hub and mixerd to cued, which logs the recalled cue and shows it on its log page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cued/CueProtocol.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "app/vtdo/VtdoTestSupport.h"
#include "filewebserve/HttpTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::Eventually;
using testing::VirtualKZRun;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

MessageRef Archive(const VexoDBObject& object) {
  MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, object.SaveToArchive(*m));
  return m;
}

class VirtualKZRecallReportTest : public testing::PrivateDaemonsTest {
 protected:
  void TearDown() override {
    // The command tool's relay runs until told to end: the one this test started, by its id.
    const std::string log = ReadAll(RelayLog());
    const std::string key = "vtdo relay (pid ";
    const size_t at = log.find(key);
    const pid_t relay = (at == std::string::npos) ? 0 : atoi(log.c_str() + at + key.size());
    if (relay > 0) {
      kill(relay, SIGTERM);
      if (!Eventually([&] { return testing::IsGone(relay); }, 2000)) kill(relay, SIGKILL);
    }
    if (_started) {
      VirtualKZRun stop({"stopall", _key.Word(), SupportWord()});
      (void)stop.WaitExit(30000);
    }
  }
  std::string SupportWord() const { return "supportdir=" + _support.Path() + "/support"; }
  std::string Logs() const { return _support.Path() + "/logs"; }
  std::string RelayLog() const { return _support.Path() + "/relay.log"; }
  bool Logged(const std::string& daemon, const std::string& text) const {
    return ReadAll(Logs() + "/" + daemon + ".log").find(text) != std::string::npos;
  }
  // Vtdo: the command tool towards the instance's servers, its relay on a port of this test.
  int Vtdo(const std::vector<std::string>& words) {
    std::vector<std::string> all = {"127.0.0.1"};
    all.insert(all.end(), words.begin(), words.end());
    VirtualKZRun run(all,
                     {"VTDO_RELAY_PORT=" + std::to_string(_relayPort),
                      "VTDO_INSTANCE=" + std::to_string(_instance), "VTDO_RELAY_LOG=" + RelayLog()},
                     VTDO_EXECUTABLE);
    const int status = run.WaitExit(10000);
    if (status != 0) ADD_FAILURE() << "vtdo " << testing::JoinWords(words) << ": " << run.Output();
    return status;
  }

  korvel::uint32 _instance = 0;
  korvel::uint16 _relayPort = testing::FreePort();
  bool _started = false;
};

TEST_F(VirtualKZRecallReportTest, GoFiresTheNextCueAndCuedLogsTheRecall) {
  _instance = testing::FreeInstance();
  ASSERT_NE(0u, _instance) << "no simulator instance has free ports";
  const kzgrxd::InstancePorts ports = kzgrxd::GetInstancePorts(_instance);
  ASSERT_EQ(0, mkdir(Logs().c_str(), 0700));
  VirtualKZRun start({"startall", _key.Word(), "instance=" + std::to_string(_instance),
                      SupportWord(), "logdir=" + Logs()});
  ASSERT_EQ(0, start.WaitExit(30000)) << start.Output();
  _started = true;
  ASSERT_TRUE(Eventually([&] { return Logged("cued", "cued serving consoles on TCP port"); },
                         30000))
      << ReadAll(Logs() + "/cued.log");

  // mixerd configured with one frame: the simulated frame then has its mixer and players.
  testing::MixerTestClient mixer;
  ASSERT_TRUE(mixer.Connect(ports.mixerd));
  korvel::MessageRef config = testing::GoldenOneFrame();
  config->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_TRUE(mixer.Send(config));

  // A console gives cued cue 3 and cue list 9 whose one entry plays it.
  korvel::testing::FramedTestClient console;
  ASSERT_TRUE(console.Connect(ports.cued));
  VexoCue cue;
  ASSERT_EQ(0, cue.SetName("Intro"));
  VexoCueList list;
  ASSERT_EQ(0, list.SetName("Show"));
  korvel::Message items(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, items.AddMessage("default/cues/3", Archive(cue)));
  ASSERT_EQ(0, items.AddMessage("default/cuelists/9", Archive(list)));
  ASSERT_TRUE(console.Send(items));
  VexoCueEntry entry;
  entry.SetCueID(3);
  korvel::Message append(CUE_COMMAND_INSERT_ITEMS);
  ASSERT_EQ(0, append.AddString(korvel::PR_NAME_KEYS, "default/cuelists/9"));
  ASSERT_EQ(0, append.AddMessage("append", Archive(entry)));
  ASSERT_TRUE(console.Send(append));
  ASSERT_TRUE(console.Sync());

  // The frame holds the project once cued has sent it; until then a go finds no list there.
  ASSERT_TRUE(Eventually([&] { return Logged("cued", "Resending project to kzpraxemu"); }, 30000))
      << ReadAll(Logs() + "/cued.log");
  const std::string recalled = "Recalled Cue #3 (Intro)";
  std::string page;
  ASSERT_TRUE(Eventually(
      [&] {
        if (Vtdo({"set", "Automation", "Active", "CueList", "ID", "0", "=", "9"}) != 0 ||
            Vtdo({"go", "1"}) != 0) {
          return false;
        }
        return Eventually(
            [&] {
              page = webserve::testing::Get(ports.cuedHTTP, "/");
              return page.find(recalled) != std::string::npos;
            },
            1000);
      },
      30000))
      << page << "\n"
      << ReadAll(Logs() + "/cued.log") << ReadAll(Logs() + "/kzpraxemu.log")
      << ReadAll(Logs() + "/mixerd.log");
  // An entry of the project log at severity 4, which the page shows as information.
  const size_t at = page.find("</i> " + recalled + "\r\n");
  ASSERT_NE(std::string::npos, at) << page;
  const size_t line = page.rfind("<i>", at);
  EXPECT_EQ(0u, page.compare(line, 8, "<i>info ")) << page.substr(line, at - line);
}

}  // namespace
}  // namespace vexo
