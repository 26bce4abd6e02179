// PasswordHash.h: the protected form of access-policy passwords: a salted, deliberately slow
// one-way hash (yescrypt, through the system's libcrypt) whose text records the method, its
// parameters, the salt and the digest ("$y$<params>$<salt>$<digest>"). Only this form is stored
// in a project; the password itself never is.
#ifndef VEXO_DB_PASSWORDHASH_H
#define VEXO_DB_PASSWORDHASH_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace vexo {

// MakeProtectedPassword: out becomes the protected form of password, made with a new random salt
// from the operating system. B_ERROR (logged, out unchanged) when no salt or hash can be made or
// memory runs out. The empty password is hashed like any other; callers that mean "no password"
// store an empty text instead.
korvel::status_t MakeProtectedPassword(const korvel::String& password, korvel::String& out);

// VerifyProtectedPassword: true when password, hashed with the method, parameters and salt that
// protectedForm records, gives protectedForm again (compared in constant time). False for a
// protectedForm that IsProtectedPasswordForm refuses, and when hashing fails.
bool VerifyProtectedPassword(const korvel::String& password, const korvel::String& protectedForm);

// IsProtectedPasswordForm: whether text has the shape of a protected form: "$y$", then exactly
// three more '$'-separated non-empty parts of the hash alphabet ('.', '/', digits and letters),
// the last of them the 43 characters of a 256-bit digest. A password stored as plain text by an
// earlier version has this shape only if it was itself such a text, which no user types.
bool IsProtectedPasswordForm(const korvel::String& text);

// ConstantTimeEquals: whether the two byte strings are equal, taking a time that depends only on
// their lengths, never on where they first differ.
bool ConstantTimeEquals(const char* a, korvel::uint32 aLength, const char* b,
                        korvel::uint32 bLength);

}  // namespace vexo

#endif
