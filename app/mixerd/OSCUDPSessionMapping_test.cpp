// Tests of the UDP session's user-mapped OSC controls on a real server loop: devices are loopback
// UDP sockets that send their mapped methods and read the state that comes back; the commands
// are recorders that keep the values they were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/controlpoints/ControlPointsTestSupport.h"
#include "app/mixerd/OSCTransportTestSupport.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/mixerd/SysexMixerTestSupport.h"

namespace vexo {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::FloatBytes;
using testing::LogWatch;
using testing::Message;
using testing::OSCPeer;
using testing::OSCTransportServer;
using testing::PingWith;
using testing::PongWith;
using testing::Text;

constexpr uint32 kLoopback = 0x7F000001;

// A command that records every value it is given (in text form) and sends a state the test sets.
class RecordingCommand : public OSCUDPSession::OSCUserCommand {
 public:
  // An argument that arrives without a value is recorded as "unset", which keeps it apart from an
  // argument that did not arrive: that one adds no entry at all.
  void Invoke(const ControlPointValue& value) override {
    received.push_back(value.GetType() == CPV_TYPE_UNSET ? std::string("unset")
                                                         : std::string(value.ToString().Cstr()));
  }
  const ControlPointValue& GetState() const override { return state; }

  // Once a command is mapped, the loop's thread uses both fields, so tests read and change them
  // inside osc.OnUDP(). Map() may set the state directly because the session does not know the
  // command yet.
  std::vector<std::string> received;
  ControlPointValue state;
};
using RecordingCommandRef = korvel::Ref<RecordingCommand>;

// Expected texts come from ToString() on such values, just as Invoke() makes its own, so the tests
// do not depend on how a float is printed.
ControlPointValue FloatValue(float f) {
  ControlPointValue v;
  v.SetFloat(f);
  return v;
}

// std::search finds an empty needle at the start of the haystack, so without the first check an
// expectation that was built empty by mistake would match a non-empty packet.
bool Contains(const Bytes& haystack, const Bytes& needle) {
  return !needle.empty() &&
         std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
             haystack.end();
}

// A fresh server and fresh sockets are made for each test, so no mapping or waiting packet carries
// over. The tests steer the session through osc.OnUDP() and send real datagrams from the peers,
// then call Sync() before they look at what a recorder received.
class OSCUDPSessionMappingTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a server that did
  // not start.
  void SetUp() override { ASSERT_TRUE(osc.Start()); }

  // Maps a new recorder at argument index of name for device; the recorder and the result.
  RecordingCommandRef Map(const OSCPeer& device, const char* name, uint32 index,
                          status_t* result = nullptr, const ControlPointValue& state = {}) {
    RecordingCommandRef command(new RecordingCommand);
    // The state has to be in place before the mapping is made, because the session sends a new
    // control's state to the device at once.
    command->state = state;
    // Starting from an error means that a call which did not run on the loop cannot pass for a
    // successful mapping.
    status_t r = korvel::B_ERROR;
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      r = s.SetOSCUserCommand(kLoopback, device.port, name, index,
                              OSCUDPSession::OSCUserCommandRef(command()));
    }));
    if (result != nullptr) *result = r;
    return command;
  }
  void Unmap(const OSCPeer& device, const char* name) {
    ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { s.UnmapOSCControl(kLoopback, device.port, name); }));
  }
  // Everything sent to the server before has been handled.
  void Sync() {
    // The ping comes from its own socket. Sent from the device, its reply would queue behind
    // control states still waiting there, and Receive() would return one of those instead of the
    // pong.
    ASSERT_TRUE(syncPeer.Send(PingWith("sync"), osc.oscPort));
    ASSERT_EQ(PongWith("sync"), syncPeer.Receive());
  }
  // What command has received, read on the loop's thread.
  std::vector<std::string> Received(const RecordingCommandRef& command) {
    std::vector<std::string> out;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession&) { out = command->received; }));
    return out;
  }
  bool MethodExists(const char* name) {
    bool exists = false;
    EXPECT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
      exists = s.GetTopLevelOSCContainer()->GetMethod(name)() != nullptr;
    }));
    return exists;
  }

  OSCTransportServer osc;
  OSCPeer device;
  OSCPeer syncPeer;
};

// A command mapped at index 2 must get the third argument alone. In the other direction its state
// must travel as the third argument too, so that the device finds it where it sends it.
TEST_F(OSCUDPSessionMappingTest, AnArgumentMappingTakesOnlyItsArgumentAndSendsItsStateInPlace) {
  RecordingCommandRef fader = Map(device, "fader", 2, nullptr, FloatValue(0.5f));
  // The new control's state goes to the device at once, two "N" keeping its position.
  const Bytes state = device.Receive();
  EXPECT_TRUE(Contains(state, Concat({Text("/fader"), Text(",NNf"), FloatBytes(0.5f)})));

  // Three different floats show which one was picked: the recorder must hold 0.3 and nothing of
  // 0.1 or 0.2.
  ASSERT_TRUE(device.Send(Message("/fader", ",fff", Concat({FloatBytes(0.1f), FloatBytes(0.2f),
                                                             FloatBytes(0.3f)})), osc.oscPort));
  Sync();
  EXPECT_EQ(std::vector<std::string>({FloatValue(0.3f).ToString().Cstr()}), Received(fader));

  // A changed state goes out when the command marks its method dirty.
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession&) {
    fader->state = FloatValue(0.75f);
    fader->GetMethod()->MarkDirty();
  }));
  EXPECT_TRUE(Contains(device.Receive(), Concat({Text("/fader"), Text(",NNf"), FloatBytes(0.75f)})));
}

// The check against built-in names is case-sensitive: "get" is refused and logged, while "Get" is
// an ordinary user control.
TEST_F(OSCUDPSessionMappingTest, BuiltInNamesCannotBeMappedButOtherCasesCan) {
  LogWatch log;
  struct Case {
    const char* name;
    status_t result;
  };
  for (const Case& c : {Case{"get", korvel::B_ERROR}, Case{"subscribe", korvel::B_ERROR},
                        Case{"Get", korvel::B_NO_ERROR}, Case{"knob", korvel::B_NO_ERROR}}) {
    status_t result = korvel::B_NO_ERROR;
    (void)Map(device, c.name, 0, &result);
    EXPECT_EQ(c.result, result) << c.name;
  }
  EXPECT_TRUE(log.WaitFor(
      "OSC Method name [get] is hard-coded and can't be overridden by user-level OSC methods!"));
  // The line for "get" has been seen by now, so the log is known to work and a count of 0 for
  // "Get" means something.
  EXPECT_EQ(0, log.Count("OSC Method name [Get]"));
  uint32 methods = 0;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    methods = s.GetMappedClient(kLoopback, device.port)->GetNumMethods();
  }));
  // "Get" and "knob" are the two; a refused name must not leave a method behind in the device's
  // record.
  EXPECT_EQ(2u, methods);
}

// Covers the lifetime of a mapping: the method is shared by name between devices and arguments,
// and it goes away when its last user does, whether by unmapping or by clearing the source.
TEST_F(OSCUDPSessionMappingTest, DevicesMapOneNameApartAndTheLastUnmapRemovesTheMethod) {
  OSCPeer second, third;
  RecordingCommandRef a = Map(device, "fader", 0);
  RecordingCommandRef b = Map(second, "fader", 0);
  const Bytes one = Message("/fader", ",f", FloatBytes(1.0f));
  const Bytes two = Message("/fader", ",f", FloatBytes(2.0f));
  ASSERT_TRUE(device.Send(one, osc.oscPort));
  ASSERT_TRUE(second.Send(two, osc.oscPort));
  // The third peer has mapped nothing, so its message must reach no recorder. If it did, a or b
  // would hold a second value and the comparisons below would fail.
  ASSERT_TRUE(third.Send(one, osc.oscPort));
  Sync();
  EXPECT_EQ(std::vector<std::string>({FloatValue(1.0f).ToString().Cstr()}), Received(a));
  EXPECT_EQ(std::vector<std::string>({FloatValue(2.0f).ToString().Cstr()}), Received(b));

  Unmap(device, "fader");
  EXPECT_TRUE(MethodExists("fader"));
  uint32 clients = 0, callbacks = 0;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    clients = s.GetNumClients();
    callbacks = s.GetNumMethodCallbacks();
  }));
  // The second device still maps "fader", so one client record and one callback remain, and both
  // must drop to 0 after its own unmap.
  EXPECT_EQ(1u, clients);
  EXPECT_EQ(1u, callbacks);
  Unmap(second, "fader");
  EXPECT_FALSE(MethodExists("fader"));
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) {
    clients = s.GetNumClients();
    callbacks = s.GetNumMethodCallbacks();
  }));
  EXPECT_EQ(0u, clients);
  EXPECT_EQ(0u, callbacks);

  // "name:N" takes out argument N only; the method stays while another argument is mapped.
  RecordingCommandRef x = Map(device, "pos", 0);
  RecordingCommandRef y = Map(device, "pos", 1);
  Unmap(device, "pos:1");
  EXPECT_TRUE(MethodExists("pos"));
  ASSERT_TRUE(device.Send(Message("/pos", ",ff", Concat({FloatBytes(3.0f), FloatBytes(4.0f)})),
                          osc.oscPort));
  Sync();
  EXPECT_EQ(1u, Received(x).size());
  EXPECT_TRUE(Received(y).empty());
  // Arguments 64 apart share a bit: unmapping one keeps the method and the other's mapping.
  RecordingCommandRef low = Map(device, "wide", 0);
  RecordingCommandRef high = Map(device, "wide", 64);
  Unmap(device, "wide:64");
  EXPECT_TRUE(MethodExists("wide"));
  ASSERT_TRUE(device.Send(Message("/wide", ",f", FloatBytes(5.0f)), osc.oscPort));
  Sync();
  EXPECT_EQ(1u, Received(low).size());
  // A name without ":N" ends the mapping at argument 0, the last one left, and the method goes
  // with it.
  Unmap(device, "wide");
  EXPECT_FALSE(MethodExists("wide"));
  // Clearing the device's source drops its mapping with its record.
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { s.ClearOSCSource(kLoopback, device.port); }));
  EXPECT_FALSE(MethodExists("pos"));
}

// One message feeds eight recorders, one per argument. Decoding goes from left to right and stops
// at the first argument it cannot read; the arguments before it are still delivered.
TEST_F(OSCUDPSessionMappingTest, IncomingArgumentsDecodeInOrderUntilAnUnknownOrShortOne) {
  std::vector<RecordingCommandRef> commands;
  for (uint32 i = 0; i < 8; i++) commands.push_back(Map(device, "multi", i));
  ControlPointValue t, f, unset, i32, i64, text("hello"), point;
  t.SetBool(true);
  f.SetBool(false);
  i32.SetInt32(-7);
  // The high word is 1 and the low word 2, which matches the two BE32 words in the message. A
  // decoder that swapped the words would give 0x200000001 instead.
  i64.SetInt64(0x100000002LL);
  point.SetPoint(korvel::Point(1.5f, -2.0f));
  const auto text_of = [](const ControlPointValue& v) {
    return v.GetType() == CPV_TYPE_UNSET ? std::string("unset") : std::string(v.ToString().Cstr());
  };
  struct Case {
    const char* what;
    Bytes message;
    std::vector<std::string> expected;  // per argument, "" for nothing received
    const char* logLine;
  };
  // T, F and N have a tag but no data bytes, so in the first case the data starts with the four
  // bytes of the int32. In the second the size of an "x" argument is unknown, so the float after
  // it cannot be located and is dropped too. In the third, three tags share eight bytes, enough
  // for two floats. In the last, four letters fill the data to its end without a terminator.
  const std::vector<Case> cases = {
      {"every type", Message("/multi", ",TFNihsPf",
                             Concat({testing::BE32(static_cast<uint32>(-7)), testing::BE32(1),
                                     testing::BE32(2), Text("hello"), FloatBytes(1.5f), FloatBytes(-2.0f),
                                     FloatBytes(0.25f)})),
       {text_of(t), text_of(f), "unset", text_of(i32), text_of(i64), text_of(text),
        text_of(point), text_of(FloatValue(0.25f))},
       nullptr},
      {"unknown tag", Message("/multi", ",fxf", Concat({FloatBytes(1.0f), FloatBytes(2.0f)})),
       {text_of(FloatValue(1.0f)), "", ""},
       "Error, Unknown OSC argument type [x] for method [multi]!"},
      {"short data", Message("/multi", ",fff", Concat({FloatBytes(1.0f), FloatBytes(2.0f)})),
       {text_of(FloatValue(1.0f)), text_of(FloatValue(2.0f)), ""},
       nullptr},
      {"string without NUL", Concat({Message("/multi", ",fs", FloatBytes(1.0f)), Bytes{'a', 'b', 'c', 'd'}}),
       {text_of(FloatValue(1.0f)), ""},
       nullptr},
  };
  for (const Case& c : cases) {
    // The recorders are kept for the whole table, so what the previous case left is cleared first,
    // on the thread that fills them.
    ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession&) {
      for (auto& command : commands) command->received.clear();
    }));
    LogWatch log;
    ASSERT_TRUE(device.Send(c.message, osc.oscPort));
    Sync();
    // Just the arguments listed for the case are checked; recorders with a higher index are not
    // looked at.
    for (size_t i = 0; i < c.expected.size(); i++) {
      const std::vector<std::string> got = Received(commands[i]);
      if (c.expected[i].empty()) {
        EXPECT_TRUE(got.empty()) << c.what << " argument " << i;
      } else {
        EXPECT_EQ(std::vector<std::string>({c.expected[i]}), got) << c.what << " argument " << i;
      }
    }
    if (c.logLine != nullptr) {
      EXPECT_TRUE(log.WaitFor(c.logLine)) << c.what;
    }
  }
}

// An alias is resolved when a message arrives, so "/knob" reaches the command mapped as "fader"
// without a mapping of its own.
TEST_F(OSCUDPSessionMappingTest, AControlNameAliasLeadsToTheMappedMethodUntilCleared) {
  RecordingCommandRef fader = Map(device, "fader", 0);
  status_t result = korvel::B_ERROR;
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { result = s.PutOSCControlNameAlias("knob", "fader"); }));
  ASSERT_EQ(korvel::B_NO_ERROR, result);
  ASSERT_TRUE(device.Send(Message("/knob", ",f", FloatBytes(0.5f)), osc.oscPort));
  Sync();
  EXPECT_EQ(1u, Received(fader).size());
  ASSERT_TRUE(osc.OnUDP([&](OSCUDPSession& s) { s.ClearOSCControlNameAliases(); }));
  ASSERT_TRUE(device.Send(Message("/knob", ",f", FloatBytes(0.5f)), osc.oscPort));
  Sync();
  // Still 1 and not 2: after the aliases are cleared, the second "/knob" message reaches nothing.
  EXPECT_EQ(1u, Received(fader).size());
}

// A mark such as "+p2b*8" is cut from its index word and turned into a group and a step. The group
// counts from 0, so p1 gives 0 and -1 means no paging. The step goes into delta A, or delta B
// after a "b", and is 1 when no "*" follows.
TEST(OSCMappingInfoTest, PagingMarksLandOnTheSlotsOfTheirIndexWords) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  using A = ControlPointAddress;
  struct Case {
    const char* text;
    const char* addresses;  // the parsed set, user-facing
    int8 group;
    A deltaA;
    A deltaB;
  };
  // A step sits on the slot its index word has in the address. In "Input 3+p1 Level" the two
  // keywords take slots 0 and 1, so the step is on slot 2, giving A(0, 0, 1).
  const Case cases[] = {
      {"3", "3", -1, A(), A()},
      {"3+p1", "3", 0, A(1), A()},
      {"3+p2b", "3", 1, A(), A(1)},
      {"1-8+p1*8", "1-8", 0, A(8), A()},
      {"Input 3+p1 Level", "Input 3 Level", 0, A(0, 0, 1), A()},
      // Three keywords come first in stored order: the second index word's step is on slot 4.
      {"Input 1-4 EQ 2+p1b Frequency", "Input 1-4 EQ 2 Frequency", 0, A(), A(0, 0, 0, 0, 1)},
      // Marks on one delta add up; runs of spaces are one separator.
      {"1+p1  2+p1*3", "1 2", 0, A(1, 3), A()},
      // Group 0 or a step of 0 takes no mark, but the word is still cut at its "+".
      {"3+p0", "3", -1, A(), A()},
      {"3+p1*0", "3", -1, A(), A()},
      // Past 128 the group number is capped.
      {"3+p500", "3", 127, A(1), A()},
  };
  for (const Case& c : cases) {
    OSCMappingInfo info;
    ASSERT_EQ(korvel::B_NO_ERROR, OSCUDPSession::ParseOSCMappingInfo(c.text, info)) << c.text;
    EXPECT_STREQ(c.addresses, info.ToUserFriendly().ToString(true, true).Cstr()) << c.text;
    EXPECT_EQ(c.group, info.pageGroup) << c.text;
    EXPECT_EQ(c.deltaA, info.pageDeltaA) << c.text;
    EXPECT_EQ(c.deltaB, info.pageDeltaB) << c.text;
  }
}

// Bit 1 stands for input and bit 2 for output, so "okvinout" gives 3. The prefix matches in either
// case but must be followed by ":", which is why "okvinfader" gives 0.
TEST(OSCMappingInfoTest, BridgePrefixesGiveTheirBitsAndTheAddressAfterTheLastColon) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  struct Case {
    const char* name;
    uint32 bits;
    const char* addresses;  // nullptr: info untouched
  };
  const Case cases[] = {
      {"okvin:Input 1 Level", 1, "Input 1 Level"},
      {"OKVOUT:  Input 2 Level ", 2, "Input 2 Level"},
      {"OkvInOut:x:Input 3+p1 Level", 3, "Input 3 Level"},
      {"fader", 0, nullptr},
      {"fader:2", 0, nullptr},
      {"okvinfader", 0, nullptr},
  };
  for (const Case& c : cases) {
    OSCMappingInfo info;
    EXPECT_EQ(c.bits, OSCUDPSession::GetBridgeBitsFromString(c.name, info)) << c.name;
    if (c.addresses == nullptr) {
      // No slots means the parse was not entered, as a plain control name must not be read as an
      // address.
      EXPECT_EQ(0u, info.GetNumSlots()) << c.name;
    } else {
      EXPECT_STREQ(c.addresses, info.ToUserFriendly().ToString(true, true).Cstr()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexo
