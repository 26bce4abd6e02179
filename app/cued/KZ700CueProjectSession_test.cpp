// The project session as the frames see it: online frames from mixerd, the stored configuration
// on a new mixer link, the object accessors and the wildcard lookup's answers.
#include "app/cued/KZ700CueProjectSession.h"

#include <gtest/gtest.h>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/MixerMonitorSession.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::Bytes;
using testing::Framed;
using testing::FrameSessionFixture;
using testing::Int32Value;
using testing::RecordingFrameSession;

using KZ700SessionTest = FrameSessionFixture;

// Builds the Frame, ID, index address whose value tells whether a frame or unit is online, so the
// subscription test can probe single indices.
ControlPointAddress FramePoint(korvel::int16 id) {
  return ControlPointAddress(kz::Frame, kz::ID, id);
}

// The indices are picked at the edges of the subscribed blocks: 56 is in and 57 is out, 63 is out
// and 64 is in, 120 is in and 121 is out. A range moved by one at any of these edges fails here,
// and the streamed index names the one that did.
TEST_F(KZ700SessionTest, AttachSubscribesTheOnlinePointsOfFramesAndUnits) {
  const struct {
    korvel::int16 id;
    bool subscribed;
  } cases[] = {{0, true},   {3, true},  {56, true},  {57, false},
               {63, false}, {64, true}, {120, true}, {121, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.subscribed, gateway.GetSubscribedLocalValue(FramePoint(c.id)) != nullptr) << c.id;
  }
  // A session that has just attached already has one target set on its stack, the base set, and it
  // targets nothing.
  EXPECT_EQ(1u, project->GetTargetStackDepth());
  EXPECT_EQ(0, project->GetBaseTargetSet().GetCount());
}

// Frame 3 reports twice with different values to separate two rules: the firmware version is asked
// for once per frame, while a resend is scheduled for each report. The last member of each
// expected resend is the reported value, so 7 and 9 both appear.
TEST_F(KZ700SessionTest, OnlineValuesAskForTheFirmwareOnceAndScheduleResends) {
  Report(3, Int32Value(7));
  Report(3, Int32Value(9));
  Report(70, Int32Value(1));
  EXPECT_EQ((std::vector<korvel::uint8>{3, 70}), project->firmwareRequests);
  const std::vector<RecordingFrameSession::Resend> expected = {
      {3, true, false, 7}, {3, true, false, 9}, {70, true, false, 1}};
  EXPECT_EQ(expected, project->resends);
  EXPECT_TRUE(project->GetFirmwareVersionRequested().ContainsKey(3));
}

// Frames 3 and 5 get the same preparation and only 3 goes offline. Frame 5 is the control that
// shows the cleanup removes a single frame's entries and does not empty the tables.
TEST_F(KZ700SessionTest, AFrameGoingOfflineLeavesEveryTableAndGetsNoLaterChange) {
  Report(3, Int32Value(7));
  Report(5, Int32Value(8));
  // What the resend logic will have done by the time both frames hold the project.
  for (korvel::uint8 f : {3, 5}) {
    // Going offline must undo four separate pieces of state per frame: its target flag and its
    // entries in three tables. Each is filled by hand here, so the later absence of frame 3 proves
    // a removal.
    project->GetBaseTargetSet().SetDSPTargetted(f, true);
    ASSERT_EQ(0, project->GetFramesWithProject().Put(f, 7));
    ASSERT_EQ(0, project->GetPendingResends().Put(f, 7));
    ASSERT_EQ(0, project->GetPendingPongs().Put(f, 1));
  }
  ControlPointValue text;
  ASSERT_EQ(0, text.SetString("up"));
  // Zero is the numeric form of offline, in contrast to the non-zero values that brought the
  // frames online above.
  Report(3, Int32Value(0));
  Report(9, text);  // a value that is no number counts as offline too, for a frame never seen
  for (auto* table : {&project->GetFramesWithProject(), &project->GetPendingResends(),
                      &project->GetPendingPongs()}) {
    EXPECT_FALSE(table->ContainsKey(3));
    EXPECT_TRUE(table->ContainsKey(5));
  }
  EXPECT_FALSE(project->GetBaseTargetSet().IsDSPTargetted(3));
  EXPECT_TRUE(project->GetBaseTargetSet().IsDSPTargetted(5));
  // The two requests are those of the first reports of 3 and 5. Neither offline report, for 3 or
  // for the unknown frame 9, may add another.
  EXPECT_EQ(2u, project->firmwareRequests.size());

  // Clearing the project is the later change that frame 3 must miss: both expected sysexes are
  // addressed to frame 5, in this order.
  project->SendClearProject();
  const std::vector<Bytes> sent = WireSysexes();
  // The counter is read after the clear has been sent, so the expected bytes follow whatever value
  // that call left behind.
  const Bytes counter = {static_cast<korvel::uint8>(project->GetProjectCounter()), 0};
  EXPECT_EQ((std::vector<Bytes>{Framed(5, 0x11, 0, {0, 0}), Framed(5, 0x11, 103, counter)}), sent);
}

TEST_F(KZ700SessionTest, ANewMixerLinkCarriesTheStoredConfigurationMarkedAutoSent) {
  // Filters by message code, because a new link may carry other messages too. It reads the
  // transmitter's list afresh on each call, so the same helper serves before and after the
  // reconnect.
  auto configsSent = [this]() {
    std::vector<MessageRef> out;
    for (const MessageRef& m : transmitter.sent) {
      if (m->what == korvel::FourCC("cnfg")) out.push_back(m);
    }
    return out;
  };
  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  gateway.ConnectedToNetwork(kMixerLinkTag);
  EXPECT_TRUE(configsSent().empty());  // no configuration stored yet

  MessageRef config = korvel::GetMessageFromPool(korvel::FourCC("cnfg"));
  ASSERT_EQ(0, config->AddInt32("inputs", 48));
  // The node holds the deflated form, yet the checks below read the fields straight from the sent
  // message. The session therefore has to send an inflated message, with the auto-sent mark added
  // to that one and not to the stored one.
  MessageRef stored = korvel::DeflateMessage(config, 9, true);
  ASSERT_EQ(0, project->SetDataNode(CUE_PATH_CONFIG, stored, true, true, false));
  transmitter.sent.clear();  // the store itself passed the configuration on (change publishing)
  gateway.DisconnectedFromNetwork(kMixerLinkTag);
  EXPECT_TRUE(configsSent().empty());  // the link went down: nothing
  gateway.ConnectedToNetwork(kMixerLinkTag);

  const std::vector<MessageRef> sent = configsSent();
  ASSERT_EQ(1u, sent.size());
  // Starts as false so that a true value can only have come from the sent message.
  bool autoSent = false;
  korvel::int32 inputs = 0;
  EXPECT_EQ(0, sent[0]->FindBool(CUE_NAME_IS_AUTO_SENT, autoSent));
  EXPECT_TRUE(autoSent);
  EXPECT_EQ(0, sent[0]->FindInt32("inputs", inputs));
  EXPECT_EQ(48, inputs);
  // The stored configuration itself is left as it was.
  EXPECT_EQ(stored(), project->GetDataNode(CUE_PATH_CONFIG)->GetData()());
  EXPECT_FALSE(config->HasName(CUE_NAME_IS_AUTO_SENT));
}

TEST_F(KZ700SessionTest, AccessorsReadObjectsFromTheirNodes) {
  VexoCue cue;
  ASSERT_EQ(0, cue.SetName("Opening"));
  VexoCueEntry entry;
  entry.SetCueID(12);
  VexoSubcueEntry subcueEntry;
  subcueEntry.SetSubcueID(31);
  VexoSubcueHeader header;
  ASSERT_EQ(0, header.SetName("Band"));
  VexoCueList list;
  ASSERT_EQ(0, list.SetName("Main"));
  ASSERT_EQ(0,
            project->SetDataNode("vtproj/default/cues/12", ArchiveObject(cue), true, true, false));
  // The last path part is the entry's key within the cue, not the subcue's ID: key 4 of cue 12
  // refers to subcue 31, and the accessor below is asked for 4 and yields 31.
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/12/4", ArchiveObject(subcueEntry), true,
                                    true, false));
  ASSERT_EQ(
      0, project->SetDataNode("vtproj/default/cuelists/2", ArchiveObject(list), true, true, false));
  // The same entry is stored under I5 here and under a bare 6 next, so the node name is the only
  // thing that can make one lookup succeed and the other fail.
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cuelists/2/I5", ArchiveObject(entry), true,
                                    true, false));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cuelists/2/6", ArchiveObject(entry), true, true,
                                    false));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/subcues/31", ArchiveObject(header), true, true,
                                    false));
  // An archive of another class, and a cue whose name field has the wrong type.
  ASSERT_EQ(
      0, project->SetDataNode("vtproj/default/subcues/32", ArchiveObject(cue), true, true, false));
  // This message has the cue type code and only its field is wrong, unlike subcue 32, whose
  // archive is of another class. The first must still be read, the second must be refused.
  MessageRef odd = korvel::GetMessageFromPool(VEXO_DB_TYPE_CUE);
  ASSERT_EQ(0, odd->AddInt32("o_name", 5));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/13", odd, true, true, false));

  VexoCue c;
  EXPECT_EQ(0, project->GetCue(12, c));
  EXPECT_STREQ("Opening", c.GetName().Cstr());
  EXPECT_EQ(0, project->GetCue(13, c));  // read, with the mistyped field at its default
  EXPECT_STREQ("", c.GetName().Cstr());
  // A marker value: a failed read must leave the caller's object as it was, not reset it. The -7
  // below and the header name that stays "Band" check the same rule.
  ASSERT_EQ(0, c.SetName("kept"));
  EXPECT_EQ(-1, project->GetCue(99, c));
  EXPECT_STREQ("kept", c.GetName().Cstr());

  VexoCueEntry e;
  EXPECT_EQ(0, project->GetCueEntry(2, 5, e));
  EXPECT_EQ(12, e.GetCueID());
  e.SetCueID(-7);
  EXPECT_EQ(-1, project->GetCueEntry(2, 6, e));  // only under the I-prefixed name
  EXPECT_EQ(-7, e.GetCueID());

  VexoCueList l;
  EXPECT_EQ(0, project->GetCueList(2, l));
  EXPECT_STREQ("Main", l.GetName().Cstr());
  EXPECT_EQ(-1, project->GetCueList(3, l));
  VexoSubcueHeader h;
  EXPECT_EQ(0, project->GetSubcueHeader(31, h));
  EXPECT_STREQ("Band", h.GetName().Cstr());
  EXPECT_EQ(-1, project->GetSubcueHeader(32, h));
  EXPECT_STREQ("Band", h.GetName().Cstr());
  VexoSubcueEntry s;
  EXPECT_EQ(0, project->GetSubcueEntry(12, 4, s));
  EXPECT_EQ(31, s.GetSubcueID());
  EXPECT_EQ(-1, project->GetSubcueEntry(12, 5, s));
}

TEST_F(KZ700SessionTest, TheSystemConfigurationIsTheMixerMonitorsOne) {
  EXPECT_FALSE(project->GetSystemConfig().IsValid());  // no mixer monitor session
  int ours = -1, theirs = -1;
  // The monitor session needs a connected socket to join the server. One end goes to the server
  // with the session, and the other is kept open until the test closes it at the end.
  ASSERT_EQ(0, korvel::CreateConnectedSocketPair(ours, theirs, false));
  MixerMonitorSessionRef monitor(new MixerMonitorSession);
  ASSERT_EQ(0, server->AddNewSession(monitor, ours));
  EXPECT_FALSE(project->GetSystemConfig().IsValid());  // none received yet
  ControlPointValue config;
  const ConfigRef mapping(new Config);
  config.SetConfig(mapping);
  // The value is handed to the monitor directly, without a mixer. The comparison that follows is
  // of pointers: the project must return the very mapping the monitor received.
  monitor->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), config);
  EXPECT_EQ(mapping(), project->GetSystemConfig()());
  korvel::CloseSocket(theirs);
}

TEST_F(KZ700SessionTest, AutoSelectRangesCollectTheSelectIndicesOfTheCategory) {
  EXPECT_EQ(1u, project->GetStandardLookupOperator());
  // Before any select addresses have been set, the answer is a null reference rather than an empty
  // range set.
  EXPECT_FALSE(project->GetStandardLookupAutoSelectRange(ControlPointAddress(kz::Input)).IsValid());
  // The plain pointer is kept only to fill the set; the reference made from it is the owner.
  ListAddressSet* selects = new ListAddressSet;
  ControlPointAddressSetRef selectsRef(selects);
  // For the category Input only the first three count: 4, 3 and 7 are sorted and joined to
  // "3-4,7". Output 1 is in another category, Level 9 is no select, and the EQ select 2 belongs to
  // the longer category Input, EQ.
  for (const ControlPointAddress& a : {ControlPointAddress(kz::Input, kz::Select, 4),
                                       ControlPointAddress(kz::Input, kz::Select, 3),
                                       ControlPointAddress(kz::Input, kz::Select, 7),
                                       ControlPointAddress(kz::Output, kz::Select, 1),
                                       ControlPointAddress(kz::Input, kz::Level, 9),
                                       ControlPointAddress(kz::Input, kz::EQ, kz::Select, 2)}) {
    ASSERT_EQ(0, selects->AddAddress(a));
  }
  project->SetAutoSelectAddresses(selectsRef);
  KZ700CueProjectSession::AutoSelectRecord record;
  // The session gets a pointer to a local record, so it must be set back to null before the record
  // goes out of scope.
  project->SetAutoSelectRangesRecord(&record);
  const ControlPointAddress seven(kz::Input, kz::EQ, kz::Level, kz::Mute, kz::Pan, kz::Solo,
                                  kz::Trim, 0);
  const ControlPointAddress eight(kz::Input, kz::EQ, kz::Level, kz::Mute, kz::Pan, kz::Solo,
                                  kz::Trim, kz::Select);
  const struct {
    const char* name;
    ControlPointAddress asked;
    const char* ranges;  // null: empty answer
  } cases[] = {
      {"inputs", ControlPointAddress(kz::Input, 0), "3-4,7"},
      {"outputs", ControlPointAddress(kz::Output), "1"},
      {"two keywords", ControlPointAddress(kz::Input, kz::EQ), "2"},
      {"no selects", ControlPointAddress(kz::Aux), nullptr},
      {"seven keywords", seven, nullptr},
      {"eight keywords", eight, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexRangeSetRef got = project->GetStandardLookupAutoSelectRange(c.asked);
    // Answers are recorded under the address exactly as it was asked, including the trailing zero
    // of the inputs case.
    IndexRangeSetRef* recorded = record.GetValue(c.asked);
    if (c.ranges == nullptr) {
      EXPECT_FALSE(got.IsValid());
      EXPECT_EQ(nullptr, recorded);
      continue;
    }
    ASSERT_TRUE(got.IsValid());
    EXPECT_STREQ(c.ranges, got->ToString(false, false).Cstr());
    ASSERT_NE(nullptr, recorded);
    EXPECT_EQ(got(), (*recorded)());
  }
  // Only the three cases with ranges leave an entry; null answers are not recorded.
  EXPECT_EQ(3u, record.GetNumItems());
  project->SetAutoSelectRangesRecord(nullptr);
}

TEST_F(KZ700SessionTest, ChannelSetsAreReadOnceAndKeptUntilForgotten) {
  // A fatal assertion inside this lambda returns from the lambda only, so the test would go on
  // after a failed store. That is why the pointers below are checked before they are used.
  auto putSet = [this](const char* path, const char* name) {
    VexoChannelSet set;
    ASSERT_EQ(0, set.SetName(name));
    ASSERT_EQ(0, project->SetDataNode(path, ArchiveObject(set), true, true, false));
  };
  putSet("vtproj/default/csets/4", "Band");
  VexoCue notASet;
  ASSERT_EQ(
      0, project->SetDataNode("vtproj/default/csets/5", ArchiveObject(notASet), true, true, false));

  const VexoChannelSet* first = project->GetStandardLookupChannelSet(4);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("Band", first->GetName().Cstr());
  putSet("vtproj/default/csets/4", "Choir");
  // The pointer from the first lookup must stay usable while the cache is kept, even though the
  // node now holds "Choir".
  const VexoChannelSet* again = project->GetStandardLookupChannelSet(4);
  EXPECT_EQ(first, again);  // within one command the node's change is not seen
  EXPECT_STREQ("Band", again->GetName().Cstr());
  EXPECT_EQ(nullptr, project->GetStandardLookupChannelSet(5));  // does not restore
  EXPECT_EQ(nullptr, project->GetStandardLookupChannelSet(6));  // missing

  // A failed lookup must not be remembered: 5 gave null a moment ago and has to be found as soon
  // as its node holds a real channel set.
  putSet("vtproj/default/csets/5", "Brass");  // nothing was cached for 5
  const VexoChannelSet* brass = project->GetStandardLookupChannelSet(5);
  ASSERT_NE(nullptr, brass);
  EXPECT_STREQ("Brass", brass->GetName().Cstr());

  // Node 4 has held "Choir" since the second store, so forgetting the cache is all it takes for
  // the next lookup to see it. The earlier pointers are not used after this call.
  project->ForgetLookupChannelSets();
  const VexoChannelSet* fresh = project->GetStandardLookupChannelSet(4);
  ASSERT_NE(nullptr, fresh);
  EXPECT_STREQ("Choir", fresh->GetName().Cstr());
}

TEST_F(KZ700SessionTest, TargetSetsStackOnTheBaseSet) {
  project->GetBaseTargetSet().SetDSPTargetted(2, true);
  // The pushed set replaces the base set as the current one and is not merged with it: 7 is
  // targeted and 2 is not.
  ASSERT_EQ(0, project->PushTargetSet(testing::Targets({7})));
  EXPECT_TRUE(project->GetCurrentTargetSet().IsDSPTargetted(7));
  EXPECT_FALSE(project->GetCurrentTargetSet().IsDSPTargetted(2));
  // The first pop removes the pushed set. The second finds only the base set and must change
  // nothing, so an unmatched pop still leaves a current set to read.
  project->PopTargetSet();
  project->PopTargetSet();  // the base set stays
  EXPECT_EQ(1u, project->GetTargetStackDepth());
  EXPECT_TRUE(project->GetCurrentTargetSet().IsDSPTargetted(2));
}

}  // namespace
}  // namespace vexo
