#include "app/osc/OSCAddressSpace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/osc/OSCPatternMatch.h"
#include "app/osc/OSCTestSupport.h"

namespace vexo {
namespace {

using testing::BuiltInNames;
using testing::Message;
using testing::OSCLogRecorder;
using Names = std::vector<std::string>;

class OSCDispatch : public testing::OSCReceiveFixture {};

Names Reversed(Names names) { return Names(names.rbegin(), names.rend()); }

// Every address is sent as a real packet to the eighteen stand-in methods; a wildcard pattern
// reaches its methods in the reverse of their creation order.
TEST_F(OSCDispatch, PatternsReachTheirMethods) {
  struct Case {
    std::string address;
    Names reached;
    int warnings;  // level-2 or level-3 lines containing warningText
    std::string warningText;
  };
  // The order inside braces has no effect: "/{go,stop}" calls stop first because it was created
  // later. A backslash escapes only in an address that also has a wildcard, so "/s\et*" finds the
  // set methods while "/g\o" finds nothing.
  const std::vector<Case> cases = {
      {"/go", {"go"}, 0, ""},
      {"/set*", {"setblockwf", "setblock", "setwf", "set"}, 0, ""},
      {"/*", Reversed(BuiltInNames()), 0, ""},
      {"/[!s]et", {"get"}, 0, ""},
      {"/[a-h]et", {"get"}, 0, ""},
      {"/{go,stop}", {"stop", "go"}, 0, ""},
      {"/{go,stop}x", {}, 0, ""},
      {"/?o", {"go"}, 0, ""},
      {"/Go", {}, 0, ""},
      {"/*sub*block", {"unsubscribeblock", "subscribeblock"}, 0, ""},
      {"/s\\et*", {"setblockwf", "setblock", "setwf", "set"}, 0, ""},
      {"/g\\o", {}, 0, ""},  // no wildcard: looked up as it stands
      {"/{,un}subscribe", {"unsubscribe", "subscribe"}, 0, ""},
      {"go", {}, 1, "Invalid address: \"go\" does not begin with /"},
      {"/se[t", {}, 4, "Unterminated [ in pattern \".../[t/...\""},
      {"/set]", {}, 3, "Spurious ] in pattern \".../]/...\""},
      {"/go\\", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    calls.clear();
    OSCLogRecorder log;
    Feed(Message(c.address));
    EXPECT_EQ(c.reached, CalledNames());
    // Rows with 0 are not checked for silence, since an address that reaches nothing may log an
    // unknown-pattern line.
    if (c.warnings > 0) {
      EXPECT_EQ(c.warnings, log.CountContaining(c.warningText));
    }
    // Lets the next unknown address be reported at once, so counts do not pile up across rows.
    fakeNow += kOSCUnknownPatternReportInterval;
  }
}

TEST(OSCPatternMatch, EdgesOfTheSyntax) {
  struct Case {
    const char* pattern;
    const char* test;
    bool matches;
  };
  // Several rows need a second try: for "{ab,a}b" against "ab", the alternative ab uses up the
  // text and leaves b unmatched, so a must be tried. Others fix what is literal: a "-" at either
  // end of brackets, and a "*" inside brackets or braces. "[]" matches no character, while "[!]"
  // matches any.
  const Case cases[] = {
      {"", "", true},         {"", "a", false},          {"*", "", true},
      {"**", "", true},       {"a*", "a", true},         {"{,a}", "", false},
      {"a{,b}c", "ac", true}, {"a{,b}c", "abc", true},   {"{ab,a}b", "ab", true},
      {"{a,ab}c", "abc", true}, {"x{a,ab}", "xab", true}, {"[a-]", "-", true},
      {"[-a]", "-", true},    {"[!a-c]", "b", false},    {"[!a-c]", "d", true},
      {"[]", "a", false},     {"[!]", "a", true},        {"a*b", "a/x/b", true},
      {"a*b", "a/x/bc", false}, {"*b*", "abc", true},    {"?", "", false},
      {"\\*", "*", true},     {"\\*", "a", false},       {"a\\", "a", false},
      {"{a*,b}", "a*", true}, {"{a*,b}", "ax", false},   {"[*]", "*", true},
      {"set", "set", true},   {"set", "setwf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, PatternMatch(c.pattern, c.test)) << c.pattern << " / " << c.test;
  }
}

TEST(OSCPatternMatch, LongStarPatternsReturnInBoundedTime) {
  std::string pattern;
  while (pattern.size() + 2 < 2040) pattern += "*a";
  pattern += "b";
  // Has enough a's for all the pairs but no b, so the mismatch shows only at the very end.
  const std::string test(2000, 'a');
  // Backtracking over every "*" would not end before the heat death of the test machine.
  EXPECT_FALSE(PatternMatch(pattern.c_str(), test.c_str()));
  // The 1100 a's cover the 1019 required ones, the stars take the rest, and the last b matches.
  EXPECT_TRUE(PatternMatch(pattern.c_str(), (std::string(1100, 'a') + "b").c_str()));
}

TEST(OSCPatternMatch, OverlongPatternMatchesNothing) {
  OSCLogRecorder log;
  // One character over the limit. Stars alone would match "go", so false can only come from the
  // refusal.
  const std::string pattern(kOSCMaxPatternLength + 1, '*');
  EXPECT_FALSE(PatternMatch(pattern.c_str(), "go"));
  EXPECT_EQ(1, log.Count(3, "OSC pattern of 2049 characters is too long to match (at most "
                            "2048)."));
}

TEST(OSCPatternMatch, WildcardCharactersAreRecognised) {
  // A closing bracket or brace alone counts as well, which sends an address like "/set]" to the
  // matcher and its warning.
  for (const char* s : {"a*", "?", "[x", "{x", "x]", "x}"}) {
    EXPECT_TRUE(DoesPatternContainWildCardCharacters(s)) << s;
  }
  // A backslash, "-", "," and "!" mean something only inside a pattern, so these names get a plain
  // lookup.
  for (const char* s : {"", "go", "a/b.c", "a\\b", "a-b,c!"}) {
    EXPECT_FALSE(DoesPatternContainWildCardCharacters(s)) << s;
  }
}

TEST_F(OSCDispatch, ReplacedMethodKeepsItsPlaceAndNewCallback) {
  AddStandIn("stop");
  Feed(Message("/*"));
  EXPECT_EQ(Reversed(BuiltInNames()), CalledNames());
  EXPECT_EQ(18u, container.GetMethods().GetNumItems());
  EXPECT_EQ(0, container.RemoveMethod("stop"));
  EXPECT_EQ(-1, container.RemoveMethod("stop"));
  EXPECT_FALSE(container.GetMethod("stop").IsValid());
  EXPECT_TRUE(container.GetMethod("go").IsValid());
}

TEST(OSCContainer, AddressStringsAndContextChangesCoverChildren) {
  OSCContainer top;
  OSCContainerRef mixer(new OSCContainer(&top, "mixer", "the mixer"));
  ASSERT_EQ(0, top.PutChild(mixer));
  // mixer() hands over the plain pointer as parent. Parents are not owned, so top and mixer have
  // to outlive strip.
  OSCContainerRef strip(new OSCContainer(mixer(), "strip", ""));
  ASSERT_EQ(0, mixer->PutChild(strip));
  char buffer[32];
  ASSERT_TRUE(top.GetAddressString(buffer, sizeof(buffer)));
  EXPECT_STREQ("/", buffer);
  ASSERT_TRUE(strip->GetAddressString(buffer, sizeof(buffer)));
  EXPECT_STREQ("/mixer/strip/", buffer);
  EXPECT_FALSE(strip->GetAddressString(buffer, 1));
  {
    OSCLogRecorder log;
    // "/mixer/strip/" has 13 characters and needs 14 with the NUL, so 13 is one short: the call
    // fails and leaves an empty string behind.
    EXPECT_FALSE(strip->GetAddressString(buffer, 13));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(1, log.Count(2, "Address string too long (room for 13 chars; need 14)"));
  }
  // Only the addresses of a and b matter. The callbacks may be null because nothing is dispatched
  // here.
  int a = 0, b = 0;
  ASSERT_EQ(0, top.PutMethod(OSCMethodRef(new OSCMethod("go", nullptr, &a, ""))));
  ASSERT_EQ(0, strip->PutMethod(OSCMethodRef(new OSCMethod("fader", nullptr, &a, ""))));
  ASSERT_EQ(0, strip->PutMethod(OSCMethodRef(new OSCMethod("mute", nullptr, &b, ""))));
  // Started at the top, it must reach strip two levels down. "mute" already has &b and keeps it.
  top.RecursiveChangeMethodContexts(&a, &b);
  EXPECT_EQ(&b, top.GetMethod("go")->GetContext());
  EXPECT_EQ(&b, strip->GetMethod("fader")->GetContext());
  EXPECT_EQ(&b, strip->GetMethod("mute")->GetContext());
}

TEST(OSCContainer, MatchedPutsNewNodesInFrontOfAnExistingList) {
  OSCContainer top;
  int first = 1, second = 2, third = 3;
  ASSERT_EQ(0, top.PutMethod(OSCMethodRef(new OSCMethod("a1", nullptr, &first, ""))));
  ASSERT_EQ(0, top.PutMethod(OSCMethodRef(new OSCMethod("a2", nullptr, &second, ""))));
  ASSERT_EQ(0, top.PutMethod(OSCMethodRef(new OSCMethod("b", nullptr, &third, ""))));
  OSCCallbackListEnds ends = top.DispatchSubMessage("b");
  // ends holds b alone. The pattern yields a2 then a1, a1 is linked to b, and the order becomes 2,
  // 1, 3.
  top.Matched("a*", ends);
  std::vector<int> order;
  for (const OSCCallbackList* n = ends.head(); n != nullptr; n = n->next()) {
    order.push_back(*static_cast<int*>(n->context));
  }
  EXPECT_EQ((std::vector<int>{2, 1, 3}), order);
  // Adding in front leaves the tail at b, the node that was there first.
  EXPECT_EQ(&third, ends.tail->context);
}

}  // namespace
}  // namespace vexo
