// LegacyConversionTestSupport.h: helpers for the tests of the legacy conversions: addresses
// written as the frames' keyword text, and printed back in failure messages.
#ifndef VEXO_KZ700_LEGACYCONVERSIONTESTSUPPORT_H
#define VEXO_KZ700_LEGACYCONVERSIONTESTSUPPORT_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"

namespace vexo {
namespace testing {

inline const KZ700AddressProtocolTranslator& LegacyTestTranslator() {
  static const KZ700AddressProtocolTranslator translator;
  return translator;
}

// The address of a keyword text such as "Input EQ Level 3 5"; a text that does not parse fails
// the test that wrote it.
inline ControlPointAddress Addr(const char* text) {
  ControlPointAddress a;
  EXPECT_EQ(0, a.FromString(korvel::String(text), false, &LegacyTestTranslator())) << text;
  return a;
}

inline std::string Text(const ControlPointAddress& a) {
  return a.ToString(false, &LegacyTestTranslator()).Cstr();
}

// A legacy address (type, parameter, index, index, and for master switches the inner slots).
inline ControlPointAddress Legacy(int16 t, int16 p, int16 s2 = 0, int16 s3 = 0, int16 s4 = 0,
                                  int16 s5 = 0, int16 s6 = 0, int16 s7 = 0) {
  return ControlPointAddress(t, p, s2, s3, s4, s5, s6, s7);
}

}  // namespace testing

// Failure messages show addresses as keyword text with the slots as numbers beside it.
inline void PrintTo(const ControlPointAddress& a, std::ostream* os) {
  *os << "\"" << testing::Text(a) << "\" (";
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) *os << (i ? " " : "") << a[i];
  *os << ")";
}

}  // namespace vexo

#endif
