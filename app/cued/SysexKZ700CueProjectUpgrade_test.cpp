// Older project formats brought up to date at the end of a load (the load format set directly),
// and the clear of the project, the frames and the support-file folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cued/CueSubcueSupport.h"
#include "app/cued/SysexKZ700CueProjectSessionTestSupport.h"
#include "app/db/MixerParameterSubcueData.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoSubcueHeader.h"
#include "app/util/SupportFilesFolder.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using testing::Bytes;
using testing::Framed;

// Builds one channel record of the legacy configuration. Failed adds are reported with EXPECT
// because ASSERT can't be used in a function that returns a value.
Message Channel(int32 cdx, int32 stp, int32 atn, bool withStp = true) {
  Message m;
  EXPECT_EQ(0, m.AddInt32("cdx", cdx));
  if (withStp) {
    EXPECT_EQ(0, m.AddInt32("stp", stp));
  }
  // An atn below -1 leaves the field out, so Channel(7, 0, -2) has no scale setting at all, while
  // -1 would be stored as a value. CollectScales skips the channel either way, by two different
  // conditions.
  if (atn >= -1) {
    EXPECT_EQ(0, m.AddInt32("atn", atn));
  }
  return m;
}

// LegacyFrame: one frame of one card of one row holding channels.
Message LegacyFrame(bool enabled, const std::vector<Message>& channels) {
  // The nesting must match the path CollectScales walks: frame, state, slot, card, row, channel.
  // It is filled from the inside out, so a level is complete before it goes into the one above.
  Message row, card, slot, state, frame;
  for (const Message& c : channels) EXPECT_EQ(0, row.AddMessage("channel", korvel::GetMessageFromPool(c)));
  EXPECT_EQ(0, card.AddMessage("row", korvel::GetMessageFromPool(row)));
  EXPECT_EQ(0, slot.AddMessage("card", korvel::GetMessageFromPool(card)));
  EXPECT_EQ(0, state.AddMessage("slot", korvel::GetMessageFromPool(slot)));
  EXPECT_EQ(0, frame.AddBool("enabled", enabled));
  EXPECT_EQ(0, frame.AddMessage("state", korvel::GetMessageFromPool(state)));
  return frame;
}

// Sorted: the lines of text in order.
std::string Sorted(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Each piece keeps its newline, so "b\na\n" becomes "a\nb\n". Text after the last newline is
  // dropped.
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(text.substr(at, nl + 1 - at));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

// Runs the upgrade without a project file: PutConfig plants the legacy configuration, Load plays
// the end of a load for a given format, and Children, Names and Payload read back what the upgrade
// left in the project tree.
class UpgradeTest : public testing::FrameSessionFixture {
 protected:
  void SetUp() override {
    FrameSessionFixture::SetUp();
    // The clear test relies on this target: the first sysex it expects is framed for 2.
    ASSERT_EQ(0, project->PushTargetSet(testing::Targets({2})));
  }
  void Load(int32 format) {
    project->SetLoadFormat(format);
    project->DoneLoadingProject();
    // Back to a negative format, for which UpgradeLoadedProject returns at once, so that a later
    // end of load in the same test upgrades nothing by accident.
    project->SetLoadFormat(-1);
  }
  void PutConfig(const std::vector<Message>& frames) {
    MessageRef config = korvel::GetMessageFromPool();
    for (const Message& f : frames) ASSERT_EQ(0, config->AddMessage("frame", korvel::GetMessageFromPool(f)));
    // CreateAnalogScaleSubcues looks at this exact path and inflates what it finds there, so the
    // configuration has to be stored deflated, and before Load is called.
    ASSERT_EQ(0, project->SetDataNode("vtproj/default/config", korvel::DeflateMessage(config, 6),
                                      true, true, true));
  }
  // The names of the objects in a project folder.
  std::vector<korvel::DataNodeRef> Children(const char* folder) const {
    std::vector<korvel::DataNodeRef> out;
    const korvel::DataNode* n = project->GetDataNode(folder);
    // A folder that doesn't exist and one without children both give an empty list, so tests can
    // compare with "nothing created" directly.
    if (n == nullptr || n->GetChildren() == nullptr) return out;
    auto it = n->GetChildren()->GetIterator();
    const char* key;
    korvel::DataNodeRef child;
    while (it.GetNextKeyAndValue(key, child) == 0) out.push_back(child);
    return out;
  }
  std::vector<std::string> Names(const char* folder) const {
    std::vector<std::string> out;
    for (const korvel::DataNodeRef& child : Children(folder)) {
      korvel::String name;
      // A child without data or without a name still adds an entry, an empty string, so the number
      // of names stays the number of children and an unexpected item shows up in a comparison.
      if (child->GetData().IsValid()) (void)child->GetData()->FindString("o_name", name);
      out.push_back(name.Cstr());
    }
    return out;
  }
  // The subcue named name: its header and its payload as text ("" when there is none).
  std::string Payload(const std::string& name, VexoSubcueHeader& header) const {
    for (const korvel::DataNodeRef& child : Children(CUE_PATH_SUBCUES)) {
      // The header is overwritten for each child tried. After a match it describes the subcue
      // found; without one it holds whatever was read last and must not be relied on.
      if (header.SetFromArchive(*child->GetData()) != 0 || name != header.GetName().Cstr()) continue;
      const korvel::DataNode* scd = child->GetChild(CUE_NODE_SUBCUE_PAYLOAD);
      if (scd == nullptr) return "";
      const MessageRef inflated =
          korvel::InflateMessage(scd->GetData(), korvel::KORVEL_MAX_INFLATED_FILE_BYTES);
      MixerParameterSubcueData data;
      // Undoes the steps of CreateAnalogScaleSubcues, including the what code of 0 it sets before
      // deflating. A failure gives "", which no expected payload text equals.
      if (!inflated.IsValid() || inflated->what != 0 || data.SetFromArchive(*inflated) != 0) return "";
      return data.ToString(0).Cstr();
    }
    return "";
  }
};

// Walks the thresholds 3, 4 and 5. Format 5 gets nothing, 4 is below 5 and gets the page groups, 3
// is also below 4 and gets the Sonoplot sets too, and 0 gets the scales as well. The negative
// format and 9 show that an unknown or newer format is left alone.
TEST_F(UpgradeTest, EachFormatGetsItsUpgrades) {
  const std::vector<std::string> sets{"No Sonoplot Buses", "All Sonoplot Buses", "All Page Groups"};
  const struct {
    int32 format;
    std::vector<std::string> subcues;
    std::vector<std::string> csets;
  } cases[] = {
      {-1, {}, {}},
      {9, {}, {}},
      {5, {}, {}},
      {4, {}, {"All Page Groups"}},
      {3, {}, sets},
      {0, {"Default Input Analog Scales"}, sets},
  };
  for (const auto& c : cases) {
    // Removes what the previous case created. The configuration must be put back after this, since
    // the clear takes it away with the rest of the tree.
    project->ClearProject();
    PutConfig({LegacyFrame(true, {Channel(3, -1, 1)})});
    Load(c.format);
    std::vector<std::string> csets = Names("vtproj/default/csets");
    // Both lists are sorted because the order of the folder's children is not under test. The
    // subcues need no sorting: there is at most one.
    std::sort(csets.begin(), csets.end());
    std::vector<std::string> expected = c.csets;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(c.subcues, Names(CUE_PATH_SUBCUES)) << c.format;
    EXPECT_EQ(expected, csets) << c.format;
  }
}

// The scales of enabled legacy frames, one subcue per category, the later of two equal channels
// winning; the channel sets are created locked.
TEST_F(UpgradeTest, LegacyScalesBecomeSubcuesAndTheSetsAreLocked) {
  testing::ScopedLevelLogCatcher log;
  // The category is stp + 1, held to 0 to 2: -3 gives -2 and becomes 0 (Input), 0 gives 1
  // (Output), 5 gives 6 and becomes 2 (Aux). Channel 1 is therefore Input twice, first with scale
  // 6, then with 26, which replaces it.
  PutConfig({LegacyFrame(true,
                         {Channel(1, -3, 0), Channel(1, -1, 2), Channel(4, 5, 1), Channel(2, 0, 1),
                          Channel(6, 0, 0, false), Channel(-1, 0, 0), Channel(7, 0, -2),
                          Channel(8, 0, 3)}),
             LegacyFrame(false, {Channel(9, -1, 0)})});
  Load(0);
  std::vector<std::string> names = Names(CUE_PATH_SUBCUES);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Default Aux Analog Scales", "Default Input Analog Scales",
                                      "Default Output Analog Scales"}),
            names);
  VexoSubcueHeader header;
  // Payload also fills header, so the checks of type, subcue type and comment below belong to the
  // Input subcue and must come before the next call of Payload.
  const std::string input = Payload("Default Input Analog Scales", header);
  EXPECT_EQ("Input Scales", std::string(header.GetTypeString().Cstr()));
  EXPECT_EQ(0u, header.GetSubcueType());
  EXPECT_EQ("Auto-created by project file format upgrade routine -- you can add this to your "
            "startup cue",
            std::string(header.GetComment().Cstr()));
  // Shown 1-based: cdx 1 (the later of two: 26), cdx 6 (no "stp": Input); nothing of the
  // disabled frame, of a negative index, of a missing or unknown scale setting.
  EXPECT_EQ("??? ??? ??? 2 -> +26dB\n??? ??? ??? 7 -> +6dB\n", Sorted(input));
  // Index 2 with atn 1 is shown as channel 3 with the second scale, 16. One line needs no sorting.
  EXPECT_EQ("??? ??? ??? 3 -> +16dB\n", Payload("Default Output Analog Scales", header));
  EXPECT_EQ("??? ??? ??? 5 -> +16dB\n", Payload("Default Aux Analog Scales", header));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "\"Default Input Analog Scales\" from legacy "
                                                 "configuration analog scale data."));
  EXPECT_EQ(1, log.Count(korvel::LOG_LEVEL_INFO, "Auto-created the \"All Page Groups\" Channel Set."));

  const std::vector<korvel::DataNodeRef> csets = Children("vtproj/default/csets");
  // Stops here on a wrong count; with an empty list the loop below would pass without checking
  // anything.
  ASSERT_EQ(3u, csets.size());
  for (const korvel::DataNodeRef& child : csets) {
    VexoChannelSet set;
    ASSERT_EQ(0, set.SetFromArchive(*child->GetData()));
    // CreateLockedChannelSet masks off the changeable and deletable bits and keeps the others. The
    // check of 4 on the next line makes sure that a bit outside the mask survives.
    EXPECT_EQ(0u, set.GetPermissions() & 0xAu) << set.GetName().Cstr();
    EXPECT_EQ(4u, set.GetPermissions() & 4u) << set.GetName().Cstr();
    // The ranges were parsed from text when the set was created, so writing them out again should
    // give the same text back.
    const std::string ranges = set.GetDefaultRanges().ToString(true, true).Cstr();
    const std::string name = set.GetName().Cstr();
    EXPECT_EQ(name == "No Sonoplot Buses" ? "None" : name == "All Sonoplot Buses" ? "*" : "1-128",
              ranges)
        << name;
  }
}

TEST_F(UpgradeTest, WithoutALegacyConfigurationNoScaleSubcueIsMade) {
  // The missing node ends CreateAnalogScaleSubcues early, but the channel sets are made
  // independently of it, so the three are still expected.
  Load(0);
  EXPECT_TRUE(Names(CUE_PATH_SUBCUES).empty());
  EXPECT_EQ(3u, Names("vtproj/default/csets").size());
}

// The clear removes the tree without a message per removal, empties the support folder (nested
// folders too, a link removed but never followed) but keeps the folder, then clears the frames.
TEST_F(UpgradeTest, ClearingEmptiesTheProjectTheFramesAndTheSupportFolder) {
  namespace fs = std::filesystem;
  const char* base = getenv("TMPDIR");
  std::string parent = std::string((base != nullptr) ? base : "/tmp") + "/vantrel-clear-XXXXXX";
  // mkdtemp writes the generated name into the string itself, so paths built from parent have to
  // be composed after this call.
  ASSERT_NE(nullptr, mkdtemp(&parent[0]));
  const std::string folder = parent + "/supportfiles";
  korvel::String error;
  ASSERT_EQ(0, SelectSupportFilesDirectory(folder.c_str(), 0, error)) << error.Cstr();
  // A directory can only be removed once it is empty, so this nesting fails to disappear unless
  // the walk goes depth first.
  fs::create_directories(folder + "/a/b");
  std::ofstream(folder + "/a/b/deep.txt") << "x";
  std::ofstream(folder + "/top.txt") << "x";
  std::ofstream(parent + "/outside.txt") << "keep";
  // The link leads to the parent, which holds outside.txt and the support folder itself. A walk
  // that followed it would delete outside.txt.
  fs::create_directory_symlink(parent, folder + "/a/link");

  Load(0);  // some items to clear
  ASSERT_FALSE(Names("vtproj/default/csets").empty());
  (void)Wire();
  project->ClearProject();
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/default/csets"));
  EXPECT_FALSE(fs::exists(folder + "/a"));
  EXPECT_FALSE(fs::exists(folder + "/top.txt"));
  EXPECT_TRUE(fs::exists(parent + "/outside.txt"));
  // The folder itself stays private, so the mirror can write into it after the clear.
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link put in place of the folder would not pass
  // as a directory.
  ASSERT_EQ(0, lstat(folder.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0700.
  EXPECT_EQ(0700u, st.st_mode & 07777);
  EXPECT_TRUE(project->GetFileLengthHintSubcues().IsEmpty());
  const std::vector<Bytes> sent = WireSysexes();
  // Load(0) left three channel sets to remove, yet two sysexes are expected for the whole clear.
  // The ASSERT also protects the indexing below.
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(Framed(2, 0x11, 0, {0, 0}), sent[0]);
  EXPECT_EQ(0x67, sent[1][5]);

  // The selection is undone before the directory goes, so that no deleted folder stays selected
  // for later tests.
  ResetSupportFilesDirectory();
  std::error_code ignored;
  // The overload with an error code doesn't throw for file system errors, so a failed cleanup
  // doesn't fail the test.
  fs::remove_all(parent, ignored);
}

}  // namespace
}  // namespace vexo
