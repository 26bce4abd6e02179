/*
 * Checks the keyword table in both directions: every word must parse back to the token of its
 * position, and tokens without a word must be refused. Fixed pairs of word and token guard the
 * stored values against a shifted table, which a round trip alone would not notice.
 */
#include "app/controlpoints/KZ700AddressProtocolTranslator.h"

#include <gtest/gtest.h>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using namespace vexo::testing;

TEST(KZ700AddressProtocolTranslator, TableHoldsOneHundredTenUniqueKeywords) {
  uint32 used = 0;
  KZ700AddressProtocolTranslator t;
  ASSERT_TRUE(t.IsValid());
  for (uint32 i = 0; i < kNumKZTokens; i++) {
    if (_kztokens[i] == nullptr) continue;
    used++;
    // 0 is no keyword token, so a value left over from the previous word cannot pass.
    int16 token = 0;
    // Unique ignoring case: every keyword looks up to its own token.
    ASSERT_EQ(0, t.ConvertStringToToken(korvel::String(_kztokens[i]).ToUpperCase(), token));
    EXPECT_EQ(static_cast<int32>(i) - 128, token) << _kztokens[i];
  }
  // 128 entries less the gaps of 5, 7, 2 and 4 leave 110.
  EXPECT_EQ(110u, used);
}

// Several pairs sit at the edge of a group, such as Config at -95 and Command at -68, where a
// missing or extra nullptr would show.
TEST(KZ700AddressProtocolTranslator, KeywordsParseToTheirFixedTokensIgnoringCase) {
  const struct {
    const char* word;
    int16 token;
  } cases[] = {{"Input", -114},     {"Level", -94},       {"LEVEL", -94},     {"level", -94},
               {"Channel", -40},    {"Cue", -16},         {"Sonoplot", -109}, {"AMBR", -105},
               {"Tapeloom", -104},  {"unknown", -1},      {"minimum", -128},  {"Patch", -6},
               {"PageGroup", -103}, {"Config", -95},      {"Command", -68},   {"Position", -65},
               {"AttackTime", -34}, {"ReleaseTime", -33}, {"CueList", -18},   {"CueEntry", -17}};
  const KZ700AddressProtocolTranslator& t = KeywordTranslator();
  for (const auto& c : cases) {
    int16 token = 0;
    EXPECT_EQ(0, t.ConvertStringToToken(c.word, token)) << c.word;
    EXPECT_EQ(c.token, token) << c.word;
  }
}

TEST(KZ700AddressProtocolTranslator, PartialOrLongerWordsDoNotParse) {
  const KZ700AddressProtocolTranslator& t = KeywordTranslator();
  int16 token = 42;
  EXPECT_NE(0, t.ConvertStringToToken("Levels", token));
  EXPECT_NE(0, t.ConvertStringToToken("lev", token));
  EXPECT_NE(0, t.ConvertStringToToken("", token));
  // A failed lookup leaves the output alone, so callers can preset a default.
  EXPECT_EQ(42, token);
}

TEST(KZ700AddressProtocolTranslator, UnusedTokensAndIndicesHaveNoKeyword) {
  const KZ700AddressProtocolTranslator& t = KeywordTranslator();
  korvel::String word("kept");
  // -100, -3 and -120 are gaps in the table, 0 and 5 are indices, and -129 lies just below the
  // table.
  for (int16 token : {-100, -3, -120, 0, 5, -129}) {
    EXPECT_EQ(-1, t.ConvertTokenToString(token, word)) << token;
  }
  EXPECT_STREQ("kept", word.Cstr());
  EXPECT_EQ(0, t.ConvertTokenToString(-94, word));
  EXPECT_STREQ("Level", word.Cstr());
  // An address still prints when a token has no keyword: the number stands in its place.
  EXPECT_STREQ("-100 -3 -120", ControlPointAddress(-100, -3, -120).ToString(false, &t).Cstr());
}

TEST(KZ700AddressProtocolTranslator, PrintsAStoredAddressWithItsKeywords) {
  // The index is printed as stored, so 1 stays 1.
  const ControlPointAddress a(kTapeloom, kDeck, kPosition, 1);
  EXPECT_STREQ("Tapeloom Deck Position 1", a.ToString(false, &KeywordTranslator()).Cstr());
}

}  // namespace
}  // namespace vexo
