/*
 * Converts control point values to the text shown for them and back. NormalizeValue turns a raw
 * value into text and DenormalizeValue turns text into a raw value;
 * InverseControlPointValueNormalizer swaps the two directions of another normalizer. Input of the
 * wrong type gives an empty value or a fallback, depending on the class. The directions are not
 * exact inverses, since showing a value can drop digits and reading one can clamp it. The decibel
 * and repetition classes handle special words themselves and leave plain numbers to
 * StringControlPointValueNormalizer.
 */
#include "app/util/StringNormalizers.h"

#include <cmath>

#include "app/controlpoints/AddressProtocolTranslator.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "app/util/NormalizerText.h"
#include "korvel/util/NetworkUtilityFunctions.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

namespace {

// The text a value holds, trimmed; a value that is not a string reads as the empty text.
korvel::String TrimmedText(const ControlPointValue& v) { return v.GetString().Trim(); }

int64 Clamp64(int64 v, int64 lo, int64 hi) { return (v < lo) ? lo : ((v > hi) ? hi : v); }

}  // namespace

ControlPointValue PointStringNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_POINT) return ControlPointValue();
  const korvel::Point& p = raw.GetPoint();
  return MakeStringValue(FormatNormalizerText("%g, %g", p.x(), p.y()));
}

ControlPointValue PointStringNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String t = TrimmedText(text);
  // Comma, space and tab all separate, so "0.5, 2" and "0.5 2" read alike. A lone "3" gives the
  // point (3, 0), and text without any token gives an empty value.
  korvel::StringTokenizer tok(t.Cstr(), ", \t");
  const char* xs = tok();
  if (xs == nullptr) return ControlPointValue();
  const char* ys = tok();
  ControlPointValue v;
  v.SetPoint(korvel::Point(static_cast<float>(ReadLeadingDouble(xs)),
                           (ys != nullptr) ? static_cast<float>(ReadLeadingDouble(ys)) : 0.0f));
  return v;
}

ControlPointValue CategoryControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  const IAddressProtocolTranslator* translator = ControlPointAddress::_defaultTranslator;
  if (translator == nullptr) return ControlPointValue();
  // A value of another type is looked up as token 0 rather than refused.
  const int32 token = (raw.GetType() == CPV_TYPE_INT32) ? raw.GetInt32() : 0;
  // Tokens are 16-bit: a wider number names no keyword (cutting it would name an unrelated one).
  if ((token < INT16_MIN) || (token > INT16_MAX)) return ControlPointValue();
  korvel::String name;
  if (translator->ConvertTokenToString(static_cast<int16>(token), name) != korvel::B_NO_ERROR) {
    return ControlPointValue();
  }
  return MakeStringValue(name);
}

ControlPointValue CategoryControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  const IAddressProtocolTranslator* translator = ControlPointAddress::_defaultTranslator;
  if (translator == nullptr) return ControlPointValue();
  int16 token = 0;
  if (translator->ConvertStringToToken(text.GetString(), token) != korvel::B_NO_ERROR) {
    return ControlPointValue();
  }
  return MakeInt32Value(token);
}

// The fraction is cut toward zero while the sign is taken from the uncut value: 12.7 shows
// "+12dB", 0.4 shows "+0dB" and -0.5 shows "0dB". A value that is not a float shows "-1dB".
ControlPointValue AnalogScaleNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  float f = (raw.GetType() == CPV_TYPE_FLOAT) ? raw.GetFloat() : -1.0f;
  // NaN fails every comparison below and would reach the integer cast, where the result is
  // undefined.
  if (std::isnan(f)) f = -1.0f;
  if (f >= 26.0f) return MakeStringValue("+26dB");
  // Truncating a float far below the scale's range would overflow the integer.
  const int whole = (f < -1.0e6f) ? -1000000 : static_cast<int>(f);
  return MakeStringValue(FormatNormalizerText("%s%idB", (f > 0.0f) ? "+" : "", whole));
}

// Numbers above 25 become 26, the rest are held to -57 to 16, so 20 gives 16 and 30 gives 26.
ControlPointValue AnalogScaleNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const int32 n = ReadLeadingInteger(text.GetString().Cstr());
  if (n > 25) return MakeFloatValue(26.0f);
  return MakeFloatValue(static_cast<float>(Clamp64(n, -57, 16)));
}

// The raw value counts sixths of a millisecond: 20 is 3 whole and 2 sixths, shown as "3.33ms".
// Negative values are turned away first because their remainder would index before the table.
ControlPointValue DynamicsTimeDisplayNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  static const char* const kSixths[6] = {"00", "16", "33", "50", "66", "83"};
  if ((raw.GetType() != CPV_TYPE_INT32) || (raw.GetInt32() < 0)) return MakeStringValue("");
  const int32 v = raw.GetInt32();
  return MakeStringValue(
      FormatNormalizerText("%li.%sms", static_cast<long>(v / 6), kSixths[v % 6]));
}

ControlPointValue DynamicsTimeDisplayNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  const korvel::String& t = text.GetString();
  // Only the first digit after the point counts, and it picks the sixth: "3.33" gives 3 * 6 + 2 =
  // 20, and "3.1" gives 19. A 0 or a non-digit there adds nothing.
  const int64 ms = ReadLeadingInteger(t.Cstr());
  int64 sixths = 0;
  const int32 point = t.IndexOf('.');
  if (point >= 0) {
    switch (t.CharAt(static_cast<uint32>(point) + 1)) {
      case '1':
      case '2':
        sixths = 1;
        break;
      case '3':
      case '4':
        sixths = 2;
        break;
      case '5':
        sixths = 3;
        break;
      case '6':
      case '7':
        sixths = 4;
        break;
      case '8':
      case '9':
        sixths = 5;
        break;
      default:
        break;
    }
  }
  // Computed in 64 bits because six times a large 32-bit number would overflow before the limits
  // apply. The upper limit of 30000 sixths is 5000 ms.
  const int64 v = ms * 6 + sixths;
  const int64 lo = _minimum;
  return MakeInt32Value(static_cast<int32>((v < lo) ? lo : ((v > 30000) ? 30000 : v)));
}

// Accepts only the first point and appends it itself; for any other character it returns B_ERROR
// and leaves the text as it was.
status_t DynamicsTimeDisplayNormalizer::FilterInputCharacter(korvel::String& textSoFar,
                                                             char typed) const {
  if ((typed == '.') && (textSoFar.IndexOf('.') < 0)) {
    textSoFar += '.';
    return korvel::B_NO_ERROR;
  }
  return korvel::B_ERROR;
}

// The low byte holds a zero-based number and the bits above it a second one, shown only when above
// 0: 517 (2 * 256 + 5) shows "6.2", and 5 shows "6".
ControlPointValue TPLMTrackStringNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  const int32 v = (raw.GetType() == CPV_TYPE_INT32) ? raw.GetInt32() : -1;
  if (v < 0) return MakeStringValue("0");
  const int32 t = v & 0xFF;
  const int32 s = v >> 8;
  if (s > 0) return MakeStringValue(FormatNormalizerText("%i.%i", t + 1, s));
  return MakeStringValue(FormatNormalizerText("%i", t + 1));
}

ControlPointValue TPLMTrackStringNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String& txt = text.GetString();
  const int64 t = static_cast<int64>(ReadLeadingInteger(txt.Cstr())) - 1;
  int64 s = 0;
  const int32 point = txt.IndexOf('.');
  // The second number is read only when the first is valid, so "0.2" stays -1 instead of becoming
  // -1 + 512 = 511. "6.2" gives 5 + 2 * 256 = 517.
  if ((t >= 0) && (point >= 0)) s = ReadLeadingInteger(txt.Cstr() + point + 1);
  return MakeInt32Value(static_cast<int32>(Clamp64(t, -1, 63) + 256 * Clamp64(s, 0, 63)));
}

ControlPointValue IPAddressNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_INT32) return ControlPointValue();
  // Unsigned, because an address with its top bit set is a negative int32.
  const uint32 a = static_cast<uint32>(raw.GetInt32());
  return MakeStringValue(FormatNormalizerText(
      "%li.%li.%li.%li", static_cast<long>((a >> 24) & 0xFF), static_cast<long>((a >> 16) & 0xFF),
      static_cast<long>((a >> 8) & 0xFF), static_cast<long>(a & 0xFF)));
}

ControlPointValue IPAddressNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  korvel::String t = TrimmedText(text);
  // Lets the numbers be typed with spaces between them. Trimming comes first, or blanks at the
  // ends would turn into points too.
  t.Replace(' ', '.');
  return MakeInt32Value(static_cast<int32>(korvel::Inet_AtoN(t.Cstr())));
}

// Takes text and returns a raw value, the reverse of the other classes; without an inner
// normalizer both directions give an empty value.
ControlPointValue InverseControlPointValueNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  return _inner.IsValid() ? _inner->DenormalizeValue(raw) : ControlPointValue();
}

ControlPointValue InverseControlPointValueNormalizer::DenormalizeValue(
    const ControlPointValue& shown) const {
  return _inner.IsValid() ? _inner->NormalizeValue(shown) : ControlPointValue();
}

namespace {

// The text base's reading as a float: -1.0 when it gave another type, 0.0 for a NaN (no number
// that the limits below could hold).
float ReadDecibelNumber(const StringControlPointValueNormalizer& base, const ControlPointValue& v) {
  // The qualified name bypasses overrides. A virtual call would land back in the DenormalizeValue
  // that called this helper and recurse without end.
  const ControlPointValue r = base.StringControlPointValueNormalizer::DenormalizeValue(v);
  if (r.GetType() != CPV_TYPE_FLOAT) return -1.0f;
  return std::isnan(r.GetFloat()) ? 0.0f : r.GetFloat();
}

// The sign and limits steps of the decibel texts.
float ApplyCutAndLimits(float number, const korvel::String& text, float maximum) {
  // An unsigned number counts as a cut: "12" becomes -12, while "+12" stays 12. The limits come
  // after the sign, so with a maximum of 10 "+60" gives 10, and "120" gives -90.
  if ((number > 0.0f) && (text.IndexOf('+') < 0)) number = -number;
  if (number < -90.0f) return -90.0f;
  if (number > maximum) return maximum;
  return number;
}

}  // namespace

DecibelStringNormalizer::DecibelStringNormalizer(const korvel::String& format, float textMinimum,
                                                 float textMaximum, float maximum, bool asTyped)
    : StringControlPointValueNormalizer(format, MakeFloatValue(textMinimum),
                                        MakeFloatValue(textMaximum)),
      _maximum(maximum),
      _asTyped(asTyped) {}

ControlPointValue DecibelStringNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if ((raw.GetType() == CPV_TYPE_FLOAT) && (raw.GetFloat() <= -90.0f)) {
    return MakeStringValue("-inf");
  }
  return StringControlPointValueNormalizer::NormalizeValue(raw);
}

ControlPointValue DecibelStringNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String t = TrimmedText(text);
  // The first letter alone decides: i or n gives -90, z gives 0 and x gives the maximum. This
  // happens before _asTyped is looked at, so the letters work in both modes.
  switch (t.CharAt(0)) {
    case 'i':
    case 'I':
    case 'n':
    case 'N':
      return MakeFloatValue(-90.0f);
    case 'z':
    case 'Z':
      return MakeFloatValue(0.0f);
    case 'x':
    case 'X':
      return MakeFloatValue(_maximum);
    default:
      break;
  }
  const float number = ReadDecibelNumber(*this, text);
  // As typed, the number keeps its own sign and skips the limits.
  if (_asTyped) return MakeFloatValue(number);
  return MakeFloatValue(ApplyCutAndLimits(number, t, _maximum));
}

MakeupGainDecibelStringNormalizer::MakeupGainDecibelStringNormalizer(const korvel::String& format,
                                                                     float textMinimum,
                                                                     float textMaximum,
                                                                     bool asTyped)
    : StringControlPointValueNormalizer(format, MakeFloatValue(textMinimum),
                                        MakeFloatValue(textMaximum)),
      _asTyped(asTyped) {}

ControlPointValue MakeupGainDecibelStringNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  if ((raw.GetType() == CPV_TYPE_FLOAT) && (raw.GetFloat() <= -90.0f)) {
    return MakeStringValue("-inf");
  }
  return StringControlPointValueNormalizer::NormalizeValue(raw);
}

ControlPointValue MakeupGainDecibelStringNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  const korvel::String t = TrimmedText(text);
  // An i anywhere is enough, so the "-inf" shown by NormalizeValue reads back as -90. Other text
  // takes the same sign step as above, with a fixed maximum of 50.
  if (ContainsCharNoCase(t.Cstr(), 'i')) return MakeFloatValue(-90.0f);
  const float number = ReadDecibelNumber(*this, text);
  if (_asTyped) return MakeFloatValue(number);
  return MakeFloatValue(ApplyCutAndLimits(number, t, 50.0f));
}

RepetitionsDisplayNormalizer::RepetitionsDisplayNormalizer(const korvel::String& format,
                                                           float textMinimum, float textMaximum)
    : StringControlPointValueNormalizer(format, MakeFloatValue(textMinimum),
                                        MakeFloatValue(textMaximum)) {}

ControlPointValue RepetitionsDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if ((raw.GetType() == CPV_TYPE_FLOAT) && (raw.GetFloat() < 0.0f)) {
    return MakeStringValue("Infinite");
  }
  return StringControlPointValueNormalizer::NormalizeValue(raw);
}

ControlPointValue RepetitionsDisplayNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  // "Infinite" contains an f, so it reads back as -1, a negative value that NormalizeValue shows
  // as "Infinite" again.
  if (ContainsCharNoCase(text.GetString().Cstr(), 'f')) return MakeFloatValue(-1.0f);
  return StringControlPointValueNormalizer::DenormalizeValue(text);
}

}  // namespace vexo
