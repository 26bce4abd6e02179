#include "app/kz700/LegacyConversion.h"

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/LegacyAddressMap.h"
#include "app/kz700/LegacyValueConversion.h"

namespace vexo {

namespace {

// The legacy address of a master switch: (6, 4, type, parameter) of the switched point.
constexpr int16 kMasterType = 6;
constexpr int16 kMasterParam = 4;
constexpr int kMasterClass = 3;

// Copies the eight slots, leaving the flag of out as it was.
void WriteSlots(const ControlPointAddress& in, ControlPointAddress& out) {
  for (uint32 i = 0; i < kControlPointAddressSlots; i++) out[i] = in[i];
}

// Fills match as the master switch of the point that inner matched.
void MakeMasterMatch(const LegacyAddressMatch& inner, const ControlPointAddress& address,
                     LegacyAddressMatch& match) {
  match.row = inner.row;
  match.address = address;
  match.kind = LegacyValueKind::LegacySwitch;
  match.valueClass = kMasterClass;
  match.length = inner.length;
}

// The legacy address (and row facts) of address, master switches included; -1 when none.
int LookUpTowardsFrames(const ControlPointAddress& address, LegacyAddressMatch& match) {
  if (address[0] != kz::Master || address[1] == kz::Tapeloom) {
    return MatchKeywordAddress(address, match);
  }
  ControlPointAddress inner = address;
  inner.ShiftValuesLeft(1);
  LegacyAddressMatch innerMatch;
  const int length = LookUpTowardsFrames(inner, innerMatch);
  if (length < 0) return -1;
  MakeMasterMatch(
      innerMatch,
      ControlPointAddress(kMasterType, kMasterParam, innerMatch.address[0], innerMatch.address[1]),
      match);
  return length;
}

// The keyword address (and row facts) of a legacy address, master switches included.
int LookUpFromFrames(const ControlPointAddress& legacyAddress, LegacyAddressMatch& match) {
  if (legacyAddress[0] != kMasterType || legacyAddress[1] != kMasterParam) {
    return MatchLegacyAddress(legacyAddress, match);
  }
  // Each level drops two slots, so nested master switches end within four levels.
  ControlPointAddress inner = legacyAddress;
  inner.ShiftValuesLeft(2);
  LegacyAddressMatch innerMatch;
  const int length = LookUpFromFrames(inner, innerMatch);
  if (length < 0) return -1;
  ControlPointAddress master = innerMatch.address;
  master.ShiftValuesRight(1);
  master[0] = kz::Master;
  MakeMasterMatch(innerMatch, master, match);
  return length;
}

}  // namespace

int ConvertToLegacy(const ControlPointAddress& address, ControlPointAddress& legacyAddress,
                    const ControlPointValue* value, ControlPointValue* legacyValue,
                    int* valueClass) {
  LegacyAddressMatch match;
  const int length = LookUpTowardsFrames(address, match);
  if (length < 0) return -1;
  if (value != nullptr && legacyValue != nullptr) {
    ConvertValueToLegacy(match.kind, value, legacyValue);
  }
  WriteSlots(match.address, legacyAddress);
  if (valueClass != nullptr) *valueClass = match.valueClass;
  return length;
}

int ConvertFromLegacy(const ControlPointAddress& legacyAddress, ControlPointAddress& address,
                      const ControlPointValue* legacyValue, ControlPointValue* value,
                      int* valueClass) {
  bool convertValue = (legacyValue != nullptr && value != nullptr);
  if (convertValue && legacyValue->GetType() == CPV_TYPE_INT32 && legacyValue->GetInt32() == -1) {
    value->ChangeType(CPV_TYPE_UNSET);
    convertValue = false;
  }
  LegacyAddressMatch match;
  const int length = LookUpFromFrames(legacyAddress, match);
  if (length < 0) return -1;
  if (convertValue) ConvertValueFromLegacy(match.kind, legacyValue, value);
  WriteSlots(match.address, address);
  if (valueClass != nullptr) *valueClass = match.valueClass;
  return length;
}

}  // namespace vexo
