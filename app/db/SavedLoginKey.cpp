// SavedLoginKey.cpp: making, storing and reading the console's saved-login key.
#include "app/db/SavedLoginKey.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::status_t;
using korvel::String;
using korvel::uint32;
using korvel::uint8;

const char* const VEXO_SAVED_LOGIN_KEY_FILE_NAME = "OKV_LoginKey";

namespace {

// Two digits for each byte: 2 * 64 = 128 characters.
constexpr uint32 kFileTextLength = 2 * SavedLoginKey::kNumKeyBytes;  // without the newline

// Returns -1 for anything but a hexadecimal digit, so that the digit 0 stays distinct from a bad
// one. Capitals are accepted although WriteKeyFile writes lower case.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty folder gives the bare name, which is then relative to the working directory; a slash
// already at the end is not doubled.
String JoinPath(const String& folder, const char* name) {
  String path(folder);
  if (path.HasChars() && !path.EndsWith("/")) path += '/';
  path += name;
  return path;
}

// The volatile writes keep the compiler from dropping the wipe of a buffer that is not read again.
void WipeBytes(void* p, size_t n) {
  volatile uint8* v = static_cast<volatile uint8*>(p);
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

// ReadKeyFile: 1 when the file holds a key (copied to out), 0 when there is no file, -1 when it
// cannot be read or holds something else (logged).
int ReadKeyFile(const String& path, uint8* out) {
  // With O_NOFOLLOW a symbolic link in place of the file makes open fail, which ends in the -1
  // result and not in "no file".
  const int fd = open(path.Cstr(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Only a missing file may return 0, because LoadOrCreate answers 0 by writing a new key over
    // this path.
    if (errno == ENOENT) return 0;
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "SavedLoginKey:  cannot open [%s] (%s)\n", path.Cstr(),
                    strerror(errno));
    return -1;
  }
  // One byte more than a valid file holds, so that a longer file is seen as such.
  char text[kFileTextLength + 2];
  uint32 got = 0;
  // A read may deliver fewer bytes than asked, so the loop runs on until the 130-byte buffer is
  // full, the file ends or a read fails.
  while (got < sizeof(text)) {
    const ssize_t r = read(fd, text + got, sizeof(text) - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<uint32>(r);
  }
  close(fd);
  // Valid lengths are 128, or 129 with a final newline; 130 means that the file is too long.
  bool ok =
      (got == kFileTextLength || (got == kFileTextLength + 1 && text[kFileTextLength] == '\n'));
  for (uint32 i = 0; ok && i < SavedLoginKey::kNumKeyBytes; i++) {
    const int hi = HexDigitValue(text[2 * i]);
    const int lo = HexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      ok = false;
    } else {
      // The digits '3' and 'f' give (3 << 4) | 15 = 63. When a later digit is bad, out is already
      // partly filled, so its content counts only with a result of 1.
      out[i] = static_cast<uint8>((hi << 4) | lo);
    }
  }
  WipeBytes(text, sizeof(text));
  if (!ok) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "SavedLoginKey:  [%s] does not hold a login key; saved logins cannot be "
                    "checked until it is repaired or removed\n",
                    path.Cstr());
    return -1;
  }
  return 1;
}

// A write may take only part of the data; the loop continues from the first unwritten byte, and
// repeats a call that a signal interrupted.
bool WriteAll(int fd, const char* data, uint32 numBytes) {
  uint32 done = 0;
  while (done < numBytes) {
    const ssize_t w = write(fd, data + done, numBytes - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<uint32>(w);
  }
  return true;
}

// WriteKeyFile: temporary file in the same folder, mode 0600, synced, renamed into place, and the
// folder synced so that the new name survives a power cut.
status_t WriteKeyFile(const String& folder, const String& path, const uint8* key) {
  // Being in the target's folder keeps both names on one file system, which rename needs.
  String tempPath = JoinPath(folder, ".OKV_LoginKey.XXXXXX");
  if (tempPath.IsEmpty()) return B_ERROR;
  char* templ = static_cast<char*>(korvel::TryMalloc(tempPath.Length() + 1));
  if (templ == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // mkstemp replaces the X characters in place, so it needs a writable copy, including the
  // terminating zero.
  std::memcpy(templ, tempPath.Cstr(), tempPath.Length() + 1);
  const int fd = mkstemp(templ);  // mkstemp creates the file with mode 0600
  if (fd < 0) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "SavedLoginKey:  cannot create a file in [%s] (%s)\n",
                    folder.Cstr(), strerror(errno));
    korvel::TryFree(templ);
    return B_ERROR;
  }
  static const char kHex[] = "0123456789abcdef";
  char text[kFileTextLength + 1];
  for (uint32 i = 0; i < SavedLoginKey::kNumKeyBytes; i++) {
    text[2 * i] = kHex[key[i] >> 4];
    text[2 * i + 1] = kHex[key[i] & 0xF];
  }
  text[kFileTextLength] = '\n';
  // The text must reach the disk before the rename below, or a power cut could leave the final
  // name on an incomplete file.
  bool ok =
      fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text, sizeof(text)) && fsync(fd) == 0;
  WipeBytes(text, sizeof(text));
  // close can report a late write error, so it also decides whether the rename may happen.
  if (close(fd) != 0) ok = false;
  if (ok && rename(templ, path.Cstr()) != 0) ok = false;
  // Saved first because unlink and the freeing may change errno before it is logged.
  const int savedErrno = errno;
  if (!ok) unlink(templ);
  korvel::TryFree(templ);
  if (!ok) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "SavedLoginKey:  cannot write [%s] (%s)\n",
                    path.Cstr(), strerror(savedErrno));
    return B_ERROR;
  }
  // By now the key file is complete under its final name, so trouble with syncing the folder does
  // not change the result.
  const int dirFd =
      open(folder.HasChars() ? folder.Cstr() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return B_NO_ERROR;
}

}  // namespace

status_t GetSystemRandomBytes(uint8* buffer, uint32 numBytes) {
  uint32 got = 0;
  while (got < numBytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, hence the loop.
    // Flags of 0 make it wait until the system's generator is initialized.
    const ssize_t r = getrandom(buffer + got, numBytes - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return B_ERROR;
    got += static_cast<uint32>(r);
  }
  return B_NO_ERROR;
}

SavedLoginKey::SavedLoginKey() : _valid(false) { std::memset(_bytes, 0, sizeof(_bytes)); }

SavedLoginKey::~SavedLoginKey() { WipeBytes(_bytes, sizeof(_bytes)); }

// bytes must point to at least kNumKeyBytes readable bytes; they are copied, so the caller may
// wipe its own buffer afterwards.
void SavedLoginKey::SetKeyBytes(const uint8* bytes) {
  std::memcpy(_bytes, bytes, sizeof(_bytes));
  _valid = true;
}

status_t SavedLoginKey::LoadOrCreate(const String& settingsFolder, RandomBytesFunc random) {
  // mkdir creates only the last folder of the path, so its parent must exist. EEXIST is the normal
  // case after the first start.
  if (settingsFolder.HasChars() && mkdir(settingsFolder.Cstr(), S_IRWXU) != 0 && errno != EEXIST) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "SavedLoginKey:  cannot create folder [%s] (%s)\n",
                    settingsFolder.Cstr(), strerror(errno));
    return B_ERROR;
  }
  const String path = JoinPath(settingsFolder, VEXO_SAVED_LOGIN_KEY_FILE_NAME);
  if (path.IsEmpty()) return B_ERROR;
  uint8 key[kNumKeyBytes];
  int found = ReadKeyFile(path, key);
  if (found == 0) {
    if (random == nullptr || random(key, kNumKeyBytes) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "SavedLoginKey:  no random bytes for a new key\n");
      return B_ERROR;
    }
    if (WriteKeyFile(settingsFolder, path, key) != B_NO_ERROR) {
      WipeBytes(key, sizeof(key));
      return B_ERROR;
    }
    // From here a newly written key takes the same way as one read from the file.
    found = 1;
  }
  if (found != 1) {
    WipeBytes(key, sizeof(key));
    return B_ERROR;
  }
  // The member key is touched only here, after every step that can fail, so an earlier error
  // leaves the old key in use.
  SetKeyBytes(key);
  WipeBytes(key, sizeof(key));
  return B_NO_ERROR;
}

}  // namespace vexo
