/*
 * Checks the gateway from both sides: a recording transmitter stands below it and a recorder of
 * upward callbacks above it. Downward operations are judged by the messages they leave in the
 * transmitter, replies by the callbacks they cause. Setting the transmitter's queueEmpty to false
 * makes small writes wait in the gateway until a flush or another command sends them. No real link
 * runs, so the tests themselves make the calls that a link's owner would make, such as
 * GeneratePendingData, ConnectedToNetwork and MessageReceivedFromNetwork.
 */
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"

#include <gtest/gtest.h>

#include "app/gateways/GatewaysTestSupport.h"

namespace vexo {
namespace {

using testing::AddressesOf;
using testing::Fader;
using testing::Faders;
using testing::FloatValue;
using testing::RecordingTransmitter;
using testing::ScopedLogCatcher;
using testing::ValuesOf;

// Records the upward callbacks that reach it.
class UpwardRecorder : public ProxyControlPointValueUpdateGateway {
 public:
  UpwardRecorder() : ProxyControlPointValueUpdateGateway(-1) {}
  void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                            const IControlPointValueSet&) override {
    // Keeps only the number of addresses, so a test can tell how large an update was but not which
    // addresses it named.
    updates.push_back(AddressesOf(addresses).size());
  }
  void ControlPointValuesRequestReturned(const korvel::String& tag, const IControlPointAddressSet*,
                                         const IControlPointValueSet*) override {
    tags.push_back(tag.Cstr());
  }
  std::vector<size_t> updates;
  std::vector<std::string> tags;
};

class NetworkGatewayTest : public ::testing::Test {
 protected:
  // The reference must not delete upward, which is a plain member of the fixture. The limit of 100
  // is what the chopping test counts on.
  NetworkGatewayTest()
      : gateway(&transmitter, ControlPointValueUpdateGatewayRef(&upward, false), kMixerLinkTag,
                100) {}
  // Both are declared before the gateway, so they are built first and destroyed last; the gateway
  // keeps a plain pointer to the transmitter.
  RecordingTransmitter transmitter;
  UpwardRecorder upward;
  NetworkControlPointValueUpdateGateway gateway;
};

TEST_F(NetworkGatewayTest, SubscribingMoreThanTheLimitSendsPiecesOfAtMostTheLimit) {
  EXPECT_EQ(0, gateway.AddMixerSubscription(Faders(0, 250), nullptr));
  // 250 addresses at 100 a message need at least three messages. More would pass too, because only
  // the limit and the total are fixed, not where the cuts fall.
  ASSERT_GE(transmitter.sent.size(), 3u);
  size_t total = 0;
  for (const auto& msg : transmitter.sent) {
    EXPECT_EQ(MIXER_COMMAND_ADD_SUBSCRIPTION, msg->what);
    const size_t n = AddressesOf(*msg).size();
    EXPECT_LE(n, 100u);
    total += n;
  }
  EXPECT_EQ(250u, total);
  EXPECT_EQ(kMixerLinkTag, transmitter.lastTag);
}

TEST(NetworkControlPointValueUpdateGateway, WithoutLimitSubscribesInOneMessage) {
  RecordingTransmitter transmitter;
  // The tag is 2 here, not the fixture's 0, so a gateway that always sent with tag 0 would fail
  // the last check.
  NetworkControlPointValueUpdateGateway gateway(&transmitter, ControlPointValueUpdateGatewayRef(),
                                                kHostDaemonLinkTag, kNoSubscribeLimit);
  EXPECT_EQ(0, gateway.AddMixerSubscription(Faders(0, 250), nullptr));
  ASSERT_EQ(1u, transmitter.sent.size());
  EXPECT_EQ(250u, AddressesOf(*transmitter.sent[0]).size());
  EXPECT_EQ(kHostDaemonLinkTag, transmitter.lastTag);
}

TEST_F(NetworkGatewayTest, EmptySubscriptionSendsNothingButMarksTheLinkSubscribed) {
  // Before any subscription both kinds of removal succeed without sending, since the server has
  // nothing to forget.
  EXPECT_EQ(0, gateway.RemoveAllMixerSubscriptions(nullptr));
  EXPECT_EQ(0, gateway.RemoveMixerSubscription(Faders(0, 3), nullptr));
  EXPECT_TRUE(transmitter.sent.empty());
  // The empty set produces no message yet still sets the subscribed state, which is why the same
  // remove-all call now does send its command.
  EXPECT_EQ(0, gateway.AddMixerSubscription(ListAddressSet(), nullptr));
  EXPECT_TRUE(transmitter.sent.empty());
  EXPECT_TRUE(gateway.IsSubscribed());
  EXPECT_EQ(0, gateway.RemoveAllMixerSubscriptions(nullptr));
  EXPECT_EQ((std::vector<uint32>{MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS}), transmitter.Codes());
  EXPECT_FALSE(gateway.IsSubscribed());
}

TEST_F(NetworkGatewayTest, ReconnectingForgetsTheSubscription) {
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 1), nullptr));
  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  EXPECT_EQ(0, gateway.RemoveMixerSubscription(Faders(0, 1), nullptr));
  // The one message is the subscription itself. The removal after the reconnect sent nothing,
  // because a new connection starts with no subscriptions.
  EXPECT_EQ(1u, transmitter.sent.size());
}

TEST_F(NetworkGatewayTest, RemoveAllForOneSubscriberIsRefusedAndLogged) {
  // The catcher has to exist before the call that logs. The log text is matched below, so
  // rewording it in the gateway means changing it here as well.
  ScopedLogCatcher log;
  testing::RecordingSubscriber subscriber(nullptr);
  EXPECT_EQ(-1, gateway.RemoveAllMixerSubscriptions(&subscriber));
  EXPECT_TRUE(log.Saw("Can't RemoveAllMixerSessions() for a specific subscriber!"));
}

TEST_F(NetworkGatewayTest, BusyQueueMergesWritesOfOneAddressAndTheirFlags) {
  transmitter.queueEmpty = false;
  SingleValueSet first(FloatValue(1.0f));
  SingleValueSet second(FloatValue(2.0f));
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(3, 1), first, nullptr, 1));
  // Same address as the first write, so the waiting entry is replaced and the count stays at 1.
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(3, 1), second, nullptr, 4));
  EXPECT_TRUE(transmitter.sent.empty());
  EXPECT_EQ(1u, gateway.GetNumPendingValues());
  EXPECT_TRUE(gateway.HasPendingData());

  // The queue is still busy, so this call must send nothing and keep the value; only the second
  // call, after queueEmpty turns true, sends it.
  gateway.GeneratePendingData();
  EXPECT_TRUE(transmitter.sent.empty());
  transmitter.queueEmpty = true;
  gateway.GeneratePendingData();
  ASSERT_EQ(1u, transmitter.sent.size());
  const korvel::Message& msg = *transmitter.sent[0];
  EXPECT_EQ(MIXER_COMMAND_SET_VALUES, msg.what);
  int32 flags = 0;
  EXPECT_EQ(0, msg.FindInt32(MIXER_FIELD_FLAGS, flags));
  // The flags of both writes are combined, 1 and 4 giving 5, although only the second value
  // survives.
  EXPECT_EQ(5, flags);
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(3)}), AddressesOf(msg));
  korvel::MessageRef a, v;
  ASSERT_EQ(0, msg.FindMessage("a", a));
  ASSERT_EQ(0, msg.FindMessage("v", v));
  EXPECT_EQ(TABLE_ADDRESS_SET_TYPE_CODE, a->what);
  EXPECT_EQ(LIST_VALUE_SET_TYPE_CODE, v->what);
  EXPECT_EQ((std::vector<ControlPointValue>{FloatValue(2.0f)}), ValuesOf(msg, 1));
  EXPECT_FALSE(gateway.HasPendingData());
  // The link's own tag is asked, never a null one.
  for (NetworkLinkTag tag : transmitter.queueTags) EXPECT_EQ(kMixerLinkTag, tag);
}

TEST_F(NetworkGatewayTest, AWriteWithFlagsZeroCarriesNoFlagsField) {
  SingleValueSet value(FloatValue(1.0f));
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(0, 2), value, nullptr, 0));
  ASSERT_EQ(1u, transmitter.sent.size());
  int32 flags;
  // The local flags variable is never set; only the failed lookup counts.
  EXPECT_EQ(-1, transmitter.sent[0]->FindInt32(MIXER_FIELD_FLAGS, flags));
}

TEST_F(NetworkGatewayTest, ALargeWriteFlushesTheMergedOnesFirst) {
  transmitter.queueEmpty = false;
  SingleValueSet value(FloatValue(1.0f));
  ASSERT_EQ(0, gateway.SetControlPointValues(Faders(0, 1), value, nullptr, 0));
  // 33 addresses are one more than kMaxMergedWriteSize, so this write leaves at once despite the
  // busy queue. The waiting write must go ahead of it, or an older value could arrive after a
  // newer one.
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(10, 33), value, nullptr, 0));
  ASSERT_EQ(2u, transmitter.sent.size());
  EXPECT_EQ(1u, AddressesOf(*transmitter.sent[0]).size());
  EXPECT_EQ(33u, AddressesOf(*transmitter.sent[1]).size());
}

TEST_F(NetworkGatewayTest, RequestsAndCopiesNeverOvertakeMergedWrites) {
  transmitter.queueEmpty = false;
  SingleValueSet value(FloatValue(1.0f));
  ASSERT_EQ(0, gateway.SetControlPointValues(Faders(0, 1), value, nullptr, 0));
  EXPECT_EQ(0, gateway.RequestControlPointValues(
                   "t", ControlPointAddressSetRef(new ListAddressSet(Fader(0))), 0, nullptr));
  // The request has already flushed the first write, so a second one is needed to give the copy
  // something to push out.
  ASSERT_EQ(0, gateway.SetControlPointValues(Faders(1, 1), value, nullptr, 0));
  EXPECT_EQ(
      0, gateway.CopyControlPointValues(ControlPointAddressSetRef(new ListAddressSet(Fader(1))),
                                        ControlPointAddressSetRef(new ListAddressSet(Fader(2)))));
  // The queue stays busy throughout and GeneratePendingData is never called, so both writes went
  // out only because the next command flushed them.
  EXPECT_EQ((std::vector<uint32>{MIXER_COMMAND_SET_VALUES, MIXER_COMMAND_REQUEST_VALUES,
                                 MIXER_COMMAND_SET_VALUES, MIXER_COMMAND_COPY_VALUES}),
            transmitter.Codes());
  const korvel::Message& copy = *transmitter.sent[3];
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(1)}), AddressesOf(copy, 0));
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(2)}), AddressesOf(copy, 1));
  korvel::String tag;
  EXPECT_EQ(0, transmitter.sent[1]->FindString(MIXER_FIELD_TAG, tag));
  EXPECT_STREQ("t", tag.Cstr());
}

TEST_F(NetworkGatewayTest, ACopyWithAnEmptyReferenceSendsNothing) {
  EXPECT_EQ(-1,
            gateway.CopyControlPointValues(ControlPointAddressSetRef(new ListAddressSet(Fader(1))),
                                           ControlPointAddressSetRef()));
  EXPECT_TRUE(transmitter.sent.empty());
}

TEST_F(NetworkGatewayTest, RelativeWriteCarriesItsBounds) {
  SingleValueSet delta(FloatValue(1.0f));
  SingleValueSet minimum(FloatValue(-90.0f));
  // The null maximum must leave its field out of the message altogether, which the failed lookup
  // at the end confirms.
  EXPECT_EQ(0, gateway.AddControlPointValues(Faders(0, 2), delta, &minimum, nullptr, nullptr));
  ASSERT_EQ(1u, transmitter.sent.size());
  const korvel::Message& msg = *transmitter.sent[0];
  EXPECT_EQ(MIXER_COMMAND_ADD_VALUES, msg.what);
  EXPECT_EQ((std::vector<ControlPointValue>{FloatValue(-90.0f)}), ValuesOf(msg, 1, "minv"));
  korvel::MessageRef absent;
  EXPECT_EQ(-1, msg.FindMessage(MIXER_FIELD_MAXIMUMS, absent));
}

TEST_F(NetworkGatewayTest, WithoutTransmitterEverySendFails) {
  NetworkControlPointValueUpdateGateway lonely(kMixerLinkTag, 100);
  SingleValueSet value(FloatValue(1.0f));
  EXPECT_EQ(-1, lonely.AddMixerSubscription(Faders(0, 1), nullptr));
  // Even a one-address write reports the failure at once instead of being accepted for merging.
  EXPECT_EQ(-1, lonely.SetControlPointValues(Faders(0, 1), value, nullptr, 0));
  EXPECT_EQ(-1, lonely.SendMessageToGateway(korvel::GetMessageFromPool(1), nullptr));
}

TEST_F(NetworkGatewayTest, RepliesAreDecodedAndBadOnesDropped) {
  ListAddressSet addresses = Faders(0, 2);
  ListValueSet values(FloatValue(1.0f), FloatValue(2.0f));
  korvel::MessageRef update = MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values);
  EXPECT_EQ(0, gateway.MessageReceivedFromNetwork(update, kMixerLinkTag));
  EXPECT_EQ((std::vector<size_t>{2}), upward.updates);

  korvel::MessageRef noValues = MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, nullptr);
  // A dropped reply also returns 0, so the return value cannot show the drop; the unchanged
  // recorder contents checked below do.
  EXPECT_EQ(0, gateway.MessageReceivedFromNetwork(noValues, kMixerLinkTag));
  // Both sets are present and only the tag is missing. The update count staying at 1 shows that
  // the reply is not taken for a plain update either.
  korvel::MessageRef noTag = MakeSetsCommand(MIXER_REPLY_REQUEST_RESULTS, &addresses, &values);
  EXPECT_EQ(0, gateway.MessageReceivedFromNetwork(noTag, kMixerLinkTag));
  EXPECT_EQ(1u, upward.updates.size());
  EXPECT_TRUE(upward.tags.empty());

  korvel::MessageRef answer = MakeSetsCommand(MIXER_REPLY_REQUEST_RESULTS, &addresses, &values);
  ASSERT_EQ(0, answer->AddString(MIXER_FIELD_TAG, "ABCDEFGH:x"));
  EXPECT_EQ(0, gateway.MessageReceivedFromNetwork(answer, kMixerLinkTag));
  EXPECT_EQ((std::vector<std::string>{"ABCDEFGH:x"}), upward.tags);

  // Unlike an incomplete reply, an unknown code or an empty reference returns -1.
  EXPECT_EQ(-1, gateway.MessageReceivedFromNetwork(
                    korvel::GetMessageFromPool(korvel::FourCC("vxr9")), kMixerLinkTag));
  EXPECT_EQ(-1, gateway.MessageReceivedFromNetwork(korvel::MessageRef(), kMixerLinkTag));
}

}  // namespace
}  // namespace vexo
