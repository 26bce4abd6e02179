// Tests of mixerd's reception of the frames' UDP meter broadcast: the follower of the meter
// source address, and the metering sockets of the frame session, over real loopback UDP with the
// frame session on a real socket that stands for the hub link.
#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/BroadcastAddressNotifier.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "app/mixerd/TQUDPBroadcastSession.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::Bytes;
using testing::FrameSessionServer;
using testing::FreeMeterBase;
using testing::InputMeter;
using testing::MeterServerCorrection;
using testing::MixerTestClient;
using testing::RecordingFrameSession;
using testing::UDPPortIsFree;

// Hands out socket objects that hold nothing and remembers the sources asked for.
class FakeProvider : public IBroadcastUDPSocketProvider {
 public:
  BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway*,
                                                    uint32 source) override {
    asked.push_back(source);
    // The object is the bare interface class, so no port is opened and the test watches only how
    // addresses are handled.
    return BroadcastUDPSocketObjectRef(new IBroadcastUDPSocketObject);
  }
  std::vector<uint32> asked;
};

ControlPointValue Text(const char* text) {
  ControlPointValue v;
  v.SetString(text);
  return v;
}

// The cases run in order against one gateway, so each expected source depends on the rows before
// it. The two rows with a foreign address expect 0x0A000005 because the first row set it, and
// "back on" starts from the 0 that the number left.
TEST(BroadcastAddressNotifier, OnlyTheMeterServerAddressMovesTheMeteringSource) {
  BasicControlPointValueUpdateGateway gateway(nullptr, ControlPointValueUpdateGatewayRef());
  FakeProvider provider;
  {
    BroadcastAddressNotifier notifier(&gateway, &provider);
    // Constructing the notifier is enough to subscribe: the gateway has a record for the address
    // before any value has come in.
    EXPECT_NE(nullptr, gateway.GetSubscribedLocalValue(GetMeterServerAddress()));
    const ControlPointAddress server = GetMeterServerAddress();
    ControlPointAddress indexed = server;
    // This address differs from the meter server's in slot 4 alone, which shows that a match in
    // the other slots is not enough to move the source.
    indexed.SetSlot(4, 1);
    const struct {
      const char* what;
      ControlPointAddress address;
      ControlPointValue value;
      uint32 source;  // the gateway's source afterwards
    } cases[] = {
        {"a dotted address", server, Text("10.0.0.5"), 0x0A000005},
        {"another address of the System category", indexed, Text("10.0.4.1"), 0x0A000005},
        {"a fader", InputMeter(2), Text("10.0.4.1"), 0x0A000005},
        {"the frames' corrected form with a netmask", server, Text("10.0.4.1:255.255.0.0"),
         0x0A000401},
        {"a number is no address", server, MakeInt32Value(0x0A000005), 0},
        {"back on", server, Text("127.0.0.5"), 0x7F000005},
        {"text that is no address", server, Text("meters"), 0},
    };
    for (const auto& c : cases) {
      notifier.ControlPointValueUpdated(c.address, c.value);
      EXPECT_EQ(c.source, gateway.GetUDPBroadcastMeteringSource()) << c.what;
    }
    // Seven updates lead to three requests: the two foreign addresses are ignored, and a source of
    // 0 switches metering off without asking the provider for a socket.
    EXPECT_EQ(std::vector<uint32>({0x0A000005, 0x0A000401, 0x7F000005}), provider.asked);
  }
  // The last case already left the source at 0, and the end of the notifier keeps it there. The
  // inner block makes the notifier go before the gateway and the provider it points to.
  EXPECT_EQ(0u, gateway.GetUDPBroadcastMeteringSource());
}

TEST(MeteringPort, TheBaseAddsTheLowTenBitsOfTheSource) {
  const struct {
    uint16 base;
    uint32 source;
    // Signed and wider than a port number, so that -1 can report a sum past 65535. For example,
    // 0xC0A801FF has the low ten bits 0x1FF = 511, giving 24511, while 65000 + 1023 = 66023 gives
    // -1. A base of 0 stays 0 and the source is not added.
    int32 port;
  } cases[] = {
      {24000, 0x0A000005, 24005},  // 10.0.0.5
      {24000, 0x0A000401, 24001},  // 10.0.4.1
      {24000, 0xC0A801FF, 24511},  // 192.168.1.255
      {0, 0x0A000005, 0},          // the system chooses
      {65000, 0x0A0003FF, -1},     // beyond the last port
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.port, GetMeteringPortFor(c.base, c.source)) << c.base << " " << c.source;
  }
}

class MeteringTest : public ::testing::Test {
 protected:
  bool DeliversLevel(uint32 sender, uint16 port, uint8 byte, float level) {
    return testing::DeliversMeterLevel(client, InputMeter(2), sender, port, byte, level);
  }
  // The predicate runs against the session through WaitOnSession, and the port is captured by
  // value so that it does not depend on this call's parameter.
  bool MeterPortIs(uint16 port) {
    return frames.WaitOnSession(
        [port](RecordingFrameSession& s) { return s.GetMeterPort() == port; });
  }

  // Declared before the client, so the client is destroyed first, while the server it is connected
  // to still exists.
  FrameSessionServer frames;
  MixerTestClient client;
};

TEST_F(MeteringTest, TheMeterSourceOpensItsPortAndAMovedSourceMovesIt) {
  // The offsets 1 and 5 are the low ten bits of the two sources used below, so both base + 1 and
  // base + 5 are needed. A result of 0 means that no base was found.
  const uint16 base = FreeMeterBase({1, 5});
  ASSERT_NE(0, base);
  ASSERT_TRUE(frames.Start());
  // Set before any meter source arrives, because the port of a source is counted from the base
  // when its socket is made.
  ASSERT_TRUE(frames.OnSession([base](RecordingFrameSession& s) { s.SetMeterBasePort(base); }));
  ASSERT_TRUE(frames.Connect(client));
  const SingleAddressSet meter(InputMeter(2));
  ASSERT_TRUE(client.Send(testing::Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &meter)));
  ASSERT_TRUE(client.Sync());
  // Watching starts before the correction is sent, so the line logged for the first source cannot
  // be missed.
  testing::LogWatch log;

  // 127.0.0.5 stands for 10.0.0.5: the low ten bits of both are 5.
  ASSERT_TRUE(frames.FromHub(MeterServerCorrection(0x7F000005)));
  ASSERT_TRUE(MeterPortIs(static_cast<uint16>(base + 5)));
  EXPECT_TRUE(log.WaitFor("receiving the UDP meter broadcast of 127.0.0.5 on UDP port " +
                          std::to_string(base + 5)));
  EXPECT_TRUE(DeliversLevel(0x7F000005, static_cast<uint16>(base + 5), 0x7F, 0.0f));
  EXPECT_EQ(1, frames.server.CountSessions<TQUDPBroadcastSession>());

  // 127.0.4.1 (like 10.0.4.1) has the low ten bits 1: the old socket closes.
  ASSERT_TRUE(frames.FromHub(MeterServerCorrection(0x7F000401)));
  ASSERT_TRUE(MeterPortIs(static_cast<uint16>(base + 1)));
  // The byte 0x70 is 15 below the 0x7F sent earlier, and the expected level is 15 lower as well:
  // -15.0 instead of 0.0.
  EXPECT_TRUE(DeliversLevel(0x7F000401, static_cast<uint16>(base + 1), 0x70, -15.0f));
  // The old port is polled, since the server closes the socket in its own time and not within the
  // call that sent the correction.
  EXPECT_TRUE(korvel::testing::WaitFor([&] { return UDPPortIsFree(static_cast<uint16>(base + 5)); },
                                       500, 10));
  // Still one session: the new source replaced the old socket session and did not add a second
  // one.
  EXPECT_EQ(1, frames.server.CountSessions<TQUDPBroadcastSession>());

  // Address 0 switches UDP metering off: the session ends and the meter goes back to the frames.
  ASSERT_TRUE(frames.FromHub(MeterServerCorrection(0)));
  EXPECT_TRUE(korvel::testing::WaitFor(
      [&] { return frames.server.CountSessions<TQUDPBroadcastSession>() == 0; }, 500, 10));
  EXPECT_TRUE(korvel::testing::WaitFor([&] { return UDPPortIsFree(static_cast<uint16>(base + 1)); },
                                       500, 10));
}

TEST_F(MeteringTest, APortThatCannotBeHadLeavesMeteringOffAndTheServerServing) {
  ASSERT_TRUE(frames.Start());
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.SetMeterBasePort(65000); }));
  testing::LogWatch log;
  // 127.0.3.255: 65000 + 1023 is no port.
  ASSERT_TRUE(frames.FromHub(MeterServerCorrection(0x7F0003FF)));
  EXPECT_TRUE(log.WaitFor("No UDP metering port for 127.0.3.255 (base port 65000)!"));
  EXPECT_EQ(0, frames.server.CountSessions<TQUDPBroadcastSession>());
  // The client connects only after the port has failed, so the connection itself shows that the
  // server still accepts and answers.
  ASSERT_TRUE(frames.Connect(client));
  EXPECT_TRUE(client.Sync());
}

TEST(MixerSessionMetering, OnlyOptionBitSevenFollowsTheMeterSource) {
  const struct {
    uint32 options;
    // The two words differ only in 0x80, which is bit 7: 0xC7 has it and 0x47 does not.
    bool follows;
  } cases[] = {{0xFFFFFFC7, true}, {0xFFFFFF47, false}};
  for (const auto& c : cases) {
    FrameSessionServer frames;
    ASSERT_TRUE(frames.Start(c.options));
    bool notifier = false;
    bool subscribed = false;
    // The results are copied into locals and checked outside, so the session is touched only
    // inside OnSession. Without the bit there is neither a notifier nor a subscription to the
    // meter server address.
    ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
      notifier = (s.GetBroadcastAddressNotifier() != nullptr);
      subscribed =
          (s.GetClientGateway().GetSubscribedLocalValue(GetMeterServerAddress()) != nullptr);
    }));
    EXPECT_EQ(c.follows, notifier) << std::hex << c.options;
    EXPECT_EQ(c.follows, subscribed) << std::hex << c.options;
  }
}

}  // namespace
}  // namespace vexo
