// The text forms of gain envelopes and envelope lists that the deck editor shows and that users
// type. Parsing is lenient: no text is refused, what does not parse gives 0 dB points at 0.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/db/TapeloomGainEnvelopeList.h"
#include "app/db/TapeloomTimeText.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;

namespace {

// Indexed by segment. On reading, only the letter right after the "@" chooses the segment; the "+"
// is passed over in the search for the first digit.
const char* const kSegmentMarks[NUM_TAPELOOM_ENVELOPE_SEGMENTS] = {"@", "@L+", "@O+"};

// "+3.0dB", "0.0dB", "-6.0dB"; "-inf" at and below the floor.
korvel::String GainText(float g) {
  // The negated comparison also sends a NaN here, since a NaN is not greater than anything.
  if (!(g > TAPELOOM_GAIN_FLOOR_DB)) return korvel::String("-inf");
  char buf[64];
  // The plus sign must be printed: GainFromText takes an unsigned "3.0dB" as -3. One decimal is
  // kept, so 3.04 reads back as 3.0.
  snprintf(buf, sizeof(buf), "%s%.01fdB", (g > 0.0f) ? "+" : "", static_cast<double>(g));
  return korvel::String(buf);
}

// The gain of the text before a point's "@": the floor for anything holding an "i" ("-inf"),
// else the number at its start, negative unless written with a "+", held within floor and
// ceiling.
float GainFromText(const korvel::String& text) {
  // Comes before strtod, which reads "inf" as well: "+inf" would otherwise be held at the ceiling
  // instead of the floor.
  if (text.ToLowerCase().IndexOf('i') >= 0) return TAPELOOM_GAIN_FLOOR_DB;
  double v = strtod(text.Cstr(), nullptr);
  // "nan" holds no "i" and would poison every level computed from the point.
  if (v != v) v = 0.0;
  // The sign is settled before the clamp: "20" becomes -20, while clamping first would turn it
  // into 10 and then -10.
  if (v > 0.0 && text.IndexOf('+') < 0) v = -v;
  if (v < TAPELOOM_GAIN_FLOOR_DB) v = TAPELOOM_GAIN_FLOOR_DB;
  if (v > TAPELOOM_GAIN_CEILING_DB) v = TAPELOOM_GAIN_CEILING_DB;
  return static_cast<float>(v);
}

}  // namespace

const korvel::String& TapeloomGainEnvelope::GetLeftGroupingCharForEnvelopeType(uint8 type) {
  static const korvel::String kLooping("[");
  static const korvel::String kOther("(");
  return (type == TAPELOOM_ENVELOPE_TYPE_LOOPING) ? kLooping : kOther;
}

const korvel::String& TapeloomGainEnvelope::GetRightGroupingCharForEnvelopeType(uint8 type) {
  static const korvel::String kLooping("]");
  static const korvel::String kOther(")");
  return (type == TAPELOOM_ENVELOPE_TYPE_LOOPING) ? kLooping : kOther;
}

// Prints what FromString can read back. A simple gain of a looping envelope stands bare, and any
// other type gets round brackets, because FromString tells the type by round brackets alone.
korvel::String TapeloomGainEnvelope::ToString(int32 timeFormat) const {
  float g = 0.0f;
  if (IsSimpleGain(false, &g)) {
    const korvel::String text = GainText(g);
    if (_type == TAPELOOM_ENVELOPE_TYPE_LOOPING) return text;
    korvel::String enclosed("(");
    enclosed += text;
    enclosed += ")";
    return enclosed;
  }
  korvel::String text = GetLeftGroupingCharForEnvelopeType(_type);
  bool first = true;
  for (uint32 s = 0; s < NUM_TAPELOOM_ENVELOPE_SEGMENTS; s++) {
    const TapeloomGainPointArray& pts = _segments[s].sorted;
    for (uint32 i = 0; i < pts.GetNumItems(); i++) {
      if (!first) text += ", ";
      first = false;
      text += GainText(pts[i].gain);
      text += kSegmentMarks[s];
      text += TapeloomTimeToString(pts[i].position, timeFormat);
    }
  }
  text += GetRightGroupingCharForEnvelopeType(_type);
  return text;
}

// Collects the points in local lists, one per segment, and hands them over with the type at the
// end, so a failure before SetPointsFromLists leaves the envelope as it was.
status_t TapeloomGainEnvelope::FromString(const korvel::String& text, int32 timeFormat) {
  // One round bracket anywhere decides, even next to square ones; text without brackets is
  // looping.
  const uint8 type = (text.IndexOf('(') >= 0 || text.IndexOf(')') >= 0)
                         ? TAPELOOM_ENVELOPE_TYPE_ABSOLUTE
                         : TAPELOOM_ENVELOPE_TYPE_LOOPING;
  korvel::String cleaned;
  if (cleaned.EnsureBufferSize(text.Length() + 1, false) != B_NO_ERROR) return B_ERROR;
  for (uint32 i = 0; i < text.Length(); i++) {
    const char c = text[i];
    if (c != '(' && c != ')' && c != '[' && c != ']') cleaned += c;
  }
  cleaned = cleaned.Trim();

  TapeloomGainPointArray lists[NUM_TAPELOOM_ENVELOPE_SEGMENTS];
  // Spaces split too, so "-6dB @ 00:00:01.00000" gives three points at 0: -6, then 0 from the lone
  // "@", then 0 from the bare time. The last one stays, and the clearing at the end removes it.
  korvel::StringTokenizer tokens(cleaned.Cstr(), ", ");
  for (const char* t = tokens.GetNextToken(); t != nullptr; t = tokens.GetNextToken()) {
    const korvel::String token = korvel::String(t).Trim();
    const int32 at = token.IndexOf('@');
    uint32 segment = 0;
    TapeloomGainPoint point;
    korvel::String gainText = token;
    if (at >= 0) {
      const char mark = token[static_cast<uint32>(at) + 1];
      if (mark == 'L' || mark == 'l') {
        segment = 1;
      } else if (mark == 'O' || mark == 'o') {
        segment = 2;
      }
      // Skips the segment letter, the "+" and also a minus, so "@-00:00:01.00000" means one second
      // after the start. Without a digit the time text is empty.
      uint32 digit = static_cast<uint32>(at);
      while (digit < token.Length() && !isdigit(static_cast<unsigned char>(token[digit]))) digit++;
      // A time that fails to parse or is not above 0 leaves the point at its default position.
      int64 position = 0;
      if (TapeloomTimeFromString(korvel::String(token.Cstr() + digit), timeFormat, position) ==
              B_NO_ERROR &&
          position > 0) {
        point.position = position;
      }
      // Cuts the gain off before the "@", since the "+" of "@L+" would make GainFromText read
      // "20dB@L+..." as positive.
      if (gainText.SetFromString(token, 0, static_cast<uint32>(at)) != B_NO_ERROR) return B_ERROR;
    }
    point.gain = GainFromText(gainText);
    if (lists[segment].AddTail(point) != B_NO_ERROR) return B_ERROR;
  }
  if (SetPointsFromLists(type, lists) != B_NO_ERROR) return B_ERROR;
  // A lone 0 dB point at 0 is dropped, so "0.0dB" and "abc" leave no points, as in a new envelope.
  // The type just set stays: "(0.0dB)" is still absolute.
  float g = 0.0f;
  if (IsSimpleGain(false, &g) && g == 0.0f) ClearPoints();
  return B_NO_ERROR;
}

korvel::String TapeloomGainEnvelopeList::ToString(int32 timeFormat) const {
  korvel::String text;
  for (uint32 i = 0; i < GetNumItems(); i++) {
    // A null item leaves no trace in the text: three items with a null in the middle read back as
    // two.
    const TapeloomGainEnvelopeRef& env = (*this)[i];
    if (!env.IsValid()) continue;
    if (text.HasChars()) text += ", ";
    text += env->ToString(timeFormat);
  }
  if (text.IsEmpty()) text = "0.0dB";
  return text;
}

status_t TapeloomGainEnvelopeList::FromString(const korvel::String& text, int32 timeFormat,
                                              uint8 defaultType) {
  Clear();
  // Separators inside brackets belong to one envelope: they become '$' until the envelope's
  // token is cut out, then spaces again (so a typed '$' acts as a space).
  korvel::String marked;
  if (marked.EnsureBufferSize(text.Length() + 1, false) != B_NO_ERROR) return B_ERROR;
  // Both bracket kinds share one count and need not match. After a surplus closing bracket the
  // count is negative, which also joins what follows: "-1dB) -2 -3" is one envelope.
  int32 depth = 0;
  for (uint32 i = 0; i < text.Length(); i++) {
    const char c = text[i];
    if (c == '(' || c == '[') depth++;
    if (c == ')' || c == ']') depth--;
    // Tabs are replaced as well and come back as spaces, which the envelope's own FromString
    // splits at, unlike tabs.
    marked += (depth != 0 && (c == ',' || c == ' ' || c == '\t')) ? '$' : c;
  }
  korvel::StringTokenizer tokens(marked.Cstr(), ", \t");
  for (const char* t = tokens.GetNextToken(); t != nullptr; t = tokens.GetNextToken()) {
    korvel::String token(t);
    (void)token.Replace('$', ' ');
    TapeloomGainEnvelope* env = korvel::TryNew<TapeloomGainEnvelope>();
    // Holds the new envelope from the start, so it is released on each failure path below.
    const TapeloomGainEnvelopeRef ref(env);
    // Replacing '$' by a space keeps the length, so a different length means that the copy of the
    // token is incomplete.
    if (env == nullptr || token.Length() != strlen(t) ||
        env->FromString(token, timeFormat) != B_NO_ERROR || AddTail(ref) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
  }
  // Only the first envelope is looked at. With type 0, "0dB -3" makes the first one absolute,
  // while "-6dB" stays looping because it has a point.
  if (defaultType != TAPELOOM_ENVELOPE_TYPE_LOOPING &&
      (IsEmpty() || !Head().IsValid() || Head()->IsDefault())) {
    // The null placeholder lets an empty list share the path below that fills a null first item.
    if (IsEmpty() && AddTail(TapeloomGainEnvelopeRef()) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return B_ERROR;
    }
    if (!Head().IsValid()) {
      TapeloomGainEnvelope* env = korvel::TryNew<TapeloomGainEnvelope>();
      if (env == nullptr) {
        KORVEL_WARN_OUT_OF_MEMORY;
        return B_ERROR;
      }
      Head().SetRef(env);
    }
    Head()->SetType(defaultType);
  }
  return B_NO_ERROR;
}

}  // namespace vexo
