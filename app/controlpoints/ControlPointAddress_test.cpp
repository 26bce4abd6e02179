/*
 * Exercises ControlPointAddress, a key of eight signed 16-bit slots in which negative values are
 * keyword tokens and zero or positive values are indices. The tests cover the round trip between
 * slots and text, the reordering between stored and user-friendly form, the orderings, and the
 * hash and equality that hash tables rely on. Text results depend on a process-wide default
 * translator, so tests that need a particular one install it through a scoped object. Expected
 * slot values are written out as literals, so a changed token number or hash factor shows up here.
 */
#include "app/controlpoints/ControlPointAddress.h"

#include <gtest/gtest.h>

#include "app/controlpoints/AddressProtocolTranslator.h"
#include "app/controlpoints/ControlPointsTestSupport.h"
#include "korvel/system/TestSetup.h"
#include "korvel/util/Queue.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

// Holds the keyword translator as the default for as long as each test object lives, so calls that
// pass no translator still read and print words such as "Input".
class ControlPointAddressText : public ::testing::Test {
 protected:
  ScopedDefaultTranslator _keywords{&KeywordTranslator()};
};

TEST_F(ControlPointAddressText, PrintsKeywordsAndAddsOneToNumbersWhenUserFriendly) {
  // Stored indices count from zero. The user-friendly text counts from one, so the stored 3 prints
  // as 4.
  const CPA a(kInput, kLevel, 3);
  EXPECT_STREQ("Input Level 3", a.ToString().Cstr());
  EXPECT_STREQ("Input Level 4", a.ToString(true).Cstr());
  // A trailing index 0 is not significant, user-friendly or not.
  EXPECT_STREQ("Input Level", CPA(kInput, kLevel, 0).ToString().Cstr());
  EXPECT_STREQ("Input Level", CPA(kInput, kLevel, 0).ToString(true).Cstr());
  EXPECT_STREQ("", CPA().ToString().Cstr());
}

TEST_F(ControlPointAddressText, NullTranslatorPrintsNumbersAndParsesOnlyNumbers) {
  const CPA a(kInput, kLevel, 3);
  // Without keywords the raw tokens show: kInput is -114 and kLevel is -94. This text depends on
  // no keyword table, and the last parse below reads it back to the same address.
  EXPECT_STREQ("-114 -94 3", a.ToString(false, &CPA::GetNullTranslator()).Cstr());
  CPA b;
  EXPECT_EQ(-1, b.FromString("Input", false, &CPA::GetNullTranslator()));
  EXPECT_EQ(0, b.FromString("-114 -94 3", false, &CPA::GetNullTranslator()));
  EXPECT_EQ(a, b);
}

TEST_F(ControlPointAddressText, ParsesWordsInAnyCaseAndSeparators) {
  // Parsing takes the longest numeric start of a word ("12abc" gives 12), keeps the low 16 bits
  // (70000 gives 4464) and stops after eight slots, so even an unknown ninth word causes no
  // failure.
  const struct {
    const char* text;
    bool userFriendly;
    CPA expected;
  } cases[] = {
      {"input level 4", true, CPA(kInput, kLevel, 3)},
      {"Input, Level\t4", true, CPA(kInput, kLevel, 3)},
      {"  ,Input,,Level 3, ", false, CPA(kInput, kLevel, 3)},
      {"-3", false, CPA(-3)},
      {"-", false, CPA()},
      {"12abc", false, CPA(12)},
      {"70000", false, CPA(static_cast<int16>(70000 - 65536))},
      {"", false, CPA()},
      {"1 2 3 4 5 6 7 8 9", false, CPA(1, 2, 3, 4, 5, 6, 7, 8)},
      {"1 2 3 4 5 6 7 8 Bogus", false, CPA(1, 2, 3, 4, 5, 6, 7, 8)},
  };
  for (const auto& c : cases) {
    // Every slot and the flag start out nonzero, so anything that a successful parse forgets to
    // clear makes the comparison fail.
    CPA a(9, 9, 9, 9, 9, 9, 9, 9);
    a.SetFlag(7);
    EXPECT_EQ(0, a.FromString(c.text, c.userFriendly)) << c.text;
    EXPECT_EQ(c.expected, a) << c.text;
    EXPECT_EQ(0, a.GetFlag()) << c.text;
  }
}

TEST_F(ControlPointAddressText, UnknownWordFailsAndLeavesTargetUnchanged) {
  CPA a(kAux, 1, 2);
  a.SetFlag(5);
  // The first word is valid and the second is not. The target must still keep all its slots and
  // its flag, so a parse may not write them before the whole text is accepted.
  EXPECT_EQ(-1, a.FromString("Input Levle 4", true));
  EXPECT_EQ(CPA(kAux, 1, 2), a);
  EXPECT_EQ(5, a.GetFlag());
  // A leading plus sign does not start a number here, so the word is looked up as a keyword and
  // fails.
  EXPECT_EQ(-1, a.FromString("+4", false));
}

TEST_F(ControlPointAddressText, UserFriendlyFormPairsEachKeywordWithItsIndex) {
  // The stored form puts all tokens first and the indices after them. The friendly form moves each
  // index behind the keyword it counts: Input EQ Frequency 5 2 becomes Input 5 EQ 2 Frequency.
  // FadeTime and Master take no index, so the 3 goes to Input.
  const struct {
    CPA stored;
    CPA friendly;
  } cases[] = {
      {CPA(kInput, kLevel, 3), CPA(kInput, 3, kLevel)},
      {CPA(kInput, kEQ, kFrequency, 5, 2), CPA(kInput, 5, kEQ, 2, kFrequency)},
      {CPA(kInput, kEQ, kQ, 5, 2), CPA(kInput, 5, kEQ, 2, kQ)},
      {CPA(kFadeTime, kInput, kLevel, 3), CPA(kFadeTime, kInput, 3, kLevel)},
      {CPA(kMaster, kInput, kLevel, 3), CPA(kMaster, kInput, 3, kLevel)},
  };
  for (const auto& c : cases) {
    // A count of -1 lets the address work out its own length, which is enough here because no case
    // ends in a zero index.
    EXPECT_EQ(c.friendly, c.stored.ToUserFriendly(-1)) << c.stored.ToString().Cstr();
    EXPECT_EQ(c.stored, c.friendly.FromUserFriendly(-1)) << c.stored.ToString().Cstr();
  }
  EXPECT_STREQ("Input 4 Level", CPA(kInput, kLevel, 3).ToUserFriendly(-1).ToString(true).Cstr());
}

TEST_F(ControlPointAddressText, ExplicitSlotCountKeepsATrailingZeroIndex) {
  const CPA a(kInput, kLevel, 0);
  // With three slots stated, the final 0 counts as an index and moves between the tokens. With -1,
  // further down, it cannot be told from an unused slot and the address stays as it is.
  EXPECT_EQ(CPA(kInput, 0, kLevel), a.ToUserFriendly(3));
  EXPECT_STREQ("Input 1 Level", a.ToUserFriendly(3).ToString(true).Cstr());
  EXPECT_EQ(CPA(kInput, kLevel), a.ToUserFriendly(-1));
  EXPECT_EQ(a, a.ToUserFriendly(3).FromUserFriendly(3));
}

TEST_F(ControlPointAddressText, UserFriendlyCompareOrdersKeywordsByText) {
  // "Aux" sorts before "Input" although its token is larger.
  EXPECT_EQ(-1, CPA(kAux, kLevel, 1).UserFriendlyCompare(CPA(kInput, kLevel, 0)));
  EXPECT_EQ(1, CPA(kInput, kLevel, 0).UserFriendlyCompare(CPA(kAux, kLevel, 1)));
  // A keyword sorts before a number; numbers by value.
  EXPECT_EQ(-1, CPA(kInput, kLevel).UserFriendlyCompare(CPA(kInput, 3)));
  // Comparing the printed digits would put "10" before "2", so this pair shows that numbers are
  // compared as numbers.
  EXPECT_EQ(-1, CPA(kInput, kLevel, 2).UserFriendlyCompare(CPA(kInput, kLevel, 10)));
  EXPECT_EQ(0, CPA(kInput, kLevel, 2).UserFriendlyCompare(CPA(kInput, kLevel, 2)));
  // Indices first: channel 0's Mute before channel 1's Level.
  EXPECT_EQ(-1, CPA(kInput, kMute, 0).IndicesFirstUserFriendlyCompare(CPA(kInput, kLevel, 1)));
}

TEST(ControlPointAddress, UserFriendlyCompareWithoutKeywordsIsLexicographic) {
  ScopedDefaultTranslator none(&CPA::GetNullTranslator());
  // Here the token numbers decide, so Input comes before Aux, the reverse of the order by keyword
  // text.
  EXPECT_EQ(-1, CPA(kInput, kLevel).UserFriendlyCompare(CPA(kAux, kLevel)));
  ScopedDefaultTranslator null(nullptr);
  // A null default translator must also work. The first differing slot decides, 3 against 2, and
  // the longer address gains nothing from its extra slot.
  EXPECT_EQ(1, CPA(3).UserFriendlyCompare(CPA(2, 9)));
}

TEST(ControlPointAddress, FlagTakesNoPartInEqualityOrHash) {
  CPA a(kInput, kLevel, 3), b(kInput, kLevel, 3);
  b.SetFlag(200);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.HashCode(), b.HashCode());
  // Each slot is multiplied by its own factor, here 1, 1009 and 1013. The sum is -114 - 94846 +
  // 3039 = -91921, which the cast turns into its unsigned 32-bit equivalent.
  const uint32 expected = static_cast<uint32>(-114 * 1 + -94 * 1009 + 3 * 1013);
  EXPECT_EQ(expected, a.HashCode());
  // The factors make the position count: 1 + 2 * 1009 is 2019, while 2 + 1 * 1009 is 1011.
  EXPECT_NE(CPA(1, 2).HashCode(), CPA(2, 1).HashCode());
}

TEST(ControlPointAddress, LengthsAndIndexSlotsCountZeroSlotsAsIndices) {
  const CPA a(kInput, kLevel, 3);
  EXPECT_EQ(3u, a.GetSignificantLength());
  EXPECT_EQ(2u, a.GetNumLeadingTokens());
  EXPECT_EQ(0u, CPA().GetSignificantLength());
  // Two leading tokens leave slots 2 to 7 as indices 0 to 5. Unused slots read as 0, and only
  // index 6 falls outside and gives the fallback argument.
  EXPECT_EQ(3, a.GetNthIndexValue(0, -1));
  EXPECT_EQ(0, a.GetNthIndexValue(1, -1));
  EXPECT_EQ(-1, a.GetNthIndexValue(6, -1));
  EXPECT_EQ(2, a.GetNthIndexSlot(0));
  EXPECT_EQ(7, a.GetNthIndexSlot(5));
  EXPECT_EQ(-1, a.GetNthIndexSlot(6));
  // All six index slots move to the front, zeros included, which pushes the two tokens into the
  // last two slots.
  EXPECT_EQ(CPA(3, 0, 0, 0, 0, 0, kInput, kLevel), a.MakeIndicesPrimary());
}

TEST(ControlPointAddress, CategoryMatchesComparesLeadingTokensOnly) {
  EXPECT_TRUE(CPA(kInput, kLevel, 3).CategoryMatches(CPA(kInput, kLevel, 9)));
  EXPECT_FALSE(CPA(kInput, kLevel, 3).CategoryMatches(CPA(kInput, kMute, 3)));
  EXPECT_FALSE(CPA(kInput, kLevel, 3).CategoryMatches(CPA(kInput, 3)));
  // Neither address has a leading token, so there is nothing to differ in and the indices are
  // ignored.
  EXPECT_TRUE(CPA(1, 2).CategoryMatches(CPA(3)));
}

TEST(ControlPointAddress, DeltaOverlayReplacesSlotsInsteadOfAdding) {
  CPA a(kInput, kLevel, 3);
  a.SetFlag(4);
  // The delta slot 8 times the factor 2 gives 16, which replaces the 3 instead of making 19. Zero
  // delta slots leave the original slots alone.
  const CPA overlay = a.GetDeltaOverlay(CPA(0, 0, 8), 2);
  EXPECT_EQ(CPA(kInput, kLevel, 16), overlay);
  EXPECT_EQ(4, overlay.GetFlag());
  // 16384 * 2 is 32768, one more than int16 can hold, so the slot wraps to -32768.
  EXPECT_EQ(CPA(kInput, kLevel, static_cast<int16>(-32768)),
            a.GetDeltaOverlay(CPA(0, 0, 16384), 2));
}

TEST(ControlPointAddress, SmartCompareOrdersBySecondIndexFirst) {
  // The second index, 0 against 1, decides before the first index, 7 against 1, is considered.
  EXPECT_EQ(-1, CPA(kInput, kEQ, kQ, 7, 0).SmartCompare(CPA(kInput, kEQ, kQ, 1, 1)));
  EXPECT_EQ(1, CPA(kInput, kEQ, kQ, 1, 1).SmartCompare(CPA(kInput, kEQ, kQ, 7, 0)));
  EXPECT_EQ(-1, CPA(kInput, kEQ, kQ, 1, 1).SmartCompare(CPA(kInput, kEQ, kQ, 2, 1)));
  // Slots after the second index are not looked at.
  EXPECT_EQ(0, CPA(kInput, 1, 1, 5).SmartCompare(CPA(kInput, 1, 1, 6)));
  // Different kinds fall back to the plain order.
  EXPECT_EQ(-1, CPA(kInput, kLevel, 9).SmartCompare(CPA(kInput, 0, 0)));
}

TEST(ControlPointAddress, ShiftsMoveSlotsAndEmptyAtEightOrMore) {
  CPA a(kInput, kLevel, 3);
  a.ShiftValuesRight(1);
  EXPECT_EQ(CPA(0, kInput, kLevel, 3), a);
  a.ShiftValuesLeft(1);
  EXPECT_EQ(CPA(kInput, kLevel, 3), a);
  // A negative count shifts the other way, so left by -2 equals right by 2.
  a.ShiftValuesLeft(-2);
  EXPECT_EQ(CPA(0, 0, kInput, kLevel, 3), a);
  a.ShiftValuesRight(0);
  EXPECT_EQ(CPA(0, 0, kInput, kLevel, 3), a);
  a.ShiftValuesLeft(8);
  EXPECT_EQ(CPA(), a);
  CPA b(1, 2, 3, 4, 5, 6, 7, 8);
  b.ShiftValuesRight(100);
  EXPECT_EQ(CPA(), b);
  CPA c(1, 2, 3, 4, 5, 6, 7, 8);
  // INT32_MIN has no positive counterpart in int32, so an implementation that simply negates the
  // count would overflow on it.
  c.ShiftValuesRight(INT32_MIN);
  EXPECT_EQ(CPA(), c);
}

TEST(ControlPointAddress, FreeCompareSortsLexicographicallyBySignedSlots) {
  korvel::Queue<CPA> q;
  ASSERT_EQ(0, q.AddTail(CPA(2)));
  ASSERT_EQ(0, q.AddTail(CPA(kInput, 5)));
  ASSERT_EQ(0, q.AddTail(CPA(kInput, 1)));
  ASSERT_EQ(0, q.AddTail(CPA()));
  q.Sort(CompareControlPointAddresses);
  // Tokens are negative, so keyword addresses sort before the empty address, and that one sorts
  // before positive numbers.
  EXPECT_EQ(CPA(kInput, 1), q[0]);
  EXPECT_EQ(CPA(kInput, 5), q[1]);
  EXPECT_EQ(CPA(), q[2]);
  EXPECT_EQ(CPA(2), q[3]);
  const CPA* pa = &q[0];
  const CPA* pb = &q[3];
  EXPECT_EQ(-1, CompareControlPointAddressPointers(pa, pb, nullptr));
  EXPECT_EQ(0, CompareControlPointAddressPointers(pa, pa, nullptr));
}

TEST(ControlPointAddress, TablesKeyedByAddressOrPointerCompareTheSlots) {
  korvel::Hashtable<CPA, int> byValue;
  ASSERT_EQ(0, byValue.Put(CPA(kInput, kLevel, 3), 1));
  CPA flagged(kInput, kLevel, 3);
  flagged.SetFlag(1);
  // The flag differs from the stored key's, yet the lookup must still find the entry.
  ASSERT_NE(nullptr, byValue.GetValue(flagged));
  EXPECT_EQ(nullptr, byValue.GetValue(CPA(kInput, kLevel, 4)));

  const CPA a(kAux, 7), b(kAux, 7), c(kAux, 8);
  korvel::Hashtable<const CPA*, int> byPointer;
  ASSERT_EQ(0, byPointer.Put(&a, 1));
  ASSERT_EQ(0, byPointer.Put(&b, 2));  // the same address: replaces
  // The table compares what the pointers refer to, so &a and &b are one key although they are
  // different objects. The objects must therefore outlive the table's use of them.
  EXPECT_EQ(1u, byPointer.GetNumItems());
  EXPECT_EQ(2, *byPointer.GetValue(&a));
  EXPECT_EQ(nullptr, byPointer.GetValue(&c));
}

TEST(ControlPointAddress, NullAddressIsAllZeroAndDefaultTranslatorStartsAsNull) {
  EXPECT_EQ(CPA(), GetNullAddress());
  // The default translator is shared by the whole process, so this holds only if the tests that
  // ran earlier have put it back.
  EXPECT_EQ(&CPA::GetNullTranslator(), CPA::_defaultTranslator);
}

}  // namespace
}  // namespace vexo
