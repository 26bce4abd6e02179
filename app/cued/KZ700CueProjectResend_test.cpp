// The resend and ping logic and the project checksum, on the frame session attached to a server
// (hub link read back from a socket, mixer gateway on a recording network side), with the
// resend clock set by the test.
#include "app/cued/KZ700CueProjectSession.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/db/VexoCue.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/kz700/SysexCodecs.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;
using testing::Bytes;
using testing::Framed;
using testing::RecordingFrameSession;
using testing::Targets;

// The time that sessions under test see, in microseconds. It moves only when a test or PulseAt
// sets it.
uint64 gNow = 0;
uint64 TestClock() { return gNow; }

constexpr uint64 kSecond = 1000000;

// The session with the real resend, ping and checksum logic; what each republish saw is kept.
class ResendSession : public RecordingFrameSession {
 public:
  using RecordingFrameSession::RecordingFrameSession;
  // The state at the moment of one republish: who was targeted, whether the configuration would be
  // sent, and how deep the target stack was.
  struct Republish {
    TargetDSPSet targets;
    bool sendConfiguration;
    uint32 depth;
  };
  // Notes the call in the recorder, then runs the real logic, naming its class because the
  // recorder's override lies in between.
  void ScheduleProjectResend(uint8 frame, bool sendVersion, bool force,
                             uint32 onlineValue) override {
    RecordingFrameSession::ScheduleProjectResend(frame, sendVersion, force, onlineValue);
    SysexKZ700CueProjectSession::ScheduleProjectResend(frame, sendVersion, force, onlineValue);
  }
  korvel::status_t ScheduleProjectResend(uint8 frame) override {
    (void)RecordingFrameSession::ScheduleProjectResend(frame);
    // The real result is returned, not the recorder's. The real method goes on to the overload
    // with four arguments, which is virtual, so that forced call ends up in the recorded resends
    // as well.
    return SysexKZ700CueProjectSession::ScheduleProjectResend(frame);
  }
  void CheckProjectPongReceived(uint8 frame, uint32 ping, bool matched) override {
    SysexKZ700CueProjectSession::CheckProjectPongReceived(frame, ping, matched);
  }
  void EnsureProjectChecksumSent() override {
    checksumCalls++;
    SysexKZ700CueProjectSession::EnsureProjectChecksumSent();
  }
  void RepublishProject(bool log) override {
    // Taken before the real call, because the caller pops the target set and restores the
    // configuration flag as soon as the republish returns.
    republishes.push_back({GetCurrentTargetSet(), IsSendConfigurationEnabled(),
                           GetTargetStackDepth()});
    SysexKZ700CueProjectSession::RepublishProject(log);
  }
  std::vector<Republish> republishes;
};

// Five groups of seven bits hold 35 bits, enough for any 32-bit value.
Bytes Groups(uint32 value) {
  uint8 g[5];
  PutSevenBitGroups(g, value, 5);
  return Bytes(g, g + 5);
}

// The expected ping to a frame: its ID first and the checksum after it, five bytes each.
Bytes Ping(uint8 frame, uint32 id, uint32 checksum) {
  Bytes data = Groups(id);
  const Bytes sum = Groups(checksum);
  data.insert(data.end(), sum.begin(), sum.end());
  return Framed(frame, 0x31, 34, data);
}

class ResendTest : public testing::FrameSessionFixture {
 protected:
  void SetUp() override {
    // Set before the base fixture is set up, so that a clock reading made meanwhile sees this
    // test's time and not what the last test left.
    gNow = 1000 * kSecond;
    FrameSessionFixture::SetUp();
  }
  RecordingFrameSession* NewSession(uint32 options) override {
    ResendSession* s = new ResendSession(projectState, logState, &gateway, options);
    // Installed before the fixture gets the session, so no resend is planned by the system clock.
    s->SetRunTimeClock(&TestClock);
    return s;
  }
  // The cast holds because NewSession creates nothing but ResendSession objects.
  ResendSession& Session() { return static_cast<ResendSession&>(*project()); }
  // PulseAt: the clock moved to t; the session pulsed when it is due by then. Whether it was.
  bool PulseAt(uint64 t) {
    // Asks for the due time the way a pulse scheduler would and pulses only if it has come. The
    // clock stays at t even when the answer is false.
    gNow = t;
    const uint64 due = project->GetPulseTime(t, KZ700_NEVER);
    if (due > t) return false;
    project->Pulse(t, due);
    return true;
  }
  uint32 Awaited(uint8 frame) {
    // Stays at this value when the frame awaits no pong, which lets tests tell "not pinged" from a
    // real ID.
    uint32 id = ~0u;
    (void)project->GetPendingPongs().GetValue(frame, id);
    return id;
  }
  // The checksum values written to Server Checksum 0, in order.
  std::vector<uint32> ChecksumWrites() {
    std::vector<uint32> out;
    for (const auto& m : transmitter.sent) {
      // The gateway sends other messages too. Only set commands with the checksum point as their
      // single address are counted.
      if (m->what != MIXER_COMMAND_SET_VALUES) continue;
      const auto addresses = testing::AddressesOf(*m);
      if (addresses.size() != 1 ||
          !(addresses[0] == ControlPointAddress(kz::Server, kz::Checksum, 0))) {
        continue;
      }
      const auto values = testing::ValuesOf(*m, 1);
      // The checksum travels as a signed number; the cast restores values above 2^31 - 1.
      if (values.size() == 1) out.push_back(static_cast<uint32>(values[0].GetInt32()));
    }
    return out;
  }
  // Adds n empty nodes with the IDs from first onwards. Callers pick IDs not used before, since
  // storing over an existing node would not raise the count the checksum is made from.
  void AddChildren(const char* kind, int n, int first = 1) {
    for (int i = first; i < first + n; i++) {
      const std::string path = std::string("vtproj/default/") + kind + "/" + std::to_string(i);
      ASSERT_EQ(0, project->SetDataNode(path.c_str(), korvel::GetMessageFromPool(), true, true,
                                        false, false));
    }
  }
};

TEST_F(ResendTest, FramesOnlineInABurstShareOneResendAndArePingedRightAfterIt) {
  const uint64 t0 = gNow;
  Report(3, testing::Int32Value(111));
  PulseAt(t0 + kSecond);
  Report(5, testing::Int32Value(222));
  // The second frame came online at 1 s and moved the shared due time from 4 s to 5 s after t0.
  EXPECT_EQ(t0 + 5 * kSecond, project->GetResendTime());
  (void)Wire();  // the version announcements

  // One microsecond early nothing may happen, which pins the exact due time.
  EXPECT_FALSE(PulseAt(t0 + 5 * kSecond - 1));
  EXPECT_TRUE(Session().republishes.empty());
  ASSERT_TRUE(PulseAt(t0 + 5 * kSecond));
  ASSERT_EQ(1u, Session().republishes.size());
  EXPECT_EQ(Targets({3, 5}), Session().republishes[0].targets);
  EXPECT_FALSE(Session().republishes[0].sendConfiguration);
  // The flag was off only during the republish, and the pushed target set is gone again, leaving
  // the base set alone on the stack.
  EXPECT_TRUE(project->IsSendConfigurationEnabled());
  EXPECT_EQ(1u, project->GetTargetStackDepth());
  EXPECT_EQ(Targets({3, 5}), project->GetBaseTargetSet());
  uint32 online = 0;
  EXPECT_EQ(0, project->GetFramesWithProject().GetValue(3, online));
  EXPECT_EQ(111u, online);
  EXPECT_TRUE(project->GetPendingResends().IsEmpty());
  EXPECT_EQ(KZ700_NEVER, project->GetResendTime());

  // The project first, then the pings of this same pulse.
  const uint32 checksum = project->RecalculateProjectChecksum();
  const auto sysexes = WireSysexes();
  ASSERT_GE(sysexes.size(), 4u);
  const Bytes last[2] = {sysexes[sysexes.size() - 2], sysexes.back()};
  // The IDs are read back from the session rather than assumed, as only their being different
  // matters.
  const Bytes want3 = Ping(3, Awaited(3), checksum), want5 = Ping(5, Awaited(5), checksum);
  // The pings must be the last two messages, but the order of the two frames is left open.
  EXPECT_TRUE((last[0] == want3 && last[1] == want5) || (last[0] == want5 && last[1] == want3));
  EXPECT_NE(Awaited(3), Awaited(5));
  // The pulse ran at 5 s and the ping interval is 2 s, hence 7 s.
  EXPECT_EQ(t0 + 7 * kSecond, project->GetPingTime());

  // The same online value again: nothing; another one: a resend.
  Report(3, testing::Int32Value(111));
  EXPECT_EQ(KZ700_NEVER, project->GetResendTime());
  EXPECT_TRUE(project->GetPendingResends().IsEmpty());
  Report(3, testing::Int32Value(112));
  EXPECT_TRUE(project->GetPendingResends().ContainsKey(3));
  // The ping to frame 3 is withdrawn at once, because its answer would concern the project sent
  // before the new resend.
  EXPECT_FALSE(project->GetPendingPongs().ContainsKey(3));
  EXPECT_EQ(gNow + 4 * kSecond, project->GetResendTime());

  // Offline: out of every table and the base set at once.
  Report(5, testing::Int32Value(0));
  EXPECT_FALSE(project->GetFramesWithProject().ContainsKey(5));
  EXPECT_FALSE(project->GetPendingPongs().ContainsKey(5));
  EXPECT_FALSE(project->GetBaseTargetSet().IsDSPTargetted(5));
}

TEST_F(ResendTest, AFrameThatNeverAnswersIsPingedEveryTwoSecondsWithTheSameID) {
  KZ700CueProjectSession::FrameTable frames;
  // Only the keys matter to StartProjectPings, so any value will do here.
  ASSERT_EQ(0, frames.Put(4, 0));
  EXPECT_EQ(KZ700_NEVER, project->GetPingTime());
  // Called directly, without a resend before it, so the ping cycle is tested alone.
  project->StartProjectPings(frames);
  const uint32 id = Awaited(4);
  const uint32 checksum = project->RecalculateProjectChecksum();
  const uint64 t0 = gNow;
  for (int cycle = 0; cycle < 3; cycle++) {
    // The cycles fall at 0, 2 and 4 s. Each must send exactly one ping, with the ID from the
    // start.
    ASSERT_TRUE(PulseAt(t0 + cycle * 2 * kSecond)) << cycle;
    EXPECT_EQ(std::vector<Bytes>{Ping(4, id, checksum)}, WireSysexes()) << cycle;
    EXPECT_FALSE(PulseAt(t0 + cycle * 2 * kSecond + 2 * kSecond - 1)) << cycle;
  }
  // A planned cycle keeps its time when more frames start.
  const uint64 planned = project->GetPingTime();
  ASSERT_EQ(0, frames.Put(6, 0));
  // Frame 4 is still in the table and gets a new ID too, which is why the answers below read
  // Awaited(4) again instead of using the saved id.
  project->StartProjectPings(frames);
  EXPECT_EQ(planned, project->GetPingTime());

  // Answered: the next due cycle finds nobody waiting and stops the timer.
  project->CheckProjectPongReceived(4, Awaited(4), true);
  project->CheckProjectPongReceived(6, Awaited(6), true);
  EXPECT_TRUE(project->GetPendingPongs().IsEmpty());
  // Answers do not cancel the planned time. The pulse still comes, finds the table empty and sets
  // the timer to never.
  ASSERT_TRUE(PulseAt(planned));
  EXPECT_TRUE(WireSysexes().empty());
  EXPECT_EQ(KZ700_NEVER, project->GetPingTime());
  EXPECT_FALSE(PulseAt(planned + 10 * kSecond));
}

TEST_F(ResendTest, PongsOfOlderPingsAreIgnoredAndAMismatchSendsTheProjectAgain) {
  testing::ScopedLevelLogCatcher log;
  Report(7, testing::Int32Value(9));
  ASSERT_TRUE(PulseAt(gNow + 4 * kSecond));
  const uint32 before = Awaited(7);
  // Makes sure that a ping is really awaited, since otherwise the comparison with the new ID would
  // mean nothing.
  ASSERT_NE(~0u, before);
  (void)Wire();

  // A change of an object renumbers the ping: the older answer no longer counts.
  VexoCue cue;
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/5",
                                    korvel::GetMessageFromPool(testing::Archived(cue, true)), true,
                                    true, false, false));
  const uint32 after = Awaited(7);
  EXPECT_NE(before, after);
  // Sent as a mismatch on purpose: had the old ID been accepted, frame 7 would be waiting for a
  // resend.
  project->CheckProjectPongReceived(7, before, false);
  project->CheckProjectPongReceived(9, after, false);  // a frame that awaits none
  EXPECT_EQ(after, Awaited(7));
  EXPECT_TRUE(project->GetPendingResends().IsEmpty());
  (void)Wire();
  ASSERT_TRUE(PulseAt(project->GetPingTime()));
  // The ping after the change carries the new ID together with the checksum that counts the added
  // cue.
  EXPECT_EQ(std::vector<Bytes>{Ping(7, after, project->RecalculateProjectChecksum())},
            WireSysexes());

  // A mismatch: logged, a forced resend without version, no more pings meanwhile.
  Session().resends.clear();
  project->CheckProjectPongReceived(7, after, false);
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_WARNING,
                         "DSP #8 appears not to have got the project I sent him.  I'll send it "
                         "to him again in a few moments..."));
  ASSERT_EQ(1u, Session().resends.size());
  // The recorded call is forced, carries no version and reuses 9, the online value frame 7
  // reported. The log names the frame one higher, as DSP #8.
  EXPECT_TRUE((Session().resends[0] == RecordingFrameSession::Resend{7, false, true, 9}));
  EXPECT_TRUE(project->GetPendingPongs().IsEmpty());
  EXPECT_EQ(-1, project->ScheduleProjectResend(8));  // holds no project
}

TEST_F(ResendTest, WithAutomaticSendingOffTheSuppressionIsLoggedOncePerOnlineValue) {
  // Attaches with the default options less automatic project sending.
  Attach(CUE_DEFAULT_OPTIONS & ~CUE_OPTION_AUTO_PROJECT);
  testing::ScopedLevelLogCatcher log;
  const std::string line = "Auto-send-project to DSP #3 was suppressed.";
  Report(2, testing::Int32Value(5));
  ASSERT_TRUE(PulseAt(gNow + 4 * kSecond));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_WARNING, line));
  EXPECT_TRUE(Session().republishes.empty());
  // The frame counts as holding the project although nothing was sent, so it is pinged and a
  // mismatch can schedule a resend.
  EXPECT_TRUE(project->GetFramesWithProject().ContainsKey(2));
  for (int round = 0; round < 3; round++) {  // mismatch after mismatch
    // Each mismatch queues a forced resend under the same online value, 5. The frame is pinged
    // again each time, but the warning is not repeated.
    project->CheckProjectPongReceived(2, Awaited(2), false);
    ASSERT_TRUE(PulseAt(gNow + 4 * kSecond));
    EXPECT_NE(~0u, Awaited(2));
  }
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_WARNING, line));
  // A new online value makes the suppression worth one more line.
  Report(2, testing::Int32Value(6));
  ASSERT_TRUE(PulseAt(gNow + 4 * kSecond));
  EXPECT_EQ(2, log.Count(korvel::LOG_LEVEL_WARNING, line));
}

TEST_F(ResendTest, RepublishToSendsToThatSetWithoutTheConfiguration) {
  EXPECT_EQ(0, project->RepublishTo(Targets({4, 9}), false));
  ASSERT_EQ(1u, Session().republishes.size());
  EXPECT_EQ(Targets({4, 9}), Session().republishes[0].targets);
  EXPECT_FALSE(Session().republishes[0].sendConfiguration);
  // The given set lies on top of the base set while sending, and the depth is back to 1
  // afterwards.
  EXPECT_EQ(2u, Session().republishes[0].depth);
  EXPECT_EQ(1u, project->GetTargetStackDepth());
  EXPECT_TRUE(project->IsSendConfigurationEnabled());
  EXPECT_FALSE(WireSysexes().empty());
}

TEST_F(ResendTest, MultitrackWorkMakesThePulseDueAtOnce) {
  // Works off the leftovers first; otherwise the pulse could be due at once for another reason
  // than the entries added below.
  project->Pulse(gNow, gNow);  // what the attach left to do
  EXPECT_GT(project->GetPulseTime(gNow, KZ700_NEVER), gNow);
  // Entries are put into the two tables by hand, one table after the other, as either alone must
  // make the pulse due now.
  ASSERT_EQ(0, project->GetTapeloomCuesToRefresh().Put(3, true));
  EXPECT_EQ(gNow, project->GetPulseTime(gNow, KZ700_NEVER));
  project->Pulse(gNow, gNow);
  ASSERT_EQ(0, project->GetTapeloomSubcuesToTag().Put(3, true));
  EXPECT_EQ(gNow, project->GetPulseTime(gNow, KZ700_NEVER));
}

TEST_F(ResendTest, TheChecksumWeighsEachKindAndWrapsIn32Bits) {
  struct Case {
    const char* kind;
    uint32 weight;
  };
  const Case cases[] = {{"subcues", 1},       {"cues", 1000},          {"cuelists", 100000},
                        {"maps", 1000000},    {"traj", 10000000}};
  for (const Case& c : cases) {
    // Taken afresh for each kind, since the nodes added in earlier rounds stay in the project.
    // Three cues add 3000, three trajectories 30000000.
    const uint32 base = project->RecalculateProjectChecksum();
    const korvel::int32 count = project->CountItemsUnder(c.kind);
    AddChildren(c.kind, 3, 1000);
    EXPECT_EQ(count + 3, project->CountItemsUnder(c.kind)) << c.kind;
    EXPECT_EQ(base + 3 * c.weight, project->RecalculateProjectChecksum()) << c.kind;
  }
  EXPECT_EQ(0, project->CountItemsUnder("nosuchkind"));

  // The project counter: equal counts, another sum.
  const uint32 base = project->RecalculateProjectChecksum();
  const korvel::int32 counter = project->GetProjectCounter();
  project->AdvanceProjectCounter();
  const korvel::int32 next = project->GetProjectCounter();
  // Each step of the counter weighs 100000000. The product is unsigned, so it wraps the same way
  // as the checksum does.
  EXPECT_EQ(base + static_cast<uint32>(next - counter) * 100000000u,
            project->RecalculateProjectChecksum());
  EXPECT_NE(base, project->RecalculateProjectChecksum());

  // 430 trajectories alone are past 2^32.
  const uint32 before = project->RecalculateProjectChecksum();
  const uint64 trajectories = static_cast<uint64>(project->CountItemsUnder("traj")) + 430;
  AddChildren("traj", 430, 5000);
  // 430 trajectories add 4300000000, which is 5032704 more than 2^32, so the 32-bit sum grows by
  // just 5032704 and may wrap once more.
  const uint64 wide = before + 430ull * 10000000ull;
  EXPECT_GT(trajectories * 10000000ull, 0xFFFFFFFFull);
  EXPECT_EQ(static_cast<uint32>(wide & 0xFFFFFFFFull), project->RecalculateProjectChecksum());
}

TEST_F(ResendTest, TheChecksumIsWrittenOnceWhenItChangesAndAgainOnANewLink) {
  const uint32 checksum = project->RecalculateProjectChecksum();
  EXPECT_EQ(std::vector<uint32>{checksum}, ChecksumWrites());  // the new link wrote it
  transmitter.sent.clear();
  // The sum is the one last published, so this trigger must write nothing.
  Session().EnsureProjectChecksumSent();
  EXPECT_TRUE(ChecksumWrites().empty());
  EXPECT_EQ(checksum, project->GetLastPublishedChecksum());

  // Not while batch sending is open; at its end.
  project->BeginBatchSendMode(false);
  // A subcue weighs 1, so each one added in this test raises the expected checksum by exactly one.
  AddChildren("subcues", 1, 2000);
  EXPECT_TRUE(ChecksumWrites().empty());
  project->EndBatchSendMode();
  EXPECT_EQ(std::vector<uint32>{checksum + 1}, ChecksumWrites());

  // A refused write is tried again at the next trigger.
  transmitter.sent.clear();
  transmitter.refuse = true;
  AddChildren("subcues", 1, 2001);
  // A refused write must not count as published. The sum therefore still differs at the next
  // trigger, and the write is repeated.
  EXPECT_EQ(checksum + 1, project->GetLastPublishedChecksum());
  transmitter.refuse = false;
  Session().EnsureProjectChecksumSent();
  EXPECT_EQ(std::vector<uint32>{checksum + 2}, ChecksumWrites());

  // Link down: nothing; a new link writes it again.
  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  transmitter.sent.clear();
  // The change made while the link is down is not queued; the new link writes the sum as it stands
  // then, three above the first.
  AddChildren("subcues", 1, 2002);
  EXPECT_TRUE(ChecksumWrites().empty());
  gateway.ConnectedToNetwork(kMixerLinkTag);
  EXPECT_EQ(std::vector<uint32>{checksum + 3}, ChecksumWrites());
}

}  // namespace
}  // namespace vexo
