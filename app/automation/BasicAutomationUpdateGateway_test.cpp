/*
 * Runs a BasicAutomationUpdateGateway between a recording upstream and recording subscribers and
 * compares what each side logged as strings. Downward traffic starts with a call to one of the
 * gateway's subscriber methods and is read from upstream.calls; upward traffic starts with a
 * direct call to one of its callbacks and is read from a subscriber's events. Tests that subscribe
 * before the connection comes up look at routing or at the resubscription, while those that call
 * Connect first look at what leaves at once. Near the end the proxy base class is tested alone,
 * and subscribing is repeated under allocation failures.
 */
#include "app/automation/BasicAutomationUpdateGateway.h"

#include <gtest/gtest.h>

#include "app/automation/AutomationTestSupport.h"
#include "korvel/regex/MultiQueryFilter.h"

namespace vexo {
namespace {

using korvel::GetMessageFromPool;
using korvel::MessageRef;
using korvel::QueryFilterRef;
using korvel::String;
using testing::NumberFilter;
using testing::NumberMessage;
using testing::RecordingGateway;
using testing::RecordingSubscriber;

// A Basic gateway over a recording upstream, with two recording subscribers.
class BasicGatewayTest : public ::testing::Test {
 protected:
  // Takes the address of upstream and gateway, so both must be declared before a and b. The
  // filters are declared last but are already built when the body runs, which lets NameFilter give
  // them the short names seen in the logs.
  BasicGatewayTest() : gateway(nullptr, &upstream), a(&gateway), b(&gateway) {
    upstream.NameFilter(fa, "FA");
    upstream.NameFilter(fb, "FB");
  }
  // Clears the logs after the connection comes up, so that a test's expectations begin with its
  // own calls and leave out the bracket and state events of the connect itself.
  void Connect() {
    upstream.SetConnected(true);
    upstream.calls.clear();
    a.events.clear();
    b.events.clear();
  }
  // One received group carrying updates of the given paths.
  void ReceiveUpdates(std::initializer_list<const char*> paths) {
    // No AutomationUpdateBatchBeginning is sent: the "begin" that a subscriber logs comes from the
    // first update routed to it, and the ending call closes the brackets opened that way.
    for (const char* p : paths) gateway.AutomationEntryUpdated(p, NumberMessage(1));
    gateway.AutomationUpdateBatchEnding();
  }
  // The and-or filter last sent upstream, or null.
  const korvel::AndOrQueryFilter* LastAndOr() const {
    // The cast gives null both for no filter and for a filter of another type, so the tests assert
    // on the pointer before they use it.
    return dynamic_cast<const korvel::AndOrQueryFilter*>(upstream.lastFilter.GetItemPointer());
  }

  // Destruction runs in reverse order: the subscribers go first and unregister from a live
  // gateway, which in turn leaves a live upstream.
  RecordingGateway upstream;
  BasicAutomationUpdateGateway gateway;
  RecordingSubscriber a;
  RecordingSubscriber b;
  // Removal looks for the same filter object, so these two are kept for the whole test and passed
  // again when a subscription is taken back.
  QueryFilterRef fa = NumberFilter(1);
  QueryFilterRef fb = NumberFilter(2);
};

// Subscribing while disconnected succeeds but is only recorded; the connect then sends one add for
// the path, though two subscribers hold it. The log shows "?" for the combined filter because that
// object was never given a name, so its parts are checked through LastAndOr.
TEST_F(BasicGatewayTest, ReconnectSendsOneSubscriptionPerPathWithTheFiltersCombined) {
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fb, &b, false));
  EXPECT_TRUE(upstream.calls.empty());
  upstream.SetConnected(true);
  EXPECT_EQ((std::vector<std::string>{"begin ", "add default/cues/* ?", "end"}), upstream.calls);
  ASSERT_NE(nullptr, LastAndOr());
  // One match out of two children makes this an "or". A count of 2 would demand both filters at
  // once, and each subscriber would lose the nodes that only its own filter selects.
  EXPECT_EQ(1u, LastAndOr()->GetMinMatchCount());
  ASSERT_EQ(2u, LastAndOr()->GetChildren().GetNumItems());
  EXPECT_EQ(fa, LastAndOr()->GetChildren()[0]);
  EXPECT_EQ(fb, LastAndOr()->GetChildren()[1]);
}

// b wants every node under the pattern, so any filter sent for the path would hide from it the
// nodes that fa rejects. The "-" in the log stands for no filter.
TEST_F(BasicGatewayTest, AnUnfilteredSubscriptionMakesThePathUnfiltered) {
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &b, false));
  upstream.SetConnected(true);
  EXPECT_EQ(1u, upstream.Only("add default/cues/* -").size());
}

// Traces one path through its filter sets: {FA} sends FA, {FA, FB} sends the combination, {FB}
// sends FB again, and the empty set sends a remove. The quiet flag of each added subscription is
// passed on as given.
TEST_F(BasicGatewayTest, WhileConnectedEveryChangeOfAPathsFiltersSendsTheirCombination) {
  Connect();
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, true));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fb, &b, false));
  EXPECT_EQ("add default/cues/* FA quiet", upstream.calls[0]);
  EXPECT_EQ("add default/cues/* ?", upstream.calls[1]);
  ASSERT_NE(nullptr, LastAndOr());
  // The server keeps one filter per pattern: removing one must leave it with the other.
  ASSERT_EQ(0, gateway.RemoveAutomationSubscription("default/cues/*", fa, &a));
  // The last holder is gone, so this is the one removal that leaves as "remove"; the one before it
  // left as a new add.
  ASSERT_EQ(0, gateway.RemoveAutomationSubscription("default/cues/*", fb, &b));
  // The second entry is compared with itself because it was checked above. The re-add with FB is
  // quiet: what FB selects was already selected by the combination, so there is no state to fetch
  // again.
  EXPECT_EQ((std::vector<std::string>{"add default/cues/* FA quiet", upstream.calls[1],
                                      "add default/cues/* FB quiet", "remove default/cues/* FB"}),
            upstream.calls);
}

// Connect has cleared the logs, so "state up" comes from the subscribing itself. It arrives with
// the first subscription and not again with the second, and b, which holds none, is told nothing.
TEST_F(BasicGatewayTest, FirstSubscriptionWhileConnectedBringsTheStateChange) {
  Connect();
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/lists/*", fa, &a, false));
  EXPECT_EQ((std::vector<std::string>{"state up"}), a.events);
  EXPECT_TRUE(b.events.empty());
}

// Each refusal must come before the tables or the upstream are touched, hence the checks at the
// end for no calls and no subscribed path.
TEST_F(BasicGatewayTest, UnregisteredSubscribersAreRefusedAndNothingIsSent) {
  Connect();
  RecordingSubscriber stranger;
  EXPECT_EQ(-1, gateway.AddAutomationSubscription("default/cues/*", fa, &stranger, false));
  // Null is refused here, unlike in RemoveAllAutomationSubscriptions, where it stands for every
  // subscriber.
  EXPECT_EQ(-1, gateway.AddAutomationSubscription("default/cues/*", fa, nullptr, false));
  EXPECT_EQ(-1, gateway.RemoveAllAutomationSubscriptions(&stranger));
  EXPECT_EQ(-1, gateway.PingServer("t", &stranger));
  EXPECT_EQ(-1, gateway.SendMessageToGateway(NumberMessage(1), &stranger));
  EXPECT_TRUE(upstream.calls.empty());
  EXPECT_EQ(0u, gateway.GetNumSubscribedPaths());
}

// Tells the two kinds of miss apart: -1 when the path is subscribed but not by this caller with
// this filter, 0 when nobody holds the path. The single upstream call is the add at the start, so
// none of the misses sent anything.
TEST_F(BasicGatewayTest, ASubscriberCannotRemoveAnotherOnesSubscription) {
  Connect();
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &a, false));
  EXPECT_EQ(-1, gateway.RemoveAutomationSubscription("default/cues/*", QueryFilterRef(), &b));
  EXPECT_EQ(-1, gateway.RemoveAutomationSubscription("default/cues/*", fa, &a));
  EXPECT_EQ(0, gateway.RemoveAutomationSubscription("default/lists/*", fa, &a));
  EXPECT_EQ(1u, gateway.GetNumSubscriptions(&a));
  EXPECT_EQ(1u, upstream.calls.size());
}

// For default/cues/3 the patterns of a and b have three clauses that all match, with or without a
// leading slash. The pattern of c stops after two clauses and that of d needs a fourth, so a
// parent or a child pattern does not receive the node's update.
TEST_F(BasicGatewayTest, UpdatesReachExactlyTheSubscribersWhosePatternsMatchEveryClause) {
  RecordingSubscriber c(&gateway);
  RecordingSubscriber d(&gateway);
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("/default/*/3", fa, &b, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues", fa, &c, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/3/*", fa, &d, false));
  ReceiveUpdates({"default/cues/3"});
  EXPECT_EQ((std::vector<std::string>{"begin", "update default/cues/3", "end"}), a.events);
  EXPECT_EQ(a.events, b.events);
  EXPECT_TRUE(c.events.empty());
  EXPECT_TRUE(d.events.empty());
}

// Index callbacks share the bracket that the first update opened, so a sees one begin and one end
// around three events. b matches none of the paths and gets no bracket at all, not even an empty
// one.
TEST_F(BasicGatewayTest, OneBracketPerReceivingSubscriberAndGroup) {
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/lists/*", fa, &b, false));
  gateway.AutomationEntryUpdated("default/cues/1", NumberMessage(1));
  gateway.NodeIndexEntryInserted("default/cues/2", 4, "x");
  gateway.NodeIndexCleared("default/cues/2");
  gateway.AutomationUpdateBatchEnding();
  EXPECT_EQ(
      (std::vector<std::string>{"begin", "update default/cues/1", "inserted default/cues/2 4 x",
                                "cleared default/cues/2", "end"}),
      a.events);
  EXPECT_TRUE(b.events.empty());
}

// The caller's tag holds a colon itself, so only the handle and the first colon may be taken off:
// "<handle>:x:y" must come back as "x:y".
TEST_F(BasicGatewayTest, PingNeedsTheConnectionAndComesBackWithTheCallersTag) {
  EXPECT_EQ(-1, gateway.PingServer("x:y", &a));
  Connect();
  ASSERT_EQ(0, gateway.PingServer("x:y", &a));
  EXPECT_EQ(gateway.GetSubscriberTagPrefix(&a).Cstr() + std::string(":x:y"), upstream.lastTag);
  gateway.ServerPonged(upstream.lastTag.c_str());
  // Neither of these may reach anyone: the first has the shape of a tag but its handle belongs to
  // no registered subscriber, the second has no handle part.
  gateway.ServerPonged("PPPPPPPP:x:y");
  gateway.ServerPonged("nocolon");
  EXPECT_EQ((std::vector<std::string>{"pong x:y"}), a.events);
  EXPECT_TRUE(b.events.empty());
}

// An answer is delivered only while its tag is pending. The first delivery of "one" uses up its
// entry, so the repeat is dropped, and the cancel has already taken "two" out, which is also why a
// second cancel gives -1.
TEST_F(BasicGatewayTest, SubtreeAnswersArriveOnceAndNotAfterACancel) {
  Connect();
  const korvel::Queue<String> paths;
  const korvel::Queue<QueryFilterRef> filters;
  ASSERT_EQ(0, gateway.RequestAutomationNodeSubtrees(paths, filters, "one", 2, &a));
  // Nine characters are skipped, the word "subtrees" and a space, which leaves the tag as it went
  // upstream with the handle in front.
  const String first = upstream.Only("subtrees")[0].substr(9).c_str();
  ASSERT_EQ(0, gateway.RequestAutomationNodeSubtrees(paths, filters, "two", 2, &a));
  const String second = upstream.Only("subtrees")[1].substr(9).c_str();
  EXPECT_EQ(0, gateway.CancelAutomationNodeSubtreesRequest("two", &a));
  EXPECT_EQ(-1, gateway.CancelAutomationNodeSubtreesRequest("two", &a));
  gateway.AutomationNodesRequestReturned(first, NumberMessage(1));
  gateway.AutomationNodesRequestReturned(first, NumberMessage(1));
  gateway.AutomationNodesRequestReturned(second, NumberMessage(2));
  EXPECT_EQ((std::vector<std::string>{"results one"}), a.events);
  EXPECT_EQ(0u, gateway.GetNumPendingRequests(&a));
}

// Losing the connection drops pending requests, since their answers can no longer be expected, but
// keeps the subscriptions, which the next connect has to send again.
TEST_F(BasicGatewayTest, DisconnectForgetsPendingRequestsAndRemovesEverythingUpstream) {
  Connect();
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.RequestAutomationNodeSubtrees(korvel::Queue<String>(),
                                                     korvel::Queue<QueryFilterRef>(), "t", 1, &a));
  const String tag = upstream.Only("subtrees")[0].substr(9).c_str();
  upstream.calls.clear();
  upstream.SetConnected(false);
  EXPECT_EQ((std::vector<std::string>{"begin ", "removeall", "end"}), upstream.calls);
  EXPECT_EQ(0u, gateway.GetNumPendingRequests(&a));
  // A late answer with a tag that was valid before the disconnect finds no pending entry and is
  // not delivered.
  gateway.AutomationNodesRequestReturned(tag, NumberMessage(1));
  EXPECT_TRUE(a.Only("results").empty());
  EXPECT_EQ(1u, gateway.GetNumSubscriptions(&a));
  EXPECT_EQ(-1, gateway.RequestAutomationNodeSubtrees(korvel::Queue<String>(),
                                                      korvel::Queue<QueryFilterRef>(), "t", 1, &a));
}

// The two paths of a end differently: lists had no other holder and is removed, while cues is sent
// again with what b still needs. Both go out in one upstream bracket.
TEST_F(BasicGatewayTest, AfterRemoveAllASubscriberHearsNothingOfPathsOthersStillHold) {
  Connect();
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &b, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/lists/*", QueryFilterRef(), &a, false));
  upstream.calls.clear();
  a.events.clear();
  EXPECT_EQ(0, gateway.RemoveAllAutomationSubscriptions(&a));
  EXPECT_EQ((std::vector<std::string>{"begin ", "remove default/lists/* -",
                                      "add default/cues/* - quiet", "end"}),
            upstream.calls);
  // Updates for the removed path may still come in, so both paths are delivered here; routing must
  // go by the patterns held now, not by what was once subscribed.
  ReceiveUpdates({"default/cues/1", "default/lists/1"});
  EXPECT_TRUE(a.events.empty());
  EXPECT_EQ((std::vector<std::string>{"update default/cues/1"}), b.Only("update"));
}

// The handle goes into a copy on the way up and comes off a copy on the way down, so neither the
// message passed in nor the reply received changes.
TEST_F(BasicGatewayTest, MessagesSentForASubscriberComeBackToItWithoutTheRoutingTag) {
  Connect();
  MessageRef msg = GetMessageFromPool(korvel::FourCC("abcd"));
  ASSERT_EQ(0, gateway.SendMessageToGateway(msg, &a));
  EXPECT_FALSE(msg->HasName("pingtag"));
  String tag;
  ASSERT_EQ(0, upstream.lastSent->FindString("pingtag", tag));
  EXPECT_EQ(gateway.GetSubscriberTagPrefix(&a), tag);

  MessageRef reply = GetMessageFromPool(korvel::FourCC("rply"));
  // The reply already carries a "pingtag" value of its own. The gateway must find the handle
  // behind it and strip just that one: a receives one value, while the original still holds two.
  ASSERT_EQ(0, reply->AddString("pingtag", "earlier"));
  ASSERT_EQ(0, reply->AddString("pingtag", tag));
  EXPECT_EQ(0, gateway.MiscMessageReceivedFromGateway(reply));
  ASSERT_TRUE(a.lastMisc.IsValid());
  EXPECT_EQ(1u, a.lastMisc->GetNumValuesInName("pingtag"));
  EXPECT_EQ(2u, reply->GetNumValuesInName("pingtag"));

  // A handle that no subscriber owns and a message without "pingtag" both give -1, which tells the
  // caller that nobody took the message.
  MessageRef foreign = GetMessageFromPool(korvel::FourCC("rply"));
  ASSERT_EQ(0, foreign->AddString("pingtag", "PPPPPPPP"));
  EXPECT_EQ(-1, gateway.MiscMessageReceivedFromGateway(foreign));
  EXPECT_EQ(-1, gateway.MiscMessageReceivedFromGateway(GetMessageFromPool(1)));
  EXPECT_TRUE(b.events.empty());
}

// The upstream comes up while the gateway is disabled, so nothing is sent. Enabling it then acts
// as the connect: one add and one "state up", with no event for the time it was disabled.
TEST_F(BasicGatewayTest, ADisabledGatewayBehavesAsDisconnected) {
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  gateway.SetEnabled(false);
  upstream.SetConnected(true);
  EXPECT_FALSE(gateway.IsConnected());
  EXPECT_TRUE(upstream.Only("add").empty());
  gateway.SetEnabled(true);
  EXPECT_TRUE(gateway.IsConnected());
  EXPECT_EQ(1u, upstream.Only("add").size());
  EXPECT_EQ((std::vector<std::string>{"state up"}), a.events);
}

// With no policy provider everything is allowed, as the fixture's gateway shows for the same right
// that Deny refuses. The policy notice reaches a although it has no subscription.
TEST_F(BasicGatewayTest, AccessFollowsThePolicyProvider) {
  struct Deny : IAccessPolicyProvider {
    bool IsAccessAllowed(korvel::int32 right, const ControlPointAddress*) const override {
      return right != 3;
    }
  } deny;
  BasicAutomationUpdateGateway guarded(&deny, nullptr);
  EXPECT_FALSE(guarded.IsAccessAllowed(3, nullptr));
  EXPECT_TRUE(guarded.IsAccessAllowed(0, nullptr));
  EXPECT_TRUE(gateway.IsAccessAllowed(3, nullptr));
  gateway.CallAccessPoliciesChangedOnAllSubscribers();
  EXPECT_EQ((std::vector<std::string>{"policies"}), a.events);
}

// Subscribers hear of the shutdown once each, with or without subscriptions, and a connected one
// gets no separate state event.
TEST_F(BasicGatewayTest, ShutdownTellsEverySubscriberAndLeavesTheUpstream) {
  Connect();
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  a.events.clear();
  gateway.GatewayShutdown();
  EXPECT_EQ((std::vector<std::string>{"shutdown"}), a.events);
  EXPECT_EQ((std::vector<std::string>{"shutdown"}), b.events);
  EXPECT_EQ(nullptr, upstream.subscriber);
  EXPECT_FALSE(gateway.IsConnected());
  EXPECT_EQ(0u, gateway.GetNumSubscribedPaths());
}

// The killer registers first and so receives the update first. The victim must then be skipped,
// though it matched when the update came in: a list of receivers gathered beforehand may hold
// subscribers that have since unregistered.
TEST_F(BasicGatewayTest, ACallbackMayUnregisterAnotherReceiverOfTheSameUpdate) {
  struct Killer : RecordingSubscriber {
    using RecordingSubscriber::RecordingSubscriber;
    void AutomationEntryUpdated(const String& path, const MessageRef& data) override {
      RecordingSubscriber::AutomationEntryUpdated(path, data);
      if (victim != nullptr) victim->SetAutomationGateway(nullptr);
    }
    IAutomationSubscriber* victim = nullptr;
  };
  Killer killer(&gateway);
  RecordingSubscriber victim(&gateway);
  killer.victim = &victim;
  ASSERT_EQ(0, gateway.AddAutomationSubscription("x/*", fa, &killer, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("x/*", fa, &victim, false));
  ReceiveUpdates({"x/1"});
  // The killer's bracket is complete with begin, update and end. The victim has not even a
  // "begin", so its bracket is not opened before its turn comes.
  EXPECT_EQ(3u, killer.events.size());
  EXPECT_TRUE(victim.events.empty());
}

// After the target's farewell the proxy answers with the default given to its constructor, here
// -1, except that ending a batch still gives 0. The target's log stays at the one call made
// before.
TEST(ProxyAutomationUpdateGateway, ATargetThatShutDownLeavesTheDefaultResult) {
  RecordingGateway target;
  target.connected = true;
  ProxyAutomationUpdateGateway proxy(&target, -1);
  EXPECT_TRUE(proxy.IsConnected());
  EXPECT_EQ(0, proxy.MoveIndexEntry("a", nullptr));
  proxy.AutomationGatewayShuttingDown();
  EXPECT_FALSE(proxy.IsConnected());
  EXPECT_EQ(-1, proxy.MoveIndexEntry("a", nullptr));
  EXPECT_EQ(-1, proxy.AddAutomationSubscription("a", QueryFilterRef(), nullptr, false));
  EXPECT_EQ(0, proxy.EndGatewayOperationBatch());
  EXPECT_EQ(1u, target.calls.size());
}

TEST_F(BasicGatewayTest, AnAllocationFailureLeavesEitherTheWholeSubscriptionOrNone) {
  Connect();
  uint32 failures = 0;
  for (uint32 n = 1; n <= 12; n++) {
    const std::string path = "p" + std::to_string(n) + "/*";
    const uint32 before = gateway.GetNumSubscriptions(&a);
    const size_t sentBefore = upstream.calls.size();
    korvel::SetFailingAllocations(n);
    const status_t r = gateway.AddAutomationSubscription(path.c_str(), fa, &a, true);
    // Switched off before the checks, whose own strings and containers must not run into the
    // failure.
    korvel::SetFailingAllocations(0);
    if (r == 0) {
      EXPECT_EQ(before + 1, gateway.GetNumSubscriptions(&a));
      EXPECT_EQ(sentBefore + 1, upstream.calls.size());
    } else {
      failures++;
      EXPECT_EQ(-1, r);
      EXPECT_EQ(before, gateway.GetNumSubscriptions(&a));
      EXPECT_EQ(sentBefore, upstream.calls.size());
      // Zero means that the path has no subscription at all, so this shows that no half-made entry
      // stayed in the path table.
      EXPECT_EQ(0, gateway.RemoveAutomationSubscription(path.c_str(), fa, &a));
    }
  }
  // Without this the test would also pass if no allocation had failed in any round.
  EXPECT_GT(failures, 0u);
}

}  // namespace
}  // namespace vexo
