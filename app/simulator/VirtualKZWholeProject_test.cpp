// The whole project on the simulated frame, end to end: the daemons of a free instance as startall
// starts them (HOME a folder of the test, where the simulated frame keeps its flash), mixerd
// configured with one frame, a console on cued and the command tool. A project of three cue
// lists, 20 cues, subcues of all four types, a spatial map, a trajectory and two support files
// is saved by cued and loaded back with 'CueJ' as a format-9 project; the frame's checksum of it
// matches cued's, the support files are mirrored, and a go plays the first cue. The project is
// then saved to the frame's flash, cleared, and read back from the flash: the tree comes back
// node for node, and the report is the same but for its time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CueSubcueSupport.h"
#include "app/cued/KZ700CueProjectSessionCommands.h"
#include "app/cued/SupportFileTestData.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/SyncMapData.h"
#include "app/db/SysexSubcueData.h"
#include "app/db/TapeloomDeckData.h"
#include "app/db/VexoCue.h"
#include "app/db/VexoCueList.h"
#include "app/db/VexoSonoplot.h"
#include "app/db/VexoSubcueEntry.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/db/VexoTrajectory.h"
#include "app/kz700/LegacySysex.h"
#include "app/simulator/VirtualKZProjectTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::Archive;
using testing::Eventually;
using testing::Stored;

constexpr int kCues = 20;

// Tree: every node of the project below "vtproj/default/" to four levels down (the undo history
// left out, which a load starts afresh), its path from "vtproj/" to its flattened data.
std::map<std::string, std::string> Tree(korvel::testing::FramedTestClient& console) {
  Message get(korvel::PR_COMMAND_GETDATA);
  std::string pattern = "/*/*/vtproj/default";
  for (int depth = 0; depth < 4; depth++) {
    pattern += "/*";
    EXPECT_EQ(0, get.AddString(korvel::PR_NAME_KEYS, pattern.c_str()));
  }
  std::vector<MessageRef> answer;
  EXPECT_TRUE(console.Send(get) && console.Sync(&answer));
  std::map<std::string, std::string> out;
  for (const MessageRef& m : answer) {
    if (m->what != korvel::PR_RESULT_NODEDATA) continue;
    korvel::MessageFieldNameIterator it(*m, korvel::TYPE_CODE_MESSAGE);
    for (const korvel::String* name; (name = it.GetNextFieldNameString()) != nullptr;) {
      MessageRef data;
      if (m->FindMessage(*name, data) != 0 || strstr(name->Cstr(), "/default/undo") != nullptr) {
        continue;
      }
      std::string bytes(data->FlattenedSize(), '\0');
      data->Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
      const char* path = strstr(name->Cstr(), "vtproj/");  // without cued's host and session
      out[(path != nullptr) ? path : name->Cstr()] = bytes;
    }
  }
  return out;
}

// Keys: the paths of a tree, for a failure's trace.
std::string Keys(const std::map<std::string, std::string>& tree) {
  std::string out;
  for (const auto& node : tree) out += node.first + "\n";
  return out;
}

// Reply: the first reply of code what to the command, or none.
MessageRef Reply(korvel::testing::FramedTestClient& console, const Message& command,
                 korvel::uint32 what) {
  std::vector<MessageRef> got;
  EXPECT_TRUE(console.Send(command) && console.Sync(&got));
  for (const MessageRef& m : got) {
    if (m->what == what) return m;
  }
  return MessageRef();
}

// ReportBody: the report's text after its first line (which holds the time it was made).
std::string ReportBody(korvel::testing::FramedTestClient& console) {
  const MessageRef reply = Reply(console, Message(CUE_COMMAND_REPORT), CUE_REPLY_REPORT);
  korvel::String text;
  if (!reply.IsValid() || reply->FindString(CUE_NAME_REPORT_TEXT, text) != 0) return "";
  const char* body = strchr(text.Cstr(), '\n');
  return (body != nullptr) ? body : "";
}

class VirtualKZWholeProjectTest : public testing::ProjectRigTest {
 protected:
  std::string Home() const { return _support.Path() + "/home"; }
  bool HasCue(int id) {
    return NodeData(_console, "default/cues/" + std::to_string(id)).IsValid();
  }
  // AddProject: the project above, written by the console.
  void AddProject() {
    Message items(CUE_COMMAND_SET_ITEMS);
    auto add = [&](const std::string& path, const MessageRef& m) {
      ASSERT_EQ(0, items.AddMessage(("default/" + path).c_str(), m));
    };
    // Subcues 1 to 4: mixer settings, externals, sync map, multitrack deck.
    MixerParameterValueTarget level;
    level.value.SetFloat(0.5f);
    level.hasValue = true;
    MixerParameterSubcueData mixer;
    ASSERT_EQ(0, mixer.entries.AddTail(NewMixerParameterEntry(
                     IndexedBlockAddressSet(ControlPointAddress(kz::Input, kz::Level, 0)), level)));
    SysexEntryRef command(new SysexEntry);
    command->enabled = true;
    command->templateType = "Generic";
    command->templateName = "Program Change";
    for (korvel::uint8 b : {0xC0, 0x05}) ASSERT_EQ(0, command->bytes.AddTail(b));
    SysexSubcueData externals;
    ASSERT_EQ(0, externals.GetEntries().AddTail(command));
    SyncMapData sync;
    TapeloomDeckData deck;
    ASSERT_EQ(0, deck.units.AddRange(IndexRange(0, 0)));
    ASSERT_EQ(0, deck.decks.AddRange(IndexRange(1, 1)));
    TapeloomDeckEntryRef play(new TapeloomDeckEntry);
    play->channelMode = TAPELOOM_CHANNEL_MODE_FIXED;
    ASSERT_EQ(0, play->playChannels.AddTail(0));
    play->argument = "show/intro.wav";
    ASSERT_EQ(0, deck.entries.Put(1, play));
    const MessageRef payloads[4] = {Stored(mixer, VEXO_SUBCUE_TYPE_MIXER_SETTINGS),
                                    Stored(externals, 1), Stored(sync, 2),
                                    Stored(deck, VEXO_SUBCUE_TYPE_TAPELOOM_DECK)};
    const char* const types[4] = {"Mixer", "Externals", "Sync Map", "Tape Loom"};
    for (int s = 0; s < 4; s++) {
      VexoSubcueHeader header;
      ASSERT_EQ(0, header.SetName(("Subcue " + std::to_string(s + 1)).c_str()));
      ASSERT_EQ(0, header.SetTypeString(types[s]));
      add("subcues/" + std::to_string(s + 1), Archive(header));
      add("subcues/" + std::to_string(s + 1) + "/scd", payloads[s]);
    }
    // Cues 1 to 20, each playing one subcue; cue 1 plays all four.
    for (int c = 1; c <= kCues; c++) {
      VexoCue cue;
      ASSERT_EQ(0, cue.SetName(("Cue " + std::to_string(c)).c_str()));
      if (c % 5 == 0) {
        ASSERT_EQ(0, cue.SetComment("house open"));
      }
      add("cues/" + std::to_string(c), Archive(cue));
      for (int s = 1; s <= ((c == 1) ? 4 : 1); s++) {
        VexoSubcueEntry entry;
        entry.SetSubcueID((c == 1) ? s : 1 + c % 4);
        entry.SetWaitTime(static_cast<float>(s - 1));
        add("cues/" + std::to_string(c) + "/" + std::to_string(s), Archive(entry));
      }
    }
    const char* const lists[3] = {"Act 1", "Act 2", "Encore"};
    for (int l = 0; l < 3; l++) {
      VexoCueList list;
      ASSERT_EQ(0, list.SetName(lists[l]));
      add("cuelists/" + std::to_string(l + 1), Archive(list));
    }
    VexoSonoplot map;
    ASSERT_EQ(0, map.SetName("Stage map"));
    add("maps/1", Archive(map));
    VexoTrajectory trajectory;
    ASSERT_EQ(0, trajectory.SetName("Fly over"));
    add("traj/1", Archive(trajectory));
    const char* const files[2] = {"lemur/show.jzml", "Stage.layout"};
    for (int f = 0; f < 2; f++) {
      VexoSupportFileHeader header;
      ASSERT_EQ(0, header.SetName(files[f]));
      add("sfiles/" + std::to_string(f + 1), Archive(header));
      add("sfiles/" + std::to_string(f + 1) + "/sfd",
          korvel::GetMessageFromPool(testing::SupportFileData(std::string("bytes of ") + files[f])));
    }
    ASSERT_TRUE(_console.Send(items));
    // List 1 plays cues 1 to 8, list 2 cues 9 to 14, list 3 cues 15 to 20.
    for (int c = 1; c <= kCues; c++) {
      ASSERT_NO_FATAL_FAILURE(
          AppendEntry("default/cuelists/" + std::to_string(c <= 8 ? 1 : (c <= 14 ? 2 : 3)), c));
    }
    ASSERT_TRUE(_console.Sync());
  }
  // Checksum: a checksum as an unsigned 32-bit number, whichever integer type carries it (-1
  // for none).
  korvel::int64 Checksum(const ControlPointAddress& address) {
    const ControlPointValue v = Value(address);
    if (v.GetType() == CPV_TYPE_INT64) return v.GetInt64();
    if (v.GetType() == CPV_TYPE_INT32) {
      return static_cast<korvel::int64>(static_cast<korvel::uint32>(v.GetInt32()));
    }
    return -1;
  }
};

TEST_F(VirtualKZWholeProjectTest, AProjectLoadedPlaysAndComesBackFromTheFramesFlashNodeForNode) {
  ASSERT_EQ(0, mkdir(Home().c_str(), 0700));
  ASSERT_NO_FATAL_FAILURE(StartProjectRig({"HOME=" + Home()}));
  ASSERT_NO_FATAL_FAILURE(WaitForProjectSent());
  ASSERT_NO_FATAL_FAILURE(AddProject());

  // Saved by cued and loaded back: a project of format 9.
  Message save(CUE_COMMAND_SAVE_PROJECT);
  ASSERT_EQ(0, save.AddInt32("requestID", 1));
  const MessageRef project = Reply(_console, save, CUE_REPLY_PROJECT);
  ASSERT_TRUE(project.IsValid());
  korvel::int32 format = 0;
  ASSERT_EQ(0, project->FindInt32("proj_format", format));
  EXPECT_EQ(9, format);
  project->what = CUE_COMMAND_LOAD_PROJECT;
  ASSERT_TRUE(_console.Send(*project));
  ASSERT_TRUE(_console.Sync());
  ASSERT_TRUE(HasCue(kCues));

  // The frame's checksum of what it holds comes to cued's, which it publishes as Server Checksum
  // 0; no resend for a mismatch.
  const ControlPointAddress server(kz::Server, kz::Checksum, 0);
  const ControlPointAddress frame(kz::DSP, kz::Checksum, SYSEX_TARGET_PRAXEMU);
  korvel::int64 published = -1, held = -2;
  EXPECT_TRUE(Eventually([&] {
    published = Checksum(server);
    held = Checksum(frame);
    return published > 0 && published == held;
  }, 30000)) << "published " << published << ", held " << held << "\n" << AllLogs();
  EXPECT_FALSE(Logged("cued", "appears not to have got the project")) << AllLogs();
  // Both support files are mirrored.
  EXPECT_EQ("bytes of lemur/show.jzml", testing::ReadFile(SupportFolder() + "/lemur/show.jzml"));
  EXPECT_EQ("bytes of Stage.layout", testing::ReadFile(SupportFolder() + "/Stage.layout"));

  // A go on player 0, set to list 1, plays its first cue on the frame.
  (void)UntilOnLogPage({{"set", "Automation", "Active", "CueList", "ID", "0", "=", "1"}, {"go", "1"}},
                       "Recalled Cue #1 (Cue 1)");

  const std::map<std::string, std::string> before = Tree(_console);
  const std::string report = ReportBody(_console);
  ASSERT_NE(before.end(), before.find("vtproj/default/cues/20")) << Keys(before);
  ASSERT_NE(std::string::npos, report.find("Referenced Tape Loom Files")) << report;

  // Saved to the frame's flash, cleared, read back.
  const std::string file = Home() + "/Vantrel_Settings/VirtualKZ_Flash/vantrel_flash_1.bin";
  struct stat st;
  ASSERT_TRUE(_console.Send(Message(CUE_COMMAND_SAVE_TO_FLASH)));
  ASSERT_TRUE(Eventually([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }, 30000))
      << AllLogs();
  ASSERT_TRUE(_console.Send(Message(CUE_COMMAND_FACTORY_DEFAULT)));
  ASSERT_TRUE(Eventually([&] { return !HasCue(kCues); }, 30000)) << AllLogs();
  ASSERT_TRUE(_console.Send(Message(CUE_COMMAND_LOAD_FROM_FLASH)));
  ASSERT_TRUE(Eventually([&] { return HasCue(kCues); }, 30000)) << AllLogs();

  std::map<std::string, std::string> after;
  EXPECT_TRUE(Eventually([&] { return (after = Tree(_console)) == before; }, 10000))
      << "before:\n" << Keys(before) << "after:\n" << Keys(after);
  for (const auto& node : before) {
    const auto it = after.find(node.first);
    EXPECT_TRUE(it != after.end() && it->second == node.second) << node.first;
  }
  EXPECT_EQ(report, ReportBody(_console));
}

}  // namespace
}  // namespace vexo
