/*
 * Tests the whole chain, from subscribers through the Basic, Reducer and Network gateways to a
 * transmitter and back. The fixture's tests talk to a real storage server through LoopbackLink:
 * calls on the gateway are sent at once or at the end of a batch, and nothing comes back until the
 * test calls Pump. A second client, Writer, makes the changes that the subscribers should see. The
 * remaining tests need no server and use a recording transmitter for shutdown, failed sending and
 * destruction.
 */
#include "app/automation/CompleteAutomationUpdateGateway.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/automation/AutomationTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"

namespace vexo {
namespace {

using korvel::FourCC;
using korvel::Message;
using korvel::MessageRef;
using korvel::QueryFilterRef;
using korvel::String;
using korvel::testing::ConnectClient;
using korvel::testing::FramedTestClient;
using korvel::testing::StorageServer;
using testing::NumberFilter;
using testing::NumberMessage;
using testing::RecordingSubscriber;

// The owner of one link to a real storage server: sends through a blocking client and hands
// everything that arrives before a sync pong to the receiver as one received group.
class LoopbackLink : public INetworkTransmitter {
 public:
  explicit LoopbackLink(NetworkLinkTag tag) : _tag(tag) {}
  void BeginNetworkSendBatch(NetworkLinkTag) override {}
  void EndNetworkSendBatch(NetworkLinkTag) override {}
  // Refuses before the code is noted, so codes holds only messages that were offered while the
  // link was up and under its own tag.
  status_t SendMessageToNetwork(const MessageRef& msg, NetworkLinkTag tag) override {
    if (!_up || tag != _tag) return korvel::B_ERROR;
    codes.push_back(msg->what);
    return _client.Send(*msg) ? korvel::B_NO_ERROR : korvel::B_ERROR;
  }
  // Sending goes through a blocking client and leaves no queue here that a caller would have to
  // wait for.
  bool IsOutputQueueEmpty(NetworkLinkTag) const override { return true; }
  void CurrentBatchNameChanged(const String& name) override { batchNames.push_back(name.Cstr()); }

  bool Connect(StorageServer& server) {
    if (ConnectClient(server, _client).IsEmpty()) return false;
    // Set before the receiver is told, because the gateway sends its subscriptions from inside
    // ConnectedToNetwork and they would be refused while _up is false.
    _up = true;
    receiver->ConnectedToNetwork(_tag);
    return true;
  }
  void Disconnect() {
    _client.Close();
    // Cleared before the receiver is told, so that whatever the gateway sends in answer is refused
    // instead of going to the closed client.
    _up = false;
    receiver->DisconnectedFromNetwork(_tag);
  }
  // Pump: delivers what the server sent before it answered a sync ping.
  bool Pump() {
    std::vector<MessageRef> received;
    if (!_client.Sync(&received)) return false;
    // The bracket is opened even when nothing was received. The results of the single messages are
    // dropped, as the tests judge by what reaches the subscribers.
    receiver->BeginNetworkReceiveBatch(_tag);
    for (const MessageRef& msg : received) (void)receiver->MessageReceivedFromNetwork(msg, _tag);
    receiver->EndNetworkReceiveBatch(_tag);
    return true;
  }

  // Set by each test after the gateway is built, since the gateway's constructor needs the link
  // first. It must be set before Connect, Disconnect or Pump, which use it without a check.
  INetworkReceiver* receiver = nullptr;
  std::vector<uint32> codes;
  std::vector<std::string> batchNames;

 private:
  const NetworkLinkTag _tag;
  FramedTestClient _client;
  bool _up = false;
};

// Another client of the server that stores nodes below its own session.
class Writer {
 public:
  bool Connect(StorageServer& server) { return ConnectClient(server, _client).HasChars(); }
  // Returns only after a sync, so the node is on the server before the test goes on. A new version
  // changes the data while the number, which the filters look at, stays the same.
  bool Store(const char* path, korvel::int32 n, korvel::int32 version = 0) {
    Message set(korvel::PR_COMMAND_SETDATA);
    MessageRef data = NumberMessage(n);
    return data->AddInt32("version", version) == korvel::B_NO_ERROR &&
           set.AddMessage(path, data) == korvel::B_NO_ERROR && _client.Send(set) && _client.Sync();
  }

 private:
  FramedTestClient _client;
};

class CompleteGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(writer.Connect(server));
  }
  // The server is declared first so that it outlives the writer's connection.
  StorageServer server;
  Writer writer;
};

// With filters for 1 and 2 on one path, the server must report cues 1 and 2 but not 3. The
// writer's "vtproj/default/cues/1" reaches the subscribers as "default/cues/1".
TEST_F(CompleteGatewayTest, SharedPathKeepsEveryFilterOnTheServerAndRoutesUnderUserPaths) {
  LoopbackLink link(kProjectServerLinkTag);
  CompleteAutomationUpdateGateway gateway(nullptr, false, true, &link, kProjectServerLinkTag);
  link.receiver = &gateway;
  RecordingSubscriber a(&gateway);
  RecordingSubscriber b(&gateway);
  // Stored before the link connects, so the first updates are the state that a subscription asks
  // for and not later changes.
  ASSERT_TRUE(writer.Store("vtproj/default/cues/1", 1));
  ASSERT_TRUE(writer.Store("vtproj/default/cues/2", 2));
  ASSERT_TRUE(writer.Store("vtproj/default/cues/3", 3));
  ASSERT_TRUE(link.Connect(server));
  const QueryFilterRef fa = NumberFilter(1);
  const QueryFilterRef fb = NumberFilter(2);
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fa, &a, false));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", fb, &b, false));
  ASSERT_TRUE(link.Pump());
  // The server reports what either filter selects; routing does not filter.
  const std::vector<std::string> first = a.Only("update");
  // Checks for at least one update, not exactly one: the path is subscribed first with fa and then
  // again with the combination, and cue 1 may be reported for both. a also gets cue 2, which only
  // b's filter selects.
  EXPECT_EQ(1, std::count(first.begin(), first.end(), "update default/cues/1") > 0);
  EXPECT_EQ(1, std::count(first.begin(), first.end(), "update default/cues/2") > 0);
  EXPECT_EQ(0, std::count(first.begin(), first.end(), "update default/cues/3"));

  // Cue 1 is what the first filter selects: the second subscription must not have replaced it.
  a.events.clear();
  ASSERT_TRUE(writer.Store("vtproj/default/cues/1", 1, 1));
  ASSERT_TRUE(link.Pump());
  EXPECT_EQ((std::vector<std::string>{"begin", "update default/cues/1", "end"}), a.events);

  // Without the second subscription the server selects cue 1 only.
  ASSERT_EQ(0, gateway.RemoveAutomationSubscription("default/cues/*", fb, &b));
  // Takes in whatever the changed filter brings before the events are cleared, so that it cannot
  // be mistaken for the result of the stores below.
  ASSERT_TRUE(link.Pump());
  a.events.clear();
  // Cue 2 is written first: if the server still selected it, its update would be in the log ahead
  // of that of cue 1.
  ASSERT_TRUE(writer.Store("vtproj/default/cues/2", 2, 1));
  ASSERT_TRUE(writer.Store("vtproj/default/cues/1", 1, 2));
  ASSERT_TRUE(link.Pump());
  EXPECT_EQ((std::vector<std::string>{"update default/cues/1"}), a.Only("update"));
  gateway.GatewayShutdown();
}

// Follows a batch name through its life: it is announced once the batch has been sent, and the
// empty name follows only when Pump has brought the server's answer back.
TEST_F(CompleteGatewayTest, NamedBatchIsStoredAsOneCommandAndItsNameClearsWhenDone) {
  LoopbackLink link(kHostDaemonLinkTag);
  CompleteAutomationUpdateGateway gateway(nullptr, true, true, &link, kHostDaemonLinkTag);
  link.receiver = &gateway;
  RecordingSubscriber a(&gateway);
  ASSERT_TRUE(link.Connect(server));
  // The host daemon's link reports this client's own changes back to it.
  MessageRef self = korvel::GetMessageFromPool(korvel::PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(0, self->AddBool(korvel::PR_NAME_REFLECT_TO_SELF, true));
  ASSERT_EQ(0, gateway.SendMessageToGateway(self, nullptr));
  // The uploads go out as "images/1" but come back below clauses that the server puts in front,
  // which the first two wildcards match.
  ASSERT_EQ(0, gateway.AddAutomationSubscription("/*/*/images/*", QueryFilterRef(), &a, true));
  gateway.BeginGatewayOperationBatch("Insert Images");
  for (const char* path : {"images/1", "images/2", "images/3"}) {
    EXPECT_EQ(0, gateway.UploadAutomationNodeValue(path, NumberMessage(7), 0, nullptr, nullptr));
  }
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  // The first two codes belong to the parameters and the subscription, both sent before the batch.
  // The three uploads have no codes of their own: a single command carries them, and one more
  // message follows it.
  EXPECT_EQ((std::vector<uint32>{FourCC("!Pc1"), FourCC("!Pc1"), FourCC("!Pc="), FourCC("!Pc9")}),
            link.codes);
  EXPECT_EQ((std::vector<std::string>{"Insert Images"}), link.batchNames);
  ASSERT_TRUE(link.Pump());
  EXPECT_EQ(3u, a.Only("update").size());
  EXPECT_EQ((std::vector<std::string>{"Insert Images", ""}), link.batchNames);
  gateway.GatewayShutdown();
}

// Both tags contain a colon, so every level must give back exactly what was added to them on the
// way down. The two answers arrive in one Pump, in the order of the requests, and without an
// update bracket around them.
TEST_F(CompleteGatewayTest, SubtreeAnswersAndPongsComeBackThroughEveryLevelWithTheCallersTag) {
  LoopbackLink link(kProjectServerLinkTag);
  CompleteAutomationUpdateGateway gateway(nullptr, false, true, &link, kProjectServerLinkTag);
  link.receiver = &gateway;
  RecordingSubscriber a(&gateway);
  RecordingSubscriber b(&gateway);
  ASSERT_TRUE(writer.Store("vtproj/default/cues/1", 1));
  ASSERT_TRUE(link.Connect(server));
  korvel::Queue<String> paths;
  ASSERT_EQ(0, paths.AddTail("default/cues"));
  ASSERT_EQ(0, gateway.RequestAutomationNodeSubtrees(paths, korvel::Queue<QueryFilterRef>(),
                                                     "tree:1", kNoSubtreeDepthLimit, &a));
  ASSERT_EQ(0, gateway.PingServer("p:q", &a));
  a.events.clear();
  ASSERT_TRUE(link.Pump());
  EXPECT_EQ((std::vector<std::string>{"results tree:1", "pong p:q"}), a.events);
  ASSERT_TRUE(a.lastResults.IsValid());
  // One path was requested, so the results hold one message entry.
  EXPECT_EQ(1u, a.lastResults->CountNames(korvel::TYPE_CODE_MESSAGE));
  EXPECT_TRUE(b.Only("results").empty());
  EXPECT_TRUE(b.Only("pong").empty());
  gateway.GatewayShutdown();
}

// Two subscriptions made singly on the first connection must go out as one command on the second.
// The codes are cleared between the two, so the single entry is all that the reconnect sent.
TEST_F(CompleteGatewayTest, ReconnectSubscribesEverythingAgainInOneBatchCommand) {
  LoopbackLink link(kProjectServerLinkTag);
  CompleteAutomationUpdateGateway gateway(nullptr, false, true, &link, kProjectServerLinkTag);
  link.receiver = &gateway;
  RecordingSubscriber a(&gateway);
  ASSERT_TRUE(link.Connect(server));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &a, true));
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/lists/*", QueryFilterRef(), &a, true));
  link.Disconnect();
  EXPECT_FALSE(gateway.IsConnected());
  link.codes.clear();
  a.events.clear();
  ASSERT_TRUE(link.Connect(server));
  EXPECT_TRUE(gateway.IsConnected());
  EXPECT_EQ((std::vector<uint32>{FourCC("!Pc=")}), link.codes);
  // Only the last event is compared: whatever else was logged, the subscriber must end up being
  // told that the connection is up.
  EXPECT_EQ((std::vector<std::string>{"state down", "state up"}).back(), a.events.back());
  // The gateway's own state does not prove that the server took the batch. An update for the
  // second path does, as this node did not exist before.
  ASSERT_TRUE(writer.Store("vtproj/default/lists/4", 4));
  ASSERT_TRUE(link.Pump());
  EXPECT_EQ((std::vector<std::string>{"update default/lists/4"}), a.Only("update"));
  gateway.GatewayShutdown();
}

// The first notice climbs up from the parts below while they shut down, the second comes from the
// Basic part's own shutdown, so a subscriber has to cope with being told twice. Nothing is sent,
// not even to take back the live subscription.
TEST(CompleteAutomationUpdateGateway, ShutdownDetachesThePartsAndTellsSubscribersTwice) {
  testing::RecordingTransmitter transmitter;
  CompleteAutomationUpdateGateway gateway(nullptr, false, true, &transmitter,
                                          kProjectServerLinkTag);
  RecordingSubscriber a(&gateway);
  gateway.ConnectedToNetwork(kProjectServerLinkTag);
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &a, false));
  a.events.clear();
  transmitter.sent.clear();
  gateway.GatewayShutdown();
  EXPECT_EQ((std::vector<std::string>{"shutdown", "shutdown"}), a.events);
  EXPECT_EQ(nullptr, gateway.GetNetworkGateway().GetSubscriber());
  EXPECT_EQ(nullptr, gateway.GetReducerGateway().GetProxy());
  EXPECT_FALSE(gateway.GetReducerGateway().IsAutomationGatewayValid());
  EXPECT_FALSE(gateway.IsAutomationGatewayValid());
  EXPECT_TRUE(transmitter.sent.empty());
}

// Inside a batch the calls are only collected, so the subscription and the upload report success
// although the transmitter already refuses. The failure shows at the end call, and the batch name
// is not announced because the batch never left.
TEST(CompleteAutomationUpdateGateway, ABatchThatCannotBeSentFailsItsEnd) {
  testing::RecordingTransmitter transmitter;
  CompleteAutomationUpdateGateway gateway(nullptr, false, true, &transmitter,
                                          kProjectServerLinkTag);
  RecordingSubscriber a(&gateway);
  gateway.ConnectedToNetwork(kProjectServerLinkTag);
  transmitter.refuse = true;
  gateway.BeginGatewayOperationBatch("Rename Cue");
  ASSERT_EQ(0, gateway.AddAutomationSubscription("default/cues/*", QueryFilterRef(), &a, false));
  EXPECT_EQ(0, gateway.UploadAutomationNodeValue("default/cues/1", NumberMessage(1), 0, nullptr,
                                                 nullptr));
  EXPECT_EQ(-1, gateway.EndGatewayOperationBatch());
  EXPECT_TRUE(transmitter.batchNames.empty());
  gateway.GatewayShutdown();
}

// The inner scope destroys the gateway while the transmitter is still alive to record. What the
// connect sent is cleared first, so anything in the log afterwards would come from the destructor.
TEST(CompleteAutomationUpdateGateway, DestroyingItUnshutSendsNothing) {
  testing::RecordingTransmitter transmitter;
  {
    CompleteAutomationUpdateGateway gateway(nullptr, false, true, &transmitter,
                                            kProjectServerLinkTag);
    gateway.ConnectedToNetwork(kProjectServerLinkTag);
    transmitter.sent.clear();
  }
  EXPECT_TRUE(transmitter.sent.empty());
}

}  // namespace
}  // namespace vexo
