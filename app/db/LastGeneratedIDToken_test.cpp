// Tests of last-generated-ID tokens.
#include "app/db/LastGeneratedIDToken.h"

#include <gtest/gtest.h>

#include "app/db/DBTestLogCapture.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::String;

// The expected tokens are written out in full, so a change to the prefix or the closing sign fails
// here even if building and expanding still agree.
TEST(LastGeneratedIDToken, TokenTurnsEverySlashIntoAnUnderscore) {
  EXPECT_EQ(String("%lgid=default_cues%"), GetLastGeneratedIDTokenForType("default/cues"));
  EXPECT_EQ(String("%lgid=default_stypes%"), GetLastGeneratedIDTokenForType("default/stypes"));
}

// One pass replaces both tokens, and the second pass finds none and returns. The plain
// "default/cues/" in front stays, as it lacks the token start.
TEST(LastGeneratedIDToken, ExpandsEveryOccurrenceInsideABatch) {
  LastGeneratedIDTable ids;
  ASSERT_EQ(B_NO_ERROR, ids.Put("default/cues", 17));
  String text("default/cues/%lgid=default_cues%/x/%lgid=default_cues%");
  ASSERT_EQ(B_NO_ERROR, ExpandLastGeneratedIDTokens(text, ids, true));
  EXPECT_EQ(String("default/cues/17/x/17"), text);
}

TEST(LastGeneratedIDToken, TokenOutsideABatchIsACriticalFailure) {
  LastGeneratedIDTable ids;
  // The type has an ID, so the missing batch is the only reason for the error.
  ASSERT_EQ(B_NO_ERROR, ids.Put("default/cues", 17));
  String text("%lgid=default_cues%");
  // Must exist before the call, because it records only the lines logged during its lifetime.
  testing::DBTestLogCapture log;
  EXPECT_EQ(B_ERROR, ExpandLastGeneratedIDTokens(text, ids, false));
  EXPECT_EQ(String("%lgid=default_cues%"), text);
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_CRITICAL,
                           "ExpandLastGeneratedIDTokens:  Tried to expand [%lgid=default_cues%] "
                           "outside of a command batch!"));
}

TEST(LastGeneratedIDToken, TextsWithoutACompleteTokenAreLeftAlone) {
  LastGeneratedIDTable ids;
  ASSERT_EQ(B_NO_ERROR, ids.Put("default/cues", 17));
  // This ID is above 2147483647, so printing it as a signed 32-bit number would show.
  ASSERT_EQ(B_NO_ERROR, ids.Put("default/stypes", 4000000000u));
  const struct {
    const char* in;
    bool inBatch;
    const char* out;
  } cases[] = {
      {"no token at all", false, "no token at all"},
      {"%lgid=default_cues", false, "%lgid=default_cues"},
      {"%lgid=%", false, "%lgid=%"},
      {"%lgid=nothere%/%lgid=default_cues%", true, "%lgid=nothere%/%lgid=default_cues%"},
      {"a/%lgid=default_cues%/%lgid=default_stypes%/stdata", true, "a/17/4000000000/stdata"},
      {"%lgid=default_stypes%%lgid=default_stypes%", true, "40000000004000000000"},
  };
  // In "%lgid=%" the only later '%' counts as part of the name, so no token is closed and even
  // inBatch false gives no error. In the "nothere" case the unknown first type stops the
  // expansion, though the second type has an ID.
  for (const auto& c : cases) {
    String text(c.in);
    EXPECT_EQ(B_NO_ERROR, ExpandLastGeneratedIDTokens(text, ids, c.inBatch)) << c.in;
    EXPECT_EQ(String(c.out), text) << c.in;
  }
}

TEST(LastGeneratedIDToken, PercentRightAfterTheEqualsSignBelongsToTheName) {
  LastGeneratedIDTable ids;
  ASSERT_EQ(B_NO_ERROR, ids.Put("%x", 5));
  String text("%lgid=%x%!");
  // The name starts at index 6 and the search for its end at 7, so the '%' at 8 closes it and the
  // type looked up is "%x".
  ASSERT_EQ(B_NO_ERROR, ExpandLastGeneratedIDTokens(text, ids, true));
  EXPECT_EQ(String("5!"), text);
}

}  // namespace
}  // namespace vexo
