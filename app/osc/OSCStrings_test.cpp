#include "app/osc/OSCStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

// Each case's bytes sit in a heap block of exactly their size, so a read past the boundary is a
// fault the address sanitizer reports.
TEST(OSCStrings, DataAfterAlignedStringFindsTheEndOrNamesTheFault) {
  struct Case {
    std::string bytes;
    int expectedOffset;  // -1: refused
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::string("abc\0", 4), 4, ""},
      {std::string("abcd\0\0\0\0", 8), 8, ""},
      {std::string("\0\0\0\0", 4), 4, ""},
      {std::string("abc\0,if\0", 8), 4, ""},
      {std::string("abcd\0\0\1\0", 8), -1, "Incorrectly padded string."},
      {std::string("ab\0x", 4), -1, "Incorrectly padded string."},
      {std::string("abcd", 4), -1, "DataAfterAlignedString: Unreasonably long string"},
      {std::string("abcd\0\0", 6), -1, "Unreasonably long string"},
      {std::string(), -1, "DataAfterAlignedString: Unreasonably long string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<char> block(c.bytes.begin(), c.bytes.end());
    const char* start = block.data();
    const char* error = "unset";
    const char* after = OSCDataAfterAlignedString(start, start + block.size(), &error);
    if (c.expectedOffset >= 0) {
      EXPECT_EQ(start + c.expectedOffset, after);
      EXPECT_STREQ("unset", error);
    } else {
      EXPECT_EQ(nullptr, after);
      EXPECT_EQ(c.error, error);
    }
  }
}

TEST(OSCStrings, PaddedLengthAndCopyAgree) {
  for (const char* s : {"", "a", "abc", "abcd", "abcdefg", "abcdefgh"}) {
    SCOPED_TRACE(s);
    const uint32 padded = OSCPaddedStrlen(s);
    EXPECT_EQ(0u, padded % 4);
    EXPECT_GT(padded, std::string(s).size());
    EXPECT_LE(padded, std::string(s).size() + 4);
    std::vector<char> out(padded + 4, 'x');
    EXPECT_EQ(out.data() + padded, OSCPaddedStrcpy(out.data(), s));
    EXPECT_EQ(std::string(s), std::string(out.data()));
    for (uint32 i = std::string(s).size(); i < padded; i++) EXPECT_EQ('\0', out[i]);
    EXPECT_EQ('x', out[padded]);
  }
  EXPECT_EQ(4u, OSCPaddedStrlen("abc"));
  EXPECT_EQ(8u, OSCPaddedStrlen("abcd"));
}

TEST(OSCStrings, ParseStringListTakesUpToItsMaximumAndNoMore) {
  const std::string bytes("a\0\0\0bcde\0\0\0\0fg\0\0", 16);
  std::vector<char> block(bytes.begin(), bytes.end());
  const char* strings[3] = {nullptr, nullptr, nullptr};
  int count = -1;
  ASSERT_TRUE(OSCParseStringList(strings, &count, 3, block.data(), 16));
  ASSERT_EQ(3, count);
  EXPECT_STREQ("a", strings[0]);
  EXPECT_STREQ("bcde", strings[1]);
  EXPECT_STREQ("fg", strings[2]);

  count = -1;
  EXPECT_FALSE(OSCParseStringList(strings, &count, 2, block.data(), 16));
  EXPECT_FALSE(OSCParseStringList(strings, &count, 3, block.data(), 14));  // ends inside padding
  EXPECT_FALSE(OSCParseStringList(strings, &count, 3, block.data(), 6));   // ends inside a string
  EXPECT_EQ(-1, count);
  ASSERT_TRUE(OSCParseStringList(strings, &count, 3, block.data(), 0));
  EXPECT_EQ(0, count);
}

}  // namespace
}  // namespace vexo
