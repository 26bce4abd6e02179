/*
 * Pins down the text, byte and time helpers by their edge cases: empty input, wrapping numbers,
 * odd lengths, failing allocations and years beyond the range. Most tests compare literal inputs
 * with literal results, some through tables whose loops print the input on a mismatch. Two kinds
 * of state are shared by the whole process, the allocation failure switch and the TZ variable. The
 * tests that change them put them back before they end, so that later tests are not affected.
 */
#include "korvel/util/MiscUtilityFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "korvel/system/TestSetup.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/String.h"

namespace korvel {
namespace {

const uint8* Bytes(const char* s) { return reinterpret_cast<const uint8*>(s); }

TEST(MemMem, FindsTheFirstOccurrenceOrNothing) {
  struct Case {
    const char* haystack;
    const char* needle;
    int expectedOffset;  // -1: not found
  } cases[] = {
      {"aab", "ab", 1},  {"abab", "ab", 0},   {"xyz", "z", 2}, {"xyz", "xyzw", -1},
      {"xyz", "", 0},    {"", "", 0},         {"", "a", -1},   {"aaaa", "aab", -1},
      {"abc", "abc", 0}, {"abcab", "cab", 2},
  };
  // The lengths come from strlen, so the terminating zero takes no part in a match.
  for (const Case& c : cases) {
    const uint32 hLen = static_cast<uint32>(strlen(c.haystack));
    const uint32 nLen = static_cast<uint32>(strlen(c.needle));
    const uint8* found = MemMem(Bytes(c.haystack), hLen, Bytes(c.needle), nLen);
    if (c.expectedOffset < 0) {
      EXPECT_EQ(nullptr, found) << c.haystack << " / " << c.needle;
    } else {
      EXPECT_EQ(Bytes(c.haystack) + c.expectedOffset, found) << c.haystack << " / " << c.needle;
    }
  }
}

TEST(MemMem, SearchesPastZeroBytesAndStopsAtTheGivenLength) {
  const uint8 hay[] = {0, 1, 0, 2, 0, 3};
  const uint8 needle[] = {0, 3};
  // The zeros at offsets 0 and 2 match the first needle byte but not the second, so the search
  // must go on to offset 4.
  EXPECT_EQ(hay + 4, MemMem(hay, sizeof(hay), needle, sizeof(needle)));
  // One byte less leaves the 3 outside the haystack, though it is still there in memory.
  EXPECT_EQ(nullptr, MemMem(hay, sizeof(hay) - 1, needle, sizeof(needle)));
}

TEST(Atoull, ReadsLeadingDigitsOnly) {
  EXPECT_EQ(0u, Atoull(""));
  EXPECT_EQ(0u, Atoull("abc"));
  EXPECT_EQ(0u, Atoull(" 5"));
  EXPECT_EQ(0u, Atoull("-5"));
  EXPECT_EQ(123u, Atoull("123abc"));
  EXPECT_EQ(18446744073709551615ull, Atoull("18446744073709551615"));
  // This is 2^64, one more than the largest uint64.
  EXPECT_EQ(0u, Atoull("18446744073709551616"));  // wraps modulo 2^64
}

TEST(Atoll, TogglesTheSignAtEachMinusBeforeTheDigits) {
  EXPECT_EQ(-5, Atoll("-5"));
  EXPECT_EQ(-5, Atoll("x-5"));
  EXPECT_EQ(5, Atoll("--5"));
  EXPECT_EQ(0, Atoll("abc"));
  EXPECT_EQ(42, Atoll("  42 and more"));
  // The magnitude 2^63 has no positive int64 form, so the negation has to happen in unsigned
  // arithmetic.
  EXPECT_EQ(-9223372036854775807ll - 1, Atoll("-9223372036854775808"));
}

TEST(Nybbles, EncodeLowNybbleFirstAndDecodeBack) {
  ByteBuffer data;
  const uint8 bytes[] = {0x00, 0xFF, 0x12};
  ASSERT_EQ(B_NO_ERROR, data.SetBuffer(sizeof(bytes), bytes));
  // The old text must be replaced, not appended to.
  String text("old contents");
  ASSERT_EQ(B_NO_ERROR, NybbleizeData(data, text));
  // 0x12 gives 'C' for its low half 2 and then 'B' for its high half 1.
  EXPECT_STREQ("AAPPCB", text.Cstr());

  ByteBuffer decoded;
  ASSERT_EQ(B_NO_ERROR, DenybbleizeData(text, decoded));
  ASSERT_EQ(3u, decoded.GetSize());
  EXPECT_EQ(0, memcmp(bytes, decoded.GetData(), 3));
}

TEST(Nybbles, DecodingIgnoresATrailingOddLetter) {
  ByteBuffer decoded;
  ASSERT_EQ(B_NO_ERROR, DenybbleizeData(String("AAP"), decoded));
  // Three letters make 3 / 2 = 1 whole pair, and the lone 'P' is dropped.
  ASSERT_EQ(1u, decoded.GetSize());
  EXPECT_EQ(0x00, decoded.GetData()[0]);
}

TEST(Nybbles, StringFormsRoundTripAndStopAtADecodedZero) {
  const String encoded = NybbleizeString(String("Hi!"));
  EXPECT_EQ(6u, encoded.Length());
  EXPECT_STREQ("Hi!", DenybbleizeString(encoded).Cstr());
  // "IE" is 'H' (0x48), "AA" a 0 byte: the String ends there.
  EXPECT_STREQ("H", DenybbleizeString(String("IEAAJG")).Cstr());
}

TEST(Nybbles, OutOfMemoryFailsAndLeavesTheTextAlone) {
  ByteBuffer data;
  // 64 bytes need room for 2 * 64 + 1 = 129 characters, so the short text below has to grow.
  ASSERT_EQ(B_NO_ERROR, data.SetBuffer(64, nullptr));
  String text("abc");
  // The switch is on only around the call under test, so that neither the setup nor the checks run
  // into a failing allocation.
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, NybbleizeData(data, text));
  SetFailingAllocations(0);
  EXPECT_STREQ("abc", text.Cstr());

  const String encoded = NybbleizeString(String("0123456789"));
  ByteBuffer out;
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, DenybbleizeData(encoded, out));
  SetFailingAllocations(0);
  EXPECT_EQ(0u, out.GetSize());
}

TEST(RemoveANSISequences, CutsColourAndEraseSequencesAndKeepsTheRest) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x1b[31mred\x1b[0m and \x1b[Kplain", "red and plain"},
      {"no escapes", "no escapes"},
      {"a\x1b[1;32mb", "ab"},
      {"a\x1b[=7hb", "ab"},
      {"a\x1b[sb\x1b[uc", "abc"},
      {"tail\x1b[12", "tail"},
      {"tail\x1b[", "tail"},
      {"x\x1b\x1b[m[m", "x"},  // a sequence formed by a cut is cut as well
      {"lone \x1b escape", "lone \x1b escape"},
  };
  // In the row with two ESC characters the first cut removes the inner "ESC[m" and joins the outer
  // ESC to the last "[m", so the search has to start again after each cut.
  for (const Case& c : cases) {
    String s(c.in);
    RemoveANSISequences(s);
    EXPECT_STREQ(c.out, s.Cstr()) << c.in;
  }
}

TEST(HumanReadableTime, EpochFormatsAndParsesInUTC) {
  EXPECT_STREQ("1970/01/01 00:00:00", GetHumanReadableTimeString(0, 1).Cstr());
  EXPECT_EQ(0u, ParseHumanReadableTimeString(String("1970/01/01 00:00:00"), 1));
}

TEST(HumanReadableTime, RoundTripsInUTCAndLocalTimeAwayFromUTC) {
  // A zone with an offset makes a mix-up of local time and UTC show.
  const char* oldTZ = getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = (oldTZ != nullptr) ? oldTZ : "";
  // POSIX zone texts count hours west of UTC, so "KVT-3" is three hours ahead of it.
  setenv("TZ", "KVT-3", 1);
  tzset();

  const uint64 when = 1234567890ull * 1000000;  // 2009-02-13 23:31:30 UTC
  EXPECT_STREQ("2009/02/13 23:31:30", GetHumanReadableTimeString(when, 1).Cstr());
  // 23:31:30 plus three hours crosses midnight, so the day changes as well.
  EXPECT_STREQ("2009/02/14 02:31:30", GetHumanReadableTimeString(when, 0).Cstr());
  EXPECT_EQ(when, ParseHumanReadableTimeString(String("2009/02/13 23:31:30"), 1));
  EXPECT_EQ(when, ParseHumanReadableTimeString(String("2009/02/14 02:31:30"), 0));

  int year, month, day, hour, minute, second;
  ASSERT_EQ(B_NO_ERROR,
            GetHumanReadableTimeValues(when, year, month, day, hour, minute, second, 1));
  EXPECT_EQ(2009, year);
  EXPECT_EQ(1, month);  // zero-based
  EXPECT_EQ(12, day);   // zero-based
  EXPECT_EQ(23, hour);
  EXPECT_EQ(31, minute);
  EXPECT_EQ(30, second);

  // An unset TZ differs from an empty one, so each case is restored in its own way.
  if (oldTZ != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(HumanReadableTime, MissingPartsCountAsZero) {
  EXPECT_EQ(ParseHumanReadableTimeString(String("2001/05/06 00:00:00"), 1),
            ParseHumanReadableTimeString(String("2001/05/06"), 1));
  // The separators are interchangeable: the fourth number is the hour, and one hour is 3600
  // seconds.
  EXPECT_EQ(3600ull * 1000000, ParseHumanReadableTimeString(String("1970:01:01:01"), 1));
}

TEST(HumanReadableTime, TextsBeyondTheRangeClampToTheNearestTimeThatFits) {
  // The division drops the part below a second: 9223372036854775807 becomes 9223372036854000000.
  const uint64 latest = static_cast<uint64>((INT64_MAX / 1000000) * 1000000);
  // Division truncates towards zero, so the product stays within int64; the cast then gives its
  // value modulo 2^64.
  const uint64 earliest = static_cast<uint64>((INT64_MIN / 1000000) * 1000000);
  struct Case {
    const char* text;
    uint64 expected;
  };
  const Case cases[] = {
      {"888883", latest},
      {"99999999", latest},
      {"2147483647/12/31 23:59:59", latest},
      {"99999999999999999999999", latest},  // beyond even the int range of a year
      {"-2147483648", earliest},
      {"-99999999999999999999999", earliest},
      {"-888883/01/01", earliest},
  };
  for (const Case& c : cases) {
    // Only time type 1 takes the extra zone correction, so the clamp is checked on both ways
    // through the parser.
    EXPECT_EQ(c.expected, ParseHumanReadableTimeString(String(c.text), 1)) << c.text;
    EXPECT_EQ(c.expected, ParseHumanReadableTimeString(String(c.text), 0)) << c.text;
  }
  // Far, but inside the range: read exactly, not clamped.
  const uint64 far = ParseHumanReadableTimeString(String("200000/01/01 00:00:00"), 1);
  // Formatting the result again shows that no clamp took place, without spelling out the
  // microsecond count.
  EXPECT_STREQ("200000/01/01 00:00:00", GetHumanReadableTimeString(far, 1).Cstr());
}

TEST(InetNtoA, StringFormGivesDottedText) {
  // The top byte, 0x0A, comes first in the text as 10.
  EXPECT_STREQ("10.1.2.3", Inet_NtoA(0x0A010203).Cstr());
  EXPECT_STREQ("0.0.0.0", Inet_NtoA(0).Cstr());
  EXPECT_STREQ("255.255.255.255", Inet_NtoA(0xFFFFFFFF).Cstr());
}

}  // namespace
}  // namespace korvel
