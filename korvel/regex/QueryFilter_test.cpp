/*
 * Checks what the simple, numeric, string, raw data and Message filters match, and how they
 * restore from archives put together by hand. Most tests build a small Message, run one filter on
 * it and compare the result; the operators are driven by tables of rows, so a new operator needs a
 * new row. Matches is called with a null node throughout, as these filters are judged by the
 * message content alone. Restore tests often reuse one filter object, so that values left from an
 * earlier state would show.
 */
#include "korvel/regex/QueryFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel/regex/MessageQueryFilter.h"
#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/regex/RawDataQueryFilter.h"
#include "korvel/regex/StringQueryFilter.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

TEST(QueryFilterTypeCodes, RunUpwardsFromQfl0ToQflAt) {
  // The number is 'qfl0' read with its first character in the highest byte, 0x71666C30. Archives
  // carry these codes between programs, so the value is pinned and not just the distances between
  // codes.
  EXPECT_EQ(1902537776u, QUERY_FILTER_TYPE_WHATCODE);
  EXPECT_EQ(QUERY_FILTER_TYPE_WHATCODE + 16, QUERY_FILTER_TYPE_XOR);
  EXPECT_EQ(QUERY_FILTER_TYPE_WHATCODE + 10, QUERY_FILTER_TYPE_RECT);
  EXPECT_EQ(QUERY_FILTER_TYPE_WHATCODE + 15, QUERY_FILTER_TYPE_ANDOR);
}

TEST(WhatCodeQueryFilter, MatchesAnUnsignedRangeOfWhatCodes) {
  // The upper bound has its top bit set. Compared as signed numbers it would be negative and lie
  // below 5, and the range would match nothing.
  WhatCodeQueryFilter f(5, 0x80000000u);
  Message m;
  for (uint32 w : {5u, 6u, 0x80000000u}) {
    m.what = w;
    EXPECT_TRUE(f.Matches(m, nullptr)) << w;
  }
  // One below the minimum, one above the maximum and the largest code: both ends belong to the
  // range, their neighbours do not.
  for (uint32 w : {4u, 0x80000001u, 0xFFFFFFFFu}) {
    m.what = w;
    EXPECT_FALSE(f.Matches(m, nullptr)) << w;
  }
}

TEST(WhatCodeQueryFilter, ArchiveWithOnlyMinMatchesExactlyThatCode) {
  Message archive(QUERY_FILTER_TYPE_WHATCODE);
  // A missing "max" means the same as "min", so this archive stands for the range 42 to 42.
  ASSERT_EQ(0, archive.AddInt32("min", 42));
  WhatCodeQueryFilter f;
  ASSERT_EQ(0, f.SetFromArchive(archive));
  EXPECT_EQ(42u, f.GetMinimumWhatCode());
  EXPECT_EQ(42u, f.GetMaximumWhatCode());
  Message saved;
  ASSERT_EQ(0, f.SaveToArchive(saved));
  EXPECT_EQ(QUERY_FILTER_TYPE_WHATCODE, saved.what);
  // Saving leaves "max" out again because both ends are equal, so the saved archive equals the
  // handmade one.
  EXPECT_FALSE(saved.HasName("max"));
  EXPECT_TRUE(archive == saved);
  Message noMin(QUERY_FILTER_TYPE_WHATCODE);
  // Two separate refusals: the right type code without the required "min", then a type code that
  // belongs to another filter.
  EXPECT_EQ(-1, f.SetFromArchive(noMin));
  EXPECT_EQ(-1, f.SetFromArchive(Message(QUERY_FILTER_TYPE_INT32)));
}

TEST(ValueExistsQueryFilter, MatchesAValueOfItsTypeAtItsIndex) {
  Message m;
  ASSERT_EQ(0, m.AddInt32("n", 1));
  ASSERT_EQ(0, m.AddString("s", "x"));
  EXPECT_TRUE(ValueExistsQueryFilter("n").Matches(m, nullptr));
  EXPECT_TRUE(ValueExistsQueryFilter("s").Matches(m, nullptr));
  EXPECT_TRUE(ValueExistsQueryFilter("n", TYPE_CODE_INT32).Matches(m, nullptr));
  EXPECT_FALSE(ValueExistsQueryFilter("n", TYPE_CODE_STRING).Matches(m, nullptr));
  // The field exists and any type will do, but it holds one value, so index 1 is past its end.
  EXPECT_FALSE(ValueExistsQueryFilter("n", TYPE_CODE_ANY, 1).Matches(m, nullptr));
  EXPECT_FALSE(ValueExistsQueryFilter("missing").Matches(m, nullptr));
}

TEST(ValueQueryFilter, IndexOneOnAFieldWithOneValueNeverMatches) {
  Message m;
  ASSERT_EQ(0, m.AddInt32("n", 3));
  EXPECT_TRUE(Int32QueryFilter("n", NQF_OP_EQUAL_TO, 3).Matches(m, nullptr));
  EXPECT_FALSE(Int32QueryFilter("n", NQF_OP_EQUAL_TO, 3, 1).Matches(m, nullptr));
  // A second value under the same name extends the field, and index 1 now finds it. The same
  // filter arguments failed two lines above.
  ASSERT_EQ(0, m.AddInt32("n", 3));
  EXPECT_TRUE(Int32QueryFilter("n", NQF_OP_EQUAL_TO, 3, 1).Matches(m, nullptr));
}

// One row per operator: the expected result for value < ref, value == ref, value > ref.
struct OperatorRow {
  uint8 op;
  bool less, equal, greater;
};
// Operators 6 and 255 do not exist. Their rows expect no match in any of the three cases, so an
// unknown operator read from an archive rejects every value instead of failing.
const OperatorRow kNumericRows[] = {
    {NQF_OP_EQUAL_TO, false, true, false},
    {NQF_OP_LESS_THAN, true, false, false},
    {NQF_OP_GREATER_THAN, false, false, true},
    {NQF_OP_LESS_THAN_OR_EQUAL_TO, true, true, false},
    {NQF_OP_GREATER_THAN_OR_EQUAL_TO, false, true, true},
    {NQF_OP_NOT_EQUAL_TO, true, false, true},
    {6, false, false, false},
    {255, false, false, false},
};

// CheckOperatorTable: value low against reference mid, mid against mid, high against highRef.
template <typename Filter, typename T, typename AddFunc>
void CheckOperatorTable(T low, T mid, T high, AddFunc add, T highRef) {
  // Each row makes three filters, one per column. For NQF_OP_LESS_THAN with 2.25 as the middle
  // value, -1.5 against 2.25 must match, 2.25 against itself must not, and 1e300 against 2.25 must
  // not.
  for (const OperatorRow& row : kNumericRows) {
    const T values[3] = {low, mid, high};
    const T refs[3] = {mid, mid, highRef};
    const bool expected[3] = {row.less, row.equal, row.greater};
    for (int i = 0; i < 3; i++) {
      // The filter takes its reference from refs while the message holds values[i]. Swapping the
      // two would turn the less and greater columns around.
      Filter f("v", row.op, refs[i]);
      Message m;
      ASSERT_EQ(0, add(m, values[i]));
      EXPECT_EQ(expected[i], f.Matches(m, nullptr)) << "op " << int(row.op) << " case " << i;
    }
  }
}
template <typename Filter, typename T, typename AddFunc>
void CheckOperatorTable(T low, T mid, T high, AddFunc add) {
  // Types with three distinct values use the middle one as the reference throughout; only bool
  // needs another reference for its last case.
  CheckOperatorTable<Filter, T>(low, mid, high, add, mid);
}

TEST(NumericQueryFilter, EveryInstanceFollowsTheOperatorTable) {
  // bool has two values: false against true, true against true, true against false.
  CheckOperatorTable<BoolQueryFilter, bool>(
      false, true, true, [](Message& m, bool v) { return m.AddBool("v", v); }, false);
  CheckOperatorTable<DoubleQueryFilter, double>(
      -1.5, 2.25, 1e300, [](Message& m, double v) { return m.AddDouble("v", v); });
  CheckOperatorTable<FloatQueryFilter, float>(
      -3.0f, 0.5f, 7.0f, [](Message& m, float v) { return m.AddFloat("v", v); });
  // Both outer values lie outside the int32 range, so the 64-bit field and filter are really used
  // at their width.
  CheckOperatorTable<Int64QueryFilter, int64>(
      -5000000000LL, 1, 5000000000LL, [](Message& m, int64 v) { return m.AddInt64("v", v); });
  CheckOperatorTable<Int32QueryFilter, int32>(
      -7, 5, 6, [](Message& m, int32 v) { return m.AddInt32("v", v); });
  CheckOperatorTable<Int16QueryFilter, int16>(
      -300, 0, 300, [](Message& m, int16 v) { return m.AddInt16("v", v); });
  // Signed order matters here: read as an unsigned byte, -1 would be 255 and 127 would no longer
  // be greater than it.
  CheckOperatorTable<Int8QueryFilter, int8>(-128, -1, 127,
                                            [](Message& m, int8 v) { return m.AddInt8("v", v); });
  // The first differing component decides: (1, 9) < (2, 0) < (2, 1).
  CheckOperatorTable<PointQueryFilter, Point>(
      Point(1, 9), Point(2, 0), Point(2, 1),
      [](Message& m, Point v) { return m.AddPoint("v", v); });
  // The third component decides the first pair, 5 against 6, although 9 is greater than 0 in the
  // fourth. The second component decides the other pair, 1 against 0, whatever follows it.
  CheckOperatorTable<RectQueryFilter, Rect>(Rect(0, 0, 5, 9), Rect(0, 0, 6, 0), Rect(0, 1, 0, 0),
                                            [](Message& m, Rect v) { return m.AddRect("v", v); });
}

TEST(NumericQueryFilter, BoolOrdersFalseBelowTrue) {
  Message m;
  ASSERT_EQ(0, m.AddBool("v", false));
  EXPECT_TRUE(BoolQueryFilter("v", NQF_OP_LESS_THAN, true).Matches(m, nullptr));
  EXPECT_FALSE(BoolQueryFilter("v", NQF_OP_GREATER_THAN, true).Matches(m, nullptr));
}

TEST(NumericQueryFilter, NaNOnEitherSideMatchesOnlyNotEqual) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Message withNaN, withOne;
  ASSERT_EQ(0, withNaN.AddDouble("v", nan));
  ASSERT_EQ(0, withOne.AddDouble("v", 1.0));
  // Ordered comparisons with NaN are false in IEEE arithmetic and only "not equal" is true.
  // Writing "less or equal" as the negation of "greater" would break this, since it would then
  // match NaN.
  for (uint8 op = 0; op < NUM_NQF_OPERATORS; op++) {
    bool expected = (op == NQF_OP_NOT_EQUAL_TO);
    EXPECT_EQ(expected, DoubleQueryFilter("v", op, 1.0).Matches(withNaN, nullptr)) << int(op);
    EXPECT_EQ(expected, DoubleQueryFilter("v", op, nan).Matches(withOne, nullptr)) << int(op);
  }
}

TEST(NumericQueryFilter, Int32FilterNeverMatchesAnInt16Field) {
  Message m;
  ASSERT_EQ(0, m.AddInt16("v", 5));
  // The stored 5 has the same numeric value but another field type, so the filter finds nothing to
  // compare. Even "not equal" fails: it needs a value that differs, not a missing one.
  for (uint8 op = 0; op < NUM_NQF_OPERATORS; op++) {
    EXPECT_FALSE(Int32QueryFilter("v", op, 5).Matches(m, nullptr));
  }
  // The same rule for a field that does not exist at all.
  EXPECT_FALSE(Int32QueryFilter("other", NQF_OP_NOT_EQUAL_TO, 5).Matches(m, nullptr));
}

TEST(NumericQueryFilter, RestoreNeedsOpAndAValueOfItsOwnType) {
  Message archive(QUERY_FILTER_TYPE_INT32);
  ASSERT_EQ(0, archive.AddString("fn", "v"));
  Int32QueryFilter f;
  EXPECT_EQ(-1, f.SetFromArchive(archive));  // no "op"
  ASSERT_EQ(0, archive.AddInt8("op", NQF_OP_GREATER_THAN));
  EXPECT_EQ(-1, f.SetFromArchive(archive));  // no "val"
  // An int16 3 is not converted to int32; "val" must have the filter's own type.
  ASSERT_EQ(0, archive.AddInt16("val", 3));
  EXPECT_EQ(-1, f.SetFromArchive(archive));  // "val" of another size
  // The int16 field has to go first, because the name "val" is already taken by a field of another
  // type.
  ASSERT_EQ(0, archive.RemoveName("val"));
  ASSERT_EQ(0, archive.AddInt32("val", 3));
  ASSERT_EQ(0, f.SetFromArchive(archive));
  EXPECT_EQ(3, f.GetValue());
  EXPECT_EQ(NQF_OP_GREATER_THAN, f.GetOperator());
  // The archive has no "idx", which stands for index 0.
  EXPECT_EQ(0u, f.GetIndex());
  Message noName(QUERY_FILTER_TYPE_INT32);
  ASSERT_EQ(0, noName.AddInt8("op", 0));
  ASSERT_EQ(0, noName.AddInt32("val", 3));
  // "op" and "val" are both present, so the missing field name is the only reason for the refusal.
  EXPECT_EQ(-1, Int32QueryFilter().SetFromArchive(noName));  // "fn" is required
}

struct StringRow {
  uint8 op;
  const char* value;
  const char* ref;
  bool matches;
};

TEST(StringQueryFilter, OperatorsFollowTheTable) {
  // The message value is always the left side. STARTS_WITH asks whether the value begins with the
  // reference, START_OF whether the value is a beginning of the reference, so "ab" against "abc"
  // fails the first and passes the second. The same holds for ENDS_WITH and END_OF, and for
  // CONTAINS and SUBSTRING_OF. A wildcard has to cover the whole value, a regex may match inside
  // it, and operators 26 and 255 match nothing.
  const StringRow rows[] = {
      {SQF_OP_EQUAL_TO, "abc", "abc", true},
      {SQF_OP_EQUAL_TO, "abc", "ABC", false},
      {SQF_OP_LESS_THAN, "abb", "abc", true},
      {SQF_OP_GREATER_THAN, "abd", "abc", true},
      {SQF_OP_LESS_THAN_OR_EQUAL_TO, "abc", "abc", true},
      {SQF_OP_GREATER_THAN_OR_EQUAL_TO, "abb", "abc", false},
      {SQF_OP_NOT_EQUAL_TO, "x", "y", true},
      {SQF_OP_STARTS_WITH, "abcdef", "abc", true},
      {SQF_OP_STARTS_WITH, "ab", "abc", false},
      {SQF_OP_ENDS_WITH, "xyzabc", "abc", true},
      {SQF_OP_ENDS_WITH, "bc", "abc", false},
      {SQF_OP_CONTAINS, "xxabcxx", "abc", true},
      {SQF_OP_CONTAINS, "", "abc", false},
      {SQF_OP_CONTAINS, "", "", false},  // an empty value contains nothing
      {SQF_OP_CONTAINS, "abc", "", true},
      {SQF_OP_START_OF, "ab", "abc", true},
      {SQF_OP_START_OF, "abcd", "abc", false},
      {SQF_OP_END_OF, "bc", "abc", true},
      {SQF_OP_END_OF, "ab", "abc", false},
      {SQF_OP_SUBSTRING_OF, "b", "abc", true},
      {SQF_OP_SUBSTRING_OF, "", "", false},  // an empty reference contains nothing
      {SQF_OP_SUBSTRING_OF, "", "abc", true},
      {SQF_OP_EQUAL_TO_IGNORECASE, "AbC", "aBc", true},
      {SQF_OP_LESS_THAN_IGNORECASE, "ABB", "abc", true},
      {SQF_OP_STARTS_WITH_IGNORECASE, "ABCdef", "abc", true},
      {SQF_OP_CONTAINS_IGNORECASE, "ABC", "b", true},
      {SQF_OP_SUBSTRING_OF_IGNORECASE, "B", "abc", true},
      {SQF_OP_NOT_EQUAL_TO_IGNORECASE, "A", "a", false},
      {SQF_OP_SIMPLE_WILDCARD_MATCH, "file1.txt", "file?.txt", true},
      {SQF_OP_SIMPLE_WILDCARD_MATCH, "file1xtxt", "file?.txt", false},
      {SQF_OP_SIMPLE_WILDCARD_MATCH, "8", "<7-10>", true},
      {SQF_OP_SIMPLE_WILDCARD_MATCH, "a.doc", "~*.txt", true},
      {SQF_OP_SIMPLE_WILDCARD_MATCH, "anything", "~a[b", true},  // negated, does not compile
      {SQF_OP_SIMPLE_WILDCARD_MATCH, "a[b", "a[b", false},
      {SQF_OP_REGEX_MATCH, "xxabxx", "ab", true},
      {SQF_OP_REGEX_MATCH, "ABC", "^a", false},
      {SQF_OP_REGEX_MATCH, "a(", "a(", false},  // does not compile
      {26, "abc", "abc", false},
      {255, "abc", "abc", false},
  };
  for (const StringRow& row : rows) {
    Message m;
    ASSERT_EQ(0, m.AddString("s", row.value));
    StringQueryFilter f("s", row.op, row.ref);
    EXPECT_EQ(row.matches, f.Matches(m, nullptr))
        << "op " << int(row.op) << " value '" << row.value << "' ref '" << row.ref << "'";
    // The pattern operators may keep work from the first call, so a second call on the same filter
    // must give the same answer, also for a pattern that does not compile.
    EXPECT_EQ(row.matches, f.Matches(m, nullptr)) << "second match, op " << int(row.op);
  }
}

TEST(StringQueryFilter, ChangingTheReferenceRebuildsThePattern) {
  Message m;
  ASSERT_EQ(0, m.AddString("s", "beta"));
  StringQueryFilter f("s", SQF_OP_SIMPLE_WILDCARD_MATCH, "a*");
  // This call comes before the change on purpose: a pattern built for "a*" now exists and would be
  // reused if SetValue did not drop it.
  EXPECT_FALSE(f.Matches(m, nullptr));
  f.SetValue("b*");
  EXPECT_TRUE(f.Matches(m, nullptr));
  f.SetOperator(SQF_OP_REGEX_MATCH);
  f.SetValue("^a");
  // "beta" does not start with "a". An old "b*" pattern would still match, so false shows that
  // both the operator and the text were taken up.
  EXPECT_FALSE(f.Matches(m, nullptr));

  Message archive;
  ASSERT_EQ(0, StringQueryFilter("s", SQF_OP_SIMPLE_WILDCARD_MATCH, "be*").SaveToArchive(archive));
  // Restoring must drop the old pattern as well: "^a" rejected "beta", while the restored "be*"
  // accepts it.
  ASSERT_EQ(0, f.SetFromArchive(archive));
  EXPECT_TRUE(f.Matches(m, nullptr));
}

TEST(StringQueryFilter, RestoreNeedsValAndOp) {
  Message archive(QUERY_FILTER_TYPE_STRING);
  ASSERT_EQ(0, archive.AddString("fn", "s"));
  ASSERT_EQ(0, archive.AddString("val", "x"));
  StringQueryFilter f;
  // "val" is there but "op" is not, and no default operator is assumed.
  EXPECT_EQ(-1, f.SetFromArchive(archive));
  ASSERT_EQ(0, archive.AddInt8("op", SQF_OP_CONTAINS));
  ASSERT_EQ(0, f.SetFromArchive(archive));
  EXPECT_EQ(SQF_OP_CONTAINS, f.GetOperator());
  EXPECT_EQ(String("x"), f.GetValue());
}

// The length comes from strlen, so the buffer ends before the terminating zero and the text cannot
// contain a zero byte itself.
ByteBufferRef Bytes(const char* text) {
  return GetByteBufferFromPool(static_cast<uint32>(std::strlen(text)),
                               reinterpret_cast<const uint8*>(text));
}

struct RawRow {
  uint8 op;
  const char* value;
  const char* ref;
  bool matches;
};

TEST(RawDataQueryFilter, OperatorsFollowTheTable) {
  // Bytes are compared first and the length decides only between equal prefixes: "b" is not less
  // than "abc" although it is shorter. 0xff counts as 255 and so lies above 0x01; as a signed char
  // it would be -1 and lie below.
  const RawRow rows[] = {
      {RDQF_OP_EQUAL_TO, "abc", "abc", true},
      {RDQF_OP_EQUAL_TO, "ab", "abc", false},
      {RDQF_OP_LESS_THAN, "ab", "abc", true},  // equal prefixes: the shorter first
      {RDQF_OP_GREATER_THAN, "ab", "abc", false},
      {RDQF_OP_LESS_THAN_OR_EQUAL_TO, "ab", "abc", true},
      {RDQF_OP_GREATER_THAN_OR_EQUAL_TO, "ab", "abc", false},
      {RDQF_OP_LESS_THAN, "b", "abc", false},
      {RDQF_OP_GREATER_THAN, "\xff", "\x01\x02", true},  // unsigned bytes
      {RDQF_OP_NOT_EQUAL_TO, "abc", "abd", true},
      {RDQF_OP_STARTS_WITH, "abcd", "ab", true},
      {RDQF_OP_STARTS_WITH, "a", "ab", false},
      {RDQF_OP_ENDS_WITH, "abcd", "cd", true},
      {RDQF_OP_ENDS_WITH, "d", "cd", false},
      {RDQF_OP_CONTAINS, "xabcx", "abc", true},
      {RDQF_OP_CONTAINS, "xabx", "abc", false},
      {RDQF_OP_START_OF, "ab", "abcd", true},
      {RDQF_OP_START_OF, "abcde", "abcd", false},
      {RDQF_OP_END_OF, "cd", "abcd", true},
      {RDQF_OP_END_OF, "bc", "abcd", false},
      {RDQF_OP_SUBSTRING_OF, "bc", "abcd", true},
      {RDQF_OP_SUBSTRING_OF, "ca", "abcd", false},
      {12, "abc", "abc", false},
  };
  for (const RawRow& row : rows) {
    Message m;
    // Stored without the terminating zero, like the reference from Bytes; with it, the equality
    // and ending rows would fail.
    ASSERT_EQ(0, m.AddData("r", TYPE_CODE_RAW, row.value, static_cast<uint32>(strlen(row.value))));
    RawDataQueryFilter f("r", row.op, Bytes(row.ref));
    EXPECT_EQ(row.matches, f.Matches(m, nullptr))
        << "op " << int(row.op) << " value '" << row.value << "' ref '" << row.ref << "'";
  }
}

TEST(RawDataQueryFilter, TypeCodeSelectsTheField) {
  Message m;
  int32 v = 0x64636261;  // "abcd" in little-endian memory
  ASSERT_EQ(0, m.AddInt32("n", v));
  // The reference bytes are taken from v itself, so the comparison does not depend on spelling out
  // a byte order.
  ByteBufferRef ref = GetByteBufferFromPool(sizeof(v), reinterpret_cast<const uint8*>(&v));
  EXPECT_TRUE(RawDataQueryFilter("n", RDQF_OP_EQUAL_TO, ref).Matches(m, nullptr));
  EXPECT_TRUE(RawDataQueryFilter("n", RDQF_OP_EQUAL_TO, ref, TYPE_CODE_INT32).Matches(m, nullptr));
  // The bytes are equal, but the field is an int32 field and the filter asks for raw data, so it
  // finds no value.
  EXPECT_FALSE(RawDataQueryFilter("n", RDQF_OP_EQUAL_TO, ref, TYPE_CODE_RAW).Matches(m, nullptr));
  // Without reference bytes every value starts with the reference and none equals it.
  EXPECT_TRUE(RawDataQueryFilter("n", RDQF_OP_STARTS_WITH, ByteBufferRef()).Matches(m, nullptr));
  EXPECT_FALSE(RawDataQueryFilter("n", RDQF_OP_EQUAL_TO, ByteBufferRef()).Matches(m, nullptr));
}

TEST(RawDataQueryFilter, RestoreWithoutValLeavesNoBytes) {
  Message archive(QUERY_FILTER_TYPE_RAWDATA);
  ASSERT_EQ(0, archive.AddString("fn", "r"));
  // The filter starts with bytes of its own, so the restore has to clear them and not merely leave
  // the value alone.
  RawDataQueryFilter f("x", RDQF_OP_CONTAINS, Bytes("old"));
  EXPECT_EQ(-1, f.SetFromArchive(archive));  // "op" is required
  ASSERT_EQ(0, archive.AddInt8("op", RDQF_OP_STARTS_WITH));
  ASSERT_EQ(0, f.SetFromArchive(archive));
  EXPECT_FALSE(f.GetValue().IsValid());
  EXPECT_EQ(TYPE_CODE_ANY, f.GetValueTypeCode());
  Message saved;
  ASSERT_EQ(0, f.SaveToArchive(saved));
  // The null value and the any-type code are both defaults, so saving writes neither and a later
  // restore gives the same filter.
  EXPECT_FALSE(saved.HasName("val"));
  EXPECT_FALSE(saved.HasName("type"));
}

TEST(MessageQueryFilter, AppliesItsChildToTheNestedMessage) {
  MessageRef inner = GetMessageFromPool();
  ASSERT_EQ(0, inner->AddInt32("n", 4));
  Message outer;
  ASSERT_EQ(0, outer.AddMessage("sub", inner));
  ASSERT_EQ(0, outer.AddInt32("notmsg", 1));
  QueryFilterRef four(new Int32QueryFilter("n", NQF_OP_EQUAL_TO, 4));
  QueryFilterRef five(new Int32QueryFilter("n", NQF_OP_EQUAL_TO, 5));
  EXPECT_TRUE(MessageQueryFilter("sub", four).Matches(outer, nullptr));
  EXPECT_FALSE(MessageQueryFilter("sub", five).Matches(outer, nullptr));
  // Without a child it is enough that the nested Message exists.
  EXPECT_TRUE(MessageQueryFilter("sub", QueryFilterRef()).Matches(outer, nullptr));
  // An int32 field is not a Message, so it fails even though there is no child to ask.
  EXPECT_FALSE(MessageQueryFilter("notmsg", QueryFilterRef()).Matches(outer, nullptr));
  // "sub" holds one Message, and the missing second one does not match either.
  EXPECT_FALSE(MessageQueryFilter("sub", QueryFilterRef(), 1).Matches(outer, nullptr));
}

TEST(MessageQueryFilter, RestoreWithoutKidDropsTheChildAndAnUnknownKidFails) {
  Message archive(QUERY_FILTER_TYPE_MESSAGE);
  ASSERT_EQ(0, archive.AddString("fn", "sub"));
  MessageQueryFilter f("x", QueryFilterRef(new Int32QueryFilter("n", 0, 1)));
  ASSERT_EQ(0, f.SetFromArchive(archive));
  // The child given to the constructor is gone. Keeping it would mix the old filter's condition
  // into the restored one.
  EXPECT_FALSE(f.GetChildFilter().IsValid());
  ASSERT_EQ(0, archive.AddMessage("kid", GetMessageFromPool(FourCC("what"))));
  // The factory knows no filter for this code. Failing matters because a null child accepts any
  // nested Message, so ignoring the bad "kid" would silently widen the filter.
  EXPECT_EQ(-1, f.SetFromArchive(archive));
}

}  // namespace
}  // namespace korvel
