/*
 * Starts real system programs on pseudo-terminals and compares the bytes that come back, in
 * blocking and non-blocking mode. Command splitting is checked on its own first, without a
 * process. The later tests follow the child's life: output, failed program start, kill and wait on
 * Close, and launches refused before any fork.
 */
#include "korvel/util/ChildProcessDataIO.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"
#include "korvel/util/DataIOTestSupport.h"

namespace korvel {
namespace {

using testing::ReadToEnd;
using testing::ReadUntil;

// Uses EXPECT because a fatal ASSERT returns without a value, which a function with a result
// cannot do.
std::vector<std::string> Split(const char* text) {
  Queue<String> words;
  EXPECT_EQ(B_NO_ERROR, ChildProcessDataIO::SplitCommandLine(text, words));
  std::vector<std::string> out;
  for (uint32 i = 0; i < words.GetNumItems(); i++) out.push_back(words[i].Cstr());
  return out;
}

TEST(ChildProcessDataIO, CommandTextSplitsAtBlanksAndQuotesGroupWithoutQuoting) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // In the fourth case the empty pair of quotes is dropped and leaves only blanks, so no empty
  // word results.
  const Case cases[] = {
      {"\"/opt/vk/Virtual KZ\" python \"my script.py\" x=1",
       {"/opt/vk/Virtual KZ", "python", "my script.py", "x=1"}},
      {"  echo   a  b  ", {"echo", "a", "b"}},
      {"echo \\\"a b\\\"", {"echo", "\\\"a", "b\\\""}},  // escaped quotes are kept, no grouping
      {"a\\b \"\" c", {"a\\b", "c"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.words, Split(c.text)) << c.text;
}

TEST(ChildProcessDataIO, ChildOutputArrivesUntranslatedWithoutEcho) {
  ChildProcessDataIO io(false);
  // No terminating null is needed: the count is passed and the launch builds its own terminated
  // array. "a b" stays one argument, as this form is not split.
  const char* argv[] = {"/bin/echo", "a b", "x=1"};
  ASSERT_EQ(B_NO_ERROR, io.LaunchChildProcess(3, argv));
  ASSERT_TRUE(io.IsChildProcessAvailable());
  EXPECT_EQ(-1, io.Seek(0, 0));
  EXPECT_EQ(-1, io.GetPosition());
  std::string out;
  const int32 end = ReadToEnd(io, out);
  EXPECT_EQ("a b x=1\n", out);
  EXPECT_NE(1, end);  // the end of the child's output is reported (0 or -1)
}

TEST(ChildProcessDataIO, StandardErrorJoinsTheStreamAndInputIsNotEchoed) {
  ChildProcessDataIO io(false);
  ASSERT_EQ(B_NO_ERROR,
            io.LaunchChildProcess("/bin/sh -c \"read line; echo got:$line; echo oops 1>&2\""));
  // Written right after the launch, perhaps before the child has set up its terminal. No echo
  // appears because the launch switches it off before forking.
  ASSERT_EQ(6, io.Write("hello\n", 6));
  std::string out;
  ReadToEnd(io, out);
  EXPECT_EQ("got:hello\noops\n", out);
}

TEST(ChildProcessDataIO, BackslashQuotesReachTheChildAsTheyStand) {
  ChildProcessDataIO io(true);
  ASSERT_EQ(B_NO_ERROR, io.LaunchChildProcess("/bin/echo \\\"a b\\\""));
  std::string out;
  ReadToEnd(io, out);
  EXPECT_EQ("\\\"a b\\\"\n", out);
}

TEST(ChildProcessDataIO, MissingProgramLaunchesAndTheChildEndsWith255) {
  ChildProcessDataIO io(true);
  // The fork succeeds, so the launch does too; the failing execvp shows only in the child's exit
  // status.
  ASSERT_EQ(B_NO_ERROR, io.LaunchChildProcess("/nonexistent/korvel-no-such-program arg"));
  const int pid = io.GetChildProcessID();
  ASSERT_GT(pid, 0);
  std::string out;
  EXPECT_NE(1, ReadToEnd(io, out));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(255, WEXITSTATUS(status));
  // The child was already reaped above, so Close must neither signal that process id nor wait for
  // it. Its result is then that of closing the master side, 0.
  io.SetKillChildOnClose(false);
  io.SetWaitForChildOnClose(false);
  EXPECT_EQ(0, io.Close());
}

TEST(ChildProcessDataIO, CloseKillsAndReapsARunningChild) {
  ChildProcessDataIO io(false);
  ASSERT_EQ(B_NO_ERROR, io.LaunchChildProcess("/bin/sleep 30"));
  const int pid = io.GetChildProcessID();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(0, kill(pid, 0));
  EXPECT_EQ(pid, io.Close());  // the last call was the wait, which answers the child's id
  // Signal 0 only tests for existence. A killed but unreaped child would still be found, so ESRCH
  // proves that Close waited.
  EXPECT_EQ(-1, kill(pid, 0));
  EXPECT_EQ(ESRCH, errno);
  EXPECT_FALSE(io.IsChildProcessAvailable());
  EXPECT_EQ(-1, io.Read(nullptr, 1));
  EXPECT_EQ(-1, io.Write("x", 1));
}

TEST(ChildProcessDataIO, NoWordsOrNoPseudoTerminalLeftFailsTheLaunch) {
  ChildProcessDataIO empty(true);
  EXPECT_EQ(B_ERROR, empty.LaunchChildProcess("   "));
  EXPECT_EQ(B_ERROR, empty.LaunchChildProcess(0, nullptr));
  // In a child process with no descriptor left, no pseudo-terminal can be opened.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The limit is one above the highest descriptor number allowed, so 3 leaves just 0 to 2, all
    // still in use.
    rlimit lim = {3, 3};
    for (int fd = 3; fd < 1024; fd++) (void)close(fd);
    (void)setrlimit(RLIMIT_NOFILE, &lim);
    ChildProcessDataIO io(true);
    // _exit skips the exit handlers inherited from the test process; the status carries the
    // verdict, 0 for the expected B_ERROR.
    _exit((io.LaunchChildProcess("/bin/true") == B_ERROR) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace korvel
