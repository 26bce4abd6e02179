/*
 * Checks the rendered text of Messages against literal expected strings, covering headers, entry
 * lines and the item lines of the field types. The tests build a Message, render it through Text
 * and compare either the whole result or a part found by searching. Addresses differ from run to
 * run, so expectations that contain one are put together at run time with Hex. Sizes are partly
 * fixed numbers and partly taken from FlattenedSize.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "korvel/message/Message.h"
#include "korvel/message/MessageFields.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// What "%p" prints depends on the platform, so the expected address goes through the same
// conversion as the rendered one.
std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

std::string Text(const Message& msg, bool recurse = true, int32 indent = 0) {
  return msg.ToString(recurse, indent).Cstr();
}

TEST(MessageText, HeaderAndEntryLinesOfNumbers) {
  Message msg(FourCC("abcd"));
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("x", 5));
  // Adding under an existing name extends that field, hence entryCount=1 with two items below it.
  ASSERT_EQ(B_NO_ERROR, msg.AddInt32("x", -6));
  const std::string expected =
      "Message:  this=" + Hex(&msg) +
      ", what='abcd' (1633837924/0x61626364), entryCount=1, flatSize=34\n"
      "  Entry: Name=[x], GetNumItems()=2, TypeCode()='LONG' (1280265799) flatSize=8\n"
      "    0. [5]\n"
      "    1. [-6]\n";
  EXPECT_EQ(expected, Text(msg));
}

// Each row adds one value under the same name to a fresh Message, and SCOPED_TRACE names the row
// that failed.
TEST(MessageText, EveryNumberTypeUsesItsFormat) {
  struct Row {
    const char* label;
    std::function<status_t(Message&)> add;
    const char* line;
  };
  const Row rows[] = {
      {"bool", [](Message& m) { return m.AddBool("v", true); }, "    0. [1]\n"},
      {"int8", [](Message& m) { return m.AddInt8("v", -8); }, "    0. [-8]\n"},
      {"int16", [](Message& m) { return m.AddInt16("v", 300); }, "    0. [300]\n"},
      {"int64", [](Message& m) { return m.AddInt64("v", -(1LL << 40)); },
       "    0. [-1099511627776]\n"},
      {"float", [](Message& m) { return m.AddFloat("v", 1.5f); }, "    0. [1.500000]\n"},
      {"double", [](Message& m) { return m.AddDouble("v", -0.25); }, "    0. [-0.250000]\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Message msg;
    ASSERT_EQ(B_NO_ERROR, row.add(msg));
    const std::string text = Text(msg);
    // Cutting at the last item prefix drops the header with its varying address and leaves just
    // the value line.
    EXPECT_EQ(row.line, text.substr(text.rfind("    0.")));
  }
}

// 1e308 has 309 digits before the point, so with the point and six decimals the number takes 316
// characters. The complete line still fits in expected, and the last check confirms that the
// expectation itself is that long.
TEST(MessageText, HugeDoublesArePrintedInFull) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddDouble("d", 1e308));
  char expected[400];
  std::snprintf(expected, sizeof(expected), "    0. [%lf]\n", 1e308);
  const std::string text = Text(msg);
  EXPECT_EQ(expected, text.substr(text.rfind("    0.")));
  EXPECT_GT(std::strlen(expected), 300u);
}

TEST(MessageText, StringsPointsRectsPointersAndTags) {
  int local = 0;
  RefCountableRef tag(GetByteBufferFromPool());
  Message msg(1);
  // The '%' would garble the line if the value were ever used as a format string.
  ASSERT_EQ(B_NO_ERROR, msg.AddString("s", "100% text"));
  ASSERT_EQ(B_NO_ERROR, msg.AddPoint("p", Point(1.5f, -2)));
  ASSERT_EQ(B_NO_ERROR, msg.AddRect("r", Rect()));
  ASSERT_EQ(B_NO_ERROR, msg.AddPointer("q", &local));
  ASSERT_EQ(B_NO_ERROR, msg.AddTag("t", tag));
  // Entries are expected in the order the fields were added. The what code 1 consists of four
  // unprintable bytes, and the backslashes between the question marks keep the compiler from
  // reading a trigraph.
  const std::string expected =
      "Message:  this=" + Hex(&msg) +
      ", what='?\?\?\?' (1/0x1), entryCount=5, flatSize=" + std::to_string(msg.FlattenedSize()) +
      "\n"
      "  Entry: Name=[s], GetNumItems()=1, TypeCode()='CSTR' (1129534546) flatSize=18\n"
      "    0. [100% text]\n"
      "  Entry: Name=[p], GetNumItems()=1, TypeCode()='BPNT' (1112559188) flatSize=8\n"
      "    0. Point: 1.500000 -2.000000\n"
      "  Entry: Name=[r], GetNumItems()=1, TypeCode()='RECT' (1380270932) flatSize=16\n"
      "    0. Rect: leftTop=(0.000000,0.000000) rightBottom=(-1.000000,-1.000000)\n"
      "  Entry: Name=[q], GetNumItems()=1, TypeCode()='PNTR' (1347310674) flatSize=0\n"
      "    0. [" +
      Hex(&local) +
      "]\n"
      "  Entry: Name=[t], GetNumItems()=1, TypeCode()='MTAG' (1297367367) flatSize=0\n"
      "    0. " +
      Hex(tag()) + "\n";
  EXPECT_EQ(expected, Text(msg));
}

TEST(MessageText, ControlCharactersOfAWhatCodeShowAsQuestionMarks) {
  Message msg(0x01020304);
  // "%lx" doesn't pad, so the leading zero of 0x01020304 is missing from the hex form.
  EXPECT_NE(std::string::npos, Text(msg).find("what='?\?\?\?' (16909060/0x1020304)"));
  // DEL is 127, one past the highest printable value of 126, so this tests the upper limit as well
  // as a byte with the top bit set.
  msg.what = 0x417F4280;  // 'A', DEL, 'B', 0x80
  EXPECT_NE(std::string::npos, Text(msg).find("what='A?B?'"));
}

TEST(MessageText, NestedMessagesRecurseThreeSpacesDeeper) {
  MessageRef child = GetMessageFromPool(FourCC("kid!"));
  ASSERT_EQ(B_NO_ERROR, child->AddBool("b", false));
  Message msg(FourCC("top!"));
  ASSERT_EQ(B_NO_ERROR, msg.AddMessage("m", child));
  // Null data with the size of a MessageRef appends an empty reference, which becomes the "[NULL]"
  // item at index 1.
  ASSERT_EQ(B_NO_ERROR, msg.AddData("m", TYPE_CODE_MESSAGE, nullptr, sizeof(MessageRef)));
  const std::string childLine = "    0. [what='kid!' (1802069025/0x6b696421), flattenedSize=" +
                                std::to_string(child->FlattenedSize()) + ", numFields=1]\n";
  // The child's block stands between items 0 and 1. At indent 3 its entry line starts after five
  // spaces and its item after seven.
  const std::string expected =
      "Message:  this=" + Hex(&msg) + ", what='top!' (1953460257/0x746f7021), entryCount=1, " +
      "flatSize=" + std::to_string(msg.FlattenedSize()) + "\n" +
      "  Entry: Name=[m], GetNumItems()=2, TypeCode()='MSGG' (1297303367) flatSize=" +
      std::to_string(child->FlattenedSize() + 4) + "\n" + childLine +
      "   Message:  this=" + Hex(child()) +
      ", what='kid!' (1802069025/0x6b696421), entryCount=1, flatSize=" +
      std::to_string(child->FlattenedSize()) + "\n" +
      "     Entry: Name=[b], GetNumItems()=1, TypeCode()='BOOL' (1112493900) flatSize=1\n" +
      "       0. [0]\n" + "    1. [NULL]\n";
  EXPECT_EQ(expected, Text(msg));
  const std::string flat = Text(msg, false);
  // The top header starts in column 0, so three spaces before "Message:" can only come from a
  // nested one.
  EXPECT_EQ(std::string::npos, flat.find("   Message:"));
  EXPECT_NE(std::string::npos, flat.find(childLine));
}

TEST(MessageText, ByteBufferItemsShowAtMostTenBytes) {
  Message msg;
  const uint8 twelve[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAB, 0xFF};
  ASSERT_EQ(B_NO_ERROR, msg.AddData("r", TYPE_CODE_RAW, twelve, 12));
  // Starts at the last two bytes of the array, 0xAB and 0xFF, which also shows that the hex digits
  // are lowercase.
  ASSERT_EQ(B_NO_ERROR, msg.AddData("r", TYPE_CODE_RAW, twelve + 10, 2));
  ASSERT_EQ(B_NO_ERROR, msg.AddFlat("r", FlatCountableRef(GetByteBufferFromPool())));
  ASSERT_EQ(B_NO_ERROR,
            msg.GetArray("r", TYPE_CODE_RAW)->AddDataItem(nullptr, sizeof(FlatCountableRef)));
  const std::string text = Text(msg);
  // The empty buffer's line keeps the space after its size, since the byte list that would follow
  // is left out.
  const std::string expected =
      "    0. [flattenedSize=12] [00 01 02 03 04 05 06 07 08 09 ...]\n"
      "    1. [flattenedSize=2] [ab ff]\n"
      "    2. [flattenedSize=0] \n"
      "    3. [NULL]\n";
  EXPECT_EQ(expected, text.substr(text.find("    0.")));
}

// With indent 2 the header starts after two spaces, the entry after four and the item after six.
// The "\n" in the searched text ties the match to the start of a line, so extra spaces would fail
// too.
TEST(MessageText, IndentPrefixesEveryLine) {
  Message msg;
  ASSERT_EQ(B_NO_ERROR, msg.AddInt8("n", 1));
  const std::string text = Text(msg, true, 2);
  EXPECT_EQ(0u, text.find("  Message:  this="));
  EXPECT_NE(std::string::npos, text.find("\n    Entry: Name=[n]"));
  EXPECT_NE(std::string::npos, text.find("\n      0. [1]\n"));
}

TEST(MessageText, PrintToStreamWritesTheSameText) {
  Message msg(5);
  ASSERT_EQ(B_NO_ERROR, msg.AddString("k", "v"));
  ::testing::internal::CaptureStdout();
  msg.PrintToStream();
  // Printed text may still sit in the stdio buffer, so it is pushed out before the capture is
  // read.
  std::fflush(stdout);
  // Text renders with indent 0, so equality also requires that to be PrintToStream's default. The
  // recurse default isn't tested, as no Message is nested here.
  EXPECT_EQ(Text(msg), ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace korvel
