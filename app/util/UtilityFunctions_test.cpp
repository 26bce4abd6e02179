/*
 * Checks the helpers against exact texts and numbers, with emphasis on the edges: short input,
 * missing parts, the ends of the prime table and a zero divisor. Conversions that come in pairs
 * are run both ways. Two tests change process-wide state, one an environment variable and the
 * other the profiling switch, and each puts it back at its end so that later tests are not
 * affected.
 */
#include "app/util/UtilityFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

TEST(UtilityFunctions, PointerTextIsEightNibbleLettersLowFirst) {
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(0x12345678));
  EXPECT_STREQ("IHGFEDCB", PointerToASCII(p).Cstr());
  EXPECT_EQ(p, ASCIIToPointer(korvel::String("IHGFEDCB")));
  EXPECT_STREQ("AAAAAAAA", PointerToASCII(nullptr).Cstr());
  // Eight 'A's decode to 0, so this null is a real decoded value, while the seven-letter text
  // below gives null because it is too short.
  EXPECT_EQ(nullptr, ASCIIToPointer(korvel::String("AAAAAAAA")));
  EXPECT_EQ(nullptr, ASCIIToPointer(korvel::String("IHGFEDC")));
  EXPECT_EQ(p, ASCIIToPointer(korvel::String("IHGFEDCBxyz")));
}

TEST(UtilityFunctions, CountsTextAddsIntoTheTable) {
  CountsTable table;
  AddStringToCountsTable(",3:10,3:5", table);
  uint32 count = 0;
  ASSERT_EQ(0, table.GetValue(3, count));
  EXPECT_EQ(15u, count);
  // None of the next three calls changes key 3: the first text lacks the leading comma, the second
  // has no count, and the third adds 7:1 and then drops the lone 9.
  AddStringToCountsTable("3:10", table);
  AddStringToCountsTable(",3", table);
  AddStringToCountsTable(",7:1,9", table);
  ASSERT_EQ(0, table.GetValue(3, count));
  EXPECT_EQ(15u, count);
  EXPECT_STREQ(",3:15,7:1", CountsTableToString(table).Cstr());
  // Reading the written text into an empty table must reproduce the same entries in the same
  // order.
  CountsTable copy;
  AddStringToCountsTable(CountsTableToString(table), copy);
  EXPECT_STREQ(",3:15,7:1", CountsTableToString(copy).Cstr());
  EXPECT_STREQ("", CountsTableToString(CountsTable()).Cstr());
}

TEST(UtilityFunctions, FolderPathsEndInTheirFolderName) {
  EXPECT_TRUE(GetTemplatesDirectoryPath().EndsWith("/templates/"));
  const char* saved = getenv("VANTREL_SUPPORT_DIR");
  // Copied because setenv may invalidate the text that getenv returned.
  const std::string restore = (saved != nullptr) ? saved : "";
  setenv("VANTREL_SUPPORT_DIR", "/srv/show/support", 1);
  EXPECT_STREQ("/srv/show/support/", GetSupportFilesDirectoryPath().Cstr());
  EXPECT_STREQ("/srv/show/support/a.wav", GetSupportFilePath("a.wav").Cstr());
  // An unset variable is removed again instead of being set to an empty text, since the two are
  // different states.
  if (saved != nullptr) {
    setenv("VANTREL_SUPPORT_DIR", restore.c_str(), 1);
  } else {
    unsetenv("VANTREL_SUPPORT_DIR");
  }
  EXPECT_STREQ("/abs/a.wav", GetSupportFilePath("/abs/a.wav").Cstr());
  EXPECT_STREQ("", GetSupportFilePath("").Cstr());
}

TEST(UtilityFunctions, TypeStringSuffixIsRemovedOnlyWhenItIsARangeList) {
  // " Mute (12) " ends in a space, not ")", so it comes back untrimmed. "1-2)" is walked to its
  // start without meeting "(", and "()" leaves nothing in front.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Input Level (1-2,*)", "Input Level"},
      {" Mute (12) ", " Mute (12) "},
      {"Mute (12)", "Mute"},
      {"Mute (a)", "Mute (a)"},
      {"Mute", "Mute"},
      {"1-2)", "1-2)"},
      {"()", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.out, RemoveSubcueTypeStringSuffix(c.in).Cstr()) << c.in;
  }
}

TEST(UtilityFunctions, UniqueNamesCountOnFromTrailingDigits) {
  // The eleven nines are capped at 4294967295 and then raised by one. " Cue #3 " would give 4, but
  // the minimum of 8 wins.
  const struct {
    const char* in;
    uint32 minNumber;
    const char* out;
  } cases[] = {
      {"Cue #3", 0, "Cue #4"},  {"Cue", 1, "Cue #1"},      {"", 5, " #5"},
      {"Cue 9", 0, "Cue  #10"}, {" Cue #3 ", 8, "Cue #8"}, {"A99999999999", 0, "A #4294967296"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.out, GetUniqueName(c.in, c.minNumber).Cstr()) << c.in;
  }
}

TEST(UtilityFunctions, PrimeTableHoldsOneAndEveryPrimeBelow32768) {
  EXPECT_EQ(3513u, GetNumPrimes());
  uint32 v = 0;
  ASSERT_EQ(0, FindNthPrime(0, v));
  EXPECT_EQ(1u, v);
  ASSERT_EQ(0, FindNthPrime(1, v));
  EXPECT_EQ(2u, v);
  ASSERT_EQ(0, FindNthPrime(3512, v));
  EXPECT_EQ(32749u, v);
  EXPECT_EQ(-1, FindNthPrime(3513, v));
  // v still holds the value of the last successful call, so a failed lookup must not write to it.
  EXPECT_EQ(32749u, v);
  // Covers a value below the table, two values that are themselves entries, and 8, which lies
  // between 7 and 11.
  const uint32 from[] = {0, 1, 32719, 8};
  const uint32 to[] = {1, 2, 32749, 11};
  for (int i = 0; i < 4; i++) {
    v = from[i];
    ASSERT_EQ(0, FindNextPrimeAfter(v));
    EXPECT_EQ(to[i], v);
  }
  v = 32749;
  EXPECT_EQ(-1, FindNextPrimeAfter(v));
  EXPECT_EQ(32749u, v);
}

TEST(UtilityFunctions, ComplexDivisionInvertsMultiplication) {
  const Complex q = Complex{1.0f, 7.0f} / Complex{1.0f, 2.0f};  // (1+7i)/(1+2i) = 3+i
  EXPECT_FLOAT_EQ(3.0f, q.real);
  EXPECT_FLOAT_EQ(1.0f, q.imaginary);
  // k becomes infinite and the real part is 0 times infinity, which is NaN; the check accepts
  // either non-finite form.
  const Complex z = Complex{1.0f, 0.0f} / Complex{0.0f, 0.0f};
  EXPECT_TRUE(std::isinf(z.real) || std::isnan(z.real));
}

TEST(UtilityFunctions, ProfilePrintWritesOnlyWhenEnabled) {
  ::testing::internal::CaptureStdout();
  // Relies on printing still being off, its state at program start.
  ProfilePrint("hidden %d", 1);
  SetProfilePrintingEnabled(true);
  ResetProfileTimer();
  ProfilePrint("shown %d", 2);
  SetProfilePrintingEnabled(false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Finding the prefix at position 0 proves that the disabled call wrote nothing ahead of it.
  EXPECT_EQ(0u, out.find("@ "));
  EXPECT_NE(std::string::npos, out.find("ms: shown 2"));
  EXPECT_EQ(std::string::npos, out.find("hidden"));
}

}  // namespace
}  // namespace vexo
