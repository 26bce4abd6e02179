// ControlPointsTestSupport.h: helpers for the tests of this folder only.
#ifndef VEXO_CONTROLPOINTS_CONTROLPOINTSTESTSUPPORT_H
#define VEXO_CONTROLPOINTS_CONTROLPOINTSTESTSUPPORT_H

#include "app/controlpoints/AddressProtocolTranslator.h"
#include "app/controlpoints/ControlPointAddress.h"
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"

namespace vexo {
namespace testing {

// Makes a translator the process-wide default for one scope and puts the previous one back, so
// that tests which need keyword text do not leak it into others.
class ScopedDefaultTranslator {
 public:
  explicit ScopedDefaultTranslator(const IAddressProtocolTranslator* t)
      : _previous(ControlPointAddress::_defaultTranslator) {
    ControlPointAddress::_defaultTranslator = t;
  }
  ~ScopedDefaultTranslator() { ControlPointAddress::_defaultTranslator = _previous; }
  ScopedDefaultTranslator(const ScopedDefaultTranslator&) = delete;
  ScopedDefaultTranslator& operator=(const ScopedDefaultTranslator&) = delete;

 private:
  const IAddressProtocolTranslator* _previous;
};

// The frames' keyword translator, built once for the test program.
inline const KZ700AddressProtocolTranslator& KeywordTranslator() {
  static const KZ700AddressProtocolTranslator translator;
  return translator;
}

// Tokens used throughout the tests.
constexpr int16 kMaster = -123, kFadeTime = -121, kInput = -114, kAux = -112, kTapeloom = -104;
constexpr int16 kLevel = -94, kMute = -91, kEQ = -84, kDeck = -75, kPosition = -65;
constexpr int16 kType = -38, kFrequency = -37, kQ = -36;

}  // namespace testing
}  // namespace vexo

#endif
