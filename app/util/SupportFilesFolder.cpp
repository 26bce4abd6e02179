/*
 * Works out, creates and checks the folder for support files, and remembers the one chosen for the
 * process. Resolve turns a word, the environment variable or the default into an absolute path
 * ending in "/", or an empty string when there is none. SelectSupportFilesDirectory takes that
 * path, makes missing folders, refuses unsuitable ones and stores the path only after the last
 * check. GetSupportFilesDirectoryPath answers the stored path, or resolves instance 0's afresh
 * when nothing is stored.
 */
#include "app/util/SupportFilesFolder.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/util/UtilityFunctions.h"

namespace vexo {

namespace {

// Guards gSupportFolder, which is read and written only while this is held.
std::mutex gSupportLock;
std::string gSupportFolder;  // empty: not selected

// A relative or missing HOME falls through to the password entry of the effective user. The result
// is copied into a string because pw_dir points into the local buffer. Empty means neither source
// gave an absolute path.
std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string Resolve(const char* word, uint32 instance) {
  std::string path;
  if (word != nullptr && word[0] != '\0') {
    path = word;
  } else {
    const char* env = getenv(SUPPORT_DIR_VARIABLE);
    path = (env != nullptr && env[0] != '\0')
               ? std::string(env)
               : std::string(GetDefaultSupportFilesDirectoryPath(instance).Cstr());
  }
  // Empty has to leave here: the steps below would turn it into the current folder.
  if (path.empty()) return path;
  if (path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return std::string();
    // WithSlash keeps the root folder right: "/" plus "rel" gives "/rel", not "//rel".
    path = WithSlash(cwd) + path;
  }
  return WithSlash(path);
}

// MakeFolders: mkdir with mode 0700 for every missing folder on the way to path (which ends in
// "/"); 0, or the errno of the first that could not be made.
int MakeFolders(const std::string& path) {
  // The search starts at 1 to skip the root. "/a/b/" makes "/a", then "/a/b"; without the final
  // slash the last folder would not be made.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    // EEXIST also covers a plain file in the way; the mkdir below that file then fails with
    // ENOTDIR, which is what gets reported.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

korvel::String Refusal(const std::string& path, const char* why) {
  char line[4300];
  snprintf(line, sizeof(line), "Support folder [%s] refused: %s\n", path.c_str(), why);
  return korvel::String(line);
}

}  // namespace

korvel::String GetDefaultSupportFilesDirectoryPath(uint32 instance) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string base;
  if (runtime != nullptr && runtime[0] == '/') {
    base = WithSlash(runtime);
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return korvel::String();
    base = WithSlash(home) + ".cache/";
  }
  base += "vantrel/" + std::to_string(instance) + "/supportfiles/";
  return korvel::String(base.c_str());
}

korvel::String ResolveSupportFilesDirectoryPath(const char* word, uint32 instance) {
  return korvel::String(Resolve(word, instance).c_str());
}

korvel::status_t SelectSupportFilesDirectory(const char* word, uint32 instance,
                                             korvel::String& error) {
  const std::string path = Resolve(word, instance);
  if (path.empty()) {
    error =
        korvel::String("Support folder refused: no home folder to put it in (set supportdir= or ");
    error += SUPPORT_DIR_VARIABLE;
    error += ")\n";
    return korvel::B_ERROR;
  }
  // With a trailing slash lstat would follow a link to its target, and the symbolic link check
  // could never match.
  const std::string folder = path.substr(0, path.size() - 1);  // without its trailing "/"
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) {
    const int made = MakeFolders(path);
    // The second lstat fills st for the checks below, which apply to new and existing folders
    // alike.
    if (made != 0 || lstat(folder.c_str(), &st) != 0) {
      error = Refusal(path, strerror(made != 0 ? made : errno));
      return korvel::B_ERROR;
    }
  }
  if (S_ISLNK(st.st_mode)) {
    error = Refusal(path, "it is a symbolic link");
    return korvel::B_ERROR;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = Refusal(path, "it is not a folder");
    return korvel::B_ERROR;
  }
  if (st.st_uid != geteuid()) {
    error = Refusal(path, "it belongs to another user");
    return korvel::B_ERROR;
  }
  // Taken only for the store, so slow file system work never holds up a reader.
  std::lock_guard<std::mutex> lock(gSupportLock);
  gSupportFolder = path;
  return korvel::B_NO_ERROR;
}

void ResetSupportFilesDirectory() {
  std::lock_guard<std::mutex> lock(gSupportLock);
  gSupportFolder.clear();
}

korvel::String GetSupportFilesDirectoryPath() {
  {
    // The inner block releases the lock before the fallback, which needs no shared state.
    std::lock_guard<std::mutex> lock(gSupportLock);
    if (!gSupportFolder.empty()) return korvel::String(gSupportFolder.c_str());
  }
  return ResolveSupportFilesDirectoryPath(nullptr, 0);
}

}  // namespace vexo
