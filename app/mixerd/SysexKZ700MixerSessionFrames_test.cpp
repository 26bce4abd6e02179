// Tests of the frame session's tracking of the frames and of what the frames send back, over a
// real socket that stands for the hub link: start-up, pongs, configuration passes and pongs,
// time-outs, flash saving, fake meters, replies and raw sysex from clients.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "app/mixerd/SysexMixerTestSupport.h"
#include "korvel/system/SharedMemory.h"
#include "korvel/system/SharedMemoryTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::Bytes;
using testing::FrameSessionServer;
using testing::HostReply;
using testing::LogWatch;
using testing::MixerTestClient;
using testing::PayloadOf;
using testing::PutGroups;
using testing::RecordingFrameSession;
using A = ControlPointAddress;

// The low byte C7 leaves bits 3 to 5 clear and every other bit is set. Tests build their variants
// from this base by setting or clearing one named option.
constexpr uint32 kDefaultOptions = 0xFFFFFFC7;
// Held in framed form because SentSoFar compares it with whole sysexes as they come off the link,
// not with payloads.
const Bytes kMarker = testing::SysexOf({0x1F, 0x7E, 0x10, 0x3F, 0x01, 0x02});

// The run-time clock moved forward by gClockOffset microseconds.
std::atomic<uint64> gClockOffset{0};
// A plain function, so that a test can hand it to SetClock. Raising gClockOffset then lets
// time-outs of many seconds expire without waiting for them.
uint64 OffsetClock() { return korvel::GetRunTime64() + gClockOffset.load(); }

// A pong of subsystem 0 from frame with count status values, the 16th the boot identifier.
Bytes Pong(uint8 frame, uint32 count, uint16 bootID) {
  // After the two lead bytes come the subsystem, the target, the source frame and the command. The
  // status values follow from the seventh byte on.
  Bytes p = {0x1F, 0x7E, 0x00, 0x3E, frame, 0x21};
  for (uint32 i = 0; i < count; i++) {
    // Each status value other than the 16th is its own index. A value travels as two 7-bit groups,
    // low group first, so 200 becomes 0x48 0x01 and bits 14 and 15 would be lost. Boot identifiers
    // in these tests must therefore stay below 16384.
    const uint16 v = (i == 15) ? bootID : static_cast<uint16>(i);
    p.push_back(static_cast<uint8>(v & 0x7F));
    p.push_back(static_cast<uint8>((v >> 7) & 0x7F));
  }
  return p;
}

// The first number is the serial of the pass the pong answers, the second is the serial the frame
// says it holds. Equal numbers mean that the frame has the configuration; a second number of 0
// makes the session schedule it again.
Bytes ConfigPong(uint8 frame, uint32 asked, uint32 held) {
  Bytes data;
  PutGroups(data, asked, 5);
  PutGroups(data, held, 5);
  return HostReply(frame, 0x38, data);
}

// Subsystem and command of a payload, looking through the wrapped form.
std::pair<uint8, uint8> InnerCommand(const Bytes& p) {
  // In the wrapped form p[6] gives the number of bytes between itself and the inner sysex, whose
  // two lead bytes are skipped as well. For 1F 7E 31 3F 08 00 01 08 1F 7E 30 3F 0E the inner index
  // is 7 + 1 + 2 = 10, so the result is (0x30, 0x0E).
  if (p.size() >= 7 && p[2] == 0x31 && p[4] == 0x08) {
    const size_t inner = 7u + p[6] + 2u;
    // A wrapped payload too short to hold its inner command falls through and is reported by its
    // outer bytes.
    if (p.size() > inner + 2) return {p[inner], p[inner + 2]};
  }
  // Payloads under five bytes give (0, 0) instead of a read past their end.
  return (p.size() >= 5) ? std::make_pair(p[2], p[4]) : std::make_pair(uint8(0), uint8(0));
}

// The helpers take the server and client as arguments, so a test can choose its own start options
// before it uses them.
class FramesTest : public ::testing::Test {
 protected:
  // The offset is global, so a test that moved the clock would otherwise pass its shifted time on
  // to the next one.
  void TearDown() override { gClockOffset = 0; }

  // Every sysex up to the marker that the session sends after whatever the test caused.
  std::vector<Bytes> SentSoFar(FrameSessionServer& f, MixerTestClient& c) {
    // The session answers this command with kMarker on the hub link, which bounds the wait:
    // whatever was sent earlier comes out before it. The client must be connected. The marker is
    // consumed but not returned, so a further call begins with what is sent afterwards. The
    // results are framed sysexes; callers apply PayloadOf themselves.
    EXPECT_TRUE(c.Send(korvel::GetMessageFromPool(MIXER_COMMAND_CANCEL_FADES)));
    std::vector<Bytes> out;
    // An empty result also ends the loop, so if the marker fails to come the caller gets what was
    // collected so far.
    for (Bytes b = f.hub.Next(); !b.empty() && b != kMarker; b = f.hub.Next()) out.push_back(b);
    return out;
  }
  // Sysexes from the hub link until one whose payload satisfies done (included), within 10 s.
  std::vector<Bytes> Until(FrameSessionServer& f, const std::function<bool(const Bytes&)>& done) {
    std::vector<Bytes> out;
    // The 10 s apply to each wait for a next sysex and not to the whole collection. If the wait
    // comes back empty, the list ends without a match, so callers must check its size before they
    // index it. Unlike SentSoFar this returns payloads.
    for (Bytes b = f.hub.Next(10000); !b.empty(); b = f.hub.Next(10000)) {
      out.push_back(PayloadOf(b));
      if (done(out.back())) break;
    }
    return out;
  }
  // A pong sent over the link is handled some time after FromHub returns, hence a wait and not a
  // single look.
  bool Online(FrameSessionServer& f, uint8 frame) {
    return f.WaitOnSession([frame](RecordingFrameSession& s) { return s.IsDSPActive(frame); });
  }
};

// The order of the four payloads is part of what is tested: registration first, then the request
// for the hub's state, the dropping of subscriptions and the ping.
TEST_F(FramesTest, StartUpRegistersWithTheHubAsksItsStateDropsSubscriptionsAndPings) {
  struct Case {
    uint32 options;
    Bytes registration;
  };
  // The control surface option changes two bytes of the registration: the sixth goes from 9 to 11,
  // which adds bit 1, and the seventh from 0 to 0x24.
  const Case cases[] = {
      {kDefaultOptions, {0x1F, 0x7E, 0x30, 0x3F, 0x00, 9, 0x00, 0x00}},
      {kDefaultOptions | MIXER_OPTION_CONTROL_SURFACES, {0x1F, 0x7E, 0x30, 0x3F, 0x00, 11, 0x24, 0x00}},
  };
  // The start-up sysexes are sent once per session, so each set of options needs a server of its
  // own.
  for (const Case& c : cases) {
    FrameSessionServer frames;
    ASSERT_TRUE(frames.Start(c.options));
    std::vector<Bytes> payloads;
    for (const Bytes& b : frames.startup) payloads.push_back(PayloadOf(b));
    // This must be fatal, because the lines below index the four payloads.
    ASSERT_EQ(4u, payloads.size());
    EXPECT_EQ(c.registration, payloads[0]);
    EXPECT_EQ(Bytes({0x1F, 0x7E, 0x30, 0x3F, 0x0C}), payloads[1]);
    EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x02, 0x00}), payloads[2]);
    EXPECT_EQ(Bytes({0x1F, 0x7E, 0x00, 0x3F, 0x21}), payloads[3]);
  }
}

// Follows two frames from their first pong through one shared configuration pass to their
// configuration pongs. The pongs travel over one link in order, so what was sent before a frame's
// pong has been handled once that frame is online.
TEST_F(FramesTest, PongsBringFramesOnlineAndOneCompressedConfigurationPassFollowsTheLast) {
  LogWatch log;
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start());
  // Too few status values: nothing changes.
  ASSERT_TRUE(frames.FromHub(Pong(9, 15, 1)));
  ASSERT_TRUE(frames.FromHub(Pong(3, 16, 5)));
  ASSERT_TRUE(Online(frames, 3));
  // Log messages count frames from 1, so frame 3 appears as DSP #4 and frame 7 as DSP #8.
  EXPECT_TRUE(log.WaitFor("DSP #4 is now using boot ID 5."));
  EXPECT_TRUE(log.WaitFor("DSP #4 is now online+"));
  // The first frame below 64 becomes the primary one, and the frames learn it.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x06, 0x03}), PayloadOf(frames.hub.Next()));
  ASSERT_TRUE(frames.FromHub(Pong(7, 16, 2)));
  ASSERT_TRUE(frames.FromHub(Pong(3, 16, 5)));  // the same boot identifier: no new pass
  // Frame 7 being online proves that the short pong of frame 9, sent earlier, has been handled
  // too. Without this wait the checks that frame 9 is absent could pass merely by being early.
  ASSERT_TRUE(Online(frames, 7));
  uint64 sendTime = 0;
  // Looks at the state between scheduling and sending: both frames are pending and a send time is
  // set, but the pass has not gone out.
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    EXPECT_FALSE(s.IsDSPActive(9));
    EXPECT_FALSE(s.GetBootIDTable().ContainsKey(9));
    EXPECT_EQ(2u, s.GetPendingConfigTargets().GetCount());
    sendTime = s.GetConfigSendTime();
  }));
  EXPECT_NE(korvel::KORVEL_TIME_NEVER, sendTime);

  // Collects up to command 0x0F of subsystem 0x31, which closes an upload. InnerCommand is needed
  // because the closing sysex may be wrapped.
  const std::vector<Bytes> pass =
      Until(frames, [](const Bytes& p) { return InnerCommand(p) == std::make_pair(uint8(0x31), uint8(0x0F)); });
  ASSERT_GE(pass.size(), 4u);
  // This payload comes ahead of the upload and goes out even when automatic sending is off, as the
  // next test shows.
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3B, 0x1B, 0x01}), pass[0]);
  EXPECT_EQ(std::make_pair(uint8(0x10), uint8(0x03)), InnerCommand(pass[1]));
  // Then one upload: its begin names the compressed batch code; no bare end message goes out.
  EXPECT_EQ(std::make_pair(uint8(0x31), uint8(0x0C)), InnerCommand(pass[2]));
  // 7 plus the prefix length is where the inner sysex starts. Its first data byte lies five
  // further on, past two lead bytes, subsystem, target and command.
  const size_t inner = 7u + pass[2][6] + 5u;
  ASSERT_GT(pass[2].size(), inner);
  EXPECT_EQ(0x7D, pass[2][inner]);
  for (const Bytes& p : pass) EXPECT_NE(std::make_pair(uint8(0x31), uint8(0x26)), InnerCommand(p));
  // By now the repeated pong of frame 3 has had the time of a whole pass to be handled, so a count
  // of 2 shows that it started nothing.
  EXPECT_EQ(2, log.Count("is now using boot ID"));  // once per frame, not for the repeat

  uint32 serial = 0;
  // Once the pass is out the frames move from the pending targets to the table of awaited
  // configuration pongs. A serial of 1 with two entries there shows that both frames were served
  // by a single pass.
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    serial = s.GetConfigSerial();
    EXPECT_EQ(0u, s.GetPendingConfigTargets().GetCount());
    EXPECT_EQ(2u, s.GetConfigPongTable().GetNumItems());
  }));
  EXPECT_EQ(1u, serial);
  // Frame 3 holds the configuration; frame 7 does not and is scheduled again; an old serial is
  // ignored.
  ASSERT_TRUE(frames.FromHub(ConfigPong(3, serial, serial)));
  // Names serial 6 while the session awaits 1. The log line and the rescheduling checked below
  // must come from the following pong, which carries the right serial.
  ASSERT_TRUE(frames.FromHub(ConfigPong(7, serial + 5, 0)));
  ASSERT_TRUE(frames.FromHub(ConfigPong(7, serial, 0)));
  EXPECT_TRUE(log.WaitFor("DSP #8 appears not to have got the config I sent him."));
  // Frame 3 has left the table because its pong confirmed the serial. The pending targets hold
  // frame 7 alone, so a confirmed frame is not sent the configuration again.
  ASSERT_TRUE(frames.WaitOnSession([](RecordingFrameSession& s) {
    return !s.GetConfigPongTable().ContainsKey(3) && s.GetPendingConfigTargets().IsDSPTargetted(7) &&
           s.GetPendingConfigTargets().GetCount() == 1;
  }));
}

// Clearing the option must stop the upload itself but not the short sysexes that go with a frame
// coming online.
TEST_F(FramesTest, WithoutAutomaticSendingThePassIsSuppressed) {
  LogWatch log;
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start(kDefaultOptions & ~MIXER_OPTION_AUTO_CONFIG));
  ASSERT_TRUE(frames.FromHub(Pong(3, 16, 5)));
  // The suppression is logged when the pass would have been sent. Waiting for it keeps SentSoFar
  // from placing its marker too early and missing a late upload.
  ASSERT_TRUE(log.WaitFor("Auto-send-config to DSP #4 was suppressed."));
  MixerTestClient client;
  ASSERT_TRUE(frames.Connect(client));
  std::vector<Bytes> sent;
  for (const Bytes& b : SentSoFar(frames, client)) sent.push_back(PayloadOf(b));
  // Exactly two payloads: the announcement of the primary frame and the one that precedes an
  // upload. Nothing of the upload follows.
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3F, 0x06, 0x03}), sent[0]);
  EXPECT_EQ(Bytes({0x1F, 0x7E, 0x31, 0x3B, 0x1B, 0x01}), sent[1]);
  // Suppression still empties the pending targets, and no serial is used up for a pass that was
  // not sent.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    EXPECT_EQ(0u, s.GetPendingConfigTargets().GetCount());
    EXPECT_EQ(0u, s.GetConfigSerial());
  }));
}

// Moves the clock instead of waiting, then runs one pulse by hand and looks at its effects at
// once.
TEST_F(FramesTest, SilentFramesGoOfflineAndTheSimulatedFrameBecomesPrimary) {
  LogWatch log;
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start());
  // Installed while the offset is still 0, so the switch makes no jump. The pong of frame 3 is
  // then timed by the same clock that is later moved.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.SetClock(OffsetClock); }));
  ASSERT_TRUE(frames.FromHub(Pong(3, 16, 5)));
  ASSERT_TRUE(Online(frames, 3));
  // 25 s later only the simulated frame answers.
  gClockOffset = 25000000;
  // This pong arrives after the jump and is fresh when the pulse runs, while the one of frame 3 is
  // about 25 s old.
  ASSERT_TRUE(frames.FromHub(Pong(56, 16, 1)));
  ASSERT_TRUE(Online(frames, 56));
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    // A second frame coming online does not take the primary role. Frame 3 keeps it until the
    // pulse finds it silent.
    EXPECT_EQ(3, s.GetPrimaryFrameID());
    s.Pulse(OffsetClock(), OffsetClock());
    EXPECT_FALSE(s.IsDSPActive(3));
    EXPECT_TRUE(s.IsDSPActive(56));
    EXPECT_EQ(56, s.GetPrimaryFrameID());
    // Going offline must also clear the frame out of the pending targets and the gateway's pong
    // times, so that nothing is scheduled for a frame that has gone.
    EXPECT_FALSE(s.GetPendingConfigTargets().IsDSPTargetted(3));
    EXPECT_FALSE(s.GetSysexGateway()->GetPongTimes().ContainsKey(3));
  }));
  EXPECT_TRUE(log.WaitFor("DSP #4 is now OFFLINE"));
  EXPECT_EQ(0, log.Count("kzpraxemu is now OFFLINE"));
}

// No frame is online in this test: saving to flash depends on the configuration and not on which
// frames answer.
TEST_F(FramesTest, FlashSaveUploadsTheCapturedConfigurationToTarget59Only) {
  LogWatch log;
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start());
  MixerTestClient client;
  ASSERT_TRUE(frames.Connect(client));
  // The empty configuration of a fresh session names no DSP.
  ASSERT_TRUE(client.Send(korvel::GetMessageFromPool(MIXER_COMMAND_SAVE_TO_FLASH)));
  // The refused save must put nothing on the link, not even the beginning of an upload.
  EXPECT_TRUE(SentSoFar(frames, client).empty());
  EXPECT_TRUE(log.WaitFor("Error, no DSPs enabled in the config!"));

  // The stock configuration message arrives with a command code of its own, so the code is
  // replaced to make the session apply it. What applying it sends is drained before the save, so
  // that the next list holds the upload alone.
  MessageRef config = testing::GoldenOneFrame();
  config()->what = MIXER_COMMAND_CONFIGURE;
  ASSERT_TRUE(client.Send(config));
  (void)SentSoFar(frames, client);
  ASSERT_TRUE(client.Send(korvel::GetMessageFromPool(MIXER_COMMAND_SAVE_TO_FLASH)));
  const std::vector<Bytes> sent = SentSoFar(frames, client);
  ASSERT_TRUE(log.WaitFor("of unmanaged mixer config data to KZ-700 flash storage..."));
  // Makes the use of sent[0] and sent.back() below valid.
  ASSERT_GE(sent.size(), 3u);
  for (const Bytes& b : sent) {
    const Bytes p = PayloadOf(b);
    ASSERT_GE(p.size(), 5u);
    // 59 is 0x3B in the target byte. Every sysex of the upload is checked, since a single one with
    // another target would reach a frame.
    EXPECT_EQ(59, p[3]);
    EXPECT_EQ(0x31, p[2]);
  }
  const Bytes begin = PayloadOf(sent[0]);
  // Eleven bytes are five header bytes, one file code and five 7-bit groups, which the checks
  // below read at offsets 5 and 6.
  ASSERT_GE(begin.size(), 11u);
  EXPECT_EQ(0x0C, begin[4]);
  EXPECT_EQ(kConfigFlashFile, begin[5]);
  EXPECT_GT(ParseValueFromSysex(begin.data() + 6, 5), 0u);
  EXPECT_EQ(0x0F, PayloadOf(sent.back())[4]);
  // The capture that gathers the configuration must be over by the time the upload has gone out.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { EXPECT_FALSE(s.IsCapturing()); }));
}

TEST_F(FramesTest, FakeMetersSetLevelsAndDynamicsOfEachCategory) {
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start(kDefaultOptions | MIXER_OPTION_FAKE_METERS));
  // A fixed random number makes the levels predictable: 7 % 100 - 90 is -83 and 7 % 20 - 10 is -3.
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.SetRandom([] { return 7; }); }));
  // The passes every 50 ms set (category, Meter, 0 ... count - 1) to 7 % 100 - 90 and
  // (category, Dynamics, Meter, 0 ... count - 1) to 7 % 20 - 10.
  struct Want {
    int16 category;
    int16 last;
    bool levels = false;
    bool dynamics = false;
  };
  // The last indexes stand for 128 inputs, 128 outputs and 8 auxes.
  Want wants[] = {{kz::Input, 127}, {kz::Output, 127}, {kz::Aux, 7}};
  auto done = [&] {
    for (const Want& w : wants) {
      if (!w.levels || !w.dynamics) return false;
    }
    return true;
  };
  // Ten seconds in microseconds. The loop normally ends much earlier, when all three categories
  // have shown both kinds.
  const uint64 end = korvel::GetRunTime64() + 10000000;
  while (!done() && korvel::GetRunTime64() < end) {
    const Bytes p = PayloadOf(frames.hub.Next());
    // The length test comes first so that p[4] is not read from an empty or short payload, which
    // is also what a wait without a sysex yields.
    if (p.size() <= 6 || p[4] != MIXER_SYSEX_SET_VALUES) continue;
    std::vector<testing::ValueBlock> blocks;
    ASSERT_TRUE(testing::ReadValueBlocks(p, 6, blocks));
    for (const testing::ValueBlock& b : blocks) {
      A first, last;
      ControlPointValue value;
      // Blocks without a value, or whose legacy corners have no counterpart among the current
      // addresses, are not meters and are passed over.
      if (!b.hasValue || ConvertFromLegacy(b.first, first, &b.value, &value, nullptr) < 0 ||
          ConvertFromLegacy(b.last, last, nullptr, nullptr, nullptr) < 0) {
        continue;
      }
      for (Want& w : wants) {
        if (first.GetSlot(0) != w.category) continue;
        const bool dyn = first.GetSlot(1) == kz::Dynamics;
        // The Dynamics token pushes the index one slot further: (category, Meter, i) has it in
        // slot 2, (category, Dynamics, Meter, i) in slot 3.
        const int index = dyn ? 3 : 2;
        // A block has to span the whole category, from 0 to its last index. A category sent in
        // several smaller blocks would fail here.
        EXPECT_EQ(0, first.GetSlot(index));
        EXPECT_EQ(w.last, last.GetSlot(index));
        // Compared in the frames' units: the meter laws do not round-trip exactly.
        A legacy;
        ControlPointValue expected;
        const ControlPointValue sent = MakeFloatValue(dyn ? -3.0f : -83.0f);
        ASSERT_GE(ConvertToLegacy(first, legacy, &sent, &expected, nullptr), 0);
        EXPECT_EQ(expected, b.value);
        (dyn ? w.dynamics : w.levels) = true;
      }
    }
  }
  EXPECT_TRUE(done());
}

// ---- Replies ----------------------------------------------------------------------------------

// The legacy item bytes of address with value, and the value a client then sees.
struct LegacyPair {
  Bytes address;
  Bytes value;
  ControlPointValue expected;
};
// The value is converted to legacy units and back, because the conversion may round. Comparing a
// client's value with the original instead of the result of the round trip could fail without any
// error in the session.
LegacyPair LegacyOf(const A& address, const ControlPointValue& value) {
  LegacyPair out;
  A legacy;
  ControlPointValue legacyValue;
  EXPECT_GE(ConvertToLegacy(address, legacy, &value, &legacyValue, nullptr), 0);
  uint8 a[SYSEX_ADDRESS_ITEM_SIZE];
  (void)AddAddressToSysex(a, legacy);
  out.address.assign(a, a + SYSEX_ADDRESS_ITEM_SIZE);
  uint8 v[64];
  const int32 n = AddValueToSysex(v, legacyValue);
  EXPECT_GT(n, 0);
  out.value.assign(v, v + n);
  A back;
  EXPECT_GE(ConvertFromLegacy(legacy, back, &legacyValue, &out.expected, nullptr), 0);
  return out;
}

A Duration(int16 i) { return A(kz::Automation, kz::Active, kz::Duration, i); }

// Gives every test a started server and one connected client. The log watch is built before SetUp
// starts the server, so messages from start-up are seen as well.
class RepliesTest : public FramesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames.Start());
    ASSERT_TRUE(frames.Connect(client));
  }
  // Subscribes the client; the frames, not the session, answer with values.
  bool Subscribe(const IControlPointAddressSet& addresses) {
    // Client and hub link are separate connections with no order between them. Sync waits until
    // the subscription is in place, so a reply sent next cannot arrive ahead of it.
    return client.Send(testing::Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &addresses)) &&
           client.Sync();
  }
  FrameSessionServer frames;
  MixerTestClient client;
  LogWatch log;
};

// The gateway has to remember the last address between two separate replies. The two values
// differ, 40 and 55, so a repeat of the first update cannot pass for the second.
TEST_F(RepliesTest, ValueUpdatesReachSubscribersAndAValueAloneTakesTheLastAddress) {
  SingleAddressSet one(Duration(2));
  ASSERT_TRUE(Subscribe(one));
  const LegacyPair first = LegacyOf(Duration(2), MakeInt32Value(40));
  const LegacyPair second = LegacyOf(Duration(2), MakeInt32Value(55));
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x30, testing::Concat({first.address, first.value}))));
  MessageRef update = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(first.expected, testing::ValueAt(*update(), Duration(2)));
  // The next reply carries only a value: it belongs to the address the earlier reply named.
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x30, second.value)));
  update = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(second.expected, testing::ValueAt(*update(), Duration(2)));
}

// Two outcomes are told apart: a cut-off address returns -1, while replies that are too short or
// meant for another target are skipped with 0.
TEST_F(RepliesTest, BadRepliesAreRefusedOrIgnored) {
  struct Case {
    const char* what;
    Bytes reply;
    status_t result;
  };
  const Case cases[] = {
      {"truncated address", HostReply(3, 0x30, {0x00, 0x01, 0x02}), -1},
      {"truncated address in request results", HostReply(3, 0x31, {0x05, 0x00, 0x00, 0x01}), -1},
      {"short cue report", HostReply(3, 0x33, {0x01, 0x00}), 0},
      {"short config pong", HostReply(3, 0x38, {0x01, 0x00, 0x00}), 0},
      {"short fragment", HostReply(3, 0x3B, {0x01, 0x05}), 0},
      {"not for the host", {0x1F, 0x7E, 0x31, 0x05, 0x03, 0x30, 0x00}, 0},
      {"short pong", {0x1F, 0x7E, 0x00, 0x3E, 0x03, 0x21, 0x00, 0x00}, 0},
      {"just a header", {0x1F, 0x7E}, 0},
  };
  for (const Case& c : cases) {
    // 99 is neither expected result, so a call that did not run cannot pass as a success.
    status_t result = 99;
    ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
      // Calls the gateway directly, because the returned status cannot be seen from the far end of
      // the link.
      result = s.GetSysexGateway()->SysexReceived(s, c.reply.data(),
                                                  static_cast<uint32>(c.reply.size()), 0, nullptr);
    }));
    EXPECT_EQ(c.result, result) << c.what;
  }
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    // The short pong must not register a boot identifier, nor the short fragment reserve any
    // space.
    EXPECT_EQ(0u, s.GetBootIDTable().GetNumItems());
    EXPECT_EQ(0u, s.GetSysexGateway()->GetNumFragmentBytes());
  }));
  // Over the link the session keeps serving.
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x30, {0x00, 0x01, 0x02})));
  // An answer to Sync shows that the session survived the refused reply.
  ASSERT_TRUE(client.Sync());
}

// Frame 3 becomes primary as the first frame online. The report of frame 4 is sent ahead of the
// one of frame 3, so if it were accepted it would be the first the client receives.
TEST_F(RepliesTest, CueReportsComeOnlyFromThePrimaryFrame) {
  ASSERT_TRUE(client.Send(korvel::GetMessageFromPool(MIXER_COMMAND_CUE_REPORTS_ON)));
  ASSERT_TRUE(client.Sync());
  ASSERT_TRUE(frames.FromHub(Pong(3, 16, 5)));
  ASSERT_TRUE(Online(frames, 3));
  ASSERT_TRUE(frames.FromHub(HostReply(4, 0x33, {0x05, 0x00, 0x01})));
  // Two triples and a stray byte; player 0x7F stands for none.
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x33, {0x05, 0x01, 0x7F, 0x02, 0x00, 0x04, 0x09})));
  MessageRef report = client.NextWhat(MIXER_REPLY_CUE_REPORT_2);
  ASSERT_TRUE(report.IsValid());
  // The cue number is two 7-bit groups, low first: 0x05 and 0x01 give 5 + 128 = 0x85. The stray
  // 0x09 adds no third entry.
  EXPECT_EQ(std::vector<korvel::int64>({0x85, 2}), testing::IntsOf(*report(), "cueids"));
  EXPECT_EQ(std::vector<korvel::int64>({-1, 4}), testing::IntsOf(*report(), "clplayerid"));
}

TEST_F(RepliesTest, FragmentsAreReassembledAndBoundedAndTheHubStateSetsTheSystemType) {
  SingleAddressSet one(Duration(4));
  ASSERT_TRUE(Subscribe(one));
  const LegacyPair v = LegacyOf(Duration(4), MakeInt32Value(12));
  const Bytes whole = HostReply(3, 0x30, testing::Concat({v.address, v.value}));
  // The remaining count includes the bytes of the fragment itself: the first fragment names the
  // whole length, the last one just its own.
  auto fragment = [](bool first, uint32 remaining, const Bytes& bytes) {
    Bytes data = {static_cast<uint8>(first ? 1 : 0)};
    PutGroups(data, remaining, 5);
    data.insert(data.end(), bytes.begin(), bytes.end());
    return HostReply(3, 0x3B, data);
  };
  const size_t half = whole.size() / 2;
  const Bytes head(whole.begin(), whole.begin() + static_cast<long>(half));
  const Bytes tail(whole.begin() + static_cast<long>(half), whole.end());
  // A stale start, replaced by a new first fragment; a fragment out of range keeps the partial.
  ASSERT_TRUE(frames.FromHub(fragment(true, static_cast<uint32>(whole.size()) + 9, head)));
  ASSERT_TRUE(frames.FromHub(fragment(true, static_cast<uint32>(whole.size()), head)));
  // A remaining count above the total length has no place in the reply. It must be refused without
  // discarding the head already held.
  ASSERT_TRUE(frames.FromHub(fragment(false, static_cast<uint32>(whole.size()) + 40, tail)));
  EXPECT_TRUE(log.WaitFor("Sysex fragment outside of valid range (from=3"));
  // Completes the reply that started before the refused fragment. The update can arrive only if
  // that head was kept.
  ASSERT_TRUE(frames.FromHub(fragment(false, static_cast<uint32>(tail.size()), tail)));
  MessageRef update = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(v.expected, testing::ValueAt(*update(), Duration(4)));

  // A long reply larger than all partial replies may hold is refused before anything is taken.
  ASSERT_TRUE(frames.FromHub(fragment(true, 2 * 1024 * 1024, head)));
  // 2 * 1024 * 1024 is the 2097152 in the message. The check goes by the declared length, since
  // the fragment itself carries just a few bytes.
  EXPECT_TRUE(log.WaitFor("Long reply of 2097152 bytes from DSP #4 refused"));

  ASSERT_TRUE(frames.FromHub({0x1F, 0x7E, 0x30, 0x3E, 0x38, 0x00, 0x05}));
  // The final 5 of the hub's message turns up as the system type. No fragment bytes are left, so
  // the finished reply gave its space back and the refused one took none.
  ASSERT_TRUE(frames.WaitOnSession([](RecordingFrameSession& s) {
    const ControlPointValue* t = s.GetVirtualControlPoint(A(kz::System, kz::Type), nullptr);
    return t != nullptr && t->GetInt32() == 5 && s.GetSysexGateway()->GetNumFragmentBytes() == 0;
  }));
}

TEST_F(RepliesTest, AnUnfinishedLongReplyIsDroppedAfterTenSecondsOfSilence) {
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.SetClock(OffsetClock); }));
  // Sends two bytes of a reply that claims to be longer, so it stays unfinished.
  auto first = [](uint8 source, uint32 remaining) {
    Bytes data = {0x01};
    PutGroups(data, remaining, 5);
    data.insert(data.end(), {0x1F, 0x7E});
    return HostReply(source, 0x3B, data);
  };
  ASSERT_TRUE(frames.FromHub(first(3, 500)));
  // The count is the declared 500 and not the two bytes received: space is accounted for the whole
  // reply from its first fragment on.
  ASSERT_TRUE(frames.WaitOnSession(
      [](RecordingFrameSession& s) { return s.GetSysexGateway()->GetNumFragmentBytes() == 500; }));
  gClockOffset = 11000000;
  // Eleven seconds later a fragment from a different frame arrives, so the old reply is not simply
  // replaced by a new start of its own. The count of 300 afterwards shows that the 500 bytes were
  // given back.
  ASSERT_TRUE(frames.FromHub(first(4, 300)));
  EXPECT_TRUE(log.WaitFor("Dropped the unfinished long reply of DSP #4"));
  ASSERT_TRUE(frames.WaitOnSession(
      [](RecordingFrameSession& s) { return s.GetSysexGateway()->GetNumFragmentBytes() == 300; }));
}

TEST_F(RepliesTest, MeterServerCorrectionChecksumMismatchAndOSCWithoutASession) {
  SingleAddressSet meter(A(kz::System, kz::LowLevel, kz::Meter, kz::Server));
  ASSERT_TRUE(Subscribe(meter));
  Bytes data;
  PutGroups(data, 0x0A000005, 5);
  PutGroups(data, 0xFFFFFF00, 5);
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x3C, data)));
  MessageRef update = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_STREQ("10.0.0.5:255.255.255.0",
               testing::ValueAt(*update(), meter.GetAddress()).GetString().Cstr());
  EXPECT_TRUE(log.WaitFor("Correcting UDP Broadcast address to 10.0.0.5 (netmask=255.255.255.0)"));

  ASSERT_TRUE(frames.FromHub(Pong(3, 16, 5)));
  ASSERT_TRUE(Online(frames, 3));
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { (void)s.GetConfigSerial(); }));
  // The one data byte is the number of the batch stream, named as #2 in the message.
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x35, {0x02})));
  EXPECT_TRUE(log.WaitFor("DSP #4 reported a checksum mismatch on batch-data-stream #2"));

  // The server here runs without an OSC session, so the reply ends in a log line.
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x3E, Bytes(20, 0x00))));
  EXPECT_TRUE(log.WaitFor("Can't map OSC controls:  short sysex or missing OSC Session!"));
}

// The 12-character IP field of one address.
Bytes IPField(const char* twelve) { return Bytes(twelve, twelve + 12); }

// Sends two forms of the same reply and reads what the project server receives: first one with a
// title, then one that carries the file's bytes.
TEST_F(RepliesTest, SupportFileRequestsBecomeCuekForTheProjectServer) {
  MixerTestClient project;
  ASSERT_TRUE(frames.ConnectAsProjectServer(project));

  // Protocol 2, ports 8000 and 9000, title "show", controller bytes 0.
  Bytes data = {0x02, 0x00};
  const Bytes ip = IPField("010000000007");
  data.insert(data.end(), ip.begin(), ip.end());
  // Three 7-bit groups hold 21 bits, enough for any 16-bit port.
  PutGroups(data, 8000, 3);
  PutGroups(data, 9000, 3);
  for (char ch : std::string("show")) data.push_back(static_cast<uint8>(ch));
  data.insert(data.end(), {0x00, 0x00, 0x00, 0x00});
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x41, data)));
  MessageRef cuek = project.NextWhat(korvel::FourCC("Cuek"));
  ASSERT_TRUE(cuek.IsValid());
  EXPECT_EQ(std::vector<korvel::int64>({2}), testing::IntsOf(*cuek(), "proto"));
  // The device, then this host; the two ports, then the OSC port.
  const std::vector<korvel::int64> ips = testing::IntsOf(*cuek(), "ip");
  ASSERT_EQ(2u, ips.size());
  EXPECT_EQ(0x0A000007, ips[0]);
  const std::vector<korvel::int64> ports = testing::IntsOf(*cuek(), "port");
  ASSERT_EQ(3u, ports.size());
  EXPECT_EQ(8000, ports[0]);
  EXPECT_EQ(9000, ports[1]);
  korvel::String title;
  EXPECT_EQ(0, cuek()->FindString("title", title));
  EXPECT_STREQ("show", title.Cstr());
  EXPECT_FALSE(cuek()->HasName("lemura"));

  // The inline data form: 9 bytes, the last two with bit 7 set.
  const Bytes file = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xFF};
  // 0x7F stands where the title began in the first form and marks the inline data. The length
  // follows in five groups, then the low seven bits of each byte, then the collected top bits.
  Bytes inline_ = {0x01, 0x00};
  inline_.insert(inline_.end(), ip.begin(), ip.end());
  PutGroups(inline_, 1, 3);
  PutGroups(inline_, 2, 3);
  inline_.insert(inline_.end(), {0x7F, 0x00, 0x00, 0x00, 0x00});
  PutGroups(inline_, file.size(), 5);
  for (uint8 b : file) inline_.push_back(b & 0x7F);
  // One byte of top bits serves seven data bytes. Bytes 0 to 6 have none set, giving 0x00; bytes 7
  // and 8 both do, giving bits 0 and 1 of the second byte, 0x03.
  inline_.push_back(0x00);
  inline_.push_back(0x03);  // bits 7 of bytes 7 and 8
  ASSERT_TRUE(frames.FromHub(HostReply(3, 0x41, inline_)));
  cuek = project.NextWhat(korvel::FourCC("Cuek"));
  ASSERT_TRUE(cuek.IsValid());
  const void* bytes = nullptr;
  uint32 n = 0;
  ASSERT_EQ(0, cuek()->FindData("filedata", korvel::FourCC("RAWT"), 0, &bytes, &n));
  // 0x88 and 0xFF come back whole only if the top bits are joined to the right bytes.
  EXPECT_EQ(file, Bytes(static_cast<const uint8*>(bytes), static_cast<const uint8*>(bytes) + n));
  // The variable still holds "show" from the first message, so the empty string checked next must
  // have been written by this call.
  EXPECT_EQ(0, cuek()->FindString("title", title));
  EXPECT_STREQ("", title.Cstr());
}

// A raw message may hold several items. By default the session frames them itself; with "vb" set,
// an item is a complete sysex and goes out as it is.
TEST_F(RepliesTest, RawSysexFromClientsGoesOutButNeverToTheHubItself) {
  MessageRef raw = korvel::GetMessageFromPool(korvel::FourCC("vxt6"));
  const Bytes body = {0x1F, 0x7E, 0x10, 0x05, 0x01, 0x02};
  const Bytes hub = {0x1F, 0x7E, 0x30, 0x3F, 0x0E};
  // The same hub command inside the wrapped form. A check of the outer subsystem alone would see
  // 0x31 and let it through.
  const Bytes wrappedHub = {0x1F, 0x7E, 0x31, 0x3F, 0x08, 0x00, 0x01, 0x08,
                            0x1F, 0x7E, 0x30, 0x3F, 0x0E};
  for (const Bytes& b : {body, hub, wrappedHub}) {
    ASSERT_EQ(0, raw()->AddData("d", korvel::FourCC("RAWT"), b.data(), static_cast<uint32>(b.size())));
  }
  ASSERT_TRUE(client.Send(raw));
  MessageRef whole = korvel::GetMessageFromPool(korvel::FourCC("vxt6"));
  const Bytes framed = testing::SysexOf({0x1F, 0x7E, 0x31, 0x07, 0x21});
  ASSERT_EQ(0, whole()->AddBool("vb", true));
  ASSERT_EQ(0, whole()->AddData("d", korvel::FourCC("RAWT"), framed.data(),
                                static_cast<uint32>(framed.size())));
  ASSERT_TRUE(client.Send(whole));
  // Messages are turned into sysexes in order: the refused items would come between these two.
  EXPECT_EQ(testing::SysexOf(body), frames.hub.Next());
  EXPECT_EQ(framed, frames.hub.Next());
  // Two refusals are awaited, one for the plain item and one for the wrapped one.
  EXPECT_TRUE(log.WaitFor("Raw sysex for the hub itself refused", 2));
}

// ---- Additions of mixerd's build to the shared server classes ---------------------------------

TEST(MixerdServerClassesTest, EvictionEndsOnlyClientsTheAllowListNoLongerAdmits) {
  const std::string why = korvel::testing::SystemVUnavailableReason();
  if (!why.empty()) GTEST_SKIP() << why;
  // The server derives the name of its allow list from this key, so a unique key keeps test runs
  // on one machine from sharing a list.
  const std::string key = korvel::testing::UniqueAreaName("mixerd-evict-");
  const korvel::String area((key + "_allowedips").c_str());
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start(kDefaultOptions, korvel::String(key.c_str())));
  MixerTestClient kept, refused;
  ASSERT_TRUE(kept.ConnectFrom(frames.server.GetPort(), 0x7F000002));
  ASSERT_TRUE(refused.ConnectFrom(frames.server.GetPort(), 0x7F000003));
  ASSERT_TRUE(kept.Sync());
  ASSERT_TRUE(refused.Sync());
  const MessageRef evict = korvel::GetMessageFromPool(MIXER_COMMAND_EVICT_CLIENTS);
  // No list yet: everybody stays.
  ASSERT_TRUE(kept.Send(evict));
  ASSERT_TRUE(kept.Sync());
  EXPECT_EQ(2, frames.server.CountSessions<MixerClientSession>());

  korvel::SharedMemory list;
  // Four bytes hold exactly one address, stored as a 32-bit number in the machine's own byte
  // order.
  ASSERT_EQ(0, list.SetArea(area.Cstr(), 4));
  const uint32 allowed = 0x7F000002;
  std::memcpy(list.GetAreaPointer(), &allowed, sizeof(allowed));
  ASSERT_TRUE(kept.Send(evict));
  // Sync returns after the eviction has been handled, so the sessions can be counted. It also
  // shows that the client on the list is still connected.
  ASSERT_TRUE(kept.Sync());
  EXPECT_EQ(1, frames.server.CountSessions<MixerClientSession>());
  EXPECT_EQ(1, frames.server.CountSessions<RecordingFrameSession>()) << "port-less sessions stay";
  list.UnsetArea();
  // System V memory outlives the process, so the area has to be removed by name.
  korvel::testing::RemoveArea(area.Cstr());
}

TEST(MixerdServerClassesTest, TheRecallFilterKeepsOnlyVirtualPoints) {
  FrameSessionServer frames;
  ASSERT_TRUE(frames.Start());
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    const VirtualsOnlyFilter filter(s);
    const A virtualPoint(kz::System, kz::Label);
    const A dspPoint(kz::Input, kz::Level, 1);
    // The two affinity checks guard the choice of examples: if either point changed sides, the
    // filter checks below would say nothing.
    ASSERT_EQ(SCHEDULER_LOCATION_VIRTUAL, s.GetControlPointAddressAffinity(virtualPoint));
    ASSERT_NE(SCHEDULER_LOCATION_VIRTUAL, s.GetControlPointAddressAffinity(dspPoint));
    EXPECT_TRUE(filter.DoesAddressMatch(virtualPoint));
    EXPECT_FALSE(filter.DoesAddressMatch(dspPoint));
  }));
}

}  // namespace
}  // namespace vexo
