#include "app/osc/OSCPatternMatch.h"

#include <cstring>

#include "korvel/system/Log.h"

namespace vexo {

namespace {

// What a pattern position does when the comparison stands on it. Positions inside a bracket
// expression, the brace delimiters and escaped characters are never stood on.
enum PositionKind : uint8 {
  kLiteral,      // consumes the equal character
  kAnyOne,       // "?"
  kStar,         // "*": consumes any character and stays, or steps on without consuming
  kBracket,      // "[": consumes a member character; target is after the "]"
  kBraceOpen,    // "{": steps into every alternative without consuming; target is the "}"
  kEscape,       // backslash: consumes the next pattern character
  kAlternative,  // a character of a brace alternative
  kEnd,          // the end of the pattern
  kDead,         // a malformed construct: matches nothing
};

constexpr uint32 kMaxStates = kOSCMaxPatternLength + 1;

bool BracketHas(const char* p, uint32 open, uint32 close, unsigned char ch) {
  uint32 i = open + 1;
  bool negate = false;
  if (i < close && p[i] == '!') {
    negate = true;
    i++;
  }
  bool found = false;
  while (i < close && !found) {
    const unsigned char lo = static_cast<unsigned char>(p[i]);
    if (i + 2 < close && p[i + 1] == '-') {
      const unsigned char hi = static_cast<unsigned char>(p[i + 2]);
      found = (ch >= lo && ch <= hi);
      i += 3;
    } else {
      found = (ch == lo);
      i++;
    }
  }
  return found != negate;
}

}  // namespace

// A set of positions: a list for the walk and bits for membership.
struct OSCPatternMatcher::PositionSet {
  uint32 count;
  uint16 list[kMaxStates];
  uint64 bits[(kMaxStates + 63) / 64];

  void Clear() {
    for (uint32 i = 0; i < count; i++) bits[list[i] >> 6] &= ~(1ULL << (list[i] & 63));
    count = 0;
  }
  bool Insert(uint32 p) {
    const uint64 bit = 1ULL << (p & 63);
    if (bits[p >> 6] & bit) return false;
    bits[p >> 6] |= bit;
    list[count++] = static_cast<uint16>(p);
    return true;
  }
};

OSCPatternMatcher::OSCPatternMatcher(const char* pattern) : _pattern(pattern), _logged(false) {
  const size_t length = std::strlen(pattern);
  _tooLong = (length > kOSCMaxPatternLength);
  _length = _tooLong ? 0 : static_cast<uint32>(length);
  _starsFrom = _length;
  while (_starsFrom > 0 && pattern[_starsFrom - 1] == '*') _starsFrom--;
  if (!_tooLong) Build();
}

void OSCPatternMatcher::Build() {
  const char* p = _pattern;
  const uint32 n = _length;
  uint32 i = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '*') {
      _kind[i] = kStar;
      _target[i] = static_cast<uint16>(i);
      i++;
    } else if (c == '?') {
      _kind[i] = kAnyOne;
      _target[i] = static_cast<uint16>(i + 1);
      i++;
    } else if (c == '[' || c == '{') {
      const char* close = std::strchr(p + i + 1, (c == '[') ? ']' : '}');
      if (close == nullptr) {
        _kind[i] = kDead;
        return;  // nothing after an unusable position is reachable
      }
      const uint32 j = static_cast<uint32>(close - p);
      if (c == '[') {
        _kind[i] = kBracket;
        _target[i] = static_cast<uint16>(j + 1);
      } else {
        _kind[i] = kBraceOpen;
        _target[i] = static_cast<uint16>(j);
        for (uint32 q = i + 1; q < j; q++) {
          if (p[q] == ',') continue;
          _kind[q] = kAlternative;
          const bool last = (p[q + 1] == ',') || (p[q + 1] == '}');
          _target[q] = static_cast<uint16>(last ? j + 1 : q + 1);
        }
      }
      i = j + 1;
    } else if (c == ']' || c == '}') {
      _kind[i] = kDead;
      return;
    } else if (c == '\\') {
      if (i + 1 >= n) {
        _kind[i] = kDead;
        return;
      }
      _kind[i] = kEscape;
      _target[i] = static_cast<uint16>(i + 2);
      i += 2;
    } else {
      _kind[i] = kLiteral;
      _target[i] = static_cast<uint16>(i + 1);
      i++;
    }
  }
  _kind[n] = kEnd;
}

void OSCPatternMatcher::LogMalformed(uint32 at) {
  if (_logged) return;
  _logged = true;
  const char c = _pattern[at];
  const char* rest = _pattern + at;
  if (c == '[' || c == '{') {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Unterminated %c in pattern \".../%s/...\"\n", c,
                    rest);
  } else if (c == ']' || c == '}') {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Spurious %c in pattern \".../%s/...\"\n", c, rest);
  }
}

// Adds p and every position reachable from it without consuming a character. Brace alternatives
// are entered only while test characters are left: at the end of the test a brace cannot match.
void OSCPatternMatcher::AddClosed(PositionSet& set, uint32 p, bool inputLeft) {
  if (!set.Insert(p)) return;
  uint32 done = set.count - 1;
  while (done < set.count) {
    const uint32 q = set.list[done++];
    switch (_kind[q]) {
      case kStar:
        set.Insert(q + 1);
        break;
      case kBraceOpen: {
        if (!inputLeft) break;
        const uint32 close = _target[q];
        uint32 begin = q + 1;
        for (uint32 r = q + 1; r <= close; r++) {
          const char c = _pattern[r];
          if (c != ',' && c != '}') continue;
          set.Insert((r == begin) ? close + 1 : begin);  // an empty alternative steps past "}"
          begin = r + 1;
        }
        break;
      }
      case kDead:
        if (inputLeft) LogMalformed(q);
        break;
      default:
        break;
    }
  }
}

// The position after consuming ch at p, or -1 when p cannot consume it.
int32 OSCPatternMatcher::Step(uint32 p, char ch) const {
  switch (_kind[p]) {
    case kLiteral:
    case kAlternative:
      return (_pattern[p] == ch) ? _target[p] : -1;
    case kAnyOne:
    case kStar:
      return _target[p];
    case kBracket:
      return BracketHas(_pattern, p, _target[p] - 1u, static_cast<unsigned char>(ch)) ? _target[p]
                                                                                      : -1;
    case kEscape:
      return (_pattern[p + 1] == ch) ? _target[p] : -1;
    default:
      return -1;
  }
}

bool OSCPatternMatcher::Matches(const char* test) {
  if (_tooLong) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                    "OSC pattern of %zu characters is too long to match (at most %u).\n",
                    std::strlen(_pattern), kOSCMaxPatternLength);
    return false;
  }
  _logged = false;
  // Only the first _length + 1 entries of each set are ever touched.
  PositionSet sets[2];
  for (PositionSet& s : sets) {
    s.count = 0;
    std::memset(s.bits, 0, sizeof(uint64) * ((_length + 64) / 64));
  }
  PositionSet* cur = &sets[0];
  PositionSet* next = &sets[1];
  AddClosed(*cur, 0, *test != '\0');
  for (const char* t = test; *t != '\0'; t++) {
    next->Clear();
    const bool inputLeft = (t[1] != '\0');
    for (uint32 i = 0; i < cur->count; i++) {
      const int32 to = Step(cur->list[i], *t);
      if (to >= 0) AddClosed(*next, static_cast<uint32>(to), inputLeft);
    }
    PositionSet* swap = cur;
    cur = next;
    next = swap;
    if (cur->count == 0) return false;
  }
  for (uint32 i = 0; i < cur->count; i++) {
    const uint32 p = cur->list[i];
    if (p >= _starsFrom && (_kind[p] == kStar || _kind[p] == kEnd)) return true;
  }
  return false;
}

bool PatternMatch(const char* pattern, const char* test) {
  OSCPatternMatcher matcher(pattern);
  return matcher.Matches(test);
}

bool DoesPatternContainWildCardCharacters(const char* string) {
  return std::strpbrk(string, "*[{?]}") != nullptr;
}

}  // namespace vexo
