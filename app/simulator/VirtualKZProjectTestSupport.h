// VirtualKZProjectTestSupport.h: for the tests of this folder only: a startall rig whose mixerd
// is configured with one frame, with a mixer client and a console on cued, and the project
// pieces the tests give cued (object archives, stored payloads, cue-list entries), read back
// through the console or the log page.
#ifndef VEXO_SIMULATOR_VIRTUALKZPROJECTTESTSUPPORT_H
#define VEXO_SIMULATOR_VIRTUALKZPROJECTTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/controlpoints/ListAddressSet.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/FrameBytesTestSupport.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoDBObject.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/simulator/VirtualKZTestSupport.h"
#include "filewebserve/HttpTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace testing {

inline korvel::MessageRef Archive(const VexoDBObject& object) {
  korvel::MessageRef m = korvel::GetMessageFromPool();
  EXPECT_EQ(0, object.SaveToArchive(*m));
  return m;
}

// ProjectRigTest: the daemons of a free instance, mixerd configured with one frame (the
// simulated frame then has its mixer and players), a mixer client and a console that said hello.
class ProjectRigTest : public StartallTest {
 protected:
  std::string AllLogs() const {
    return DaemonLog("kztcpcomd") + DaemonLog("cued") + DaemonLog("kzpraxemu") +
           DaemonLog("mixerd");
  }
  // Hello: the console says hello, so cued counts it among the consoles it sends to.
  static bool Hello(korvel::testing::FramedTestClient& console) {
    korvel::Message hello(CUE_COMMAND_HELLO);
    return hello.AddInt32(CUE_NAME_VERSION, 263681) == 0 && console.Send(hello) && console.Sync();
  }
  void StartProjectRig(const std::vector<std::string>& env = {}) {
    ASSERT_NO_FATAL_FAILURE(StartInstance(env));
    // The daemons said they serve; a connection that still fails is retried for a while and
    // then reported with what they logged.
    ASSERT_TRUE(Eventually([&] { return _mixer.Connect(_ports.mixerd); }, 10000)) << AllLogs();
    korvel::MessageRef config = GoldenOneFrame();
    config->what = MIXER_COMMAND_CONFIGURE;
    ASSERT_TRUE(_mixer.Send(config));
    ASSERT_TRUE(Eventually([&] { return _console.Connect(_ports.cued); }, 10000)) << AllLogs();
    ASSERT_TRUE(Hello(_console));
  }
  // AppendEntry: an entry playing cue at the end of the cue list at path (below "vtproj/").
  void AppendEntry(const std::string& list, korvel::int32 cue) {
    VexoCueEntry entry;
    entry.SetCueID(cue);
    korvel::Message append(CUE_COMMAND_INSERT_ITEMS);
    ASSERT_EQ(0, append.AddString(korvel::PR_NAME_KEYS, list.c_str()));
    ASSERT_EQ(0, append.AddMessage("append", Archive(entry)));
    ASSERT_TRUE(_console.Send(append));
  }
  // WaitForProjectSent: until cued has sent the frame the project count times.
  void WaitForProjectSent(int count = 1) {
    ASSERT_TRUE(Eventually(
        [&] {
          const std::string log = DaemonLog("cued");
          int n = 0;
          for (size_t at = log.find("Resending project to kzpraxemu"); at != std::string::npos;
               at = log.find("Resending project to kzpraxemu", at + 1)) {
            n++;
          }
          return n >= count;
        },
        30000))
        << AllLogs();
  }

  // Value: the value mixerd holds for address (unset when it has none).
  ControlPointValue Value(const ControlPointAddress& address) {
    ListAddressSet one;
    EXPECT_EQ(0, one.AddAddress(address));
    const korvel::MessageRef reply = _mixer.Ask(one);
    return reply.IsValid() ? ValueAt(*reply, address) : ControlPointValue();
  }
  // NodeData: the message cued holds at the path (below "vtproj/"), or none.
  static korvel::MessageRef NodeData(korvel::testing::FramedTestClient& console,
                                     const std::string& path) {
    korvel::Message get(korvel::PR_COMMAND_GETDATA);
    EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS, ("/*/*/vtproj/" + path).c_str()));
    std::vector<korvel::MessageRef> answer;
    EXPECT_TRUE(console.Send(get) && console.Sync(&answer));
    for (const korvel::MessageRef& m : answer) {
      if (m->what != korvel::PR_RESULT_NODEDATA) continue;
      korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
      const korvel::String* name = it.GetNextFieldNameString();
      korvel::MessageRef data;
      if (name != nullptr && m->FindMessage(*name, data) == 0) return data;
    }
    return korvel::MessageRef();
  }
  // Payload: the inflated payload of subcue id.
  korvel::MessageRef Payload(int id) {
    const korvel::MessageRef stored =
        NodeData(_console, "default/subcues/" + std::to_string(id) + "/scd");
    return stored.IsValid()
               ? korvel::InflateMessage(stored, korvel::KORVEL_MAX_INFLATED_FILE_BYTES)
               : korvel::MessageRef();
  }
#ifdef VTDO_EXECUTABLE
  // UntilOnLogPage: runs the command tool's words (again) until cued's log page shows text;
  // the page.
  std::string UntilOnLogPage(const std::vector<std::vector<std::string>>& commands,
                             const std::string& text) {
    std::string page;
    const bool shown = Eventually(
        [&] {
          for (const auto& words : commands) {
            if (Vtdo(words) != 0) return false;
          }
          return Eventually(
              [&] {
                page = webserve::testing::Get(_ports.cuedHTTP, "/");
                return page.find(text) != std::string::npos;
              },
              1000);
        },
        30000);
    EXPECT_TRUE(shown) << text << "\n" << page << "\n" << AllLogs();
    return page;
  }
#endif

  MixerTestClient _mixer;
  korvel::testing::FramedTestClient _console;
};

}  // namespace testing
}  // namespace vexo

#endif
