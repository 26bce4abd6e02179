/*
 * Formats text printf-style, reads numbers off the front of typed text and matches text without
 * regard to case. The readers and matchers accept null text and take it as zero or no match.
 */
#include "app/util/NormalizerText.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexo {

korvel::String FormatNormalizerText(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n < 0) buf[0] = '\0';
  return korvel::String(buf);
}

int32 ReadLeadingInteger(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  const long long v = strtoll(text, nullptr, 10);
  // strtoll stops at the long long limits on overflow, so these two checks also cover digit runs
  // too long for 64 bits.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(v);
}

double ReadLeadingDouble(const char* text) {
  if (text == nullptr) return 0.0;
  return strtod(text, nullptr);
}

bool ContainsCharNoCase(const char* text, char c) {
  if (text == nullptr) return false;
  // tolower is defined only for unsigned char values and EOF, so a negative char has to be cast
  // first, here and below.
  const int lc = tolower(static_cast<unsigned char>(c));
  for (const char* p = text; *p != '\0'; p++) {
    if (tolower(static_cast<unsigned char>(*p)) == lc) return true;
  }
  return false;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  if ((text == nullptr) || (prefix == nullptr)) return false;
  for (; *prefix != '\0'; text++, prefix++) {
    if (*text == '\0') return false;
    if (tolower(static_cast<unsigned char>(*text)) != tolower(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

bool EqualsNoCase(const char* a, const char* b) {
  if ((a == nullptr) || (b == nullptr)) return false;
  return StartsWithNoCase(a, b) && (strlen(a) == strlen(b));
}

}  // namespace vexo
