/*
 * Checks the UDP meter gateway at three depths: datagrams built in memory and handed straight to a
 * gateway, the process-wide registry with a provider that opens no sockets, and real loopback
 * sockets. In each, a buffer only queues its datagram; the null buffer that ends the burst makes
 * the gateway decode it and call the subscribers, so assertions on updates come after that null.
 * The routing tests add the complete gateway on top, which splits subscriptions between UDP and
 * the upstream transmitter. Because the registry outlives a single test, tests that use it take
 * differing source addresses and let go of their gateways before they end.
 */
#include "app/gateways/UDPBroadcastUpdateGateway.h"

#include <gtest/gtest.h>

#include "app/gateways/CompleteControlPointValueUpdateGateway.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::AddressesOf;
using testing::Fader;
using testing::FloatValue;
using testing::InputMeter;
using testing::kInputToken;
using testing::RecordingSubscriber;
using testing::RecordingTransmitter;
using testing::ScopedLogCatcher;

constexpr uint32 kSource = 0xC0A80125;  // 192.168.1.37

using Datagram = testing::MeterDatagram;

// Drives one gateway directly, without registry or socket. The gateway is declared before the
// subscriber because members are built in order and destroyed in reverse, so the pointer given to
// the subscriber stays valid for its whole life.
class UDPGatewayTest : public ::testing::Test {
 protected:
  UDPGatewayTest() : gateway(kSource), subscriber(&gateway) {}
  // Other kinds take an additional meter token between the kind and the index, so their addresses
  // fall under a different category key and block than the input meters.
  void Subscribe(std::initializer_list<int16> indices, int16 kind = kMeterToken) {
    ListAddressSet set;
    for (int16 i : indices) {
      (void)set.AddAddress(kind == kMeterToken
                               ? InputMeter(i)
                               : ControlPointAddress(kInputToken, kind, kMeterToken, i));
    }
    // A failing ASSERT in a helper leaves only the helper, not the calling test, which then runs
    // on and usually fails later for want of updates.
    ASSERT_EQ(0, gateway.AddMixerSubscription(set, &subscriber));
  }
  void Burst(std::initializer_list<Datagram> datagrams) {
    for (const auto& d : datagrams) ASSERT_EQ(0, gateway.BroadcastUDPPacketReceived(d.Buffer()));
    // The closing null is what triggers decoding; without it the datagrams would stay pending and
    // be decoded with the next burst.
    ASSERT_EQ(0, gateway.BroadcastUDPPacketReceived(korvel::ByteBufferRef()));
  }
  // Follows the block's links from the lowest index until -1, so a wrong link left by a subscribe
  // or unsubscribe shows up as a missing or misplaced index. An absent or empty block gives an
  // empty list, without asking it for a lowest index.
  std::vector<int32> Walk() const {
    std::vector<int32> indices;
    const auto* block = gateway.GetBlock(InputMeter(0));
    if (block == nullptr || block->GetCount() == 0) return indices;
    for (int32 i = block->GetLowest(); i >= 0; i = block->GetNextSubscribedIndex(i)) {
      indices.push_back(i);
    }
    return indices;
  }
  float LevelOf(const ControlPointAddress& address) const {
    // Searches from the back so that the latest of several updates to an address wins.
    for (auto it = subscriber.updates.rbegin(); it != subscriber.updates.rend(); ++it) {
      if (it->address == address) return it->value.GetFloat();
    }
    // 999 lies outside the levels these tests expect, which run from -90 to 0, and so means that
    // the address never got an update.
    return 999.0f;
  }

  UDPBroadcastUpdateGateway gateway;
  RecordingSubscriber subscriber;
};

TEST(UDPBroadcastMetering, ThePortAddsTheLowTenBitsOfTheSource) {
  EXPECT_EQ(24293, GetUDPBroadcastMeteringPort(kSource));
  EXPECT_EQ(24001, GetUDPBroadcastMeteringPort(korvel::KORVEL_LOOPBACK_IP));
}

TEST_F(UDPGatewayTest, OnlyTheNewestDatagramOfAKeyInABurstIsDecoded) {
  Subscribe({0});
  // Both datagrams carry key 3, so the second replaces the first before the burst ends. Had both
  // been decoded, their different levels would have caused two updates instead of one.
  Burst({Datagram(3).Section(kInputToken, kMeterToken, 0, {0x10}),
         Datagram(3).Section(kInputToken, kMeterToken, 0, {0x7F})});
  ASSERT_EQ(1u, subscriber.updates.size());
  EXPECT_EQ(FloatValue(0.0f), subscriber.updates[0].value);
}

TEST_F(UDPGatewayTest, LevelBytesDecodeToDecibels) {
  // The expected meter levels fit the low seven bits less 127: 0x7F and 0xFF give 0, while 0x00
  // and 0x80 would give -127 and are held at -90. The dynamics levels fit a signed byte: 0xF6 is
  // -10, and 0x80 is -128, again held at -90.
  struct Case {
    int16 kind;
    uint8 byte;
    float level;
  } cases[] = {{kMeterToken, 0x7F, 0.0f},      {kMeterToken, 0x00, -90.0f},
               {kMeterToken, 0x80, -90.0f},    {kMeterToken, 0xFF, 0.0f},
               {kDynamicsToken, 0xF6, -10.0f}, {kDynamicsToken, 0x80, -90.0f}};
  Subscribe({0});
  Subscribe({0}, kDynamicsToken);
  uint8 key = 0;
  for (const Case& c : cases) {
    // Sets a different level first, since an unchanged one notifies nobody. Without this step the
    // meter case 0x80 would follow 0x00 at the same -90 and produce no update to check.
    Burst({Datagram(key++).Section(kInputToken, c.kind, 0, {0x40})});
    subscriber.updates.clear();
    Burst({Datagram(key++).Section(kInputToken, c.kind, 0, {c.byte})});
    ASSERT_EQ(1u, subscriber.updates.size()) << int(c.byte);
    EXPECT_EQ(FloatValue(c.level), subscriber.updates[0].value) << int(c.byte);
  }
}

TEST_F(UDPGatewayTest, ASectionReachesOnlyTheSubscribedIndicesItCovers) {
  Subscribe({10, 20});
  // Eight bytes from index 8 cover 8 to 15, so index 20 gets nothing. Index 10 takes the byte at
  // offset 2, 0x7A or 122, and 122 - 127 = -5.
  Burst({Datagram(1).Section(kInputToken, kMeterToken, 8, {0, 1, 0x7A, 3, 4, 5, 6, 7})});
  ASSERT_EQ(1u, subscriber.updates.size());
  EXPECT_EQ(InputMeter(10), subscriber.updates[0].address);
  EXPECT_EQ(-5.0f, subscriber.updates[0].value.GetFloat());
  // An unchanged level notifies nobody.
  Burst({Datagram(1).Section(kInputToken, kMeterToken, 8, {0, 1, 0x7A, 3, 4, 5, 6, 7})});
  EXPECT_EQ(1u, subscriber.updates.size());
}

TEST_F(UDPGatewayTest, IndexArithmeticNearTheEndsOfSixteenBitsStaysInRange) {
  Subscribe({3, 511});
  std::vector<uint8> bytes(20, 0x7F);
  bytes[8] = 0x70;
  // The section would end at 32760 + 20 = 32780, past the int16 maximum of 32767. An end wrapped
  // to a negative number must not make indices 3 or 511 look covered.
  Burst({Datagram(1).Section(kInputToken, kMeterToken, 32760, std::vector<uint8>(20, 0x70))});
  EXPECT_TRUE(subscriber.updates.empty());
  // A negative first index is legal input: the section covers -5 to 14, and index 3 takes the byte
  // at offset 3 - (-5) = 8. That byte alone is 0x70, giving 112 - 127 = -15, so an offset wrong by
  // one would read 0 instead.
  Burst({Datagram(2).Section(kInputToken, kMeterToken, -5, bytes)});
  ASSERT_EQ(1u, subscriber.updates.size());
  EXPECT_EQ(InputMeter(3), subscriber.updates[0].address);
  EXPECT_EQ(-15.0f, subscriber.updates[0].value.GetFloat());
}

TEST_F(UDPGatewayTest, TruncatedSectionsAreLoggedAndDecodedAsFarAsTheyGo) {
  ScopedLogCatcher log;
  Subscribe({0, 11, 12});
  // The header claims 20 bytes but 12 follow, so only indices 0 to 11 have data. Index 11 is the
  // last to be delivered and 12 the first to be left alone.
  Burst({Datagram(1).Section(kInputToken, kMeterToken, 0, std::vector<uint8>(12, 0x7F), 20)});
  EXPECT_TRUE(log.Saw("Truncated section payload!  Expected 20 bytes, have 12 bytes!"));
  EXPECT_EQ(0.0f, LevelOf(InputMeter(11)));
  EXPECT_EQ(999.0f, LevelOf(InputMeter(12)));
  Burst({Datagram(2).Raw({1, 2, 3})});
  EXPECT_TRUE(log.Saw("Truncated section header, 3 bytes present, 10 expected!"));
}

TEST_F(UDPGatewayTest, ShortOrForeignDatagramsAreIgnored) {
  Subscribe({0});
  // Exactly five bytes, one too few: a datagram needs more than five even when it starts with "MT"
  // and has its key byte. Ignoring it still returns 0, as the status does not report rejected
  // datagrams.
  const uint8 shortOne[] = {'M', 'T', 0, 0, 1};
  ASSERT_EQ(0, gateway.BroadcastUDPPacketReceived(korvel::GetByteBufferFromPool(5, shortOne)));
  std::vector<uint8> foreign = Datagram(1).Section(kInputToken, kMeterToken, 0, {0x7F}).Bytes();
  foreign[0] = 'X';
  ASSERT_EQ(0, gateway.BroadcastUDPPacketReceived(korvel::GetByteBufferFromPool(
                   static_cast<uint32>(foreign.size()), foreign.data())));
  ASSERT_EQ(0, gateway.BroadcastUDPPacketReceived(korvel::ByteBufferRef()));
  EXPECT_TRUE(subscriber.updates.empty());
}

TEST_F(UDPGatewayTest, IndicesAboveFiveHundredElevenAreRefused) {
  // A block has 512 slots, so 511 is the last index accepted. The walk below also shows that the
  // refused 512 left no link behind.
  EXPECT_EQ(-1, gateway.AddMixerSubscription(ListAddressSet(InputMeter(512)), &subscriber));
  EXPECT_EQ(0, gateway.AddMixerSubscription(ListAddressSet(InputMeter(511)), &subscriber));
  EXPECT_EQ((std::vector<int32>{511}), Walk());
}

TEST_F(UDPGatewayTest, UnsubscribingLowestHighestAndMiddleKeepsTheWalkInOrder) {
  // Added out of order to exercise linking into an empty block, below the lowest, above the
  // highest and twice in between.
  Subscribe({12, 3, 30, 7, 20});
  EXPECT_EQ((std::vector<int32>{3, 7, 12, 20, 30}), Walk());
  // Removes the lowest, then the highest, then 12, which by that time sits between 7 and 20, so
  // each way of unlinking is covered.
  for (int16 i : {3, 30, 12}) {
    ASSERT_EQ(0, gateway.RemoveMixerSubscription(ListAddressSet(InputMeter(i)), &subscriber));
  }
  EXPECT_EQ((std::vector<int32>{7, 20}), Walk());
  ASSERT_EQ(0, gateway.RemoveAllMixerSubscriptions(&subscriber));
  // A block that loses its last subscription is dropped from the gateway rather than kept empty.
  EXPECT_EQ(0u, gateway.GetNumBlocks());
}

// Unsubscribes drop (when set) on receiving trigger's value, the way a widget that hides
// another meter on an update would.
class DroppingSubscriber : public RecordingSubscriber {
 public:
  using RecordingSubscriber::RecordingSubscriber;
  // Runs inside the gateway's delivery of a section, so the unsubscribe changes the block's links
  // while the gateway is still walking them.
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override {
    RecordingSubscriber::ControlPointValueUpdated(address, value);
    if (address == trigger) {
      for (const auto& d : drop) {
        EXPECT_EQ(0, GetMixerGateway()->RemoveMixerSubscription(ListAddressSet(d), this));
      }
    }
  }
  ControlPointAddress trigger;
  std::vector<ControlPointAddress> drop;
};

TEST_F(UDPGatewayTest, ACallbackThatUnsubscribesTheNextIndicesLeavesTheHigherOnesTheirValues) {
  struct Case {
    // Index 3 is always reached, because its own update triggers the drops. The cases then remove
    // the next index, the current and the next, the next two, and all the rest; an index dropped
    // before its turn must get no value, and a later one that is still subscribed must not be
    // skipped.
    std::vector<int16> drop;
    std::vector<int16> reached;
  } cases[] = {{{7}, {3, 12, 20}}, {{3, 7}, {3, 12, 20}}, {{7, 12}, {3, 20}}, {{7, 12, 20}, {3}}};
  uint8 key = 0;
  for (const Case& c : cases) {
    DroppingSubscriber dropper(&gateway);
    ListAddressSet set;
    for (int16 i : {3, 7, 12, 20}) ASSERT_EQ(0, set.AddAddress(InputMeter(i)));
    ASSERT_EQ(0, gateway.AddMixerSubscription(set, &dropper));
    dropper.trigger = InputMeter(3);
    for (int16 i : c.drop) dropper.drop.push_back(InputMeter(i));
    ScopedLogCatcher log;
    // 24 bytes cover indices 0 to 23 and thus all four subscriptions.
    Burst({Datagram(key++).Section(kInputToken, kMeterToken, 0, std::vector<uint8>(24, 0x70))});
    EXPECT_FALSE(log.Saw("unexpected NULL CallbackRecord"));
    std::vector<int16> reached;
    for (const auto& u : dropper.updates) reached.push_back(u.address.GetSlot(2));
    EXPECT_EQ(c.reached, reached) << c.drop.size();
    ASSERT_EQ(0, gateway.RemoveAllMixerSubscriptions(&dropper));
  }
}

TEST_F(UDPGatewayTest, UnregisteredSubscribersAndWritesAreRefused) {
  ScopedLogCatcher log;
  // Built without a gateway, so it is not registered with this one, which refuses both its
  // subscribe and its remove-all with -1.
  RecordingSubscriber stranger(nullptr);
  EXPECT_EQ(-1, gateway.AddMixerSubscription(ListAddressSet(InputMeter(1)), &stranger));
  EXPECT_TRUE(log.Saw("SetMixerSubscription(1) from a subscriber"));
  EXPECT_EQ(-1, gateway.RemoveAllMixerSubscriptions(&stranger));
  SingleValueSet value(FloatValue(0.0f));
  // The gateway only receives, so a write fails whatever its arguments are.
  EXPECT_EQ(-1, gateway.SetControlPointValues(ListAddressSet(InputMeter(1)), value, nullptr, 0));
  EXPECT_TRUE(gateway.IsConnected());
}

// Hands out socket objects without sockets and counts them.
class CountingProvider : public IBroadcastUDPSocketProvider {
 public:
  BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway*, uint32) override {
    made++;
    if (refuse) return BroadcastUDPSocketObjectRef();
    return BroadcastUDPSocketObjectRef(new IBroadcastUDPSocketObject);
  }
  int made = 0;
  bool refuse = false;
};

TEST(UDPBroadcastMeteringRegistry, AGatewayWithoutSubscribersGoesWithTheNextFlush) {
  CountingProvider provider;
  const uint32 source = 0x0A000001;
  UDPBroadcastUpdateGateway* first = GetUDPBroadcastMeteringReceptionGateway(source, &provider);
  ASSERT_NE(nullptr, first);
  // A second request for the same source must find the registered gateway and not ask the provider
  // again.
  EXPECT_EQ(first, GetUDPBroadcastMeteringReceptionGateway(source, &provider));
  EXPECT_EQ(1, provider.made);
  // No subscriber was registered, so the registry lets the gateway go and first must not be used
  // from here on. The count of socket objects made, not a comparison of pointers, proves the
  // replacement, since a new gateway may land at the old address.
  FlushUnusedUDPBroadcastMeteringReceptionGateways();
  EXPECT_NE(nullptr, GetUDPBroadcastMeteringReceptionGateway(source, &provider));
  EXPECT_EQ(2, provider.made);
  // Empties the registry first; otherwise the next request would return the existing gateway
  // without reaching the refusing provider.
  FlushUnusedUDPBroadcastMeteringReceptionGateways();
  provider.refuse = true;
  EXPECT_EQ(nullptr, GetUDPBroadcastMeteringReceptionGateway(source, &provider));
}

TEST(UDPBroadcastMeteringRouting, MeterAddressesMoveBetweenTheUDPGatewayAndUpstream) {
  CountingProvider provider;
  const uint32 source = 0x0A000002;
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  EXPECT_EQ(0, gateway.SetUDPBroadcastMeteringSource(source, &provider));
  EXPECT_EQ(source, gateway.GetUDPBroadcastMeteringSource());
  // Setting the source already in force returns the source itself as status, so a non-zero result
  // here does not mean failure.
  EXPECT_EQ(static_cast<status_t>(source),
            gateway.SetUDPBroadcastMeteringSource(source, &provider));
  {
    RecordingSubscriber widget(&gateway);
    // One set with both kinds of address: the fader must go upstream alone, while the meter
    // becomes a block in the UDP gateway.
    ListAddressSet both(InputMeter(4), Fader(4));
    ASSERT_EQ(0, gateway.AddMixerSubscription(both, &widget));
    ASSERT_EQ(1u, transmitter.sent.size());
    EXPECT_EQ((std::vector<ControlPointAddress>{Fader(4)}), AddressesOf(*transmitter.sent[0]));
    UDPBroadcastUpdateGateway* udp = GetUDPBroadcastMeteringReceptionGateway(source, &provider);
    ASSERT_NE(nullptr, udp);
    ASSERT_NE(nullptr, udp->GetBlock(InputMeter(0)));

    ASSERT_EQ(0, udp->BroadcastUDPPacketReceived(
                     Datagram(1).Section(kInputToken, kMeterToken, 4, {0x7F}).Buffer()));
    // The datagram was queued on the UDP gateway directly, and the null goes in through the
    // complete gateway. The update that follows shows that the call is passed on to the same UDP
    // gateway.
    ASSERT_EQ(0, gateway.UDPBroadcastPacketReceived(korvel::ByteBufferRef()));
    ASSERT_EQ(1u, widget.updates.size());
    EXPECT_EQ(FloatValue(0.0f), widget.updates[0].value);

    widget.updates.clear();
    transmitter.sent.clear();
    // Source 0 turns UDP metering off: the widget's meter is blanked with an unset value and its
    // subscription is sent upstream. The registry drops the reception gateway with it, so udp must
    // not be used afterwards.
    EXPECT_EQ(0, gateway.SetUDPBroadcastMeteringSource(0, &provider));
    EXPECT_EQ(0u, gateway.GetUDPBroadcastMeteringSource());
    ASSERT_EQ(1u, widget.updates.size());
    EXPECT_EQ(CPV_TYPE_UNSET, widget.updates[0].value.GetType());
    ASSERT_EQ(1u, transmitter.sent.size());
    EXPECT_EQ(MIXER_COMMAND_ADD_SUBSCRIPTION, transmitter.sent[0]->what);
    EXPECT_EQ((std::vector<ControlPointAddress>{InputMeter(4)}), AddressesOf(*transmitter.sent[0]));
    // With no UDP gateway in use there is nothing to pass the packet to, hence -1.
    EXPECT_EQ(-1, gateway.UDPBroadcastPacketReceived(korvel::ByteBufferRef()));
  }
  gateway.GatewayShutdown();
  // The unused reception gateway went with the switch: a new request makes a new one.
  const int made = provider.made;
  EXPECT_NE(nullptr, GetUDPBroadcastMeteringReceptionGateway(source, &provider));
  EXPECT_EQ(made + 1, provider.made);
  FlushUnusedUDPBroadcastMeteringReceptionGateways();
}

TEST(UDPBroadcastMeteringRouting, SwitchingSourcesBlanksAndMovesTheMeterSubscriptions) {
  CountingProvider provider;
  const uint32 first = 0x0A000003, second = 0x0A000004;
  RecordingTransmitter transmitter;
  CompleteControlPointValueUpdateGateway gateway(nullptr, &transmitter, kMixerLinkTag, 100);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  ASSERT_EQ(0, gateway.SetUDPBroadcastMeteringSource(first, &provider));
  {
    RecordingSubscriber widget(&gateway);
    ASSERT_EQ(0, gateway.AddMixerSubscription(ListAddressSet(InputMeter(1)), &widget));
    UDPBroadcastUpdateGateway* a = GetUDPBroadcastMeteringReceptionGateway(first, &provider);
    ASSERT_EQ(0, a->BroadcastUDPPacketReceived(
                     Datagram(1).Section(kInputToken, kMeterToken, 1, {0x7F}).Buffer()));
    ASSERT_EQ(0, a->BroadcastUDPPacketReceived(korvel::ByteBufferRef()));
    ASSERT_EQ(1u, widget.updates.size());

    // Moves from one UDP source straight to another. The old level is blanked, since it came from
    // the first source, and the subscription is made again on the second gateway; nothing goes to
    // the transmitter, as the meter never falls back to upstream.
    ASSERT_EQ(0, gateway.SetUDPBroadcastMeteringSource(second, &provider));
    EXPECT_EQ(second, gateway.GetUDPBroadcastMeteringSource());
    ASSERT_GE(widget.updates.size(), 2u);
    EXPECT_EQ(CPV_TYPE_UNSET, widget.updates.back().value.GetType());
    UDPBroadcastUpdateGateway* b = GetUDPBroadcastMeteringReceptionGateway(second, &provider);
    ASSERT_NE(nullptr, b->GetBlock(InputMeter(0)));
    EXPECT_TRUE(transmitter.sent.empty());
  }
  gateway.GatewayShutdown();
  // Leaves the second source, so that the test does not end with its reception gateway still in
  // use.
  ASSERT_EQ(0, gateway.SetUDPBroadcastMeteringSource(0, &provider));
}

// Makes real sockets on a port the system chooses and remembers the last.
class SocketProvider : public IBroadcastUDPSocketProvider {
 public:
  BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway* gateway,
                                                    uint32 source) override {
    // Port 0 lets the system choose, which avoids a clash with a port already taken on the
    // machine; the chosen one is stored so that the test knows where to send.
    const int sock = IBroadcastUDPSocketObject::CreateUDPBroadcastReceiveSocket(source, 0, &port);
    if (sock < 0) return BroadcastUDPSocketObjectRef();
    // The new object takes over the descriptor and closes it when destroyed. The returned
    // reference owns the object; the plain pointer kept here is good only while the gateway holds
    // that reference.
    object = new PosixBroadcastUDPSocketObject(sock, source, gateway);
    return BroadcastUDPSocketObjectRef(object);
  }
  uint16 port = 0;
  PosixBroadcastUDPSocketObject* object = nullptr;
};

TEST(UDPBroadcastMeteringSocket, DatagramsFromTheSourceArriveAndOthersAreDropped) {
  SocketProvider provider;
  const uint32 source = korvel::KORVEL_LOOPBACK_IP;
  UDPBroadcastUpdateGateway* udp = GetUDPBroadcastMeteringReceptionGateway(source, &provider);
  ASSERT_NE(nullptr, udp);
  // Still 0 if the registry had answered with an older gateway for this source and never called
  // this provider.
  ASSERT_NE(0, provider.port);
  {
    RecordingSubscriber widget(udp);
    ASSERT_EQ(0, udp->AddMixerSubscription(ListAddressSet(InputMeter(2)), &widget));
    const int fromSource = testing::UDPSenderFrom(source);
    // 127.0.0.2: another sender on loopback.
    const int fromOther = testing::UDPSenderFrom(0x7F000002);
    ASSERT_GE(fromSource, 0);
    ASSERT_GE(fromOther, 0);
    // The foreign datagram has its own key and another level, so letting it through would show as
    // a second passed datagram and could not be hidden by the newer one replacing it. It is also
    // sent first, to be waiting by the time the right one is read.
    const auto other = Datagram(1).Section(kInputToken, kMeterToken, 2, {0x70}).Bytes();
    const auto mine = Datagram(2).Section(kInputToken, kMeterToken, 2, {0x7F}).Bytes();
    ASSERT_GT(korvel::SendDataUDP(fromOther, other.data(), static_cast<uint32>(other.size()), true,
                                  source, provider.port),
              0);
    ASSERT_GT(korvel::SendDataUDP(fromSource, mine.data(), static_cast<uint32>(mine.size()), true,
                                  source, provider.port),
              0);
    uint32 passed = 0;
    // The socket does not block and delivery may lag behind the send, so the test polls, giving up
    // after 200 tries. No explicit null is needed, because the receive call ends its own burst.
    for (int tries = 0; tries < 200 && passed == 0; tries++) {
      passed = provider.object->ReceivePendingDatagrams();
      if (passed == 0) (void)korvel::Snooze64(5000);
    }
    EXPECT_EQ(1u, passed);
    ASSERT_EQ(1u, widget.updates.size());
    EXPECT_EQ(FloatValue(0.0f), widget.updates[0].value);
    korvel::CloseSocket(fromSource);
    korvel::CloseSocket(fromOther);
  }
  // The widget is gone with its scope, so the gateway counts as unused; dropping it also destroys
  // the socket object and closes the receiving socket.
  FlushUnusedUDPBroadcastMeteringReceptionGateways();
}

}  // namespace
}  // namespace vexo
