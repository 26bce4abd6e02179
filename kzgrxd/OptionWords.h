// OptionWords.h: the start-up words a daemon (cued, mixerd) turns into bits of its option word.
// Each word that is present sets or clears its bit and logs its line at warning level; the
// compression word is not looked at while batch sending is switched off, since compression only
// matters for batches.
#ifndef KZGRXD_OPTIONWORDS_H
#define KZGRXD_OPTIONWORDS_H

#include <cstddef>

#include "korvel/message/Message.h"

namespace kzgrxd {

struct OptionWordFlag {
  const char* word;
  korvel::uint32 bit;
  bool set;
  const char* line;
};

// ApplyOptionWords: returns optionWord with the flags of the words present in args applied in
// table order. compressionBit is skipped when the word "disablebatchsend" is present.
korvel::uint32 ApplyOptionWords(const korvel::Message& args, const OptionWordFlag* flags,
                                size_t count, korvel::uint32 optionWord,
                                korvel::uint32 compressionBit);

template <size_t N>
korvel::uint32 ApplyOptionWords(const korvel::Message& args, const OptionWordFlag (&flags)[N],
                                korvel::uint32 optionWord, korvel::uint32 compressionBit) {
  return ApplyOptionWords(args, flags, N, optionWord, compressionBit);
}

}  // namespace kzgrxd

#endif
