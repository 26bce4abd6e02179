// Requests to cued from outside, end to end: the daemons of a free instance as startall starts
// them, mixerd configured with one frame, consoles on cued's console port, the command tool, and a
// scripted frame on the hub. The project holds cue list 7 of five entries, entry i playing cue
// 10 + i, whose one subcue 20 + i is a mixer-settings subcue: 20 sets input level 1, the others
// input level 0, each to a level of its own.
//
// A console's track from top brings the mixer and the simulated frame's player to the state of
// the entries tracked and answers with the counter; the command tool makes a subcue of a subcue
// type; the scripted frame asks for a track from top, a re-capture of its player's current cue,
// trained voice-detector values, a custom button and a layout, and each reaches the project or
// the console named by the frame's alias table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/FrameBytesTestSupport.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/KZ700CueProjectTrackFromTop.h"
#include "app/cued/KZ700CueProjectTypedSubcue.h"
#include "app/cued/SupportFileTestData.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueEntry.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/kz700/LegacySysex.h"
#include "app/mixerd/KZ700ConfigGeneratorTestSupport.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/MixerdTestSupport.h"
#include "app/simulator/VirtualKZProjectTestSupport.h"
#include "korvel/reflector/StorageReflectTestSupport.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"
#include "kztcpcomd/HubTestSupport.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::uint8;
using kztcpcomd::testing::Bytes;
using testing::Archive;
using testing::Cat;
using testing::Field;
using testing::Flagged;
using testing::Fourteen;
using testing::Chars;
using testing::Eventually;
using testing::Stored;

constexpr float kLevels[5] = {0.3f, 0.2f, 0.4f, 0.6f, 0.8f};  // of subcues 20 to 24
// The frame keeps levels in steps of its own: a level read back is within this of the one set.
constexpr float kLevelStep = 0.03f;
const ControlPointAddress kLevel0(kz::Input, kz::Level, 0);
const ControlPointAddress kLevel1(kz::Input, kz::Level, 1);

MixerParameterSubcueData Level(const ControlPointAddress& address, float level) {
  MixerParameterValueTarget target;
  target.value.SetFloat(level);
  target.hasValue = true;
  MixerParameterSubcueData data;
  EXPECT_EQ(0, data.entries.AddTail(NewMixerParameterEntry(IndexedBlockAddressSet(address), target)));
  return data;
}

// The body of a frame request: 1F 7E, the host-protocol subsystem, target, command, data.
Bytes Body(uint8 target, uint8 command, const Bytes& data) {
  LegacySysex sx;
  EXPECT_EQ(0, sx.PutHead(target, VT4SUB, command));
  if (!data.empty()) {
    EXPECT_EQ(0, sx.PutData(data.data(), static_cast<korvel::uint32>(data.size())));
  }
  EXPECT_EQ(0, sx.PutTail());
  // Without F0 and the checksum and F7, which the link adds.
  return Bytes(sx.GetBytes() + 1, sx.GetBytes() + sx.GetNumBytes() - 2);
}
// The frames' plain form (the command in byte 4) and the host form (frame, then the command).
Bytes Plain(uint8 command, const Bytes& data) { return Body(0, command, data); }
Bytes Host(uint8 frame, uint8 command, const Bytes& data) {
  return Body(SYSEX_TARGET_HOST, frame, Cat({{command}, data}));
}

class VirtualKZFrameRequestsTest : public testing::ProjectRigTest {
 protected:
  // StartRig: the instance's daemons, mixerd configured with one frame, the project above in
  // cued once the frame has been sent it, and a console that said hello.
  void StartRig() {
    ASSERT_NO_FATAL_FAILURE(StartProjectRig());
    Message items(CUE_COMMAND_SET_ITEMS);
    for (int i = 0; i < 5; i++) {
      const std::string cue = "default/cues/" + std::to_string(10 + i);
      const std::string subcue = "default/subcues/" + std::to_string(20 + i);
      VexoCue c;
      ASSERT_EQ(0, c.SetName(("Cue " + std::to_string(10 + i)).c_str()));
      VexoSubcueHeader header;
      ASSERT_EQ(0, header.SetName(("Levels " + std::to_string(20 + i)).c_str()));
      VexoSubcueEntry plays;
      plays.SetSubcueID(20 + i);
      ASSERT_EQ(0, items.AddMessage(cue.c_str(), Archive(c)));
      ASSERT_EQ(0, items.AddMessage(subcue.c_str(), Archive(header)));
      ASSERT_EQ(0, items.AddMessage((subcue + "/scd").c_str(),
                                    Stored(Level(i == 0 ? kLevel1 : kLevel0, kLevels[i]),
                                           VEXO_SUBCUE_TYPE_MIXER_SETTINGS)));
      ASSERT_EQ(0, items.AddMessage((cue + "/1").c_str(), Archive(plays)));
    }
    VexoCueList list;
    ASSERT_EQ(0, list.SetName("Show"));
    ASSERT_EQ(0, items.AddMessage("default/cuelists/7", Archive(list)));
    ASSERT_TRUE(_console.Send(items));
    for (int i = 0; i < 5; i++) ASSERT_NO_FATAL_FAILURE(AppendEntry("default/cuelists/7", 10 + i));
    ASSERT_TRUE(_console.Sync());
    ASSERT_NO_FATAL_FAILURE(WaitForProjectSent());
  }

  // Holds: whether mixerd comes to hold the int32 (or whole float) value for address.
  bool HoldsNumber(const ControlPointAddress& address, int32 expected) {
    return Eventually([&] {
      const ControlPointValue v = Value(address);
      if (v.GetType() == CPV_TYPE_INT32) return v.GetInt32() == expected;
      if (v.GetType() == CPV_TYPE_FLOAT) return v.GetFloat() == static_cast<float>(expected);
      return false;
    }, 15000);
  }
  bool HoldsLevel(const ControlPointAddress& address, float expected) {
    return Eventually([&] {
      const ControlPointValue v = Value(address);
      return v.GetType() == CPV_TYPE_FLOAT && v.GetFloat() > expected - kLevelStep &&
             v.GetFloat() < expected + kLevelStep;
    }, 15000);
  }
  void SetLevel(const ControlPointAddress& address, float level) {
    ListAddressSet one;
    ASSERT_EQ(0, one.AddAddress(address));
    ListValueSet value;
    ControlPointValue v;
    v.SetFloat(level);
    ASSERT_EQ(0, value.AddValue(v));
    ASSERT_TRUE(_mixer.Send(testing::Command(MIXER_COMMAND_SET_VALUES, &one, &value)));
  }
  // PayloadLevel: the level subcue id's mixer settings hold for address (-1 without).
  float PayloadLevel(int id, const ControlPointAddress& address) {
    const MessageRef m = Payload(id);
    MixerParameterSubcueData data;
    if (!m.IsValid() || data.SetFromArchive(*m) != 0) return -1.0f;
    for (korvel::uint32 i = 0; i < data.entries.GetNumItems(); i++) {
      const MixerParameterAddressesEntry& e = *data.entries[i];
      if (e.addresses.Contains(address, false) && e.target.value.GetType() == CPV_TYPE_FLOAT) {
        return e.target.value.GetFloat();
      }
    }
    return -1.0f;
  }

};

// 'Cuej' for entries 0 to 3 of list 7 on player 1: the reply carries the first counter and the
// ping tag; mixerd holds the folded levels (entry 4's is not applied) and the player's list and
// next entry; the frame's player got the soft set of the last tracked entry with the counter.
// A second one counts on by two.
TEST_F(VirtualKZFrameRequestsTest, AConsolesTrackFromTopReachesMixerdAndTheFrame) {
  ASSERT_NO_FATAL_FAILURE(StartRig());
  auto track = [&](int32 index, const char* tag) {
    Message cmd(CUE_COMMAND_TRACK_FROM_TOP);
    EXPECT_EQ(0, cmd.AddInt32(CUE_NAME_TFT_CUE_LIST, 7));
    EXPECT_EQ(0, cmd.AddInt32(CUE_NAME_TFT_ENTRY_INDEX, index));
    EXPECT_EQ(0, cmd.AddInt32(CUE_NAME_TFT_PLAYER, 1));
    EXPECT_EQ(0, cmd.AddString(CUE_NAME_TFT_PING_TAG, tag));
    EXPECT_TRUE(_console.Send(cmd));
    std::vector<MessageRef> got;
    EXPECT_TRUE(_console.Sync(&got));
    std::vector<std::string> replies;
    for (const MessageRef& m : got) {
      if (m->what != CUE_REPLY_TRACK_FROM_TOP) continue;
      int32 counter = 0;
      korvel::String ping;
      EXPECT_EQ(0, m->FindInt32(CUE_NAME_TFT_COUNTER, counter));
      EXPECT_EQ(0, m->FindString(CUE_NAME_TFT_PING_TAG, ping));
      replies.push_back(std::to_string(counter) + " " + ping.Cstr());
    }
    return replies;
  };
  EXPECT_EQ(std::vector<std::string>{"668 first"}, track(3, "first")) << AllLogs();
  EXPECT_TRUE(Logged("cued", "TrackFromTop to index #4 of cue list #7 succeeded.")) << AllLogs();

  EXPECT_TRUE(HoldsLevel(kLevel0, kLevels[3])) << Value(kLevel0).ToString().Cstr();
  EXPECT_TRUE(HoldsLevel(kLevel1, kLevels[0])) << Value(kLevel1).ToString().Cstr();
  EXPECT_TRUE(HoldsNumber(PlayerActiveCueListAddress(1), 7)) << AllLogs();
  EXPECT_TRUE(HoldsNumber(PlayerNextEntryAddress(1), 4)) << AllLogs();
  // The soft set: the player's current cue is the last tracked entry's, the frame's count the
  // counter of the reply.
  EXPECT_TRUE(HoldsNumber(ControlPointAddress(kz::Automation, kz::Active, kz::Cue, kz::ID, 1), 13))
      << AllLogs();
  EXPECT_TRUE(HoldsNumber(ControlPointAddress(kz::DSP, kz::Track, kz::Count, SYSEX_TARGET_PRAXEMU),
                          668))
      << AllLogs();

  // Back to entries 0 and 1: entry 1's level, the next entry 2, the next counter.
  EXPECT_EQ(std::vector<std::string>{"670 second"}, track(1, "second")) << AllLogs();
  EXPECT_TRUE(HoldsLevel(kLevel0, kLevels[1])) << Value(kLevel0).ToString().Cstr();
  EXPECT_TRUE(HoldsNumber(PlayerNextEntryAddress(1), 2))
      << Value(PlayerNextEntryAddress(1)).ToString().Cstr();
  EXPECT_TRUE(HoldsNumber(ControlPointAddress(kz::DSP, kz::Track, kz::Count, SYSEX_TARGET_PRAXEMU),
                          670))
      << AllLogs();
}

// The command tool's 'Cueb' on type Hall makes a subcue of that type whose entries are the
// type's parameter set over the inputs mixerd's configuration maps.
TEST_F(VirtualKZFrameRequestsTest, TheCommandToolMakesASubcueOfASubcueType) {
  ASSERT_NO_FATAL_FAILURE(StartRig());
  VexoParameterSet set;
  IndexedBlockAddressSet inputs;
  for (korvel::int16 token : {kz::Input, kz::Level}) {
    IndexRangeSet slot;
    ASSERT_EQ(0, slot.AddRange(IndexRange(token, token)));
    ASSERT_EQ(0, inputs.GetSlots().AddTail(slot));
  }
  ASSERT_EQ(0, inputs.GetSlots().AddTail(IndexRangeSet()));  // every input chosen
  ASSERT_EQ(0, set.GetSets().AddTail(inputs));
  VexoSubcueTypeHeader type;
  ASSERT_EQ(0, type.SetName("Hall"));
  VexoSubcueTypeData typeData;
  ASSERT_EQ(0, typeData.GetParameterSetIDs().AddTail(3));
  Message items(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, items.AddMessage("default/psets/3", Archive(set)));
  ASSERT_EQ(0, items.AddMessage("default/stypes/5", Archive(type)));
  ASSERT_EQ(0, items.AddMessage("default/stypes/5/stdata", Archive(typeData)));
  ASSERT_TRUE(_console.Send(items));
  ASSERT_TRUE(_console.Sync());

  // The first subcue of the type, among the project's five; mixerd's configuration may reach
  // cued a little after the start, so the command is given until the subcue is there.
  auto typed = [&]() {
    for (int id = 1; id < 40; id++) {
      const MessageRef header = NodeData(_console, "default/subcues/" + std::to_string(id));
      VexoSubcueHeader h;
      if (header.IsValid() && h.SetFromArchive(*header) == 0 &&
          strcmp(h.GetTypeString().Cstr(), "Hall") == 0) {
        return id;
      }
    }
    return 0;
  };
  int id = 0;
  ASSERT_TRUE(Eventually([&] {
    if (Vtdo({"create", "subcue", "type=Hall"}) != 0) return false;
    return Eventually([&] { return (id = typed()) != 0; }, 2000);
  }, 30000)) << AllLogs();
  // Its payload: the level of the inputs, captured from mixerd.
  const MessageRef payload = Payload(id);
  MixerParameterSubcueData data;
  ASSERT_TRUE(payload.IsValid());
  ASSERT_EQ(0, data.SetFromArchive(*payload));
  ASSERT_FALSE(data.entries.IsEmpty());
  EXPECT_TRUE(data.entries[0]->addresses.Contains(kLevel0, false))
      << data.entries[0]->addresses.ToString(true, true).Cstr();
}

// The scripted frame, registered with the hub as a frame of its own, sends the alias table, then
// its requests.
TEST_F(VirtualKZFrameRequestsTest, AFramesRequestsReachTheProjectAndTheNamedConsole) {
  ASSERT_NO_FATAL_FAILURE(StartRig());
  // A second console at 127.0.0.2; the alias STAGE names it alone, CONSOLES both.
  testing::MixerTestClient stage;
  ASSERT_TRUE(stage.ConnectFrom(_ports.cued, korvel::Inet_AtoN("127.0.0.2")));
  ASSERT_TRUE(Hello(stage));
  // An externals subcue 30 that programs the voice detector's music matrix.
  SysexEntryRef detector(new SysexEntry);
  detector->enabled = true;
  detector->templateType = "Voice Detect";
  detector->templateName = "Set Voice Detect Matrix Values";
  ASSERT_EQ(0, detector->controlState.AddInt32("py_matrixtype", 1));
  {
    LegacySysex sx;
    const Bytes data = Cat({Chars("voicematrix_1 old"), {0}});
    ASSERT_EQ(0, sx.PutHead(3, 0x20, 9));
    ASSERT_EQ(0, sx.PutData(data.data(), static_cast<korvel::uint32>(data.size())));
    ASSERT_EQ(0, sx.PutTail());
    for (korvel::uint32 i = 0; i < sx.GetNumBytes(); i++) {
      ASSERT_EQ(0, detector->bytes.AddTail(sx.GetBytes()[i]));
    }
  }
  SysexSubcueData externals;
  ASSERT_EQ(0, externals.GetEntries().AddTail(detector));
  Message items(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, items.AddMessage("default/subcues/30", Archive(VexoSubcueHeader())));
  ASSERT_EQ(0, items.AddMessage("default/subcues/30/scd", Stored(externals, 1)));
  // A layout file among the support files.
  VexoSupportFileHeader layout;
  ASSERT_EQ(0, layout.SetName("Stage.layout"));
  ASSERT_EQ(0, items.AddMessage("default/sfiles/1", Archive(layout)));
  ASSERT_EQ(0, items.AddMessage("default/sfiles/1/sfd",
                                korvel::GetMessageFromPool(testing::SupportFileData("layout bytes"))));
  ASSERT_TRUE(_console.Send(items));
  ASSERT_TRUE(_console.Sync());

  kztcpcomd::testing::SysexLink frame;
  ASSERT_TRUE(frame.ConnectTCP(_ports.hub));
  ASSERT_TRUE(frame.Send(kztcpcomd::testing::HubCommand(0, {kztcpcomd::HUB_CLIENT_KZPRAXEMU, 2, 0})));
  ASSERT_TRUE(frame.Drain());
  ASSERT_TRUE(frame.Send(Plain(CUE_FRAME_ALIASES, Cat({{1}, Field("CONSOLES"), Field("127000000001"),
                                                      {0x7F}, Field("127000000002"),
                                                      Field("STAGE"), Field("127000000002")}))));

  // '`': entries 0 to 3 of list 7 on player 1 (the entry that fires next is 4).
  ASSERT_TRUE(frame.Send(Plain(CUE_FRAME_TRACK_FROM_TOP, Cat({Fourteen(7), Fourteen(4), {1}}))));
  EXPECT_TRUE(HoldsNumber(PlayerNextEntryAddress(1), 4)) << AllLogs();
  EXPECT_TRUE(HoldsNumber(ControlPointAddress(kz::Automation, kz::Active, kz::Cue, kz::ID, 1), 13))
      << AllLogs();

  // 'P' for player 1's current cue (13): its subcue 23 is captured again from mixerd.
  SetLevel(kLevel0, 0.7f);
  ASSERT_TRUE(HoldsLevel(kLevel0, 0.7f)) << AllLogs();
  ASSERT_TRUE(frame.Send(Plain(CUE_FRAME_UPDATE_CUE_SUBCUES, Cat({Fourteen(16383), {1}, {0}, {1}}))));
  EXPECT_TRUE(Eventually([&] {
    const float level = PayloadLevel(23, kLevel0);
    return level > 0.7f - kLevelStep && level < 0.7f + kLevelStep;
  }, 15000)) << PayloadLevel(23, kLevel0) << "\n" << AllLogs();
  EXPECT_FLOAT_EQ(kLevels[2], PayloadLevel(22, kLevel0));  // another cue's subcue stays

  // '[': the music matrix values of subcue 30 (mask 2: type 1), in the host form.
  ASSERT_TRUE(frame.Send(Host(2, CUE_FRAME_VOICE_TRAINING, Cat({Fourteen(30), {2}, Chars("1,2,3")}))));
  EXPECT_TRUE(Eventually([&] {
    return Logged("cued", "Updated subcue 30 with new Music matrix data:  1,2,3");
  }, 15000)) << AllLogs();
  {
    const MessageRef m = Payload(30);
    SysexSubcueData stored;
    ASSERT_TRUE(m.IsValid());
    ASSERT_EQ(0, stored.SetFromArchive(*m));
    ASSERT_EQ(1u, stored.GetEntries().GetNumItems());
    korvel::String values;
    EXPECT_EQ(0, stored.GetEntries()[0]->controlState.FindString("py_matrixvals", values));
    EXPECT_STREQ("1,2,3", values.Cstr());
  }

  // 'd' to STAGE: only the console at 127.0.0.2 gets the button, its options read into fields.
  ASSERT_TRUE(frame.Send(Plain(CUE_FRAME_CUSTOM_BUTTON,
                               Cat({Field("STAGE"), Chars("Mixer"), {0}, Chars("Key1"), {0}, {1},
                                    Flagged("Go"), Flagged("Stop"), {2, 9, 1, 2, 0x7F, 0x01},
                                    Flagged("255,128")}))));
  const MessageRef button = stage.NextWhat(CUE_CONSOLE_CUSTOM_BUTTON, 15000);
  ASSERT_TRUE(button.IsValid()) << AllLogs();
  korvel::String key, label;
  int32 colour = 0;
  EXPECT_EQ(0, button->FindString("btnkey", key));
  EXPECT_STREQ("Key1", key.Cstr());
  EXPECT_EQ(0, button->FindString("cub_lab0", label));
  EXPECT_STREQ("Go", label.Cstr());
  EXPECT_EQ(0, button->FindInt32("cub_col0", colour));
  EXPECT_EQ(0xFF8000, colour);

  // 'b' to STAGE: the layout file goes to that console alone, with the request's two flags
  // (bit 0 clear: more layout; bit 1: load the ports).
  ASSERT_TRUE(frame.Send(Plain(CUE_FRAME_OPEN_LAYOUT,
                               Cat({Field("STAGE"), {2}, Chars("Stage.layout"), {0}}))));
  const MessageRef open = stage.NextWhat(CUE_REPLY_OPEN_LAYOUT, 15000);
  ASSERT_TRUE(open.IsValid()) << AllLogs();
  MessageRef file;
  bool more = false, ports = false;
  ASSERT_EQ(0, open->FindMessage(CUE_NAME_FILE_DATA, file));
  EXPECT_TRUE(file->HasName("filedata"));
  EXPECT_EQ(0, open->FindBool(CUE_NAME_MORE_LAYOUT, more));
  EXPECT_EQ(0, open->FindBool(CUE_NAME_LOAD_PORTS, ports));
  EXPECT_TRUE(more);
  EXPECT_TRUE(ports);

  // The layout file is mirrored into the support folder too.
  EXPECT_EQ("layout bytes", testing::ReadFile(SupportFolder() + "/Stage.layout"))
      << AllLogs();

  // The console at 127.0.0.1 got neither.
  std::vector<MessageRef> first;
  ASSERT_TRUE(_console.Sync(&first));
  for (const MessageRef& m : first) {
    EXPECT_NE(CUE_CONSOLE_CUSTOM_BUTTON, m->what);
    EXPECT_NE(CUE_REPLY_OPEN_LAYOUT, m->what);
  }
}

}  // namespace
}  // namespace vexo
