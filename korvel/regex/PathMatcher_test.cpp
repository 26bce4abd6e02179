/*
 * Pins down how paths are split, how patterns are stored and matched, and how the filter count
 * moves. The path helpers are tested first, then a fresh PathMatcher per test is filled through
 * its Put methods and asked about literal paths. Filters are int32 comparisons on field "v", so a
 * message holding one number decides whether a filter passes. The last tests make allocations fail
 * or use long paths to reach the branches that short paths miss.
 */
#include "korvel/regex/PathMatcher.h"

#include <gtest/gtest.h>

#include "korvel/regex/NumericQueryFilter.h"
#include "korvel/regex/QueryFilterFactory.h"
#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// The field name must stay the same as in WithValue, or the filter finds no value and rejects
// every message.
QueryFilterRef Int32Equals(int32 value) {
  return QueryFilterRef(new Int32QueryFilter("v", NQF_OP_EQUAL_TO, value));
}

Message WithValue(int32 value) {
  Message m;
  EXPECT_EQ(0, m.AddInt32("v", value));
  return m;
}

TEST(PathClauses, DepthCountsClausesAsTheTableSays) {
  struct {
    const char* path;
    int depth;
  } cases[] = {{"/", 0}, {"", 0}, {"a", 1}, {"/a", 1}, {"a/b/", 2}, {"a//b", 3}, {"/a/b/c", 3}};
  for (auto& c : cases) EXPECT_EQ(c.depth, GetPathDepth(c.path)) << c.path;
}

// The path has three slashes, so clause 3 is the last and clause 4 is null. The text of clause 0
// is empty because the path starts with a slash, and that of clause 9 because there is no such
// clause; the string alone can't tell the two apart.
TEST(PathClauses, ClauseOneOfAnAbsolutePathIsItsFirstName) {
  const char* path = "/a/bc/d";
  EXPECT_EQ(path, GetPathClause(0, path));
  EXPECT_STREQ("a/bc/d", GetPathClause(1, path));
  EXPECT_STREQ("d", GetPathClause(3, path));
  EXPECT_EQ(nullptr, GetPathClause(4, path));
  EXPECT_EQ(String("bc"), GetPathClauseString(2, path));
  EXPECT_EQ(String(""), GetPathClauseString(0, path));
  EXPECT_EQ(String(""), GetPathClauseString(9, path));
}

TEST(PathMatcher, MatchesPathClauseByClause) {
  PathMatcher pm;
  // The last clause is a numeric range, so "03" passes as 3 while "4" is outside it.
  ASSERT_EQ(0, pm.PutPathString("host*/*/<1-3>", QueryFilterRef()));
  EXPECT_TRUE(pm.MatchesPath("hostA/7/2"));
  EXPECT_TRUE(pm.MatchesPath("/hostA/7/03"));  // one leading slash is skipped
  EXPECT_FALSE(pm.MatchesPath("hostA/7/4"));
  EXPECT_FALSE(pm.MatchesPath("other/7/2"));
  EXPECT_FALSE(pm.MatchesPath("hostA/7"));  // depth differs
  EXPECT_FALSE(pm.MatchesPath("hostA/7/2/x"));
  EXPECT_FALSE(pm.MatchesPath("hostA//2"));  // an empty inner clause never matches
  EXPECT_FALSE(pm.MatchesPath("/"));
  EXPECT_FALSE(pm.MatchesPath(""));
}

TEST(PathMatcher, EmptyPatternFailsAndLeadingSlashNeverMatches) {
  PathMatcher pm;
  EXPECT_EQ(-1, pm.PutPathString("", QueryFilterRef()));
  // Storing works, but the pattern has three clauses, the first one empty. Both paths below have
  // depth 2, so the entry is passed over before any clause is compared.
  ASSERT_EQ(0, pm.PutPathString("/a/b", QueryFilterRef()));
  EXPECT_EQ(1u, pm.GetEntries().GetNumItems());
  EXPECT_FALSE(pm.MatchesPath("a/b"));
  EXPECT_FALSE(pm.MatchesPath("/a/b"));
}

TEST(PathMatcher, PatternThatDoesNotCompileStoresNothing) {
  PathMatcher pm;
  // The clause "a" compiles before "b[" fails, which shows that a partly built pattern never
  // reaches the table.
  EXPECT_EQ(-1, pm.PutPathString("a/b[/c", QueryFilterRef()));
  EXPECT_EQ(0u, pm.GetEntries().GetNumItems());
  EXPECT_EQ(0u, pm.GetNumFilters());
}

TEST(PathMatcher, StarClauseNeedsNoMatcher) {
  PathMatcher pm;
  ASSERT_EQ(0, pm.PutPathString("*/x", QueryFilterRef()));
  // Looks inside the entry, because a null matcher and a compiled "*" would give the same answer
  // from MatchesPath.
  const PathMatcherEntry* entry = pm.GetEntries().GetValue("*/x");
  ASSERT_NE(nullptr, entry);
  ASSERT_EQ(2u, entry->GetMatchers()->GetNumItems());
  EXPECT_FALSE((*entry->GetMatchers())[0].IsValid());
  EXPECT_TRUE((*entry->GetMatchers())[1].IsValid());
  EXPECT_TRUE(pm.MatchesPath("anything/x"));
}

TEST(PathMatcher, AdjustStringPrefixAsTheRulesSay) {
  PathMatcher pm;
  struct {
    const char* in;
    const char* prefix;
    const char* out;
  } cases[] = {{"", "*/*", ""},
               {"/a/b", "*/*", "a/b"},
               {"a/b", "*/*", "*/*/a/b"},
               {"a/b", nullptr, "a/b"},
               {"/a", nullptr, "a"}};
  for (auto& c : cases) {
    String s(c.in);
    pm.AdjustStringPrefix(s, c.prefix);
    EXPECT_EQ(String(c.out), s) << c.in;
  }
  ASSERT_EQ(0, pm.PutPathFromString("a/b", QueryFilterRef(), "*/*"));
  EXPECT_TRUE(pm.MatchesPath("host/17/a/b"));
}

// The count goes 1, 2 over two puts under one key, then 1 after the remove although the table is
// empty. The failed remove must not lower it, and only Clear brings it back to 0.
TEST(PathMatcher, FilterCountGrowsPerFilteredPutAndShrinksPerRemove) {
  PathMatcher pm;
  ASSERT_EQ(0, pm.PutPathString("a", Int32Equals(1)));
  ASSERT_EQ(0, pm.PutPathString("a", Int32Equals(2)));
  EXPECT_EQ(1u, pm.GetEntries().GetNumItems());
  EXPECT_EQ(2u, pm.GetNumFilters());
  ASSERT_EQ(0, pm.RemovePathString("a"));
  EXPECT_EQ(1u, pm.GetNumFilters());
  EXPECT_EQ(-1, pm.RemovePathString("a"));
  EXPECT_EQ(1u, pm.GetNumFilters());
  pm.Clear();
  EXPECT_EQ(0u, pm.GetNumFilters());
}

TEST(PathMatcher, NullMessageIgnoresFiltersAndARejectingFilterDoesNotStopLaterEntries) {
  PathMatcher pm;
  ASSERT_EQ(0, pm.PutPathString("n*", Int32Equals(1)));
  ASSERT_EQ(0, pm.PutPathString("node", Int32Equals(2)));
  EXPECT_TRUE(pm.MatchesPath("node"));
  Message two = WithValue(2), three = WithValue(3);
  // The first entry, "n*", wants 1 and rejects this message; the second wants 2 and accepts. "nx"
  // fits only the first entry, so there the rejection stands.
  EXPECT_TRUE(pm.MatchesPath("node", &two));
  EXPECT_FALSE(pm.MatchesPath("node", &three));
  EXPECT_FALSE(pm.MatchesPath("nx", &two));
}

TEST(PathMatcher, PutPathsFromMessageCarriesTheLastFilterForward) {
  Message cmd;
  ASSERT_EQ(0, cmd.AddString("path", "a"));
  ASSERT_EQ(0, cmd.AddString("path", "b"));
  ASSERT_EQ(0, cmd.AddString("path", "c"));
  MessageRef archive = GetMessageFromPool();
  // Saving also sets the archive's what code, which tells the factory the kind of filter to build.
  ASSERT_EQ(0, Int32QueryFilter("v", NQF_OP_EQUAL_TO, 5).SaveToArchive(*archive));
  ASSERT_EQ(0, cmd.AddMessage("filter", archive));  // index 0 only

  PathMatcher pm;
  ASSERT_EQ(0, pm.PutPathsFromMessage("path", "filter", cmd));
  EXPECT_EQ(3u, pm.GetEntries().GetNumItems());
  EXPECT_EQ(3u, pm.GetNumFilters());
  Message five = WithValue(5), six = WithValue(6);
  // "b" and "c" have no archive at their index, so rejecting 6 proves that they took over the
  // filter from index 0.
  for (const char* p : {"a", "b", "c"}) {
    EXPECT_TRUE(pm.MatchesPath(p, &five)) << p;
    EXPECT_FALSE(pm.MatchesPath(p, &six)) << p;
  }
}

TEST(PathMatcher, PutPathsFromMessageGoesOnAfterABadPatternAndStoresUnknownFiltersAsNone) {
  Message cmd;
  ASSERT_EQ(0, cmd.AddString("path", "x["));
  ASSERT_EQ(0, cmd.AddString("path", "y"));
  ASSERT_EQ(0, cmd.AddMessage("filter", GetMessageFromPool(FourCC("none"))));
  ASSERT_EQ(0, cmd.AddMessage("filter", GetMessageFromPool(FourCC("none"))));
  PathMatcher pm;
  EXPECT_EQ(-1, pm.PutPathsFromMessage("path", "filter", cmd, "*"));
  EXPECT_EQ(1u, pm.GetEntries().GetNumItems());
  EXPECT_EQ(0u, pm.GetNumFilters());
  EXPECT_TRUE(pm.MatchesPath("h/y"));
}

TEST(PathMatcher, PutPathsFromMatcherSharesEntriesInOrder) {
  PathMatcher a, b;
  ASSERT_EQ(0, a.PutPathString("p1", Int32Equals(1)));
  ASSERT_EQ(0, a.PutPathString("p2", QueryFilterRef()));
  ASSERT_EQ(0, b.PutPathsFromMatcher(a));
  ASSERT_EQ(2u, b.GetEntries().GetNumItems());
  EXPECT_EQ(String("p1"), *b.GetEntries().GetKeyAt(0));
  EXPECT_EQ(String("p2"), *b.GetEntries().GetKeyAt(1));
  EXPECT_EQ(1u, b.GetNumFilters());
  // Entries compare by their references to matchers and filter, so this checks that b shares what
  // a holds.
  EXPECT_TRUE(*a.GetEntries().GetValue("p1") == *b.GetEntries().GetValue("p1"));
}

// With 402 characters the path is too long for the 256-byte local buffer, so the names are copied
// to the heap. The second path has the right depth too, so it is copied before its first clause
// fails.
TEST(PathMatcher, LongPathsAreMatchedToo) {
  String longName;
  for (int i = 0; i < 400; i++) longName += 'n';
  PathMatcher pm;
  ASSERT_EQ(0, pm.PutPathString("a/n*", QueryFilterRef()));
  EXPECT_TRUE(pm.MatchesPath((String("a/") + longName).Cstr()));
  EXPECT_FALSE(pm.MatchesPath((String("b/") + longName).Cstr()));
}

TEST(PathMatcher, FailedStoreReturnsAnErrorAndStoresNothing) {
  PathMatcher pm;
  SetFailingAllocations(1);  // the entry table's first array
  EXPECT_EQ(-1, pm.PutPathString("a/b*", Int32Equals(1)));
  // Failing is switched off before the checks, so that they and the retry below can allocate
  // normally.
  SetFailingAllocations(0);
  EXPECT_EQ(0u, pm.GetEntries().GetNumItems());
  EXPECT_EQ(0u, pm.GetNumFilters());
  EXPECT_EQ(0, pm.PutPathString("a/b*", Int32Equals(1)));
}

TEST(PathMatcher, PathCopyThatCannotBeAllocatedMatchesNothing) {
  String longPath("a/");
  for (int i = 0; i < 300; i++) longPath += 'n';
  PathMatcher pm;
  ASSERT_EQ(0, pm.PutPathString("a/*", QueryFilterRef()));
  SetFailingAllocations(1);
  EXPECT_FALSE(pm.MatchesPath(longPath.Cstr()));
  SetFailingAllocations(0);
  EXPECT_TRUE(pm.MatchesPath(longPath.Cstr()));
}

}  // namespace
}  // namespace korvel
