// WordTokenizer.h: walks a text and yields the pieces between separator characters. Runs of
// separators and separators at either end yield no empty pieces; an empty text yields none.
// Unlike korvel::StringTokenizer it works on the caller's text without copying it, so it cannot
// run out of memory: address and value parsing never mistakes a failed copy for an empty text.
#ifndef VEXO_CONTROLPOINTS_WORDTOKENIZER_H
#define VEXO_CONTROLPOINTS_WORDTOKENIZER_H

#include <cstring>

#include "korvel/util/KorvelSupport.h"

namespace vexo {

class WordTokenizer {
 public:
  // Neither text nor separators is copied: both must outlive the tokenizer. A null text yields
  // nothing.
  WordTokenizer(const char* text, const char* separators)
      : _next(text ? text : ""), _separators(separators) {}

  // Points start at the next piece and sets length to its number of characters; false at the
  // end. Nothing is copied, so the walk cannot fail.
  bool GetNextWord(const char*& start, korvel::uint32& length) {
    while (*_next != '\0' && IsSeparator(*_next)) _next++;
    if (*_next == '\0') return false;
    start = _next;
    while (*_next != '\0' && !IsSeparator(*_next)) _next++;
    length = static_cast<korvel::uint32>(_next - start);
    return true;
  }

 private:
  bool IsSeparator(char c) const { return std::strchr(_separators, c) != nullptr; }

  const char* _next;
  const char* _separators;
};

}  // namespace vexo

#endif
