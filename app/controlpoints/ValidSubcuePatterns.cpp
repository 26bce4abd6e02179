/*
 * Expands a compact list of rows into the process-wide table that maps wildcard templates to their
 * index keys. A row is tokenized once per keyword: its slot words become an address set, which is
 * reduced to a template, and its key words become addresses. Both go through the same keyword
 * lookup, so the words in a row must match the keyword table exactly. The finished table is sorted
 * by the templates' text, and callers share one static instance that is filled on first use.
 */
#include "app/controlpoints/ValidSubcuePatterns.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "korvel/util/StringTokenizer.h"

namespace vexo {

namespace {

// One row stands for one pattern per keyword of its T list (one pattern when the list is empty):
// slots as words, where T is the row's keyword, "*" any index, "a-b" an index range and a number
// one index; the index keys are separated by ";", T replaced the same way.
struct PatternRow {
  const char* slots;
  const char* keywords;
  const char* keys;
};

// The row "T VGroup * *" has four keywords and makes four patterns; for Input it is Input VGroup *
// * with the keys (Input) and (VGroup, Index), in the order of the index slots. A row may have
// fewer keys than index slots: "AMBR Channel VGroup * * *" has three slots and two keys. The rows
// add up to the 193 of kNumValidSubcuePatterns, so a row or keyword added here must change that
// constant too.
constexpr PatternRow kRows[] = {
    {"T Level *", "Aux Bus Input Output VGroup", "T"},
    {"T Mute *", "Aux Bus Input Output VGroup", "T"},
    {"T Invert *", "Aux Bus Input Output VGroup", "T"},
    {"T Isolate *", "Aux Bus Input Output VGroup", "T"},
    {"T Solo *", "Aux Bus Input Output VGroup", "T"},
    {"T Trim *", "Aux Bus Input Output VGroup", "T"},
    {"T VGroup * *", "Aux Bus Input Output", "T;VGroup Index"},
    {"T Active Channel Set *", "Aux Bus Input Output", "T"},
    {"T Delay Enable *", "Aux Input Output", "T"},
    {"T Delay * *", "Aux Input Output", "T;T Delay"},
    {"T Listen Enable *", "Aux Input Output", "T"},
    {"Analog T Scale *", "Aux Input Output", "T"},
    {"T Dynamics AttackTime * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Hold * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics BandEnable * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Level * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Ratio * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics ReleaseTime * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Threshold * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Type * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Link Channel * *", "Aux Input Output", "T;T Dynamics"},
    {"T Dynamics Link Enable * *", "Aux Input Output", "T;T Dynamics"},
    {"T EQ Enable *", "Aux Input Output", "T"},
    {"T EQ BandEnable * *", "Aux Input Output", "T;T EQ"},
    {"T EQ Frequency * *", "Aux Input Output", "T;T EQ"},
    {"T EQ Level * *", "Aux Input Output", "T;T EQ"},
    {"T EQ Q * *", "Aux Input Output", "T;T EQ"},
    {"T EQ Type * *", "Aux Input Output", "T;T EQ"},
    {"T EQ Label * *", "Aux Input Output", "T;T EQ"},
    {"Automation Active Cue ID *", "", "Automation"},
    {"Automation Active CueEntry Index *", "", "Automation"},
    {"Automation Next CueEntry Index *", "", "Automation"},
    {"Automation Active CueList ID *", "", "Automation"},
    {"Automation TimeCode Enable *", "", "Automation"},
    {"Bus Output Level * *", "", "Bus;Output"},
    {"Analog Input Phantom Enable *", "", "Input"},
    {"Input Channel Enable *", "", "Input"},
    {"Input Pan *", "", "Input"},
    {"Input Patch *", "", "Input"},
    {"Input Assign T * *", "Enable Index", "Input;Assign"},
    {"Input Aux T * *", "EffectPre Level Pan", "Input;Aux"},
    {"Bus Position *", "", "Sonoplot Bus"},
    {"Bus Trajectory T *",
     "Divergence Duration Enable Hold Isolate ID Level Pan Position PositionPercent Rate "
     "Repetitions Rotation",
     "Sonoplot Bus"},
    {"Bus Trajectory T X *", "Scale Offset", "Sonoplot Bus"},
    {"Bus Trajectory T Y *", "Scale Offset", "Sonoplot Bus"},
    {"Bus Sonoplot T *", "A B", "Sonoplot Bus"},
    {"Sonoplot Trajectory T *", "Divergence Level Pan Rate Rotation", "Sonoplot Bus"},
    {"Sonoplot Trajectory Offset T *", "X Y", "Sonoplot Bus"},
    {"Sonoplot Trajectory Scale T *", "X Y", "Sonoplot Bus"},
    {"Script T *", "Command Label Status", "Script"},
    {"System T", "Level Trim", ""},
    {"System LowLevel FadeTime", "", ""},
    {"System LowLevel Meter Server", "", ""},
    {"T TimeCode Enable", "System Sonoplot", ""},
    {"AMBR Type *", "", "AMBR"},
    {"AMBR EarlyReflection T *", "Attenuation Frequency", "AMBR"},
    {"AMBR EarlyReflection T Config *", "Input Output", "AMBR"},
    {"AMBR Channel EarlyReflection Delay * *", "", "AMBR;AMBR Channel"},
    {"AMBR Channel EarlyReflection Level * *", "", "AMBR;AMBR Channel"},
    {"AMBR Channel Input * *", "", "AMBR;AMBR Channel"},
    {"AMBR Channel Mute * *", "", "AMBR;AMBR Channel"},
    {"AMBR Channel VGroup * * *", "", "AMBR;AMBR Channel"},
    {"AMBR Channel Delay * *", "", "AMBR;AMBR Channel"},
    {"AMBR Channel Attenuation * *", "", "AMBR;AMBR Channel"},
    {"AMBR Reverb T *", "Duration Level DeltaMax ShapeFactor", "AMBR"},
    {"AMBR Reverb T * *", "DeltaMax ShapeFactor", "AMBR;AMBR Reverb"},
    {"AMBR Reverb Damping T * 0-1", "Frequency Level", "AMBR"},
    {"AMBR Reverb Damping Type * 1", "", "AMBR"},
    {"AMBR Reverb Input Config *", "", "AMBR"},
    {"AMBR Reverb Channel Count *", "", "AMBR"},
    {"Tapeloom Media Path *", "", "Tapeloom"},
    {"Tapeloom Recording Path *", "", "Tapeloom"},
    {"Tapeloom TimeCode Enable *", "", "Tapeloom"},
    {"Tapeloom Deck T * *", "Media Status Position Hold Isolate", "Tapeloom;Tapeloom Deck"},
    {"System Label", "", ""},
    {"T Label *", "Input Output Aux VGroup Bus AMBR Tapeloom", "T"},
};

// Keyword number i is stored as i - 128, so entry 0 becomes -128 and entry 127 would be -1.
// Keywords are thus negative and indices zero or more, which lets one int16 slot hold either. Null
// entries of the table are skipped before strcmp can read them.
int16 TokenForKeyword(const char* word) {
  for (uint32 i = 0; i < kNumKZTokens; i++) {
    if (_kztokens[i] != nullptr && strcmp(_kztokens[i], word) == 0)
      return static_cast<int16>(i) - 128;
  }
  assert(false && "the pattern rows name only keywords of the keyword table");
  return 0;
}

// The value of one word of a row: T's keyword, another keyword, or a number.
int16 WordValue(const char* word, int16 t) {
  // Only the whole word "T" is replaced, so Type or Trim is looked up as it stands. For "0-1",
  // atoi stops at the dash and gives 0; the upper bound is left to ParseSlots.
  if (strcmp(word, "T") == 0) return t;
  if (word[0] >= '0' && word[0] <= '9') return static_cast<int16>(atoi(word));
  return TokenForKeyword(word);
}

status_t ParseSlots(const char* text, int16 t, IndexedBlockAddressSet& out) {
  korvel::StringTokenizer tok(text, " ");
  for (const char* word = tok(); word != nullptr; word = tok()) {
    IndexRangeSet slot;
    // A slot without a range is a wildcard, so "*" is appended as an empty set. A keyword or a
    // single number becomes a range of one value, and "0-1" the range 0 to 1.
    if (strcmp(word, "*") != 0) {
      const char* dash = strchr(word, '-');
      const int16 first = WordValue(word, t);
      const int16 last = (dash != nullptr) ? static_cast<int16>(atoi(dash + 1)) : first;
      if (slot.AddRange(IndexRange(first, last)) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    }
    if (out.GetSlots().AddTail(slot) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Empty text yields no tokens and so no keys, as for "System Label". With Input for T, "T;T EQ"
// gives the two addresses (Input) and (Input, EQ).
status_t ParseKeys(const char* text, int16 t, korvel::Queue<ControlPointAddress>& out) {
  korvel::StringTokenizer keys(text, ";");
  for (const char* key = keys(); key != nullptr; key = keys()) {
    ControlPointAddress a;
    korvel::StringTokenizer words(key, " ");
    uint32 n = 0;
    // The bound on n keeps the writes inside the address's fixed number of slots.
    for (const char* word = words(); word != nullptr && n < kControlPointAddressSlots;
         word = words()) {
      a[n++] = WordValue(word, t);
    }
    if (out.AddTail(a) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t AddPattern(const PatternRow& row, int16 t, ValidSubcuePatternTable& table) {
  IndexedBlockAddressSet pattern;
  korvel::Queue<ControlPointAddress> keys;
  IndexedBlockAddressSet templ;
  uint32 removed = 0;
  // The table is keyed by the template, not by the parsed pattern, so a range or fixed index in a
  // row ends up as a wildcard: "AMBR Reverb Damping Type * 1" is found as AMBR Reverb Damping Type
  // * *. A leading Analog is dropped as well, and the number of dropped slots is not needed here.
  if (ParseSlots(row.slots, t, pattern) != korvel::B_NO_ERROR ||
      ParseKeys(row.keys, t, keys) != korvel::B_NO_ERROR ||
      pattern.GetWildcardTemplate(templ, removed) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // Rows that reduce to the same template would end up in one entry, so they must differ in more
  // than their indices or a dropped prefix.
  return table.Put(templ, keys);
}

// The template's text as users see it with the frames' keywords, so that the order does not
// depend on which translator is installed when the table is built.
korvel::String TemplateText(const IndexedBlockAddressSet& templ) {
  korvel::String text;
  const korvel::Queue<IndexRangeSet>& slots = templ.GetSlots();
  for (uint32 i = 0; i < slots.GetNumItems(); i++) {
    if (i > 0) text += " ";
    if (slots[i].IsEmpty()) text += "*";
    for (uint32 r = 0; r < slots[i].GetNumRanges(); r++) {
      if (r > 0) text += ",";
      const int16 v = slots[i].GetRangeAt(r).first;
      // This undoes the offset of TokenForKeyword: -128 reads entry 0. Indices are printed counted
      // from 1, so a stored 0 shows as "1".
      const char* name = (v < 0) ? _kztokens[v + 128] : nullptr;
      if (name != nullptr) {
        text += name;
      } else {
        char number[16];
        snprintf(number, sizeof(number), "%i", v + 1);
        text += number;
      }
    }
  }
  return text;
}

int CompareTemplates(const IndexedBlockAddressSet& a, const IndexedBlockAddressSet& b, void*) {
  // Both temporary strings live until the end of the full expression, so the pointers from Cstr()
  // stay valid while strcmp reads them.
  const int c = strcmp(TemplateText(a).Cstr(), TemplateText(b).Cstr());
  return (c < 0) ? -1 : ((c > 0) ? 1 : 0);
}

status_t BuildTable(ValidSubcuePatternTable& table) {
  for (const PatternRow& row : kRows) {
    if (row.keywords[0] == '\0') {
      // The 0 passed for t is not used, since the rows without keywords contain no word "T".
      if (AddPattern(row, 0, table) != korvel::B_NO_ERROR) return korvel::B_ERROR;
      continue;
    }
    korvel::StringTokenizer keywords(row.keywords, " ");
    for (const char* word = keywords(); word != nullptr; word = keywords()) {
      if (AddPattern(row, TokenForKeyword(word), table) != korvel::B_NO_ERROR) {
        return korvel::B_ERROR;
      }
    }
  }
  // Sorting waits until the last row is in, because the rows are grouped by subject and not by
  // text.
  return table.SortByKey(CompareTemplates);
}

}  // namespace

const ValidSubcuePatternTable& GetAllValidSubcuePatterns() {
  static ValidSubcuePatternTable table;
  // An empty table doubles as the sign that it has not been built yet. A failed build may leave
  // some entries behind, so they are cleared; otherwise the next call would take the partial table
  // for a finished one.
  if (table.GetNumItems() == 0 && BuildTable(table) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    table.Clear();
  }
  return table;
}

}  // namespace vexo
