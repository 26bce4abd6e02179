/*
 * Converts stored times to display text and typed text back to stored times, for sample positions,
 * packed frame time codes, millisecond counts and wait or fade seconds. Each class pairs
 * NormalizeValue with DenormalizeValue; sample positions go through the SMPTE conversion
 * functions, the others are worked out here by shifts or division. Parsing is lenient: missing
 * fields count as 0 and large ones are clamped or wrapped, so typed text still yields a value. The
 * getters at the end pick a shared static instance by its options, so the order of each instance
 * array must match its index.
 */
#include "app/util/TimeDisplayNormalizers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/util/NormalizerText.h"
#include "app/util/SMPTETimeCode.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

namespace {

// Hours beyond this are taken as this.
constexpr uint32 kMaxTypedHours = 40000000;

// Only the first five positions of a typed time code count, and splitting at a period adds one
// token; more than this many tokens can never matter, so no list sized by the text is made.
constexpr uint32 kMaxTimeTokens = 8;

// A plain range test also works for a negative char, for which the library's isdigit would be
// undefined.
bool IsDigit(char c) { return (c >= '0') && (c <= '9'); }

// A non-negative integer token read as an unsigned field; 0 when none.
uint32 ReadField(const korvel::String& token) {
  // A negative reading is turned into 0 first, since the cast would make a huge field of it.
  const int32 v = ReadLeadingInteger(token.Cstr());
  return (v < 0) ? 0 : static_cast<uint32>(v);
}

}  // namespace

SampleSMPTEDisplayNormalizer::SampleSMPTEDisplayNormalizer(uint32 format)
    : _format((format > SMPTE_FORMAT_30_DROP) ? SMPTE_FORMAT_30_DROP : format) {
  SetDataTypeKey(29);
}

ControlPointValue SampleSMPTEDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  // INT64_MAX is treated as no time at all and shows blank, as does a value of another type.
  if ((raw.GetType() != CPV_TYPE_INT64) || (raw.GetInt64() == INT64_MAX)) {
    return MakeStringValue("");
  }
  const int64 v = raw.GetInt64();
  // The subtraction is done unsigned because INT64_MIN has no positive int64 counterpart; this way
  // its magnitude, 2^63, comes out right.
  const uint64 magnitude = (v < 0) ? (0 - static_cast<uint64>(v)) : static_cast<uint64>(v);
  const char* sign = (v < 0) ? "-" : "";
  uint32 h, m, s, f, sub;
  SamplesToSMPTE(magnitude, _format, h, m, s, f, sub);
  // In the samples format f holds the samples left over within the second, hence five digits after
  // a period and no sub-frame part.
  if (_format == SMPTE_FORMAT_SAMPLES) {
    return MakeStringValue(
        FormatNormalizerText("%s%02lu:%02lu:%02lu.%05lu", sign, static_cast<unsigned long>(h),
                             static_cast<unsigned long>(m), static_cast<unsigned long>(s),
                             static_cast<unsigned long>(f)));
  }
  const bool drop = (_format == SMPTE_FORMAT_2997_DROP) || (_format == SMPTE_FORMAT_30_DROP);
  const char sep = drop ? ';' : ':';
  return MakeStringValue(FormatNormalizerText(
      "%s%02lu%c%02lu%c%02lu%c%02lu.%02lu", sign, static_cast<unsigned long>(h), sep,
      static_cast<unsigned long>(m), sep, static_cast<unsigned long>(s), sep,
      static_cast<unsigned long>(f), static_cast<unsigned long>(sub)));
}

ControlPointValue SampleSMPTEDisplayNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  korvel::String t = text.GetString();
  // A minus sign counts wherever it stands in the text; it is taken out here and applied to the
  // finished sample count at the end.
  const bool negative = (t.IndexOf('-') >= 0);
  if (negative) t.Replace("-", "");

  // Tokens left to right, up to and including the first one that holds a period.
  korvel::String tokens[kMaxTimeTokens + 1];
  // The array has one slot more than the loop below can fill, which leaves room for the extra
  // token made by splitting at a period.
  uint32 count = 0;
  bool stoppedAtPeriod = false;
  {
    korvel::StringTokenizer tok(t.Cstr(), " ;:");
    const char* next;
    while ((count < kMaxTimeTokens) && ((next = tok()) != nullptr)) {
      tokens[count++] = next;
      if (strchr(next, '.') != nullptr) {
        stoppedAtPeriod = true;
        break;
      }
    }
  }
  // A period fixes which field its token belongs to: seconds in the samples format, frames
  // otherwise. Shorter input is therefore padded with zeros on the left. In a frame format "5.10"
  // becomes 0, 0, 0, "5.10", which is 5 frames and 10 hundredths. Without a period the last of up
  // to three tokens is the seconds, so "1" is one second.
  const uint32 wanted = stoppedAtPeriod ? ((_format == SMPTE_FORMAT_SAMPLES) ? 3 : 4) : 0;
  const uint32 minimum = (wanted > 3) ? wanted : 3;
  if (count < minimum) {
    const uint32 pad = minimum - count;
    // Moving from the last token down keeps a token from being overwritten before it has been
    // moved.
    for (int32 i = static_cast<int32>(count) - 1; i >= 0; i--) tokens[i + pad] = tokens[i];
    for (uint32 i = 0; i < pad; i++) tokens[i] = "0";
    count = minimum;
  }

  uint32 fields[5] = {0, 0, 0, 0, 0};
  for (uint32 i = 0; i < 5; i++) {
    if (i >= count) break;
    const int32 period = tokens[i].IndexOf('.');
    // The part after the period becomes a token of its own, read as the next field on the next
    // pass. The count test keeps the shift inside the array: with 8 tokens the last write goes to
    // index 8, the final slot.
    if ((period >= 0) && (count < kMaxTimeTokens + 1)) {
      for (uint32 j = count; j > i + 1; j--) tokens[j] = tokens[j - 1];
      korvel::String after;
      (void)after.SetFromString(tokens[i], static_cast<uint32>(period) + 1);
      (void)tokens[i].SetFromString(korvel::String(tokens[i]), 0, static_cast<uint32>(period));
      tokens[i + 1] = after;
      count++;
    }
    fields[i] = ReadField(tokens[i]);
  }
  // Holding the hours keeps the product far inside 64 bits: at 48000 samples a second, 40000000
  // hours are about 6.9e15 samples.
  if (fields[0] > kMaxTypedHours) fields[0] = kMaxTypedHours;
  const uint64 samples =
      SMPTEToSamples(_format, fields[0], fields[1], fields[2], fields[3], fields[4]);
  const int64 v = static_cast<int64>(samples);
  return MakeInt64Value(negative ? -v : v);
}

// An accepted character is appended here, so the caller must not add it again; on an error
// textSoFar is unchanged. A minus sign is not among the accepted characters, though
// DenormalizeValue reads one.
status_t SampleSMPTEDisplayNormalizer::FilterInputCharacter(korvel::String& textSoFar,
                                                            char typed) const {
  const bool ok = IsDigit(typed) || (typed == ' ') || (typed == ':') || (typed == ';') ||
                  ((typed == '.') && (textSoFar.IndexOf('.') < 0));
  if (!ok) return korvel::B_ERROR;
  textSoFar += typed;
  return korvel::B_NO_ERROR;
}

ControlPointValue SMPTEDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  if (raw.GetType() != CPV_TYPE_INT32) return MakeStringValue("N/A");
  const uint32 v = static_cast<uint32>(raw.GetInt32());
  // The drop-frame bit changes the first two separators only; a period stands before the frames
  // either way.
  const char sep = ((v & 0x4) != 0) ? ';' : ':';
  const char* desc = GetSMPTEFormatDescription(GetSMPTEFormatForOKVFormat((v >> 3) & 0x1F), true);
  const unsigned h = (v >> 25) & 0x7F, m = (v >> 19) & 0x3F, s = (v >> 13) & 0x3F,
                 f = (v >> 8) & 0x1F;
  if (_showTime && _showFormat) {
    return MakeStringValue(
        FormatNormalizerText("%02u%c%02u%c%02u.%02u (%s)", h, sep, m, sep, s, f, desc));
  }
  if (_showTime)
    return MakeStringValue(FormatNormalizerText("%02u%c%02u%c%02u.%02u", h, sep, m, sep, s, f));
  if (_showFormat) return MakeStringValue(desc);
  return MakeStringValue("");
}

// Takes the text apart from the back: first the frame rate, then the frames after a period, then
// the clock fields. The order matters, because the period in "29.97fps" would otherwise pass for
// the one before the frames. For "01:02:03.04 (24fps)" the steps leave "01:02:03.04 (" and then
// "01:02:03". A value that is not a string gives an unset value.
ControlPointValue SMPTEDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  if (text.GetType() != CPV_TYPE_STRING) return ControlPointValue();
  korvel::String t = text.GetString();

  uint32 code = 0;
  const int32 fps = t.ToLowerCase().IndexOf("fps");
  // Walks back over the digits and periods before "fps" to find where the rate begins.
  if (fps >= 0) {
    int32 start = fps;
    while ((start > 0) && (IsDigit(t[start - 1]) || (t[start - 1] == '.'))) start--;
    korvel::String number;
    (void)number.SetFromString(t, static_cast<uint32>(start), static_cast<uint32>(fps));
    const bool dropFrame = (t.IndexOf("drop frame") >= 0);
    // Only the whole part of the rate is compared, so 29.97 is matched as 29. A rate not listed
    // leaves the code at 0, the same as 30 without drop frame.
    switch (ReadLeadingInteger(number.Cstr())) {
      case 24:
        code = 4;
        break;
      case 25:
        code = 5;
        break;
      case 29:
        code = dropFrame ? 3 : 1;
        break;
      case 30:
        code = dropFrame ? 2 : 0;
        break;
      default:
        break;
    }
    korvel::String before;
    (void)before.SetFromString(t, 0, static_cast<uint32>(start));
    t = before.Trim();
  }

  uint32 frames = 0;
  bool framesFromPeriod = false;
  const int32 period = t.IndexOf('.');
  if (period >= 0) {
    frames = static_cast<uint32>(ReadLeadingInteger(t.Cstr() + period + 1)) & 0xFF;
    framesFromPeriod = true;
    korvel::String before;
    (void)before.SetFromString(t, 0, static_cast<uint32>(period));
    t = before.Trim();
  }

  int32 tv[4] = {0, 0, 0, 0};
  uint32 n = 0;
  {
    korvel::StringTokenizer tok(t.Cstr(), " :;,");
    const char* next;
    while ((n < 4) && ((next = tok()) != nullptr)) tv[n++] = ReadLeadingInteger(next);
  }
  // A fourth field gives the frames only if no period has already done so.
  if (!framesFromPeriod && (n >= 4)) frames = static_cast<uint32>(tv[3]);
  // The limit is 29 whatever the rate; a negative field, huge once unsigned, ends here too.
  if (frames > 29) frames = 29;

  auto clamp = [](int32 x, int32 hi) -> uint32 {
    return static_cast<uint32>((x < 0) ? 0 : ((x > hi) ? hi : x));
  };
  // One or two fields are aligned to the right, so "1:2" is 1 minute 2 seconds; from three fields
  // on the places are fixed as hours, minutes, seconds.
  const uint32 seconds = (n == 0) ? 0 : clamp(tv[(n >= 3) ? 2 : n - 1], 59);
  uint32 minutes = 0;
  if (n >= 3) {
    minutes = clamp(tv[1], 59);
  } else if (n == 2) {
    minutes = clamp(tv[0], 59);
  }
  const uint32 hours = (n >= 3) ? clamp(tv[0], 23) : 0;

  // The clamps above make each part fit its bits (23 in 7, 59 in 6, 29 in 5), so the parts can be
  // joined without overlapping.
  uint32 v = (hours << 25) | (minutes << 19) | (seconds << 13) | (frames << 8) | (code << 3);
  // Looks at what the cuts above have left, so "drop frame" after a rate selects the format code
  // and does not set this bit.
  if (t.ToLowerCase().IndexOf("drop") >= 0) v |= 0x4;
  return MakeInt32Value(static_cast<int32>(v));
}

ControlPointValue TimeCodeMillisecondsDisplayNormalizer::NormalizeValue(
    const ControlPointValue& raw) const {
  const int32 v = (raw.GetType() == CPV_TYPE_INT32) ? raw.GetInt32() : 0;
  // The controls never hold negative times; should one come, it shows as its magnitude after a
  // minus sign rather than with a sign on every field.
  const int64 ms = (v < 0) ? -static_cast<int64>(v) : v;
  const korvel::String full =
      FormatNormalizerText("%li:%02li:%02li.%03li", static_cast<long>(ms / 3600000),
                           static_cast<long>((ms / 60000) % 60),
                           static_cast<long>((ms / 1000) % 60), static_cast<long>(ms % 1000));
  uint32 start = 0;
  // Finds the first non-zero digit. If a period comes before it, the text starts one digit before
  // that period, so the seconds keep a zero: "0:00:00.500" becomes "0.500". For 61000,
  // "0:01:01.000" starts at its first 1 and becomes "1:01.000". For 0 the scan runs to the end and
  // the period still gives "0.000".
  if (_trim) {
    int32 lastPeriod = -1;
    uint32 i = 0;
    for (; i < full.Length(); i++) {
      const char c = full[i];
      if ((c >= '1') && (c <= '9')) break;
      if (c == '.') lastPeriod = static_cast<int32>(i);
    }
    start = (lastPeriod > 0) ? static_cast<uint32>(lastPeriod - 1) : i;
  }
  korvel::String shown((v < 0) ? "-" : "");
  shown += full.Cstr() + start;
  return MakeStringValue(shown);
}

// Fields are filled from the left, and colon, period and blank separate alike, so "1.5" means 1
// hour 5 minutes.
ControlPointValue TimeCodeMillisecondsDisplayNormalizer::DenormalizeValue(
    const ControlPointValue& text) const {
  static const int32 kModulo[4] = {596, 60, 60, 1000};
  int32 f[4] = {0, 0, 0, 0};
  korvel::StringTokenizer tok(text.GetString().Cstr(), ":. ");
  const char* next;
  for (uint32 n = 0; (n < 4) && ((next = tok()) != nullptr); n++) {
    // Fields wrap instead of being clamped, so 600 hours become 4. With hours below 596 the
    // largest total is 2145599999, which fits an int32.
    f[n] = ReadLeadingInteger(next) % kModulo[n];
  }
  return MakeInt32Value(((f[0] * 60 + f[1]) * 60 + f[2]) * 1000 + f[3]);
}

ControlPointValue WaitFadeDisplayNormalizer::NormalizeValue(const ControlPointValue& raw) const {
  const int32 v = (raw.GetType() == CPV_TYPE_INT32) ? raw.GetInt32() : 0;
  // Widening before the negation lets INT32_MIN become 2147483648 instead of overflowing.
  const int64 ms = (v < 0) ? -static_cast<int64>(v) : v;
  return MakeStringValue(FormatNormalizerText("%s%li.%02lu", (v < 0) ? "-" : "",
                                              static_cast<long>(ms / 1000),
                                              static_cast<unsigned long>((ms % 1000) / 10)));
}

ControlPointValue WaitFadeDisplayNormalizer::DenormalizeValue(const ControlPointValue& text) const {
  const double ms = ReadLeadingDouble(text.GetString().Cstr()) * 1000.0;
  // Out-of-range text must not make the conversion undefined: it is held to the integer range.
  if (std::isnan(ms)) return MakeInt32Value(0);
  // NaN had to be dealt with first, since it fails both of these comparisons and would reach the
  // cast.
  if (ms >= 2147483647.0) return MakeInt32Value(INT32_MAX);
  if (ms <= -2147483648.0) return MakeInt32Value(INT32_MIN);
  // The cast drops the fraction of a millisecond, rounding toward zero.
  return MakeInt32Value(static_cast<int32>(ms));
}

// Accepts just the first period and appends it; digits also return the error and are left for the
// caller to handle.
status_t WaitFadeDisplayNormalizer::FilterInputCharacter(korvel::String& textSoFar,
                                                         char typed) const {
  if ((typed == '.') && (textSoFar.IndexOf('.') < 0)) {
    textSoFar += '.';
    return korvel::B_NO_ERROR;
  }
  return korvel::B_ERROR;
}

ControlPointValueNormalizerRef GetSampleSMPTEDisplayNormalizer(uint32 format) {
  // The position in the list is the format number. The class has no default constructor, so a
  // larger NUM_SMPTE_FORMATS does not compile until the list is extended.
  static SampleSMPTEDisplayNormalizer s_instances[NUM_SMPTE_FORMATS] = {
      SampleSMPTEDisplayNormalizer(0), SampleSMPTEDisplayNormalizer(1),
      SampleSMPTEDisplayNormalizer(2), SampleSMPTEDisplayNormalizer(3),
      SampleSMPTEDisplayNormalizer(4), SampleSMPTEDisplayNormalizer(5),
      SampleSMPTEDisplayNormalizer(6)};
  return SharedNormalizerRef(
      s_instances[(format >= NUM_SMPTE_FORMATS) ? NUM_SMPTE_FORMATS - 1 : format]);
}

ControlPointValueNormalizerRef GetSMPTEDisplayNormalizer(bool showTime, bool showFormat) {
  static SMPTEDisplayNormalizer s_instances[4] = {
      SMPTEDisplayNormalizer(false, false), SMPTEDisplayNormalizer(false, true),
      SMPTEDisplayNormalizer(true, false), SMPTEDisplayNormalizer(true, true)};
  // This constructor sets no key, so the first call gives it to the four instances before a
  // reference is handed out.
  static bool s_keyed = false;
  if (!s_keyed) {
    s_keyed = true;
    for (SMPTEDisplayNormalizer& n : s_instances) n.SetDataTypeKey(39);
  }
  // Time counts 2 and format 1, which must match the order of the list above.
  return SharedNormalizerRef(s_instances[(showTime ? 2 : 0) + (showFormat ? 1 : 0)]);
}

ControlPointValueNormalizerRef GetTimeCodeMillisecondsNormalizer(bool trim) {
  static TimeCodeMillisecondsDisplayNormalizer s_instances[2] = {
      TimeCodeMillisecondsDisplayNormalizer(false), TimeCodeMillisecondsDisplayNormalizer(true)};
  return SharedNormalizerRef(s_instances[trim ? 1 : 0]);
}

ControlPointValueNormalizerRef GetWaitFadeDisplayNormalizer() {
  static WaitFadeDisplayNormalizer s_instance;
  return SharedNormalizerRef(s_instance);
}

}  // namespace vexo
