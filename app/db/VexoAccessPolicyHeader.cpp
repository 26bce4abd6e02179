// VexoAccessPolicyHeader.cpp: an access policy's protected password, default flag and priority.
#include "app/db/VexoAccessPolicyHeader.h"

#include "app/db/ArchiveFields.h"
#include "app/db/PasswordHash.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::Message;
using korvel::String;

// These texts are the keys inside stored archives: after a change here, fields already written
// would read as missing and fall back to their defaults.
const char* const VEXO_ACCESS_POLICY_HEADER_FIELD_PASSWORD = "aph_pw";
const char* const VEXO_ACCESS_POLICY_HEADER_FIELD_DEFAULT = "aph_df";
const char* const VEXO_ACCESS_POLICY_HEADER_FIELD_PRIORITY = "aph_pr";

VexoAccessPolicyHeader::VexoAccessPolicyHeader() : _applyByDefault(false), _priority(0.0f) {}

VexoAccessPolicyHeader::~VexoAccessPolicyHeader() = default;

status_t VexoAccessPolicyHeader::SaveToArchive(Message& archive) const {
  if (VexoDBObject::SaveToArchive(archive) != B_NO_ERROR) return B_ERROR;
  // Each field is left out at its default value, so the defaults here must stay the same as those
  // SetFromArchive uses for a missing field.
  if (_password.HasChars() &&
      archive.AddString(VEXO_ACCESS_POLICY_HEADER_FIELD_PASSWORD, _password) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_applyByDefault &&
      archive.AddBool(VEXO_ACCESS_POLICY_HEADER_FIELD_DEFAULT, true) != B_NO_ERROR) {
    return B_ERROR;
  }
  if (_priority != 0.0f &&
      archive.AddFloat(VEXO_ACCESS_POLICY_HEADER_FIELD_PRIORITY, _priority) != B_NO_ERROR) {
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t VexoAccessPolicyHeader::SetFromArchive(const Message& archive) {
  // Checked before anything else, so that an archive of a foreign type is refused without paying
  // for a password hash. A type code of 0 is let through.
  if (archive.what != 0 && !AcceptsTypeCode(archive.what)) return B_ERROR;
  String password;
  if (FindStringOrEmpty(archive, VEXO_ACCESS_POLICY_HEADER_FIELD_PASSWORD, password) !=
      B_NO_ERROR) {
    return B_ERROR;
  }
  // All work on the password is done on a local copy, because hashing can fail and the header must
  // then still hold its old values.
  if (password.HasChars() && !IsProtectedPasswordForm(password)) {
    String protectedForm;
    const status_t r = MakeProtectedPassword(password, protectedForm);
    // After the swap password holds the new form and protectedForm the plain text. The status was
    // kept in r, so it can be tested afterwards.
    password.SwapContents(protectedForm);
    if (r != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "VexoAccessPolicyHeader:  the plain-text password of policy [%s] could not "
                      "be protected; archive refused\n",
                      GetName().Cstr());
      return B_ERROR;
    }
  }
  // The base is read only after the password is ready, since this is the first step that changes
  // the object. Nothing after it returns an error.
  if (VexoDBObject::SetFromArchive(archive) != B_NO_ERROR) return B_ERROR;
  _password.SwapContents(password);
  _applyByDefault = FindBoolOr(archive, VEXO_ACCESS_POLICY_HEADER_FIELD_DEFAULT, false);
  _priority = FindFloatOr(archive, VEXO_ACCESS_POLICY_HEADER_FIELD_PRIORITY, 0.0f);
  return B_NO_ERROR;
}

bool VexoAccessPolicyHeader::IsEqualTo(const VexoDBObject& other) const {
  const VexoAccessPolicyHeader* h = dynamic_cast<const VexoAccessPolicyHeader*>(&other);
  // The stored texts are compared, not the passwords behind them: two headers given the same
  // password separately have different salts and are therefore unequal.
  return h != nullptr && VexoDBObject::IsEqualTo(other) && _password == h->_password &&
         _applyByDefault == h->_applyByDefault && _priority == h->_priority;
}

String VexoAccessPolicyHeader::ToString() const {
  return VexoDBObject::ToString() + String(" applyByDefault=%1 priority=%2")
                                        .Arg(static_cast<int32>(_applyByDefault ? 1 : 0), "%li")
                                        .Arg(static_cast<double>(_priority), "%f");
}

status_t VexoAccessPolicyHeader::SetPassword(const String& password) {
  if (password.IsEmpty()) {
    _password = "";
    return B_NO_ERROR;
  }
  String protectedForm;
  // The form is built in a local, so when hashing fails the former password stays in force.
  if (MakeProtectedPassword(password, protectedForm) != B_NO_ERROR) return B_ERROR;
  _password.SwapContents(protectedForm);
  return B_NO_ERROR;
}

bool VexoAccessPolicyHeader::VerifyPassword(const String& entered) const {
  // An empty text is not a protected form and cannot be verified as one, so a policy without
  // password is decided here, without hashing.
  if (_password.IsEmpty()) return entered.IsEmpty();
  return VerifyProtectedPassword(entered, _password);
}

status_t VexoAccessPolicyHeader::SetProtectedPassword(const String& protectedForm) {
  // An empty text passes this check on purpose: storing it removes the password.
  if (protectedForm.HasChars() && !IsProtectedPasswordForm(protectedForm)) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "VexoAccessPolicyHeader:  refused a password that is not in protected form\n");
    return B_ERROR;
  }
  return _password.SetFromString(protectedForm);
}

String VexoAccessPolicyHeader::GetMungedPassword(const String& text, const SavedLoginKey& key) {
  if (text.IsEmpty()) return String();
  if (!key.IsValid()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "GetMungedPassword:  no login key loaded, no saved-login form made\n");
    return String();
  }
  const uint32 n = text.Length();
  // Two letters for each byte and one place for the terminating zero, e.g. 11 bytes for a text of
  // 5.
  char* buffer = static_cast<char*>(korvel::TryMalloc(2 * static_cast<size_t>(n) + 1));
  if (buffer == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return String();
  }
  const uint8* keyBytes = key.GetBytes();
  // Each byte is mixed with a key byte and with the previous output byte, so that equal bytes
  // at different places give different letters; the key wraps around for texts longer than it,
  // each round with another rotation.
  uint8 previous = 0;
  for (uint32 i = 0; i < n; i++) {
    const uint32 k = i % SavedLoginKey::kNumKeyBytes;
    const uint32 round = i / SavedLoginKey::kNumKeyBytes;
    // With a key of N bytes, text byte N has k 0 and round 1 and so takes key byte 1, where text
    // byte 0 took key byte 0.
    const uint8 keyByte = keyBytes[(k + round) % SavedLoginKey::kNumKeyBytes];
    // The arithmetic is modulo 256. For "ab" with key bytes 1 and 8: 0x61 ^ 0x01 ^ 0 is 0x60,
    // written "GA"; then 0x60 * 31 + 1 is 0xA1 modulo 256, and 0x62 ^ 0x08 ^ 0xA1 is 0xCB, written
    // "ML".
    const uint8 mixed = static_cast<uint8>(static_cast<uint8>(text[i]) ^ keyByte ^
                                           static_cast<uint8>(previous * 31u + i));
    // High half first, then the low half. Each half is 0 to 15, so only the letters A to P occur.
    buffer[2 * i] = static_cast<char>('A' + (mixed >> 4));
    buffer[2 * i + 1] = static_cast<char>('A' + (mixed & 0x0F));
    previous = mixed;
  }
  buffer[2 * n] = '\0';
  String result(buffer);
  korvel::TryFree(buffer);
  return result;
}

bool VexoAccessPolicyHeader::IsSavedLoginValid(const String& savedForm,
                                               const SavedLoginKey& key) const {
  if (_password.IsEmpty() || savedForm.IsEmpty()) return false;
  // Made from the protected form, which contains the salt, so setting a password again, even the
  // same one, ends the logins saved before.
  const String current = GetMungedPassword(_password, key);
  // The form is empty when the key is not valid or memory ran out; that counts as no match.
  if (current.IsEmpty()) return false;
  return ConstantTimeEquals(current.Cstr(), current.Length(), savedForm.Cstr(), savedForm.Length());
}

}  // namespace vexo
