/*
 * Pins down how String replaces, formats, searches, grows, compares and moves its text, including
 * calls where an argument is the String itself. Tables of rows drive the cases with many inputs,
 * and a simple std::string routine gives the expected result for generated texts. UsesInlineBuffer
 * and GetBufferSize tell a text held inside the object from one in a heap block. The allocation
 * tests put SetFailingAllocations(1) and SetFailingAllocations(0) around one operation, so the
 * checks that follow run with normal allocation.
 */
#include "korvel/util/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// Decides by address: a Cstr pointer that lies within the sizeof(String) bytes of the object
// points into the object itself. A heap block or a constant elsewhere gives false.
bool UsesInlineBuffer(const String& s) {
  const char* object = reinterpret_cast<const char*>(&s);
  return s.Cstr() >= object && s.Cstr() < object + sizeof(s);
}

TEST(String, ReplaceTable) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
    // What Replace returns: the number of replacements, 0 without a match, and -1 for an empty
    // pattern, which leaves the text as it was. A failed allocation also gives -1, as a later test
    // checks.
    int32 count;
  };
  const Case cases[] = {
      {"aXa", "a", "bb", "bbXbb", 2},     // growing
      {"abcab", "ab", "", "c", 2},        // shrinking, in place
      {"abcab", "ab", "xy", "xycxy", 2},  // same length
      {"aaaa", "aa", "b", "bb", 2},       // non-overlapping from the front
      {"abc", "z", "long", "abc", 0},     // no match
      {"xx", "x", "x", "xx", 2},          // equal pattern and replacement
      {"a-a-a-a", "a", "long", "long-long-long-long", 4},
      {"abc", "", "x", "abc", -1},  // empty pattern
  };
  for (const Case& c : cases) {
    String s(c.text);
    EXPECT_EQ(c.count, s.Replace(String(c.pattern), String(c.replacement))) << c.text;
    EXPECT_STREQ(c.expected, s.Cstr()) << c.text;
    EXPECT_EQ(strlen(c.expected), s.Length()) << c.text;
  }
}

// Replaces every non-overlapping occurrence from the front, as a reference for Replace.
std::string ReferenceReplace(std::string text, const std::string& pattern,
                             const std::string& replacement, int32* count) {
  *count = 0;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again: "aa" with "a" to "ab" becomes "aba", goes on from index 2 and ends as "abab"
  // with count 2. The pattern must not be empty, since find would then match at each position and
  // the loop would not end.
  for (size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + replacement.size())) {
    text.replace(at, pattern.size(), replacement);
    (*count)++;
  }
  return text;
}

TEST(String, ReplaceAgreesWithAReferenceOnGeneratedTexts) {
  uint32 seed = 12345;  // fixed, so a failure repeats
  auto next = [&seed](uint32 n) {
    // Unsigned arithmetic wraps, so the sequence is the same on each run. The result comes from
    // the upper half because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Builds a text of 0 to maxLength letters. Using just 'a' and 'b' makes matches and near matches
  // frequent.
  auto make = [&next](uint32 maxLength) {
    std::string t;
    for (uint32 i = next(maxLength + 1); i > 0; i--) t += static_cast<char>('a' + next(2));
    return t;
  };
  for (int i = 0; i < 2000; i++) {
    // The leading "a" keeps the pattern at 1 to 3 characters, as ReferenceReplace needs a
    // non-empty one. Replacements of 0 to 5 characters cover shrinking, equal and growing results.
    const std::string text = make(20), pattern = "a" + make(2), replacement = make(5);
    int32 expectedCount;
    const std::string expected = ReferenceReplace(text, pattern, replacement, &expectedCount);
    String s(text.c_str());
    ASSERT_EQ(expectedCount, s.Replace(String(pattern.c_str()), String(replacement.c_str())))
        << text << " / " << pattern << " / " << replacement;
    ASSERT_EQ(expected, s.Cstr()) << text << " / " << pattern << " / " << replacement;
    ASSERT_EQ(expected.size(), s.Length());
  }
}

TEST(String, ReplaceWithItselfAsPatternEmptiesTheText) {
  String s("abc");
  // The pattern is the String being changed, so its characters have to be read before they are
  // overwritten.
  EXPECT_EQ(1, s.Replace(s, String("")));
  EXPECT_STREQ("", s.Cstr());
  String t("ab");
  // Here the replacement is the target itself: the "b" of "ab" gives way to the old text "ab",
  // which makes "aab". A replacement read after the first write could already be altered.
  EXPECT_EQ(1, t.Replace(String("b"), t));
  EXPECT_STREQ("aab", t.Cstr());
}

TEST(String, ReplaceCharCountsAndRefusesNul) {
  String s("a.b.c");
  EXPECT_EQ(2, s.Replace('.', '/'));
  EXPECT_STREQ("a/b/c", s.Cstr());
  // Replacing a character with itself counts 0 although the text holds two slashes, unlike the
  // text version, which counts 2 for "x" to "x" in "xx".
  EXPECT_EQ(0, s.Replace('/', '/'));
  // A NUL inside the text would end it early for readers of Cstr, so the call changes nothing and
  // the length stays 5.
  EXPECT_EQ(0, s.Replace('/', '\0'));
  EXPECT_EQ(5u, s.Length());
  String none;
  EXPECT_EQ(0, none.Replace('a', 'b'));
}

TEST(String, MinusRemovesTheLastOccurrence) {
  String s("abcab");
  s -= String("ab");
  EXPECT_STREQ("abc", s.Cstr());
  String path("a/b/c");
  // The slash at index 3 goes and the one at index 1 stays, giving "a/bc".
  path -= String("/");
  EXPECT_STREQ("a/bc", path.Cstr());
  path -= 'b';
  EXPECT_STREQ("a/c", path.Cstr());
  path -= String("longer than the text");
  EXPECT_STREQ("a/c", path.Cstr());
  // The text to remove is the String itself, so the whole text matches and nothing remains.
  path -= path;
  EXPECT_STREQ("", path.Cstr());
  String whole("same");
  whole -= String("same");
  EXPECT_TRUE(whole.IsEmpty());
}

TEST(String, ArgFillsTheLowestPlaceholder) {
  EXPECT_STREQ("3 of 7", String("%1 of %2").Arg(3).Arg(7).Cstr());
  // The lowest number decides, not the position: %1 is filled first although %2 stands before it.
  EXPECT_STREQ("%2 and x", String("%2 and %1").Arg("x").Cstr());
  EXPECT_STREQ("no placeholder", String("no placeholder").Arg(5).Cstr());
  // The "%1" at the start of "%10" is replaced too, and its "0" is left over.
  EXPECT_STREQ("a a0", String("%1 %10").Arg("a").Cstr());  // plain text replacement
  EXPECT_STREQ("%5", String("%%1").Arg(5).Cstr());         // no escape
  // The lowest placeholder need not be %1. A null text is inserted as an empty one, which leaves
  // the two spaces side by side.
  EXPECT_STREQ("x  y", String("x %3 y").Arg(static_cast<const char*>(nullptr)).Cstr());
  EXPECT_STREQ("[b]", String("[%1]").Arg(String("b")).Cstr());
}

TEST(String, ArgFormatsEachNumericType) {
  // The template is const and Arg returns a new String, so the lines below can start from "<%1>"
  // again. The values near the limits of their types would show a wrong sign or width.
  const String t("<%1>");
  EXPECT_STREQ("<1.500000>", t.Arg(1.5).Cstr());
  EXPECT_STREQ("<2.50>", t.Arg(2.5, "%.02f").Cstr());
  EXPECT_STREQ("<-5>", t.Arg(static_cast<int64>(-5)).Cstr());
  EXPECT_STREQ("<18446744073709551615>", t.Arg(std::numeric_limits<uint64>::max()).Cstr());
  EXPECT_STREQ("<-2147483648>", t.Arg(std::numeric_limits<int32>::min()).Cstr());
  EXPECT_STREQ("<4000000000>", t.Arg(static_cast<uint32>(4000000000u)).Cstr());
  EXPECT_STREQ("<-3>", t.Arg(static_cast<int16>(-3)).Cstr());
  EXPECT_STREQ("<65535>", t.Arg(static_cast<uint16>(65535)).Cstr());
  EXPECT_STREQ("<-128>", t.Arg(static_cast<int8>(-128)).Cstr());
  EXPECT_STREQ("<200>", t.Arg(static_cast<uint8>(200)).Cstr());
  EXPECT_STREQ("<0x1f>", t.Arg(static_cast<uint32>(31), "0x%lx").Cstr());
}

TEST(String, NumericArgCutsLongOutputAt255Characters) {
  // With six decimals 1e300 prints as 301 digits, a point and 6 more digits, 308 characters, which
  // are cut to 255.
  EXPECT_EQ(255u, String("%1").Arg(1e300).Length());
  // The format pads to 400 characters; 255 of them are kept, and the two brackets make 257.
  EXPECT_EQ(257u, String("<%1>").Arg(static_cast<int32>(1), "%400li").Length());
}

TEST(String, HashIsTheElfHash) {
  EXPECT_EQ(0u, CStringHashFunc(""));
  EXPECT_EQ(0u, CStringHashFunc(nullptr));
  EXPECT_EQ(0x61u, CStringHashFunc("a"));
  // The hash shifts by four bits and adds the next byte: 0x61 becomes 0x610, and adding 0x62 gives
  // 0x672.
  EXPECT_EQ(0x672u, CStringHashFunc("ab"));
  EXPECT_EQ(CStringHashFunc("key"), String("key").HashCode());
  // Twelve bytes of 0xFF push bits beyond the 28 that the ELF hash keeps. The top four bits are
  // folded back and cleared, so they must read as zero.
  uint32 h = CStringHashFunc("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff");
  EXPECT_EQ(0u, h & 0xF0000000u);
}

TEST(String, FlattensToItsBytesAndANul) {
  String s("abc");
  EXPECT_EQ(FourCC("CSTR"), s.TypeCode());
  EXPECT_FALSE(s.IsFixedSize());
  ASSERT_EQ(4u, s.FlattenedSize());
  // The filler differs from 0, so the last check can tell a written NUL from an untouched byte.
  uint8 bytes[4] = {9, 9, 9, 9};
  s.Flatten(bytes);
  EXPECT_EQ(0x61, bytes[0]);
  EXPECT_EQ(0x62, bytes[1]);
  EXPECT_EQ(0x63, bytes[2]);
  EXPECT_EQ(0x00, bytes[3]);
}

TEST(String, UnflattenStopsAtTheFirstNulOrTheEnd) {
  // Without a terminator in the array, the size passed to Unflatten is what bounds the read.
  const uint8 noNul[3] = {0x61, 0x62, 0x63};
  String s("old text");
  EXPECT_EQ(B_NO_ERROR, s.Unflatten(noNul, 3));
  EXPECT_STREQ("abc", s.Cstr());
  const uint8 inner[5] = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(B_NO_ERROR, s.Unflatten(inner, 5));
  EXPECT_STREQ("ab", s.Cstr());
  // A size of 0 is valid input and gives the empty text; it does not keep the old "ab".
  EXPECT_EQ(B_NO_ERROR, s.Unflatten(noNul, 0));
  EXPECT_STREQ("", s.Cstr());
}

TEST(String, NullTextIsTheEmptyTextEverywhere) {
  // The variable gives null the type const char*, so the calls below pick the overloads for texts.
  const char* null = nullptr;
  String s(null);
  EXPECT_STREQ("", s.Cstr());
  EXPECT_EQ(0u, s.GetBufferSize());
  EXPECT_TRUE(s == null);
  s = "ab";
  EXPECT_EQ(B_NO_ERROR, s.SetCstr("abc"));
  s += null;
  EXPECT_STREQ("abc", s.Cstr());
  EXPECT_STREQ("abc", s.Append(null, 3).Cstr());
  EXPECT_STREQ("abc", s.Prepend(null).Cstr());
  EXPECT_EQ(0u, s.GetNumInstancesOf(null));
  // An empty pattern matches at the last character when searching backwards, index 2 of "abc", but
  // at index 0 when searching forwards.
  EXPECT_EQ(2, s.LastIndexOf(null, 0));
  EXPECT_EQ(0, s.IndexOf(null));
  EXPECT_TRUE(s.StartsWith(null));
  EXPECT_TRUE(s.EndsWith(null));
  EXPECT_EQ(0, CStringCompareFunc(null, "", nullptr));
  EXPECT_EQ(B_NO_ERROR, s.SetCstr(null));
  EXPECT_STREQ("", s.Cstr());
}

TEST(String, ShortTextsStayInline) {
  String seven("1234567");
  EXPECT_TRUE(UsesInlineBuffer(seven));
  // Seven characters and their NUL fill the 8 inline bytes; one character more needs a heap block.
  EXPECT_EQ(8u, seven.GetBufferSize());
  String fromNothing;
  EXPECT_EQ(B_NO_ERROR, fromNothing.SetCstr("12345678"));
  EXPECT_FALSE(UsesInlineBuffer(fromNothing));
  EXPECT_EQ(9u, fromNothing.GetBufferSize());
  String fromInline("a");
  EXPECT_EQ(B_NO_ERROR, fromInline.SetCstr("12345678"));
  // A String without a buffer gets exactly the 9 bytes it needs, but one that outgrows an existing
  // buffer gets 18, twice the need, to leave room for later appends.
  EXPECT_EQ(18u, fromInline.GetBufferSize());
  EXPECT_STREQ("12345678", fromInline.Cstr());
}

TEST(String, AppendsGrowGeometricallyAndKeepTheText) {
  String s;
  std::string expected;
  uint32 reallocations = 0;
  uint32 lastSize = 0;
  for (int i = 0; i < 1000; i++) {
    s += 'x';
    expected += 'x';
    // A change of the buffer size stands for a reallocation; the first step from 0 to the inline
    // size counts as well.
    if (s.GetBufferSize() != lastSize) reallocations++;
    lastSize = s.GetBufferSize();
  }
  EXPECT_EQ(expected, s.Cstr());
  // Doubling from 8 bytes passes the 1001 needed after seven steps, so 12 leaves some slack, while
  // growth by a small fixed step would fail here.
  EXPECT_LT(reallocations, 12u);
}

TEST(String, SetCstrHonoursMaxLength) {
  String s;
  EXPECT_EQ(B_NO_ERROR, s.SetCstr("hello", 3));
  EXPECT_STREQ("hel", s.Cstr());
  EXPECT_EQ(3u, s.Length());
  EXPECT_EQ(B_NO_ERROR, s.SetCstr("hello", 0));
  EXPECT_TRUE(s.IsEmpty());
  // The largest limit means that the length of the text decides. Adding one for the NUL to the
  // limit itself would wrap to 0.
  EXPECT_EQ(B_NO_ERROR, s.SetCstr(String("a longer text").Cstr(), 0xFFFFFFFF));
  EXPECT_STREQ("a longer text", s.Cstr());
}

TEST(String, SettingFromItsOwnTextNeverReallocates) {
  String s("the quick brown fox");
  const char* before = s.Cstr();
  // The range runs from index 4 up to but not including 9, which is "quick". The characters move
  // to the front of the same buffer, hence the unchanged pointer below.
  EXPECT_EQ(B_NO_ERROR, s.SetFromString(s, 4, 9));
  EXPECT_STREQ("quick", s.Cstr());
  EXPECT_EQ(before, s.Cstr());
  // Source and destination overlap in one buffer, so the copy has to cope with overlapping ranges.
  EXPECT_EQ(B_NO_ERROR, s.SetCstr(s.Cstr() + 2));
  EXPECT_STREQ("ick", s.Cstr());
  EXPECT_EQ(B_NO_ERROR, s.SetFromString(s, 5, 2));  // first past end: empty
  EXPECT_TRUE(s.IsEmpty());
  String src("abcdef");
  EXPECT_EQ(B_NO_ERROR, s.SetFromString(src, 2));
  EXPECT_STREQ("cdef", s.Cstr());
  // An end beyond the text is cut to its length.
  EXPECT_EQ(B_NO_ERROR, s.SetFromString(src, 1, 100));
  EXPECT_STREQ("bcdef", s.Cstr());
}

TEST(String, AppendingItselfDoublesIt) {
  String s("abcdefghij");
  s += s;
  EXPECT_STREQ("abcdefghijabcdefghij", s.Cstr());
  // Index 15 of the 20 characters starts "fghij". If the append has to reallocate, this pointer
  // refers to the old block, so the source must still be readable when it is copied.
  s += s.Cstr() + 15;  // a text inside its own buffer
  EXPECT_STREQ("abcdefghijabcdefghijfghij", s.Cstr());
  EXPECT_STREQ("ab-ab-", String("ab").Append("-").Append(String("ab-")).Cstr());
  EXPECT_STREQ("xyxyxyab", String("ab").Prepend("xy", 3).Cstr());
  EXPECT_STREQ("abababab", String("ab").Append(String("ab"), 3).Cstr());
  EXPECT_STREQ("ab", String("ab").Append("zz", 0).Cstr());
  EXPECT_STREQ("a+b", (String("a") + "+" + String("b")).Cstr());
  EXPECT_STREQ("<a", ("<" + String("a")).Cstr());
}

TEST(String, StreamOperatorsFormatValues) {
  String s;
  s << true << ' ' << false;
  s += ' ';
  s << -42;
  s += ' ';
  // A float is written with two decimals, so 3.14159f gives 3.14.
  s << 3.14159f;
  EXPECT_STREQ("true false -42 3.14", s.Cstr());
}

TEST(String, SwapContentsOfEveryBufferKind) {
  String inlineA("short"), inlineB("tiny");
  inlineA.SwapContents(inlineB);
  EXPECT_STREQ("tiny", inlineA.Cstr());
  EXPECT_STREQ("short", inlineB.Cstr());
  EXPECT_TRUE(UsesInlineBuffer(inlineA));

  String heap("a text too long to fit inline");
  // One text is inline and the other in a heap block. The block changes hands, and the short text
  // ends up in the inline buffer of heap, hence its size of 8.
  inlineA.SwapContents(heap);
  EXPECT_STREQ("a text too long to fit inline", inlineA.Cstr());
  EXPECT_STREQ("tiny", heap.Cstr());
  EXPECT_TRUE(UsesInlineBuffer(heap));
  EXPECT_EQ(8u, heap.GetBufferSize());

  String other("another text too long for inline");
  const char* otherBlock = other.Cstr();
  inlineA.SwapContents(other);
  // Between two heap texts the blocks themselves are exchanged, so the address moves along with
  // the text.
  EXPECT_EQ(otherBlock, inlineA.Cstr());
  EXPECT_STREQ("a text too long to fit inline", other.Cstr());

  String none;
  none.SwapContents(heap);
  EXPECT_STREQ("tiny", none.Cstr());
  EXPECT_STREQ("", heap.Cstr());
  none.SwapContents(none);
  EXPECT_STREQ("tiny", none.Cstr());
}

TEST(String, LastIndexOfTable) {
  struct Case {
    const char* text;
    const char* pattern;
    // The highest index at which a match may start, as the search runs backwards: "c" in "abc"
    // from 1 gives -1, while "bc" from 2 gives 1. For a non-empty pattern a start beyond the last
    // character finds nothing; an empty pattern ignores the start.
    uint32 from;
    int32 expected;
  };
  const Case cases[] = {
      {"abc", "", 0, 2},   {"abc", "", 99, 2},   {"", "", 0, -1},     {"abc", "c", 1, -1},
      {"abc", "b", 2, 1},  {"abc", "abc", 0, 0}, {"abc", "bc", 2, 1}, {"abc", "abcd", 2, -1},
      {"abc", "a", 3, -1}, {"abab", "ab", 3, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, String(c.text).LastIndexOf(c.pattern, c.from))
        << c.text << " / " << c.pattern << " / " << c.from;
  }
  EXPECT_EQ(3, String("a/b/").LastIndexOf('/'));
  EXPECT_EQ(-1, String("abc").LastIndexOf('z'));
}

TEST(String, IndexOfAndAffixes) {
  String s("a/b/c");
  EXPECT_EQ(1, s.IndexOf('/'));
  EXPECT_EQ(3, s.IndexOf('/', 2));
  EXPECT_EQ(-1, s.IndexOf('/', 5));
  // A start this large has to be compared with the length first, since adding it to a pointer
  // would leave the buffer.
  EXPECT_EQ(-1, s.IndexOf('/', 0xFFFFFFFF));
  EXPECT_EQ(2, s.IndexOf("b/"));
  EXPECT_EQ(-1, s.IndexOf("b/", 3));
  EXPECT_TRUE(s.StartsWith("a/"));
  EXPECT_FALSE(s.StartsWith("a/b/c/"));
  EXPECT_TRUE(s.EndsWith(String("/c")));
  EXPECT_FALSE(s.EndsWith("b"));
  EXPECT_EQ('c', s[4]);
  EXPECT_EQ('\0', s.CharAt(5));
}

TEST(String, SubstringAfterTheLastMarker) {
  EXPECT_STREQ("c", String("a/b/c").Substring("/").Cstr());
  // When the marker does not occur the whole text comes back, whereas a marker at the very end
  // gives an empty text.
  EXPECT_STREQ("a/b/c", String("a/b/c").Substring("x").Cstr());
  EXPECT_STREQ("", String("a/b/").Substring("/").Cstr());
  EXPECT_STREQ("c", String("a::b::c").Substring("::").Cstr());
  EXPECT_STREQ("ab", String("ab").Substring("abc").Cstr());
}

TEST(String, TrimRemovesOnlySpaceTabCrLf) {
  EXPECT_STREQ("", String(" \t\r\n \n").Trim().Cstr());
  EXPECT_STREQ("a b", String("\t a b\r\n").Trim().Cstr());
  // Vertical tab and form feed stay, although isspace would count them as white space.
  EXPECT_STREQ("\va\f", String(" \va\f ").Trim().Cstr());
  EXPECT_STREQ("", String().Trim().Cstr());
}

TEST(String, PadToAMinimumLength) {
  EXPECT_STREQ("   ab", String("ab").Pad(5).Cstr());
  EXPECT_STREQ("ab   ", String("ab").Pad(5, true).Cstr());
  EXPECT_STREQ("ab", String("ab").Pad(1).Cstr());
  EXPECT_STREQ("000000000012", String("12").Pad(12, false, '0').Cstr());
  // A char converts to bool, so without an overload for it '0' would mean true and pad with spaces
  // on the right. The expected zeros on the left show that the fill character was taken.
  EXPECT_STREQ("0012", String("12").Pad(4, '0').Cstr());
}

TEST(String, CaseMappingReverseAndCounting) {
  // The byte 0xE9 lies outside ASCII and has to pass unchanged; where char is signed it is
  // negative.
  EXPECT_STREQ("ABC-D\xe9", String("aBc-d\xe9").ToUpperCase().Cstr());
  EXPECT_STREQ("abc-d", String("aBC-D").ToLowerCase().Cstr());
  String r("abcde");
  r.Reverse();
  EXPECT_STREQ("edcba", r.Cstr());
  // Matches are counted without overlap, so "aaaa" holds "aa" twice, not three times.
  EXPECT_EQ(2u, String("aaaa").GetNumInstancesOf("aa"));
  EXPECT_EQ(4u, String("aaaa").GetNumInstancesOf('a'));
  EXPECT_EQ(0u, String("aaaa").GetNumInstancesOf(""));
  EXPECT_EQ(1u, String("a/b").GetNumInstancesOf(String("/")));
}

TEST(String, EqualityAndOrdering) {
  String a("abc"), b("abd");
  EXPECT_TRUE(a == String("abc"));
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE(a == "abc");
  EXPECT_FALSE(a == "ab");
  EXPECT_TRUE(GetEmptyString().IsEmpty());
  EXPECT_EQ(&GetEmptyString(), &GetEmptyString());
}

TEST(String, CompareFunctionsReturnThreeWayResults) {
  String a("apple"), b("banana");
  // StringCompareFunc is held to exactly -1, 0 or 1, while the C text version below is checked by
  // sign.
  EXPECT_EQ(-1, StringCompareFunc(a, b, nullptr));
  EXPECT_EQ(1, StringCompareFunc(String("zzzz"), a, nullptr));
  EXPECT_EQ(0, StringCompareFunc(a, a, nullptr));
  EXPECT_EQ(0, StringCompareFunc(a, String("apple"), nullptr));
  const char* x = "a";
  const char* y = "c";
  EXPECT_LT(CStringCompareFunc(x, y, nullptr), 0);
  EXPECT_GT(CStringCompareFunc(y, x, nullptr), 0);

  EXPECT_EQ(-1, Int8CompareFunc(-128, 127, nullptr));
  EXPECT_EQ(1, UInt8CompareFunc(255, 1, nullptr));
  EXPECT_EQ(-1, Int16CompareFunc(-1, 0, nullptr));
  EXPECT_EQ(1, UInt16CompareFunc(65535, 0, nullptr));
  EXPECT_EQ(-1, Int32CompareFunc(-5, 3, nullptr));
  // Subtracting the two and reading the result as int32 would give -1, the wrong order; the values
  // have to be compared directly.
  EXPECT_EQ(1, UInt32CompareFunc(0xFFFFFFFFu, 0, nullptr));
  EXPECT_EQ(-1, Int64CompareFunc(-(1LL << 40), 1, nullptr));
  EXPECT_EQ(1, UInt64CompareFunc(~0ULL, 1, nullptr));
  EXPECT_EQ(0, IntCompareFunc(7, 7, nullptr));
  EXPECT_EQ(1, UIntCompareFunc(8u, 7u, nullptr));
  const float nanF = std::numeric_limits<float>::quiet_NaN();
  const double nanD = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(-1, FloatCompareFunc(1.0f, 2.0f, nullptr));
  // NaN is neither less nor greater than a number, so 0 here means that no order was found, not
  // that the values are equal.
  EXPECT_EQ(0, FloatCompareFunc(nanF, 2.0f, nullptr));
  EXPECT_EQ(0, FloatCompareFunc(2.0f, nanF, nullptr));
  EXPECT_EQ(1, DoubleCompareFunc(2.0, 1.0, nullptr));
  EXPECT_EQ(0, DoubleCompareFunc(nanD, 1.0, nullptr));
}

TEST(String, MoveLeavesTheSourceEmpty) {
  // The text must be too long for the inline buffer: a heap block can be handed over, and the
  // equal address below shows that nothing was copied.
  String source("a text too long to fit inline");
  const char* block = source.Cstr();
  String target(std::move(source));
  EXPECT_EQ(block, target.Cstr());
  EXPECT_TRUE(source.IsEmpty());
  String assigned("x");
  assigned = std::move(target);
  EXPECT_STREQ("a text too long to fit inline", assigned.Cstr());
  EXPECT_TRUE(target.IsEmpty());
}

// Each case makes the next allocation fail and checks that the String keeps its text.
TEST(String, AllocationFailureLeavesTheStringUnchanged) {
  const char* kOriginal = "original";  // 8 characters: a heap block of exactly 9 bytes
  const String longText("a replacement text far longer than the buffer");
  struct Case {
    const char* name;
    std::function<bool(String&)> run;  // true when the operation reported the failure
  };
  // The rows for operators judge by length, because an operator returns the String and no status.
  // String("i") fits inline, so the armed failure hits Replace itself. Even 'x' needs an
  // allocation, as 9 characters and a NUL exceed the 9 bytes.
  const std::vector<Case> cases = {
      {"SetCstr", [&](String& s) { return s.SetCstr(longText.Cstr()) == B_ERROR; }},
      {"SetFromString", [&](String& s) { return s.SetFromString(longText, 0, 40) == B_ERROR; }},
      {"EnsureBufferSize keep", [](String& s) { return s.EnsureBufferSize(500, true) == B_ERROR; }},
      {"EnsureBufferSize drop",
       [](String& s) { return s.EnsureBufferSize(500, false) == B_ERROR; }},
      {"Unflatten",
       [&](String& s) {
         // longText has 45 characters, so its first 40 bytes contain no NUL and the whole range
         // has to be stored.
         return s.Unflatten(reinterpret_cast<const uint8*>(longText.Cstr()), 40) == B_ERROR;
       }},
      {"Replace", [&](String& s) { return s.Replace(String("i"), longText) == -1; }},
      {"operator+= String", [&](String& s) { return (s += longText).Length() == 8; }},
      {"operator+= itself", [](String& s) { return (s += s).Length() == 8; }},
      {"operator+= text", [&](String& s) { return (s += longText.Cstr()).Length() == 8; }},
      {"operator+= char", [](String& s) { return (s += 'x').Length() == 8; }},
      {"assignment", [&](String& s) { return (s = longText).Length() == 8; }},
  };
  for (const Case& c : cases) {
    String s(kOriginal);
    // Guards the setup: with spare room in the buffer, appending 'x' would succeed without
    // allocating and the row would test nothing.
    ASSERT_EQ(9u, s.GetBufferSize());
    SetFailingAllocations(1);
    // The outcome is kept in a variable so that failing is switched off before the expectations
    // run.
    const bool reported = c.run(s);
    SetFailingAllocations(0);
    EXPECT_TRUE(reported) << c.name;
    EXPECT_STREQ(kOriginal, s.Cstr()) << c.name;
    EXPECT_EQ(8u, s.Length()) << c.name;
    EXPECT_EQ(9u, s.GetBufferSize()) << c.name;
  }
}

TEST(String, AllocationFailureInACopyGivesAnEmptyResult) {
  String s("abcdefghij");
  SetFailingAllocations(1);
  // Append returns a new String, so a failure shows as an empty result rather than a partial text,
  // and s keeps its own characters.
  String appended = s.Append("klmnop");
  SetFailingAllocations(0);
  EXPECT_TRUE(appended.IsEmpty());
  SetFailingAllocations(1);
  String padded = s.Pad(40);
  SetFailingAllocations(0);
  EXPECT_TRUE(padded.IsEmpty());
  EXPECT_STREQ("abcdefghij", s.Cstr());
}

}  // namespace
}  // namespace korvel
