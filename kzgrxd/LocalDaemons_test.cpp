// Tests of stopping the local daemons through a real execution area, with child processes.
#include "kzgrxd/LocalDaemons.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace kzgrxd {
namespace {

using korvel::uint32;

// A child that waits for a signal: a fork of this test program, or /bin/sleep.
pid_t StartChild(bool sameExecutable) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!sameExecutable) {
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(3);
    }
    for (;;) pause();
  }
  return pid;
}

// ExecutableOf: the target of /proc/<pid>/exe, or empty.
std::string ExecutableOf(pid_t pid) {
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), buf, sizeof(buf));
  return (n <= 0) ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Ends a child still running and returns how it ended: the signal number, or -1.
int Reap(pid_t pid, bool killFirst) {
  if (pid <= 0) return -1;
  if (killFirst) kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

class LocalDaemonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = korvel::testing::SystemVUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    _name = korvel::testing::UniqueAreaName("kzgrxd-exec-") + "_pids2";
    ASSERT_EQ(korvel::B_NO_ERROR, _area.SetArea(_name.c_str(), EXECUTION_AREA_BYTES));
  }
  void TearDown() override {
    SetExecutionAreaName(nullptr);
    for (pid_t p : _children) (void)Reap(p, true);
    _area.UnsetArea();
    korvel::testing::RemoveArea(_name.c_str());
  }
  uint32* Slot(uint32 i) {
    return reinterpret_cast<uint32*>(_area.GetAreaPointer()) + i * EXECUTION_AREA_SLOT_WORDS;
  }

  std::string _name;
  korvel::SharedMemory _area;
  std::vector<pid_t> _children;
};

TEST_F(LocalDaemonsTest, OnlyOurOwnExecutableInSlotsOneToFourIsSignalled) {
  const pid_t ours = StartChild(true);
  const pid_t other = StartChild(false);
  ASSERT_GT(ours, 0);
  ASSERT_GT(other, 0);
  _children = {ours, other};
  // Wait until the second child runs the other program.
  const std::string self = ExecutableOf(getpid());
  ASSERT_TRUE(korvel::testing::WaitFor([&] {
    const std::string exe = ExecutableOf(other);
    return !exe.empty() && exe != self;
  }));
  Slot(0)[0] = static_cast<uint32>(getpid());  // the hub's own slot
  Slot(1)[0] = static_cast<uint32>(ours);
  Slot(2)[0] = static_cast<uint32>(other);  // a pid reused by another program
  Slot(5)[0] = static_cast<uint32>(ours);
  Slot(1)[1] = 0x1234;  // the trace ring stays

  EXPECT_EQ(0, KillLocalVT4Daemons()) << "without an execution-area name nothing happens";
  EXPECT_EQ(static_cast<uint32>(ours), Slot(1)[0]);

  SetExecutionAreaName(_name.c_str());
  EXPECT_EQ(1, KillLocalVT4Daemons());
  EXPECT_EQ(SIGTERM, Reap(ours, false));
  _children = {other};
  EXPECT_EQ(static_cast<uint32>(getpid()), Slot(0)[0]);
  EXPECT_EQ(0u, Slot(1)[0]);
  EXPECT_EQ(0x1234u, Slot(1)[1]);
  EXPECT_EQ(0u, Slot(2)[0]);
  EXPECT_EQ(static_cast<uint32>(ours), Slot(5)[0]);
  EXPECT_EQ(0, kill(other, 0)) << "the other program was not signalled";
  EXPECT_EQ(0, KillLocalVT4Daemons()) << "the slots are clear now";
}

TEST(LocalDaemons, TheLaunchWritesTheCookieWithoutALineEnd) {
  ::testing::internal::CaptureStdout();
  LaunchLocalVT4Daemons("/ignored");
  EXPECT_EQ("^!VwnwyjOwlwso!^", ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace kzgrxd
