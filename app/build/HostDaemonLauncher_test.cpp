// Starting the host daemon once the console's application object exists: a detached process of
// the executable, which outlives the call; a probe that finds a daemon starts nothing.
#include "app/build/HostDaemonLauncher.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/build/HostDaemon.h"
#include "app/build/VantrelTestSupport.h"
#include "app/controlpoints/SetTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using LoggedLines = testing::ScopedLogCollector;

TEST(CheckForHostServer, WithAnApplicationStartsADetachedDaemonAndThenOnlyProbesIt) {
  // The environment setting and the application object belong to the whole process, so the body
  // must not share one with other tests.
  if (testing::RunInOwnProcess()) return;
  const korvel::uint16 port = testing::FreePortPair();
  ASSERT_NE(0, port);
  // Set before the first check, since the probe here and the daemon, which inherits the
  // environment, must arrive at the same port.
  setenv(HOSTD_PORT_VARIABLE, std::to_string(port).c_str(), 1);
  // With an application object present, CheckForHostServer() skips the fork and starts the
  // executable through QProcess.
  std::unique_ptr<VexoApplication> app = testing::MakeApplication();
  ASSERT_TRUE(app != nullptr);
  {
    LoggedLines log;
    CheckForHostServer(VANTREL_EXECUTABLE);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    // The failed probe may log lines of its own first, so the last line is compared. Its being
    // last also shows that no launch error followed.
    EXPECT_EQ("4 Spawning hostd", lines.back());
  }
  // The launcher does not wait for the daemon, so the liveness port may open some time after the
  // call returned.
  ASSERT_TRUE(
      testing::Eventually([&] { return testing::Accepts(static_cast<korvel::uint16>(port + 1)); }));
  std::vector<pid_t> daemons = testing::ProcessesWithHome(getenv("HOME"));
  EXPECT_EQ(1u, daemons.size());
  {
    LoggedLines log;
    CheckForHostServer(VANTREL_EXECUTABLE);
    EXPECT_TRUE(log.Lines().empty());
  }
  // The same process IDs as before: the second call neither added a daemon nor replaced the first.
  EXPECT_EQ(daemons, testing::ProcessesWithHome(getenv("HOME")));
  // A detached daemon would outlive the test, so it is stopped here and its end awaited.
  for (pid_t pid : daemons) kill(pid, SIGTERM);
  EXPECT_TRUE(
      testing::Eventually([&] { return testing::ProcessesWithHome(getenv("HOME")).empty(); }));
}

TEST(CheckForHostServer, AStartThatFailsIsLogged) {
  if (testing::RunInOwnProcess()) return;
  const korvel::uint16 port = testing::FreePortPair();
  setenv(HOSTD_PORT_VARIABLE, std::to_string(port).c_str(), 1);
  std::unique_ptr<VexoApplication> app = testing::MakeApplication();
  LoggedLines log;
  // Nothing listens on the port, so the probe fails and a start is tried, which fails because the
  // program does not exist.
  CheckForHostServer("/no/such/folder/Vantrel");
  const std::vector<std::string> lines = log.Lines();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "4 Spawning hostd"));
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "2 Error, couldn't launch hostd!"))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(testing::Accepts(static_cast<korvel::uint16>(port + 1)));
}

TEST(HostDaemonPort, ComesFromTheSettingOrTheDefault) {
  const char* old = getenv(HOSTD_PORT_VARIABLE);
  // Copied because setenv() and unsetenv() below may invalidate the pointer from getenv().
  const std::string saved = (old != nullptr) ? old : "";
  // "65534" is the highest value accepted, as the liveness port then takes 65535; "65535" would
  // leave no room for it and gives the default, 14003.
  const std::vector<std::pair<const char*, korvel::uint16>> cases = {
      {nullptr, 14003}, {"", 14003},  {"23003", 23003}, {"1", 1},        {"65534", 65534},
      {"65535", 14003}, {"0", 14003}, {"-5", 14003},    {"140x", 14003}, {"99999999999", 14003}};
  for (const auto& c : cases) {
    if (c.first == nullptr) {
      unsetenv(HOSTD_PORT_VARIABLE);
    } else {
      setenv(HOSTD_PORT_VARIABLE, c.first, 1);
    }
    EXPECT_EQ(c.second, GetHostDaemonPort()) << (c.first ? c.first : "unset");
    EXPECT_EQ(c.second + 1, GetHostDaemonTestPort()) << (c.first ? c.first : "unset");
  }
  // Tells an unset variable from an empty one, which saved alone cannot.
  if (old != nullptr) {
    setenv(HOSTD_PORT_VARIABLE, saved.c_str(), 1);
  } else {
    unsetenv(HOSTD_PORT_VARIABLE);
  }
}

}  // namespace
}  // namespace vexo
