// The free instance the rig tests run on: one test program holds it until it ends, so no other
// test program running beside it is given it, though its ports stay free until its daemons bind
// them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "app/simulator/VirtualKZTestSupport.h"

namespace vexo {
namespace {

TEST(FreeInstanceTest, AnInstanceGivenOutIsHeldUntilTheProcessEnds) {
  const korvel::uint32 first = testing::FreeInstance();
  ASSERT_NE(0u, first);
  // Its ports are still free, yet it is not given again, here or to another process.
  const korvel::uint32 second = testing::FreeInstance();
  EXPECT_NE(0u, second);
  EXPECT_NE(first, second);
  EXPECT_FALSE(korvel::testing::ClaimSimulatorInstance(first));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(korvel::testing::ClaimSimulatorInstance(first) ? 1 : 0);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A process that held an instance frees it by ending.
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const korvel::uint32 n = testing::FreeInstance();
    _exit(write(pipeEnds[1], &n, sizeof(n)) == sizeof(n) ? 0 : 1);
  }
  close(pipeEnds[1]);
  korvel::uint32 held = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof(held)), read(pipeEnds[0], &held, sizeof(held)));
  close(pipeEnds[0]);
  ASSERT_EQ(holder, waitpid(holder, &status, 0));
  ASSERT_NE(0u, held);
  EXPECT_NE(first, held);
  EXPECT_TRUE(korvel::testing::ClaimSimulatorInstance(held));
}

}  // namespace
}  // namespace vexo
