#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "korvel/message/Message.h"
#include "korvel/system/Log.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace korvel {
namespace {

// A private folder for one test, removed with its files afterwards.
class DaemonProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string((base != nullptr) ? base : "/tmp") + "/korvel-daemon-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    _dir = pattern;
  }
  void TearDown() override {
    if (!_dir.empty()) {
      for (const char* name : {"out.txt", "done", "link.txt", "target.txt", "cwd.txt"}) {
        unlink((_dir + "/" + name).c_str());
      }
      rmdir(_dir.c_str());
    }
  }

  std::string Path(const char* name) const { return _dir + "/" + name; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // TouchFile: creates an empty file at path (the marker a daemon leaves for the test to see).
  static void TouchFile(const char* path) {
    FILE* f = fopen(path, "w");
    if (f != nullptr) fclose(f);
  }

  // WaitForFile: whether path exists within tries × ms (the daemon is not our child, so there is
  // nothing to wait on but the file it writes).
  static bool WaitForFile(const std::string& path, int tries = 500, int ms = 10) {
    for (int i = 0; i < tries; i++) {
      if (access(path.c_str(), F_OK) == 0) return true;
      usleep(ms * 1000);
    }
    return false;
  }

  // RunAndReap: forks a child that runs body and exits 0 unless body exits on its own; returns the
  // child's wait status.
  template <typename F>
  static int RunAndReap(F body) {
    const pid_t child = fork();
    if (child == 0) {
      body();
      _exit(0);
    }
    int status = -1;
    if ((child < 0) || (waitpid(child, &status, 0) != child)) return -1;
    return status;
  }

  std::string _dir;
};

TEST_F(DaemonProcessTest, DaemonWordDetachesAndTheDaemonWritesToItsOutputFile) {
  const std::string out = Path("out.txt");
  const std::string done = Path("done");
  const int status = RunAndReap([&] {
    Message args;
    args.AddString("daemon", out.c_str());
    HandleStandardDaemonArgs(args);  // the calling process exits 0 in here
    // Only the daemon gets here.
    printf("daemon pid %i session %i\n", static_cast<int>(getpid()), static_cast<int>(getsid(0)));
    fflush(stdout);
    TouchFile(done.c_str());
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  ASSERT_TRUE(WaitForFile(done));
  const std::string text = ReadFile(out);
  EXPECT_NE(std::string::npos, text.find("daemon pid ")) << text;
  int pid = 0, sid = 0;
  ASSERT_EQ(
      2, sscanf(text.c_str() + text.find("daemon pid "), "daemon pid %i session %i", &pid, &sid));
  EXPECT_NE(pid, sid);  // not a session leader
  struct stat info;
  ASSERT_EQ(0, stat(out.c_str(), &info));
  EXPECT_EQ(0u, info.st_mode & 0022);  // never world- or group-writable
}

TEST_F(DaemonProcessTest, OutputIsAppendedToAnExistingFile) {
  const std::string out = Path("out.txt");
  {
    std::ofstream existing(out);
    existing << "earlier run\n";
  }
  const std::string done = Path("done");
  const int status = RunAndReap([&] {
    bool isParent = true;
    if (SpawnDaemonProcess(isParent, nullptr, out.c_str(), false) != B_NO_ERROR) _exit(3);
    if (isParent) _exit(0);
    printf("later run\n");
    fflush(stdout);
    TouchFile(done.c_str());
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_TRUE(WaitForFile(done));
  EXPECT_EQ("earlier run\nlater run\n", ReadFile(out));
}

TEST_F(DaemonProcessTest, TheCallerIsLeftWithoutAChildOfItsOwn) {
  const std::string done = Path("done");
  const int status = RunAndReap([&] {
    bool isParent = true;
    if (SpawnDaemonProcess(isParent, nullptr, nullptr, false) != B_NO_ERROR) _exit(3);
    if (!isParent) {
      TouchFile(done.c_str());
      _exit(0);
    }
    // The intermediate process is gone and collected: no zombie stays behind in a caller that
    // goes on running.
    errno = 0;
    const pid_t left = waitpid(-1, nullptr, WNOHANG);
    _exit((left == -1 && errno == ECHILD) ? 0 : 4);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(WaitForFile(done));
}

TEST_F(DaemonProcessTest, ASymbolicLinkAsOutputIsNotFollowed) {
  const std::string target = Path("target.txt");
  const std::string link = Path("link.txt");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  const std::string done = Path("done");
  const int status = RunAndReap([&] {
    if (BecomeDaemonProcess(nullptr, link.c_str(), true) != B_NO_ERROR) _exit(3);
    TouchFile(done.c_str());
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_TRUE(WaitForFile(done));
  EXPECT_NE(0, access(target.c_str(), F_OK));  // nothing was created through the link
}

TEST_F(DaemonProcessTest, TheDaemonChangesToItsWorkFolder) {
  const std::string done = Path("done");
  const int status = RunAndReap([&] {
    if (BecomeDaemonProcess(_dir.c_str(), nullptr, false) != B_NO_ERROR) _exit(3);
    // A relative name lands in the work folder.
    TouchFile("cwd.txt");
    TouchFile(done.c_str());
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_TRUE(WaitForFile(done));
  EXPECT_EQ(0, access(Path("cwd.txt").c_str(), F_OK));
}

}  // namespace
}  // namespace korvel
