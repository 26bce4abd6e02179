// Tests of the range controls: the laws between a device's values and the mixer's, the time
// averagers, and the point glue of a bus position; on a real server loop with a loopback device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/OSCUserControlsTestSupport.h"

namespace vexo {
namespace {

using namespace testing;
using Averager = OSCUDPSession::RangeOSCUserCommand::TimeAverager;

using RangeControlTest = testing::OSCUserControlsTest;

bool SameValue(const ControlPointValue& expected, const ControlPointValue& got) {
  if (expected.GetType() == CPV_TYPE_FLOAT && got.GetType() == CPV_TYPE_FLOAT) {
    return std::fabs(expected.GetFloat() - got.GetFloat()) < 1e-3f;
  }
  return expected == got;
}

TEST_F(RangeControlTest, DeviceValuesReachTheirPointsThroughBothLaws) {
  ControlPointValue on, off, i37, hello("hello");
  on.SetBool(true);
  off.SetBool(false);
  i37.SetInt32(37);
  struct Case {
    const char* what;
    const char* address;
    const char* deviceRange;
    const char* targetRange;
    int32 kind;
    Bytes arguments;  // type tags and data of the device's message
    ControlPointValue expected;
  };
  const std::vector<Case> cases = {
      {"a float at the top of a decibel law", "Input 1 Level", "", "", CPV_TYPE_FLOAT,
       Concat({Text(",f"), FloatBytes(1.0f)}), FloatCPV(10.0f)},
      {"an integer device range", "Input 2 Level", "0:127", "", CPV_TYPE_INT32,
       Concat({Text(",i"), BE32(127)}), FloatCPV(10.0f)},
      {"a target range in decibels, low end", "Input 3 Level", "", "-20:0", CPV_TYPE_FLOAT,
       Concat({Text(",f"), FloatBytes(0.0f)}), FloatCPV(-20.0f)},
      {"a target range in decibels, high end", "Input 4 Level", "", "-20:0", CPV_TYPE_FLOAT,
       Concat({Text(",f"), FloatBytes(1.0f)}), FloatCPV(0.0f)},
      {"on/off above one half", "Bus 1 Mute", "", "", CPV_TYPE_FLOAT,
       Concat({Text(",f"), FloatBytes(0.7f)}), on},
      {"on/off below one half", "Bus 2 Mute", "", "", CPV_TYPE_FLOAT,
       Concat({Text(",f"), FloatBytes(0.3f)}), off},
      {"category 1 passes integers", "Input 1 Dynamics Type", "0:100", "0:100", CPV_TYPE_INT32,
       Concat({Text(",i"), BE32(37)}), i37},
      {"a PositionPercent point spans 0 to 1", "Bus 1 Trajectory PositionPercent", "", "",
       CPV_TYPE_FLOAT, Concat({Text(",f"), FloatBytes(1.0f)}), FloatCPV(1.0f)},
      {"another point of its category tops at 0.99", "Bus 1 Trajectory Divergence", "", "",
       CPV_TYPE_FLOAT, Concat({Text(",f"), FloatBytes(1.0f)}), FloatCPV(0.99f)},
      {"a string passes unchanged", "Bus 1 Label", "", "", CPV_TYPE_STRING,
       Concat({Text(",s"), Text("hello")}), hello},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "range" + std::to_string(n++);
    const ControlPointAddress target = AddressOf(c.address);
    Watch(target);
    ASSERT_EQ(korvel::B_NO_ERROR,
              MapRange(device, name.c_str(), c.address, c.deviceRange, c.targetRange, c.kind));
    Bytes message = Text("/" + name);
    message.insert(message.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_TRUE(device.Send(message, osc.oscPort));
    const ControlPointValue got = WaitSeen(target);
    EXPECT_TRUE(SameValue(c.expected, got)) << got.ToString().Cstr();
  }
}

TEST_F(RangeControlTest, TheStateGoesBackThroughBothLawsInTheDevicesKind) {
  ASSERT_EQ(korvel::B_NO_ERROR,
            MapRange(device, "knob", "Input 5 Level", "0:127", "-20:0", CPV_TYPE_INT32));
  ASSERT_TRUE(osc.FramesReport({{AddressOf("Input 5 Level"), FloatCPV(0.0f)}}));
  // 0 dB is the top of the target range, so the top of the device's.
  EXPECT_TRUE(HasBytes(device.Receive(), Concat({Text("/knob"), Text(",i"), BE32(127)})));
  ASSERT_TRUE(osc.FramesReport({{AddressOf("Input 5 Level"), FloatCPV(-20.0f)}}));
  EXPECT_TRUE(HasBytes(device.Receive(), Concat({Text("/knob"), Text(",i"), BE32(0)})));
}

TEST_F(RangeControlTest, ASetOfAddressesTakesOneArgumentEachFromTheFirst) {
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "strip:1", "Input 1-3 Level"));
  for (int i = 1; i <= 3; i++) Watch(AddressOf(("Input " + std::to_string(i) + " Level").c_str()));
  ASSERT_TRUE(device.Send(Message("/strip", ",ffff", Concat({FloatBytes(0.0f), FloatBytes(1.0f), FloatBytes(1.0f),
                                                               FloatBytes(1.0f)})),
                          osc.oscPort));
  for (int i = 1; i <= 3; i++) {
    EXPECT_TRUE(SameValue(FloatCPV(10.0f),
                          WaitSeen(AddressOf(("Input " + std::to_string(i) + " Level").c_str()))))
        << i;
  }
  EXPECT_EQ(3u, NumCommandsOf("strip"));
}

TEST_F(RangeControlTest, FailedMappingsLeaveNothingBehind) {
  LogWatch log;
  // A built-in name: the command is refused and its failure reported.
  EXPECT_EQ(korvel::B_ERROR, MapRange(device, "get", "Input 1 Level"));
  EXPECT_TRUE(log.WaitFor("MapRangeControl:  Error, aux function failed to map OSC get to"));
  // A bridge whose address set is empty.
  EXPECT_EQ(korvel::B_ERROR, MapRange(device, "okvin:", "Input 1 Level"));
  EXPECT_TRUE(log.WaitFor("MapRangeControl:  Error, no address for mapping"));
  uint32 clients = 1;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { clients = s.GetNumClients(); }));
  EXPECT_EQ(0u, clients);
  // The commands made for them went with their last reference: the target's reports reach
  // nobody, and the loop keeps serving.
  ASSERT_TRUE(osc.FramesReport({{AddressOf("Input 1 Level"), FloatCPV(-3.0f)}}));
  ASSERT_TRUE(osc.PulseUDP());
  Sync();
}

TEST_F(RangeControlTest, InputAveragingRampsAJumpAndThenStops) {
  const ControlPointAddress target = AddressOf("Bus 1 Trajectory PositionPercent");
  Watch(target);
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "slow", "Bus 1 Trajectory PositionPercent", "",
                                         "", CPV_TYPE_FLOAT, 0, 2000));
  // The point stands at 0; the device then jumps to 1.
  ASSERT_TRUE(osc.FramesReport({{target, FloatCPV(0.0f)}}));
  ASSERT_TRUE(HasBytes(device.Receive(), Concat({Text("/slow"), Text(",f"), FloatBytes(0.0f)})));
  ASSERT_TRUE(device.Send(Message("/slow", ",f", FloatBytes(1.0f)), osc.oscPort));
  // Every value on the way up, until the point reaches 1.
  const uint64 end = korvel::GetRunTime64() + 10000000;
  std::vector<ControlPointValue> seen;
  while (korvel::GetRunTime64() < end) {
    seen = Seen(target);
    if (!seen.empty() && SameValue(FloatCPV(1.0f), seen.back())) break;
    usleep(5000);
  }
  ASSERT_FALSE(seen.empty());
  ASSERT_TRUE(SameValue(FloatCPV(1.0f), seen.back()));
  // A ramp, not a jump: the steps rise one by one.
  EXPECT_GE(seen.size(), 6u);
  for (size_t i = 1; i < seen.size(); i++) {
    EXPECT_GE(seen[i].GetFloat(), seen[i - 1].GetFloat()) << i;
  }
  // The window now holds only the new value: no more callbacks.
  EXPECT_TRUE(osc.WaitOnUDP([&](OSCUDPSession& s) {
    auto* c = dynamic_cast<OSCUDPSession::RangeOSCUserCommand*>(
        s.GetMappedClient(kLoopbackIP, device.port)->GetMethod("slow")->GetCommand(0));
    return c != nullptr && !c->GetInputAverager()->IsChanging() &&
           c->GetInputAverager()->GetNextCallback() == korvel::KORVEL_TIME_NEVER;
  }));
}

TEST_F(RangeControlTest, OutputAveragingRampsTheEcho) {
  const ControlPointAddress target = AddressOf("Bus 2 Trajectory PositionPercent");
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "echo", "Bus 2 Trajectory PositionPercent", "",
                                         "", CPV_TYPE_FLOAT, 2000, 0));
  Watch(target);
  // The device sets the point to 0; then the point jumps to 1.
  ASSERT_TRUE(device.Send(Message("/echo", ",f", FloatBytes(0.0f)), osc.oscPort));
  ASSERT_TRUE(SameValue(FloatCPV(0.0f), WaitSeen(target)));
  ASSERT_TRUE(osc.FramesReport({{target, FloatCPV(1.0f)}}));
  // The echoes climb from 0 to 1 over the window.
  std::vector<float> echoes;
  const Bytes head = Concat({Text("/echo"), Text(",f")});
  for (Bytes d = device.Receive(); !d.empty(); d = device.Receive()) {
    const auto at = std::search(d.begin(), d.end(), head.begin(), head.end());
    ASSERT_NE(d.end(), at);
    ASSERT_GE(d.end() - at, static_cast<long>(head.size() + 4));
    const uint8* p = &*(at + static_cast<long>(head.size()));
    const uint32 bits = (static_cast<uint32>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    float f = 0.0f;
    memcpy(&f, &bits, sizeof(f));
    echoes.push_back(f);
    if (f >= 0.999f) break;
  }
  ASSERT_FALSE(echoes.empty());
  EXPECT_NEAR(1.0f, echoes.back(), 1e-3f);
  EXPECT_GE(echoes.size(), 6u);
  for (size_t i = 1; i < echoes.size(); i++) EXPECT_GE(echoes[i], echoes[i - 1]) << i;
}

TEST_F(RangeControlTest, XAndYOfOneBusPositionSetItsPointOncePerMessage) {
  const ControlPointAddress point(kz::Bus, kz::Position, 0);
  Watch(point);
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "pos", "Bus 1 Position X"));
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "pos:1", "Bus 1 Position Y"));
  struct Case {
    float x, y;
    korvel::Point expected;  // X runs -1000 to 1000, Y 1000 to -1000
  };
  const Case cases[] = {{0.0f, 0.0f, korvel::Point(-1000.0f, 1000.0f)},
                        {1.0f, 0.25f, korvel::Point(1000.0f, 500.0f)},
                        {0.5f, 1.0f, korvel::Point(0.0f, -1000.0f)}};
  size_t count = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(device.Send(Message("/pos", ",ff", Concat({FloatBytes(c.x), FloatBytes(c.y)})),
                            osc.oscPort));
    const ControlPointValue got = WaitSeen(point, ++count);
    ASSERT_EQ(CPV_TYPE_POINT, got.GetType());
    EXPECT_NEAR(c.expected.x(), got.GetPoint().x(), 0.01f);
    EXPECT_NEAR(c.expected.y(), got.GetPoint().y(), 0.01f);
  }
  Sync();
  ASSERT_TRUE(osc.PulseUDP());
  // One point per message, never a half-changed one.
  EXPECT_EQ(count, Seen(point).size());
  uint32 glues = 0;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { glues = s.GetGlues().GetNumItems(); }));
  EXPECT_EQ(1u, glues);

  // The glue goes with the last command joined to it.
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    s.UnmapOSCControl(kLoopbackIP, device.port, "pos");
    glues = s.GetGlues().GetNumItems();
  }));
  EXPECT_EQ(1u, glues);
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    s.UnmapOSCControl(kLoopbackIP, device.port, "pos:1");
    glues = s.GetGlues().GetNumItems();
  }));
  EXPECT_EQ(0u, glues);
}

TEST_F(RangeControlTest, APagedControlFollowsItsPageGroup) {
  const ControlPointAddress paged = AddressOf("Input 17 Level");
  Watch(paged);
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "paged", "Input 1+p1 Level"));
  ControlPointValue two, eight;
  two.SetInt32(2);
  eight.SetInt32(8);
  ASSERT_TRUE(osc.FramesReport(
      {{ControlPointAddress(kz::PageGroup, kz::Position, 0, 0), two},
       {ControlPointAddress(kz::PageGroup, kz::Size, 0, 0), eight}}));
  ASSERT_TRUE(osc.WaitOnUDP([&](OSCUDPSession& s) {
    auto* c = dynamic_cast<OSCUDPSession::RangeOSCUserCommand*>(
        s.GetMappedClient(kLoopbackIP, device.port)->GetMethod("paged")->GetCommand(0));
    return c != nullptr && c->GetSubscribedAddress() == paged;
  }));
  ASSERT_TRUE(device.Send(Message("/paged", ",f", FloatBytes(1.0f)), osc.oscPort));
  EXPECT_TRUE(SameValue(FloatCPV(10.0f), WaitSeen(paged)));
}

TEST(TimeAveragerTest, TheAverageIsTimeWeightedOverItsWindow) {
  Averager a(2000, 0);
  EXPECT_EQ(100000u, a.GetInterval());
  EXPECT_FLOAT_EQ(0.0f, a.ComputeCurrentAverageValue(0.0f, 10000000));
  // Half the window at 0, half at 1.
  EXPECT_FLOAT_EQ(0.0f, a.ComputeCurrentAverageValue(1.0f, 11000000));
  EXPECT_TRUE(a.IsChanging());
  EXPECT_FLOAT_EQ(0.5f, a.ComputeCurrentAverageValue(1.0f, 12000000));
  EXPECT_FLOAT_EQ(0.75f, a.ComputeCurrentAverageValue(1.0f, 12500000));
  // Once the window holds only the new value the average stops moving.
  EXPECT_FLOAT_EQ(1.0f, a.ComputeCurrentAverageValue(1.0f, 13500000));
  EXPECT_FALSE(a.IsChanging());

  // The same value twice at one microsecond keeps one record.
  Averager same(1000, 0);
  (void)same.ComputeCurrentAverageValue(0.5f, 5000);
  (void)same.ComputeCurrentAverageValue(0.5f, 5000);
  EXPECT_EQ(1u, same.GetNumRecords());
  EXPECT_FALSE(same.IsChanging());

  // A reset starts the next average at its value.
  Averager reset(1000, 0);
  reset.Reset(0.25f);
  EXPECT_FLOAT_EQ(0.25f, reset.ComputeCurrentAverageValue(0.25f, 3000000));

  // The interval: from the rate, else a five-hundredth of the window within 100 ms to 1 s.
  EXPECT_EQ(50000u, Averager(2000, 20).GetInterval());
  EXPECT_EQ(400000u, Averager(200000, 0).GetInterval());
  EXPECT_EQ(1000000u, Averager(900000, 0).GetInterval());
}

TEST(TimeAveragerTest, PastTheRecordLimitTheOldestPairsMergeAndTheAverageHolds) {
  // 400 alternating values a millisecond apart in a window that holds them all.
  Averager a(10000, 0);
  double area = 0.0;
  float average = 0.0f;
  for (int i = 0; i < 400; i++) {
    const float x = (i % 2 == 0) ? 0.0f : 1.0f;
    if (i > 0) area += 1000.0 * ((i % 2 == 0) ? 1.0 : 0.0);
    average = a.ComputeCurrentAverageValue(x, 1000000 + static_cast<uint64>(i) * 1000);
    ASSERT_LE(a.GetNumRecords(), 256u) << i;
  }
  // The merges keep the time-weighted area, so the average is that of every value.
  EXPECT_NEAR(area / (399.0 * 1000.0), average, 1e-4);
}

}  // namespace
}  // namespace vexo
