// SystemInfo.cpp: the system name and standard folders (SystemInfo.h).
#include "korvel/system/SystemInfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvel {

namespace {

// FolderPath: text with a "/" appended when it does not end with one.
status_t FolderPath(const char* text, String& out) {
  // The path is built in a local and swapped in at the end, so that a failure at any step leaves
  // out unchanged.
  String path;
  if (path.SetCstr(text) != B_NO_ERROR) return B_ERROR;
  if (!path.EndsWith("/")) {
    const uint32 oldLength = path.Length();
    path += '/';
    // += reports no status, so a length that did not grow by one is how a failed append is
    // noticed.
    if (path.Length() != oldLength + 1) return B_ERROR;
  }
  out.SwapContents(path);
  return B_NO_ERROR;
}

status_t HomeSubfolder(const char* sub, String& out) {
  String home;
  if (GetSystemPath(SYSTEM_PATH_USERHOME, home) != B_NO_ERROR) return B_ERROR;
  const String joined = home + sub;
  // The same length test for the joined path: "/home/op/" and "Desktop" must give 9 + 7 = 16
  // characters. home already ends with a slash, so sub needs none.
  if (joined.Length() != home.Length() + static_cast<uint32>(strlen(sub))) return B_ERROR;
  return FolderPath(joined.Cstr(), out);
}

}  // namespace

const char* GetOSName() { return "Linux"; }

status_t GetSystemPath(uint32 which, String& outPath) {
  switch (which) {
    case SYSTEM_PATH_CURRENT: {
      char buf[2048];
      if (getcwd(buf, sizeof(buf)) == nullptr) return B_ERROR;
      return FolderPath(buf, outPath);
    }
    case SYSTEM_PATH_EXECUTABLE: {
      char link[64];
      snprintf(link, sizeof(link), "/proc/%i/exe", static_cast<int>(getpid()));
      char buf[1024];
      const ssize_t length = readlink(link, buf, sizeof(buf));
      // readlink adds no terminator and cuts a long path silently. A completely filled buffer is
      // therefore treated as a failure, which also guarantees room for the '\0'.
      if ((length < 0) || (length >= static_cast<ssize_t>(sizeof(buf)))) return B_ERROR;
      buf[length] = '\0';
      char* lastSlash = strrchr(buf, '/');
      // Cutting behind the last slash turns "/usr/bin/prog" into "/usr/bin/".
      if (lastSlash != nullptr) lastSlash[1] = '\0';
      return FolderPath(buf, outPath);
    }
    case SYSTEM_PATH_TEMPFILES:
      return FolderPath("/tmp", outPath);
    case SYSTEM_PATH_USERHOME: {
      const char* home = getenv("HOME");
      return (home != nullptr) ? FolderPath(home, outPath) : B_ERROR;
    }
    case SYSTEM_PATH_DESKTOP:
      return HomeSubfolder("Desktop", outPath);
    case SYSTEM_PATH_DOCUMENTS:
      return HomeSubfolder("Documents", outPath);
    case SYSTEM_PATH_ROOT:
      return FolderPath("/", outPath);
    default:
      return B_ERROR;
  }
}

}  // namespace korvel
