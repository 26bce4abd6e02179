/*
 * Checks alias resolution and the rate-limited report of unknown patterns. Most tests feed whole
 * messages through the receive fixture, then compare the names of the methods called and the log
 * lines recorded. Time comes from fakeNow, which the tests move by hand to land just before or
 * after the report interval. Others call the alias functions on state directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/osc/OSCReceive.h"
#include "app/osc/OSCTestSupport.h"

namespace vexo {
namespace {

using testing::Message;
using testing::OSCLogRecorder;
using Names = std::vector<std::string>;
using Aliases = std::vector<std::pair<std::string, std::string>>;

class OSCAliases : public testing::OSCReceiveFixture {
 protected:
  // Starts from an empty table so that aliases of an earlier case cannot take part. ASSERT_EQ
  // leaves only this helper when it fails, and needs the void return type.
  void SetAliases(const Aliases& aliases) {
    ClearOSCControlNameAliases(state);
    for (const auto& a : aliases) {
      ASSERT_EQ(0, PutOSCControlNameAlias(state, a.first.c_str(), a.second.c_str()));
    }
  }
  // Must follow the format string in OSCCountUnknownPattern word for word, without its newline.
  std::string UnknownLine(const std::string& address, int count) {
    return "Message pattern \"" + address +
           "\" did not correspond to any address in the OSC subsystem (" +
           std::to_string(count) + " instances of this error).";
  }
};

TEST_F(OSCAliases, AddressesResolveThroughWholeAndPartAliases) {
  struct Case {
    const char* what;
    Aliases aliases;
    std::string address;
    Names reached;
    std::string unknown;  // the address reported as unknown, "" for none
  };
  // Both sides of the length limit: "/" plus 126 characters makes 127 and is still resolved, while
  // 128 characters never enter the resolving loop, so the alias to "/go" has no effect.
  const std::string g127 = "/" + std::string(126, 'g');
  const std::string g128 = "/" + std::string(127, 'g');
  // Rows that resolve to null expect neither a call nor a report. Rows whose aliases lead back to
  // the start expect the original address in the report.
  const std::vector<Case> cases = {
      {"whole alias to /null", {{"/fader", "/null"}}, "/fader", {}, ""},
      {"whole alias to null", {{"/fader", "null"}}, "/fader", {}, ""},
      {"part alias to null", {{"x", "null"}}, "/a/x/b", {}, ""},
      {"/null with other aliases", {{"x", "y"}}, "/null", {}, ""},
      {"whole alias", {{"/go2", "/go"}}, "/go2", {"go"}, ""},
      {"alias chain", {{"/a", "/b"}, {"/b", "/stop"}}, "/a", {"stop"}, ""},
      {"part alias", {{"fader", "go"}}, "/fader", {"go"}, ""},
      {"part aliases keep separators", {{"x", "y"}, {"b", "c"}}, "/a/x.b", {}, "/a/y.c"},
      {"alias gains its /", {{"/x", "stop"}}, "/x", {"stop"}, ""},
      {"self alias", {{"/a", "/a"}}, "/a", {}, "/a"},
      {"self part alias", {{"a", "a"}}, "/a", {}, "/a"},
      {"pair of aliases", {{"/a", "/b"}, {"/b", "/a"}}, "/a", {}, "/a"},
      {"pair of part aliases", {{"a", "b"}, {"b", "a"}}, "/a", {}, "/a"},
      {"127 characters resolve", {{g127, "/go"}}, g127, {"go"}, ""},
      {"128 characters do not", {{g128, "/go"}}, g128, {}, g128},
      {"address without /", {{"go", "stop"}}, "go", {}, "go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetAliases(c.aliases);
    calls.clear();
    // A full interval passes before each message, so an unknown address is reported at once with a
    // count of 1 and is not held back by the case before.
    fakeNow += kOSCUnknownPatternReportInterval;
    OSCLogRecorder log;
    Feed(Message(c.address));
    EXPECT_EQ(c.reached, CalledNames());
    if (c.unknown.empty()) {
      EXPECT_EQ(0, log.CountContaining("did not correspond"));
    } else {
      EXPECT_EQ(1, log.Count(3, UnknownLine(c.unknown, 1)));
    }
  }
}

TEST_F(OSCAliases, GrowingAliasStopsAtTheLengthLimit) {
  // The alias contains its own name, so each round adds two characters: /x, /y.x, /y.y.x and so
  // on. No address repeats, which leaves the length limit as the only stop.
  ASSERT_EQ(0, PutOSCControlNameAlias(state, "x", "y.x"));
  korvel::String aliased;
  ASSERT_TRUE(OSCResolveAliasedAddress(state, "/x", aliased));
  // The limit is tested before a round, so the result may reach or slightly pass it; the upper
  // bound shows that growth ended right there.
  EXPECT_GE(aliased.Length(), kOSCMaxAliasedAddressLength);
  EXPECT_LT(aliased.Length(), kOSCMaxAliasedAddressLength + 4);
  EXPECT_TRUE(aliased.StartsWith("/y.y.y."));
  EXPECT_TRUE(aliased.EndsWith(".x"));
}

TEST_F(OSCAliases, PutReplacesAndEmptyAliasRemoves) {
  ASSERT_EQ(0, PutOSCControlNameAlias(state, "a", "b"));
  ASSERT_EQ(0, PutOSCControlNameAlias(state, "b", "c"));
  // Two steps, a to b to c, show that the end of the chain is returned and not the first alias.
  EXPECT_EQ(korvel::String("c"), ResolveOSCControlNameAlias(state, "a"));
  ASSERT_EQ(0, PutOSCControlNameAlias(state, "a", "d"));
  EXPECT_EQ(korvel::String("d"), ResolveOSCControlNameAlias(state, "a"));
  EXPECT_EQ(0, PutOSCControlNameAlias(state, "a", ""));
  // The first empty alias removed the entry, so the second has nothing to remove and fails.
  EXPECT_EQ(-1, PutOSCControlNameAlias(state, "a", ""));
  EXPECT_EQ(korvel::String("a"), ResolveOSCControlNameAlias(state, "a"));
  // A name left in the guard would break the next resolution of the same chain.
  EXPECT_TRUE(state->aliasChainGuard.IsEmpty());
  ClearOSCControlNameAliases(state);
  EXPECT_TRUE(state->controlNameAliases.IsEmpty());
}

TEST_F(OSCAliases, UnknownPatternsAreReportedAtOnceThenEveryFiveSeconds) {
  {
    OSCLogRecorder log;
    // Nothing has been reported yet, so this message is reported without waiting and starts the
    // interval.
    Feed(Message("/nope"));
    EXPECT_EQ(1, log.Count(3, UnknownLine("/nope", 1)));
  }
  OSCLogRecorder log;
  fakeNow += 1000000;
  for (const char* a : {"/nope", "/other", "/nope", "/interface"}) Feed(Message(a));
  // Brings the clock to one unit short of the interval since the first report, so this message is
  // still only counted.
  fakeNow += kOSCUnknownPatternReportInterval - 1000000 - 1;
  Feed(Message("/other"));
  EXPECT_TRUE(log.Lines().empty());
  // Now one unit past the interval; the next unknown message sets off the report.
  fakeNow += 2;
  Feed(Message("/third"));
  // Four patterns were counted but "/interface" is not listed. "/other" has 2, one early and one
  // just before the limit, and "/third" is included in the report it causes.
  ASSERT_EQ(3u, log.Lines().size());
  EXPECT_EQ(UnknownLine("/nope", 2), log.Lines()[0].text);
  EXPECT_EQ(UnknownLine("/other", 2), log.Lines()[1].text);
  EXPECT_EQ(UnknownLine("/third", 1), log.Lines()[2].text);
  EXPECT_TRUE(state->unknownPatternCounts.IsEmpty());
}

TEST_F(OSCAliases, ReportListsAtMost256PatternsAndCountsTheRest) {
  // Uses up the immediate first report, so the 300 messages below are only counted.
  Feed(Message("/first"));
  OSCLogRecorder log;
  for (int i = 0; i < 300; i++) Feed(Message("/p" + std::to_string(i)));
  // 256 of the 300 patterns get a place; the other 300 - 256 = 44 go into the left-out total.
  EXPECT_EQ(kOSCMaxUnknownPatterns, state->unknownPatternCounts.GetNumItems());
  fakeNow += kOSCUnknownPatternReportInterval;
  // Already in the table, so its count rises to 2 and the left-out total stays at 44.
  Feed(Message("/p0"));
  EXPECT_EQ(256, log.CountContaining("did not correspond"));
  EXPECT_EQ(1, log.Count(3, UnknownLine("/p0", 2)));
  EXPECT_EQ(1, log.Count(3, "44 further messages to unknown OSC control patterns were left out "
                            "of this report (it lists at most 256 patterns)."));
  EXPECT_EQ(0u, state->unknownPatternsLeftOut);
}

TEST_F(OSCAliases, DisabledWarningsReportNothingButStillClearTheCounts) {
  OSCLogRecorder log;
  SetOSCUnknownPatternWarningsEnabled(false);
  // Repeats the current setting; the single recorded line shows that it logs nothing.
  SetOSCUnknownPatternWarningsEnabled(false);
  EXPECT_EQ(1, log.Count(4, "Disabling generation of warnings about unknown OSC control "
                            "patterns."));
  EXPECT_EQ(1u, log.Lines().size());
  EXPECT_FALSE(GetOSCUnknownPatternWarningsEnabled());
  Feed(Message("/nope"));
  fakeNow += kOSCUnknownPatternReportInterval;
  Feed(Message("/nope"));
  EXPECT_EQ(0, log.CountContaining("did not correspond"));
  EXPECT_TRUE(state->unknownPatternCounts.IsEmpty());
  // Also puts the process-wide switch back on for tests that run later in the same process.
  SetOSCUnknownPatternWarningsEnabled(true);
  EXPECT_EQ(1, log.Count(4, "Enabling generation of warnings about unknown OSC control "
                            "patterns."));
  fakeNow += kOSCUnknownPatternReportInterval;
  Feed(Message("/nope"));
  // A count of 1 proves that the two messages sent while warnings were off were dropped and not
  // saved up.
  EXPECT_EQ(1, log.Count(3, UnknownLine("/nope", 1)));
}

}  // namespace
}  // namespace vexo
