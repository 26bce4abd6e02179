// The text of a mixer-settings target: value, wait and fade times, disabled flag.
#include <cstdio>

#include "app/controlpoints/AddressCategories.h"
#include "app/controlpoints/KZTokens.h"
#include "app/db/MixerParameterAddressesEntry.h"
#include "app/db/MixerValueNormalizers.h"

namespace vexo {

namespace {

// The parse kind under which value texts are shown.
constexpr uint32 kValueTextParseKind = 5;

}  // namespace

// The time is left out, as an empty text, when optAddress is given but GetAddressInfo does not
// know the address formed by moving its values one slot right and putting token in slot 0. Without
// an address there is nothing to check, and the time is always shown.
korvel::String MixerParameterValueTarget::TimeString(const ControlPointAddress* optAddress,
                                                     int16 token, uint32 milliseconds,
                                                     const char* label) {
  if (optAddress != nullptr) {
    ControlPointAddress timed = *optAddress;
    timed.ShiftValuesRight(1);
    timed.SetSlot(0, token);
    if (GetAddressInfo(timed) < 0) return korvel::String();
  }
  char buf[64];
  // The leading space separates this part from whatever precedes it: 1500 ms with label "wt" gives
  // " wt=1.50s".
  snprintf(buf, sizeof(buf), " %s=%.02fs", label,
           static_cast<double>(static_cast<float>(milliseconds) / 1000.0f));
  return korvel::String(buf);
}

korvel::String MixerParameterValueTarget::ToString(const ControlPointAddress* optAddress) const {
  korvel::String times = TimeString(optAddress, kz::WaitTime, waitTime, "wt");
  times += TimeString(optAddress, kz::FadeTime, fadeTime, "ft");
  if (!enabled) times += " (DISABLED)";
  // Trimming drops the first part's leading space, so " wt=1.50s ft=0.25s" becomes " (wt=1.50s
  // ft=0.25s)".
  if (times.Length() > 0) {
    korvel::String bracketed(" (");
    bracketed += times.Trim();
    bracketed += ")";
    times = bracketed;
  }
  if (!hasValue) return times;

  korvel::String text;
  ControlPointValueNormalizerRef normalizer;
  if (optAddress != nullptr) {
    normalizer = GetMixerValueParseNormalizer(GetMixerValueCategory(*optAddress),
                                              kValueTextParseKind, false);
  }
  // The raw value text is used only when no normalizer was found. A normalizer that gives
  // something other than a string leaves the value part empty.
  if (normalizer.IsValid()) {
    const ControlPointValue shown = normalizer()->NormalizeValue(value);
    if (shown.GetType() == CPV_TYPE_STRING) text = shown.GetString();
  } else {
    text = value.ToString();
  }
  text += times;
  return text;
}

}  // namespace vexo
