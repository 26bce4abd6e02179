/*
 * Checks which tokens a text yields, which separators apply by default, that the caller's array is
 * left alone, and what a failed allocation gives. AllTokens drains the tokenizer it is given, so
 * that tokenizer has nothing left afterwards.
 */
#include "korvel/util/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

std::vector<std::string> AllTokens(StringTokenizer& tok) {
  std::vector<std::string> tokens;
  for (const char* t = tok.GetNextToken(); t != nullptr; t = tok.GetNextToken()) {
    tokens.push_back(t);
  }
  return tokens;
}

TEST(StringTokenizer, YieldsNoEmptyTokens) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a, b,,c", ", ", {"a", "b", "c"}},
      {" ,a , ", ", ", {"a"}},
      {"one two\tthree,four", ", \t", {"one", "two", "three", "four"}},
      {"x;y;;z;", ";", {"x", "y", "z"}},
      {"no separator here", ";", {"no separator here"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {nullptr, ",", {}},
  };
  for (const Case& c : cases) {
    StringTokenizer tok(c.text, c.separators);
    EXPECT_EQ(c.expected, AllTokens(tok)) << (c.text ? c.text : "(null)");
    // A drained tokenizer goes on returning null, because next_ rests on the final NUL and is not
    // moved past it.
    EXPECT_EQ(nullptr, tok.GetNextToken());
  }
}

TEST(StringTokenizer, NullOrEmptySeparatorsMeanCommaSpaceTab) {
  StringTokenizer tokNull("a,b c\td", nullptr);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), AllTokens(tokNull));
  StringTokenizer tokEmpty("a,b", "");
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), AllTokens(tokEmpty));
}

TEST(StringTokenizer, WorksOnItsOwnCopy) {
  char text[] = "alpha beta";
  StringTokenizer tok(text, " ");
  // Both writes come after construction, so the tokens below show that the copy is read. The last
  // check shows that cutting "alpha" put no NUL into this array.
  text[0] = 'X';
  text[6] = 'Y';
  EXPECT_STREQ("alpha", tok());
  EXPECT_STREQ("beta", tok());
  EXPECT_STREQ("Xlpha Yeta", text);
}

TEST(StringTokenizer, RemainderIsReadableWholeAfterTheLastTokenTaken) {
  StringTokenizer tok("  say  hello,  big world  ", " ");
  EXPECT_STREQ("say  hello,  big world  ", tok.GetRemainderOfString());
  EXPECT_STREQ("say", tok.GetNextToken());
  EXPECT_STREQ("hello,  big world  ", tok.GetRemainderOfString());
  // Reading the remainder consumes nothing.
  EXPECT_STREQ("hello,", tok.GetNextToken());
  // Taking "hello," cut the first of the two spaces behind it; the remainder skips the second.
  EXPECT_STREQ("big world  ", tok.GetRemainderOfString());
  EXPECT_STREQ("big", tok.GetNextToken());
  EXPECT_STREQ("world", tok.GetNextToken());
  EXPECT_STREQ("", tok.GetRemainderOfString());
  EXPECT_EQ(nullptr, tok.GetNextToken());
  EXPECT_STREQ("", tok.GetRemainderOfString());
}

TEST(StringTokenizer, FailedCopyYieldsNoTokens) {
  // The text and the separators share one allocation, so a single failure is enough to leave next_
  // null.
  SetFailingAllocations(1);
  StringTokenizer tok("a b c", " ");
  SetFailingAllocations(0);
  EXPECT_EQ(nullptr, tok.GetNextToken());
  EXPECT_STREQ("", tok.GetRemainderOfString());
}

}  // namespace
}  // namespace korvel
