/*
 * Drives the whole chain from both ends: subscribers call the gateway at the top, and a recording
 * transmitter at the bottom keeps every message that would go to the server. A test usually
 * connects, acts, and then compares the sent command codes and addresses with what the subscribers
 * recorded. Server traffic is imitated by building reply messages and passing them in between the
 * begin and end of a receive batch. Since everything runs synchronously, results can be checked
 * right after each call.
 */
#include "app/gateways/CompleteControlPointValueUpdateGateway.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/gateways/GatewaysTestSupport.h"
#include "app/util/UtilityFunctions.h"

namespace vexo {
namespace {

using testing::AddressesOf;
using testing::Fader;
using testing::Faders;
using testing::FloatValue;
using testing::RecordingSubscriber;
using testing::RecordingTransmitter;
using testing::ScopedLogCatcher;
using testing::ValuesOf;

// The transmitter is declared before the gateway, so it is built first and destroyed last, as the
// gateway's pointer to it requires. The limit of 100 addresses per subscription message is the
// number the piece sizes below are checked against.
class ChainTest : public ::testing::Test {
 protected:
  ChainTest() : gateway(nullptr, &transmitter, kMixerLinkTag, 100) {}
  // The gateway has to be shut down before it is destroyed. Subscribers are locals of the test
  // bodies and are already gone by then.
  ~ChainTest() override { gateway.GatewayShutdown(); }

  void Connect() {
    gateway.ConnectedToNetwork(kMixerLinkTag);
    // Forgets whatever connecting itself sent, so that later counts start at zero.
    transmitter.sent.clear();
  }
  // Wraps a single message in its own receive batch; the updates it carries are delivered when
  // that batch ends, so callers can check them on return.
  void Receive(const korvel::MessageRef& msg) {
    gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
    EXPECT_EQ(0, gateway.MessageReceivedFromNetwork(msg, kMixerLinkTag));
    gateway.EndNetworkReceiveBatch(kMixerLinkTag);
  }
  static korvel::MessageRef Updates(const IControlPointAddressSet& addresses,
                                    const IControlPointValueSet& values) {
    return MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values);
  }
  // Every address of every sent message with the code, in order.
  std::vector<ControlPointAddress> SentAddresses(uint32 code) const {
    // Duplicates are kept on purpose: an address subscribed twice shows up twice and makes a
    // comparison fail.
    std::vector<ControlPointAddress> all;
    for (const auto& msg : transmitter.sent) {
      if (msg->what != code) continue;
      for (const auto& a : AddressesOf(*msg)) all.push_back(a);
    }
    return all;
  }

  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway;
};

// For comparisons where the order of sending is not part of the contract. Sorting keeps
// duplicates, so the number of times an address was sent is still checked.
std::vector<ControlPointAddress> Sorted(std::vector<ControlPointAddress> v) {
  std::sort(v.begin(), v.end(), [](const ControlPointAddress& a, const ControlPointAddress& b) {
    return CompareControlPointAddresses(a, b, nullptr) < 0;
  });
  return v;
}

// The second argument is a count, not an end: FaderRange(150, 150) covers faders 150 to 299.
std::vector<ControlPointAddress> FaderRange(int16 first, int16 n) {
  return AddressesOf(Faders(first, n));
}

// Only the first subscriber of an address and the removal of the last one reach the wire. While b
// still follows the fader, removing a must leave the number of sent messages at one.
TEST_F(ChainTest, TwoSubscribersOfOneAddressCostOneSubscription) {
  Connect();
  RecordingSubscriber a(&gateway), b(&gateway);
  EXPECT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &a));
  EXPECT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &b));
  EXPECT_EQ((std::vector<uint32>{MIXER_COMMAND_ADD_SUBSCRIPTION}), transmitter.Codes());
  EXPECT_EQ(0, gateway.RemoveMixerSubscription(Faders(1, 1), &a));
  EXPECT_EQ(1u, transmitter.sent.size());
  EXPECT_EQ(0, gateway.RemoveMixerSubscription(Faders(1, 1), &b));
  EXPECT_EQ(
      (std::vector<uint32>{MIXER_COMMAND_ADD_SUBSCRIPTION, MIXER_COMMAND_REMOVE_SUBSCRIPTION}),
      transmitter.Codes());
  EXPECT_EQ(FaderRange(1, 1), SentAddresses(MIXER_COMMAND_REMOVE_SUBSCRIPTION));
  EXPECT_EQ(0u, gateway.GetNumRecords());
}

// The record counts per subscriber, so one subscriber that adds twice must also remove twice: the
// count goes 1, 2, 1, 0 and only the last step sends a removal.
TEST_F(ChainTest, ASubscriptionTakenTwiceIsReleasedOnlyByTheSecondRemoval) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &a));
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &a));
  ASSERT_EQ(0, gateway.RemoveMixerSubscription(Faders(1, 1), &a));
  EXPECT_EQ(0u, transmitter.Count(MIXER_COMMAND_REMOVE_SUBSCRIPTION));
  ASSERT_EQ(0, gateway.RemoveMixerSubscription(Faders(1, 1), &a));
  EXPECT_EQ(1u, transmitter.Count(MIXER_COMMAND_REMOVE_SUBSCRIPTION));
}

// The second subscription finds the value -6 already in the record, so b gets it during the call
// itself, along with one completion, and needs no answer from the server.
TEST_F(ChainTest, AKnownValueReachesANewSubscriberBeforeTheCallReturns) {
  Connect();
  RecordingSubscriber a(&gateway), b(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &a));
  Receive(Updates(Faders(1, 1), SingleValueSet(FloatValue(-6.0f))));
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &b));
  ASSERT_EQ(1u, b.updates.size());
  EXPECT_EQ(FloatValue(-6.0f), b.updates[0].value);
  EXPECT_EQ(1, b.completions);
}

// Inside a receive batch an update only overwrites the record's value, so 1 and 2 are replaced
// unseen and the end of the batch delivers just the 3. The completion follows once, not once per
// message.
TEST_F(ChainTest, ThreeUpdatesInOneReceivedBatchGiveOneDeliveryAndOneCompletion) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &a));
  gateway.BeginNetworkReceiveBatch(kMixerLinkTag);
  for (float f : {1.0f, 2.0f, 3.0f}) {
    ASSERT_EQ(0, gateway.MessageReceivedFromNetwork(
                     Updates(Faders(1, 1), SingleValueSet(FloatValue(f))), kMixerLinkTag));
  }
  EXPECT_TRUE(a.updates.empty());
  gateway.EndNetworkReceiveBatch(kMixerLinkTag);
  ASSERT_EQ(1u, a.updates.size());
  EXPECT_EQ(FloatValue(3.0f), a.updates[0].value);
  EXPECT_EQ(1, a.completions);
  EXPECT_FALSE(a.updates[0].fromLocal);
}

// An update must not create a record: fader 2 stays unknown to the gateway, which the null local
// value shows.
TEST_F(ChainTest, AnUpdateOfAnUnsubscribedAddressIsIgnored) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &a));
  Receive(Updates(Faders(2, 1), SingleValueSet(FloatValue(1.0f))));
  EXPECT_TRUE(a.updates.empty());
  EXPECT_EQ(nullptr, gateway.GetSubscribedLocalValue(Fader(2)));
}

TEST_F(ChainTest, LocalWritesEchoToOthersUnlessFlagsHaveBitTwo) {
  Connect();
  RecordingSubscriber writer(&gateway), other(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &writer));
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &other));
  // Bit 2 in the flags silences the local echo, but the write still goes to the server, hence two
  // sent writes further down. The loud write uses a different value because writing the value
  // already held would be silent too.
  SingleValueSet quiet(FloatValue(1.0f));
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(1, 1), quiet, &writer, 2));
  EXPECT_TRUE(other.updates.empty());
  SingleValueSet loud(FloatValue(2.0f));
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(1, 1), loud, &writer, 0));
  EXPECT_TRUE(writer.updates.empty());
  ASSERT_EQ(1u, other.updates.size());
  EXPECT_TRUE(other.updates[0].fromLocal);
  // The local mark holds only during the delivery; the subscriber saw true inside its callback,
  // and it is false again afterwards.
  EXPECT_FALSE(gateway.IsUpdateFromLocal());
  EXPECT_EQ(2u, transmitter.Count(MIXER_COMMAND_SET_VALUES));
  // Writing the value already held delivers nothing.
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(1, 1), loud, &writer, 0));
  EXPECT_EQ(1u, other.updates.size());
}

TEST_F(ChainTest, BusyLinkMergesTwoWritesIntoOnePendingEntryWithFlagsFive) {
  Connect();
  // A transmitter with a non-empty queue makes the network gateway hold values back. The second
  // write to the same address joins the entry already waiting, and the flags are combined bit by
  // bit: 1 | 4 = 5.
  transmitter.queueEmpty = false;
  SingleValueSet first(FloatValue(1.0f)), second(FloatValue(2.0f));
  ASSERT_EQ(0, gateway.SetControlPointValues(Faders(4, 1), first, nullptr, 1));
  ASSERT_EQ(0, gateway.SetControlPointValues(Faders(4, 1), second, nullptr, 4));
  EXPECT_TRUE(gateway.HasPendingData());
  EXPECT_EQ(1u, gateway.GetNetworkGateway().GetNumPendingValues());
  transmitter.queueEmpty = true;
  // Once the queue is empty the link asks for the held data, and both writes leave as a single
  // message.
  gateway.GeneratePendingData();
  ASSERT_EQ(1u, transmitter.sent.size());
  int32 flags = 0;
  EXPECT_EQ(0, transmitter.sent[0]->FindInt32(MIXER_FIELD_FLAGS, flags));
  EXPECT_EQ(5, flags);
}

// A subscription is merely recorded while there is no link and returns 0, but a write returns -1
// because nobody upstream took it. The local echo does not depend on that result, so the other
// subscriber still sees the new value.
TEST_F(ChainTest, NeverConnectedRefusesWritesButStillDeliversThemLocally) {
  RecordingSubscriber writer(&gateway), other(&gateway);
  EXPECT_EQ(0, gateway.AddMixerSubscription(Faders(1, 1), &other));
  SingleValueSet value(FloatValue(1.0f));
  EXPECT_EQ(-1, gateway.SetControlPointValues(Faders(1, 1), value, &writer, 0));
  EXPECT_EQ(1u, other.updates.size());
  EXPECT_TRUE(transmitter.sent.empty());
}

TEST_F(ChainTest, DisconnectBlanksAnswersRequestsAndFlipsTheStateLast) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 3), &a));
  Receive(Updates(Faders(0, 3), SingleValueSet(FloatValue(1.0f))));
  ASSERT_EQ(0, gateway.RequestControlPointValues(
                   "q", ControlPointAddressSetRef(new ListAddressSet(Fader(0))), 0, &a));
  // Drops the three values received above, so that the three updates counted next can only be the
  // blanks.
  a.updates.clear();
  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  ASSERT_EQ(3u, a.updates.size());
  for (const auto& u : a.updates) EXPECT_EQ(CPV_TYPE_UNSET, u.value.GetType());
  ASSERT_EQ(1u, a.results.size());
  // The subscriber gets back the tag it chose, without the handle prefix, and null sets say that
  // there is no answer.
  EXPECT_EQ("q", a.results[0].tag);
  EXPECT_FALSE(a.results[0].hasSets);
  ASSERT_EQ(1u, a.stateChanges.size());
  EXPECT_FALSE(a.stateChanges[0]);
  // The number of updates already received when the state callback ran: 3 means that all the
  // blanks came before it.
  EXPECT_EQ(3u, a.updatesAtStateChange[0]);
  EXPECT_FALSE(gateway.IsConnected());
  EXPECT_EQ(0u, gateway.GetNumOpenRequests(&a));
}

TEST_F(ChainTest, ReconnectSubscribesEveryAddressAgainInPiecesOfTheLimit) {
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 250), &a));
  EXPECT_TRUE(transmitter.sent.empty());
  // Called directly and not through Connect, which would throw away the very messages this test
  // looks at.
  gateway.ConnectedToNetwork(kMixerLinkTag);
  // 250 addresses at no more than 100 per message need at least three messages. How they are
  // divided is left open, so the test checks the size of each piece and the union of all of them.
  ASSERT_GE(transmitter.sent.size(), 3u);
  for (const auto& msg : transmitter.sent) {
    EXPECT_EQ(MIXER_COMMAND_ADD_SUBSCRIPTION, msg->what);
    EXPECT_LE(AddressesOf(*msg).size(), 100u);
  }
  EXPECT_EQ(Sorted(FaderRange(0, 250)), Sorted(SentAddresses(MIXER_COMMAND_ADD_SUBSCRIPTION)));
  ASSERT_EQ(1u, a.stateChanges.size());
  EXPECT_TRUE(a.stateChanges[0]);
}

// Faders 0 to 149 are dropped and 50 to 299 taken within one batch. The shared 50 to 149 cancel
// out, so the server is told only to remove 0 to 49, one message, and to add 150 to 299, at least
// two messages under the limit of 100.
TEST_F(ChainTest, APageChangeInOneBatchSendsOneRemovalThenOneAddition) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 150), &a));
  Receive(Updates(Faders(0, 150), SingleValueSet(FloatValue(1.0f))));
  transmitter.sent.clear();
  a.updates.clear();
  gateway.BeginGatewayOperationBatch("page");
  ASSERT_EQ(0, gateway.RemoveMixerSubscription(Faders(0, 150), &a));
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(50, 250), &a));
  EXPECT_TRUE(transmitter.sent.empty());
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  // Removals first, then additions; each piece at most the limit.
  ASSERT_GE(transmitter.sent.size(), 3u);
  EXPECT_EQ(MIXER_COMMAND_REMOVE_SUBSCRIPTION, transmitter.sent[0]->what);
  for (size_t i = 1; i < transmitter.sent.size(); i++) {
    EXPECT_EQ(MIXER_COMMAND_ADD_SUBSCRIPTION, transmitter.sent[i]->what);
    EXPECT_LE(AddressesOf(*transmitter.sent[i]).size(), 100u);
  }
  EXPECT_EQ(Sorted(FaderRange(0, 50)), Sorted(SentAddresses(MIXER_COMMAND_REMOVE_SUBSCRIPTION)));
  EXPECT_EQ(Sorted(FaderRange(150, 150)), Sorted(SentAddresses(MIXER_COMMAND_ADD_SUBSCRIPTION)));
  // The shared addresses kept their values and were given to the subscriber again at once.
  EXPECT_EQ(100u, a.updates.size());
}

// The calls are made in the order subscribe, write, but the messages leave in the order write,
// subscribe, because the reducer holds subscription changes until the batch ends and does not make
// the write wait for them.
TEST_F(ChainTest, AWriteInsideABatchLeavesBeforeTheBatchSubscriptions) {
  Connect();
  RecordingSubscriber a(&gateway);
  gateway.BeginGatewayOperationBatch("b");
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 1), &a));
  SingleValueSet value(FloatValue(1.0f));
  EXPECT_EQ(0, gateway.SetControlPointValues(Faders(5, 1), value, nullptr, 0));
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  EXPECT_EQ((std::vector<uint32>{MIXER_COMMAND_SET_VALUES, MIXER_COMMAND_ADD_SUBSCRIPTION}),
            transmitter.Codes());
}

// The removal of fader 0 is only noted when the remove-all arrives, which covers it. Sending the
// note as well at the end of the batch would be a second, pointless message.
TEST_F(ChainTest, RemoveAllInsideABatchForgetsTheNotedChanges) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 2), &a));
  transmitter.sent.clear();
  gateway.BeginGatewayOperationBatch("b");
  ASSERT_EQ(0, gateway.RemoveMixerSubscription(Faders(0, 1), &a));
  EXPECT_EQ(0, gateway.RemoveAllMixerSubscriptions(nullptr));
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  EXPECT_EQ((std::vector<uint32>{MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS}), transmitter.Codes());
}

// The depths are unsigned, so counting down from 0 would wrap to a huge number and leave the batch
// open, holding back every later subscription. The reducer keeps its own depth and is therefore
// ended directly too; the subscription that follows must leave at once.
TEST_F(ChainTest, AnUnmatchedEndIsLoggedAndDoesNotMakeTheChainCollectForEver) {
  Connect();
  ScopedLogCatcher log;
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  EXPECT_EQ(0, gateway.GetReducer().EndGatewayOperationBatch());
  EXPECT_TRUE(log.Saw("EndGatewayOperationBatch():  no batch is open"));
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 1), &a));
  EXPECT_EQ(1u, transmitter.Count(MIXER_COMMAND_ADD_SUBSCRIPTION));
  EXPECT_EQ(0u, gateway.GetReducer().GetBatchDepth());
}

// Inside the batch the subscription is only noted and returns 0, so the refusal can first show in
// the result of the end. The second batch proves that the failure is not carried over into the
// next one.
TEST_F(ChainTest, EndOfABatchThatCannotBeSentReturnsMinusOne) {
  Connect();
  RecordingSubscriber a(&gateway);
  transmitter.refuse = true;
  gateway.BeginGatewayOperationBatch("b");
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 2), &a));
  EXPECT_EQ(-1, gateway.EndGatewayOperationBatch());
  transmitter.refuse = false;
  gateway.BeginGatewayOperationBatch("b");
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(5, 2), &a));
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
}

// A copy pairs source and destination by position. Joining 1 to 11 and 2 to 12 gives the lists {1,
// 2} and {11, 12}, where each source still stands opposite its own destination.
TEST_F(ChainTest, TwoCopiesInOneBatchGoOutAsOneCopyOfTheUnitedSets) {
  Connect();
  gateway.BeginGatewayOperationBatch("copy");
  ASSERT_EQ(
      0, gateway.CopyControlPointValues(ControlPointAddressSetRef(new ListAddressSet(Fader(1))),
                                        ControlPointAddressSetRef(new ListAddressSet(Fader(11)))));
  ASSERT_EQ(
      0, gateway.CopyControlPointValues(ControlPointAddressSetRef(new ListAddressSet(Fader(2))),
                                        ControlPointAddressSetRef(new ListAddressSet(Fader(12)))));
  EXPECT_TRUE(transmitter.sent.empty());
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  ASSERT_EQ((std::vector<uint32>{MIXER_COMMAND_COPY_VALUES}), transmitter.Codes());
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(1), Fader(2)}),
            AddressesOf(*transmitter.sent[0], 0));
  EXPECT_EQ((std::vector<ControlPointAddress>{Fader(11), Fader(12)}),
            AddressesOf(*transmitter.sent[0], 1));
}

ControlPointAddressSetRef ListOf(std::vector<ControlPointAddress> addresses) {
  ControlPointAddressSetRef set(new ListAddressSet());
  // The cast is valid because the set was created as a ListAddressSet just above. EXPECT is used
  // since the ASSERT macros cannot appear in a function that returns a value.
  for (const auto& a : addresses) EXPECT_EQ(0, static_cast<ListAddressSet&>(*set).AddAddress(a));
  return set;
}

// The copy writes fader 11 and so does the write after it. If the held copy left second, it would
// replace the newer value, so the write has to push it out first. The loop checks this for
// absolute and for relative writes.
TEST_F(ChainTest, AWriteAfterACopyInOneBatchLeavesAfterTheCopySoTheCopyCannotUndoIt) {
  Connect();
  for (int kind = 0; kind < 2; kind++) {
    transmitter.sent.clear();
    gateway.BeginGatewayOperationBatch("copy then write");
    ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(1)}), ListOf({Fader(11)})));
    SingleValueSet value(FloatValue(1.0f));
    const ListAddressSet target = Faders(11, 1);
    if (kind == 0) {
      EXPECT_EQ(0, gateway.SetControlPointValues(target, value, nullptr, 0));
    } else {
      EXPECT_EQ(0, gateway.AddControlPointValues(target, value, nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
    const uint32 write = (kind == 0) ? MIXER_COMMAND_SET_VALUES : MIXER_COMMAND_ADD_VALUES;
    ASSERT_EQ((std::vector<uint32>{MIXER_COMMAND_COPY_VALUES, write}), transmitter.Codes()) << kind;
    EXPECT_EQ(FaderRange(1, 1), AddressesOf(*transmitter.sent[0], 0));
    EXPECT_EQ(FaderRange(11, 1), AddressesOf(*transmitter.sent[0], 1));
  }
}

// The first copy has two sources and one destination. Merged with 3 to 12 it would become {1, 2,
// 3} to {11, 12}, which puts source 2 opposite destination 12. The uneven copy therefore goes out
// alone, and 3 to 12 and 4 to 13 share the second message.
TEST_F(ChainTest, CopiesOfUnevenLengthInOneBatchAreSentApartSoEachSourceKeepsItsDestination) {
  Connect();
  gateway.BeginGatewayOperationBatch("copy");
  ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(1), Fader(2)}), ListOf({Fader(11)})));
  ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(3)}), ListOf({Fader(12)})));
  ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(4)}), ListOf({Fader(13)})));
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  // The even second and third copies still merge.
  ASSERT_EQ((std::vector<uint32>{MIXER_COMMAND_COPY_VALUES, MIXER_COMMAND_COPY_VALUES}),
            transmitter.Codes());
  EXPECT_EQ(FaderRange(1, 2), AddressesOf(*transmitter.sent[0], 0));
  EXPECT_EQ(FaderRange(11, 1), AddressesOf(*transmitter.sent[0], 1));
  EXPECT_EQ(FaderRange(3, 2), AddressesOf(*transmitter.sent[1], 0));
  EXPECT_EQ(FaderRange(12, 2), AddressesOf(*transmitter.sent[1], 1));
}

TEST_F(ChainTest, AHeldCopyThatCannotBeSentMakesTheBatchEndReturnMinusOne) {
  Connect();
  gateway.BeginGatewayOperationBatch("copy");
  ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(1), Fader(2)}), ListOf({Fader(11)})));
  // Refusing covers only the second copy call, during which the uneven first copy is pushed out
  // and lost. That call still returns 0, so the failure has to be remembered until the batch ends.
  transmitter.refuse = true;
  ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(3)}), ListOf({Fader(12)})));
  transmitter.refuse = false;
  EXPECT_EQ(-1, gateway.EndGatewayOperationBatch());
  // The later copy was held, not refused, and leaves normally although the batch as a whole
  // reports -1. The batch after it starts without the old failure.
  ASSERT_EQ((std::vector<uint32>{MIXER_COMMAND_COPY_VALUES}), transmitter.Codes());
  EXPECT_EQ(FaderRange(3, 1), AddressesOf(*transmitter.sent[0], 0));
  gateway.BeginGatewayOperationBatch("copy");
  ASSERT_EQ(0, gateway.CopyControlPointValues(ListOf({Fader(1)}), ListOf({Fader(11)})));
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
}

TEST_F(ChainTest, RemoveAllWhileDisconnectedDropsLocallyAndSaysTheServerWasNotTold) {
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 3), &a));
  EXPECT_EQ(0, gateway.RemoveMixerSubscription(Faders(0, 1), &a));
  EXPECT_EQ(-1, gateway.RemoveAllMixerSubscriptions(&a));
  // Fader 0 went by the single removal; null for 1 and 2 shows that the remove-all dropped their
  // records as well.
  EXPECT_EQ(nullptr, gateway.GetSubscribedLocalValue(Fader(1)));
  EXPECT_EQ(nullptr, gateway.GetSubscribedLocalValue(Fader(2)));
  EXPECT_TRUE(transmitter.sent.empty());
}

// A list set whose walk makes the next allocation fail once it has yielded failAt addresses, so
// that a consumer runs out of memory partway through the set.
class FailingPartwaySet : public ListAddressSet {
 public:
  FailingPartwaySet(const ListAddressSet& addresses, uint32 failAt) : _failAt(failAt) {
    ControlPointAddressSetIterator it;
    EXPECT_EQ(0, addresses.GetIterator(it));
    for (const ControlPointAddress* a; (a = it.GetNextAddress()) != nullptr;) {
      EXPECT_EQ(0, AddAddress(*a));
    }
  }
  // Wraps the walk of the plain list, so order and contents are those of the list and only the
  // moment of the failure is added.
  ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override {
    const ControlPointAddressSetIteratorImplementationRef inner =
        ListAddressSet::CreateImplementation();
    if (!inner()) return inner;
    return ControlPointAddressSetIteratorImplementationRef(new Walk(inner, _failAt));
  }

 private:
  class Walk : public IControlPointAddressSetIteratorImplementation {
   public:
    Walk(const ControlPointAddressSetIteratorImplementationRef& inner, uint32 failAt)
        : _inner(inner), _left(failAt) {}
    ControlPointAddressSetIteratorImplementationRef Clone() const override {
      const ControlPointAddressSetIteratorImplementationRef inner = _inner->Clone();
      if (!inner()) return inner;
      // The clone takes over the remaining count and would arm the failure at the same address as
      // the original.
      return ControlPointAddressSetIteratorImplementationRef(new Walk(inner, _left));
    }
    const ControlPointAddress* GetNextAddress() override {
      // With failAt 50 the fiftieth call takes _left from 1 to 0 and arms the failure just before
      // it hands out that address. From then on _left stays 0, so a walk arms it only once; a
      // failAt of 0 never does.
      if (_left > 0 && --_left == 0) korvel::SetFailingAllocations(1);
      return _inner->GetNextAddress();
    }

   private:
    ControlPointAddressSetIteratorImplementationRef _inner;
    uint32 _left;
  };
  uint32 _failAt;
};

TEST_F(ChainTest, ASubscriptionThatRunsOutOfMemoryPartwaySendsOnlyWhatItRecordedAndFails) {
  Connect();
  RecordingSubscriber a(&gateway);
  // Many new addresses, so that the records cannot all come from the pool's spares.
  const FailingPartwaySet addresses(Faders(1000, 200), 50);
  EXPECT_EQ(-1, gateway.AddMixerSubscription(addresses, &a));
  // Disarms the failure in case nothing has used it up, so that the vectors built below cannot run
  // into it.
  korvel::SetFailingAllocations(0);
  std::vector<ControlPointAddress> recorded;
  for (const auto& address : FaderRange(1000, 200)) {
    if (gateway.GetSubscribedLocalValue(address) != nullptr) recorded.push_back(address);
  }
  // The walk must have stopped somewhere in the middle: some addresses recorded, but not all 200.
  // Comparing with a range of the same length shows that they are the first ones without a gap,
  // and the last check that exactly these went to the server.
  ASSERT_FALSE(recorded.empty());
  ASSERT_LT(recorded.size(), 200u);
  EXPECT_EQ(FaderRange(1000, static_cast<int16>(recorded.size())), recorded);
  EXPECT_EQ(recorded, Sorted(SentAddresses(MIXER_COMMAND_ADD_SUBSCRIPTION)));
}

TEST_F(ChainTest, RelativeWritesKeepTheLastBoundAndAlwaysDeliverLocally) {
  Connect();
  RecordingSubscriber writer(&gateway), other(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 2), &other));
  Receive(Updates(Faders(0, 2), SingleValueSet(FloatValue(0.0f))));
  other.updates.clear();
  other.completions = 0;
  SingleValueSet delta(FloatValue(10.0f));
  ListValueSet maximums;
  // One bound for two addresses: the last bound also serves the addresses after it. Each fader
  // goes from 0 to 0 + 10 = 10 and is held at 5.
  ASSERT_EQ(0, maximums.AddValue(FloatValue(5.0f)));
  maximums.SetCountLimit(1);
  EXPECT_EQ(0, gateway.AddControlPointValues(Faders(0, 2), delta, nullptr, &maximums, &writer));
  ASSERT_EQ(2u, other.updates.size());
  EXPECT_EQ(FloatValue(5.0f), other.updates[0].value);
  EXPECT_EQ(FloatValue(5.0f), other.updates[1].value);
  EXPECT_EQ(1, other.completions);
  // At the bound the value does not change, and the delivery still goes out.
  EXPECT_EQ(0, gateway.AddControlPointValues(Faders(0, 2), delta, nullptr, &maximums, &writer));
  EXPECT_EQ(4u, other.updates.size());
  EXPECT_TRUE(writer.updates.empty());
  ASSERT_EQ(2u, transmitter.Count(MIXER_COMMAND_ADD_VALUES));
  EXPECT_EQ(MIXER_COMMAND_ADD_VALUES, transmitter.sent.back()->what);
  EXPECT_EQ((std::vector<ControlPointValue>{FloatValue(5.0f)}),
            ValuesOf(*transmitter.sent.back(), 1, "maxv"));
}

TEST_F(ChainTest, RequestAnswersReachTheirSubscriberUnderItsOwnTag) {
  Connect();
  RecordingSubscriber a(&gateway), b(&gateway);
  // The subscriber's tag contains a colon itself, so an answer must be split behind the eight
  // letters of the handle and not at the last colon, or "mine:1" would not come back whole.
  ASSERT_EQ(0, gateway.RequestControlPointValues(
                   "mine:1", ControlPointAddressSetRef(new ListAddressSet(Fader(0))), 0, &a));
  ASSERT_EQ(1u, transmitter.sent.size());
  korvel::String sentTag;
  ASSERT_EQ(0, transmitter.sent[0]->FindString(MIXER_FIELD_TAG, sentTag));
  const korvel::String prefix = gateway.GetSubscriberTagPrefix(&a);
  EXPECT_EQ(8u, prefix.Length());
  // The prefix must not be the subscriber's address written as text.
  EXPECT_STRNE(prefix.Cstr(), PointerToASCII(&a).Cstr());
  EXPECT_STREQ((std::string(prefix.Cstr()) + ":mine:1").c_str(), sentTag.Cstr());

  ListAddressSet addresses(Fader(0));
  SingleValueSet values(FloatValue(1.0f));
  korvel::MessageRef answer = MakeSetsCommand(MIXER_REPLY_REQUEST_RESULTS, &addresses, &values);
  ASSERT_EQ(0, answer->AddString(MIXER_FIELD_TAG, sentTag));
  Receive(answer);
  ASSERT_EQ(1u, a.results.size());
  EXPECT_EQ("mine:1", a.results[0].tag);
  EXPECT_TRUE(a.results[0].hasSets);
  EXPECT_TRUE(b.results.empty());
  // A second answer to the same request names nothing open any more.
  Receive(answer);
  EXPECT_EQ(1u, a.results.size());
}

TEST_F(ChainTest, CancelledUnknownAndForeignAnswersAreDropped) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.RequestControlPointValues("t", ControlPointAddressSetRef(), 0, &a));
  EXPECT_EQ(0, gateway.CancelControlPointValuesRequest("t", &a));
  // The first cancel forgot the tag, so the second finds nothing to cancel.
  EXPECT_EQ(-1, gateway.CancelControlPointValuesRequest("t", &a));
  EXPECT_EQ(MIXER_COMMAND_CANCEL_REQUEST, transmitter.sent.back()->what);
  ListAddressSet addresses(Fader(0));
  SingleValueSet values(FloatValue(1.0f));
  const std::string prefix = gateway.GetSubscriberTagPrefix(&a).Cstr();
  // In turn: the right handle with a cancelled tag, no handle at all, letters outside 'A' to 'P',
  // a well-formed handle that names no registered subscriber, and a handle that is too short.
  for (const std::string& tag : {prefix + ":t", std::string("t"), std::string("ZZZZZZZZ:t"),
                                 std::string("PPPPPPPP:t"), std::string("AB:t")}) {
    korvel::MessageRef answer = MakeSetsCommand(MIXER_REPLY_REQUEST_RESULTS, &addresses, &values);
    ASSERT_EQ(0, answer->AddString(MIXER_FIELD_TAG, tag.c_str()));
    Receive(answer);
  }
  EXPECT_TRUE(a.results.empty());
  // Built without a gateway and so never registered: it has no handle under which an answer could
  // find it, and the request is refused, just as for a null subscriber.
  RecordingSubscriber stranger(nullptr);
  EXPECT_EQ(-1, gateway.RequestControlPointValues("t", ControlPointAddressSetRef(), 0, &stranger));
  EXPECT_EQ(-1, gateway.RequestControlPointValues("t", ControlPointAddressSetRef(), 0, nullptr));
}

TEST_F(ChainTest, FlaggedAddressesAreRequeriedAtTheEndOfTheOutermostBatch) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(3, 1), &a));
  Receive(Updates(Faders(3, 1), SingleValueSet(FloatValue(1.0f))));
  transmitter.sent.clear();
  ControlPointAddress flagged = Fader(3);
  // A flagged address asks for a fresh value in place of the one that came with it: the record
  // goes blank, the 9 is not stored, and the address waits for a requery.
  flagged.SetFlag(1);
  ListAddressSet addresses(flagged);
  gateway.BeginGatewayOperationBatch("outer");
  gateway.ControlPointsUpdated(addresses, SingleValueSet(FloatValue(9.0f)));
  EXPECT_TRUE(transmitter.sent.empty());
  EXPECT_EQ(CPV_TYPE_UNSET, gateway.GetSubscribedLocalValue(Fader(3))->GetType());
  EXPECT_EQ(0, gateway.EndGatewayOperationBatch());
  // The requery sends a removal and then an addition of the same address. Both must leave,
  // although a plain removal and addition within one batch would cancel each other out.
  EXPECT_EQ(
      (std::vector<uint32>{MIXER_COMMAND_REMOVE_SUBSCRIPTION, MIXER_COMMAND_ADD_SUBSCRIPTION}),
      transmitter.Codes());
  EXPECT_EQ(FaderRange(3, 1), SentAddresses(MIXER_COMMAND_ADD_SUBSCRIPTION));
}

TEST_F(ChainTest, AFailedRequeryIsLoggedWithItsCount) {
  Connect();
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(3, 1), &a));
  Receive(Updates(Faders(3, 1), SingleValueSet(FloatValue(1.0f))));
  ControlPointAddress flagged = Fader(3);
  flagged.SetFlag(1);
  ScopedLogCatcher log;
  transmitter.refuse = true;
  // No batch is open, so the requery runs inside this call. The callback returns nothing, which
  // leaves the log as the only place where the failure shows.
  gateway.ControlPointsUpdated(ListAddressSet(flagged), SingleValueSet(FloatValue(9.0f)));
  // The spelling is part of the expected text and has to match the logged line letter for letter.
  EXPECT_TRUE(log.Saw("BasicControlPointalueUpdateGateway:  Requery of 1 addresses failed!"));
}

TEST_F(ChainTest, ShutdownDetachesEverySubscriber) {
  RecordingSubscriber a(&gateway);
  ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 2), &a));
  // The fixture's destructor calls this a second time, so a repeated shutdown has to work with no
  // subscribers and no records left.
  gateway.GatewayShutdown();
  EXPECT_EQ(nullptr, a.GetAttachedMixerGateway());
  EXPECT_EQ(0u, gateway.GetNumRecords());
  EXPECT_EQ(0u, gateway.GetNumRegisteredSubscribers());
}

TEST_F(ChainTest, DestroyingASubscriberLeavesNoSubscriptionOfIt) {
  Connect();
  {
    RecordingSubscriber a(&gateway);
    ASSERT_EQ(0, gateway.AddMixerSubscription(Faders(0, 2), &a));
  }
  EXPECT_EQ(0u, gateway.GetNumRecords());
  EXPECT_EQ(0u, gateway.GetNumRegisteredSubscribers());
  EXPECT_EQ(FaderRange(0, 2), SentAddresses(MIXER_COMMAND_REMOVE_SUBSCRIPTION));
}

}  // namespace
}  // namespace vexo
