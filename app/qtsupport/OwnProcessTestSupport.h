// OwnProcessTestSupport.h: for tests that need the console's own application object, of which a
// process holds one for its whole life while this folder's other tests share a plain one. Such a
// test begins with
//     if (vexo::testing::RunInOwnProcess()) return;
// The parent then runs just this test again in a child process of the same program (offscreen,
// with a fresh home folder) and passes when the child passes; in the child the call returns false
// and the body runs. Works the same when the program runs one test or all of them. Also the
// bounded wait on a condition that the GUI tests of this folder share.
#ifndef VEXO_QTSUPPORT_OWNPROCESSTESTSUPPORT_H
#define VEXO_QTSUPPORT_OWNPROCESSTESTSUPPORT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/qtsupport/VexoApplication.h"
#include "app/util/SettingsTestSupport.h"

extern char** environ;

namespace vexo {
namespace testing {

constexpr const char* kOwnProcessVariable = "VEXO_TEST_OWN_PROCESS";

inline bool RunInOwnProcess(int timeoutSeconds = 120) {
  if (getenv(kOwnProcessVariable) != nullptr) return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  QTemporaryDir home;
  EXPECT_TRUE(home.isValid());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) {
    const std::string v(*e);
    if (v.rfind("HOME=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back(std::string("HOME=") + home.path().toStdString());
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back(std::string(kOwnProcessVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filterArg = filter;
  char* argv[] = {&self[0], &filterArg[0], nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
    ADD_FAILURE() << "cannot start the child process";
    return true;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      (void)waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child process did not end";
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed in its own process (status " << status << ")";
  // The child and the daemons it started shared the home, and so its registry lock area.
  RemoveRegistryLockOfHome(home.path().toStdString());
  return true;
}

// WaitFor: runs the event loop until cond holds; false after ms milliseconds.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// MakeApplication: the child's application object for the program name and words.
inline std::unique_ptr<VexoApplication> MakeApplication(const std::vector<std::string>& words = {}) {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String("vexo_qtsupport_test"));
  for (const std::string& w : words) (void)args.AddTail(korvel::String(w.c_str()));
  return std::unique_ptr<VexoApplication>(VexoApplication::CreateVexoApplication(args));
}

}  // namespace testing
}  // namespace vexo

#endif
