// SavedLoginKey.h: the random key, one per console, with which the console mixes the protected
// passwords of the logins it keeps in its settings (VexoAccessPolicyHeader::GetMungedPassword).
// Because the key lives only in the console's settings folder, reading a project (which holds
// the protected passwords) is not enough to forge a saved login.
//
// The key is kept in the file "OKV_LoginKey" of the settings folder: 64 random bytes written as
// 128 lower-case hexadecimal digits and a newline, mode 0600, written to a temporary file in the
// same folder, synced and renamed into place.
#ifndef VEXO_DB_SAVEDLOGINKEY_H
#define VEXO_DB_SAVEDLOGINKEY_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

// Name of the key file inside the settings folder.
extern const char* const VEXO_SAVED_LOGIN_KEY_FILE_NAME;  // "OKV_LoginKey"

// A source of random bytes: fills numBytes bytes at buffer; B_ERROR when it cannot. Tests inject
// a fixed one; the default reads the operating system's generator (getrandom).
using RandomBytesFunc = korvel::status_t (*)(korvel::uint8* buffer, korvel::uint32 numBytes);
korvel::status_t GetSystemRandomBytes(korvel::uint8* buffer, korvel::uint32 numBytes);

// SavedLoginKey: a plain value; not locked (the console loads it once on its GUI thread).
class SavedLoginKey {
 public:
  static constexpr korvel::uint32 kNumKeyBytes = 64;

  // An invalid key (IsValid false) until LoadOrCreate succeeds.
  SavedLoginKey();
  ~SavedLoginKey();
  SavedLoginKey(const SavedLoginKey& other) = default;
  SavedLoginKey& operator=(const SavedLoginKey& other) = default;

  // LoadOrCreate: reads the key file of settingsFolder; when there is none, makes a new key from
  // random and writes it there (creating the folder with mode 0700 when it does not exist).
  // B_ERROR, logged, with this key unchanged, when the file cannot be read or written, when the
  // random source fails, or when the file exists but does not hold a key; an existing file is
  // never overwritten, so a damaged key is reported rather than silently replaced.
  korvel::status_t LoadOrCreate(const korvel::String& settingsFolder,
                                RandomBytesFunc random = GetSystemRandomBytes);

  // SetKeyBytes: uses the given kNumKeyBytes bytes as the key (for tests and tools).
  void SetKeyBytes(const korvel::uint8* bytes);

  bool IsValid() const { return _valid; }
  const korvel::uint8* GetBytes() const { return _bytes; }

 private:
  korvel::uint8 _bytes[kNumKeyBytes];
  bool _valid;
};

}  // namespace vexo

#endif
