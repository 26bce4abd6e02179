/*
 * Exercises the text normalizer in both directions: type detection, printing, parsing, scale,
 * offset, quantum and clamping. Later cases cover value types that are set by hand, the length
 * limit and formats with more conversions than arguments. The tests build values through a few
 * short function pointers and read printed results through Printed, which also checks that the
 * result is a string.
 */
#include "app/controlpoints/StringControlPointValueNormalizer.h"

#include <gtest/gtest.h>

#include <string>

#include "app/controlpoints/KZTokens.h"

namespace vexo {
namespace {

// Function pointers with exact signatures, so each short name fixes the parameter type and with it
// the type of the value made.
ControlPointValue (*const F)(float) = MakeFloatValue;
ControlPointValue (*const I)(int32) = MakeInt32Value;
ControlPointValue (*const I64)(int64) = MakeInt64Value;
ControlPointValue (*const B)(bool) = MakeBoolValue;

// Returns a std::string because the characters belong to the local value, which is gone after the
// return.
std::string Printed(const StringControlPointValueNormalizer& n, const ControlPointValue& raw) {
  const ControlPointValue v = n.NormalizeValue(raw);
  EXPECT_EQ(CPV_TYPE_STRING, v.GetType());
  return v.GetString().Cstr();
}

TEST(StringNormalizer, TypeFromFormat) {
  // The empty format plays no part: GetTypeFromFormat looks at its argument alone.
  const StringControlPointValueNormalizer n("");
  static const struct {
    const char* format;
    int32 type;
  } kCases[] = {{"%.1fdB", CPV_TYPE_FLOAT}, {"%li", CPV_TYPE_INT32}, {"%lu ms", CPV_TYPE_INT32},
                {"%lli", CPV_TYPE_INT64},   {"%Lf", CPV_TYPE_INT64}, {"%s", CPV_TYPE_STRING},
                {"100%%", CPV_TYPE_UNSET},  {"%g", CPV_TYPE_UNSET},  {"%.2e", CPV_TYPE_UNSET},
                {"%g dB", CPV_TYPE_INT32},  {"%i", CPV_TYPE_INT32},  {"", CPV_TYPE_UNSET},
                {"%%d", CPV_TYPE_UNSET}};
  for (const auto& c : kCases) EXPECT_EQ(c.type, n.GetTypeFromFormat(c.format)) << c.format;
}

TEST(StringNormalizer, PrintsOnlyValuesOfItsType) {
  const StringControlPointValueNormalizer n("%.1fdB");
  EXPECT_EQ(CPV_TYPE_FLOAT, n.GetValueType());
  EXPECT_EQ("-3.5dB", Printed(n, F(-3.5f)));
  // Nothing at all is expected here, not "dB": a value of the wrong type skips the whole format.
  EXPECT_EQ("", Printed(n, I(3)));
  const StringControlPointValueNormalizer big("%lli samples");
  // Needs more than 32 bits, so a cut to int32 on the way to printf would show.
  EXPECT_EQ("-5000000000 samples", Printed(big, I64(-5000000000LL)));
  const StringControlPointValueNormalizer text("[%s]");
  EXPECT_EQ("[abc]", Printed(text, ControlPointValue("abc")));
}

TEST(StringNormalizer, ScaleAppliesBothWays) {
  StringControlPointValueNormalizer n("%li");
  n.SetScale(I(1000));
  EXPECT_EQ("2000", Printed(n, I(2)));
  // The blanks are trimmed, then 3000 / 1000 gives the raw 3.
  EXPECT_EQ(I(3), n.DenormalizeValue(ControlPointValue("  3000 ")));
}

TEST(StringNormalizer, OffsetAndQuantumWorkInDisplayedUnits) {
  StringControlPointValueNormalizer n("%.2f");
  n.SetOffset(F(10.0f));
  n.SetQuantum(F(0.5f));
  EXPECT_EQ("12.50", Printed(n, F(2.5f)));
  // 12.7 snaps to 12.5, then the offset comes off.
  EXPECT_EQ(F(2.5f), n.DenormalizeValue(ControlPointValue("12.7")));
}

TEST(StringNormalizer, FormatWithoutConversionPrintsNothingAndParsesToUnset) {
  const StringControlPointValueNormalizer n("100%%");
  // The format names no type, so neither value matches and even the literal "100%" is left out.
  EXPECT_EQ("", Printed(n, F(1.0f)));
  EXPECT_EQ("", Printed(n, I(1)));
  EXPECT_EQ(CPV_TYPE_UNSET, n.DenormalizeValue(ControlPointValue("5")).GetType());
}

TEST(StringNormalizer, ClampedIntegerParsing) {
  const StringControlPointValueNormalizer n("%i", I(0), I(10));
  EXPECT_TRUE(n.GetClamp());
  EXPECT_EQ(I(0), n.DenormalizeValue(ControlPointValue("-3")));
  // Parsing stops at 'a' with 12, which is then clamped to 10; the next text has no digits and
  // reads as 0.
  EXPECT_EQ(I(10), n.DenormalizeValue(ControlPointValue("12abc")));
  EXPECT_EQ(I(0), n.DenormalizeValue(ControlPointValue("abc")));
  EXPECT_EQ(I(7), n.DenormalizeValue(ControlPointValue("7")));
  // A value that is not text reads as the empty text.
  EXPECT_EQ(I(0), n.DenormalizeValue(F(5.0f)));
  // Saturates to the largest int64, then to the largest int32, and is then clamped to 10.
  EXPECT_EQ(I(10), n.DenormalizeValue(ControlPointValue("99999999999999999999")));
}

TEST(StringNormalizer, BoolValueType) {
  StringControlPointValueNormalizer n("%i");
  // No format gives bool, so the type is set by hand; "%i" then prints the 1 or 0 that stands for
  // it.
  n.SetValueType(CPV_TYPE_BOOL);
  EXPECT_EQ("1", Printed(n, B(true)));
  // The blank text trims to nothing and " 0 " to "0", the two forms that read as false.
  static const char* const kFalse[] = {"0", "", "   ", " 0 "};
  for (const char* t : kFalse) EXPECT_EQ(B(false), n.DenormalizeValue(ControlPointValue(t))) << t;
  // Words are not interpreted, so "no" and "off" are true like any other text.
  static const char* const kTrue[] = {"1", "no", "off"};
  for (const char* t : kTrue) EXPECT_EQ(B(true), n.DenormalizeValue(ControlPointValue(t))) << t;
}

TEST(StringNormalizer, AddressValueType) {
  StringControlPointValueNormalizer n("<%s>");
  n.SetValueType(CPV_TYPE_ADDRESS);
  ControlPointValue a;
  a.SetAddress(ControlPointAddress(3, 4));
  EXPECT_EQ("<3 4>", Printed(n, a));
  EXPECT_EQ(a, n.DenormalizeValue(ControlPointValue(" 3 4 ")));
  ControlPointValue cleared;
  cleared.SetAddress(ControlPointAddress());
  // Text that does not parse as an address compares equal to a default-built one; the failure is
  // not reported.
  EXPECT_EQ(cleared, n.DenormalizeValue(ControlPointValue("not an address")));
}

TEST(StringNormalizer, LongTextIsCutTo255Characters) {
  const StringControlPointValueNormalizer n("%s");
  const std::string longText(400, 'x');
  EXPECT_EQ(std::string(kMaxNormalizedTextLength, 'x'),
            Printed(n, ControlPointValue(longText.c_str())));
  // The number is padded on the left to 300 characters, so the 255 that are kept are all blanks.
  const StringControlPointValueNormalizer wide("%300i");
  EXPECT_EQ(kMaxNormalizedTextLength, Printed(wide, I(1)).size());
}

TEST(StringNormalizer, AnOpenGConversionTakesItsTypeFromALaterLetter) {
  const StringControlPointValueNormalizer n("%g dB");
  EXPECT_EQ(CPV_TYPE_INT32, n.GetValueType());
  // The type comes from the 'd' of "dB", but 'g' does the printing, so the integer 4 is handed
  // over as a double.
  EXPECT_EQ("4 dB", Printed(n, I(4)));
}

TEST(StringNormalizer, ExtraConversionsReadNoArgument) {
  const StringControlPointValueNormalizer n("%i of %i%n %*d %s");
  // The first "%i" takes the 5 and the other conversions vanish. The literal blanks stay: one
  // after "of", one after "%n" and one after "%*d", hence three at the end.
  EXPECT_EQ("5 of   ", Printed(n, I(5)));
  const StringControlPointValueNormalizer star("%*.*f|");
  EXPECT_EQ(CPV_TYPE_FLOAT, star.GetValueType());
  // Both stars drop out, leaving the default six decimals.
  EXPECT_EQ("1.500000|", Printed(star, F(1.5f)));
}

}  // namespace
}  // namespace vexo
