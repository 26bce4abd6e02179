/*
 * Checks the conversions in both directions, mostly through tables that pair a kind and an input
 * with the expected result, run by one loop per direction. The outgoing table covers ordinary
 * values, reserved codes, substitutes for input of the wrong type, NaN and saturation; the
 * incoming table covers the return path, which does not always restore what was sent. Separate
 * tests cover the int64, text and message kinds, one value used as both input and output, null
 * pointers, the selector translations and the rounding function.
 */
#include "app/kz700/LegacyValueConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "app/controlpoints/KZTokens.h"

namespace vexo {
namespace {

using K = LegacyValueKind;

// Builds a point value in a single expression, so that the case tables below can hold points
// inline.
ControlPointValue Point(float x, float y) {
  ControlPointValue v;
  v.SetPoint(korvel::Point(x, y));
  return v;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LegacyValueConversion, ValuesGoToTheFramesAsTheirInt32) {
  struct Case {
    K kind;
    ControlPointValue value;
    int32 legacy;
  };
  // Rows for one kind step through its branches. LegacyTenths, for instance, has 2.25 * 10 = 22.5
  // rounded away from zero to 23 and its mirror -23, saturation at both ends for 1e30 and -1e30,
  // and 0 for NaN. A fader value given as a string is encoded as the substitute -1 dB, hence 736
  // and not the 760 of 0 dB. LegacyAnalogScale takes 0 to 2048 * 2048 = 4194304.
  const Case cases[] = {
      {K::LegacySwitch, MakeBoolValue(true), 1},
      {K::LegacySwitch, MakeBoolValue(false), 0},
      {K::LegacySwitch, MakeInt32Value(1), 0},  // not a bool: false
      {K::LegacyInvertedSwitch, MakeBoolValue(true), 0},
      {K::LegacyInvertedSwitch, MakeBoolValue(false), 1},
      {K::LegacyInteger, MakeInt32Value(-7), -7},
      {K::LegacyInteger, MakeFloatValue(7.0f), 0},
      {K::LegacyIdOrNone, MakeInt32Value(12), 12},
      {K::LegacyIdOrNone, MakeInt32Value(-1), 16383},
      {K::LegacyIdOrNone, MakeInt32Value(-9), 16383},
      {K::LegacyIdOrNone, MakeFloatValue(12.0f), 16383},  // not an int32: -1
      {K::LegacyOneBasedIndex, MakeInt32Value(4), 5},
      {K::LegacyOneBasedIndex, MakeInt32Value(-1), 0},
      {K::LegacyOneBasedIndex, MakeInt32Value(-5), 0},
      {K::LegacyOneBasedIndex, MakeInt32Value(INT32_MAX), INT32_MAX},
      {K::LegacyFaderLevel, MakeFloatValue(0.0f), 760},
      {K::LegacyFaderLevel, MakeFloatValue(20.0f), 1240},
      {K::LegacyFaderLevel, MakeStringValue("0"), 736},  // not a float: -1 dB
      {K::LegacyFaderLevel, MakeFloatValue(kNaN), 0},
      {K::LegacyFaderLevel, MakeFloatValue(kInf), INT32_MAX},
      {K::LegacyDynamicsLevel, MakeFloatValue(-10.0f), 520},
      {K::LegacyDynamicsMeter, MakeFloatValue(0.0f), 760},
      {K::LegacyMeter, MakeFloatValue(-20.0f), 70},
      {K::LegacyMeter, MakeFloatValue(-0.5f), 90},  // half away from zero: 89.5 gives 90
      {K::LegacyTenths, MakeFloatValue(2.25f), 23},
      {K::LegacyTenths, MakeFloatValue(-2.25f), -23},
      {K::LegacyTenths, MakeFloatValue(1e30f), INT32_MAX},
      {K::LegacyTenths, MakeFloatValue(-1e30f), INT32_MIN},
      {K::LegacyTenths, MakeFloatValue(kNaN), 0},
      {K::LegacyHundredths, MakeFloatValue(0.5f), 50},
      {K::LegacyThousandths, MakeFloatValue(1.5f), 1500},
      {K::LegacyFiftieths, MakeFloatValue(12.0f), 600},
      {K::LegacyFiveHundredths, MakeFloatValue(0.25f), 125},
      {K::LegacyEQGain, MakeFloatValue(6.0f), 260},
      {K::LegacyEQGain, MakeFloatValue(-20.0f), 0},
      {K::LegacyPan, MakeFloatValue(-1.0f), 0},
      {K::LegacyPan, MakeFloatValue(0.0f), 630},
      {K::LegacyPan, MakeFloatValue(1.0f), 1260},
      {K::LegacyHalfFrequency, MakeFloatValue(1001.0f), 500},
      {K::LegacyHalfFrequency, MakeFloatValue(-3.0f), -1},
      {K::LegacyPositiveTenThousandths, MakeFloatValue(0.5f), 5000},
      {K::LegacyPositiveTenThousandths, MakeFloatValue(-1.0f), 0},
      {K::LegacyOffsetTenThousandths, MakeFloatValue(0.0f), 100000000},
      {K::LegacyOffsetTenThousandths, MakeFloatValue(1.0f), 100010000},
      {K::LegacyOffsetTenThousandths, MakeFloatValue(-10000.0f), 0},
      {K::LegacyOffsetTenThousandths, MakeFloatValue(kNaN), 0},
      {K::LegacyAnalogScale, MakeFloatValue(0.0f), 4194304},
      {K::LegacyAnalogScale, MakeFloatValue(-3000.0f), 0},
      {K::LegacyRepetitions, MakeFloatValue(0.5f), 5003},
      {K::LegacyRepetitions, MakeFloatValue(0.0f), 1},
      {K::LegacyRepetitions, MakeFloatValue(-1.0f), 0},
      {K::LegacyRepetitions, MakeFloatValue(-2.0f), 2},
      {K::LegacyRepetitions, MakeFloatValue(-7.0f), 2},
      {K::LegacyRepetitions, MakeFloatValue(1e30f), INT32_MAX},
      {K::LegacyPositionPercent, MakeFloatValue(0.5f), 5001},
      {K::LegacyPositionPercent, MakeFloatValue(0.0f), 1},
      {K::LegacyPositionPercent, MakeFloatValue(-0.1f), 0},
      {K::LegacyDurationTicks, MakeInt32Value(100), 941},
      {K::LegacyDurationTicks, MakeInt32Value(0), 1},
      {K::LegacyDurationTicks, MakeInt32Value(-2), 2},
      {K::LegacyDurationTicks, MakeInt32Value(-5), 0},
      {K::LegacyDurationTicks, MakeInt32Value(INT32_MAX), INT32_MAX},
      {K::LegacyPositionTicks, MakeInt32Value(100), 939},
      {K::LegacyPositionTicks, MakeInt32Value(0), 1},
      {K::LegacyPositionTicks, MakeInt32Value(-1), 0},
      {K::LegacyBusPosition, Point(0.0f, 0.0f), 2097184000},
      {K::LegacyBusPosition, Point(-1000.0f, -1000.0f), 0},
      {K::LegacyBusPosition, Point(1.0f, -1.0f), (32032 << 16) | 31968},
      {K::LegacyBusPosition, MakeFloatValue(3.0f), 2097184000},  // not a point: (0, 0)
      {K::LegacyTrajectoryPan, MakeFloatValue(-1.0f), 0},
      {K::LegacyTrajectoryPan, MakeFloatValue(0.0f), 5000},
      {K::LegacyTrajectoryPan, MakeFloatValue(1.0f), 10000},
      {K::LegacyTrajectoryPan, MakeFloatValue(-3.0f), 0},
      {K::LegacyPercentFloor, MakeFloatValue(0.5f), 50},
      {K::LegacyPercentFloor, MakeFloatValue(-0.5f), 0},
      {K::LegacyReverbType, MakeInt32Value(kz::Reverb), 1},
      {K::LegacyReverbType, MakeInt32Value(kz::EarlyReflection), 2},
      {K::LegacyReverbType, MakeInt32Value(0x10000 | (kz::Reverb & 0xFFFF)), 1},  // low 16 bits
      {K::LegacyReverbType, MakeInt32Value(kz::Unknown), 0},
      {K::LegacyReverbType, MakeFloatValue(1.0f), 0},
  };
  for (const Case& c : cases) {
    // All rows share the expectations below, so a failure is told apart by the kind's name and the
    // input traced here.
    SCOPED_TRACE(GetLegacyValueKindName(c.kind));
    SCOPED_TRACE(c.value.ToString().Cstr());
    // The output starts as a string, so a conversion that wrote nothing or left the type alone
    // fails the type check.
    ControlPointValue legacy = MakeStringValue("left over");
    ConvertValueToLegacy(c.kind, &c.value, &legacy);
    // The type is checked on its own, because GetInt32 gives 0 for another type and would satisfy
    // the rows that expect 0.
    EXPECT_EQ(CPV_TYPE_INT32, legacy.GetType());
    EXPECT_EQ(c.legacy, legacy.GetInt32());
  }
}

TEST(LegacyValueConversion, TheFramesInt32sComeBackAsTypedValues) {
  struct Case {
    K kind;
    int32 legacy;
    ControlPointValue value;
  };
  // Left as constructed, this is the unset value that LegacyIdOrNone has to give for 16382.
  ControlPointValue unset;
  // These rows are not simply the outgoing table read backwards. Any nonzero switch number counts
  // as true, the fader kind turns 1240 into 10 dB where the dynamics kind gives 20 dB, and 23
  // tenths come back as 2.3 although 2.25 was sent. INT32_MIN as a one-based index stays put,
  // since subtracting 1 saturates. For -1 as a bus position, both halves are 65535 and each
  // coordinate is 65535 / 32 - 1000.
  const Case cases[] = {
      {K::LegacySwitch, 5, MakeBoolValue(true)},
      {K::LegacySwitch, 0, MakeBoolValue(false)},
      {K::LegacyInvertedSwitch, 0, MakeBoolValue(true)},
      {K::LegacyInvertedSwitch, 1, MakeBoolValue(false)},
      {K::LegacyInteger, 123456, MakeInt32Value(123456)},
      {K::LegacyIdOrNone, 12, MakeInt32Value(12)},
      {K::LegacyIdOrNone, 16383, MakeInt32Value(-1)},
      {K::LegacyIdOrNone, 16382, unset},
      {K::LegacyOneBasedIndex, 5, MakeInt32Value(4)},
      {K::LegacyOneBasedIndex, 0, MakeInt32Value(-1)},
      {K::LegacyOneBasedIndex, INT32_MIN, MakeInt32Value(INT32_MIN)},
      {K::LegacyFaderLevel, 1240, MakeFloatValue(10.0f)},
      {K::LegacyDynamicsLevel, 1240, MakeFloatValue(20.0f)},
      {K::LegacyFaderLevel, 520, MakeFloatValue(-10.0f)},
      {K::LegacyMeter, 70, MakeFloatValue(-20.0f)},
      {K::LegacyDynamicsMeter, 70, MakeFloatValue(-20.0f)},
      {K::LegacyTenths, 23, MakeFloatValue(2.3f)},
      {K::LegacyHundredths, 50, MakeFloatValue(0.5f)},
      {K::LegacyThousandths, 1500, MakeFloatValue(1.5f)},
      {K::LegacyFiftieths, 600, MakeFloatValue(12.0f)},
      {K::LegacyFiveHundredths, 125, MakeFloatValue(0.25f)},
      {K::LegacyEQGain, 260, MakeFloatValue(6.0f)},
      {K::LegacyPan, 0, MakeFloatValue(-1.0f)},
      {K::LegacyPan, 1260, MakeFloatValue(1.0f)},
      {K::LegacyHalfFrequency, 500, MakeFloatValue(1000.0f)},
      {K::LegacyPositiveTenThousandths, 5000, MakeFloatValue(0.5f)},
      {K::LegacyOffsetTenThousandths, 100010000, MakeFloatValue(1.0f)},
      {K::LegacyAnalogScale, 4194304, MakeFloatValue(0.0f)},
      {K::LegacyRepetitions, 0, MakeFloatValue(-1.0f)},
      {K::LegacyRepetitions, 1, MakeFloatValue(0.0f)},
      {K::LegacyRepetitions, 2, MakeFloatValue(-0.0001f)},
      {K::LegacyRepetitions, 5003, MakeFloatValue(0.5f)},
      {K::LegacyPositionPercent, 0, MakeFloatValue(-1.0f)},
      {K::LegacyPositionPercent, 5001, MakeFloatValue(0.5f)},
      {K::LegacyDurationTicks, 941, MakeInt32Value(100)},
      {K::LegacyDurationTicks, 0, MakeInt32Value(-1)},
      {K::LegacyDurationTicks, 1, MakeInt32Value(0)},
      {K::LegacyDurationTicks, 2, MakeInt32Value(0)},
      {K::LegacyPositionTicks, 939, MakeInt32Value(100)},
      {K::LegacyPositionTicks, 0, MakeInt32Value(-1)},
      {K::LegacyBusPosition, 2097184000, Point(0.0f, 0.0f)},
      {K::LegacyBusPosition, (32032 << 16) | 31968, Point(1.0f, -1.0f)},
      {K::LegacyBusPosition, -1, Point(1047.96875f, 1047.96875f)},
      {K::LegacyTrajectoryPan, 5000, MakeFloatValue(0.0f)},
      {K::LegacyTrajectoryPan, 0, MakeFloatValue(-1.0f)},
      {K::LegacyPercentFloor, 50, MakeFloatValue(0.5f)},
      {K::LegacyReverbType, 1, MakeInt32Value(kz::Reverb)},
      {K::LegacyReverbType, 2, MakeInt32Value(kz::EarlyReflection)},
      {K::LegacyReverbType, 3, MakeInt32Value(kz::Unknown)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetLegacyValueKindName(c.kind));
    SCOPED_TRACE(c.legacy);
    const ControlPointValue legacy = MakeInt32Value(c.legacy);
    ControlPointValue value = MakeStringValue("left over");
    ConvertValueFromLegacy(c.kind, &legacy, &value);
    // ASSERT rather than EXPECT: with the wrong type the getters below would compare substitutes.
    // It leaves the test at once, so rows after a failing one are not run.
    ASSERT_EQ(c.value.GetType(), value.GetType());
    // Scaling divides in double and narrows to float, so results such as 2.3 are compared within
    // 1e-5; the other types must match exactly.
    if (value.GetType() == CPV_TYPE_FLOAT) {
      EXPECT_NEAR(c.value.GetFloat(), value.GetFloat(), 1e-5);
    } else {
      EXPECT_EQ(c.value, value) << value.ToString().Cstr();
    }
  }
}

TEST(LegacyValueConversion, IntegerKindsReadALegacyValueOfAnotherTypeAsZero) {
  // The text spells a number, which shows that it is not parsed: the result is that of 0, not of
  // 760.
  const ControlPointValue text = MakeStringValue("760");
  ControlPointValue value;
  ConvertValueFromLegacy(K::LegacyInteger, &text, &value);
  EXPECT_EQ(MakeInt32Value(0), value);
  // Zero still passes through the kind's formula: 0 / 10 - 20 = -20.
  ConvertValueFromLegacy(K::LegacyEQGain, &text, &value);
  EXPECT_EQ(MakeFloatValue(-20.0f), value);
}

TEST(LegacyValueConversion, WideKindsKeepTheirOwnTypesBothWays) {
  korvel::MessageRef msg(new korvel::Message(1234));
  ControlPointValue m;
  m.SetMessage(msg);
  struct Case {
    K kind;
    ControlPointValue value;
    ControlPointValue substituted;  // what a value of another type goes out as
  };
  // 1 << 40 lies beyond the int32 range, so a detour through int32 would lose it. The message row
  // builds its substitute in a lambda called on the spot, because setting a message takes a
  // statement of its own.
  const Case cases[] = {
      {K::LegacyInt64, MakeInt64Value(INT64_C(1) << 40), MakeInt64Value(0)},
      {K::LegacyText, MakeStringValue("Kick"), MakeStringValue("")},
      {K::LegacyMessageRef, m,
       [] {
         ControlPointValue blank;
         blank.SetMessage(ControlPointValue::_blankMsg);
         return blank;
       }()},
  };
  // A bool is read by none of the three kinds, so each has to send its substitute.
  const ControlPointValue otherType = MakeBoolValue(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(GetLegacyValueKindName(c.kind));
    // One output serves the whole round: it starts as a float, takes the converted value, feeds
    // the way back, and is then overwritten by the substitute.
    ControlPointValue legacy = MakeFloatValue(1.0f);
    ConvertValueToLegacy(c.kind, &c.value, &legacy);
    EXPECT_EQ(c.value, legacy);
    ControlPointValue back;
    ConvertValueFromLegacy(c.kind, &legacy, &back);
    EXPECT_EQ(c.value, back);
    ConvertValueToLegacy(c.kind, &otherType, &legacy);
    EXPECT_EQ(c.substituted, legacy);
  }
  // The message is shared, not copied.
  ControlPointValue legacy;
  ConvertValueToLegacy(K::LegacyMessageRef, &m, &legacy);
  // Comparing the pointers tells sharing from copying; equal contents would not.
  EXPECT_EQ(msg.GetItemPointer(), legacy.GetMessage().GetItemPointer());
}

TEST(LegacyValueConversion, OneValueMayBeBothInputAndOutput) {
  ControlPointValue v = MakeFloatValue(6.0f);
  // The input is overwritten with a value of another type: 6 as a float becomes (6 + 20) * 10 =
  // 260 as an int32.
  ConvertValueToLegacy(K::LegacyEQGain, &v, &v);
  EXPECT_EQ(MakeInt32Value(260), v);
  ConvertValueFromLegacy(K::LegacyEQGain, &v, &v);
  EXPECT_EQ(MakeFloatValue(6.0f), v);
  ControlPointValue s = MakeStringValue("Vocals");
  ConvertValueToLegacy(K::LegacyText, &s, &s);
  EXPECT_EQ(MakeStringValue("Vocals"), s);
}

TEST(LegacyValueConversion, NullPointersChangeNothing) {
  ControlPointValue v = MakeFloatValue(6.0f);
  ConvertValueToLegacy(K::LegacyEQGain, nullptr, &v);
  ConvertValueFromLegacy(K::LegacyEQGain, nullptr, &v);
  EXPECT_EQ(MakeFloatValue(6.0f), v);
  // No expectation follows these calls; the test passes if they return without writing through the
  // null output.
  ConvertValueToLegacy(K::LegacyEQGain, &v, nullptr);
  ConvertValueFromLegacy(K::LegacyEQGain, &v, nullptr);
}

TEST(LegacyValueConversion, SelectorSlotsTranslate) {
  EXPECT_EQ(0, AxisToLegacy(kz::X));
  EXPECT_EQ(1, AxisToLegacy(kz::Y));
  EXPECT_EQ(2, AxisToLegacy(kz::Z));
  // Neither Unknown nor a plain 0 may be taken for an axis, in particular not for X, whose code is
  // 0.
  EXPECT_EQ(-1, AxisToLegacy(kz::Unknown));
  EXPECT_EQ(-1, AxisToLegacy(0));
  EXPECT_EQ(kz::Z, AxisFromLegacy(2));
  EXPECT_EQ(kz::Unknown, AxisFromLegacy(3));
  EXPECT_EQ(kz::Unknown, AxisFromLegacy(-1));
  EXPECT_EQ(14, CategoryToLegacy(kz::Input));
  EXPECT_EQ(45, CategoryToLegacy(kz::Aux));
  // VGroup is a keyword like the others but has no code, so it gives the same -1 as any stray
  // slot.
  EXPECT_EQ(-1, CategoryToLegacy(kz::VGroup));
  EXPECT_EQ(kz::Bus, CategoryFromLegacy(30));
  EXPECT_EQ(kz::Output, CategoryFromLegacy(38));
  EXPECT_EQ(kz::Unknown, CategoryFromLegacy(12));
}

TEST(LegacyValueConversion, RoundingIsHalfAwayFromZeroAndSaturates) {
  // 2.5 is exact in binary, so these are true halves: rounding to even would give 2, and rounding
  // upward would turn -2.5 into -2.
  EXPECT_EQ(3, RoundToLegacyInt(2.5));
  EXPECT_EQ(-3, RoundToLegacyInt(-2.5));
  EXPECT_EQ(2, RoundToLegacyInt(2.49));
  EXPECT_EQ(-2, RoundToLegacyInt(-2.49));
  // 1e12 is far beyond int32, where a bare cast would be undefined; the NaN below fails both sign
  // tests and ends at the final return.
  EXPECT_EQ(INT32_MAX, RoundToLegacyInt(1e12));
  EXPECT_EQ(INT32_MIN, RoundToLegacyInt(-1e12));
  EXPECT_EQ(0, RoundToLegacyInt(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace vexo
