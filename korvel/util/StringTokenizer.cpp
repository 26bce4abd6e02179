/*
 * Cuts a text into tokens inside one heap block that holds a copy of the text followed by a copy
 * of the separators. The constructor fills the block; GetNextToken then moves next_ forward
 * through it and overwrites the separator that ends a token with a NUL. A failed allocation leaves
 * next_ null, which both readers test first.
 */
#include "korvel/util/StringTokenizer.h"

#include <cstring>

namespace korvel {

StringTokenizer::StringTokenizer(const char* text, const char* separators)
    : copy_(nullptr), separators_(""), next_(nullptr) {
  if (text == nullptr) text = "";
  if (separators == nullptr || separators[0] == '\0') separators = ", \t";
  const size_t textLength = std::strlen(text);
  const size_t separatorsLength = std::strlen(separators);
  copy_ = static_cast<char*>(TryMalloc(textLength + 1 + separatorsLength + 1));
  if (copy_ == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  std::memcpy(copy_, text, textLength + 1);
  std::memcpy(copy_ + textLength + 1, separators, separatorsLength + 1);
  separators_ = copy_ + textLength + 1;
  next_ = copy_;
}

StringTokenizer::~StringTokenizer() { TryFree(copy_); }

bool StringTokenizer::IsSeparator(char c) const {
  // strchr also finds the terminating NUL, so without the first test the end of the text would
  // count as a separator and the skipping loops would run past it.
  return c != '\0' && std::strchr(separators_, c) != nullptr;
}

const char* StringTokenizer::GetNextToken() {
  if (next_ == nullptr) return nullptr;
  while (IsSeparator(*next_)) next_++;
  if (*next_ == '\0') return nullptr;
  char* token = next_;
  while (*next_ != '\0' && !IsSeparator(*next_)) next_++;
  // The token's end is cut in the copy; the search resumes after the separator that was there.
  if (*next_ != '\0') *next_++ = '\0';
  return token;
}

const char* StringTokenizer::GetRemainderOfString() const {
  if (next_ == nullptr) return "";
  const char* p = next_;
  while (IsSeparator(*p)) p++;
  return p;
}

}  // namespace korvel
