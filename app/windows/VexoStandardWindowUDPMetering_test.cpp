// The console window's UDP metering offscreen: the source that the published metering address
// and "Use UDP Metering" give the mixer gateway, the meter port the window opens for it on a
// test base port, and meter datagrams sent on loopback reaching a meter subscribed on the window.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QAction>
#include <memory>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/gateways/GatewaysTestSupport.h"
#include "app/qtsupport/VexoQtMeteringSocketObject.h"
#include "app/windows/WindowSwitchingTestSupport.h"
#include "korvel/system/PortTestSupport.h"

namespace vexo {
namespace {

using testing::WaitFor;

constexpr uint32 kType = WindowTypeCode('9');
const ControlPointAddress kMeterServer(kz::System, kz::LowLevel, kz::Meter, kz::Server);

// A window that counts how often it hands a metering source to its mixer gateway.
class MeteringWindow : public testing::RecordingWindow {
 public:
  MeteringWindow(const korvel::Queue<korvel::String>& args, uint32 mask)
      : RecordingWindow(kType, args, mask) {}
  void UpdateUDPMeteringSource() override {
    sourceUpdates++;
    RecordingWindow::UpdateUDPMeteringSource();
  }
  int sourceUpdates = 0;
};

VexoStandardWindow* CreateMeteringWindow(const korvel::Queue<korvel::String>& args, uint32 mask) {
  return new MeteringWindow(args, mask);
}

ControlPointValue Text(const char* text) {
  ControlPointValue v;
  v.SetString(korvel::String(text));
  return v;
}

uint16 BoundPort(int sock) {
  sockaddr_in a{};
  socklen_t size = sizeof(a);
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return ntohs(a.sin_port);
}

struct MeteringSetup {
  MeteringSetup() {
    base = korvel::testing::UnusedPortBase({5, 6, 10, 778});
    VexoStandardWindow::SetUDPMeteringBasePort(base);
    w.reset(dynamic_cast<MeteringWindow*>(
        CreateVexoWindow(testing::ConsoleArguments(), kType, kAllWindowTypesMask)));
  }
  ~MeteringSetup() {
    w.reset();
    VexoStandardWindow::SetUDPMeteringBasePort(kUDPBroadcastMeteringBasePort);
  }
  uint32 Source() const {
    return w->GetMixerControlPointGateway()->GetUDPBroadcastMeteringSource();
  }
  void Publish(const ControlPointValue& v) { w->ControlPointValueUpdated(kMeterServer, v); }
  void SetUseUDPMetering(bool on) {
    w->GetMenuAction("Use UDP Metering")->setChecked(on);
    w->ToggleUDPBroadcastEnabled();
  }

  testing::NoHostSetup host;
  testing::ApplicationDeleter deleter;
  testing::ScopedRecordingTypes types{{kType, &CreateMeteringWindow}};
  uint16 base = 0;
  std::unique_ptr<MeteringWindow> w;
};

TEST(VexoStandardWindowUDPMeteringTest, TheMeterPortIsTheBasePlusTheAddressesLowTenBits) {
  if (testing::RunInOwnProcess()) return;
  MeteringSetup s;
  ASSERT_NE(s.base, 0);
  ASSERT_NE(s.w, nullptr);
  EXPECT_EQ(VexoStandardWindow::GetUDPMeteringBasePort(), s.base);
  const struct {
    uint32 source;
    uint16 offset;
  } kCases[] = {{0x0A00000A, 10}, {0x0A00030A, 778}, {0x7F000005, 5}};
  for (const auto& c : kCases) {
    const BroadcastUDPSocketObjectRef object = s.w->CreateUDPSocketObject(nullptr, c.source);
    const VexoQtMeteringSocketObject* o = dynamic_cast<VexoQtMeteringSocketObject*>(object());
    ASSERT_NE(o, nullptr) << c.offset;
    EXPECT_EQ(o->GetSourceAddress(), c.source);
    EXPECT_EQ(BoundPort(o->GetSocket()), s.base + c.offset);
  }
  // A port already taken (here without port sharing) gives no socket object.
  const int taken = korvel::CreateUDPSocket();
  ASSERT_EQ(korvel::BindUDPSocket(taken, static_cast<uint16>(s.base + 6)), korvel::B_NO_ERROR);
  EXPECT_FALSE(s.w->CreateUDPSocketObject(nullptr, 0x7F000006).IsValid());
  korvel::CloseSocket(taken);
}

TEST(VexoStandardWindowUDPMeteringTest, MetersFollowThePublishedAddressWhileUDPMeteringIsOn) {
  if (testing::RunInOwnProcess()) return;
  MeteringSetup s;
  ASSERT_NE(s.base, 0);
  ASSERT_NE(s.w, nullptr);
  s.w->show();
  CompleteControlPointValueUpdateGateway* mixer = s.w->GetMixerControlPointGateway();
  testing::RecordingSubscriber meter(mixer);
  ASSERT_EQ(mixer->AddMixerSubscription(SingleAddressSet(testing::InputMeter(2)), &meter),
            korvel::B_NO_ERROR);
  EXPECT_EQ(s.Source(), 0u);
  const int before = s.w->sourceUpdates;

  // The mixer server publishes its address and netmask: the window listens there.
  s.Publish(Text("127.0.0.5:255.255.255.0"));
  EXPECT_EQ(s.Source(), 0x7F000005u);
  EXPECT_STREQ(s.w->GetMeteringBroadcastAddress().Cstr(), "127.0.0.5:255.255.255.0");
  s.Publish(Text("127.0.0.5:255.255.255.0"));
  EXPECT_EQ(s.w->sourceUpdates, before + 1);  // the same text again changes nothing

  // Datagrams from the source reach the meter; from another loopback address they do not.
  // (Another key, so that a datagram that got through would be decoded beside the newest.)
  const auto send = [&](uint32 from, uint8 byte, uint8 key = 1) {
    const int sock = testing::UDPSenderFrom(from);
    testing::MeterDatagram d(key);
    d.Section(testing::kInputToken, kMeterToken, 2, {byte});
    const int32 sent =
        korvel::SendDataUDP(sock, d.Bytes().data(), static_cast<uint32>(d.Bytes().size()), true,
                            korvel::KORVEL_LOOPBACK_IP, static_cast<uint16>(s.base + 5));
    korvel::CloseSocket(sock);
    return sent > 0;
  };
  const auto levels = [&] {
    std::vector<float> out;
    for (const auto& u : meter.updates) {
      if (u.address == testing::InputMeter(2)) out.push_back(u.value.GetFloat());
    }
    return out;
  };
  meter.updates.clear();
  ASSERT_TRUE(send(0x7F000006, 0x70, 2));
  ASSERT_TRUE(send(0x7F000005, 0x7F));
  ASSERT_TRUE(WaitFor([&] { return !levels().empty(); }));
  EXPECT_EQ(levels(), std::vector<float>{0.0f});

  // Unchecked: off at once, although the address is known; checked again: the stored address.
  s.SetUseUDPMetering(false);
  EXPECT_EQ(s.Source(), 0u);
  EXPECT_FALSE(s.w->IsPreferenceChecked("Use UDP Metering"));
  s.SetUseUDPMetering(true);
  EXPECT_EQ(s.Source(), 0x7F000005u);
  meter.updates.clear();
  ASSERT_TRUE(send(0x7F000005, 0x70));
  ASSERT_TRUE(WaitFor([&] { return !levels().empty(); }));
  EXPECT_EQ(levels(), std::vector<float>{-15.0f});

  // A value that is no text turns metering off; a mixer-link disconnect too, until the address
  // is published again.
  ControlPointValue number;
  number.SetInt32(0x7F000005);
  s.Publish(number);
  EXPECT_EQ(s.Source(), 0u);
  s.Publish(Text("127.0.0.5"));
  EXPECT_EQ(s.Source(), 0x7F000005u);
  s.w->DisconnectFromServers();
  EXPECT_EQ(s.Source(), 0u);
  EXPECT_STREQ(s.w->GetMeteringBroadcastAddress().Cstr(), "");
  s.Publish(Text("127.0.0.5"));
  EXPECT_EQ(s.Source(), 0x7F000005u);

  // A source whose port is taken gets no socket: no UDP values, and the window goes on.
  const int taken = korvel::CreateUDPSocket();
  ASSERT_EQ(korvel::BindUDPSocket(taken, static_cast<uint16>(s.base + 6)), korvel::B_NO_ERROR);
  s.Publish(Text("127.0.0.6"));
  EXPECT_EQ(s.Source(), 0u);
  korvel::CloseSocket(taken);
  s.Publish(Text("127.0.0.5"));
  EXPECT_EQ(s.Source(), 0x7F000005u);
  meter.updates.clear();
  ASSERT_TRUE(send(0x7F000005, 0x7E));
  ASSERT_TRUE(WaitFor([&] { return !levels().empty(); }));
  EXPECT_EQ(levels(), std::vector<float>{-1.0f});
  meter.SetMixerGateway(nullptr, false);
}

}  // namespace
}  // namespace vexo
