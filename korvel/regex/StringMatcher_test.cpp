/*
 * Pins down what StringMatcher accepts, what it refuses and how it answers afterwards, for
 * wildcard patterns (second argument true) and raw expressions (false). SetPattern gives 0 for an
 * accepted pattern and -1 for a refused one, and Match still has a defined answer after a refusal.
 * Most tests set several patterns on one matcher in turn, so the order of their lines matters. The
 * last two tests use the shared pools and expect an object just given back to be the next one
 * handed out.
 */
#include "korvel/regex/StringMatcher.h"

#include <gtest/gtest.h>

#include "korvel/regex/RegexTokens.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(StringMatcher, SimplePatternsMatchAsTheTableSays) {
  // The backslashes are doubled for C++: "a\\" is the letter a and one backslash, which stands for
  // itself when nothing follows it. In "\\<3-12>" the backslash keeps the text from being read as
  // a range, so the name "5" fails.
  const MatchCase cases[] = {
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "abc", false},
      {"file?.txt", "file1.txt", true},
      {"file?.txt", "file12.txt", false},
      {"file?.txt", "file1xtxt", false},  // '.' is literal
      {"[a-c]*", "cat", true},
      {"[a-c]*", "dog", false},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"a\\", "a\\", true},
      {"a\\", "a", false},
      {"red,green", "red", true},
      {"red,green", "green", true},
      {"red,green", "redgreen", false},
      {"red,green", "blue", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "x", false},
      {"\\<3-12>", "<3-12>", true},
      {"\\<3-12>", "5", false},
      {"<3-12", "<3-12", true},
      {"<3-12", "5", false},
      {"a.b", "a.b", true},
      {"a.b", "axb", false},
      // escaped tokens match literally
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"\\[x\\]", "[x]", true},
      {"\\[x\\]", "x", false},
      {"x\\,y", "x,y", true},
      {"x\\,y", "x", false},
      {"\\~a", "~a", true},
      {"\\(a\\)\\+", "(a)+", true},
      {"\\(a\\)\\+", "aa", false},
  };
  for (const MatchCase& c : cases) {
    StringMatcher m;
    // A pattern that is refused ends the whole test here, while a wrong answer below is reported
    // and the remaining rows still run.
    ASSERT_EQ(0, m.SetPattern(c.pattern, true)) << c.pattern;
    EXPECT_EQ(c.matches, m.Match(c.name)) << c.pattern << " vs " << c.name;
  }
}

TEST(StringMatcher, TildeNegatesSimplePatterns) {
  StringMatcher m;
  ASSERT_EQ(0, m.SetPattern("~*.txt", true));
  EXPECT_TRUE(m.IsNegate());
  EXPECT_FALSE(m.Match("a.txt"));
  EXPECT_TRUE(m.Match("a.doc"));
  EXPECT_EQ(String("~*.txt"), m.GetPattern());
}

// The number at the start of the name is what counts: "07" reads as 7 and "10abc" as 10, both
// within 7 to 10. "-8" and "abc" do not start with a digit, so they have no number to compare.
TEST(StringMatcher, RangeMatchesLeadingZerosAndLeadingNumbers) {
  StringMatcher m;
  ASSERT_EQ(0, m.SetPattern("<7-10>", true));
  EXPECT_TRUE(m.IsRange());
  EXPECT_EQ(7u, m.GetRangeMin());
  EXPECT_EQ(10u, m.GetRangeMax());
  for (const char* yes : {"7", "07", "10abc", "8"}) EXPECT_TRUE(m.Match(yes)) << yes;
  for (const char* no : {"abc", "-8", "11", "6", ""}) EXPECT_FALSE(m.Match(no)) << no;
}

// Names without a leading number, the empty one included, fail the plain range and therefore pass
// the negated one.
TEST(StringMatcher, NegatedRangeMatchesExactlyTheComplement) {
  StringMatcher m;
  ASSERT_EQ(0, m.SetPattern("~<7-10>", true));
  for (const char* no : {"7", "07", "10abc"}) EXPECT_FALSE(m.Match(no)) << no;
  for (const char* yes : {"abc", "-8", "11", ""}) EXPECT_TRUE(m.Match(yes)) << yes;
}

// A missing lower bound becomes 0 and a missing upper bound the largest uint32. In the last row
// the oversized lower bound stops at 0x7FFFFFFF and stays above the upper bound 1; the two are not
// swapped.
TEST(StringMatcher, RangeBoundsFollowTheirSpelling) {
  struct RangeCase {
    const char* pattern;
    uint32 min;
    uint32 max;
  } cases[] = {
      {"<3-12>", 3, 12},
      {"<-9>", 0, 9},
      {"<7->", 7, 0xFFFFFFFF},
      {"<0--5>", 0, 0},  // an upper bound written with a minus sign is 0
      {"<99999999999-1>", 0x7FFFFFFF, 1},
  };
  for (const RangeCase& c : cases) {
    StringMatcher m;
    ASSERT_EQ(0, m.SetPattern(c.pattern, true)) << c.pattern;
    EXPECT_EQ(c.min, m.GetRangeMin()) << c.pattern;
    EXPECT_EQ(c.max, m.GetRangeMax()) << c.pattern;
  }
  StringMatcher zeroOnly("<0--5>");
  EXPECT_TRUE(zeroOnly.Match("0"));
  EXPECT_FALSE(zeroOnly.Match("1"));
  StringMatcher open("<7->");
  EXPECT_TRUE(open.Match("99999999999"));  // read as the largest signed 32-bit value
}

TEST(StringMatcher, PatternThatDoesNotCompileMatchesNothingOrEverythingWhenNegated) {
  StringMatcher m;
  EXPECT_EQ(-1, m.SetPattern("a[b", true));
  EXPECT_FALSE(m.IsValid());
  EXPECT_FALSE(m.Match("a[b"));
  EXPECT_FALSE(m.Match(""));
  // The return value is still -1, but the tilde has been noted by then, and Match answers with
  // that flag when there is no compiled expression.
  EXPECT_EQ(-1, m.SetPattern("~a[b", true));
  EXPECT_TRUE(m.Match("a[b"));
  EXPECT_TRUE(m.Match("anything"));
}

TEST(StringMatcher, RawExpressionIsUnanchoredAndUntranslated) {
  StringMatcher m;
  ASSERT_EQ(0, m.SetPattern("b.d", false));
  // The expression is found inside the name, as "bcd". "bd" fails because the dot needs one
  // character between the two letters.
  EXPECT_TRUE(m.Match("abcde"));
  EXPECT_FALSE(m.Match("bd"));
  // In a raw expression the tilde is an ordinary character, so the name must contain "~x" itself.
  // The same holds for the angle brackets below.
  ASSERT_EQ(0, m.SetPattern("~x", false));
  EXPECT_FALSE(m.IsNegate());
  EXPECT_TRUE(m.Match("a~x"));
  EXPECT_FALSE(m.Match("x"));
  ASSERT_EQ(0, m.SetPattern("<1-2>", false));
  EXPECT_FALSE(m.IsRange());
  EXPECT_TRUE(m.Match("<1-2>"));
  EXPECT_FALSE(m.Match("1"));
}

TEST(StringMatcher, MatchingIsCaseSensitiveUntilTheExpressionIsFolded) {
  StringMatcher m;
  ASSERT_EQ(0, m.SetPattern("abc", true));
  EXPECT_FALSE(m.Match("ABC"));
  String folded("abc");
  // Folding rewrites the pattern text, not the matcher, so the result has to go through SetPattern
  // again before it has any effect.
  EXPECT_TRUE(MakeRegexCaseInsensitive(folded));
  ASSERT_EQ(0, m.SetPattern(folded, true));
  EXPECT_TRUE(m.Match("AbC"));
}

TEST(StringMatcher, SetPatternDiscardsThePreviousState) {
  StringMatcher m("<1-5>");
  ASSERT_TRUE(m.IsRange());
  ASSERT_EQ(0, m.SetPattern("x*", true));
  EXPECT_FALSE(m.IsRange());
  // A range left over from the constructor would accept "3" here.
  EXPECT_FALSE(m.Match("3"));
  EXPECT_TRUE(m.Match("xy"));
  ASSERT_EQ(0, m.SetPattern("~y", true));
  // The raw "y" follows a negated "y" on purpose: a leftover negate flag would turn the last
  // answer to false.
  ASSERT_EQ(0, m.SetPattern("y", false));
  EXPECT_FALSE(m.IsNegate());
  EXPECT_TRUE(m.Match("y"));
}

TEST(StringMatcher, RefusesPatternsBeyondTheClientBounds) {
  StringMatcher m;
  String longPattern;
  for (uint32 i = 0; i < StringMatcher::kMaxPatternLength + 1; i++) longPattern += 'a';
  EXPECT_EQ(-1, m.SetPattern(longPattern, true));
  EXPECT_FALSE(m.Match(longPattern.Cstr()));
  // Cut to exactly the limit, the same text is accepted, so the limit itself is still allowed.
  String maxPattern(longPattern.Cstr(), StringMatcher::kMaxPatternLength);
  EXPECT_EQ(0, m.SetPattern(maxPattern, true));
  EXPECT_TRUE(m.Match(maxPattern.Cstr()));

  String stars;
  for (uint32 i = 0; i < StringMatcher::kMaxPatternLength; i++) stars += '*';
  EXPECT_EQ(0, m.SetPattern(stars, true));  // the bound is on the pattern, not its translation
  EXPECT_TRUE(m.Match("x"));

  EXPECT_EQ(0, m.SetPattern("a{1000}", true));
  // 1000 is the highest repeat count; one more is refused in both modes, and also as the upper
  // half of a pair.
  EXPECT_EQ(-1, m.SetPattern("a{1001}", true));
  EXPECT_EQ(-1, m.SetPattern("a{2,1001}", false));
  // Each count is within the limit by itself, but together they ask for 1000 * 1000 * 1000 copies
  // of the letter.
  EXPECT_EQ(-1, m.SetPattern("((a{1000}){1000}){1000}", false));  // nesting multiplies
  EXPECT_EQ(-1, m.SetPattern("(a)\\1", false));                   // back-reference
  EXPECT_EQ(-1, m.SetPattern("~(a)\\1", true));
  // "aa" is the very text the back-reference would have matched, so a true answer can only come
  // from the negate flag.
  EXPECT_TRUE(m.Match("aa"));  // a refused negated pattern matches everything
  EXPECT_EQ(0, m.SetPattern("(ab){2,3}[0-9]+", false));
  EXPECT_TRUE(m.Match("abab7"));
  EXPECT_EQ(0, m.SetPattern("[{]9999", false));  // a brace inside brackets counts nothing
  EXPECT_TRUE(m.Match("{9999"));
}

String Repeat(const char* piece, int times) {
  String s;
  for (int i = 0; i < times; i++) s += piece;
  return s;
}

TEST(StringMatcher, RefusesExpressionsThatWouldTakeTheThread) {
  StringMatcher m;
  // Each of these compiles for seconds, or without end, in the C library when allowed.
  EXPECT_EQ(-1, m.SetPattern(Repeat("(.?)*", 20), false));
  EXPECT_EQ(-1, m.SetPattern(Repeat(".*?", 1365), false));
  EXPECT_EQ(-1, m.SetPattern(Repeat("((.*)*)*", 20), false));
  // None of these groups is repeated, but the 1000 stars inside them are far over the 100 allowed.
  EXPECT_EQ(-1, m.SetPattern(Repeat("(.*)", 1000), false));
  // The bounds themselves.
  EXPECT_EQ(0, m.SetPattern(Repeat("(a)*", 8), false));
  EXPECT_EQ(-1, m.SetPattern(Repeat("(a)*", 9), false));
  EXPECT_EQ(0, m.SetPattern(Repeat(".*", 100), false));
  EXPECT_EQ(-1, m.SetPattern(Repeat(".*", 101), false));
  EXPECT_EQ(-1, m.SetPattern(Repeat("*a", 101), true));
  EXPECT_EQ(-1, m.SetPattern("a*+", true));  // two repetition operators in a row
  // Parentheses may nest 64 deep; the 65th level is refused even though nothing in it repeats.
  EXPECT_EQ(0, m.SetPattern(String(Repeat("(", 64)) + "a" + Repeat(")", 64), false));
  EXPECT_EQ(-1, m.SetPattern(String(Repeat("(", 65)) + "a" + Repeat(")", 65), false));
  // What the system itself sends stays well inside.
  for (const char* p : {"*", "I*", "*.txt", "host*,other?", "<1-100>", "~[a-z]*_*", "a\\*b"}) {
    EXPECT_EQ(0, m.SetPattern(p, true)) << p;
  }
}

// A dot alone does not count as a token, since wildcard syntax takes it literally. A leading tilde
// and a range do count, although neither is a wildcard character in the rest of the pattern.
TEST(StringMatcher, HasRegexTokensFlagFollowsThePatternAsPassed) {
  EXPECT_FALSE(StringMatcher("plain.name").HasRegexTokens());
  EXPECT_TRUE(StringMatcher("~plain").HasRegexTokens());
  EXPECT_TRUE(StringMatcher("<1-3>").HasRegexTokens());
  EXPECT_TRUE(StringMatcher("a*").HasRegexTokens());
}

TEST(StringMatcherPool, RecycledMatcherComesBackFromThePool) {
  ObjectPool<StringMatcher>& pool = GetStringMatcherPool();
  StringMatcher* first;
  {
    StringMatcherRef m = pool.ObtainObjectRef();
    ASSERT_TRUE(m.IsValid());
    ASSERT_EQ(0, m->SetPattern("abc", true));
    // Only the address is kept, not a reference; a reference would keep the matcher from going
    // back to the pool at the end of the block.
    first = m.GetItemPointer();
  }
  StringMatcherRef again = pool.ObtainObjectRef();
  ASSERT_TRUE(again.IsValid());
  EXPECT_EQ(first, again.GetItemPointer());
  // Whoever takes a matcher from the pool must therefore call SetPattern before relying on its
  // answers.
  EXPECT_TRUE(again->Match("abc"));  // the pool leaves a matcher as it was
}

// Unlike a matcher, a queue is cleared on its way through the pool, so its next user does not find
// the references of the last one.
TEST(StringMatcherPool, RecycledQueueIsEmptied) {
  StringMatcherQueue* first;
  {
    StringMatcherQueueRef q = GetStringMatcherQueuePool().ObtainObjectRef();
    ASSERT_TRUE(q.IsValid());
    ASSERT_EQ(0, q->AddTail(GetStringMatcherPool().ObtainObjectRef()));
    // An empty reference is queued as well, so that clearing is tested on both kinds of item.
    ASSERT_EQ(0, q->AddTail(StringMatcherRef()));
    first = q.GetItemPointer();
  }
  StringMatcherQueueRef again = GetStringMatcherQueuePool().ObtainObjectRef();
  ASSERT_EQ(first, again.GetItemPointer());
  EXPECT_EQ(0u, again->GetNumItems());
}

}  // namespace
}  // namespace korvel
