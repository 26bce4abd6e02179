#include "korvel/regex/StringMatcher.h"

#include <cstdlib>

#include "korvel/regex/RegexTokens.h"

namespace korvel {

namespace {

// ParseDecimal32: the number at p as strtol reads it with a 32-bit long: values beyond the 32-bit
// range read as its ends, so that every platform parses bounds and names alike.
uint32 ParseDecimal32(const char* p) {
  long long v = std::strtoll(p, nullptr, 10);
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  if (v < -0x80000000LL) v = -0x80000000LL;
  return static_cast<uint32>(static_cast<int32>(v));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// SkipBracketExpression: p points just past a '['; returns the position just past the closing
// ']' (or at the terminating NUL when there is none, which regcomp then refuses).
const char* SkipBracketExpression(const char* p) {
  if (*p == '^') p++;
  if (*p == ']') p++;  // a leading ']' is a member, not the end
  while (*p != '\0' && *p != ']') {
    if (*p == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
      char kind = p[1];
      p += 2;
      while (*p != '\0' && !(p[0] == kind && p[1] == ']')) p++;
      if (*p == '\0') return p;
      p += 2;
    } else {
      p++;
    }
  }
  return (*p == ']') ? p + 1 : p;
}

// Cost: what a piece of an expression makes regcomp build, counted with its repetitions expanded.
struct Cost {
  uint64 atoms = 0;           // characters and bracket expressions
  uint64 unbounded = 0;       // '*', '+' and "{m,}" repetitions
  uint64 repeatedGroups = 0;  // repetitions applied to a parenthesised group

  void Add(const Cost& o) {
    atoms += o.atoms;
    unbounded += o.unbounded;
    repeatedGroups += o.repeatedGroups;
  }
  void Scale(uint64 factor) {
    atoms *= factor;
    unbounded *= factor;
    repeatedGroups *= factor;
  }
  bool Exceeds() const {
    return atoms > StringMatcher::kMaxExpandedAtoms ||
           unbounded > StringMatcher::kMaxUnboundedRepetitions ||
           repeatedGroups > StringMatcher::kMaxRepeatedGroups;
  }
};

bool IsRepetitionStart(const char* p) {
  return *p == '*' || *p == '+' || *p == '?' || (*p == '{' && IsDigit(p[1]));
}

// ParseInterval: reads "{m}", "{m,}" or "{m,n}" at p; returns the position after it, or null
// when a count is above the bound. unbounded tells whether the form was "{m,}".
const char* ParseInterval(const char* p, uint64& count, bool& unbounded) {
  const char* q = p + 1;
  uint64 m = 0, n = 0;
  while (IsDigit(*q)) {
    m = m * 10 + static_cast<uint64>(*q++ - '0');
    if (m > StringMatcher::kMaxRepetitionCount) return nullptr;
  }
  n = m;
  unbounded = false;
  if (*q == ',') {
    q++;
    if (IsDigit(*q)) {
      n = 0;
      while (IsDigit(*q)) {
        n = n * 10 + static_cast<uint64>(*q++ - '0');
        if (n > StringMatcher::kMaxRepetitionCount) return nullptr;
      }
    } else {
      unbounded = true;
    }
  }
  count = (n > m) ? n : m;
  if (count == 0) count = 1;
  return (*q == '}') ? q + 1 : q;
}

}  // namespace

status_t CheckRegexBounds(const char* ere) {
  // glibc's regcomp copies an atom once per count of a repetition (nested repetitions multiply),
  // and both its compile time and the work of every match grow steeply with the unbounded
  // repetitions and, above all, with the repeated groups of an expression: about twenty
  // "(.?)*" take seconds to compile. The expression is walked once, summing each group's cost
  // with its repetitions expanded; two repetition operators in a row (undefined in POSIX) and
  // back-references are refused.
  constexpr uint32 kMaxDepth = StringMatcher::kMaxGroupDepth;
  Cost group[kMaxDepth + 1];
  uint32 depth = 0;
  Cost lastAtom;  // the cost of the atom a following repetition applies to
  bool lastWasGroup = false;
  bool lastWasRepetition = false;
  bool haveAtom = false;
  const char* p = ere;
  while (*p != '\0') {
    const char c = *p;
    if (IsRepetitionStart(p)) {
      if (lastWasRepetition) return B_ERROR;
      uint64 count = 1;
      bool unbounded = (c == '*' || c == '+');
      if (c == '{') {
        p = ParseInterval(p, count, unbounded);
        if (p == nullptr) return B_ERROR;
      } else {
        p++;
      }
      if (haveAtom) {
        // The atom is already counted once; the repetition adds the other copies.
        Cost extra = lastAtom;
        extra.Scale(count - 1);
        group[depth].Add(extra);
        lastAtom.Scale(count);
        Cost added;
        added.unbounded = unbounded ? 1 : 0;
        added.repeatedGroups = lastWasGroup ? 1 : 0;
        group[depth].Add(added);
        lastAtom.Add(added);
      }
      lastWasRepetition = true;
    } else {
      lastWasRepetition = false;
      lastWasGroup = false;
      haveAtom = true;
      lastAtom = Cost();
      lastAtom.atoms = 1;
      if (c == '\\') {
        if (IsDigit(p[1]) && p[1] != '0') return B_ERROR;  // back-reference
        p += (p[1] != '\0') ? 2 : 1;
        group[depth].Add(lastAtom);
      } else if (c == '[') {
        p = SkipBracketExpression(p + 1);
        group[depth].Add(lastAtom);
      } else if (c == '(') {
        if (depth == kMaxDepth) return B_ERROR;
        group[++depth] = Cost();
        haveAtom = false;
        p++;
      } else if (c == ')') {
        if (depth > 0) {
          lastAtom = group[depth--];
          group[depth].Add(lastAtom);
          lastWasGroup = true;
        }
        p++;
      } else if (c == '|' || c == '^' || c == '$') {
        haveAtom = false;
        p++;
      } else {
        group[depth].Add(lastAtom);
        p++;
      }
    }
    if (group[depth].Exceeds() || lastAtom.Exceeds()) return B_ERROR;
  }
  for (uint32 d = depth; d > 0; d--) group[d - 1].Add(group[d]);
  return group[0].Exceeds() ? B_ERROR : B_NO_ERROR;
}

StringMatcher::StringMatcher()
    : _regExpValid(false),
      _negate(false),
      _hasRegexTokens(false),
      _rangeMin(kNoValue),
      _rangeMax(kNoValue) {}

StringMatcher::StringMatcher(const String& pattern, bool isSimple) : StringMatcher() {
  (void)SetPattern(pattern, isSimple);
}

StringMatcher::~StringMatcher() { FreeRegex(); }

void StringMatcher::FreeRegex() {
  if (_regExpValid) {
    regfree(&_regExp);
    _regExpValid = false;
  }
}

status_t StringMatcher::SetPattern(const String& pattern, bool isSimple) {
  // The old expression goes first, so that every failure below leaves an empty matcher.
  FreeRegex();
  _rangeMin = _rangeMax = kNoValue;
  if (_pattern.SetFromString(pattern) != B_NO_ERROR) {
    _negate = false;
    _hasRegexTokens = false;
    return B_ERROR;
  }
  _hasRegexTokens = korvel::HasRegexTokens(_pattern.Cstr());

  const char* text = _pattern.Cstr();
  String translated;
  const char* toCompile = text;
  if (isSimple) {
    _negate = (text[0] == '~');
    if (_negate) text++;
  } else {
    // A raw expression has no negation; a tilde in it is an ordinary character.
    _negate = false;
  }
  if (_pattern.Length() > kMaxPatternLength) return B_ERROR;

  if (isSimple) {
    char lastChar = _pattern.CharAt(_pattern.Length() - 1);  // '\0' for the empty pattern
    const char* dash = (text[0] == '<') ? std::strchr(text + 1, '-') : nullptr;
    if (dash != nullptr && lastChar == '>') {
      _rangeMin = (text[1] == '-') ? 0 : ParseDecimal32(text + 1);
      char afterDash = dash[1];
      if (afterDash == '>') {
        _rangeMax = kNoValue;
      } else if (afterDash == '-') {
        _rangeMax = 0;
      } else {
        _rangeMax = ParseDecimal32(dash + 1);
      }
      return B_NO_ERROR;
    }
    if (text[0] == '\\' && text[1] == '<') text++;

    // Every character grows into at most two, plus the anchors.
    if (translated.EnsureBufferSize(2 * static_cast<uint32>(std::strlen(text)) + 8, true) !=
        B_NO_ERROR) {
      return B_ERROR;
    }
    translated = "^(";
    bool escaped = false;
    bool afterStar = false;  // the previous character was an unescaped '*'
    for (const char* p = text; *p != '\0'; p++) {
      char c = *p;
      if (escaped) {
        translated += c;
        escaped = false;
        continue;
      }
      const bool star = (c == '*');
      const bool repeatedStar = star && afterStar;
      afterStar = star;
      if (repeatedStar) continue;  // a run of stars means what one does: one ".*" is smaller
      switch (c) {
        case '\\':
          translated += c;
          escaped = true;
          break;
        case '*':
          translated += ".*";
          break;
        case '?':
          translated += '.';
          break;
        case ',':
          translated += '|';
          break;
        case '.':
          translated += "\\.";
          break;
        default:
          translated += c;
          break;
      }
    }
    if (escaped) translated += '\\';
    translated += ")$";
    toCompile = translated.Cstr();
  }

  if (CheckRegexBounds(toCompile) != B_NO_ERROR) return B_ERROR;
  if (regcomp(&_regExp, toCompile, REG_EXTENDED) != 0) return B_ERROR;
  _regExpValid = true;
  return B_NO_ERROR;
}

bool StringMatcher::Match(const char* str) const {
  bool matches;
  if (_rangeMin != kNoValue) {
    if (IsDigit(str[0])) {
      uint32 value = ParseDecimal32(str);
      matches = (_rangeMin <= value) && (value <= _rangeMax);
    } else {
      matches = false;
    }
  } else if (!_regExpValid) {
    matches = false;
  } else {
    matches = (regexec(&_regExp, str, 0, nullptr, 0) != REG_NOMATCH);
  }
  return _negate ? !matches : matches;
}

namespace {

void ClearMatcherQueue(StringMatcherQueue* queue, void*) { queue->Clear(); }

}  // namespace

ObjectPool<StringMatcher>& GetStringMatcherPool() {
  static ObjectPool<StringMatcher> pool;
  return pool;
}

ObjectPool<StringMatcherQueue>& GetStringMatcherQueuePool() {
  static ObjectPool<StringMatcherQueue> pool(KORVEL_DEFAULT_POOL_MAX_CACHE, ClearMatcherQueue);
  return pool;
}

}  // namespace korvel
