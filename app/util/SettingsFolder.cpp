#include "app/util/SettingsFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "korvel/system/SharedMemory.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {

using korvel::status_t;
using korvel::uint32;

const char* const SETTINGS_FOLDER_NAME = "Vantrel_Settings";
const char* const SETTINGS_REGISTRY_FOLDER = "OKV_Registry";
const char* const SETTINGS_LOGS_FOLDER = "OKV_Logs";
const char* const SETTINGS_BACKUPS_FOLDER = "OKV_Backups";
const char* const SETTINGS_REGISTRY_LOCK_NAME = "OKV_Registry";

namespace {

// Settings files are small; anything at or above this is not one of ours.
constexpr off_t kMaxSettingsFileBytes = 0x7FFFFFFF;

// A folder made owner-only; an existing one is no error.
void MakeFolder(const korvel::String& path) {
  if (mkdir(path.Cstr(), 0700) != 0 && errno != EEXIST) return;
}

// Reads all of fd into out; -1 on a read error or a file too large.
status_t ReadAll(int fd, korvel::ByteBuffer& out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= kMaxSettingsFileBytes) {
    return korvel::B_ERROR;
  }
  const uint32 size = static_cast<uint32>(st.st_size);
  if (out.SetNumBytes(size, false) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  uint32 done = 0;
  while (done < size) {
    const ssize_t r = read(fd, out.GetData() + done, size - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<uint32>(r);
  }
  // A file that shrank while it was read is taken as far as it went.
  return out.SetNumBytes(done, true);
}

}  // namespace

korvel::String GetHomeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') return korvel::String(home);
  const passwd* pw = getpwuid(getuid());
  return (pw != nullptr && pw->pw_dir != nullptr) ? korvel::String(pw->pw_dir) : korvel::String();
}

bool IsExistingFolder(const korvel::String& path) {
  struct stat st;
  return !path.IsEmpty() && stat(path.Cstr(), &st) == 0 && S_ISDIR(st.st_mode);
}

korvel::String GetSettingsFolder(const char* sub, bool create) {
  const korvel::String home = GetHomeFolder();
  if (!IsExistingFolder(home)) return home;
  korvel::String folder = home;
  if (!folder.EndsWith("/")) folder += '/';
  folder += SETTINGS_FOLDER_NAME;
  if (create) MakeFolder(folder);
  if (sub != nullptr && sub[0] != '\0') {
    folder += '/';
    folder += sub;
    if (create) MakeFolder(folder);
  }
  return folder;
}

status_t ReadSettingsFile(const char* path, korvel::Message& msg) {
  if (path == nullptr) return korvel::B_ERROR;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return korvel::B_ERROR;
  korvel::ByteBuffer bytes;
  const status_t read = ReadAll(fd, bytes);
  (void)close(fd);
  if (read != korvel::B_NO_ERROR) return korvel::B_ERROR;

  korvel::ZLibCodec codec(6);
  const korvel::Ref<korvel::ByteBuffer> inflated = (codec.GetInflatedSize(bytes, nullptr) >= 0)
                                                       ? codec.Inflate(bytes)
                                                       : korvel::Ref<korvel::ByteBuffer>();
  const korvel::ByteBuffer& flat = inflated() ? *inflated : bytes;
  return msg.Unflatten(flat.GetData(), flat.GetSize());
}

status_t LoadMessageFromRegistry(const char* key, korvel::Message& msg) {
  if (key == nullptr) return korvel::B_ERROR;
  korvel::SharedMemory lock;
  if (lock.SetArea(SETTINGS_REGISTRY_LOCK_NAME, 1, false) != korvel::B_NO_ERROR ||
      lock.LockAreaReadOnly() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  const korvel::String folder = GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false);
  if (!IsExistingFolder(folder)) return korvel::B_ERROR;
  korvel::String path = folder;
  path += "/key_";
  path += key;
  return ReadSettingsFile(path.Cstr(), msg);
}

}  // namespace vexo
