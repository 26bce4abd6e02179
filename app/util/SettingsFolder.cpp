#include "app/util/SettingsFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvel/system/Log.h"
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

// Writes all of bytes to fd; -1 on any error (a full disk, a file-size limit).
status_t WriteAll(int fd, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t w = write(fd, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return korvel::B_ERROR;
    done += static_cast<size_t>(w);
  }
  return korvel::B_NO_ERROR;
}

// The folder part of path ("." when it has none), for the folder sync.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return (slash == 0) ? "/" : path.substr(0, slash);
}

// Writes bytes to a new temporary file beside path, syncs it and renames it over path; the
// folder is synced afterwards so that the rename itself survives a crash.
status_t ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size) {
  std::string tmp = path + ".tmp-XXXXXX";  // mkostemp picks a name no other writer holds
  const int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return korvel::B_ERROR;
  const bool written = (fchmod(fd, 0600) == 0) &&
                       (WriteAll(fd, bytes, size) == korvel::B_NO_ERROR) && (fsync(fd) == 0);
  const bool closed = (close(fd) == 0);
  if (!written || !closed || rename(tmp.c_str(), path.c_str()) != 0) {
    (void)unlink(tmp.c_str());
    return korvel::B_ERROR;
  }
  const int dirFD = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFD >= 0) {
    (void)fsync(dirFD);
    (void)close(dirFD);
  }
  return korvel::B_NO_ERROR;
}

}  // namespace

status_t WriteFileReplacing(const char* path, const void* bytes, size_t size) {
  if (path == nullptr || path[0] == '\0') return korvel::B_ERROR;
  return ReplaceFile(std::string(path), static_cast<const uint8_t*>(bytes), size);
}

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

status_t WriteSettingsFile(const char* path, const korvel::Message& msg, int level) {
  if (path == nullptr || path[0] == '\0') return korvel::B_ERROR;
  const korvel::ByteBufferRef flat = korvel::GetByteBufferFromPool(msg.FlattenedSize());
  if (!flat()) return korvel::B_ERROR;
  msg.Flatten(flat->GetData());
  korvel::Ref<korvel::ByteBuffer> packed;
  if (level >= 1) {
    korvel::ZLibCodec codec((level > 9) ? 9 : level);
    packed = codec.Deflate(*flat, true);  // on failure the plain form is written
  }
  const korvel::ByteBuffer& bytes = packed() ? *packed : *flat;
  return ReplaceFile(std::string(path), bytes.GetData(), bytes.GetSize());
}

korvel::String GetRegistryLockName() {
  const korvel::String home = GetHomeFolder();
  korvel::String name = SETTINGS_REGISTRY_LOCK_NAME;
  name += ':';
  char real[PATH_MAX];
  name += (realpath(home.Cstr(), real) != nullptr) ? korvel::String(real) : home;
  return name;
}

namespace {

// The path of registry key key in folder; -1 for a key that would name a file elsewhere.
status_t RegistryKeyPath(const korvel::String& folder, const char* key, korvel::String& path) {
  if (key == nullptr || strchr(key, '/') != nullptr) return korvel::B_ERROR;
  path = folder;
  path += "/key_";
  path += key;
  return korvel::B_NO_ERROR;
}

}  // namespace

status_t SaveMessageToRegistry(const char* key, const korvel::Message& msg) {
  const char* failed = nullptr;
  korvel::SharedMemory lock;
  korvel::String path;
  if (lock.SetArea(GetRegistryLockName().Cstr(), 1, false) != korvel::B_NO_ERROR) {
    failed = "SetArea";
  } else if (lock.LockAreaReadWrite() != korvel::B_NO_ERROR) {
    failed = "LockAreaReadWrite";
  } else {
    const korvel::String folder = GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, true);
    if (!IsExistingFolder(folder)) {
      failed = "GetSettingsFolder";
    } else if (RegistryKeyPath(folder, key, path) != korvel::B_NO_ERROR ||
               WriteSettingsFile(path.Cstr(), msg, 0) != korvel::B_NO_ERROR) {
      failed = "WriteSettingsFile";
    }
  }
  if (failed == nullptr) return korvel::B_NO_ERROR;
  korvel::LogTime(
      korvel::LOG_LEVEL_WARNING,
      "SaveMessageToRegistry:  Couldn't save registry key [key_%s], function %s failed!\n",
      (key != nullptr) ? key : "", failed);
  return korvel::B_ERROR;
}

status_t LoadMessageFromRegistry(const char* key, korvel::Message& msg) {
  // The folder is looked at first, so that a home without settings gets no lock area either;
  // saves only ever add the folder, so the answer holds once the lock is taken.
  const korvel::String folder = GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, false);
  korvel::String path;
  if (!IsExistingFolder(folder) || RegistryKeyPath(folder, key, path) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  korvel::SharedMemory lock;
  if (lock.SetArea(GetRegistryLockName().Cstr(), 1, false) != korvel::B_NO_ERROR ||
      lock.LockAreaReadOnly() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return ReadSettingsFile(path.Cstr(), msg);
}

}  // namespace vexo
