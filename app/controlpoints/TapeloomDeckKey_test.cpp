/*
 * Feeds key strings to the parser and checks the address, the value's type and its content. Plain
 * numeric keys cover most cases, and one test uses keywords to check the placeholders. The last
 * test covers the texts that must be refused.
 */
#include "app/controlpoints/TapeloomDeckKey.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;
using CPA = ControlPointAddress;

TEST(TapeloomDeckKey, KeyBecomesAnAddressBehindIndexFiveAndTheLetterPicksTheType) {
  CPA address;
  ControlPointValue value;
  // The "d" becomes 2, and the three numbers before it are the codes the named constants stand for
  // below.
  ASSERT_EQ(0, ParseTapeloomControlDeckKeyString("-104 -75 -65 d=i7", address, value, 0, 0, 2, 0));
  EXPECT_EQ(CPA(5, kTapeloom, kDeck, kPosition, 2), address);
  EXPECT_EQ(CPV_TYPE_INT32, value.GetType());
  EXPECT_EQ(7, value.GetInt32());
}

TEST(TapeloomDeckKey, PlaceholdersAreReplacedInOrder) {
  // The parser looks words up through the default translator, so this must be in place before the
  // call.
  ScopedDefaultTranslator keywords(&KeywordTranslator());
  CPA address;
  ControlPointValue value;
  // x stands for t + 128 * d.
  ASSERT_EQ(0, ParseTapeloomControlDeckKeyString(" Tapeloom Deck u f t x = p1.5,2 ", address, value,
                                                 3, 4, 1, 6));
  // u, f and t arrive as 3, 4 and 6, and x as 6 + 128 * 1 = 134.
  EXPECT_EQ(CPA(5, kTapeloom, kDeck, 3, 4, 6, 134), address);
  EXPECT_EQ(korvel::Point(1.5f, 2.0f), value.GetPoint());
}

TEST(TapeloomDeckKey, TypeLettersSetTheirValues) {
  const struct {
    const char* text;
    uint8 type;
  } cases[] = {{"1=b", CPV_TYPE_BOOL},       {"1=I-5", CPV_TYPE_INT64},
               {"1=f0.25", CPV_TYPE_FLOAT},  {"1=s a b", CPV_TYPE_STRING},
               {"1=a1 2", CPV_TYPE_ADDRESS}, {"1=m", CPV_TYPE_MESSAGE},
               {"1=r", CPV_TYPE_MESSAGE},    {"1=p3", CPV_TYPE_POINT}};
  for (const auto& c : cases) {
    // Fresh for each case, so a type left by the previous one cannot make a check pass.
    CPA address;
    ControlPointValue value;
    ASSERT_EQ(0, ParseTapeloomControlDeckKeyString(c.text, address, value, 0, 0, 0, 0)) << c.text;
    EXPECT_EQ(c.type, value.GetType()) << c.text;
  }
  CPA address;
  // Shared by the remaining calls on purpose: the unknown letter at the end must find the string
  // set just before it.
  ControlPointValue value;
  ASSERT_EQ(0, ParseTapeloomControlDeckKeyString("1=b0", address, value, 0, 0, 0, 0));
  EXPECT_FALSE(value.GetBool());
  ASSERT_EQ(0, ParseTapeloomControlDeckKeyString("1=r", address, value, 0, 0, 0, 0));
  EXPECT_EQ(3u, value.GetMessage()->what);
  ASSERT_EQ(0, ParseTapeloomControlDeckKeyString("1=s a b", address, value, 0, 0, 0, 0));
  // The blank after the type letter belongs to the payload; trimming happens before the letter is
  // taken off.
  EXPECT_STREQ(" a b", value.GetString().Cstr());
  // An unknown letter leaves the value as it was.
  ASSERT_EQ(0, ParseTapeloomControlDeckKeyString("1=z9", address, value, 0, 0, 0, 0));
  EXPECT_STREQ(" a b", value.GetString().Cstr());
}

TEST(TapeloomDeckKey, MalformedKeysFail) {
  CPA address;
  ControlPointValue value;
  // Refused for the missing '='; the next has a word that is no address part, and the last has a
  // value of blanks alone.
  EXPECT_EQ(-1, ParseTapeloomControlDeckKeyString("-104 -75 i7", address, value, 0, 0, 0, 0));
  EXPECT_EQ(-1, ParseTapeloomControlDeckKeyString("-104 Bogus=i7", address, value, 0, 0, 0, 0));
  EXPECT_EQ(-1, ParseTapeloomControlDeckKeyString("-104=   ", address, value, 0, 0, 0, 0));
}

}  // namespace
}  // namespace vexo
