// KZ700CueProjectCommandsTestSupport.h: for the tests of this folder only: the frame session of
// SubcueFixture beside cued's link to mixerd (the mixer monitor session), consoles that say hello,
// and the entries of the project log.
#ifndef VEXO_CUED_KZ700CUEPROJECTCOMMANDSTESTSUPPORT_H
#define VEXO_CUED_KZ700CUEPROJECTCOMMANDSTESTSUPPORT_H

#include <string>
#include <vector>

#include "app/cued/CuedTestSupport.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SysexKZ700CueProjectSubcueTestSupport.h"
#include "app/db/VexoLogEntry.h"

namespace vexo {
namespace testing {

class CommandsFixture : public SubcueFixture {
 protected:
  void SetUp() override {
    SubcueFixture::SetUp();
    monitor.SetRef(new MixerMonitorSession);
    ASSERT_EQ(0, server->AddNewSession(monitor, -1));
  }
  void TearDown() override {
    monitor.Reset();
    SubcueFixture::TearDown();
  }

  // AddConsole: a console at host that has said hello.
  TestConsole* AddConsole(const char* host) {
    korvel::Ref<TestConsole> console(new TestConsole(host));
    EXPECT_EQ(0, server->AddNewSession(console, -1));
    console->Send(korvel::GetMessageFromPool(CUE_COMMAND_HELLO));
    return console();
  }

  // The entries of the project log: "text | severity | source".
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> out;
    const korvel::DataNode* log = project->GetDataNode(CUE_PATH_LOG);
    if (log == nullptr || log->GetChildren() == nullptr) return out;
    auto it = log->GetChildren()->GetIterator();
    const char* key;
    korvel::DataNodeRef child;
    while (it.GetNextKeyAndValue(key, child) == 0) {
      VexoLogEntry e;
      if (!child->GetData().IsValid() || e.SetFromArchive(*child->GetData()) != 0) continue;
      out.push_back(std::string(e.GetName().Cstr()) + " | " + std::to_string(e.GetSeverity()) +
                    " | " + std::to_string(static_cast<korvel::int32>(e.GetSourceID())));
    }
    return out;
  }
  bool Logged(const std::string& entry) const {
    for (const std::string& e : LogEntries()) {
      if (e == entry) return true;
    }
    return false;
  }

  korvel::Ref<MixerMonitorSession> monitor;
};

}  // namespace testing
}  // namespace vexo

#endif
