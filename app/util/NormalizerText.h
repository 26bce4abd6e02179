// NormalizerText.h: the small text helpers that the normalizers of this folder share: printf-style
// text and the leading-number readers that typed text goes through.
#ifndef VEXO_UTIL_NORMALIZERTEXT_H
#define VEXO_UTIL_NORMALIZERTEXT_H

#include "app/controlpoints/ControlPointValue.h"
#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "korvel/util/String.h"

namespace vexo {

// printf into a 256-byte buffer: at most 255 characters are kept, as the text normalizers print.
korvel::String FormatNormalizerText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ReadLeadingInteger: the base-10 integer at the start of text (leading white space and a sign
// allowed, what follows ignored), 0 when none leads; held within the signed 32-bit range so that
// a long run of digits never overflows the caller's arithmetic.
int32 ReadLeadingInteger(const char* text);

// ReadLeadingDouble: the decimal floating-point number at the start of text (strtod's reading),
// 0.0 when none leads.
double ReadLeadingDouble(const char* text);

// ContainsCharNoCase: true when text holds c in either case (c a letter).
bool ContainsCharNoCase(const char* text, char c);

// StartsWithNoCase: true when text begins with prefix, compared without regard to ASCII case.
bool StartsWithNoCase(const char* text, const char* prefix);

// EqualsNoCase: whole-text comparison without regard to ASCII case.
bool EqualsNoCase(const char* a, const char* b);

// SharedNormalizerRef: a reference to a normalizer kept in static storage; it does not count, so
// nothing a caller does with it frees the instance.
inline ControlPointValueNormalizerRef SharedNormalizerRef(IControlPointValueNormalizer& n) {
  return ControlPointValueNormalizerRef(&n, false);
}

}  // namespace vexo

#endif
