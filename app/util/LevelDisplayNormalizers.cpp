/*
 * Turns levels and positions into display text and reads typed text back. Parsing trims first and
 * gives unset for blank text, then reads a number, takes the sign from what was typed and clamps
 * the result to the range of the control. A number typed without a plus sign is taken as a cut or
 * as left, so shown and typed text follow one convention. The decibel getter keeps its instances
 * in a table keyed by format text, while the other getters each own one static instance.
 */
#include "app/util/LevelDisplayNormalizers.h"

#include <cmath>
#include <cstdio>

#include "app/util/NormalizerText.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

namespace {

// One sample at 48 kHz in microseconds, the single-precision constant the frames use.
constexpr float kMicrosecondsPerSample = 20.833334f;

// Larger requests are cut to this before the format is built, so 300 and 255 digits share one
// format text and one cached instance.
constexpr uint32 kMaxPrintedDigits = 255;

// Read only while the infinity text is first being built; null counts as no.
InfinityGlyphProbe s_infinityProbe = nullptr;

// A float that a comparison can hold: NaN reads as 0.0, as text without a number does.
float Sane(double x) { return std::isnan(x) ? 0.0f : static_cast<float>(x); }

// NaN fails both comparisons and would pass through unchanged, so callers run the value through
// Sane first.
float ClampFloat(float x, float lo, float hi) { return (x < lo) ? lo : ((x > hi) ? hi : x); }

// True when c, as a one-character text, equals label without regard to case.
bool TypedEquals(char c, const korvel::String& label) {
  // A zero character would form an empty text and match an empty label, so it is ruled out below.
  const char typed[2] = {c, '\0'};
  return (c != '\0') && EqualsNoCase(typed, label.Cstr());
}

// Compared directly because isdigit is undefined for negative char values, which the bytes of
// UTF-8 text can be.
bool IsDigit(char c) { return (c >= '0') && (c <= '9'); }

// The text from its first digit on (the empty text when it has none).
const char* FromFirstDigit(const korvel::String& s) {
  // The result points into the buffer of s and must be used before s is changed or destroyed.
  const char* p = s.Cstr();
  while ((*p != '\0') && !IsDigit(*p)) p++;
  return p;
}

}  // namespace

ControlPointValue EQGainDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_FLOAT) return MakeStringValue("");
  const float x = raw.GetFloat();
  // The plus sign is chosen from the unrounded value, so 0.04 shows as +0.0. The minus sign comes
  // from printf itself.
  return MakeStringValue(FormatNormalizerText("%s%.01f", (x > 0.0f) ? "+" : "", x));
}

ControlPointValue EQGainDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String t = text.GetString().Trim();
  if (t.IsEmpty()) return ControlPointValue();
  float x = Sane(ReadLeadingDouble(t.Cstr()));
  // "3" becomes -3, "+3" stays 3, and "-3" is negative already. Trimming above makes t[0] the
  // first visible character.
  if ((t[0] != '+') && (x > 0.0f)) x = -x;
  return MakeFloatValue(ClampFloat(x, -20.0f, 20.0f));
}

ControlPointValue AMBRERDelayDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_INT32) return MakeStringValue("");
  const double ms = raw.GetInt32() * static_cast<double>(kMicrosecondsPerSample) / 1000.0;
  return MakeStringValue(FormatNormalizerText("%.05f", ms));
}

ControlPointValue AMBRERDelayDisplayNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  const korvel::String t = text.GetString().Trim();
  if (t.IsEmpty()) return ControlPointValue();
  const double m = ReadLeadingDouble(t.Cstr());
  // NaN must leave here: it would fail both range tests below, and converting it to an integer is
  // undefined.
  if (std::isnan(m)) return MakeInt32Value(0);
  const double x = RoundHalfAwayFromZero(m * 1000.0 / static_cast<double>(kMicrosecondsPerSample));
  // The range is tested on the double, before the cast, so a huge entry cannot overflow: 1000 ms
  // gives 48000 samples and is held at 32767.
  return MakeInt32Value((x < 0.0) ? 0 : ((x > 32767.0) ? 32767 : static_cast<int32>(x)));
}

status_t AMBRERDelayDisplayNormalizer::FilterInputCharacter(korvel::String& textSoFar,
                                                            char typed) const {
  // Any other character, digits included, gives an error and leaves the text as it was.
  if ((typed == '.') && (textSoFar.IndexOf('.') < 0)) {
    textSoFar += '.';
    return korvel::B_NO_ERROR;
  }
  return korvel::B_ERROR;
}

PanDisplayNormalizer::PanDisplayNormalizer(const char* leftLabel, const char* rightLabel,
                                           const char* centreLabel)
    : _left(leftLabel), _right(rightLabel), _centre(centreLabel) {}

ControlPointValue PanDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  // Gives unset here, where the other classes in this file give an empty text.
  if (raw.GetType() != CPV_TYPE_FLOAT) return ControlPointValue();
  // Held far outside any pan so that the integer conversion stays defined.
  const double scaled = ClampFloat(Sane(raw.GetFloat()), -1.0e7f, 1.0e7f) * 100.0;
  // The bound above gives at most 1.0e9, which fits a 32-bit long. Rounding comes before the side
  // is chosen, so 0.004 becomes 0 and shows the centre label, while -0.25 becomes -25 and shows
  // "L25".
  const long p = static_cast<long>(RoundHalfAwayFromZero(scaled));
  if (p < 0) return MakeStringValue(FormatNormalizerText("%s%li", _left.Cstr(), -p));
  if (p == 0) return MakeStringValue(_centre);
  return MakeStringValue(FormatNormalizerText("%s%li", _right.Cstr(), p));
}

ControlPointValue PanDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String t = text.GetString().Trim();
  if (t.IsEmpty()) return ControlPointValue();
  // The right label or a plus sign may stand anywhere in the text; everything else counts as left.
  // An empty label is skipped because it would be found in any text.
  const bool positive =
      (_right.HasChars() && (t.ToLowerCase().IndexOf(_right.ToLowerCase()) >= 0)) ||
      (t.IndexOf('+') >= 0);
  // Starting at the first digit skips the label and any minus sign, so the side depends on the
  // flag above alone: " l 7 " reads 7 and becomes -0.07.
  const float n = Sane(ReadLeadingDouble(FromFirstDigit(t)));
  // Returned early so that negating zero does not produce -0.0.
  if (n == 0.0f) return MakeFloatValue(0.0f);
  return MakeFloatValue(ClampFloat((positive ? n : -n) / 100.0f, -1.0f, 1.0f));
}

status_t PanDisplayNormalizer::FilterInputCharacter(korvel::String& textSoFar, char typed) const {
  if (typed == '.') return korvel::B_NO_ERROR;

  const korvel::String* label = nullptr;
  // Left is tested first, so it wins if both sides share a label.
  if ((typed == '-') || TypedEquals(typed, _left)) {
    label = &_left;
  } else if ((typed == '+') || TypedEquals(typed, _right)) {
    label = &_right;
  }
  if (label != nullptr) {
    if (label->IsEmpty()) return korvel::B_ERROR;
    // The number is read before the entry is overwritten. Only its whole part is kept, and zero is
    // dropped: "L30" with R gives "R30", while "R0" with a minus sign gives "L".
    const int32 n = ReadLeadingInteger(FromFirstDigit(textSoFar));
    korvel::String entry(*label);
    if (n != 0) entry += FormatNormalizerText("%i", static_cast<int>(n));
    textSoFar = entry;
    return korvel::B_NO_ERROR;
  }
  if (TypedEquals(typed, _centre)) {
    textSoFar = _centre;
    return korvel::B_NO_ERROR;
  }
  // A first digit gets the left label, matching how DenormalizeValue reads a bare number.
  if (IsDigit(typed) && textSoFar.IsEmpty()) {
    textSoFar = _left;
    textSoFar += typed;
    return korvel::B_NO_ERROR;
  }
  // An empty centre label would match every entry, and an empty entry cannot be shortened.
  if (_centre.HasChars() && textSoFar.HasChars() &&
      StartsWithNoCase(textSoFar.Cstr(), _centre.Cstr())) {
    // Drops the first character of the centre entry and filters the typed one again, so "C"
    // followed by 5 becomes empty and then "L5". The recursion ends because each pass shortens the
    // entry. The entry stays shortened even when the character is then refused.
    korvel::String shortened;
    (void)shortened.SetFromString(textSoFar, 1);
    textSoFar = shortened;
    return FilterInputCharacter(textSoFar, typed);
  }
  return korvel::B_ERROR;
}

void SetInfinityGlyphProbe(InfinityGlyphProbe probe) { s_infinityProbe = probe; }

const korvel::String& GetDecibelsInfinityText() {
  static const korvel::String s_text(
      ((s_infinityProbe != nullptr) && s_infinityProbe()) ? "-\xE2\x88\x9E" : "-oo");
  return s_text;
}

ControlPointValue DecibelsDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_FLOAT) return MakeStringValue("");
  const float x = raw.GetFloat();
  if (x <= -90.0f) return MakeStringValue(GetDecibelsInfinityText());
  // snprintf cuts the text to fit, so a format with very many digits loses its tail and suffix but
  // cannot overrun the buffer.
  char buf[256];
  snprintf(buf, sizeof(buf), _format.Cstr(), static_cast<double>(x));
  korvel::String shown((x > 0.0f) ? "+" : "");
  shown += buf;
  return MakeStringValue(shown);
}

ControlPointValue DecibelsDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const korvel::String t = text.GetString().Trim();
  if (t.IsEmpty()) return ControlPointValue();
  // Must come before the number is read: the infinity text holds no number and would otherwise
  // parse as 0.0 dB.
  if (t == GetDecibelsInfinityText()) return MakeFloatValue(-90.0f);
  float x = Sane(ReadLeadingDouble(t.Cstr()));
  if ((x > 0.0f) && (t[0] != '+')) x = -x;
  return MakeFloatValue(ClampFloat(x, -90.0f, _maximum));
}

ControlPointValueNormalizerRef GetEQGainDisplayNormalizer() {
  static EQGainDisplayNormalizer s_instance;
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetAMBRERDelayDisplayNormalizer() {
  static AMBRERDelayDisplayNormalizer s_instance;
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetPanDisplayNormalizer() {
  static PanDisplayNormalizer s_instance("L", "R", "C");
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetSonoplotPanDisplayNormalizer() {
  static PanDisplayNormalizer s_instance("A", "B", "C");
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetDecibelsDisplayNormalizer(uint32 digits, const char* suffix) {
  static korvel::Hashtable<korvel::String, ControlPointValueNormalizerRef> s_table;
  const uint32 shown = (digits > kMaxPrintedDigits) ? kMaxPrintedDigits : digits;
  // One digit with "dB" gives "%.01fdB". The suffix becomes part of a printf format, so a literal
  // percent sign in it has to be doubled by the caller.
  const korvel::String format = FormatNormalizerText(
      "%%.0%luf%s", static_cast<unsigned long>(shown), (suffix != nullptr) ? suffix : "");
  // A format text is never empty; an empty one means its copy could not be made.
  if (format.IsEmpty()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  const ControlPointValueNormalizerRef* found = s_table.GetValue(format);
  if (found != nullptr) return *found;
  // The maximum is not part of the key, which works only because each cached instance has the same
  // one.
  DecibelsDisplayNormalizer* n = korvel::TryNew<DecibelsDisplayNormalizer>(format, 10.0f);
  if (n == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  // The reference takes ownership first, so the early returns below free the instance.
  ControlPointValueNormalizerRef ref(n);
  // Copying the text in the constructor can fail without a report; comparing the copy with the key
  // detects that.
  if (n->GetFormat() != format) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();  // drops the instance
  }
  // An instance that cannot be cached is given up, since returning it would break the rule that
  // equal arguments give the same instance.
  if (s_table.Put(format, ref) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return ControlPointValueNormalizerRef();
  }
  return ref;
}

ControlPointValueNormalizerRef GetMeterLevelsDisplayNormalizer() {
  // Built apart from the cache, whose instances all parse up to 10.0; here "+3" is held at 0.0.
  static DecibelsDisplayNormalizer s_instance(korvel::String("%.1fdB"), 0.0f);
  return SharedNormalizerRef(s_instance);
}

ControlPointValueNormalizerRef GetMakeupGainDisplayNormalizer() {
  static DecibelsDisplayNormalizer s_instance(korvel::String("%.1fdB"), 50.0f);
  return SharedNormalizerRef(s_instance);
}

}  // namespace vexo
