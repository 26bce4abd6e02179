/*
 * Classifies pattern characters and rewrites strings around them. IsRegexToken holds the single
 * token table, which both the scan and the default escaping consult, passing whether the character
 * is the first. The rewrites build a second string and swap it in at the end, so a failed
 * allocation leaves the argument as it was.
 */
#include "korvel/regex/RegexTokens.h"

#include <cstdio>

namespace korvel {

bool IsRegexToken(char c, bool isFirstCharInString) {
  switch (c) {
    case '$':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case ':':
    case '=':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '{':
    case '|':
    case '}':
      return true;
    case '<':
    case '~':
      return isFirstCharInString;
    default:
      return false;
  }
}

bool HasRegexTokens(const char* str) {
  for (const char* p = str; *p != '\0'; p++) {
    if (IsRegexToken(*p, p == str)) return true;
  }
  return false;
}

void EscapeRegexTokens(String& s, const char* charsToEscape) {
  const char* text = s.Cstr();
  String out;
  // At most one backslash per character: one allocation for the whole rewrite.
  if (out.EnsureBufferSize(2 * s.Length() + 1, true) != B_NO_ERROR) return;
  for (const char* p = text; *p != '\0'; p++) {
    // Position is judged in the original text, not in the output: "~a<b*" gets a backslash before
    // '~' and '*', but none before '<'.
    bool escape = (charsToEscape != nullptr) ? (std::strchr(charsToEscape, *p) != nullptr)
                                             : IsRegexToken(*p, p == text);
    if (escape) out += '\\';
    out += *p;
  }
  s.SwapContents(out);
}

void RemoveEscapeChars(String& s) {
  String out;
  if (out.EnsureBufferSize(s.Length() + 1, true) != B_NO_ERROR) return;
  bool escaped = false;
  for (const char* p = s.Cstr(); *p != '\0'; p++) {
    // Only an unescaped backslash is held back; the next character is then copied whatever it is,
    // so a doubled backslash yields one.
    if (*p == '\\' && !escaped) {
      escaped = true;
      continue;
    }
    escaped = false;
    out += *p;
  }
  s.SwapContents(out);
}

bool MakeRegexCaseInsensitive(String& s) {
  uint32 letters = 0;
  for (const char* p = s.Cstr(); *p != '\0'; p++) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters++;
  }
  if (letters == 0) return false;
  String out;
  // Each letter grows from one character to four: "a1b" needs 3 + 3 * 2 + 1 = 10 bytes, the NUL
  // included.
  if (out.EnsureBufferSize(s.Length() + 3 * letters + 1, true) != B_NO_ERROR) return false;
  for (const char* p = s.Cstr(); *p != '\0'; p++) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      char other = (c >= 'a') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c - 'A' + 'a');
      char klass[8];
      std::snprintf(klass, sizeof(klass), "[%c%c]", c, other);
      out += klass;
    } else {
      out += c;
    }
  }
  s.SwapContents(out);
  return true;
}

}  // namespace korvel
