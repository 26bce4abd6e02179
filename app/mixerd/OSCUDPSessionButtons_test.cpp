// Tests of the button controls, the local bridges and the resend of a device's state, and of the
// frames' mapping records that make them; on a real server loop with loopback devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/OSCUserControlsTestSupport.h"

namespace vexo {
namespace {

using namespace testing;

using UserControlTest = testing::OSCUserControlsTest;

ControlPointValue IntCPV(int32 v) {
  ControlPointValue value;
  value.SetInt32(v);
  return value;
}

// The head of a frame's mapping or resend reply for 127.0.0.1 and port: the IP field, then the
// port as three groups.
Bytes DeviceField(uint16 port) {
  // The IP field has three digits for each part of the address, without dots or a closing zero
  // byte.
  const std::string ip = "127000000001";
  Bytes b(ip.begin(), ip.end());
  testing::PutGroups(b, port, 3);
  return b;
}
// Text fields in the mapping records end with a zero byte, so an empty text is that single byte.
Bytes Str(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
// A range record: name, action, point text, device range, its time, target range, its time.
Bytes RangeRecord(const std::string& name, uint8 action, const std::string& points) {
  // Both ranges are left empty and both times zero. A time takes five bytes: four groups and one
  // more byte, which is why a zero follows each PutGroups call.
  Bytes b = Concat({Str(name), Bytes{action}, Str(points), Str("")});
  testing::PutGroups(b, 0, 4);
  b.push_back(0);
  b = Concat({b, Str("")});
  testing::PutGroups(b, 0, 4);
  b.push_back(0);
  return b;
}
// The frames' mapping reply for the device at port: clear code 0, then the records.
Bytes MappingReply(uint16 port, const Bytes& records) {
  // The two zero bytes come before the device field, and the records follow it back to back, with
  // no count or separator between them.
  return testing::HostReply(3, 0x3E, Concat({Bytes{0x00, 0x00}, DeviceField(port), records}));
}

// This is the point that DoRecall writes for kind 1, target 0 and player 0.
const ControlPointAddress kActiveCue(kz::Automation, kz::Active, kz::Cue, kz::ID, 0);

// The recalls of kActiveCue that reached the hub since the last call: the values of their
// blocks. A stop of player 63 sent after them marks the end.
std::vector<int32> RecallsSentToFrames(testing::OSCTransportServer& osc) {
  // The last byte, 0x3F, is player 63, the one named in the /stop message. The tests here recall
  // with player 0, so the marker cannot be mistaken for their traffic.
  const Bytes marker = {0x1F, 0x7E, 0x10, 0x3F, 0x0D, 0x3F};
  EXPECT_TRUE(osc.Send(Message("/stop", ",i", BE32(63))));
  std::vector<int32> out;
  // Payloads other than the marker are searched for value blocks, which start after six header
  // bytes. One that is too short or does not parse is passed over, since other traffic may reach
  // the hub as well.
  for (Bytes b = osc.frames.hub.Next(); !b.empty(); b = osc.frames.hub.Next()) {
    const Bytes p = testing::PayloadOf(b);
    if (p == marker) return out;
    std::vector<testing::ValueBlock> blocks;
    if (p.size() <= 6 || !testing::ReadValueBlocks(p, 6, blocks)) continue;
    for (const testing::ValueBlock& block : blocks) {
      if (block.first == testing::LegacyOf(kActiveCue)) out.push_back(block.value.GetInt32());
    }
  }
  // Reached when the hub has nothing more to give before the marker. The test then fails instead
  // of taking an incomplete list for the whole.
  ADD_FAILURE() << "the marker never reached the hub";
  return out;
}

// Press recalls cue 12 through kind 1 and target 0; release has kind 0, so letting go sends
// nothing. The test counts recalls per message, which shows both the edge detection and which OSC
// types count as pressed.
TEST_F(UserControlTest, AButtonRecallsOncePerPress) {
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    s.MapButtonControl(kLoopbackIP, device.port, "btn", 1, 0, 12, 0, 0, 0, 0);
  }));
  struct Step {
    Bytes message;
    bool recalls;
  };
  // The order of the steps matters, as each starts from the state the one before left. The second
  // 1.0 recalls nothing because the button is still down, and ",N", ",F" and the empty string each
  // release it so that the following step is a new press.
  const Step steps[] = {
      {Message("/btn", ",f", FloatBytes(1.0f)), true},  {Message("/btn", ",f", FloatBytes(1.0f)), false},
      {Message("/btn", ",f", FloatBytes(0.0f)), false}, {Message("/btn", ",f", FloatBytes(1.0f)), true},
      {Message("/btn", ",N"), false},              {Message("/btn", ",T"), true},
      {Message("/btn", ",F"), false},              {Message("/btn", ",i", BE32(7)), true},
      {Message("/btn", ",s", Text("")), false},    {Message("/btn", ",s", Text("go")), true},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(n++);
    ASSERT_TRUE(device.Send(step.message, osc.oscPort));
    // The recall has to be on its way before RecallsSentToFrames sends its marker, or it would be
    // counted in a later step.
    Sync();
    EXPECT_EQ(step.recalls ? std::vector<int32>({12}) : std::vector<int32>(),
              RecallsSentToFrames(osc));
  }
  // A button never writes to its device.
  EXPECT_TRUE(device.Receive(0).empty());
}

// Both edges use kind 2 here. The press asks for subcue 7 (target 1) and the release for cue 9
// (target 0), so the three messages must give subcue, cue, subcue in that order.
TEST_F(UserControlTest, UpdateButtonsAskTheProjectServerOnTheirOwnEdges) {
  MixerTestClient project;
  ASSERT_TRUE(osc.frames.ConnectAsProjectServer(project));
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    s.MapButtonControl(kLoopbackIP, device.port, "upd:1", 2, 1, 7, 2, 0, 9, 0);
  }));
  const char* expected[] = {"vtproj/default/subcues/7", "vtproj/default/cues/9",
                            "vtproj/default/subcues/7"};
  const float presses[] = {1.0f, 0.0f, 1.0f};
  for (int i = 0; i < 3; i++) {
    // The first argument stays 0.0 throughout. Only the second one changes, and it alone drives
    // the button because the name ends in ":1".
    ASSERT_TRUE(device.Send(Message("/upd", ",ff", Concat({FloatBytes(0.0f), FloatBytes(presses[i])})),
                            osc.oscPort));
    korvel::MessageRef msg = project.NextWhat(korvel::FourCC("CueU"));
    ASSERT_TRUE(msg.IsValid()) << i;
    korvel::String path;
    ASSERT_EQ(korvel::B_NO_ERROR, msg()->FindString("!SnKy", path));
    EXPECT_STREQ(expected[i], path.Cstr()) << i;
  }
}

// The local point reports -10, -20 and -30. The first is its state and must not reach the target,
// so exactly two values are expected there.
TEST_F(UserControlTest, AnInputBridgeSkipsThePointsFirstValueAndFeedsItsChanges) {
  const ControlPointAddress local = AddressOf("Input 2 Level");
  const ControlPointAddress target = AddressOf("Input 1 Level");
  Watch(target);
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "okvin:Input 2 Level", "Input 1 Level"));
  ASSERT_TRUE(osc.FramesReport({{local, FloatCPV(-10.0f)}}));
  ASSERT_TRUE(osc.FramesReport({{local, FloatCPV(-20.0f)}}));
  ASSERT_TRUE(osc.FramesReport({{local, FloatCPV(-30.0f)}}));
  (void)WaitSeen(target, 2);
  // Syncing and pulsing before the list is read gives an unwanted extra write time to show up,
  // which waiting for two values alone would not do.
  Sync();
  ASSERT_TRUE(osc.PulseUDP());
  const std::vector<ControlPointValue> seen = Seen(target);
  ASSERT_EQ(2u, seen.size());
  EXPECT_NEAR(-20.0f, seen[0].GetFloat(), 0.01f);
  EXPECT_NEAR(-30.0f, seen[1].GetFloat(), 0.01f);
  // A bridge has no OSC method a device could call.
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { EXPECT_EQ(0u, s.GetNumMethodCallbacks()); }));
}

// Before paging, -1 is skipped as state and -2 passes. After the move to another page the same
// rule has to start afresh, which depends on the bridge clearing its value when its address
// changes.
TEST_F(UserControlTest, APagedInputBridgeSkipsTheFirstValueOfEachNewPage) {
  const ControlPointAddress target = AddressOf("Input 20 Level");
  const ControlPointAddress page1 = AddressOf("Input 1 Level");
  const ControlPointAddress page3 = AddressOf("Input 17 Level");
  Watch(target);
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "okvin:Input 1+p1 Level", "Input 20 Level"));
  ASSERT_TRUE(osc.FramesReport({{page1, FloatCPV(-1.0f)}}));
  ASSERT_TRUE(osc.FramesReport({{page1, FloatCPV(-2.0f)}}));
  EXPECT_NEAR(-2.0f, WaitSeen(target).GetFloat(), 0.01f);
  // Page 3 of size 8: the bridge moves to Input 17, whose first value is its state.
  ControlPointValue two, eight;
  // Positions count from zero, so 2 is the third page. With size 8 the offset is 16 and Input 1
  // becomes Input 17.
  two.SetInt32(2);
  eight.SetInt32(8);
  ASSERT_TRUE(osc.FramesReport({{ControlPointAddress(kz::PageGroup, kz::Position, 0, 0), two},
                                {ControlPointAddress(kz::PageGroup, kz::Size, 0, 0), eight}}));
  // The next reports make sense only once the bridge has moved; sent earlier, the value of page3
  // could arrive while page1 is still subscribed. "_!!0" is the method name under which this
  // bridge is found.
  ASSERT_TRUE(osc.WaitOnUDP([&](OSCUDPSession& s) {
    const OSCUDPSession::MappedUDPClient* c = s.GetMappedClient(kLoopbackIP, device.port);
    return c != nullptr && c->GetMethod("_!!0") != nullptr &&
           c->GetMethod("_!!0")->GetCommand(0)->GetBridge()->GetSubscribedAddress() == page3;
  }));
  ASSERT_TRUE(osc.FramesReport({{page3, FloatCPV(-8.0f)}}));
  // The old page's point changes between the two values of the new one. If the bridge still
  // followed it, -3 would be a third value at the target.
  ASSERT_TRUE(osc.FramesReport({{page1, FloatCPV(-3.0f)}}));
  ASSERT_TRUE(osc.FramesReport({{page3, FloatCPV(-9.0f)}}));
  EXPECT_NEAR(-9.0f, WaitSeen(target, 2).GetFloat(), 0.01f);
  // Only the changes of the new page's point: never its first value, nor the old page's.
  EXPECT_EQ(2u, Seen(target).size());
}

// The direction is reversed: a change of the target is written to the local point, while a change
// of the local point must not come back.
TEST_F(UserControlTest, AnOutputOnlyBridgeWritesTheStateAndIgnoresItsPoint) {
  const ControlPointAddress local = AddressOf("Input 4 Level");
  const ControlPointAddress target = AddressOf("Input 3 Level");
  Watch(local);
  Watch(target);
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "okvout:Input 4 Level", "Input 3 Level"));
  ASSERT_TRUE(osc.FramesReport({{target, FloatCPV(-30.0f)}}));
  EXPECT_NEAR(-30.0f, WaitSeen(local).GetFloat(), 0.01f);
  ASSERT_TRUE(osc.FramesReport({{local, FloatCPV(-5.0f)}}));
  ASSERT_TRUE(osc.FramesReport({{target, FloatCPV(-6.0f)}}));
  // The third value seen at the local point is -6, after -30 from the bridge and the -5 reported
  // by the frames.
  EXPECT_NEAR(-6.0f, WaitSeen(local, 3).GetFloat(), 0.01f);
  // The target only ever held what the frames reported.
  EXPECT_EQ(2u, Seen(target).size());
}

// The first two mappings share an address but differ in direction, so they are two methods.
// Unmapping with "okvin" has to remove just the first.
TEST_F(UserControlTest, BridgesUnmapByTheirBitsAndAddressesAndOneAddressServesEightTargets) {
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "okvin:Input 6 Level", "Input 5 Level"));
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "okvinout:Input 6 Level", "Input 7 Level"));
  EXPECT_EQ(2u, NumMethods(device));
  ASSERT_TRUE(osc.OnUDP(
      [&](OSCUDPSession& s) { s.UnmapOSCControl(kLoopbackIP, device.port, "okvin:Input 6 Level"); }));
  uint32 bits = 0;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    const OSCUDPSession::MappedUDPClient* c = s.GetMappedClient(kLoopbackIP, device.port);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(1u, c->GetNumMethods());
    // The remaining method is the in-and-out bridge of the same address.
    for (uint32 i = 0; i < 4 && bits == 0; i++) {
      // The test does not assume which number the remaining bridge has, so it tries the first four
      // names and stops at the first one found.
      const OSCUDPSession::OSCPerClientUserMethod* m =
          c->GetMethod(("_!!" + std::to_string(i)).c_str());
      if (m != nullptr) bits = m->GetCommand(0)->GetBridge()->GetBridgeBits();
    }
  }));
  // 3 is the input bit 1 plus the output bit 2.
  EXPECT_EQ(3u, bits);

  // Eight targets on one bridge address: eight commands, each fed by the one point.
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "okvin:Input 9 Level", "Input 11-18 Level"));
  // One bridge is left from before, and the eight targets, Input 11 to 18, add one method each.
  EXPECT_EQ(9u, NumMethods(device));
  for (int i = 11; i <= 18; i++) Watch(AddressOf(("Input " + std::to_string(i) + " Level").c_str()));
  // The -1 is the point's state for all eight bridges and is skipped by each. Only the -2 that
  // follows may reach the targets.
  ASSERT_TRUE(osc.FramesReport({{AddressOf("Input 9 Level"), FloatCPV(-1.0f)}}));
  ASSERT_TRUE(osc.FramesReport({{AddressOf("Input 9 Level"), FloatCPV(-2.0f)}}));
  for (int i = 11; i <= 18; i++) {
    EXPECT_NEAR(-2.0f,
                WaitSeen(AddressOf(("Input " + std::to_string(i) + " Level").c_str())).GetFloat(),
                0.01f)
        << i;
  }
}

// Two devices each have one control, so it can be told who was asked to resend. The three ways
// cover both wildcards, a single port, and a client message without any fields.
TEST_F(UserControlTest, EachWayOfAskingResendsTheStateOfTheMatchingDevices) {
  OSCPeer second;
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(device, "a", "Input 1 Level"));
  ASSERT_EQ(korvel::B_NO_ERROR, MapRange(second, "b", "Input 2 Level"));
  ASSERT_TRUE(osc.FramesReport({{AddressOf("Input 1 Level"), FloatCPV(10.0f)},
                                {AddressOf("Input 2 Level"), FloatCPV(10.0f)}}));
  // A level of 10.0 is the top of the range and is sent to the device as 1.0.
  const Bytes stateA = Concat({Text("/a"), Text(",f"), FloatBytes(1.0f)});
  const Bytes stateB = Concat({Text("/b"), Text(",f"), FloatBytes(1.0f)});
  // The first delivery is taken off both devices before the cases run. Otherwise it could pass for
  // a resend.
  ASSERT_TRUE(HasBytes(device.Receive(), stateA));
  ASSERT_TRUE(HasBytes(second.Receive(), stateB));

  MixerTestClient client;
  ASSERT_TRUE(osc.frames.Connect(client));
  struct Case {
    const char* what;
    std::function<bool()> ask;
    bool first, second;
  };
  const Case cases[] = {
      {"every device and port",
       [&] { return osc.OnUDP([](OSCUDPSession& s) { s.ResendOSCState(0xFFFFFFFF, 0); }); },
       true, true},
      {"the frames, for one device",
       [&] {
         return osc.frames.FromHub(testing::HostReply(3, 0x44, DeviceField(second.port)));
       },
       false, true},
      {"a bare request of a client",
       [&] { return client.Send(korvel::GetMessageFromPool(MIXER_COMMAND_RESEND_OSC_STATE)); },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new log watch for each case keeps lines of earlier resends from satisfying this one.
    LogWatch log;
    ASSERT_TRUE(c.ask());
    const std::string line = "Forced resend of 1 OSC control values to device at 127.0.0.1:";
    // The second device is checked first because every case includes it. Once its log line is
    // there the request is known to have arrived, and the count of 0 for the other device means
    // something.
    if (c.second) {
      EXPECT_TRUE(HasBytes(second.Receive(), stateB));
      EXPECT_TRUE(log.WaitFor(line + std::to_string(second.port)));
    }
    if (c.first) {
      EXPECT_TRUE(HasBytes(device.Receive(), stateA));
      EXPECT_TRUE(log.WaitFor(line + std::to_string(device.port)));
    } else {
      EXPECT_EQ(0, log.Count(line + std::to_string(device.port)));
    }
  }
  EXPECT_TRUE(device.Receive(0).empty());
}

// Sends one range and one button in a single reply, checks that both work, and then unmaps the
// range with a second reply.
TEST_F(UserControlTest, TheFramesMappingRecordsMapRangesAndButtonsAndUnmap) {
  Watch(AddressOf("Input 1 Level"));
  Watch(kActiveCue);
  // Action 0x05 is a button. Then come press kind 1 and target 0, the press number 12 in two
  // groups, and the release kind, target and number, all zero.
  Bytes button = Concat({Str("/btn"), Bytes{0x05, 0x01, 0x00}});
  testing::PutGroups(button, 12, 2);
  button.insert(button.end(), {0x00, 0x00});
  testing::PutGroups(button, 0, 2);
  // The blanks around the point text are deliberate: the record must still map Input 1.
  ASSERT_TRUE(osc.frames.FromHub(
      MappingReply(device.port, Concat({RangeRecord("/fader", 0x01, " Input 1 Level "), button}))));
  ASSERT_TRUE(osc.WaitOnUDP([&](OSCUDPSession& s) {
    const OSCUDPSession::MappedUDPClient* c = s.GetMappedClient(kLoopbackIP, device.port);
    return c != nullptr && c->GetNumMethods() == 2;
  }));
  // A fader at 1.0 sets the top of the level range, 10.0.
  ASSERT_TRUE(device.Send(Message("/fader", ",f", FloatBytes(1.0f)), osc.oscPort));
  EXPECT_NEAR(10.0f, WaitSeen(AddressOf("Input 1 Level")).GetFloat(), 0.01f);
  ASSERT_TRUE(device.Send(Message("/btn", ",T"), osc.oscPort));
  EXPECT_EQ(IntCPV(12), WaitSeen(kActiveCue));

  // Action 0 unmaps and needs nothing after the name. The count falls to one because the button is
  // kept.
  ASSERT_TRUE(osc.frames.FromHub(MappingReply(device.port, Concat({Str("/fader"), Bytes{0x00}}))));
  ASSERT_TRUE(osc.WaitOnUDP([&](OSCUDPSession& s) {
    return s.GetMappedClient(kLoopbackIP, device.port)->GetNumMethods() == 1;
  }));
}

// Each case cuts a record off at another field and expects the log line that names this field,
// with the action in hexadecimal. The number of methods afterwards shows whether the rest of the
// list was still read.
TEST_F(UserControlTest, BadMappingRecordsAreReportedAndStopTheirList) {
  const Bytes good = RangeRecord("/good", 0x01, "Input 1 Level");
  // Ends right after the empty device range, where the output time should start.
  const Bytes noTime = Concat({Str("/x"), Bytes{0x01}, Str("Input 1 Level"), Str("")});
  // Goes on from noTime with a complete first time and an empty target range, then gives only two
  // of the five bytes of the second time.
  Bytes noSecondTime = Concat({noTime});
  testing::PutGroups(noSecondTime, 0, 4);
  noSecondTime = Concat({noSecondTime, Bytes{0x00}, Str(""), Bytes{0x01, 0x02}});
  struct Case {
    const char* what;
    Bytes records;
    const char* line;
    uint32 methods;  // mapped afterwards
  };
  // The last two cases both have a good record after the bad one. An unknown action ends the list,
  // so 0 methods are mapped; a range that parses but cannot be mapped does not, so 1 is.
  const Case cases[] = {
      {"no point text", Concat({Str("/x"), Bytes{0x01}}),
       "OSC map action parse error, no room for control point Address! (action=01)", 0},
      {"no device range", Concat({Str("/x"), Bytes{0x02}, Str("Input 1 Level")}),
       "OSC map action parse error, no room for address string! (action=02)", 0},
      {"no output time", noTime,
       "OSC map action parse error, no room for address string! (action=01)", 0},
      {"no target range", Concat({Str("/x"), Bytes{0x03}, Str("Input 1 Level"), Str(""),
                                  Bytes{0, 0, 0, 0, 0}}),
       "OSC map action parse error, no room for OKV range string! (action=03)", 0},
      {"no input time", noSecondTime,
       "OSC map action parse error, no room for OKV time string! (action=01)", 0},
      {"a short button", Concat({Str("/x"), Bytes{0x05, 1, 0, 12}}),
       "OSC map button: parse error, not enough data bytes in sysex!", 0},
      {"an unknown action", Concat({Str("/x"), Bytes{0x09}, good}), "Unknown OSC map action 09",
       0},
      // A mapping that fails is reported and the next record still maps.
      {"a built-in name", Concat({RangeRecord("/get", 0x01, "Input 1 Level"), good}),
       "Error mapping OSC controls [Input 1 Level] (bad address spec?)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogWatch log;
    ASSERT_TRUE(osc.frames.FromHub(MappingReply(device.port, c.records)));
    EXPECT_TRUE(log.WaitFor(c.line));
    Sync();
    EXPECT_EQ(c.methods, NumMethods(device));
    // Clears what the case mapped, so that the count of the next case starts from zero.
    ASSERT_TRUE(osc.OnUDP([](OSCUDPSession& s) { s.ClearAllOSCSources(); }));
  }
}

}  // namespace
}  // namespace vexo
