// The GUI-thread meter socket on loopback: datagrams from the source reach the gateway's
// subscribers, by the socket's own readiness and by direct passes; other senders are dropped.
#include "app/qtsupport/VexoQtMeteringSocketObject.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <cerrno>
#include <vector>

#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"

namespace vexo {
namespace {

using testing::InputMeter;
using testing::MeterDatagram;

constexpr uint32 kSource = 0x7F000005;  // 127.0.0.5
constexpr uint32 kOther = 0x7F000006;

struct Fixture {
  Fixture() : gateway(new UDPBroadcastUpdateGateway(kSource)), subscriber(gateway()) {
    sock = IBroadcastUDPSocketObject::CreateUDPBroadcastReceiveSocket(kSource, 0, &port);
    if (sock >= 0) {
      object = new VexoQtMeteringSocketObject(kSource, sock, gateway());
      gateway->SetSocketObject(BroadcastUDPSocketObjectRef(object));
    }
    (void)gateway->AddMixerSubscription(SingleAddressSet(InputMeter(2)), &subscriber);
  }
  ~Fixture() {
    subscriber.SetMixerGateway(nullptr, false);
    gateway->SetSocketObject(BroadcastUDPSocketObjectRef());
  }
  // Send: one level datagram for meter 2 from sender.
  bool Send(uint32 sender, uint8 byte, uint32 padding = 0) {
    const int from = testing::UDPSenderFrom(sender);
    MeterDatagram d(1);
    d.Section(testing::kInputToken, kMeterToken, 2, {byte});
    if (padding > 0) d.Raw(std::vector<uint8>(padding, 0));
    const int32 sent =
        korvel::SendDataUDP(from, d.Bytes().data(), static_cast<uint32>(d.Bytes().size()), true,
                            korvel::KORVEL_LOOPBACK_IP, port);
    korvel::CloseSocket(from);
    return sent == static_cast<int32>(d.Bytes().size());
  }
  std::vector<float> Levels() const {
    std::vector<float> levels;
    for (const auto& u : subscriber.updates) levels.push_back(u.value.GetFloat());
    return levels;
  }
  // WaitReadable: the socket holds a datagram (polled without reading it).
  bool WaitReadable() {
    return testing::WaitFor([&] {
      char byte;
      return recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || errno == EMSGSIZE;
    });
  }

  UDPBroadcastUpdateGatewayRef gateway;
  testing::RecordingSubscriber subscriber;
  VexoQtMeteringSocketObject* object = nullptr;
  int sock = -1;
  uint16 port = 0;
};

TEST(VexoQtMeteringSocketObjectTest, DatagramsFromTheSourceReachTheMetersOthersAreDropped) {
  if (testing::RunInOwnProcess()) return;
  int argc = 1;
  char name[] = "meters";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Fixture f;
  ASSERT_NE(f.object, nullptr);
  EXPECT_EQ(f.object->GetSourceAddress(), kSource);

  // By itself, once the event loop runs: the socket's readiness reads it.
  ASSERT_TRUE(f.Send(kSource, 0x7F));
  ASSERT_TRUE(testing::WaitFor([&] { return f.subscriber.updates.size() == 1; }));
  EXPECT_EQ(f.Levels(), std::vector<float>{0.0f});

  // Direct passes (the event loop does not run in between).
  const struct {
    const char* what;
    std::vector<std::pair<uint32, uint8>> datagrams;
    uint32 handed;
    std::vector<float> levels;  // the level the subscriber ends with (none: no update)
  } kPasses[] = {
      {"nothing waiting", {}, 0, {}},
      {"another sender", {{kOther, 0x70}}, 0, {}},
      // A burst: five hand-overs, decoded once at its end (the newest of the key counts).
      {"a burst",
       {{kSource, 0x70},
        {kSource, 0x71},
        {kOther, 0x10},
        {kSource, 0x72},
        {kSource, 0x73},
        {kSource, 0x74}},
       5,
       {-11.0f}},
  };
  for (const auto& p : kPasses) {
    f.subscriber.updates.clear();
    for (const auto& d : p.datagrams) ASSERT_TRUE(f.Send(d.first, d.second)) << p.what;
    if (!p.datagrams.empty()) {
      ASSERT_TRUE(f.WaitReadable()) << p.what;
    }
    // Loopback may hand a burst over in more than one piece: each pass that handed anything
    // over ends with one decode.
    uint32 handed = f.object->ReadReady();
    uint32 decodingPasses = (handed > 0) ? 1 : 0;
    for (int tries = 0; tries < 200 && handed < p.handed; tries++) {
      const uint32 more = f.object->ReadReady();
      handed += more;
      decodingPasses += (more > 0) ? 1 : 0;
    }
    EXPECT_EQ(handed, p.handed) << p.what;
    if (p.levels.empty()) {
      EXPECT_TRUE(f.Levels().empty()) << p.what;
    } else {
      ASSERT_EQ(f.Levels().size(), decodingPasses) << p.what;
      EXPECT_EQ(f.Levels().back(), p.levels.back()) << p.what;
    }
  }

  // A datagram longer than the buffer arrives cut to it and is still handed over.
  f.subscriber.updates.clear();
  ASSERT_TRUE(f.Send(kSource, 0x7E, 3000));
  ASSERT_TRUE(f.WaitReadable());
  EXPECT_EQ(f.object->ReadReady(), 1u);
  EXPECT_EQ(f.Levels(), std::vector<float>{-1.0f});
}

}  // namespace
}  // namespace vexo
