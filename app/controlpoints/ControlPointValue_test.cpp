/*
 * Specifies a single control point value by example: its bytes, its text forms, comparison,
 * hashing, arithmetic and the way copies share what they hold. Some checks write a value and read
 * it back, while others compare with fixed bytes or text, so that a change made alike to writer
 * and reader is still caught. Equality ignores the time stamp and compares messages and
 * configurations by identity, which is why several tests check stamps, types or flattened bytes
 * separately.
 */
#include "app/controlpoints/ControlPointValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using Bytes = std::vector<uint8>;
using CPA = ControlPointAddress;
using CPV = ControlPointValue;

// The buffer is sized by FlattenedSize, so Flatten has exactly that much room.
Bytes FlattenValue(const CPV& v) {
  Bytes b(v.FlattenedSize());
  v.Flatten(b.data());
  return b;
}

CPV MakeInt32(int32 i, uint32 stamp = 0) {
  CPV v;
  v.SetInt32(i);
  v.SetTimeStamp(stamp);
  return v;
}

TEST(ControlPointValue, FlattensToTheDocumentedBytes) {
  CPV b;
  b.SetBool(true);
  b.SetTimeStamp(7);
  // 0x41 is type 1 plus the bit 0x40, which announces the four-byte time stamp that follows; a
  // zero stamp is left out, as the next checks show.
  EXPECT_EQ((Bytes{0x41, 0x07, 0x00, 0x00, 0x00, 0x01}), FlattenValue(b));
  EXPECT_EQ((Bytes{0x00}), FlattenValue(CPV()));
  EXPECT_EQ((Bytes{0x03, 0x05, 0x00, 0x00, 0x00}), FlattenValue(MakeInt32(5)));
  CPV m;
  m.SetMessage(korvel::MessageRef());
  // An empty reference leaves the type byte alone, with no body after it.
  EXPECT_EQ((Bytes{0x06}), FlattenValue(m));
  CPV s("ab");
  EXPECT_EQ((Bytes{0x04, 'a', 'b', 0x00}), FlattenValue(s));
  CPV a;
  CPA address(kInput, kLevel, 3);
  address.SetFlag(9);
  a.SetAddress(address);
  // The flag 9 set above appears nowhere in these bytes: an address travels without its flag.
  const Bytes expected{0x08, 0x8E, 0xFF, 0xA2, 0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(expected, FlattenValue(a));
}

TEST(ControlPointValue, EveryTypeSurvivesFlattenAndUnflatten) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(1234);
  ASSERT_TRUE(msg.IsValid());
  ASSERT_EQ(0, msg->AddInt32("x", 5));
  ConfigRef config(new Config);
  ASSERT_EQ(0, config->GetSingleMappings().Put(CPA(kInput), IndexRangeSet::MakeNoneSet()));

  // Indices 1 to 9 match the type codes; 0 is unset, 10 is unset with a time stamp, and 11 is an
  // empty string.
  std::vector<CPV> values(12);
  values[1].SetBool(true);
  values[2].SetFloat(-2.5f);
  values[3].SetInt32(INT32_MIN);
  values[4].SetString("fader");
  values[5].SetPoint(korvel::Point(1.5f, -3.0f));
  values[6].SetMessage(msg);
  values[7].SetConfig(config);
  values[8].SetAddress(CPA(kInput, kLevel, 300));
  values[9].SetInt64(-1234567890123LL);
  values[10].SetTimeStamp(99);
  values[11].SetString("");
  for (size_t i = 0; i < values.size(); i++) {
    const Bytes bytes = FlattenValue(values[i]);
    CPV back;
    uint32 used = 0;
    ASSERT_EQ(0, back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size()), used)) << i;
    // The reader reports how many bytes it took; with a wrong figure, a value that follows in the
    // same buffer could not be found.
    EXPECT_EQ(bytes.size(), used) << i;
    EXPECT_EQ(values[i].GetType(), back.GetType()) << i;
    EXPECT_EQ(values[i].GetTimeStamp(), back.GetTimeStamp()) << i;
    // Writing the copy again covers messages and configurations too, which the equality check
    // below has to leave out.
    EXPECT_EQ(bytes, FlattenValue(back)) << i;
    if (i != 6 && i != 7) {
      EXPECT_EQ(values[i], back) << i;  // messages and configurations compare by identity
    }
  }
}

TEST(ControlPointValue, MessageAndConfigurationReadBackAsNewObjects) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(77);
  ASSERT_EQ(0, msg->AddString("s", "hello"));
  CPV v;
  v.SetMessage(msg);
  const Bytes bytes = FlattenValue(v);
  CPV back;
  ASSERT_EQ(0, back.Unflatten(bytes.data(), static_cast<uint32>(bytes.size())));
  ASSERT_TRUE(back.GetMessage().IsValid());
  EXPECT_EQ(*msg, *back.GetMessage());
  // Equal content in a different object: reading builds a new message instead of reaching the one
  // that was written.
  EXPECT_NE(msg.GetItemPointer(), back.GetMessage().GetItemPointer());

  CPV none;
  // The temporary vector lives until the end of the full expression, so its data stays valid
  // during the call. A lone type byte reads as a configuration value with an empty reference.
  ASSERT_EQ(0, none.Unflatten(Bytes{0x07}.data(), 1));
  EXPECT_EQ(CPV_TYPE_CONFIG, none.GetType());
  EXPECT_FALSE(none.GetConfig().IsValid());
}

TEST(ControlPointValue, BadBytesFailAndLeaveTheValueUnchanged) {
  // The entries break at different points: the type byte, the time stamp or the payload. 0x4A is
  // type 10 with the stamp bit, so it fails even though its stamp is complete.
  const std::vector<Bytes> cases = {
      {},                                // nothing at all
      {0x0A},                            // type 10
      {0x4A, 1, 0, 0, 0},                // type 10 with a time stamp
      {0x8A},                            // a run byte is no value
      {0x41, 7, 0, 0},                   // time stamp cut short
      {0x01},                            // bool without its byte
      {0x02, 0, 0, 0},                   // float cut short
      {0x03, 5, 0},                      // int32 cut short
      {0x05, 0, 0, 0, 0, 0, 0, 0},       // point cut short
      {0x08, 1, 2, 3},                   // address cut short
      {0x09, 1, 2, 3, 4, 5, 6, 7},       // int64 cut short
      {0x06, 'n', 'o', 'p', 'e'},        // not a message
      {0x07, 0x30, 0x30, 0x4D, 0x50, 0}  // a message cut short
  };
  for (size_t i = 0; i < cases.size(); i++) {
    // The starting value carries a stamp because equality skips it: the comparison shows that the
    // 42 is still there, the separate check that the 3 is.
    CPV v = MakeInt32(42, 3);
    EXPECT_EQ(-1, v.Unflatten(cases[i].data(), static_cast<uint32>(cases[i].size()))) << i;
    EXPECT_EQ(MakeInt32(42), v) << i;
    EXPECT_EQ(3u, v.GetTimeStamp()) << i;
  }
}

TEST(ControlPointValue, StringRunsToItsNulOrToTheEndOfTheBufferAndNoFurther) {
  const uint8 bytes[] = {0x04, 'a', 0x00, 'b', 'c', 'X'};
  CPV v;
  uint32 used = 0;
  // Size 3 covers the type byte, the 'a' and the NUL, and all three count as used.
  ASSERT_EQ(0, v.Unflatten(bytes, 3, used));
  EXPECT_STREQ("a", v.GetString().Cstr());
  EXPECT_EQ(3u, used);
  // Without a NUL the text ends where the buffer ends: the 'X' after it is not read.
  const uint8 unterminated[] = {0x04, 'b', 'c', 'X'};
  ASSERT_EQ(0, v.Unflatten(unterminated, 3, used));
  EXPECT_STREQ("bc", v.GetString().Cstr());
  // Here the three bytes are the type and two letters; no NUL is counted because none was read.
  EXPECT_EQ(3u, used);
  ASSERT_EQ(0, v.Unflatten(Bytes{0x04}.data(), 1, used));
  EXPECT_STREQ("", v.GetString().Cstr());
  EXPECT_EQ(1u, used);
}

TEST(ControlPointValue, TypesCompareBeforePayloads) {
  CPV f, i0;
  f.SetFloat(1.0f);
  i0.SetInt32(0);
  EXPECT_FALSE(f == MakeInt32(1));
  // Float is type 2 and int32 is type 3, so 1.0 sorts before 0 whatever the payloads.
  EXPECT_TRUE(f < i0);
  EXPECT_TRUE(i0 > f);
  CPV p1, p2;
  p1.SetPoint(korvel::Point(3, 4));
  p2.SetPoint(korvel::Point(5, 0));
  // From p1 to p2, x grows from 3 to 5 while y falls from 4 to 0, and neither point is less. For
  // points, not being less in either direction therefore does not mean being equal.
  EXPECT_FALSE(p1 < p2);
  EXPECT_FALSE(p2 < p1);
  EXPECT_FALSE(p1 == p2);
  EXPECT_TRUE(CPV() == CPV());
  EXPECT_FALSE(CPV() < CPV());
  EXPECT_TRUE(CPV("abc") < CPV("abd"));
  EXPECT_TRUE(MakeInt32(-5) < MakeInt32(2));
  // The time stamp is not compared.
  EXPECT_TRUE(MakeInt32(5, 1) == MakeInt32(5, 2));
}

TEST(ControlPointValue, MismatchedReadsGiveTheFallbacks) {
  CPV f;
  f.SetFloat(2.0f);
  EXPECT_EQ(0, f.GetInt32());
  // A mismatched float read gives -1, where the integer reads give 0; numeric types are not
  // converted into each other.
  EXPECT_EQ(-1.0f, MakeInt32(3).GetFloat());
  EXPECT_FALSE(f.GetBool());
  EXPECT_STREQ("", f.GetString().Cstr());
  EXPECT_EQ(korvel::Point(0, 0), f.GetPoint());
  EXPECT_FALSE(f.GetMessage().IsValid());
  EXPECT_FALSE(f.GetConfig().IsValid());
  EXPECT_EQ(CPA(), f.GetAddress());
  EXPECT_EQ(0, f.GetInt64());
}

TEST(ControlPointValue, DefaultsAreRecognisedForEveryType) {
  // Types 0 and 10 lie outside 1 to 9 and end as unset; starting from 7 shows that the old payload
  // is gone.
  for (uint8 t = 0; t <= 10; t++) {
    CPV v = MakeInt32(7);
    v.SetToDefaultForValueType(t);
    EXPECT_EQ((t >= 1 && t <= 9) ? t : 0, v.GetType()) << int(t);
    EXPECT_TRUE(v.IsDefaultValue()) << int(t);
  }
  CPV a;
  CPA flagged;
  // A flag does not stop an address from being the default.
  flagged.SetFlag(3);
  a.SetAddress(flagged);
  EXPECT_TRUE(a.IsDefaultValue());
  EXPECT_FALSE(MakeInt32(1).IsDefaultValue());
  EXPECT_FALSE(CPV("x").IsDefaultValue());
}

TEST(ControlPointValue, ArithmeticFollowsEachTypesRules) {
  CPV a = MakeInt32(INT32_MAX);
  a += MakeInt32(1);
  // Overflow wraps around: INT32_MAX + 1 becomes INT32_MIN.
  EXPECT_EQ(INT32_MIN, a.GetInt32());
  a = MakeInt32(7);
  a /= MakeInt32(-2);
  // Division truncates toward zero: 7 / -2 is -3.5, kept as -3.
  EXPECT_EQ(-3, a.GetInt32());
  a = MakeInt32(7);
  a += CPV("x");  // different types: nothing happens
  EXPECT_EQ(7, a.GetInt32());

  CPV t, f;
  t.SetBool(true);
  f.SetBool(false);
  CPV b = f;
  // For booleans, plus turns false and true into true, times turns true and false into false, and
  // true minus true is false.
  b += t;
  EXPECT_TRUE(b.GetBool());
  b *= f;
  EXPECT_FALSE(b.GetBool());
  b = t;
  b -= t;
  EXPECT_FALSE(b.GetBool());

  CPV s("abcabc");
  s -= CPV("bc");
  // Subtraction cuts out the last occurrence; removing the first "bc" would have left "aabc".
  EXPECT_STREQ("abca", s.GetString().Cstr());
  CPV s2("abc");
  s2 -= CPV("abc");
  EXPECT_STREQ("", s2.GetString().Cstr());
  s2 += CPV("de");
  EXPECT_STREQ("de", s2.GetString().Cstr());

  CPV p;
  p.SetPoint(korvel::Point(1, 2));
  CPV q;
  q.SetPoint(korvel::Point(3, 4));
  p *= q;
  // Points multiply part by part: 1 * 3 and 2 * 4.
  EXPECT_EQ(korvel::Point(3, 8), p.GetPoint());

  CPV x, y;
  CPA flagged(kInput, kLevel, 32767);
  flagged.SetFlag(6);
  x.SetAddress(flagged);
  y.SetAddress(CPA(0, 0, 1));
  x += y;
  // The last part wraps at 16 bits, from 32767 to -32768, while the zeros in y leave the other
  // parts alone. The left operand keeps its flag, which address equality does not look at.
  EXPECT_EQ(CPA(kInput, kLevel, -32768), x.GetAddress());
  EXPECT_EQ(6, x.GetAddress().GetFlag());
}

TEST(ControlPointValue, IntegerDivisionByZeroLeavesTheValueUnchanged) {
  CPV a = MakeInt32(7);
  a /= MakeInt32(0);
  EXPECT_EQ(7, a.GetInt32());
  a = MakeInt32(INT32_MIN);
  // The true quotient, 2147483648, does not fit in an int32, and the plain C++ division would be
  // undefined, so this pair needs its own handling; the value stays INT32_MIN.
  a /= MakeInt32(-1);
  EXPECT_EQ(INT32_MIN, a.GetInt32());
  CPV l, zero;
  l.SetInt64(9);
  zero.SetInt64(0);
  l /= zero;
  EXPECT_EQ(9, l.GetInt64());
  CPV x, y;
  x.SetAddress(CPA(8, 9, -32768));
  y.SetAddress(CPA(2, 0, -1));
  x /= y;
  // Each part divides on its own: 8 / 2 is 4, 9 / 0 leaves 9, and -32768 / -1 does not fit in 16
  // bits and stays as it was.
  EXPECT_EQ(CPA(4, 9, -32768), x.GetAddress());
}

TEST(ControlPointValue, HashStartsWithTheTypeBit) {
  CPV t;
  t.SetBool(true);
  // The type contributes 1 << type: unset gives 1, a true boolean 2 + 1 = 3, and the int32 value 5
  // gives 8 + 5 = 13.
  EXPECT_EQ(1u, CPV().HashCode());
  EXPECT_EQ(3u, t.HashCode());
  EXPECT_EQ(13u, MakeInt32(5).HashCode());
  CPV l;
  l.SetInt64(0x0000000100000003LL);
  // The two 32-bit halves are combined by exclusive or: 1 ^ 3 is 2, so the hash is 512 + 2 = 514.
  EXPECT_EQ(512u + (1u ^ 3u), l.HashCode());
  CPV s("a");
  EXPECT_EQ(16u + 0x61u, s.HashCode());
}

TEST(ControlPointValue, TextFormsReadBackForEveryPlainType) {
  // Address text is made of translated keywords, so "Input Level 3" below depends on this
  // translator being in place.
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  std::vector<CPV> values(8);
  values[0].SetBool(true);
  values[1].SetFloat(2.5f);
  values[2].SetInt32(-17);
  // The outer blanks of a string must survive, unlike those around a number.
  values[3].SetString(" padded ");
  values[4].SetPoint(korvel::Point(1.5f, -2.0f));
  values[5].SetAddress(CPA(kInput, kLevel, 3));
  values[6].SetInt64(-9000000000LL);
  values[7].SetBool(false);
  for (const CPV& v : values) {
    CPV back;
    // The text does not name its type, so the reader has to be told.
    back.SetValueFromString(v.SaveValueToString(), v.GetType());
    EXPECT_EQ(v, back) << v.ToString().Cstr();
  }
  EXPECT_STREQ("Input Level 3", values[5].SaveValueToString().Cstr());
  EXPECT_STREQ("null", CPV().SaveValueToString().Cstr());
}

TEST(ControlPointValue, TextIsParsedByTheGivenType) {
  const struct {
    const char* text;
    int type;
    CPV expected;
  } cases[] = {
      {"Yes", CPV_TYPE_BOOL, CPV()},
      {"on", CPV_TYPE_BOOL, CPV()},
      {"1", CPV_TYPE_BOOL, CPV()},
      {"TRUE", CPV_TYPE_BOOL, CPV()},
      {"1.5, 2", CPV_TYPE_POINT, CPV()},
      {"7", CPV_TYPE_POINT, CPV()},
      {" 42 ", CPV_TYPE_INT32, CPV()},
      {"nonsense", CPV_TYPE_ADDRESS, CPV()},
      {"x", 12, CPV()},
  };
  // Results in the order of the cases. "Yes" and "on" read as false, "1" and "TRUE" as true; a
  // point given one number gets 0 for y; the ninth result stays unset, since 12 is not a value
  // type.
  CPV expected[9];
  expected[0].SetBool(false);
  expected[1].SetBool(false);
  expected[2].SetBool(true);
  expected[3].SetBool(true);
  expected[4].SetPoint(korvel::Point(1.5f, 2.0f));
  expected[5].SetPoint(korvel::Point(7.0f, 0.0f));
  expected[6].SetInt32(42);
  expected[7].SetAddress(CPA());
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    // Starting from 99 shows that the old value is replaced even when the text cannot be parsed.
    CPV v = MakeInt32(99);
    v.SetValueFromString(cases[i].text, cases[i].type);
    EXPECT_EQ(expected[i], v) << cases[i].text;
  }
}

TEST(ControlPointValue, DebugTextNamesTheType) {
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  CPV b, f, a, l;
  b.SetBool(true);
  f.SetFloat(0.5f);
  a.SetAddress(CPA(kInput, kLevel, 3));
  l.SetInt64(-4);
  EXPECT_STREQ("unset", CPV().ToString().Cstr());
  EXPECT_STREQ("value(b)=1", b.ToString().Cstr());
  EXPECT_STREQ("value(f)=0.500000", f.ToString().Cstr());
  EXPECT_STREQ("value(i)=5", MakeInt32(5).ToString().Cstr());
  EXPECT_STREQ("value(s)=abc", CPV("abc").ToString().Cstr());
  EXPECT_STREQ("value(a)=Input Level 3", a.ToString().Cstr());
  EXPECT_STREQ("value(L)=-4", l.ToString().Cstr());
}

TEST(ControlPointValue, CopiesShareMessagesAndKeepTheTimeStamp) {
  korvel::MessageRef msg = korvel::GetMessageFromPool(5);
  CPV v;
  v.SetMessage(msg);
  v.SetTimeStamp(11);
  CPV copy(v);
  EXPECT_EQ(msg.GetItemPointer(), copy.GetMessage().GetItemPointer());
  EXPECT_EQ(11u, copy.GetTimeStamp());
  EXPECT_TRUE(copy == v);
  // Assignment takes over the stamp as well, here 0, and lets go of the shared message.
  copy = MakeInt32(1);
  EXPECT_EQ(CPV_TYPE_INT32, copy.GetType());
  EXPECT_EQ(0u, copy.GetTimeStamp());
  // The two references left are msg and the one inside v.
  EXPECT_EQ(2, msg->GetRefCount());
}

TEST(ControlPointValue, RefCountedValueIsSharedByReference) {
  RefCountedControlPointValueRef ref(new RefCountedControlPointValue(MakeInt32(8)));
  RefCountedControlPointValueRef other = ref;
  // Copying the reference copies no value: both names lead to one object with a count of 2.
  EXPECT_EQ(2, ref->GetRefCount());
  EXPECT_EQ(8, other->GetInt32());
}

}  // namespace
}  // namespace vexo
