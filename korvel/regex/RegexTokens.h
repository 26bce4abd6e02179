// RegexTokens.h: the characters that make a name pattern a wildcard pattern, and the rewrites
// that escape them, unescape them and make a regular expression ignore case. Every name match in
// the library (node paths, host lists, privilege patterns, string filters) uses these rules.
#ifndef KORVEL_REGEX_REGEXTOKENS_H
#define KORVEL_REGEX_REGEXTOKENS_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/String.h"

namespace korvel {

// IsRegexToken: true when c is a wildcard token. These are always tokens:
//   $ ( ) * + , - : = ? [ \ ] ^ { | }
// '<' and '~' are tokens only as the first character of their string (isFirstCharInString);
// every other character, '.' included, is not.
bool IsRegexToken(char c, bool isFirstCharInString);

// HasRegexTokens: true when any character of str is a token (the first tested as the first
// character). str must not be null.
bool HasRegexTokens(const char* str);

// EscapeRegexTokens: rewrites s in place, putting a backslash before every token (first character
// tested as such) or, when charsToEscape is not null, before every character that occurs in
// charsToEscape instead. On out of memory s is left unchanged.
void EscapeRegexTokens(String& s, const char* charsToEscape = nullptr);

// RemoveEscapeChars: rewrites s in place without its escaping backslashes: a doubled backslash
// becomes one, a backslash before any other character is dropped, and so is a lone trailing one.
void RemoveEscapeChars(String& s);

// MakeRegexCaseInsensitive: replaces every ASCII letter of the expression s by a bracket class of
// both cases, the letter as written first ("a" becomes "[aA]"), without regard to brackets or
// escapes already there. Returns true when s was changed (it held a letter); false, s unchanged,
// when it held none or memory ran out.
bool MakeRegexCaseInsensitive(String& s);

}  // namespace korvel

#endif
