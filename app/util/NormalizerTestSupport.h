// NormalizerTestSupport.h: helpers for the normalizer tests of this folder only.
#ifndef VEXO_UTIL_NORMALIZERTESTSUPPORT_H
#define VEXO_UTIL_NORMALIZERTESTSUPPORT_H

#include <string>

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "app/util/NormalizerText.h"

namespace vexo {
namespace normtest {

// The shown text, or a marker naming the type when the result is not a string.
inline std::string Show(const IControlPointValueNormalizer& n, const ControlPointValue& raw) {
  const ControlPointValue v = n.NormalizeValue(raw);
  if (v.GetType() != CPV_TYPE_STRING) return "<type " + std::to_string(v.GetType()) + ">";
  return v.GetString().Cstr();
}
inline std::string Show(const ControlPointValueNormalizerRef& n, const ControlPointValue& raw) {
  return Show(*n, raw);
}

// The raw value typed text parses to.
inline ControlPointValue Parse(const IControlPointValueNormalizer& n, const char* text) {
  return n.DenormalizeValue(MakeStringValue(text));
}
inline ControlPointValue Parse(const ControlPointValueNormalizerRef& n, const char* text) {
  return Parse(*n, text);
}

// The text the shown text of "unset" and of non-string answers compares to.
constexpr const char* kUnsetShown = "<type 0>";

}  // namespace normtest
}  // namespace vexo

#endif
