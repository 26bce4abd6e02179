/*
 * Sends the command that makes a subcue from a type through a console session and reads the stored
 * nodes back as lines of text. The fixture stores one parameter set shared by two types, and each
 * test decides whether the mixer has a configuration. Expected lines are built from the same kind
 * of blocks the fixture stores, so the tests compare addresses and not archived bytes. Two of the
 * three tests also check that the session's lookup context is empty afterwards, because that state
 * would carry over into the next command.
 */
#include "app/cued/KZ700CueProjectTypedSubcue.h"

#include <string>
#include <vector>

#include "app/cued/CueCaptureTestSupport.h"
#include "app/cued/KZ700CueProjectCommandsTestSupport.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::MessageRef;
using testing::Block;
using testing::Idx;
using testing::Tok;

// Turns an archive built on the stack into the reference that node and message calls take.
MessageRef Ref(const korvel::Message& m) { return korvel::GetMessageFromPool(m); }

class TypedSubcueTest : public testing::CommandsFixture {
 protected:
  // The base class goes first because the code below uses its project and console support. One
  // test also calls this method directly to start afresh for each case.
  void SetUp() override {
    testing::CommandsFixture::SetUp();
    console = AddConsole("10.0.0.5");
    // Parameter set 3: X, a fixed output level, then Y, the level of every input chosen.
    VexoParameterSet set;
    ASSERT_EQ(0, set.GetSets().AddTail(Block({Tok(kz::Output), Tok(kz::Level), Idx({{1, 1}})})));
    // The empty range set is the wildcard. Expansion fills it with the channels: 2 to 3 when those
    // are chosen, 0 to 7 when the message names none.
    ASSERT_EQ(0, set.GetSets().AddTail(Block({Tok(kz::Input), Tok(kz::Level), IndexRangeSet()})));
    ASSERT_EQ(0, project->SetDataNode("vtproj/default/psets/3", Ref(testing::Archived(set, true)),
                                      true, true, true));
    // Both types list the same parameter set, so the type name alone tells which one a subcue was
    // made from.
    for (const auto& t : {std::make_pair(4, "Stage"), std::make_pair(5, "Hall")}) {
      VexoSubcueTypeHeader header;
      header.SetName(t.second);
      VexoSubcueTypeData data;
      ASSERT_EQ(0, data.GetParameterSetIDs().AddTail(3));
      const korvel::String path = FolderChildPath(CUE_PATH_SUBCUE_TYPES, t.first);
      ASSERT_EQ(0, project->SetDataNode(path, Ref(testing::Archived(header, true)), true, true,
                                        true));
      // The data goes in a child of the header's node, the layout the command handler reads.
      ASSERT_EQ(0, project->SetDataNode(path + "/stdata", Ref(testing::Archived(data, true)), true,
                                        true, true));
    }
  }
  // SetConfig: the mixer's configuration maps inputs 0 to 7.
  void SetConfig() {
    // The configuration arrives through the monitor as a control point value, so the command has
    // to find it by its usual lookup. Tests that skip this call run without one.
    ConfigRef config(new Config);
    ASSERT_EQ(0, config->GetSingleMappings().Put(ControlPointAddress(kz::Input), Idx({{0, 7}})));
    ControlPointValue value;
    value.SetConfig(config);
    monitor->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::Config), value);
  }
  // Builds the command from text and int32 fields. Address sets and flags are added by the tests
  // that need them.
  MessageRef Command(std::initializer_list<std::pair<const char*, const char*>> strings,
                     std::initializer_list<std::pair<const char*, int32>> numbers) {
    MessageRef m = korvel::GetMessageFromPool(CUE_COMMAND_NEW_SUBCUE_BY_TYPE);
    for (const auto& s : strings) EXPECT_EQ(0, m->AddString(s.first, s.second));
    for (const auto& n : numbers) EXPECT_EQ(0, m->AddInt32(n.first, n.second));
    return m;
  }
  // Subcues: "<id> <name> | <type string> | <entries>" of every stored subcue.
  std::vector<std::string> Subcues() {
    std::vector<std::string> out;
    const korvel::DataNode* folder = project->GetDataNode(CUE_PATH_SUBCUES);
    // No folder counts as no subcues, which the failure cases rely on.
    if (folder == nullptr || folder->GetChildren() == nullptr) return out;
    auto it = folder->GetChildren()->GetIterator();
    const char* key = nullptr;
    korvel::DataNodeRef child;
    while (it.GetNextKeyAndValue(key, child) == 0) {
      VexoSubcueHeader header;
      EXPECT_EQ(0, header.SetFromArchive(*child->GetData()));
      std::string line = std::string(key) + " " + header.GetName().Cstr() + " | " +
                         header.GetTypeString().Cstr() + " |";
      // The payload is stored compressed, so it is inflated before its entries can be read.
      const korvel::DataNode* payload = child->GetChild("scd");
      MessageRef data = payload ? korvel::InflateMessage(payload->GetData(),
                                                         korvel::KORVEL_MAX_INFLATED_FILE_BYTES)
                                : MessageRef();
      MixerParameterSubcueData s;
      // A missing, unreadable or wrongly coded payload becomes "no payload" in the line, so a
      // comparison with expected entries fails visibly.
      if (data.IsValid() && data->what == 0 && s.SetFromArchive(*data) == 0) {
        for (korvel::uint32 i = 0; i < s.entries.GetNumItems(); i++) {
          line += " [" + std::string(s.entries[i]->addresses.ToString(true, true).Cstr()) + "]";
          // Checked on each read of the stored subcues: building from a type supplies addresses
          // and leaves the values unset.
          EXPECT_EQ(CPV_TYPE_UNSET, s.entries[i]->target.value.GetType());
        }
      } else {
        line += " no payload";
      }
      out.push_back(line);
    }
    return out;
  }
  // Looks at the configuration, the current type and one channel set. The type matters most, since
  // it pointed to a local of the handler.
  void ExpectContextEmptied() {
    EXPECT_FALSE(project->GetStandardLookupConfig().IsValid());
    EXPECT_EQ(nullptr, project->GetStandardLookupCurrentSubcueType());
    EXPECT_EQ(nullptr, project->GetStandardLookupChannelSet(1));
  }
  testing::TestConsole* console = nullptr;
};

// The text of the entry blocks Subcues shows: the chosen (or all) input levels, the output level.
std::string Entries(int first, int last) {
  const std::string y = Block({Tok(kz::Input), Tok(kz::Level), Idx({{first, last}})})
                            .ToString(true, true)
                            .Cstr();
  const std::string x = Block({Tok(kz::Output), Tok(kz::Level), Idx({{1, 1}})})
                            .ToString(true, true)
                            .Cstr();
  // Input levels come first although the fixture stores the output block first, because the
  // payload is built from the last block backwards. Entries(2, 3) gives inputs 2 to 3, then output
  // 1.
  return "[" + y + "] [" + x + "]";
}

// Puts the choice in field "a". It names the select control of inputs 2 and 3 while the expected
// entries name their levels, so just the channel numbers carry over.
MessageRef WithChannels(MessageRef cmd) {
  IndexedBlockAddressSet chosen = Block({Tok(kz::Input), Tok(kz::Select), Idx({{2, 3}})});
  korvel::Message archive;
  EXPECT_EQ(0, chosen.SaveToArchive(archive));
  EXPECT_EQ(0, cmd->AddMessage("a", Ref(archive)));
  return cmd;
}

// The type by ID (its name beside it is not read), named from "autoname", stored under the ID
// asked for, the parameter set's address sets last first, the wildcard expanded for the chosen
// inputs; by name, without "a", it expands over every mapped input and has no name.
TEST_F(TypedSubcueTest, NamesStoresAndExpandsForTheChosenChannels) {
  SetConfig();
  console->Send(WithChannels(
      Command({{CUE_NAME_AUTONAME, "Subcue"}, {CUE_NAME_SUBCUE_TYPE_NAME, "Stage"}},
              {{CUE_NAME_SUBCUE_TYPE_ID, 5}, {CUE_NAME_SUBCUE_ID, 12}})));
  // The name is made of the "autoname" text, the ID asked for and the suffix with the type's name;
  // the type string follows separately.
  const std::vector<std::string> one = {
      "12 Subcue 12: Hall | Hall | " + Entries(2, 3)};
  EXPECT_EQ(one, Subcues());
  ExpectContextEmptied();
  // Without the update flag no values may be requested from the mixer.
  EXPECT_TRUE(testing::RequestKeysOf(transmitter, MIXER_COMMAND_REQUEST_VALUES).empty());

  console->Send(Command({{CUE_NAME_SUBCUE_TYPE_NAME, "Stage"}}, {}));
  const std::vector<std::string> two = Subcues();
  ASSERT_EQ(2u, two.size());
  // The new ID is not fixed by the command, so the line is searched for its type and entries and
  // not compared whole.
  EXPECT_NE(std::string::npos, two[1].find(" | Stage | " + Entries(0, 7))) << two[1];
  // A colon would come from the suffix, which is added just for "autoname".
  EXPECT_EQ(std::string::npos, two[1].find(":"));
  ExpectContextEmptied();
}

TEST_F(TypedSubcueTest, CapturesTheValuesWhenAsked) {
  SetConfig();
  MessageRef cmd = WithChannels(Command({}, {{CUE_NAME_SUBCUE_TYPE_ID, 4}, {CUE_NAME_SUBCUE_ID, 20}}));
  ASSERT_EQ(0, cmd->AddBool(CUE_NAME_UPDATE_SUBCUE, true));
  // Drops what the set-up sent, so the count below covers this command alone.
  transmitter.sent.clear();
  console->Send(cmd);
  ASSERT_EQ(1u, Subcues().size());
  EXPECT_EQ(1u, testing::RequestKeysOf(transmitter, MIXER_COMMAND_REQUEST_VALUES).size());
}

// No subcue: an unknown name (logged once), an ID of no type, no configuration; the lookup context
// is emptied every time.
TEST_F(TypedSubcueTest, MakesNothingWithoutTypeOrConfiguration) {
  struct Case {
    const char* name;
    bool config;
    MessageRef cmd;
  };
  // The second case has a valid name beside an unknown ID, which shows there is no fallback to the
  // name. The third supplies channels, so the configuration is all that is lacking.
  const Case cases[] = {
      {"unknown name", true, Command({{CUE_NAME_SUBCUE_TYPE_NAME, "Nope"}}, {})},
      {"id of no type", true, Command({{CUE_NAME_SUBCUE_TYPE_NAME, "Hall"}},
                                      {{CUE_NAME_SUBCUE_TYPE_ID, 99}})},
      {"no configuration", false, WithChannels(Command({}, {{CUE_NAME_SUBCUE_TYPE_ID, 5}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new session, or the configuration set for an earlier case would still be
    // there for the last one.
    TearDown();
    SetUp();
    if (c.config) SetConfig();
    // Created after the set-up so that it counts messages from the command alone.
    testing::ScopedLevelLogCatcher log;
    console->Send(c.cmd);
    EXPECT_TRUE(Subcues().empty());
    ExpectContextEmptied();
    // Just the failed search by name logs this error; the other two cases fail without it.
    EXPECT_EQ(std::string(c.name) == "unknown name" ? 1 : 0,
              log.Count(korvel::LOG_LEVEL_ERROR,
                        "NewSubcueByType:  Couldn't find subcue type with name [Nope]"));
  }
}

}  // namespace
}  // namespace vexo
