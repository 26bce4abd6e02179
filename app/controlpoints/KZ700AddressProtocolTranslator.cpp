/*
 * Translates between keyword tokens and their words. Printing indexes the table directly by token,
 * while parsing goes through a hash table of lower-case words that the constructor builds from the
 * same table, so both directions agree.
 */
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"

namespace vexo {

// The position is the value: "Level" at index 34 is token 34 - 128 = -94. Each gap needs its
// nullptr, or all keywords behind it would move to other tokens.
const char* const _kztokens[kNumKZTokens] = {
    // -128 to -121: prefixes that stand in front of an address of another kind
    "Minimum", "Maximum", "Analog", "Set", "Average", "Master", "WaitTime", "FadeTime",
    // -120 to -116
    nullptr, nullptr, nullptr, nullptr, nullptr,
    // -115 to -103
    "System", "Input", "Output", "Aux", "VGroup", "Bus", "Sonoplot", "TimeCode", "Automation",
    "Frame", "AMBR", "Tapeloom", "PageGroup",
    // -102 to -96
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // -95 to -80
    "Config", "Level", "Trim", "Solo", "Mute", "Invert", "Pan", "Meter", "Clip", "EffectPre",
    "Isolate", "EQ", "Dynamics", "Assign", "Trajectory", "Label",
    // -79 to -68
    "Select", "Reverb", "EarlyReflection", "Listen", "Deck", "Drive", "Loopback", "Count",
    "Phantom", "LowLevel", "Script", "Command",
    // -67 to -66
    nullptr, nullptr,
    // -65 to -50
    "Position", "PositionPercent", "Repetitions", "Duration", "Offset", "Scale", "Divergence",
    "Rotation", "Rate", "X", "Y", "Z", "Delay", "Timeout", "Active", "Next",
    // -49 to -34
    "A", "B", "ID", "Index", "Size", "Hold", "TickTime", "TickPeriod", "Enable", "Channel",
    "BandEnable", "Type", "Frequency", "Q", "Threshold", "AttackTime",
    // -33 to -18
    "ReleaseTime", "Ratio", "OutputGain", "DSP", "Memory", "Link", "ControlLag", "MixPoints",
    "Temperature", "Voltage", "Checksum", "Damping", "DeltaMax", "ShapeFactor", "Attenuation",
    "CueList",
    // -17 to -6
    "CueEntry", "Cue", "SubcueEntry", "Subcue", "Server", "Subscription", "Path", "Media", "Track",
    "Status", "Recording", "Patch",
    // -5 to -2
    nullptr, nullptr, nullptr, nullptr,
    // -1
    "Unknown"};

KZ700AddressProtocolTranslator::KZ700AddressProtocolTranslator() : _valid(true) {
  for (uint32 i = 0; i < kNumKZTokens; i++) {
    if (_kztokens[i] == nullptr) continue;
    const korvel::String lower = korvel::String(_kztokens[i]).ToLowerCase();
    // The index is made signed before 128 is taken off, as it is unsigned. A failed entry only
    // clears _valid; the loop goes on, so the remaining words still parse.
    if (lower.Length() == 0 ||
        _lowerCaseToToken.Put(lower, static_cast<int16>(static_cast<int32>(i) - 128)) !=
            korvel::B_NO_ERROR) {
      _valid = false;
    }
  }
}

status_t KZ700AddressProtocolTranslator::ConvertTokenToString(int16 token,
                                                              korvel::String& out) const {
  // This check must come before the table access: it keeps token + 128 within 0 to 127.
  if (token < -128 || token > -1) return korvel::B_ERROR;
  const char* keyword = _kztokens[token + 128];
  if (keyword == nullptr) return korvel::B_ERROR;
  return out.SetCstr(keyword);
}

status_t KZ700AddressProtocolTranslator::ConvertStringToToken(const korvel::String& text,
                                                              int16& out) const {
  // The text is lowered in the same way as the stored keys, which is what makes case irrelevant.
  return _lowerCaseToToken.GetValue(text.ToLowerCase(), out);
}

}  // namespace vexo
