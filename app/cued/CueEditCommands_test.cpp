/*
 * Runs the edit commands against a project session with two consoles and checks the resulting
 * tree, the messages the consoles receive and the hosts marked dirty. Most requests go through a
 * console's Send, which takes paths without the leading "vtproj/". Marked pulses the project,
 * reads the marks and clears them, so a call between two steps keeps the marks of the first out of
 * the second. The removal tests add a small web of references to the same fixture, and the update
 * test uses a project that records what it would ask of the mixer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cued/CueProjectSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/CuedTestSupport.h"
#include "app/db/DBTestLogCapture.h"
#include "app/db/VexoCueEntry.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using korvel::DataNode;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using testing::Command;
using testing::TestConsole;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void; the other helpers
// that return a message do the same.
MessageRef Named(korvel::uint32 what, const char* name) {
  MessageRef m = korvel::GetMessageFromPool(what);
  EXPECT_EQ(0, m->AddString("o_name", name));
  return m;
}

MessageRef WithInt32(const char* field, std::vector<int32> values) {
  MessageRef m = korvel::GetMessageFromPool();
  for (int32 v : values) EXPECT_EQ(0, m->AddInt32(field, v));
  return m;
}

class CueEditCommandsTest : public testing::CueFixture {
 protected:
  void SetUp() override {
    testing::CueFixture::SetUp();
    project->passThrough = true;
    a = AddConsole("10.0.0.1");
    b = AddConsole("10.0.0.2");
  }
  // Overwrites an existing node or makes a new one; indexed also puts it into its parent's ordered
  // index. A failed ASSERT here leaves this helper but not the test that called it.
  void Put(const char* path, const MessageRef& m, bool indexed = false) {
    ASSERT_EQ(0, project->SetDataNode(path, m, true, true, false, indexed));
  }
  // A missing node gives a readable text instead of a crash, so a comparison with it fails with a
  // clear message.
  std::string AbsolutePath(const char* path) const {
    String abs;
    const DataNode* n = project->GetDataNode(path);
    if (n == nullptr || n->GetNodePath(abs) != 0) return "<no node>";
    return abs.Cstr();
  }
  // Direct: msg handed to the project session as a console's session does, paths as given.
  void Direct(TestConsole* from, const MessageRef& msg) {
    project->MessageReceivedFromSession(*from, msg, nullptr);
  }
  // The requests run in the order given, which matters when a later one depends on what an earlier
  // one created.
  MessageRef Batch(const char* title, std::vector<MessageRef> requests) {
    MessageRef batch = Command(korvel::PR_COMMAND_BATCH);
    EXPECT_EQ(0, batch->AddString(CUE_NAME_UNDO_TITLE, title));
    for (const MessageRef& r : requests) EXPECT_EQ(0, batch->AddMessage(korvel::PR_NAME_KEYS, r));
    return batch;
  }
  // Marked: the hosts with a dirty node after the pulse (and the marks are forgotten).
  std::vector<std::string> Marked() {
    // The marks appear with the pulse, so it has to come first, and the hosts are read before the
    // nodes are removed.
    PulseProject();
    std::vector<std::string> hosts = DirtyHosts();
    (void)project->RemoveDataNodes(CUE_PATH_DIRTY);
    return hosts;
  }
  TestConsole* a = nullptr;
  TestConsole* b = nullptr;
};

// Vectors compare element by element, so the order must be the one DirtyHosts returns. The console
// that sent the request is among the marked hosts.
const std::vector<std::string> kEveryone = {"10.0.0.1", "10.0.0.2"};

TEST_F(CueEditCommandsTest, SetItemsWritesEachItemAndMarksOnlyProjectChanges) {
  MessageRef subscribe = Command(korvel::PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(0, subscribe->AddBool("SUBSCRIBE:/*/*/vtproj/default/cues/*", true));
  a->Send(subscribe);
  b->Send(subscribe);
  // Drops what the subscriptions themselves brought, so that the counts below cover the set
  // command alone.
  a->sent.clear();
  b->sent.clear();

  MessageRef quiet = Command(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, quiet->AddMessage("default/cues/3", Named(korvel::FourCC("dbod"), "Intro")));
  ASSERT_EQ(0, quiet->AddBool(CUE_NAME_SUPPRESS_REPLY, true));
  a->Send(quiet);
  EXPECT_EQ("Intro", testing::FirstString(*project->GetDataNode("vtproj/default/cues/3")->GetData(),
                                          "o_name"));
  // Suppression applies to the sender alone: the other subscriber still hears of the new cue, and
  // both hosts are marked.
  EXPECT_TRUE(a->Received(korvel::PR_RESULT_NODEDATA).empty());
  EXPECT_EQ(1u, b->Received(korvel::PR_RESULT_NODEDATA).size());
  EXPECT_EQ(kEveryone, Marked());

  // The three rows are a project path with marking turned off, a path outside "vtproj/default/",
  // and a project path that marks.
  const struct {
    const char* path;
    bool noDirty;
    bool marks;
  } cases[] = {
      {"default/cues/4", true, false},
      {"log/I1", false, false},
      {"default/cues/5", false, true},
  };
  for (const auto& c : cases) {
    MessageRef set = Command(CUE_COMMAND_SET_ITEMS);
    ASSERT_EQ(0, set->AddMessage(c.path, Named(korvel::FourCC("dbod"), c.path)));
    if (c.noDirty) {
      ASSERT_EQ(0, set->AddBool("nodirty", true));
    }
    b->Send(set);
    EXPECT_TRUE(HasNode((std::string("vtproj/") + c.path).c_str())) << c.path;
    // Marked also clears the marks, so no row sees those of the row before it.
    EXPECT_EQ(c.marks ? kEveryone : std::vector<std::string>(), Marked()) << c.path;
  }

  // A copy-on-write key for a subcue no entry shares: the item is written where it was sent.
  MessageRef shared = Command(CUE_COMMAND_SET_ITEMS);
  ASSERT_EQ(0, shared->AddMessage("default/subcues/7", Named(korvel::FourCC("dboe"), "Shared")));
  ASSERT_EQ(0, shared->AddString("cowkey", "cues/3/1"));
  a->Send(shared);
  EXPECT_TRUE(HasNode("vtproj/default/subcues/7"));
  // One child shows that no copy was made: subcue 7 has no use count, so the copy step returns
  // before it duplicates anything.
  EXPECT_EQ(1u, project->GetDataNode("vtproj/default/subcues")->CountChildren());
}

TEST_F(CueEditCommandsTest, InsertedCuesGoIntoTheCueListsOfTheSameBatch) {
  Put("vtproj/default/cuelists/1", Named(korvel::FourCC("dbob"), "Main"));
  // List 1 has an entry I0 to insert before and list 2 has none, so one request covers both
  // placements.
  Put("vtproj/default/cuelists/1/I0", WithInt32("ce_cueid", {0}), true);
  Put("vtproj/default/cuelists/2", Named(korvel::FourCC("dbob"), "Spare"));
  MessageRef insert = Command(CUE_COMMAND_INSERT_ITEMS, {"default/cues"});
  ASSERT_EQ(0, insert->AddMessage("append", Named(korvel::FourCC("dbod"), "One")));
  ASSERT_EQ(0, insert->AddMessage("append", Named(korvel::FourCC("dbod"), "Two")));
  MessageRef add = Command(CUE_COMMAND_ADD_CUE_TO_LISTS, {"default/cuelists/*"});
  ASSERT_EQ(0, add->AddString("addbefore", "I0"));
  // The insert must precede the add, because the add takes the ID that the insert recorded.
  a->Send(Batch("Add cues", {insert, add}));

  // The console's table names both inserted cues; the lists refer to the second.
  ASSERT_EQ(2u, a->GetLastInsertedNodes().GetNumItems());
  ASSERT_NE(nullptr, a->GetLastInsertedNodes().GetKeyAt(1));
  // A copy of the key, since name points into this string for the rest of the test.
  const String second = *a->GetLastInsertedNodes().GetKeyAt(1);
  const char* name = second.Cstr() + second.LastIndexOf('/') + 1;
  // Skips the leading "I" of the node name, so "I6" gives 6, the number the cue entries store.
  const int32 secondID = static_cast<int32>(strtol(name + 1, nullptr, 10));
  EXPECT_EQ("Two", testing::FirstString(
                       *project->GetDataNode((std::string("vtproj/default/cues/") + name).c_str())
                            ->GetData(),
                       "o_name"));
  for (const char* list : {"vtproj/default/cuelists/1", "vtproj/default/cuelists/2"}) {
    const std::vector<std::string> index = IndexOf(list);
    ASSERT_FALSE(index.empty()) << list;
    VexoCueEntry entry;
    // The new entry is first in both lists: ahead of I0 in list 1 and alone in list 2.
    const DataNode* added = project->GetDataNode((std::string(list) + "/" + index[0]).c_str());
    ASSERT_NE(nullptr, added);
    ASSERT_EQ(0, entry.SetFromArchive(*added->GetData()));
    EXPECT_EQ(secondID, entry.GetCueID()) << list;
  }
  EXPECT_EQ("I0", IndexOf("vtproj/default/cuelists/1")[1]);
  EXPECT_EQ(kEveryone, Marked());

  // Outside that batch no cue was created: nothing is added, the project is still marked.
  a->Send(Command(CUE_COMMAND_ADD_CUE_TO_LISTS, {"default/cuelists/2"}));
  EXPECT_EQ(1u, IndexOf("vtproj/default/cuelists/2").size());
  EXPECT_EQ(kEveryone, Marked());

  // A missing parent is made first.
  MessageRef missing = Command(CUE_COMMAND_INSERT_ITEMS, {"default/cuelists/9"});
  ASSERT_EQ(0, missing->AddMessage("append", WithInt32("ce_cueid", {3})));
  a->Send(missing);
  EXPECT_EQ(1u, IndexOf("vtproj/default/cuelists/9").size());
}

// The severity also goes into the name, which makes an entry recognizable in the log.
MessageRef LogEntry(korvel::int8 severity) {
  MessageRef e = korvel::GetMessageFromPool(korvel::FourCC("dbos"));
  EXPECT_EQ(0, e->AddInt8("le_sev", severity));
  EXPECT_EQ(0, e->AddString("o_name", ("severity " + std::to_string(severity)).c_str()));
  return e;
}

TEST_F(CueEditCommandsTest, LogInsertsSetTheIndicatorsOfEveryComputerAndMarkNothing) {
  MessageRef severe = LogEntry(1);
  // Severity 1 is worse than anything inserted below, so this indicator must survive, while the
  // first console has none and must get one.
  Put("vtproj/logi/10.0.0.2", severe);
  MessageRef insert = Command(CUE_COMMAND_INSERT_ITEMS, {"log"});
  for (korvel::int8 s : {5, 2, 2}) {
    MessageRef e = LogEntry(s);
    // The number of values already in the field is the index of the new one, so the entries carry
    // 0, 1 and 2 and the two of severity 2 can be told apart.
    ASSERT_EQ(0, e->AddInt32("nth", insert->GetNumValuesInName("append")));
    ASSERT_EQ(0, insert->AddMessage("append", e));
  }
  a->Send(insert);
  EXPECT_EQ(3u, IndexOf(CUE_PATH_LOG).size());
  int32 nth = -1;
  ASSERT_NE(nullptr, project->GetDataNode("vtproj/logi/10.0.0.1"));
  ASSERT_EQ(0, project->GetDataNode("vtproj/logi/10.0.0.1")->GetData()->FindInt32("nth", nth));
  EXPECT_EQ(2, nth);  // the last of the two most severe
  const std::vector<std::string> entries = IndexOf(CUE_PATH_LOG);
  EXPECT_NE(project->GetDataNode(("vtproj/log/" + entries[2]).c_str())->GetData(),
            project->GetDataNode("vtproj/logi/10.0.0.1")->GetData());  // a copy of its own
  // Compares the references, not the contents: the node must still hold the very message that was
  // put there.
  EXPECT_EQ(severe, project->GetDataNode("vtproj/logi/10.0.0.2")->GetData());
  EXPECT_TRUE(Marked().empty());

  // Nothing more severe than 4: no indicator changes.
  (void)project->RemoveDataNodes("vtproj/logi/*");
  MessageRef mild = Command(CUE_COMMAND_INSERT_ITEMS, {"log"});
  ASSERT_EQ(0, mild->AddMessage("append", LogEntry(4)));
  a->Send(mild);
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/logi/10.0.0.1"));
}

TEST_F(CueEditCommandsTest, DuplicatesAreMadeFromTheLastMatchAndFailuresAreLogged) {
  Put("vtproj/default/cues/3", Named(korvel::FourCC("dbod"), "Intro"));
  Put("vtproj/default/cues/4", Named(korvel::FourCC("dbod"), "Outro"));
  a->Send(Command(CUE_COMMAND_DUPLICATE, {"default/cues/*"}));
  // Cue 4 was copied first, so it got the first free ID.
  EXPECT_EQ("Outro #2", testing::FirstString(
                            *project->GetDataNode("vtproj/default/cues/5")->GetData(), "o_name"));
  EXPECT_EQ("Intro #2", testing::FirstString(
                            *project->GetDataNode("vtproj/default/cues/6")->GetData(), "o_name"));
  EXPECT_EQ(kEveryone, Marked());

  vexo::testing::DBTestLogCapture log;
  // Sent directly because a console's Send would put "vtproj/" in front. This path names the
  // project root, which DuplicateNode refuses, and the project is marked all the same.
  Direct(a, Command(CUE_COMMAND_DUPLICATE, {"vtproj"}));
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, "Error duplicating node [vtproj]!"));
  EXPECT_EQ(kEveryone, Marked());
}

TEST_F(CueEditCommandsTest, TheProcessLogAndConsoleInsertsBecomeEntriesAndTheLogIsTrimmed) {
  PulseProject();
  // Empties the log of what start-up wrote, so that the counts below start from zero.
  ASSERT_EQ(0, project->RemoveDataNodes(CUE_PATH_LOG));
  // A line of cued's own: an entry with cued as its source at the next pulse.
  project->LogLine(0, korvel::LOG_LEVEL_INFO, "Something happened\n");
  PulseProject();
  std::vector<std::string> index = IndexOf(CUE_PATH_LOG);
  ASSERT_EQ(1u, index.size());
  const Message& own = *project->GetDataNode(("vtproj/log/" + index[0]).c_str())->GetData();
  int32 source = 0;
  ASSERT_EQ(0, own.FindInt32("le_src", source));
  EXPECT_EQ(-3, source);
  EXPECT_EQ("Something happened\n", testing::FirstString(own, "o_name"));

  // A console's insert that takes the log to 1,050 entries: trimmed to 1,000 at the next pulse.
  MessageRef insert = Command(CUE_COMMAND_INSERT_ITEMS, {"log"});
  // Starts at 1 because the log already holds one entry: 1 + 1049 = 1050.
  for (int i = 1; i < 1050; i++) ASSERT_EQ(0, insert->AddMessage("append", LogEntry(5)));
  a->Send(insert);
  // The insert itself does not trim. The 50 surplus entries go at the next pulse.
  EXPECT_EQ(1050u, IndexOf(CUE_PATH_LOG).size());
  PulseProject();
  index = IndexOf(CUE_PATH_LOG);
  EXPECT_EQ(1000u, index.size());
  EXPECT_EQ(nullptr, project->GetDataNode("vtproj/log/I0"));
}

// Requests that name nothing change nothing; the commands that always mark still do.
TEST_F(CueEditCommandsTest, RequestsWithoutPathsItemsOrMatchesChangeNothing) {
  Put("vtproj/default/cues/3", Named(korvel::FourCC("dbod"), "Intro"));
  (void)Marked();
  // The removal of cue 99 marks although nothing matches, since the path is enough; the removal
  // without paths does not. Duplicating, adding to lists and updating mark regardless of their
  // paths.
  const struct {
    korvel::uint32 what;
    std::vector<const char*> keys;
    bool marks;
  } cases[] = {
      {CUE_COMMAND_SET_ITEMS, {}, false},          {CUE_COMMAND_INSERT_ITEMS, {}, false},
      {CUE_COMMAND_REMOVE, {}, false},             {CUE_COMMAND_REMOVE, {"default/cues/99"}, true},
      {CUE_COMMAND_DUPLICATE, {}, true},           {CUE_COMMAND_DUPLICATE, {"default/cues/99"}, true},
      {CUE_COMMAND_ADD_CUE_TO_LISTS, {}, true},    {CUE_COMMAND_UPDATE_ITEMS, {}, true},
      {CUE_COMMAND_RESTORE_NODE_TREES, {}, true},
  };
  for (const auto& c : cases) {
    a->Send(Command(c.what, c.keys));
    // Still the one cue from the start, so nothing was added or taken away by the command.
    EXPECT_EQ(1u, project->GetDataNode("vtproj/default/cues")->CountChildren()) << std::hex << c.what;
    EXPECT_EQ(c.marks ? kEveryone : std::vector<std::string>(), Marked()) << std::hex << c.what;
  }
}

// The objects of the reference tests: cues 3 and 4 (cue 4 in cue list 1), channel set 3 and
// parameter sets 3 and 5, named by subcue type 1's data.
class CueRemoveTest : public CueEditCommandsTest {
 protected:
  void SetUp() override {
    CueEditCommandsTest::SetUp();
    Put("vtproj/default/cues/3", Named(korvel::FourCC("dbod"), "Three"));
    Put("vtproj/default/cues/4", Named(korvel::FourCC("dbod"), "Four"));
    // This entry is the reference to cue 4; cue 3 has none, which lets one request meet both
    // cases.
    Put("vtproj/default/cuelists/1/I1", WithInt32("ce_cueid", {4}), true);
    Put("vtproj/default/csets/3", Named(korvel::FourCC("dbom"), "Set"));
    Put("vtproj/default/psets/3", Named(korvel::FourCC("dbol"), "Params"));
    // Parameter set 5 is listed but has no node of its own. It shows that removing set 3 leaves
    // the other IDs in place.
    MessageRef data = WithInt32("cps_ps", {3, 5});
    MessageRef selectors = korvel::GetMessageFromPool();
    MessageRef selector = korvel::GetMessageFromPool();
    ASSERT_EQ(0, selector->AddBool("sss_iuh", true));
    // Channel set 3 has the same number as parameter set 3, so a removal that mixed up the two
    // categories would show.
    ASSERT_EQ(0, selector->AddInt32("sss_id", 3));
    ASSERT_EQ(0, selectors->AddMessage("Input", selector));
    ASSERT_EQ(0, data->AddMessage("cps_cs", selectors));
    Put("vtproj/default/stypes/1", Named(korvel::FourCC("dboq"), "Type"));
    Put("vtproj/default/stypes/1/stdata", data);
    (void)Marked();
  }
  // The mode is the name of the field, "checkrefs" or "removerefs", and the category its value. A
  // null mode gives the plain removal.
  MessageRef Remove(const char* key, const char* mode, const char* category) {
    MessageRef m = Command(CUE_COMMAND_REMOVE, {key});
    if (mode != nullptr) {
      EXPECT_EQ(0, m->AddString(mode, category));
    }
    return m;
  }
  // Reads the node anew on each call, since an edit replaces the data message instead of changing
  // it.
  int32 SelectorID() const {
    MessageRef selectors, selector;
    int32 id = 0;
    const Message& data = *project->GetDataNode("vtproj/default/stypes/1/stdata")->GetData();
    EXPECT_EQ(0, data.FindMessage("cps_cs", selectors));
    EXPECT_EQ(0, selectors->FindMessage("Input", selector));
    EXPECT_EQ(0, selector->FindInt32("sss_id", id));
    return id;
  }
  std::vector<int32> ParameterSets() const {
    std::vector<int32> out;
    const Message& data = *project->GetDataNode("vtproj/default/stypes/1/stdata")->GetData();
    int32 v = 0;
    for (korvel::uint32 i = 0; data.FindInt32("cps_ps", i, v) == 0; i++) out.push_back(v);
    return out;
  }
};

TEST_F(CueRemoveTest, CheckingReferencesRemovesOnlyTheUnreferencedAndReportsTheRest) {
  // Taken before the request, in the absolute form that the report uses for its field names and
  // values.
  const std::string cue4 = AbsolutePath("vtproj/default/cues/4");
  const std::string entry = AbsolutePath("vtproj/default/cuelists/1/I1");
  MessageRef subscribe = Command(korvel::PR_COMMAND_SETPARAMETERS);
  ASSERT_EQ(0, subscribe->AddBool("SUBSCRIBE:/*/*/vtproj/default/cues/*", true));
  a->Send(subscribe);
  a->sent.clear();
  a->Send(Remove("default/cues/*", "checkrefs", "cues"));
  EXPECT_FALSE(HasNode("vtproj/default/cues/3"));
  EXPECT_TRUE(HasNode("vtproj/default/cues/4"));
  const std::vector<MessageRef> reports = a->Received(CUE_REPLY_REFERENCES);
  ASSERT_EQ(1u, reports.size());
  const Message& r = *reports[0];
  MessageRef which;
  ASSERT_EQ(0, r.FindMessage("checkrefs", which));
  EXPECT_EQ("cues", testing::FirstString(*which, "checkrefs"));
  int32 count = 0;
  ASSERT_EQ(0, r.FindInt32("odcnt", count));
  // Counts both matched cues, including cue 3, which was removed and has no field of its own in
  // the report.
  EXPECT_EQ(2, count);
  EXPECT_EQ(entry, testing::FirstString(r, cue4.c_str()));
  // The names are "checkrefs", "odcnt" and the path of cue 4.
  EXPECT_EQ(3u, r.CountNames());
  // The removal reached the console before the report.
  ASSERT_EQ(2u, a->sent.size());
  EXPECT_EQ(korvel::PR_RESULT_NODEDATA, a->sent[0]->what);
  EXPECT_EQ(CUE_REPLY_REFERENCES, a->sent[1]->what);
  EXPECT_EQ(kEveryone, Marked());
}

TEST_F(CueRemoveTest, RemovingReferencesTakesTheReferringNodesOrEntriesAway) {
  // The entry in the cue list is removed first and then cue 4. Cue 3 was not named by the request
  // and stays, and this mode sends no report.
  a->Send(Remove("default/cues/4", "removerefs", "cues"));
  EXPECT_FALSE(HasNode("vtproj/default/cues/4"));
  EXPECT_FALSE(HasNode("vtproj/default/cuelists/1/I1"));
  EXPECT_TRUE(HasNode("vtproj/default/cues/3"));
  EXPECT_TRUE(a->Received(CUE_REPLY_REFERENCES).empty());
  EXPECT_EQ(kEveryone, Marked());

  // A channel set leaves the selectors of subcue type data; its parameter sets stay.
  a->Send(Remove("default/csets/3", "removerefs", "csets"));
  EXPECT_FALSE(HasNode("vtproj/default/csets/3"));
  EXPECT_TRUE(HasNode("vtproj/default/stypes/1"));
  // The selector stays and points at none, because the data node of a subcue type is edited and
  // not removed.
  EXPECT_EQ(-1, SelectorID());
  EXPECT_EQ((std::vector<int32>{3, 5}), ParameterSets());
}

TEST_F(CueRemoveTest, RemovingAParameterSetLeavesTheChannelSetsAlone) {
  // Parameter sets {3, 5} become {5}, while the selector keeps channel set 3 in spite of the equal
  // number.
  a->Send(Remove("default/psets/3", "removerefs", "psets"));
  EXPECT_FALSE(HasNode("vtproj/default/psets/3"));
  EXPECT_EQ((std::vector<int32>{5}), ParameterSets());
  EXPECT_EQ(3, SelectorID());
}

TEST_F(CueRemoveTest, APlainRemovalIsTheStorageRemove) {
  // Cue 4 goes although a cue list refers to it, because a request without a mode looks at no
  // references.
  MessageRef quiet = Remove("default/cues/*", nullptr, nullptr);
  ASSERT_EQ(0, quiet->AddBool("nodirty", true));
  a->Send(quiet);
  EXPECT_FALSE(HasNode("vtproj/default/cues/3"));
  EXPECT_FALSE(HasNode("vtproj/default/cues/4"));
  EXPECT_TRUE(Marked().empty());
  // An unknown category is a plain removal too, and it marks.
  a->Send(Remove("default/psets/*", "checkrefs", "things"));
  EXPECT_FALSE(HasNode("vtproj/default/psets/3"));
  EXPECT_EQ(kEveryone, Marked());
}

// UpdateRecorder: the items and flags the update command asks the mixer for.
class UpdateRecorder : public testing::RecordingProject {
 public:
  UpdateRecorder(Message& projectState, Message& logState)
      : testing::RecordingProject(projectState, logState) {
    passThrough = true;
  }
  // Takes the place of the mixer update and notes the call. Starting the path at depth 3 leaves
  // out host and session, so an entry reads "vtproj/default/cues/5 5", the path followed by the
  // flags.
  void UpdateItemFromMixer(DataNode& node, korvel::uint32 flags) override {
    String path;
    (void)node.GetNodePath(path, 3);
    updates.push_back(std::string(path.Cstr()) + " " + std::to_string(flags));
  }
  std::vector<std::string> updates;
};

TEST(CueUpdateItems, EveryMatchedItemIsAskedForWithTheRequestsFlags) {
  testing::SessionRig<UpdateRecorder> rig;
  ASSERT_TRUE(rig.ok);
  UpdateRecorder* project = rig.project();
  TestConsole* console = rig.console();
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/cues/5", korvel::GetMessageFromPool(), true,
                                    true, false));
  ASSERT_EQ(0, project->SetDataNode("vtproj/default/subcues/7", korvel::GetMessageFromPool(),
                                    true, true, false));
  MessageRef update = Command(CUE_COMMAND_UPDATE_ITEMS, {"default/cues/5", "default/subcues/7"});
  // Sets bits 1 and 4, hence the 5 in the expected entries; "uquiet" is absent and its bit stays
  // clear.
  ASSERT_EQ(0, update->AddBool("updatesubcue", true));
  ASSERT_EQ(0, update->AddBool("ublanks", true));
  console->Send(update);
  // The order is part of the check: the items are asked for as the request lists them.
  EXPECT_EQ((std::vector<std::string>{"vtproj/default/cues/5 5", "vtproj/default/subcues/7 5"}),
            project->updates);
  // The dirty node is looked for after a pulse, as in Marked.
  project->Pulse(1, 1);
  EXPECT_NE(nullptr, project->GetDataNode("vtproj/dirty/10.0.0.1"));
}

}  // namespace
}  // namespace vexo
