// OSCPatternMatch.h: the OSC 1.0 address-pattern matcher, applied to a whole method name: "?" one
// character, "*" any run of characters ("/" included), "[...]" one character of a set ("!" first
// negates, "a-z" a range, "-" last an ordinary member), "{a,b}" one of literal alternatives, and
// a backslash that makes the next character ordinary. Case-sensitive.
//
// The matcher follows every way through the pattern at once, one test character at a time, so its
// cost is bounded by the pattern length times the test length, whatever the pattern holds.
#ifndef VEXO_OSC_OSCPATTERNMATCH_H
#define VEXO_OSC_OSCPATTERNMATCH_H

#include "app/osc/OSCTimeTag.h"

namespace vexo {

// The longest pattern PatternMatch compares: a packet cannot hold a longer address.
constexpr uint32 kOSCMaxPatternLength = 2048;

// PatternMatch: whether test matches pattern (both NUL-terminated). An empty test is matched only
// by a pattern of "*" characters. A malformed construct (a "[" or "{" without its end, a "]" or
// "}" outside one) matches nothing and is logged at level 3, once per call, when the comparison
// reaches it with test characters left; a trailing backslash matches nothing silently. A pattern
// longer than kOSCMaxPatternLength matches nothing (logged at level 3).
bool PatternMatch(const char* pattern, const char* test);

// OSCPatternMatcher: one pattern prepared once and compared with many names (a dispatch tries
// every method name). Each Matches call behaves as PatternMatch, logging included. About 6 KB:
// meant to live on the stack for one dispatch.
class OSCPatternMatcher {
 public:
  // pattern (not copied) outlives the matcher.
  explicit OSCPatternMatcher(const char* pattern);
  OSCPatternMatcher(const OSCPatternMatcher&) = delete;
  OSCPatternMatcher& operator=(const OSCPatternMatcher&) = delete;

  bool Matches(const char* test);

 private:
  void Build();
  void LogMalformed(uint32 at);
  struct PositionSet;
  void AddClosed(PositionSet& set, uint32 p, bool inputLeft);
  int32 Step(uint32 p, char ch) const;

  const char* _pattern;
  uint32 _length;
  bool _tooLong;
  uint32 _starsFrom;  // the pattern from here on is all "*"
  bool _logged;       // a malformed construct was logged in this Matches call
  uint8 _kind[kOSCMaxPatternLength + 1];
  uint16 _target[kOSCMaxPatternLength + 1];  // the position after consuming one character
};

// DoesPatternContainWildCardCharacters: whether string holds any of "*", "[", "{", "?", "]", "}".
bool DoesPatternContainWildCardCharacters(const char* string);

}  // namespace vexo

#endif
