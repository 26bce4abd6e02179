/*
 * Pins down the token table and the three string rewrites through literal inputs and expected
 * results. The cases concentrate on position, backslashes and strings that must come back
 * unchanged.
 */
#include "korvel/regex/RegexTokens.h"

#include <gtest/gtest.h>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

TEST(RegexTokens, SeventeenCharactersAreAlwaysTokens) {
  const char* always = "$()*+,-:=?[\\]^{|}";
  // Guards the literal itself: an added or lost character fails here before the loop runs.
  ASSERT_EQ(17u, std::strlen(always));
  for (const char* p = always; *p; p++) {
    EXPECT_TRUE(IsRegexToken(*p, false)) << *p;
    EXPECT_TRUE(IsRegexToken(*p, true)) << *p;
  }
  for (char c : {'.', 'a', '/', ' ', '>', '_', '%'}) EXPECT_FALSE(IsRegexToken(c, true)) << c;
}

TEST(RegexTokens, LessThanAndTildeAreTokensOnlyFirst) {
  EXPECT_TRUE(IsRegexToken('<', true));
  EXPECT_FALSE(IsRegexToken('<', false));
  EXPECT_TRUE(IsRegexToken('~', true));
  EXPECT_FALSE(IsRegexToken('~', false));
  EXPECT_TRUE(HasRegexTokens("~abc"));
  // Both characters are present, but neither comes first.
  EXPECT_FALSE(HasRegexTokens("a~bc<"));
  EXPECT_FALSE(HasRegexTokens(""));
  EXPECT_TRUE(HasRegexTokens("node.*"));
}

TEST(RegexTokens, EscapeThenUnescapeGivesTheOriginal) {
  // The text with a backslash survives because the backslash is itself a token and gets doubled.
  const char* texts[] = {"a*b", "~x<1-2>", "plain", "back\\slash", "[set]{1}", ""};
  for (const char* t : texts) {
    String s(t);
    EscapeRegexTokens(s);
    RemoveEscapeChars(s);
    EXPECT_EQ(String(t), s) << t;
  }
  String s("~a<b*");
  EscapeRegexTokens(s);
  EXPECT_EQ(String("\\~a<b\\*"), s);
}

TEST(RegexTokens, EscapeWithACharacterSetEscapesOnlyThose) {
  String s("a/b*c/");
  EscapeRegexTokens(s, "/");
  // The '*' stays bare: a given set replaces the token table instead of adding to it.
  EXPECT_EQ(String("a\\/b*c\\/"), s);
}

TEST(RegexTokens, RemoveEscapeCharsKeepsEscapedBackslashes) {
  struct {
    const char* in;
    // With C++ escaping undone, the last case turns four backslashes into two.
    const char* out;
  } cases[] = {{"a\\\\b", "a\\b"}, {"\\*x", "*x"}, {"end\\", "end"}, {"\\\\\\\\", "\\\\"}};
  for (auto& c : cases) {
    String s(c.in);
    RemoveEscapeChars(s);
    EXPECT_EQ(String(c.out), s) << c.in;
  }
}

TEST(RegexTokens, CaseFoldingBracketsEveryLetter) {
  String s("aB.1");
  EXPECT_TRUE(MakeRegexCaseInsensitive(s));
  // The written case comes first in each class, so 'B' gives "[Bb]"; the dot and digit pass
  // through.
  EXPECT_EQ(String("[aA][Bb].1"), s);
  String none("1.*");
  EXPECT_FALSE(MakeRegexCaseInsensitive(none));
  EXPECT_EQ(String("1.*"), none);
}

}  // namespace
}  // namespace korvel
