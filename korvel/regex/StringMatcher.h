// StringMatcher.h: one name matched against one pattern, and the pooled queue of matchers that
// holds a path pattern split into clauses.
//
// The pattern language, used for every name match in the library:
//  - a simple (wildcard) pattern is translated into an anchored POSIX extended expression: '*' is
//    any run of characters, '?' any one character, ',' separates alternatives, '.' is literal, a
//    backslash makes the next character literal, and brackets, parentheses, braces, '+', '^',
//    '$', '|' keep their POSIX meaning;
//  - a simple pattern "<min-max>" is a numeric range, matched by the leading decimal number of a
//    name ("<-9>" is 0 to 9, "<7->" has no upper limit); "\<" at the start makes '<' literal;
//  - a leading '~' negates a simple pattern;
//  - a non-simple pattern is a raw POSIX extended expression, unanchored and untranslated.
// Patterns reach the server from clients, and the C library's regcomp and regexec can spend
// seconds (or exhaust memory) on some short expressions, so compiled patterns are bounded: at most
// kMaxPatternLength characters; repetition counts of at most kMaxRepetitionCount, whose nesting
// expands the expression to at most kMaxExpandedAtoms atoms; at most kMaxUnboundedRepetitions
// unbounded repetitions ('*', '+', "{m,}") and kMaxRepeatedGroups repeated groups, counted
// expanded; groups nested at most kMaxGroupDepth deep; no two repetition operators in a row; no
// back-references. A pattern beyond these bounds is refused like one that does not compile.
//
// A matcher is changed by one thread at a time (the thread of its owner); Match only reads it, so
// a matcher that nobody changes may be matched from several threads.
#ifndef KORVEL_REGEX_STRINGMATCHER_H
#define KORVEL_REGEX_STRINGMATCHER_H

#include <regex.h>

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/ObjectPool.h"
#include "korvel/util/Queue.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace korvel {

class StringMatcher : public RefCountable {
 public:
  // Bounds on patterns that get compiled (see the file comment).
  static constexpr uint32 kMaxPatternLength = 4096;
  static constexpr uint32 kMaxRepetitionCount = 1000;
  static constexpr uint32 kMaxExpandedAtoms = 100000;
  static constexpr uint32 kMaxUnboundedRepetitions = 100;
  static constexpr uint32 kMaxRepeatedGroups = 8;
  static constexpr uint32 kMaxGroupDepth = 64;

  // An empty matcher: nothing compiled, no range, not negated; it matches nothing.
  StringMatcher();
  // A matcher on which SetPattern(pattern, isSimple) was called; its result is not reported.
  explicit StringMatcher(const String& pattern, bool isSimple = true);
  ~StringMatcher() override;

  StringMatcher(const StringMatcher&) = delete;
  StringMatcher& operator=(const StringMatcher&) = delete;

  // SetPattern: replaces the matcher's state by pattern (simple or raw, see the file comment).
  // Returns 0, or -1 when the expression does not compile or is beyond the bounds; the matcher
  // then holds nothing and Match returns the negate flag of the new pattern.
  status_t SetPattern(const String& pattern, bool isSimple = true);

  // Match: whether str (not null) matches, inverted for a negated pattern.
  bool Match(const char* str) const;

  // The pattern exactly as passed to SetPattern, a leading '~' included.
  const String& GetPattern() const { return _pattern; }
  // Whether the pattern as passed holds a wildcard token (HasRegexTokens).
  bool HasRegexTokens() const { return _hasRegexTokens; }
  bool IsNegate() const { return _negate; }
  bool IsValid() const { return _regExpValid; }
  // The range bounds; GetRangeMin() == 0xFFFFFFFF means the pattern is no range.
  uint32 GetRangeMin() const { return _rangeMin; }
  uint32 GetRangeMax() const { return _rangeMax; }
  bool IsRange() const { return _rangeMin != kNoValue; }

 private:
  static constexpr uint32 kNoValue = 0xFFFFFFFF;

  void FreeRegex();

  bool _regExpValid;
  bool _negate;
  String _pattern;
  bool _hasRegexTokens;
  regex_t _regExp;
  uint32 _rangeMin;
  uint32 _rangeMax;
};
using StringMatcherRef = Ref<StringMatcher>;

// CheckRegexBounds: 0 when the extended expression ere stays within the bounds of StringMatcher
// (all but the length bound, which applies to the pattern as passed to SetPattern), else -1.
status_t CheckRegexBounds(const char* ere);

// StringMatcherQueue: the matchers of a split path pattern, item i for clause i; a null item
// matches any name. Shared by reference so that several users can hold one split pattern.
class StringMatcherQueue : public Queue<StringMatcherRef>, public RefCountable {
 public:
  StringMatcherQueue() = default;
};
using StringMatcherQueueRef = Ref<StringMatcherQueue>;

// The process-wide pools (at most 100 idle objects each). A recycled matcher keeps its pattern and
// compiled expression until its next SetPattern; a recycled queue is emptied, which returns its
// matchers to their pool.
ObjectPool<StringMatcher>& GetStringMatcherPool();
ObjectPool<StringMatcherQueue>& GetStringMatcherQueuePool();

}  // namespace korvel

#endif
