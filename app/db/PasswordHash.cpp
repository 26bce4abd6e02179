// PasswordHash.cpp: yescrypt hashing and constant-time checking of access-policy passwords.
#include "app/db/PasswordHash.h"

#include <crypt.h>

#include "korvel/system/Log.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::status_t;
using korvel::String;
using korvel::uint32;
using korvel::uint8;

namespace {

const char kYescryptPrefix[] = "$y$";
constexpr uint32 kCryptDataSize = sizeof(struct crypt_data);
constexpr uint32 kGensaltOutputSize = CRYPT_GENSALT_OUTPUT_SIZE;
constexpr uint32 kYescryptDigestLength = 43;

bool IsHashAlphabet(char c) {
  return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// libcrypt's work area is 32 KiB: too big for the stack of every thread, so it is allocated, and
// wiped before it is freed because it held the password.
class CryptScratch {
 public:
  CryptScratch() : _data(static_cast<uint8*>(korvel::TryMalloc(kCryptDataSize))) {
    if (_data != nullptr) {
      std::memset(_data, 0, kCryptDataSize);
    } else {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  ~CryptScratch() {
    if (_data != nullptr) {
      volatile uint8* p = _data;
      for (uint32 i = 0; i < kCryptDataSize; i++) p[i] = 0;
      korvel::TryFree(_data);
    }
  }
  CryptScratch(const CryptScratch&) = delete;
  CryptScratch& operator=(const CryptScratch&) = delete;
  uint8* Get() const { return _data; }

 private:
  uint8* _data;
};

// Hash: the crypt output of password under setting, or null on failure (libcrypt reports
// failure by null or by a text starting with '*', depending on its build).
const char* Hash(const String& password, const char* setting, const CryptScratch& scratch) {
  if (scratch.Get() == nullptr) return nullptr;
  const char* out =
      crypt_rn(password.Cstr(), setting, scratch.Get(), static_cast<int>(kCryptDataSize));
  if (out == nullptr || out[0] == '*') return nullptr;
  return out;
}

}  // namespace

status_t MakeProtectedPassword(const String& password, String& out) {
  char setting[kGensaltOutputSize];
  // No random bytes given: libcrypt takes the salt from the operating system's generator.
  if (crypt_gensalt_rn(kYescryptPrefix, 0, nullptr, 0, setting, sizeof(setting)) == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "MakeProtectedPassword:  no salt could be made\n");
    return B_ERROR;
  }
  CryptScratch scratch;
  const char* hashed = Hash(password, setting, scratch);
  if (hashed == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "MakeProtectedPassword:  hashing failed\n");
    return B_ERROR;
  }
  return out.SetCstr(hashed);
}

bool VerifyProtectedPassword(const String& password, const String& protectedForm) {
  if (!IsProtectedPasswordForm(protectedForm)) return false;
  CryptScratch scratch;
  const char* hashed = Hash(password, protectedForm.Cstr(), scratch);
  if (hashed == nullptr) return false;
  return ConstantTimeEquals(hashed, static_cast<uint32>(std::strlen(hashed)), protectedForm.Cstr(),
                            protectedForm.Length());
}

bool IsProtectedPasswordForm(const String& text) {
  if (!text.StartsWith(kYescryptPrefix)) return false;
  // After "$y$": parameters, salt and digest, separated by '$', each non-empty.
  uint32 parts = 1;
  uint32 partLength = 0;
  for (uint32 i = sizeof(kYescryptPrefix) - 1; i < text.Length(); i++) {
    const char c = text[i];
    if (c == '$') {
      if (partLength == 0) return false;
      parts++;
      partLength = 0;
    } else if (IsHashAlphabet(c)) {
      partLength++;
    } else {
      return false;
    }
  }
  return parts == 3 && partLength == kYescryptDigestLength;
}

bool ConstantTimeEquals(const char* a, uint32 aLength, const char* b, uint32 bLength) {
  // Walk the longer length, reading each side only inside its own bytes.
  const uint32 n = (aLength > bLength) ? aLength : bLength;
  uint32 diff = aLength ^ bLength;
  for (uint32 i = 0; i < n; i++) {
    const uint8 x = (i < aLength) ? static_cast<uint8>(a[i]) : 0;
    const uint8 y = (i < bLength) ? static_cast<uint8>(b[i]) : 0;
    diff |= static_cast<uint32>(x ^ y);
  }
  return diff == 0;
}

}  // namespace vexo
