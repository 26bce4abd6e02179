// The ports tests draw for their own servers: never one a simulator instance serves on, and
// never one another test program running beside them was handed.
#include "korvel/system/PortTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

namespace korvel {
namespace testing {
namespace {

TEST(PortTestSupport, SimulatorPortsAreKnownAndTheirNeighboursAreNot) {
  const struct {
    int port;
    bool simulator;
  } cases[] = {{2980, true},  {3080, true},   {12980, true},  {13081, false}, {14001, true},
               {14101, true}, {24001, true},  {25201, false}, {14102, true},  {14105, true},
               {14103, false}, {8100, true},  {8180, true},   {12404, true},  {24000, true},
               {25100, true}, {25101, false}, {2979, false},  {10001, false}, {32767, false}};
  for (const auto& c : cases) EXPECT_EQ(c.simulator, IsSimulatorPort(c.port)) << c.port;
}

TEST(PortTestSupport, ADrawnPortIsHeldForThisProcessAlone) {
  const uint16_t port = UnusedPortBase({0, 1});
  ASSERT_NE(0, port);
  EXPECT_FALSE(IsSimulatorPort(port));
  EXPECT_EQ(0, ClaimName("port-" + std::to_string(port)));
  EXPECT_EQ(0, ClaimName("port-" + std::to_string(port + 1)));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ClaimName("port-" + std::to_string(port)) == 1 ? 1 : 0);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(port, UnusedPortBase());
}

}  // namespace
}  // namespace testing
}  // namespace korvel
