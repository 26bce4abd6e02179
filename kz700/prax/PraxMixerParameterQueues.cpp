/*
 * Gives a stored mixer-parameter value its copy, move, comparison and text handling: plain numbers
 * beside one heap text that belongs to a single target. Both constructors start from the member
 * defaults, where the text is null, and hand over to the assignments. A copy takes its text
 * through SetText, while a move swaps the two pointers.
 */
#include "kz700/prax/PraxMixerParameterQueues.h"

#include <cstring>
#include <utility>

#include "korvel/util/KorvelSupport.h"

namespace prax {

namespace {

// A copy of text from the accounting routine, or null (with the out-of-memory line).
char* CopyText(const char* text) {
  const size_t length = std::strlen(text);
  // The strict bound leaves room for the terminator: length + 1 never exceeds the limit. This
  // refusal logs nothing.
  if (length >= korvel::KORVEL_ALLOC_MAX_SIZE) return nullptr;
  char* copy = static_cast<char*>(korvel::korvelAlloc(static_cast<uint32>(length + 1), false));
  if (copy == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

MixerParameterValueTarget::MixerParameterValueTarget(const MixerParameterValueTarget& rhs) {
  *this = rhs;
}

MixerParameterValueTarget::MixerParameterValueTarget(MixerParameterValueTarget&& rhs) noexcept {
  *this = std::move(rhs);
}

MixerParameterValueTarget::~MixerParameterValueTarget() { korvel::korvelFree(text_); }

void MixerParameterValueTarget::CopyNumbers(const MixerParameterValueTarget& rhs) {
  kind = rhs.kind;
  category = rhs.category;
  waitTime = rhs.waitTime;
  fadeTime = rhs.fadeTime;
  rawValue = rhs.rawValue;
}

MixerParameterValueTarget& MixerParameterValueTarget::operator=(
    const MixerParameterValueTarget& rhs) {
  if (this == &rhs) return *this;
  CopyNumbers(rhs);
  SetText(rhs.text_);
  return *this;
}

MixerParameterValueTarget& MixerParameterValueTarget::operator=(
    MixerParameterValueTarget&& rhs) noexcept {
  if (this == &rhs) return *this;
  CopyNumbers(rhs);
  // The replaced text now belongs to rhs, whose destructor or next SetText frees it.
  std::swap(text_, rhs.text_);
  return *this;
}

bool MixerParameterValueTarget::operator==(const MixerParameterValueTarget& rhs) const {
  if ((waitTime != rhs.waitTime) || (fadeTime != rhs.fadeTime)) return false;
  if ((text_ == nullptr) != (rhs.text_ == nullptr)) return false;
  if (text_ == nullptr) return rawValue == rhs.rawValue;
  return std::strcmp(text_, rhs.text_) == 0;
}

int MixerParameterValueTarget::SetText(const char* text) {
  // Catches null over null as well as the target's own text.
  if (text == text_) return 0;
  char* copy = nullptr;
  if (text != nullptr) {
    // Copying before freeing keeps the old text on failure and lets text point inside it.
    copy = CopyText(text);
    if (copy == nullptr) return -1;
  }
  korvel::korvelFree(text_);
  text_ = copy;
  return 0;
}

}  // namespace prax
