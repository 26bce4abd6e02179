// AddressProtocolTranslator.h: the interface through which the keyword tokens of an address
// become words and back, and the shared text form of a whole address built on it.
#ifndef VEXO_CONTROLPOINTS_ADDRESSPROTOCOLTRANSLATOR_H
#define VEXO_CONTROLPOINTS_ADDRESSPROTOCOLTRANSLATOR_H

#include "app/controlpoints/ControlPointAddress.h"

namespace vexo {

// Translators are read-only after construction; every operation may run on any thread.
class IAddressProtocolTranslator {
 public:
  virtual ~IAddressProtocolTranslator() = default;

  // Sets out to the token's keyword and returns 0, or returns -1 with out unchanged when the
  // translator has no word for the token.
  virtual status_t ConvertTokenToString(int16 token, korvel::String& out) const = 0;

  // Sets out to the token whose keyword is text and returns 0; non-zero when there is none.
  virtual status_t ConvertStringToToken(const korvel::String& text, int16& out) const = 0;

  // The text form: the significant slots joined by one blank, each as its keyword or, when the
  // translator has none, as a decimal number (plus 1 when userFriendly). The all-zero address
  // gives the empty text. Never fails.
  virtual korvel::String ConvertAddressToString(bool userFriendly,
                                                const ControlPointAddress& address) const;

  // Parses words separated by commas, blanks and tabs (up to eight; later words are ignored):
  // a keyword gives its token, a word starting with a digit or '-' its decimal value (minus 1
  // when userFriendly, kept to 16 bits). Any other word fails with -1 and address unchanged;
  // on success address holds the slots, zeros after them, flag 0.
  virtual status_t ConvertStringToAddress(bool userFriendly, const korvel::String& text,
                                          ControlPointAddress& address) const;
};

// A translator that knows no keywords: every slot prints as a number and only numbers parse.
class NullAddressProtocolTranslator : public IAddressProtocolTranslator {
 public:
  status_t ConvertTokenToString(int16 token, korvel::String& out) const override;
  status_t ConvertStringToToken(const korvel::String& text, int16& out) const override;
};

}  // namespace vexo

#endif
