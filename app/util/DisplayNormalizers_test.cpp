/*
 * Checks the shown and parsed text of the display normalizers, and which getter arguments share an
 * instance. Show and Parse run a normalizer in its two directions; kUnsetShown is what Show is
 * expected to give for an unset result, as opposed to an empty text. Comparing two getter results
 * with EXPECT_EQ tests that clamped or repeated arguments lead to the same normalizer. The cached
 * fixed-decimal instances outlive a single test, so digit counts used in one test affect what
 * another one finds.
 */
#include "app/util/DisplayNormalizers.h"

#include <gtest/gtest.h>

#include "app/util/NormalizerTestSupport.h"

namespace vexo {
namespace {

using normtest::kUnsetShown;
using normtest::Parse;
using normtest::Show;

// Packs the four fields in the layout that ChannelPositionNormalizer takes apart. Nothing is
// masked, so an argument above 255 would spill into its neighbour.
ControlPointValue Position(uint32 card, uint32 frame, uint32 slot, uint32 chan) {
  return MakeInt32Value(static_cast<int32>((card << 24) | (frame << 16) | (slot << 8) | chan));
}

TEST(DisplayNormalizers, MegabytesShowOneTruncatedDecimal) {
  ControlPointValueNormalizerRef n = GetMegabytesDisplayNormalizer();
  EXPECT_EQ("1.5MB", Show(n, MakeInt32Value(1572864)));
  // One byte short of a megabyte: the decimal works out at 9.99 and is cut to 9, where rounding
  // would show "1.0MB".
  EXPECT_EQ("0.9MB", Show(n, MakeInt32Value(1048575)));
  EXPECT_EQ("", Show(n, MakeFloatValue(1.0f)));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "1.5MB").GetType());
}

TEST(DisplayNormalizers, LoopbackChannelPrefixesAux) {
  ControlPointValueNormalizerRef n = GetLoopbackChannelNormalizer();
  ControlPointValue aux;
  aux.SetAddress(ControlPointAddress(-112, -94, 4));
  ControlPointValue input;
  input.SetAddress(ControlPointAddress(-114, -94, 4));
  EXPECT_EQ("A5", Show(n, aux));
  EXPECT_EQ("5", Show(n, input));
  EXPECT_EQ(kUnsetShown, Show(n, MakeInt32Value(4)));
}

TEST(DisplayNormalizers, ChannelPositionTextsByVerbosity) {
  const ControlPointValue v = MakeInt32Value(0x0C020105);
  EXPECT_EQ("3/B/6", Show(GetChannelPositionNormalizer(0), v));
  EXPECT_EQ("UX8/3/B/6", Show(GetChannelPositionNormalizer(1), v));
  EXPECT_EQ("Frame 3, Slot B, Chan 6 (Analog Input)", Show(GetChannelPositionNormalizer(2), v));
  EXPECT_EQ("Frame 3, Slot B, Chan 6\nAnalog Input", Show(GetChannelPositionNormalizer(3), v));
  // Slot 5 lies past the four lettered slots, so it shows as 5 - 3 = 2; in the next check frame 40
  // is a plug-ins frame and slot 0 shows as 1, not A.
  EXPECT_EQ("3/2/6", Show(GetChannelPositionNormalizer(0), Position(12, 2, 5, 5)));
  EXPECT_EQ("PL/1/6", Show(GetChannelPositionNormalizer(0), Position(12, 40, 0, 5)));
  EXPECT_EQ(
      "???"
      "/PL/1/6",
      Show(GetChannelPositionNormalizer(1), Position(99, 40, 0, 5)));
  EXPECT_EQ("Plugins, Slot 1, Chan 6 (Unknown)",
            Show(GetChannelPositionNormalizer(2), Position(20, 40, 0, 5)));
  EXPECT_EQ(kUnsetShown, Show(GetChannelPositionNormalizer(0), MakeFloatValue(1.0f)));
  EXPECT_EQ(GetChannelPositionNormalizer(3), GetChannelPositionNormalizer(7));
}

// Samples the grouped codes, plus 33 and 38, which sit right beside known codes and must still
// fall through to the unknown names.
TEST(DisplayNormalizers, CardNames) {
  const struct {
    uint32 code;
    const char* longName;
    const char* shortName;
  } cases[] = {{0, "Empty", "EMP"},
               {5, "CobraNet", "KDN"},
               {36, "ADAT Light Pipe", "QZX"},
               {34, "AES Card", "AES"},
               {32, "Tape Loom", "GRX"},
               {28, "AMBR", "RVX"},
               {23, "Comm/Sync Module", "OQX"},
               {27, "Diagnostic", "DIA"},
               {30, "Mic/Line Input", "JW8"},
               {33, "Unknown", "???"},
               {38, "Unknown", "???"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.longName, GetCardTypeName(c.code, true)) << c.code;
    EXPECT_STREQ(c.shortName, GetCardTypeName(c.code, false)) << c.code;
  }
}

TEST(DisplayNormalizers, EQTypeNamesAndPrefixParsing) {
  const char* names[] = {"LOPASS", "LoPass", "LowPass", "Low Pass"};
  for (uint32 v = 0; v < 4; v++) {
    EXPECT_EQ(names[v], Show(GetEQTypeDisplayNormalizer(v), MakeInt32Value(3)));
  }
  ControlPointValueNormalizerRef n = GetEQTypeDisplayNormalizer(3);
  EXPECT_EQ("Unknown EQ Type", Show(n, MakeInt32Value(99)));
  EXPECT_EQ("Unknown EQ Type", Show(n, MakeInt32Value(-1)));
  // "low" fits types 3 and 9 and "h" fits 4 and 10; the lower number wins.
  EXPECT_EQ(MakeInt32Value(3), Parse(n, "low"));
  EXPECT_EQ(MakeInt32Value(4), Parse(n, "h"));
  EXPECT_EQ(MakeInt32Value(-1), Parse(n, "x"));
  // The fallback name can be shown but not parsed back, and blank text below gives unset rather
  // than -1.
  EXPECT_EQ(MakeInt32Value(-1), Parse(n, "Unknown"));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(n, "   ").GetType());
  EXPECT_EQ(GetEQTypeDisplayNormalizer(0), GetEQTypeDisplayNormalizer(0xFFFFFFFF));
  EXPECT_EQ(GetEQTypeDisplayNormalizer(3), GetEQTypeDisplayNormalizer(4));
}

TEST(DisplayNormalizers, NDigitFloatIsCachedPerDigitCount) {
  ControlPointValueNormalizerRef two = GetNDigitFloatDisplayNormalizer(2);
  ASSERT_TRUE(two.IsValid());
  EXPECT_EQ(two, GetNDigitFloatDisplayNormalizer(2));
  EXPECT_EQ("3.14", Show(two, MakeFloatValue(3.14159f)));
  EXPECT_EQ("-1.00", Show(two, MakeInt32Value(3)));
  EXPECT_EQ("440", Show(GetEQFrequencyDisplayNormalizer(), MakeFloatValue(440.0f)));
  EXPECT_EQ(CPV_TYPE_UNSET, Parse(two, "3").GetType());
  // The getter returns the interface type, so the cast is needed to reach GetFormat.
  const auto* n = dynamic_cast<const NDigitFloatDisplayNormalizer*>(two.GetItemPointer());
  ASSERT_NE(nullptr, n);
  EXPECT_STREQ("%.02f", n->GetFormat());
}

// The count 7 must not be requested elsewhere beforehand: a cached instance would be returned
// without allocating, and the failure would not occur. Failing is switched off again before the
// checks, and the last line shows that the failed attempt left no bad entry in the table.
TEST(DisplayNormalizers, NDigitFloatFailsCleanlyWhenMemoryRunsOut) {
  korvel::SetFailingAllocations(1);
  ControlPointValueNormalizerRef n = GetNDigitFloatDisplayNormalizer(7);
  korvel::SetFailingAllocations(0);
  EXPECT_FALSE(n.IsValid());
  EXPECT_TRUE(GetNDigitFloatDisplayNormalizer(7).IsValid());
}

TEST(DisplayNormalizers, IndexCountsFromOne) {
  ControlPointValueNormalizerRef n = GetIndexDisplayNormalizer();
  EXPECT_EQ("1", Show(n, MakeInt32Value(0)));
  EXPECT_EQ("", Show(n, MakeInt32Value(-1)));
  EXPECT_EQ(MakeInt32Value(11), Parse(n, "12"));
  EXPECT_EQ(MakeInt32Value(-1), Parse(n, ""));
  // Text without a number reads as 0 and so becomes -1, the same answer as empty text, which takes
  // an early return.
  EXPECT_EQ(MakeInt32Value(-1), Parse(n, "abc"));
  EXPECT_EQ(MakeInt32Value(INT32_MIN), Parse(n, "-99999999999"));
}

}  // namespace
}  // namespace vexo
