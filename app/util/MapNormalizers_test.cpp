/*
 * Checks the listed-value, comparison and isolate normalizers by running raw values forward
 * through NormalizeValue and back through DenormalizeValue. Cases that need their own table or
 * operator build an instance on the stack; the inverted switch, the equality and the isolate
 * normalizers come from their getters, so those tests also check which calls give the same
 * instance. Expected results are compared as whole values, type included, because a type mismatch
 * is an outcome of its own here: an unset value from a map, false from a comparison.
 */
#include "app/util/MapNormalizers.h"

#include <gtest/gtest.h>

#include "app/util/NormalizerTestSupport.h"
#include "app/util/StringNormalizers.h"

namespace vexo {
namespace {

ControlPointValue Str(const char* s) { return MakeStringValue(s); }

TEST(MapNormalizers, NotNormalizerInvertsOnOff) {
  ControlPointValueNormalizerRef n = GetNotNormalizer();
  ASSERT_TRUE(n.IsValid());
  EXPECT_FALSE(n.IsRefCounting());
  EXPECT_EQ(3, n->GetDataTypeKey());
  EXPECT_EQ(MakeBoolValue(false), n->NormalizeValue(MakeBoolValue(true)));
  EXPECT_EQ(MakeBoolValue(true), n->NormalizeValue(MakeBoolValue(false)));
  EXPECT_EQ(MakeBoolValue(false), n->DenormalizeValue(MakeBoolValue(true)));
  EXPECT_EQ(MakeBoolValue(true), n->DenormalizeValue(MakeBoolValue(false)));
  // The table holds bool keys only, so int32 1 is not taken for true, and without a fallback the
  // miss gives an unset value.
  EXPECT_EQ(CPV_TYPE_UNSET, n->NormalizeValue(MakeInt32Value(1)).GetType());
  EXPECT_EQ(n, GetNotNormalizer());
}

TEST(MapNormalizers, CaseInsensitiveMappingIgnoresCaseAndKeepsTheStoredText) {
  MapControlPointValueNormalizer n(ControlPointValueNormalizerRef(), Str("on"), MakeInt32Value(1),
                                   false);
  // The key was stored as "ON" and each spelling is upper-cased before the lookup, so all three
  // meet the same entry.
  for (const char* text : {"ON", "On", "on"}) {
    EXPECT_EQ(MakeInt32Value(1), n.NormalizeValue(Str(text))) << text;
  }
  // Upper-casing touches keys only. The reverse table's entry for 1 is a mapped value and still
  // reads "on".
  EXPECT_EQ(Str("on"), n.DenormalizeValue(MakeInt32Value(1)));
  EXPECT_EQ(-1, n.GetDataTypeKey());
}

TEST(MapNormalizers, CaseSensitiveMappingFallsBack) {
  MapControlPointValueNormalizer plain(ControlPointValueNormalizerRef(), Str("on"),
                                       MakeInt32Value(1), true);
  EXPECT_EQ(CPV_TYPE_UNSET, plain.NormalizeValue(Str("ON")).GetType());

  TPLMTrackStringNormalizer track;
  // The reference does not count because track lives on the stack. Declaring track first makes it
  // outlive the map that points to it.
  MapControlPointValueNormalizer withFallback(ControlPointValueNormalizerRef(&track, false),
                                              Str("on"), MakeInt32Value(1), true);
  // The fallback sees the value as passed in (here it denormalizes "3.2" to 514).
  EXPECT_EQ(MakeInt32Value(514), withFallback.DenormalizeValue(Str("3.2")));
  // 514 is not a forward key (that table holds just "on"), so this direction reaches the fallback
  // too.
  EXPECT_EQ(Str("3.2"), withFallback.NormalizeValue(MakeInt32Value(514)));
}

TEST(MapNormalizers, ReplacedKeyMapsToTheNewValueWhileBothTextsStillReverse) {
  MapControlPointValueNormalizer n(ControlPointValueNormalizerRef(), MakeInt32Value(1), Str("a"),
                                   true);
  // Forward key 1 now gives "b", while the reverse table gains "b" beside "a". The two tables are
  // therefore no longer mirror images: two texts lead back to 1.
  ASSERT_EQ(0, n.PutMapping(MakeInt32Value(1), Str("b")));
  EXPECT_EQ(Str("b"), n.NormalizeValue(MakeInt32Value(1)));
  EXPECT_EQ(MakeInt32Value(1), n.DenormalizeValue(Str("a")));
  EXPECT_EQ(MakeInt32Value(1), n.DenormalizeValue(Str("b")));
}

TEST(MapNormalizers, FailedReverseInsertionRollsBackAndKeepsTheReplacedPair) {
  // Seven texts fill the reverse table while the forward table holds the one key 1, so the next
  // text needs the reverse table to grow and nothing else to allocate.
  MapControlPointValueNormalizer n(ControlPointValueNormalizerRef(), MakeInt32Value(1), Str("a"),
                                   true);
  // With the constructor's "a" these six make the seven reverse entries; the forward table ends as
  // 1 -> "g".
  for (const char* t : {"b", "c", "d", "e", "f", "g"}) {
    ASSERT_EQ(0, n.PutMapping(MakeInt32Value(1), Str(t)));
  }
  korvel::SetFailingAllocations(1);
  EXPECT_EQ(-1, n.PutMapping(MakeInt32Value(1), Str("h")));
  korvel::SetFailingAllocations(0);
  // Undoing the call has to bring back the replaced text "g"; dropping key 1 would leave it
  // without a translation.
  EXPECT_EQ(Str("g"), n.NormalizeValue(MakeInt32Value(1)));
  EXPECT_EQ(CPV_TYPE_UNSET, n.DenormalizeValue(Str("h")).GetType());
  // The same pair goes in once memory is available, so the failed call left both tables usable.
  EXPECT_EQ(0, n.PutMapping(MakeInt32Value(1), Str("h")));
  EXPECT_EQ(Str("h"), n.NormalizeValue(MakeInt32Value(1)));
}

TEST(MapNormalizers, FilterGoesToTheFallback) {
  DynamicsTimeDisplayNormalizer times(2);
  MapControlPointValueNormalizer wrapped(ControlPointValueNormalizerRef(&times, false),
                                         ControlPointValue(), Str(""), false);
  korvel::String entry("3");
  // The mapping plays no part in filtering: the fallback judges the character and extends the
  // caller's text in place.
  EXPECT_EQ(0, wrapped.FilterInputCharacter(entry, '.'));
  EXPECT_EQ(korvel::String("3."), entry);
  MapControlPointValueNormalizer bare(ControlPointValueNormalizerRef(), ControlPointValue(),
                                      Str(""), false);
  EXPECT_EQ(-1, bare.FilterInputCharacter(entry, '.'));
}

TEST(MapNormalizers, EqualityNormalizerIsCachedPerValueAndNeverEqualAcrossTypes) {
  ControlPointValueNormalizerRef n = GetEqualityNormalizer(MakeInt32Value(3));
  ASSERT_TRUE(n.IsValid());
  // Counted, unlike the inverted switch, because instances are made per value on demand and not as
  // one static object.
  EXPECT_TRUE(n.IsRefCounting());
  EXPECT_EQ(-1, n->GetDataTypeKey());
  EXPECT_EQ(MakeBoolValue(true), n->NormalizeValue(MakeInt32Value(3)));
  EXPECT_EQ(MakeBoolValue(false), n->NormalizeValue(MakeInt32Value(4)));
  // 3.0f and int32 3 are numerically equal but differ in type, so the outcome is false.
  EXPECT_EQ(MakeBoolValue(false), n->NormalizeValue(MakeFloatValue(3.0f)));
  EXPECT_EQ(MakeBoolValue(true), n->DenormalizeValue(MakeBoolValue(true)));
  EXPECT_EQ(MakeBoolValue(false), n->DenormalizeValue(MakeBoolValue(false)));
  // Denormalizing looks for bool true, not for the comparison value, so even the 3 itself gives
  // the false value.
  EXPECT_EQ(MakeBoolValue(false), n->DenormalizeValue(MakeInt32Value(3)));
  EXPECT_EQ(n, GetEqualityNormalizer(MakeInt32Value(3)));
  EXPECT_NE(n, GetEqualityNormalizer(MakeFloatValue(3.0f)));
}

TEST(MapNormalizers, ComparisonOperatorsUseTheValueOrdering) {
  // Each row reads "value op 3". Equality has its own test above, and code 99, which matches no
  // operator, must give false even for an equal value.
  const struct {
    int32 op;
    int32 value;
    bool expected;
  } cases[] = {{CPV_COMPARE_LESS, 2, true},
               {CPV_COMPARE_LESS, 3, false},
               {CPV_COMPARE_LESS_OR_EQUAL, 3, true},
               {CPV_COMPARE_GREATER, 4, true},
               {CPV_COMPARE_GREATER, 3, false},
               {CPV_COMPARE_GREATER_OR_EQUAL, 3, true},
               {CPV_COMPARE_NOT_EQUAL, 3, false},
               {CPV_COMPARE_NOT_EQUAL, 2, true},
               {99, 3, false}};
  for (const auto& c : cases) {
    ComparisonControlPointValueNormalizer n(MakeInt32Value(3), MakeInt32Value(10),
                                            MakeInt32Value(20), c.op);
    EXPECT_EQ(MakeBoolValue(c.expected), n.NormalizeValue(MakeInt32Value(c.value)))
        << c.op << " " << c.value;
    EXPECT_EQ(MakeInt32Value(10), n.DenormalizeValue(MakeBoolValue(true)));
    // The text "true" is not the bool true, so it takes the false value 20.
    EXPECT_EQ(MakeInt32Value(20), n.DenormalizeValue(MakeStringValue("true")));
  }
}

TEST(MapNormalizers, IsolateMapsPositiveIntegersToTrue) {
  ControlPointValueNormalizerRef n = GetIsolateNormalizer();
  ASSERT_TRUE(n.IsValid());
  EXPECT_EQ(31, n->GetDataTypeKey());
  EXPECT_EQ(MakeBoolValue(false), n->NormalizeValue(MakeInt32Value(0)));
  EXPECT_EQ(MakeBoolValue(false), n->NormalizeValue(MakeInt32Value(-1)));
  EXPECT_EQ(MakeBoolValue(true), n->NormalizeValue(MakeInt32Value(1)));
  EXPECT_EQ(MakeBoolValue(true), n->NormalizeValue(MakeInt32Value(2)));
  // Only a 32-bit integer above 0 counts, so even bool true normalizes to false.
  EXPECT_EQ(MakeBoolValue(false), n->NormalizeValue(MakeBoolValue(true)));
  // The way back is not lossless: a raw 2 becomes true and returns as 1.
  EXPECT_EQ(MakeInt32Value(1), n->DenormalizeValue(MakeBoolValue(true)));
  EXPECT_EQ(MakeInt32Value(0), n->DenormalizeValue(MakeBoolValue(false)));
  EXPECT_EQ(MakeInt32Value(0), n->DenormalizeValue(MakeInt32Value(1)));
}

}  // namespace
}  // namespace vexo
