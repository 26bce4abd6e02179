// Random client patterns into StringMatcher: each compiles or is refused, and matching a compiled
// one against random names ends quickly.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "korvel/regex/StringMatcher.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// The length is drawn from 0 to maxLength inclusive, so empty texts occur too. The alphabet must
// not be empty, because its length is the divisor that picks each character.
std::string RandomText(std::mt19937& rng, const char* alphabet, size_t maxLength) {
  const size_t n = strlen(alphabet);
  std::string s(rng() % (maxLength + 1), 'a');
  for (char& c : s) c = alphabet[rng() % n];
  return s;
}

TEST(StringMatcherRobustness, RandomPatternsCompileOrAreRefusedAndMatchQuickly) {
  std::mt19937 rng(4242);
  const char* const patternAlphabet = "ab*?,.\\[]()-{}+^$|<>~0123456789:";
  for (int round = 0; round < 4000; round++) {
    const std::string pattern = RandomText(rng, patternAlphabet, 24);
    // Three rounds in four use wildcard syntax and the rest a raw expression, so both ways into
    // SetPattern get random input.
    const bool isSimple = (rng() % 4) != 0;
    StringMatcher matcher;
    const status_t ret = matcher.SetPattern(pattern.c_str(), isSimple);
    EXPECT_TRUE(ret == B_NO_ERROR || ret == B_ERROR);
    for (int i = 0; i < 4; i++) {
      (void)matcher.Match(RandomText(rng, "ab0123456789.,-", 60).c_str());
    }
  }
}

TEST(StringMatcherRobustness, ManyStarsAgainstLongNameEndsQuickly) {
  StringMatcher matcher;
  std::string pattern;
  // Forty stars can share out 200 letters in a huge number of ways, and the missing final 'b'
  // makes all of them fail. Refusing the pattern passes too.
  for (int i = 0; i < 40; i++) pattern += "*a";
  pattern += "b";
  if (matcher.SetPattern(pattern.c_str()) == B_NO_ERROR) {
    EXPECT_FALSE(matcher.Match(std::string(200, 'a').c_str()));
  }
}

}  // namespace
}  // namespace korvel
