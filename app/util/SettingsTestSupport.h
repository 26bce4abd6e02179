// SettingsTestSupport.h: a home folder of a test's own, a writer of registry keys as the console
// stores them, and a bounded wait for a child process (settings are shared between processes),
// for the tests of this folder and of the folders that read settings.
#ifndef VEXO_UTIL_SETTINGSTESTSUPPORT_H
#define VEXO_UTIL_SETTINGSTESTSUPPORT_H

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/util/SettingsFolder.h"
#include "korvel/message/Message.h"
#include "korvel/system/SharedMemoryTestSupport.h"

namespace vexo {
namespace testing {

// RemoveRegistryLockOfHome: deletes the registry lock area that processes with that home made
// (such areas outlive every process); HOME is left as it was.
inline void RemoveRegistryLockOfHome(const std::string& home) {
  const char* old = getenv("HOME");
  const bool hadOld = (old != nullptr);
  const std::string oldHome = hadOld ? old : "";
  (void)setenv("HOME", home.c_str(), 1);
  korvel::testing::RemoveArea(GetRegistryLockName().Cstr());
  if (hadOld) {
    (void)setenv("HOME", oldHome.c_str(), 1);
  } else {
    (void)unsetenv("HOME");
  }
}

// ScopedHome: HOME points at a new empty folder for the scope; the folder goes afterwards, and so
// do the registry lock areas of every home the scope used (they would outlive the test).
class ScopedHome {
 public:
  ScopedHome() {
    const char* old = getenv("HOME");
    _hadOld = (old != nullptr);
    if (_hadOld) _old = old;
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string((base != nullptr) ? base : "/tmp") + "/vantrel-home-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) _path = pattern;
    (void)setenv("HOME", _path.c_str(), 1);
  }
  ~ScopedHome() {
    _homes.push_back(_path);
    for (const std::string& h : _homes) RemoveRegistryLockOfHome(h);
    if (_hadOld) {
      (void)setenv("HOME", _old.c_str(), 1);
    } else {
      (void)unsetenv("HOME");
    }
    std::error_code ignored;
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  const std::string& Path() const { return _path; }
  // Points HOME somewhere else inside the scope (the folder itself still goes at the end).
  void Set(const std::string& home) const {
    _homes.push_back(home);
    (void)setenv("HOME", home.c_str(), 1);
  }

 private:
  bool _hadOld = false;
  std::string _old;
  std::string _path;
  mutable std::vector<std::string> _homes;
};

// WriteFileBytes: the file at path holds exactly bytes.
inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::vector<uint8_t> FlattenForTest(const korvel::Message& msg) {
  std::vector<uint8_t> bytes(msg.FlattenedSize());
  msg.Flatten(bytes.data());
  return bytes;
}

// WriteRegistryKey: key as an uncompressed settings file in the registry of the current HOME.
inline bool WriteRegistryKey(const char* key, const korvel::Message& msg) {
  const korvel::String folder = GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, true);
  if (!IsExistingFolder(folder)) return false;
  return WriteFileBytes(std::string(folder.Cstr()) + "/key_" + key, FlattenForTest(msg));
}

// WaitChild: the exit status of child (128 + the signal when one ended it), waiting at most about
// limitSeconds; -1 when it did not end in time (it is then killed) or is not a child.
inline int WaitChild(pid_t child, int limitSeconds = 60) {
  for (int i = 0; i < limitSeconds * 100; i++) {
    int status = 0;
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  (void)waitpid(child, nullptr, 0);
  return -1;
}

}  // namespace testing
}  // namespace vexo

#endif
