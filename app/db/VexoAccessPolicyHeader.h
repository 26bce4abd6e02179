// VexoAccessPolicyHeader.h: the header of an access policy ('dboz') at "default/policies/<id>":
// its name and comment (base), its password in protected form, whether it applies to every
// console without a login, and its priority. The rights themselves are in the child "apdata"
// (VexoAccessPolicyData).
//
// "aph_pw" only ever holds the protected form of the password (PasswordHash.h) or an empty text
// (no password). An archive of an earlier version that holds the password itself is turned into
// the protected form as it is read, so that the password keeps working and the next archive
// written holds the hash.
#ifndef VEXO_DB_VEXOACCESSPOLICYHEADER_H
#define VEXO_DB_VEXOACCESSPOLICYHEADER_H

#include "app/db/SavedLoginKey.h"
#include "app/db/VexoDBObject.h"

namespace vexo {

// Archive field names.
extern const char* const VEXO_ACCESS_POLICY_HEADER_FIELD_PASSWORD;  // "aph_pw" (string)
extern const char* const VEXO_ACCESS_POLICY_HEADER_FIELD_DEFAULT;   // "aph_df" (bool)
extern const char* const VEXO_ACCESS_POLICY_HEADER_FIELD_PRIORITY;  // "aph_pr" (float)

// VexoAccessPolicyHeader: a value class with times.
class VexoAccessPolicyHeader : public VexoDBObject {
 public:
  // No password, not applied by default, priority 0.0.
  VexoAccessPolicyHeader();
  VexoAccessPolicyHeader(const VexoAccessPolicyHeader& other) = default;
  VexoAccessPolicyHeader& operator=(const VexoAccessPolicyHeader& other) = default;
  ~VexoAccessPolicyHeader() override;

  // SaveToArchive: the base part, then "aph_pw" unless empty, "aph_df" when true and "aph_pr"
  // unless 0.0. B_ERROR at the first failed addition.
  status_t SaveToArchive(korvel::Message& archive) const override;

  // SetFromArchive: B_ERROR, header unchanged, when the base refuses the archive. A non-empty
  // "aph_pw" that is not a protected form is a plain-text password of an earlier version and is
  // hashed here (slow: one password hash); B_ERROR, header unchanged, when that fails or memory
  // runs out. Missing or mistyped fields read as no password, false and 0.0.
  status_t SetFromArchive(const korvel::Message& archive) override;

  uint32 TypeCode() const override { return VEXO_DB_TYPE_ACCESS_POLICY_HEADER; }
  bool SupportsCreationDate() const override { return true; }
  const char* GetClassName() const override { return "VexoAccessPolicyHeader"; }

  // IsEqualTo: another header (or a derived class), base equal, equal "aph_pw" texts, flags and
  // priorities.
  bool IsEqualTo(const VexoDBObject& other) const override;

  // ToString: the base text followed by " applyByDefault=<0|1> priority=<%f>" (never any form of
  // the password).
  korvel::String ToString() const override;

  // SetPassword: stores the protected form of password made with a new random salt, or an empty
  // text for an empty password. B_ERROR (logged), header unchanged, when hashing fails.
  status_t SetPassword(const korvel::String& password);

  // VerifyPassword: whether entered is this policy's password: an empty entry for a policy
  // without password, otherwise when hashing entered with the recorded method, parameters and
  // salt gives "aph_pw" (compared in constant time).
  bool VerifyPassword(const korvel::String& entered) const;

  bool HasPassword() const { return _password.HasChars(); }

  // The stored text of "aph_pw" (the protected form, or empty). SetProtectedPassword takes such a
  // text as it is, e.g. from a table copying a policy; a text that is not empty and not a
  // protected form is refused with B_ERROR so that no plain password is ever kept.
  const korvel::String& GetProtectedPassword() const { return _password; }
  status_t SetProtectedPassword(const korvel::String& protectedForm);

  bool IsAppliedByDefault() const { return _applyByDefault; }
  void SetAppliedByDefault(bool applied) { _applyByDefault = applied; }
  // Order in which policies are consulted; the table offers 0.00 (low) to 9.00 (high).
  float GetPriority() const { return _priority; }
  void SetPriority(float priority) { _priority = priority; }

  // GetMungedPassword: the saved-login form of text: 2n upper-case letters for n bytes, two
  // letters a byte, each byte mixed with the console's key; the same text and key always give the
  // same output, an empty text (or a key that is not valid, logged) gives an empty text. The
  // console saves a verified login as the form of the policy's protected password, never of the
  // typed text. On allocation failure logs the out-of-memory line and returns an empty text.
  static korvel::String GetMungedPassword(const korvel::String& text, const SavedLoginKey& key);

  // IsSavedLoginValid: whether savedForm (as kept by the console) is the saved-login form of this
  // policy's current "aph_pw", compared in constant time; false for a policy without password or
  // an empty savedForm.
  bool IsSavedLoginValid(const korvel::String& savedForm, const SavedLoginKey& key) const;

 private:
  korvel::String _password;
  bool _applyByDefault;
  float _priority;
};

}  // namespace vexo

#endif
