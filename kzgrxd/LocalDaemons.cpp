/*
 * Stops the daemons registered in the shared execution area, and prints a cookie that asks for
 * them to be started again. The area's name, guarded by a mutex, has to be set first, or the
 * stopping pass returns 0. That pass empties each occupied slot from 1 to 4 and signals the
 * process only if its executable link matches our own.
 */
#include "kzgrxd/LocalDaemons.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "korvel/system/SharedMemory.h"

namespace kzgrxd {

namespace {
std::mutex _nameLock;
std::string _executionAreaName;

// ExecutableOf: the target of /proc/<pid>/exe ("self" for pid 0) without the " (deleted)" that
// marks a file replaced since the process started (as a rebuild does), or empty.
std::string ExecutableOf(pid_t pid) {
  const std::string link =
      (pid == 0) ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
  char buf[4096];
  const ssize_t n = readlink(link.c_str(), buf, sizeof(buf));
  // readlink adds no terminator and cuts silently, so a result that fills the buffer is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}
}  // namespace

bool IsProcessOfThisProgram(pid_t pid) {
  struct stat st;
  const std::string dir = "/proc/" + std::to_string(pid);
  if (stat(dir.c_str(), &st) != 0 || st.st_uid != geteuid()) return false;
  const std::string mine = ExecutableOf(0);
  // Two unreadable links would both be empty and compare equal, hence the first test.
  return !mine.empty() && ExecutableOf(pid) == mine;
}

void SetExecutionAreaName(const char* name) {
  std::lock_guard<std::mutex> lock(_nameLock);
  _executionAreaName = (name != nullptr) ? name : "";
}

korvel::String GetExecutionAreaName() {
  std::lock_guard<std::mutex> lock(_nameLock);
  return korvel::String(_executionAreaName.c_str());
}

}  // namespace kzgrxd

int KillLocalVT4Daemons() {
  const korvel::String name = kzgrxd::GetExecutionAreaName();
  if (name.Length() == 0) return 0;
  korvel::SharedMemory area;
  if (area.SetArea(name.Cstr(), 0, true) != korvel::B_NO_ERROR) return 0;
  int count = 0;
  korvel::uint32* words = reinterpret_cast<korvel::uint32*>(area.GetAreaPointer());
  const korvel::uint32 numWords = area.GetAreaSize() / sizeof(korvel::uint32);
  for (korvel::uint32 slot = 1; slot <= 4; slot++) {
    const korvel::uint32 at = slot * kzgrxd::EXECUTION_AREA_SLOT_WORDS;
    if (at >= numWords || words[at] == 0) continue;
    const pid_t pid = static_cast<pid_t>(words[at]);
    words[at] = 0;
    // A word of 2^31 or more turns negative here, and kill would take that as a process group.
    if (pid > 0 && pid != getpid() && kzgrxd::IsProcessOfThisProgram(pid) &&
        kill(pid, SIGTERM) == 0)
      count++;
  }
  area.UnsetArea();
  return count;
}

void LaunchLocalVT4Daemons(const char* /*programPath*/) {
  fputs(kzgrxd::LAUNCH_COOKIE, stdout);
  // A piped stdout is fully buffered, so the cookie would otherwise wait.
  fflush(stdout);
}
