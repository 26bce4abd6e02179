// StringTokenizer.h: splits a text into the tokens between separator characters.
#ifndef KORVEL_UTIL_STRINGTOKENIZER_H
#define KORVEL_UTIL_STRINGTOKENIZER_H

#include "korvel/util/KorvelSupport.h"

namespace korvel {

// StringTokenizer: walks a text and yields its tokens, the maximal runs of characters that are
// not separators, where a separator is any character of a given set. Runs of separators count as
// one, and separators at either end of the text yield no empty token, so an empty text (or one
// of separators only) yields none.
//
// The tokenizer works on its own copy of the text and the separators, made at construction; the
// caller's texts need not outlive it. When that copy cannot be allocated the out-of-memory line
// is logged and the tokenizer yields no tokens.
//
// Not copyable, not locked: one thread uses it at a time.
class StringTokenizer {
 public:
  // StringTokenizer: tokens of text (null = empty) separated by any character of separators
  // (null or empty = the default ", \t").
  explicit StringTokenizer(const char* text, const char* separators = ", \t");
  ~StringTokenizer();
  StringTokenizer(const StringTokenizer&) = delete;
  StringTokenizer& operator=(const StringTokenizer&) = delete;

  // GetNextToken: the next token, NUL-terminated, or null when no token is left. The pointer
  // points into the tokenizer's copy and stays valid until the tokenizer is destroyed.
  const char* GetNextToken();
  const char* operator()() { return GetNextToken(); }

  // GetRemainderOfString: the rest of the text after the last token taken, with its leading
  // separators skipped and its inner and trailing ones kept; "" when nothing is left (never
  // null). It does not consume anything: GetNextToken goes on from the same place. Valid until
  // the next GetNextToken call or the tokenizer's destruction.
  const char* GetRemainderOfString() const;

 private:
  bool IsSeparator(char c) const;

  char* copy_;              // the text, its NUL, the separators, their NUL; owned (TryMalloc)
  const char* separators_;  // inside copy_
  char* next_;              // where the search for the next token starts; null after a failed copy
};

}  // namespace korvel

#endif
