/*
 * Folds a table of words into an option word one row at a time, so a later row overrides an
 * earlier one that touches the same bit.
 */
#include "kzgrxd/OptionWords.h"

#include "korvel/system/Log.h"

namespace kzgrxd {

korvel::uint32 ApplyOptionWords(const korvel::Message& args, const OptionWordFlag* flags,
                                size_t count, korvel::uint32 optionWord,
                                korvel::uint32 compressionBit) {
  const bool noBatchSend = args.HasName("disablebatchsend");
  for (size_t i = 0; i < count; ++i) {
    const OptionWordFlag& f = flags[i];
    if (!args.HasName(f.word)) continue;
    if (f.bit == compressionBit && noBatchSend) continue;
    // With optionWord 5, a clearing row for bit 4 leaves 1.
    optionWord = f.set ? (optionWord | f.bit) : (optionWord & ~f.bit);
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "%s", f.line);
  }
  return optionWord;
}

}  // namespace kzgrxd
