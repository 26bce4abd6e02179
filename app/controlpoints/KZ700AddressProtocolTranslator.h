// KZ700AddressProtocolTranslator.h: the frames' keyword table and the translator over it. The
// tokens travel in flattened addresses and are stored in project and layout files, so the table
// never changes: token = position - 128.
#ifndef VEXO_CONTROLPOINTS_KZ700ADDRESSPROTOCOLTRANSLATOR_H
#define VEXO_CONTROLPOINTS_KZ700ADDRESSPROTOCOLTRANSLATOR_H

#include "app/controlpoints/AddressProtocolTranslator.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

// Number of entries of the keyword table; entry i names token i - 128, or is null.
constexpr uint32 kNumKZTokens = 128;

// The keyword of each token as stored (used for printing); null where a token has none.
extern const char* const _kztokens[kNumKZTokens];

// Looks keywords up ignoring case; prints them as stored. Read-only after construction, so it
// may be shared by every thread.
class KZ700AddressProtocolTranslator : public IAddressProtocolTranslator {
 public:
  // Fills the lookup table from _kztokens. When memory runs out (logged) the table stays
  // partial and IsValid() is false; words not in it then do not parse.
  KZ700AddressProtocolTranslator();

  bool IsValid() const { return _valid; }

  // 0 and the keyword for a token in -128 to -1 that has one; -1 otherwise (indices and
  // unused tokens print as numbers).
  status_t ConvertTokenToString(int16 token, korvel::String& out) const override;

  // 0 and the token whose keyword equals text ignoring case ('lev' does not match "Level");
  // non-zero when no keyword matches.
  status_t ConvertStringToToken(const korvel::String& text, int16& out) const override;

 private:
  korvel::Hashtable<korvel::String, int16> _lowerCaseToToken;
  bool _valid;
};

}  // namespace vexo

#endif
