/*
 * Builds the default project once for the whole suite and checks the saved Message by restoring
 * objects from it. SetUpTestSuite fills the shared state and result, which the tests then only
 * read. Folder, Data and Child walk the saved node tree from a folder to a node's archive, and
 * TypeNamed and ChannelSetsOf build on them to look at subcue types. The expected ids, counts and
 * display orders follow the tables in the builder, so a change there usually needs one here.
 */
#include "app/cued/CueDefaultProject.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/controlpoints/KZ700AddressProtocolTranslator.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/VexoChannelSet.h"
#include "app/db/VexoParameterSet.h"
#include "app/db/VexoSubcueTypeData.h"
#include "app/db/VexoSubcueTypeHeader.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::int32;
using korvel::Message;
using korvel::MessageRef;

// The default project, built once with the frames' address words (as cued runs it) and read
// back as objects.
class CueDefaultProjectTest : public ::testing::Test {
 protected:
  // A function-local static, so the translator outlives the suite and its address stays valid for
  // both the build and the later printing of addresses.
  static const KZ700AddressProtocolTranslator& Words() {
    static const KZ700AddressProtocolTranslator translator;
    return translator;
  }
  static void SetUpTestSuite() {
    const KZ700AddressProtocolTranslator& translator = Words();
    // The builder turns category text into addresses and tokens into words without naming a
    // translator, so the default is swapped for the length of the build and then put back for
    // other suites.
    const IAddressProtocolTranslator* before = ControlPointAddress::_defaultTranslator;
    ControlPointAddress::_defaultTranslator = &translator;
    state = new Message;
    result = GenerateDefaultProjectState(1234, *state);
    ControlPointAddress::_defaultTranslator = before;
  }
  static void TearDownTestSuite() { delete state; }

  // The folder's objects, by ID: the node's "data" archive, and its children's.
  static std::map<int32, Message> Folder(const char* name) {
    std::map<int32, Message> out;
    MessageRef kids, folder, folderKids;
    if (state->FindMessage(korvel::PR_NAME_NODECHILDREN, kids) != 0 ||
        kids->FindMessage(name, folder) != 0 ||
        folder->FindMessage(korvel::PR_NAME_NODECHILDREN, folderKids) != 0) {
      // A missing level gives an empty map and no failure here; the tests notice it through the
      // sizes or ids they expect.
      return out;
    }
    korvel::MessageFieldNameIterator it(*folderKids, korvel::TYPE_CODE_MESSAGE);
    const korvel::String* id;
    while ((id = it.GetNextFieldNameString()) != nullptr) {
      MessageRef node;
      EXPECT_EQ(0, folderKids->FindMessage(*id, node));
      // Numeric keys make the map run in ID order, with 2 before 10, which the text names would
      // not.
      out[static_cast<int32>(strtol(id->Cstr(), nullptr, 10))] = *node;
    }
    return out;
  }
  static MessageRef Data(const Message& node) {
    MessageRef data;
    EXPECT_EQ(0, node.FindMessage(korvel::PR_NAME_NODEDATA, data));
    return data;
  }
  static MessageRef Child(const Message& node, const char* name) {
    MessageRef kids, child;
    if (node.FindMessage(korvel::PR_NAME_NODECHILDREN, kids) != 0 ||
        kids->FindMessage(name, child) != 0) {
      // An empty ref means that the node has no such child, which callers test with IsValid.
      // Otherwise the result is the child's data archive, not its node.
      return MessageRef();
    }
    return Data(*child);
  }
  static bool Locked(const Message& data) {
    int32 permissions = 0;
    // Bits 1 and 3 must be clear and bit 2 set: 0x5 passes, 0xE does not. An archive without the
    // field counts as not locked.
    return data.FindInt32("o_per", permissions) == 0 && (permissions & 0xA) == 0 &&
           (permissions & 0x4) != 0;
  }
  // The subcue type of the parameter set named name: its header and its data.
  static bool TypeNamed(const std::string& name, VexoSubcueTypeHeader& header,
                        VexoSubcueTypeData& data) {
    // The header is overwritten by each type tried, so after a false result it may hold some other
    // type. The first name that matches decides, and without readable "stdata" below it the answer
    // is false.
    for (const auto& t : Folder("stypes")) {
      if (header.SetFromArchive(*Data(t.second)) == 0 && name == header.GetName().Cstr()) {
        MessageRef stdata = Child(t.second, "stdata");
        return stdata.IsValid() && data.SetFromArchive(*stdata) == 0;
      }
    }
    return false;
  }
  static std::set<int32> ChannelSetsOf(const VexoSubcueTypeData& data) {
    // Collected as a set, so the expectations do not depend on the order of the selectors; a type
    // without selectors gives an empty set.
    std::set<int32> out;
    auto it = data.GetSelectorStates().GetIterator();
    const SelectorSavedState* s;
    while ((s = it.GetNextValue()) != nullptr) out.insert(s->channelSetID);
    return out;
  }

  static Message* state;
  static korvel::status_t result;
};
Message* CueDefaultProjectTest::state = nullptr;
// Starts as a failure, so the check for 0 passes only when the setup has stored a successful
// build.
korvel::status_t CueDefaultProjectTest::result = -1;

TEST_F(CueDefaultProjectTest, HoldsTheChannelSetsWithoutTwentyAndAllLocked) {
  ASSERT_EQ(0, result);
  int32 format = 0;
  ASSERT_EQ(0, state->FindInt32("proj_format", format));
  EXPECT_EQ(9, format);
  EXPECT_EQ(1u, state->GetNumValuesInName("proj_format"));
  const auto sets = Folder("csets");
  std::set<int32> ids;
  for (const auto& s : sets) {
    ids.insert(s.first);
    EXPECT_TRUE(Locked(*Data(s.second))) << s.first;
  }
  // The ids 0 to 26 without 20 are 26 sets, one for each row of the builder's table.
  std::set<int32> expected;
  for (int32 i = 0; i <= 26; i++) {
    if (i != 20) expected.insert(i);
  }
  EXPECT_EQ(expected, ids);
  VexoChannelSet aux;
  ASSERT_EQ(0, aux.SetFromArchive(*Data(sets.at(11))));
  // The table writes this category as "Aux, Dynamics", and it reads back without the comma. The
  // translator is passed in because the default one has been restored by now.
  EXPECT_EQ("Aux Dynamics", std::string(aux.GetCategory().ToString(false, &Words()).Cstr()));
  VexoChannelSet none;
  ASSERT_EQ(0, none.SetFromArchive(*Data(sets.at(26))));
  EXPECT_EQ("No Cue List Players", std::string(none.GetName().Cstr()));
}

TEST_F(CueDefaultProjectTest, SixtyOneParameterSetsEachWithItsSubcueTypeInDisplayOrder) {
  const auto psets = Folder("psets");
  const auto stypes = Folder("stypes");
  // The sum of the builder's calls: 15 Input, 5 Bus, 1 matrix, 10 Aux, 10 Output, 2 system, 4
  // VGroup and 14 later sets.
  ASSERT_EQ(61u, psets.size());
  ASSERT_EQ(61u, stypes.size());
  std::set<std::string> parameterNames;
  for (const auto& p : psets) {
    VexoParameterSet set;
    ASSERT_EQ(0, set.SetFromArchive(*Data(p.second)));
    EXPECT_FALSE(set.GetSets().IsEmpty()) << set.GetName().Cstr();
    EXPECT_TRUE(Locked(*Data(p.second)));
    parameterNames.insert(set.GetName().Cstr());
  }
  // One slot for each display order. As the 61 types must fall in range and into empty slots, they
  // have to cover 0 to 60 with no gap or repeat.
  std::vector<std::string> byOrder(61);
  for (const auto& t : stypes) {
    VexoSubcueTypeHeader header;
    ASSERT_EQ(0, header.SetFromArchive(*Data(t.second)));
    const int order = static_cast<int>(header.GetDisplayOrder());
    ASSERT_TRUE(order >= 0 && order < 61);
    EXPECT_TRUE(byOrder[order].empty()) << order;
    byOrder[order] = header.GetName().Cstr();
    EXPECT_TRUE(parameterNames.count(byOrder[order])) << byOrder[order];
    EXPECT_TRUE(Locked(*Data(t.second)));
    MessageRef stdata = Child(t.second, "stdata");
    ASSERT_TRUE(stdata.IsValid());
    EXPECT_TRUE(Locked(*stdata));
  }
  // Mostly the ends of families and the single sets beside them, so a row added or dropped shows
  // up as a shift in the spots after it.
  const std::map<int, std::string> spots = {
      {0, "Input Labels"},  {2, "Phantom Power"}, {14, "Input Levels"}, {15, "Bus Labels"},
      {20, "Matrix Levels"}, {31, "Output Labels"}, {41, "System Level"}, {43, "VGroup Labels"},
      {46, "VGroup Levels"}, {52, "System Trim"},  {54, "AMBR Processing"},
      {60, "Cue List Player"}};
  for (const auto& s : spots) EXPECT_EQ(s.second, byOrder[s.first]) << s.first;
}

TEST_F(CueDefaultProjectTest, SubcueTypesNameTheirCategoriesAndChannelSets) {
  const struct {
    const char* name;
    const char* category;
    std::set<int32> sets;
  } cases[] = {
      {"Input Scales", "trim", {0}},
      {"Phantom Power", "trim", {0}},
      {"Input EQs", "Inputs", {0, 6}},
      {"Input Aux Sends", "Inputs", {0, 2}},
      {"Input Bus Assigns", "Inputs", {0, 5}},
      {"Bus VGroups", "bus/matrix", {4, 15}},
      {"Matrix Levels", "bus/matrix", {4, 1}},
      {"AMBR Processing", "system", {12, 13, 14}},
      {"System Mute", "system", {}},
      {"Cue List Player", "system", {26}},
  };
  for (const auto& c : cases) {
    VexoSubcueTypeHeader header;
    VexoSubcueTypeData data;
    ASSERT_TRUE(TypeNamed(c.name, header, data)) << c.name;
    EXPECT_EQ(c.category, std::string(header.GetCategory().Cstr())) << c.name;
    EXPECT_EQ(c.sets, ChannelSetsOf(data)) << c.name;
    // AddParameterSet makes one subcue type for one parameter set, so the data names a single ID.
    ASSERT_EQ(1u, data.GetParameterSetIDs().GetNumItems());
  }
  // The Bus and VGroup kinds have no EQ, dynamics, delays or scales.
  VexoSubcueTypeHeader header;
  VexoSubcueTypeData data;
  // The Bus and VGroup names are ruled out by a missing EQ set or by not being inputs; Output has
  // an EQ set, but aux sends are made for inputs alone.
  for (const char* absent : {"Bus EQs", "Bus Scales", "VGroup Delays", "VGroup Dynamics",
                             "Bus On/Off", "Output Aux Sends"}) {
    EXPECT_FALSE(TypeNamed(absent, header, data)) << absent;
  }
}

TEST_F(CueDefaultProjectTest, TheDefaultObjectsAreNotLocked) {
  for (const auto& f : std::vector<std::pair<const char*, const char*>>{
           {"maps", "Default Sonoplot"},
           {"traj", "Default Trajectory"},
           {"cuelists", "Default Cue List"}}) {
    const auto objects = Folder(f.first);
    ASSERT_EQ(1u, objects.size()) << f.first;
    const MessageRef data = Data(objects.begin()->second);
    EXPECT_EQ(f.second, testing::FirstString(*data, "o_name"));
    int32 permissions = 0;
    // When the archive carries no permissions field, only the count and the name are checked.
    if (data->FindInt32("o_per", permissions) == 0) {
      EXPECT_EQ(0xA, permissions & 0xA) << f.first;
    }
  }
  // An exact match, so it also covers the trimming of the space that MakeSubstring leaves after
  // the last group.
  EXPECT_EQ("(Input EQ Type * *) (Input EQ Level * *) (Input EQ Frequency * *) (Input EQ Q * *)",
            std::string(SetupDefaultProjectSession::MakeEQString("Input").Cstr()));
}

}  // namespace
}  // namespace vexo
