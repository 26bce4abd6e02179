/*
 * Runs the reducer between a recording gateway and a recording subscriber and compares the texts
 * they log. Requests are made on the reducer as if from above, and their effect is read from
 * upstream.calls, where a batch shows up as "begin <name>" and "end" around the flushed changes.
 * Answers travel the other way: a test calls the callbacks on upstream.subscriber, which is the
 * reducer's subscriber side, and reads above.events. Setting upstream.result or upstream.endResult
 * makes requests or the batch end fail.
 */
#include "app/automation/ReducerAutomationUpdateGateway.h"

#include <gtest/gtest.h>

#include "app/automation/AutomationTestSupport.h"

namespace vexo {
namespace {

using korvel::QueryFilterRef;
using korvel::String;
using testing::NumberFilter;
using testing::NumberMessage;
using testing::RecordingGateway;
using testing::RecordingSubscriber;

// A Reducer over a recording upstream, with a recording subscriber above it.
class ReducerTest : public ::testing::Test {
 protected:
  // Depends on the declaration order of the members: upstream must exist before reducer attaches
  // to it, and reducer before above registers with it. The filters have their initializers run
  // before this body names them for the log.
  ReducerTest() : reducer(&upstream), above(&reducer) {
    upstream.NameFilter(f1, "F1");
    upstream.NameFilter(f2, "F2");
  }
  RecordingGateway upstream;
  ReducerAutomationUpdateGateway reducer;
  RecordingSubscriber above;
  QueryFilterRef f1 = NumberFilter(1);
  QueryFilterRef f2 = NumberFilter(2);
};

TEST_F(ReducerTest, OutsideABatchChangesPassAtOnce) {
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, true));
  EXPECT_EQ(0, reducer.RemoveAutomationSubscription("a/*", f1, &above));
  EXPECT_EQ(0, reducer.RemoveAllAutomationSubscriptions(&above));
  EXPECT_EQ((std::vector<std::string>{"add a/* F1 quiet", "remove a/* F1", "removeall"}),
            upstream.calls);
}

TEST_F(ReducerTest, IdenticalAddsInABatchReachTheServerOnceAndDifferentFiltersTwice) {
  reducer.BeginGatewayOperationBatch("B");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f2, &above, false));
  // Nothing but the begin has gone up so far: all three adds are still held back.
  EXPECT_EQ((std::vector<std::string>{"begin B"}), upstream.calls);
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  EXPECT_EQ((std::vector<std::string>{"begin B", "add a/* F1", "add a/* F2", "end"}),
            upstream.calls);
}

// The second add must not merge with the first across the remove between them. If it did, the
// server would see add, then remove, and end up without the subscription.
TEST_F(ReducerTest, AddRemoveAddStayThreeCommandsInOrder) {
  reducer.BeginGatewayOperationBatch("");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.RemoveAutomationSubscription("a/*", f1, &above));
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  EXPECT_EQ(
      (std::vector<std::string>{"begin ", "add a/* F1", "remove a/* F1", "add a/* F1", "end"}),
      upstream.calls);
}

TEST_F(ReducerTest, RemoveAllDropsWhatWasQueuedBeforeIt) {
  reducer.BeginGatewayOperationBatch("");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.RemoveAutomationSubscription("b/*", f1, &above));
  EXPECT_EQ(0, reducer.RemoveAllAutomationSubscriptions(&above));
  EXPECT_EQ(0, reducer.AddAutomationSubscription("c/*", f2, &above, false));
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  EXPECT_EQ((std::vector<std::string>{"begin ", "removeall", "add c/* F2", "end"}), upstream.calls);
}

// Merging combines the quiet flags with a logical AND, whichever add came first: true and false
// give a plain add, true and true a quiet one.
TEST_F(ReducerTest, AMergedAddStaysQuietOnlyWhenEveryAddWasQuiet) {
  struct Case {
    bool first, second;
    const char* sent;
  };
  for (const Case& c : {Case{true, false, "add a/* F1"}, Case{false, true, "add a/* F1"},
                        Case{true, true, "add a/* F1 quiet"}}) {
    // The fixture is shared by the three cases; without this the second one would compare six
    // recorded calls with three.
    upstream.calls.clear();
    reducer.BeginGatewayOperationBatch("");
    EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, c.first));
    EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, c.second));
    EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
    EXPECT_EQ((std::vector<std::string>{"begin ", c.sent, "end"}), upstream.calls);
  }
}

TEST_F(ReducerTest, AnyOtherRequestFlushesTheQueueFirst) {
  reducer.BeginGatewayOperationBatch("");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.PingServer("p", &above));
  EXPECT_EQ(0, reducer.AddAutomationSubscription("b/*", f1, &above, false));
  EXPECT_EQ(0, reducer.UploadAutomationNodeValue("b/1", NumberMessage(1), 0, nullptr, nullptr));
  EXPECT_EQ(0, reducer.AddAutomationSubscription("c/*", f1, &above, false));
  EXPECT_EQ(0, reducer.SendMessageToGateway(NumberMessage(2), &above));
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  // One begin, three pairs of a flushed add and the request that forced it out, and one end make
  // eight. The assertion stops the test here on a shorter list, so the indexing below stays in
  // range.
  ASSERT_EQ(8u, upstream.calls.size());
  EXPECT_EQ("add a/* F1", upstream.calls[1]);
  // Compares the first four characters because the ping's tag goes up with a handle in front.
  EXPECT_EQ("ping", upstream.calls[2].substr(0, 4));
  EXPECT_EQ("add b/* F1", upstream.calls[3]);
  EXPECT_EQ("upload b/1", upstream.calls[4]);
  EXPECT_EQ("add c/* F1", upstream.calls[5]);
  EXPECT_EQ("send", upstream.calls[6]);
}

TEST_F(ReducerTest, AFailedFlushStopsTheRequestAndFailsIt) {
  reducer.BeginGatewayOperationBatch("");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  // Makes the held-back add fail when MoveIndexEntry() flushes it.
  upstream.result = -1;
  EXPECT_EQ(-1, reducer.MoveIndexEntry("a/1", nullptr));
  EXPECT_TRUE(upstream.Only("move").empty());
  // The failed add is not kept for another try, so the batch end below has nothing left to flush
  // and returns 0.
  EXPECT_TRUE(reducer.GetPendingSubscriptions().IsEmpty());
  upstream.result = 0;
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
}

// The inner end just lowers the depth from 2 to 1 and sends nothing; the outer one brings it to 0,
// flushes the add and then passes the end up.
TEST_F(ReducerTest, OnlyTheOutermostBatchPassesAndTheQueueGoesBeforeItsEnd) {
  reducer.BeginGatewayOperationBatch("Outer");
  reducer.BeginGatewayOperationBatch("Inner");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  EXPECT_EQ((std::vector<std::string>{"begin Outer"}), upstream.calls);
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  EXPECT_EQ((std::vector<std::string>{"begin Outer", "add a/* F1", "end"}), upstream.calls);
}

TEST_F(ReducerTest, FailuresBelowAreReportedByTheBatchEnd) {
  reducer.BeginGatewayOperationBatch("");
  EXPECT_EQ(0, reducer.AddAutomationSubscription("a/*", f1, &above, false));
  // The add itself succeeds here; it is the upstream's batch end that fails.
  upstream.endResult = -1;
  EXPECT_EQ(-1, reducer.EndGatewayOperationBatch());
  testing::ScopedLogCatcher log;
  // The failed end still closed the batch, so this one has no begin to match. endResult is still
  // -1, and the 0 shows that the upstream's result plays no part this time.
  EXPECT_EQ(0, reducer.EndGatewayOperationBatch());
  EXPECT_TRUE(log.Saw("EndGatewayOperationBatch():  no batch is open"));
  EXPECT_EQ(0, reducer.GetBatchDepth());
}

TEST_F(ReducerTest, OnlyTheRegisteredSubscriberMaySubscribePingOrRequest) {
  // Made without a gateway, so it is never registered with the reducer.
  RecordingSubscriber stranger;
  EXPECT_EQ(-1, reducer.AddAutomationSubscription("a/*", f1, &stranger, false));
  EXPECT_EQ(-1, reducer.RemoveAllAutomationSubscriptions(&stranger));
  EXPECT_EQ(-1, reducer.PingServer("p", &stranger));
  EXPECT_EQ(-1, reducer.RequestAutomationNodeSubtrees(
                    korvel::Queue<String>(), korvel::Queue<QueryFilterRef>(), "t", 1, &stranger));
  // The refusals come before anything is sent, so the upstream sees none of the four calls.
  EXPECT_TRUE(upstream.calls.empty());
}

TEST_F(ReducerTest, AnswersComeBackStrippedAndOnlyForTheRegisteredSubscriber) {
  // The tag has a colon of its own, to show that just the leading handle is cut off and "x:y"
  // comes back whole.
  ASSERT_EQ(0, reducer.PingServer("x:y", &above));
  const String tag = upstream.lastTag.c_str();
  ASSERT_EQ(0, reducer.RequestAutomationNodeSubtrees(
                   korvel::Queue<String>(), korvel::Queue<QueryFilterRef>(), "t", 1, &above));
  // Skips the nine characters of "subtrees " in the recorded call, which leaves the tag as it went
  // up, handle included.
  const String treeTag = upstream.Only("subtrees")[0].substr(9).c_str();
  upstream.subscriber->ServerPonged(tag);
  // This handle and the one in "AAAAAAAB:t" do not name the registered subscriber, so neither
  // answer may appear in above.events.
  upstream.subscriber->ServerPonged("PPPPPPPP:x:y");
  upstream.subscriber->AutomationNodesRequestReturned(treeTag, NumberMessage(1));
  upstream.subscriber->AutomationNodesRequestReturned("AAAAAAAB:t", NumberMessage(1));
  upstream.subscriber->AutomationUpdateBatchEnding();
  // One "begin" precedes both delivered answers, and the batch ending closes it with a single
  // "end".
  EXPECT_EQ((std::vector<std::string>{"begin", "pong x:y", "results t", "end"}), above.events);
}

TEST_F(ReducerTest, ReRegisteringReplacesTheSubscriberAndUnregisteringRemovesItsSubscriptions) {
  // The fixture has already registered above, so this constructor replaces it. The reducer first
  // unregisters the old subscriber, which sends the "removeall" expected below.
  RecordingSubscriber next(&reducer);
  EXPECT_EQ((std::vector<std::string>{"removeall"}), upstream.calls);
  EXPECT_EQ(&next, reducer.GetProxy());
  EXPECT_EQ(-1, reducer.PingServer("p", &above));
  EXPECT_EQ(0, reducer.PingServer("p", &next));
}

// Shutdown cuts both links: the upstream loses its subscriber, and the reducer lets go of above
// after telling it.
TEST_F(ReducerTest, ShutdownLeavesTheUpstreamAndTellsTheSubscriber) {
  reducer.GatewayShutdown();
  EXPECT_EQ(nullptr, upstream.subscriber);
  EXPECT_EQ((std::vector<std::string>{"shutdown"}), above.events);
  EXPECT_FALSE(reducer.IsConnected());
  EXPECT_EQ(nullptr, reducer.GetProxy());
}

}  // namespace
}  // namespace vexo
