// The mixer monitor inside cued: what mixerd sends reaches the sessions as internal codes or the
// project session as commands, a 'vxtU' of another session goes out, and System Config keeps the
// current configuration.
#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/cued/CuedTestSupport.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/util/SetsCommand.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::FourCC;
using korvel::MessageRef;
using testing::CueFixture;
using testing::TestConsole;

// Runs one monitor session in the fixture's server over a local socket pair. The tests hand
// messages straight to MessageReceivedFromGateway or MessageReceivedFromSession, so no mixer
// server has to run, and then look at what the recording project session, the console or the
// gateway's outgoing queue holds.
class MixerMonitorTest : public CueFixture {
 protected:
  void SetUp() override {
    CueFixture::SetUp();
    console = AddConsole("10.0.0.4");
    int ours = -1;
    // The session gets one end; the fixture keeps the other open without reading it, so the
    // session has a live peer for the whole test.
    ASSERT_EQ(0, korvel::CreateConnectedSocketPair(ours, _theirs, true));
    monitor.SetRef(new MixerMonitorSession);
    ASSERT_EQ(0, server.AddNewSession(monitor, ours));
    // Whatever the project session recorded while the sessions were being attached is dropped, so
    // that a test counts only the requests it causes itself.
    project->requests.clear();
  }
  void TearDown() override {
    // The fixture goes down first, while the peer end is still open; closing that end earlier
    // could show the session a lost connection in the middle of the teardown.
    CueFixture::TearDown();
    korvel::CloseSocket(_theirs);
  }
  // What the project session received after the set-up, by code.
  std::vector<korvel::uint32> ProjectCodes() const {
    std::vector<korvel::uint32> codes;
    for (const auto& r : project->requests) codes.push_back(r.what);
    return codes;
  }
  std::vector<korvel::uint32> QueuedCodes() const {
    std::vector<korvel::uint32> codes;
    const auto& queue = monitor->GetGateway()->GetOutgoingMessageQueue();
    for (korvel::uint32 i = 0; i < queue.GetNumItems(); i++) codes.push_back(queue[i]->what);
    return codes;
  }

  TestConsole* console = nullptr;
  MixerMonitorSessionRef monitor;

 private:
  int _theirs = -1;
};

// Each report must arrive once, under its internal code, with the monitor as its sender and its
// fields intact.
TEST_F(MixerMonitorTest, MixerReportsReachEverySessionAsInternalCodesButNoConsole) {
  EXPECT_NE(nullptr, monitor->GetDataNode(MIXER_MONITOR_NODE));
  const struct {
    korvel::uint32 from, to;
  } cases[] = {{FourCC("vxr3"), FourCC("CdIq")},
               {FourCC("vxr4"), FourCC("CdIr")},
               {FourCC("vxr5"), FourCC("CdIt")},
               {FourCC("!Pr5"), FourCC("CdIv")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    project->requests.clear();
    MessageRef report = korvel::GetMessageFromPool(c.from);
    ASSERT_EQ(0, report->AddInt32("cueids", 12));
    // A second value under the same name: CountNames must still give 2 (cueids and clplayerid),
    // and index 1 must give 13, which shows that the relay keeps repeated values and their order.
    ASSERT_EQ(0, report->AddInt32("cueids", 13));
    ASSERT_EQ(0, report->AddInt8("clplayerid", 2));
    monitor->MessageReceivedFromGateway(report, nullptr);
    ASSERT_EQ(1u, project->requests.size());
    const auto& got = project->requests[0];
    EXPECT_EQ(c.to, got.what);
    EXPECT_EQ(monitor(), got.from);
    EXPECT_EQ(2u, got.msg->CountNames());
    korvel::int32 id = 0;
    EXPECT_EQ(0, got.msg->FindInt32("cueids", 1, id));
    EXPECT_EQ(13, id);
  }
  // Checked once after the four reports, so one code let through to the console would fail here.
  EXPECT_TRUE(console->sent.empty());
}

// The rows sit on the edges of the accepted range: 'CueA' (0x43756541) is the first code in it,
// 0x43756584 the last, and 0x43756585 is one too many. 'Cre|' lies below the range, because 'r'
// sorts before 'u', and 'vxr1' lies above it.
TEST_F(MixerMonitorTest, ProjectCommandsGoToTheProjectSessionAndTheRestToTheGateway) {
  const struct {
    korvel::uint32 what;
    bool toProject;
  } cases[] = {{FourCC("CueA"), true},
               {FourCC("Cuek"), true},
               {0x43756584, true},
               {0x43756585, false},
               {FourCC("vxr1"), false},
               {FourCC("Cre|"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    project->requests.clear();
    monitor->MessageReceivedFromGateway(korvel::GetMessageFromPool(c.what), nullptr);
    if (c.toProject) {
      ASSERT_EQ(1u, project->requests.size());
      EXPECT_EQ(c.what, project->requests[0].what);
      EXPECT_EQ(monitor(), project->requests[0].from);
    } else {
      EXPECT_TRUE(project->requests.empty());
    }
  }
  EXPECT_TRUE(console->sent.empty());
}

TEST_F(MixerMonitorTest, OnlyAResendRequestOfAnotherSessionIsSentOn) {
  // Attaching may already have queued messages, so the test measures growth from here instead of
  // expecting a fixed length.
  const korvel::uint32 before = monitor->GetGateway()->GetOutgoingMessageQueue().GetNumItems();
  MessageRef resend = korvel::GetMessageFromPool(FourCC("vxtU"));
  ASSERT_EQ(0, resend->AddInt32("ip", 0x7F000001));
  // The request that must be dropped goes first. If it were queued as well, the count would grow
  // by two and the check for before + 1 would fail.
  monitor->MessageReceivedFromSession(*console, korvel::GetMessageFromPool(FourCC("vxt7")),
                                      nullptr);
  monitor->MessageReceivedFromSession(*console, resend, nullptr);
  const auto& queue = monitor->GetGateway()->GetOutgoingMessageQueue();
  ASSERT_EQ(before + 1, queue.GetNumItems());
  // Compares pointers, not contents: the very message object that came in is queued, with its "ip"
  // field untouched.
  EXPECT_EQ(resend(), queue.Tail()());
}

// The rows share one monitor, so their order matters. The first stores a real configuration, the
// second must replace it with the blank one, and the third must leave that blank one alone
// although it carries a real configuration for another address. Run straight after the first row,
// the third would find a real configuration and fail.
TEST_F(MixerMonitorTest, SystemConfigKeepsTheConfigurationOrTheBlankOne) {
  const ControlPointAddress systemConfig(kz::System, kz::Config);
  ControlPointValue config;
  config.SetConfig(ConfigRef(new Config));
  ControlPointValue number;
  number.SetInt32(5);
  const struct {
    const char* name;
    ControlPointAddress address;
    const ControlPointValue* value;
    bool blank;
  } cases[] = {{"a configuration", systemConfig, &config, false},
               {"a number", systemConfig, &number, true},
               {"another point", ControlPointAddress(-114, -94, 1), &config, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListAddressSet addresses;
    ListValueSet values;
    ASSERT_EQ(0, addresses.AddAddress(c.address));
    ASSERT_EQ(0, values.AddValue(*c.value));
    monitor->MessageReceivedFromGateway(
        MakeSetsCommand(MIXER_REPLY_VALUES_UPDATED, &addresses, &values), nullptr);
    if (c.blank) {
      // A number gives the blank configuration; another point leaves the last one (the blank).
      EXPECT_EQ(ControlPointValue::_blankConfig(), monitor->GetCurrentConfig()());
    } else {
      // A null reference would also differ from the blank configuration, so validity is asserted
      // before the comparison.
      ASSERT_TRUE(monitor->GetCurrentConfig().IsValid());
      EXPECT_NE(ControlPointValue::_blankConfig(), monitor->GetCurrentConfig()());
    }
  }
}

}  // namespace
}  // namespace vexo
