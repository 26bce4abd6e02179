// Tests of the frame mixer session's own part: configurations, default labels, the firmware
// upload preparation, recalls, script starts and the server meters.
#include "app/mixerd/KZ700MixerSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/mixerd/SysexMixerTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::FrameSessionServer;
using testing::MixerTestClient;
using testing::RecordingFrameSession;
using testing::ValueAt;
using A = ControlPointAddress;

// Builders of hardware configurations.
MessageRef Msg(uint32 what = 0) { return korvel::GetMessageFromPool(what); }

MessageRef Channel(int32 cdx, const char* title, bool hasStp = false, int32 stp = 0) {
  MessageRef m = Msg();
  if (cdx != -100) {
    EXPECT_EQ(0, m()->AddInt32("cdx", cdx));
  }
  EXPECT_EQ(0, m()->AddString("ttl", title));
  if (hasStp) {
    EXPECT_EQ(0, m()->AddInt32("stp", stp));
  }
  return m;
}

MessageRef Row(std::initializer_list<MessageRef> channels, bool eq = false, int32 numEQs = 0) {
  MessageRef m = Msg();
  MessageRef plugins = Msg();
  EXPECT_EQ(0, plugins()->AddBool("eq", eq));
  EXPECT_EQ(0, plugins()->AddInt32("numeqs", numEQs));
  EXPECT_EQ(0, m()->AddMessage("plugins", plugins));
  for (const MessageRef& c : channels) EXPECT_EQ(0, m()->AddMessage("channel", c));
  return m;
}

MessageRef Card(std::initializer_list<MessageRef> rows, int32 ambr = -1, int32 tplm = -1) {
  MessageRef m = Msg();
  EXPECT_EQ(0, m()->AddInt32("cardType", 1));
  for (const MessageRef& r : rows) EXPECT_EQ(0, m()->AddMessage("row", r));
  if (ambr >= 0) {
    EXPECT_EQ(0, m()->AddInt32("ambrid", ambr));
  }
  if (tplm >= 0) {
    EXPECT_EQ(0, m()->AddInt32("tplmid", tplm));
  }
  return m;
}

MessageRef Frame(bool enabled, std::initializer_list<MessageRef> cards) {
  MessageRef m = Msg();
  EXPECT_EQ(0, m()->AddBool("enabled", enabled));
  MessageRef state = Msg();
  EXPECT_EQ(0, state()->AddMessage("slot", Msg()));  // a slot without a card
  for (const MessageRef& c : cards) {
    MessageRef slot = Msg();
    EXPECT_EQ(0, slot()->AddMessage("card", c));
    EXPECT_EQ(0, state()->AddMessage("slot", slot));
  }
  EXPECT_EQ(0, m()->AddMessage("state", state));
  return m;
}

MessageRef Configuration(std::initializer_list<MessageRef> frames, int32 buses = 3,
                         int32 vgroups = 0) {
  MessageRef m = Msg(MIXER_COMMAND_CONFIGURE);
  EXPECT_EQ(0, m()->AddInt32("numbuses", buses));
  EXPECT_EQ(0, m()->AddInt32("numvgroups", vgroups));
  EXPECT_EQ(0, m()->AddInt32("numplayers", 4));
  EXPECT_EQ(0, m()->AddInt32("numassigns", 2));
  for (const MessageRef& f : frames) EXPECT_EQ(0, m()->AddMessage("frame", f));
  return m;
}

// The usual test configuration: one enabled frame with every kind of channel and both units,
// and a disabled frame whose units must not be labelled.
MessageRef TestConfiguration() {
  MessageRef cfg = Configuration(
      {Frame(true, {Card({Row({Channel(4, "Lead Vox"), Channel(5, "Mains", true, 0),
                               Channel(6, "Cue", true, 5), Channel(7, "Choir", true, -3),
                               Channel(-100, "No index"), Channel(-1, "Negative")},
                              true, 2)},
                         0, 2)}),
       Frame(false, {Card({Row({Channel(9, "Off")})}, 5, 6)})});
  EXPECT_EQ(0, cfg()->AddString("syslevellabel", "Main Hall"));
  return cfg;
}

std::string Key(const A& a) {
  std::string key;
  for (uint32 i = 0; i < 5; i++) key += (i ? " " : "") + std::to_string(a.GetSlot(i));
  return key;
}

std::map<std::string, std::string> LabelsOf(const KZ700MixerSession::LabelTable& labels) {
  std::map<std::string, std::string> out;
  for (auto it = labels.GetIterator(); it.HasData();) {
    const A a = *it.GetNextKey();
    out[Key(a)] = it.GetNextValue()->GetString().Cstr();
  }
  return out;
}

TEST(KZ700MixerLabels, TheConfigurationNamesEveryChannelBandAndUnit) {
  RecordingFrameSession s;
  KZ700MixerSession::LabelTable labels;
  s.GatherDefaultMixerLabels(*TestConfiguration()(), labels);
  const std::map<std::string, std::string> expected = {
      {Key(A(kz::System, kz::Label)), "Main Hall"},
      {Key(A(kz::Bus, kz::Label, 0)), "1:Bus"},
      {Key(A(kz::Bus, kz::Label, 1)), "2:Bus"},
      {Key(A(kz::Bus, kz::Label, 2)), "3:Bus"},
      {Key(A(kz::Input, kz::Label, 4)), "Lead Vox"},
      {Key(A(kz::Input, kz::EQ, kz::Label, 4, 0)), "Band 1"},
      {Key(A(kz::Input, kz::EQ, kz::Label, 4, 1)), "Band 2"},
      {Key(A(kz::Output, kz::Label, 5)), "Mains"},
      {Key(A(kz::Output, kz::EQ, kz::Label, 5, 0)), "Band 1"},
      {Key(A(kz::Output, kz::EQ, kz::Label, 5, 1)), "Band 2"},
      {Key(A(kz::Aux, kz::Label, 6)), "Cue"},
      {Key(A(kz::Aux, kz::EQ, kz::Label, 6, 0)), "Band 1"},
      {Key(A(kz::Aux, kz::EQ, kz::Label, 6, 1)), "Band 2"},
      {Key(A(kz::Input, kz::Label, 7)), "Choir"},
      {Key(A(kz::Input, kz::EQ, kz::Label, 7, 0)), "Band 1"},
      {Key(A(kz::Input, kz::EQ, kz::Label, 7, 1)), "Band 2"},
      {Key(A(kz::AMBR, kz::Label, 0)), "AMBR #1"},
      {Key(A(kz::Tapeloom, kz::Label, 2)), "Tape Loom #3"},
  };
  EXPECT_EQ(expected, LabelsOf(labels));
}

TEST(KZ700MixerLabels, CountsAreHeldToTheIndexSpace) {
  struct Case {
    int32 buses, vgroups;
    uint32 labels;
    size_t logLines;
  };
  const Case cases[] = {
      {0, 2, 2, 0},
      {-5, 1, 1, 1},
      {20000, 0, 16384, 1},
  };
  for (const Case& c : cases) {
    testing::ScopedSysexLog log;
    RecordingFrameSession s;
    KZ700MixerSession::LabelTable labels;
    s.GatherDefaultMixerLabels(*Configuration({}, c.buses, c.vgroups)(), labels);
    EXPECT_EQ(c.labels, labels.GetNumItems()) << c.buses;
    EXPECT_EQ(c.logLines, log.Count("Label count")) << c.buses;
  }
  RecordingFrameSession s;
  KZ700MixerSession::LabelTable labels;
  s.GatherDefaultMixerLabels(*Configuration({}, 2, 1)(), labels);
  EXPECT_EQ("1:VGrp",
            std::string(labels.GetValue(A(kz::VGroup, kz::Label, 0))->GetString().Cstr()));
}

TEST(KZ700MixerSessionAlone, PlayerSetsComeFromTheOnePlayerOrTheRanges) {
  struct Case {
    bool one;
    const char* ranges;  // null: no "irs"
    const char* expected;
  };
  const Case cases[] = {{true, "1-4", "5"}, {false, "1-4", "1-4"}, {false, nullptr, ""}};
  for (const Case& c : cases) {
    MessageRef m = Msg(MIXER_COMMAND_STOP_PLAYERS);
    if (c.one) {
      ASSERT_EQ(0, m()->AddInt32("clplayerid", 5));
    }
    if (c.ranges) {
      IndexRangeSet set;
      ASSERT_EQ(0, set.FromString(korvel::String(c.ranges), false));
      ASSERT_EQ(0, set.SaveToArchive("irs", *m()));
    }
    EXPECT_STREQ(c.expected, KZ700MixerSession::GetPlayerSet(*m()).ToString(false, false).Cstr());
  }
}

TEST(KZ700MixerSessionAlone, MetersLeaveOutTheCPULoadWhenItCannotBeRead) {
  RecordingFrameSession s;
  ASSERT_EQ(0, s.GetCPULoadMeter().SetStatPath("/nonexistent/stat"));
  s.PublishServerMeters();
  const ControlPointValue* memory = s.GetVirtualControlPoint(A(kz::Server, kz::Memory), nullptr);
  ASSERT_NE(nullptr, memory);
  EXPECT_EQ(CPV_TYPE_FLOAT, memory->GetType());
  EXPECT_EQ(0.0f, memory->GetFloat());
  EXPECT_EQ(nullptr, s.GetVirtualControlPoint(A(kz::Server, kz::DSP), nullptr));
}

class KZ700MixerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames.Start());
    ASSERT_TRUE(frames.Connect(client));
  }
  // Sends msg and waits until the server has handled it.
  void Handle(const MessageRef& msg) {
    ASSERT_TRUE(client.Send(msg));
    ASSERT_TRUE(client.Sync());
  }
  std::vector<RecordingFrameSession::ConfigSend> Sends() {
    std::vector<RecordingFrameSession::ConfigSend> sends;
    EXPECT_TRUE(frames.OnSession([&](RecordingFrameSession& s) { sends = s.sends; }));
    return sends;
  }

  FrameSessionServer frames;
  MixerTestClient client;
};

MessageRef Extra(const char* title) {
  MessageRef m = Msg(MIXER_COMMAND_CONFIG_EXTRA);
  EXPECT_EQ(0, m()->AddString("title", title));
  return m;
}

TEST_F(KZ700MixerSessionTest, AConfigurationIsTakenOnInOrder) {
  Handle(Extra("first"));
  Handle(Extra("second"));
  MessageRef cfg = TestConfiguration();
  ASSERT_EQ(0, cfg()->AddBool("isautosent", true));
  Handle(cfg);
  uint32 sizes[4] = {0, 0, 0, 0};
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    sizes[0] = s.GetBusOutputWaitFadeArray().GetNumRows();
    sizes[1] = s.GetBusOutputWaitFadeArray().GetNumColumns();
    sizes[2] = s.GetInputAuxWaitFadeArray().GetNumRows();
    sizes[3] = s.GetInputAuxWaitFadeArray().GetNumColumns();
  }));
  Handle(Configuration({}));

  const std::vector<RecordingFrameSession::ConfigSend> sends = Sends();
  ASSERT_EQ(2u, sends.size());
  const RecordingFrameSession::ConfigSend& first = sends[0];
  EXPECT_TRUE(first.isAutoSent);
  EXPECT_TRUE(first.hadExtra);
  EXPECT_STREQ("second", first.extraTitle.Cstr());
  // The mapping and the wait/fade tables are in place before the frames are configured ...
  EXPECT_TRUE(first.configPublished);
  EXPECT_EQ(3u, first.busOutputRows);
  EXPECT_EQ(sizes[0], first.busOutputRows);
  EXPECT_EQ(sizes[1], first.busOutputColumns);
  EXPECT_EQ(sizes[2], first.inputAuxRows);
  EXPECT_EQ(sizes[3], first.inputAuxColumns);
  EXPECT_GT(sizes[1], 0u);
  EXPECT_GT(sizes[2], 0u);
  // ... and the labels come after.
  EXPECT_EQ(0u, first.numLabels);
  EXPECT_FALSE(sends[1].isAutoSent);
  EXPECT_FALSE(sends[1].hadExtra);

  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    EXPECT_FALSE(s.GetCurrentConfiguration()()->HasName("isautosent"));
    EXPECT_EQ(nullptr, s.GetPendingExtra()());
    // The second configuration has no frames: its labels replace the first one's.
    EXPECT_EQ(nullptr, s.GetVirtualControlPoint(A(kz::System, kz::Label), nullptr));
    EXPECT_EQ(nullptr, s.GetVirtualControlPoint(A(kz::Tapeloom, kz::Label, 2), nullptr));
  }));
}

TEST_F(KZ700MixerSessionTest, LabelsReachSubscribedClients) {
  ListAddressSet watched = testing::Addresses(
      {A(kz::System, kz::Label), A(kz::Bus, kz::Label, 0), A(kz::Tapeloom, kz::Label, 2)});
  ASSERT_TRUE(client.Subscribe(watched).IsValid());
  MixerTestClient other;
  ASSERT_TRUE(frames.Connect(other));
  ASSERT_TRUE(other.Send(TestConfiguration()));
  std::map<std::string, std::string> seen;
  ASSERT_TRUE(korvel::testing::WaitFor(
      [&] {
        const MessageRef m = client.Receive(50);
        if (m.IsValid() && m->what == MIXER_REPLY_VALUES_UPDATED) {
          for (const A& a : testing::AddressesOf(*m)) {
            const ControlPointValue v = ValueAt(*m, a);
            if (v.GetType() == CPV_TYPE_STRING) seen[Key(a)] = v.GetString().Cstr();
          }
        }
        return seen.size() == 3;
      },
      100, 1));
  EXPECT_EQ("Main Hall", seen[Key(A(kz::System, kz::Label))]);
  EXPECT_EQ("1:Bus", seen[Key(A(kz::Bus, kz::Label, 0))]);
  EXPECT_EQ("Tape Loom #3", seen[Key(A(kz::Tapeloom, kz::Label, 2))]);
}

TEST_F(KZ700MixerSessionTest, FirmwareUploadPreparationEmptiesAConfigurationOnce) {
  testing::ScopedSysexLog log;
  Handle(Msg(MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD));  // right after start: nothing
  EXPECT_TRUE(Sends().empty());
  Handle(TestConfiguration());
  Handle(Msg(MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD));
  Handle(Msg(MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD));  // already empty: nothing
  EXPECT_EQ(2u, Sends().size());
  EXPECT_EQ(1u, log.Count("Disabling all audio processing in preparation for firmware upload!"));
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    EXPECT_FALSE(s.GetCurrentConfiguration()()->HasNames());
    const ControlPointValue* cfg = s.GetVirtualControlPoint(A(kz::System, kz::Config), nullptr);
    ASSERT_NE(nullptr, cfg);
    EXPECT_EQ(CPV_TYPE_CONFIG, cfg->GetType());
    EXPECT_EQ(nullptr, cfg->GetConfig()());
  }));
}

TEST_F(KZ700MixerSessionTest, TheFirstPulsePublishesTheServerMeters) {
  ListAddressSet meters = testing::Addresses({A(kz::Server, kz::Memory), A(kz::Server, kz::DSP)});
  const MessageRef first = client.Subscribe(meters);
  ASSERT_TRUE(first.IsValid());
  ControlPointValue memory = ValueAt(*first, A(kz::Server, kz::Memory));
  ControlPointValue dsp = ValueAt(*first, A(kz::Server, kz::DSP));
  ASSERT_TRUE(korvel::testing::WaitFor(
      [&] {
        if (memory.GetType() == CPV_TYPE_FLOAT && dsp.GetType() == CPV_TYPE_FLOAT) return true;
        const MessageRef m = client.Receive(50);
        if (m.IsValid() && m->what == MIXER_REPLY_VALUES_UPDATED) {
          const ControlPointValue mv = ValueAt(*m, A(kz::Server, kz::Memory));
          const ControlPointValue dv = ValueAt(*m, A(kz::Server, kz::DSP));
          if (mv.GetType() == CPV_TYPE_FLOAT) memory = mv;
          if (dv.GetType() == CPV_TYPE_FLOAT) dsp = dv;
        }
        return false;
      },
      300, 1));
  EXPECT_EQ(0.0f, memory.GetFloat());  // no shared memory limit in a test
  EXPECT_GE(dsp.GetFloat(), 0.0f);
  EXPECT_LE(dsp.GetFloat(), 1.0f);
}

TEST_F(KZ700MixerSessionTest, ARecalledCueReachesItsSubscribers) {
  const A active(kz::Automation, kz::Active, kz::Cue, kz::ID, 0);
  // A point of the frames, not placed while no DSP is active: no first value comes back.
  ListAddressSet watched = testing::Addresses({active});
  Handle(testing::Command(MIXER_COMMAND_ADD_SUBSCRIPTION, &watched));
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) { s.RecallCue(0, 17); }));
  const MessageRef update = client.NextWhat(MIXER_REPLY_VALUES_UPDATED);
  ASSERT_TRUE(update.IsValid());
  EXPECT_EQ(17, ValueAt(*update, active).GetInt32());
}

TEST_F(KZ700MixerSessionTest, AScriptStartIsRefusedAndItsStatusStaysZero) {
  testing::ScopedSysexLog log;
  ListAddressSet status = testing::Addresses({A(kz::Script, kz::Status, 1)});
  ListValueSet start = testing::Values({MakeInt32Value(1)});
  Handle(testing::Command(MIXER_COMMAND_SET_VALUES, &status, &start));
  EXPECT_EQ(1u, log.Count("scripts are not available"));
  ASSERT_TRUE(frames.OnSession([](RecordingFrameSession& s) {
    const ControlPointValue* v = s.GetVirtualControlPoint(A(kz::Script, kz::Status, 1), nullptr);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(0, v->GetInt32());
  }));
}

TEST_F(KZ700MixerSessionTest, OnlyAllSubscriptionsCanBeRemovedAtOnce) {
  ASSERT_TRUE(frames.OnSession([&](RecordingFrameSession& s) {
    EXPECT_EQ(-1, s.RemoveAllMixerSubscriptions(&s.GetClientGateway()));
    EXPECT_EQ(0, s.RemoveAllMixerSubscriptions(nullptr));
  }));
}

}  // namespace
}  // namespace vexo
