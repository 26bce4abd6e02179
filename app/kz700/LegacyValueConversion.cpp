/*
 * Translates parameter values between the system's typed control-point values and the units the
 * frames carry, with a kind choosing the formula. Going out, EncodeInt32 computes an int32 for all
 * but three kinds, which ConvertValueToLegacy handles itself because they carry an int64, a string
 * or a message. Coming back, ConvertValueFromLegacy reads the int32 once and applies the kind's
 * reverse formula, which cannot restore what rounding or clamping removed. Small switch functions
 * translate the axis and category selectors, giving -1 or Unknown for anything without a
 * counterpart.
 */
#include "app/kz700/LegacyValueConversion.h"

#include <cstdint>

#include "app/controlpoints/KZTokens.h"
#include "app/kz700/FaderLaw.h"

namespace vexo {

namespace {

using K = LegacyValueKind;

// Indexed by the enum's numeric value, so the order must match the enumerators. The assertion
// below compares the counts alone; two swapped names would still compile.
constexpr const char* kKindNames[] = {
    "LegacySwitch",
    "LegacyInvertedSwitch",
    "LegacyInteger",
    "LegacyIdOrNone",
    "LegacyOneBasedIndex",
    "LegacyFaderLevel",
    "LegacyDynamicsLevel",
    "LegacyMeter",
    "LegacyDynamicsMeter",
    "LegacyTenths",
    "LegacyHundredths",
    "LegacyThousandths",
    "LegacyFiftieths",
    "LegacyFiveHundredths",
    "LegacyEQGain",
    "LegacyPan",
    "LegacyHalfFrequency",
    "LegacyPositiveTenThousandths",
    "LegacyOffsetTenThousandths",
    "LegacyAnalogScale",
    "LegacyRepetitions",
    "LegacyPositionPercent",
    "LegacyDurationTicks",
    "LegacyPositionTicks",
    "LegacyInt64",
    "LegacyText",
    "LegacyMessageRef",
    "LegacyBusPosition",
    "LegacyTrajectoryPan",
    "LegacyPercentFloor",
    "LegacyReverbType",
};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) ==
                  static_cast<size_t>(K::NumLegacyValueKinds),
              "every kind has a name");

// Frames' identifiers: 16383 means none, 16382 means not known yet.
constexpr int32 kLegacyNoId = 16383;
constexpr int32 kLegacyUnsetId = 16382;

// Callers widen to int64 before they add a bias, so INT32_MAX + 3 arrives here intact and is
// clamped instead of overflowing.
int32 SaturateToInt32(int64 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(v);
}

// The truncation the bus position takes, saturated like RoundToLegacyInt.
int32 TruncToLegacyInt(double x) {
  // Both bounds are tested before the cast, because casting a double outside the int32 range is
  // undefined. Truncation goes toward zero, so 32000.9 gives 32000.
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return (x == x) ? static_cast<int32>(x) : 0;  // NaN gives 0
}

// round(scale * v) after the sum v + offset has been rounded to single precision, as the frames'
// offset encodings do; 0 when the sum is not above 0 (NaN included).
int32 OffsetEncode(float v, double offset, double scale) {
  // The rounding to float costs small steps: floats near 10000 lie 1/1024 apart, so with offset
  // 10000 an input of 0.0001 gives the same code as 0, 100000000.
  const double sum = static_cast<double>(v) + offset;
  if (!(sum > 0.0)) return 0;
  const float s = static_cast<float>(sum);
  return RoundToLegacyInt(static_cast<double>(s) * scale);
}

void StoreFloat(ControlPointValue& out, double x) { out.SetFloat(static_cast<float>(x)); }

void StoreInt32(ControlPointValue& out, int32 n) { out.SetInt32(n); }

// The int32 that the frames take for value under kind, for every kind whose legacy type is int32.
int32 EncodeInt32(K kind, const ControlPointValue& value) {
  const float f = value.GetFloat();
  const double v = f;
  switch (kind) {
    case K::LegacySwitch:
      return value.GetBool() ? 1 : 0;
    case K::LegacyInvertedSwitch:
      return value.GetBool() ? 0 : 1;
    case K::LegacyInteger:
      return value.GetInt32();
    case K::LegacyIdOrNone: {
      // The type is checked here because GetInt32 would substitute 0 for a value of another type,
      // and 0 would go out as an identifier.
      const int32 id = (value.GetType() == CPV_TYPE_INT32) ? value.GetInt32() : -1;
      return (id < 0) ? kLegacyNoId : id;
    }
    case K::LegacyOneBasedIndex: {
      const int64 n = static_cast<int64>(value.GetInt32()) + 1;
      return (n <= 0) ? 0 : SaturateToInt32(n);
    }
    case K::LegacyFaderLevel:
    case K::LegacyDynamicsLevel:
    case K::LegacyDynamicsMeter:
      return SaturateToInt32(ConvertDBtoMM(f, false));
    case K::LegacyMeter:
      return RoundToLegacyInt(v + 90.0);
    case K::LegacyTenths:
      return RoundToLegacyInt(v * 10.0);
    case K::LegacyHundredths:
      return RoundToLegacyInt(v * 100.0);
    case K::LegacyThousandths:
      return RoundToLegacyInt(v * 1000.0);
    case K::LegacyFiftieths:
      return RoundToLegacyInt(v * 50.0);
    case K::LegacyFiveHundredths:
      return RoundToLegacyInt(v * 500.0);
    case K::LegacyEQGain:
      return RoundToLegacyInt((v + 20.0) * 10.0);
    case K::LegacyPan:
      return RoundToLegacyInt(v * 630.0 + 630.0);
    case K::LegacyHalfFrequency:
      // Rounding comes first and the integer division then drops the remainder toward zero: 1001
      // gives 500 and -3 gives -1.
      return RoundToLegacyInt(v) / 2;
    case K::LegacyPositiveTenThousandths:
      return (v > 0.0) ? RoundToLegacyInt(v * 10000.0) : 0;
    case K::LegacyOffsetTenThousandths:
      return OffsetEncode(f, 10000.0, 10000.0);
    case K::LegacyAnalogScale:
      return OffsetEncode(f, 2048.0, 2048.0);
    case K::LegacyRepetitions:
      // Codes 0 to 2 are reserved, so positive values start at 3: 0.5 gives 5000 + 3. The sum is
      // formed in int64 because the rounded value may already be INT32_MAX.
      if (v > 0.0) return SaturateToInt32(static_cast<int64>(RoundToLegacyInt(v * 10000.0)) + 3);
      if (v == 0.0) return 1;
      // Everything at or below -2 shares code 2; values between -2 and 0, and NaN, fall through to
      // 0.
      if (v <= -2.0) return 2;
      return 0;
    case K::LegacyPositionPercent:
      // Code 0 is kept for negative input and NaN, so position 0 becomes 1 and 0.5 becomes 5001.
      if (v >= 0.0) return SaturateToInt32(static_cast<int64>(RoundToLegacyInt(v * 10000.0)) + 1);
      return 0;
    case K::LegacyDurationTicks: {
      const int32 t = value.GetInt32();
      // 100 * 9.375 = 937.5 rounds to 938, and the bias of 3 past the reserved codes makes 941.
      if (t > 0) return SaturateToInt32(static_cast<int64>(RoundToLegacyInt(t * 9.375)) + 3);
      if (t == 0) return 1;
      // Only exactly -2 maps to 2 here, unlike LegacyRepetitions; -5 gives 0.
      if (t == -2) return 2;
      return 0;
    }
    case K::LegacyPositionTicks: {
      const int32 t = value.GetInt32();
      if (t >= 0) return SaturateToInt32(static_cast<int64>(RoundToLegacyInt(t * 9.375)) + 1);
      return 0;
    }
    case K::LegacyBusPosition: {
      // The halves are ORed unmasked, as the frames expect; in range each fits 16 bits.
      const korvel::Point& p = value.GetPoint();
      // Each coordinate is shifted by 1000 and counted in steps of 1/32, x in the upper half: the
      // point (0, 0) gives 32000 in both, 2097184000 together. Coordinates from -1000 to just
      // under 1048 fit. The halves are unsigned so that the shift into the top bit is well
      // defined.
      const uint32 hx = static_cast<uint32>(TruncToLegacyInt((p.x() + 1000.0) * 32.0));
      const uint32 hy = static_cast<uint32>(TruncToLegacyInt((p.y() + 1000.0) * 32.0));
      return static_cast<int32>((hx << 16) | hy);
    }
    case K::LegacyTrajectoryPan: {
      const double sum = v + 1.0;
      const double s = (sum > 0.0) ? static_cast<double>(static_cast<float>(sum)) : 0.0;
      return RoundToLegacyInt(s * 0.5 * 10000.0);
    }
    case K::LegacyPercentFloor: {
      const int32 n = RoundToLegacyInt(v * 100.0);
      return (n < 0) ? 0 : n;
    }
    case K::LegacyReverbType: {
      const int16 token = static_cast<int16>(value.GetInt32() & 0xFFFF);
      if (token == kz::Reverb) return 1;
      if (token == kz::EarlyReflection) return 2;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

const char* GetLegacyValueKindName(LegacyValueKind kind) {
  const size_t i = static_cast<size_t>(kind);
  return (i < static_cast<size_t>(K::NumLegacyValueKinds)) ? kKindNames[i] : "?";
}

int32 RoundToLegacyInt(double x) {
  // Conversions to an integer truncate toward zero; the range is checked first since a value
  // beyond it (or NaN, which fails both tests) makes the conversion undefined.
  if (x >= 0.0) return (x + 0.5 >= 2147483647.0) ? INT32_MAX : static_cast<int32>(x + 0.5);
  // The negative side mirrors the positive one: -2.5 gives 0.5 + 2.5 = 3, which is truncated and
  // negated to -3.
  if (x < 0.0) return (0.5 - x >= 2147483648.0) ? INT32_MIN : -static_cast<int32>(0.5 - x);
  return 0;
}

void ConvertValueToLegacy(LegacyValueKind kind, const ControlPointValue* value,
                          ControlPointValue* legacyValue) {
  if (value == nullptr || legacyValue == nullptr) return;
  switch (kind) {
    case K::LegacyInt64: {
      const int64 n = value->GetInt64();
      legacyValue->SetInt64(n);
      return;
    }
    case K::LegacyText:
      // SetString copes with the two being one value; a copy that fails leaves an empty string,
      // which the frames take as a cleared text.
      (void)legacyValue->SetString(value->GetString());
      return;
    case K::LegacyMessageRef: {
      // Held in a local first: the two may be one value.
      const korvel::MessageRef m = value->GetMessage();
      legacyValue->SetMessage(m);
      return;
    }
    default:
      // EncodeInt32 has finished reading before the store changes the type, which lets both
      // pointers name one value.
      StoreInt32(*legacyValue, EncodeInt32(kind, *value));
      return;
  }
}

void ConvertValueFromLegacy(LegacyValueKind kind, const ControlPointValue* legacyValue,
                            ControlPointValue* value) {
  if (legacyValue == nullptr || value == nullptr) return;
  // Copied before out is written, since the two may be one value. A value of another type reads as
  // 0 and is converted as such, so LegacyEQGain gives -20.
  const int32 n = legacyValue->GetInt32();
  const double d = n;
  ControlPointValue& out = *value;
  switch (kind) {
    case K::LegacySwitch:
      out.SetBool(n != 0);
      return;
    case K::LegacyInvertedSwitch:
      out.SetBool(n == 0);
      return;
    case K::LegacyInteger:
      StoreInt32(out, n);
      return;
    case K::LegacyIdOrNone:
      if (n == kLegacyUnsetId) {
        out.ChangeType(CPV_TYPE_UNSET);
      } else {
        StoreInt32(out, (n == kLegacyNoId) ? -1 : n);
      }
      return;
    case K::LegacyOneBasedIndex:
      StoreInt32(out, SaturateToInt32(static_cast<int64>(n) - 1));
      return;
    case K::LegacyFaderLevel:
      // The flag separates the two level kinds: position 1240 comes back as 10 dB here and as 20
      // dB for LegacyDynamicsLevel.
      StoreFloat(out, ConvertMMtoDB(n, true));
      return;
    case K::LegacyDynamicsLevel:
      StoreFloat(out, ConvertMMtoDB(n, false));
      return;
    case K::LegacyMeter:
    // The dynamics meter goes out through the fader law but comes back by the plain offset of 90,
    // so 70 gives -20.
    case K::LegacyDynamicsMeter:
      StoreFloat(out, d - 90.0);
      return;
    case K::LegacyTenths:
      StoreFloat(out, d / 10.0);
      return;
    case K::LegacyHundredths:
    case K::LegacyPercentFloor:
      StoreFloat(out, d / 100.0);
      return;
    case K::LegacyThousandths:
      StoreFloat(out, d / 1000.0);
      return;
    case K::LegacyFiftieths:
      StoreFloat(out, d / 50.0);
      return;
    case K::LegacyFiveHundredths:
      StoreFloat(out, d / 500.0);
      return;
    case K::LegacyEQGain:
      StoreFloat(out, d / 10.0 - 20.0);
      return;
    case K::LegacyPan:
      StoreFloat(out, (d - 630.0) / 630.0);
      return;
    case K::LegacyHalfFrequency:
      StoreFloat(out, d * 2.0);
      return;
    case K::LegacyPositiveTenThousandths:
      StoreFloat(out, d / 10000.0);
      return;
    case K::LegacyOffsetTenThousandths:
      StoreFloat(out, d / 10000.0 - 10000.0);
      return;
    case K::LegacyAnalogScale:
      StoreFloat(out, d / 2048.0 - 2048.0);
      return;
    case K::LegacyRepetitions:
      StoreFloat(out, (n == 0) ? -1.0 : (n == 1) ? 0.0 : (d - 3.0) / 10000.0);
      return;
    case K::LegacyPositionPercent:
      StoreFloat(out, (n == 0) ? -1.0 : (d - 1.0) / 10000.0);
      return;
    case K::LegacyDurationTicks:
      // Codes 0 and 1 are decoded by themselves. For 941 the bias is removed before the division:
      // 938 / 9.375 = 100.05, rounded to 100.
      StoreInt32(out, (n == 0) ? -1 : (n == 1) ? 0 : RoundToLegacyInt((d - 3.0) / 9.375));
      return;
    case K::LegacyPositionTicks:
      StoreInt32(out, (n > 0) ? RoundToLegacyInt((d - 1.0) / 9.375) : -1);
      return;
    case K::LegacyInt64: {
      const int64 v = legacyValue->GetInt64();
      out.SetInt64(v);
      return;
    }
    case K::LegacyText:
      (void)out.SetString(legacyValue->GetString());
      return;
    case K::LegacyMessageRef: {
      const korvel::MessageRef m = legacyValue->GetMessage();
      out.SetMessage(m);
      return;
    }
    case K::LegacyBusPosition: {
      // Unsigned, so the right shift brings in zeros: -1 splits into two halves of 65535, each
      // 65535 / 32 - 1000 = 1047.96875.
      const uint32 u = static_cast<uint32>(n);
      const double x = static_cast<double>(u >> 16) / 32.0 - 1000.0;
      const double y = static_cast<double>(u & 0xFFFF) / 32.0 - 1000.0;
      out.SetPoint(korvel::Point(static_cast<float>(x), static_cast<float>(y)));
      return;
    }
    case K::LegacyTrajectoryPan:
      StoreFloat(out, d * 2.0 / 10000.0 - 1.0);
      return;
    case K::LegacyReverbType:
      StoreInt32(out, (n == 1) ? kz::Reverb : (n == 2) ? kz::EarlyReflection : kz::Unknown);
      return;
    // A number outside the enum leaves value as it was, whereas ConvertValueToLegacy stores 0 for
    // it.
    default:
      return;
  }
}

int AxisToLegacy(int16 token) {
  switch (token) {
    case kz::X:
      return 0;
    case kz::Y:
      return 1;
    case kz::Z:
      return 2;
    default:
      return -1;
  }
}

int16 AxisFromLegacy(int code) {
  switch (code) {
    case 0:
      return kz::X;
    case 1:
      return kz::Y;
    case 2:
      return kz::Z;
    default:
      return kz::Unknown;
  }
}

// Must stay the inverse of CategoryFromLegacy; a category added to one switch needs adding to the
// other.
int CategoryToLegacy(int16 token) {
  switch (token) {
    case kz::Input:
      return 14;
    case kz::Bus:
      return 30;
    case kz::Output:
      return 38;
    case kz::Aux:
      return 45;
    default:
      return -1;
  }
}

int16 CategoryFromLegacy(int code) {
  switch (code) {
    case 14:
      return kz::Input;
    case 30:
      return kz::Bus;
    case 38:
      return kz::Output;
    case 45:
      return kz::Aux;
    default:
      return kz::Unknown;
  }
}

}  // namespace vexo
