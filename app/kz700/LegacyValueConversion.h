// LegacyValueConversion.h: the value conversions between control-point values and the values the
// frames take and report in their own units (fader positions, offset tenths, ticks, identifiers
// with reserved codes, 64-bit integers, strings, messages), and the translations of the selector
// slots of legacy addresses. Pure functions: no state, no locking, no allocation beyond what a
// string or message payload needs.
#ifndef VEXO_KZ700_LEGACYVALUECONVERSION_H
#define VEXO_KZ700_LEGACYVALUECONVERSION_H

#include "app/controlpoints/ControlPointValue.h"

namespace vexo {

// One kind per way a parameter's value travels. Each row of the legacy address map names one.
enum class LegacyValueKind : uint8 {
  LegacySwitch,
  LegacyInvertedSwitch,
  LegacyInteger,
  LegacyIdOrNone,
  LegacyOneBasedIndex,
  LegacyFaderLevel,
  LegacyDynamicsLevel,
  LegacyMeter,
  LegacyDynamicsMeter,
  LegacyTenths,
  LegacyHundredths,
  LegacyThousandths,
  LegacyFiftieths,
  LegacyFiveHundredths,
  LegacyEQGain,
  LegacyPan,
  LegacyHalfFrequency,
  LegacyPositiveTenThousandths,
  LegacyOffsetTenThousandths,
  LegacyAnalogScale,
  LegacyRepetitions,
  LegacyPositionPercent,
  LegacyDurationTicks,
  LegacyPositionTicks,
  LegacyInt64,
  LegacyText,
  LegacyMessageRef,
  LegacyBusPosition,
  LegacyTrajectoryPan,
  LegacyPercentFloor,
  LegacyReverbType,
  NumLegacyValueKinds
};

// The kind's name as written above ("LegacyFaderLevel"), or "?" for a number outside them.
const char* GetLegacyValueKindName(LegacyValueKind kind);

// ConvertValueToLegacy: value (in the system's units) to legacyValue (in the frames' units).
// The legacy value takes the kind's legacy type: int32, except int64 for LegacyInt64, string for
// LegacyText and message for LegacyMessageRef (shared by reference, not copied). A value of
// another type than the kind reads is never refused: the kind converts its substitute instead
// (-1.0 for a float, 0 for an int32 but -1 for LegacyIdOrNone, false, 0, the empty string, the
// empty message, the point (0, 0)). Numbers beyond the int32 range saturate and NaN converts as
// 0 (the fader law sends NaN as the bottom). Does nothing when either pointer is null; the two
// may point to one value.
void ConvertValueToLegacy(LegacyValueKind kind, const ControlPointValue* value,
                          ControlPointValue* legacyValue);

// ConvertValueFromLegacy: legacyValue (as a frame reported it) to value. The value takes the
// type the kind produces: float for the scaled kinds, bool for the switches, a point for
// LegacyBusPosition, int64, string or message for their kinds (the message shared), int32 for
// the others; LegacyIdOrNone makes it unset for the legacy 16382. Integer kinds read a legacy
// value that is not an int32 as 0. Does nothing when either pointer is null.
void ConvertValueFromLegacy(LegacyValueKind kind, const ControlPointValue* legacyValue,
                            ControlPointValue* value);

// AxisToLegacy: the keyword X, Y or Z to 0, 1 or 2; any other slot value gives -1.
int AxisToLegacy(int16 token);

// AxisFromLegacy: 0, 1 or 2 to the keyword X, Y or Z; any other number gives Unknown.
int16 AxisFromLegacy(int code);

// CategoryToLegacy: the channel category keyword Input, Bus, Output or Aux to the frames'
// category code 14, 30, 38 or 45; any other slot value gives -1.
int CategoryToLegacy(int16 token);

// CategoryFromLegacy: the code 14, 30, 38 or 45 to Input, Bus, Output or Aux; any other code
// gives Unknown.
int16 CategoryFromLegacy(int code);

// RoundToLegacyInt: x rounded half away from zero, saturated to the int32 range; NaN gives 0.
int32 RoundToLegacyInt(double x);

}  // namespace vexo

#endif
