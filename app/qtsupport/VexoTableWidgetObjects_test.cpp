// The project table's new, duplicate and delete requests against the fake project gateway: what
// goes to the server in which batch, the auto-select of what comes back, and the refusals.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <string>
#include <vector>

#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"

namespace vexo {
namespace {

using korvel::Hashtable;
using korvel::MessageRef;
using testing::CueArchive;
using testing::CommandPaths;
using testing::EntryArchive;
using testing::SelectRowsInOrder;
using testing::TestCueTable;
using testing::TestEntryTable;

// Cues whose deletion the server checks against the references of category "cues".
class ReferencedCueTable : public TestCueTable {
 public:
  using TestCueTable::TestCueTable;
  // DeleteObjectsAux adds a non-empty key to the delete command as "checkrefs".
  korvel::String GetReferenceKey() const override { return korvel::String("cues"); }
};

// The tests compare what the fake gateway recorded: calls holds every step in order, while sent,
// uploadFlags, uploadBefore and batchNames hold the details, with the latest at the back.
class VexoTableObjectsTest : public testing::FakeGatewayTableTest {
 protected:
  // Cue id with that name (rows sort by name).
  void AddCue(int id, const std::string& name, uint32 permissions = VEXO_DB_PERMISSIONS_ALL) {
    gw.SetNode("default/cues/" + std::to_string(id), CueArchive(name, "", permissions));
    // Rows appear only with the server's updates, so the cue is delivered at once and tests can
    // select it right away.
    gw.Deliver();
  }
  // The calls from the index of the first one starting with word on.
  std::vector<std::string> CallsFrom(size_t first) const {
    // Callers note gw.calls.size() before acting, so the copy holds just what the action added and
    // is empty if it did nothing.
    return std::vector<std::string>(gw.calls.begin() + static_cast<long>(first), gw.calls.end());
  }
};

TEST_F(VexoTableObjectsTest, NewUploadsAnAutoNamedCueAndSelectsWhatComesBack) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  AddCue(1, "Existing");
  // With columns 0 and 1 hidden, the current cell has to land in column 2, which the wait near the
  // end of this part checks.
  t.setColumnHidden(0, true);
  t.setColumnHidden(1, true);  // the first shown column is then Comment
  int autoID = -1;
  std::string autoTag;
  QObject::connect(&t, &VexoTableWidget::AutoSelectedID, [&](int32 id, const korvel::String& tag) {
    autoID = id;
    autoTag = tag.Cstr();
  });

  const size_t first = gw.calls.size();
  EXPECT_EQ(0, t.NewRequested());
  // The auto-select pings lie inside the batch here; Duplicate has them the other way round, with
  // the batch between the pings.
  EXPECT_EQ((std::vector<std::string>{"begin Create Cue", "ping begin_auto:NewItem",
                                      "upload default/cues/", "ping end_auto", "end"}),
            CallsFrom(first));
  const char* autoName = nullptr;
  // NewRequested passes no name, so the table's singular name is sent as the automatic one.
  ASSERT_EQ(0, gw.sent.back()->FindString("autoname", autoName));
  EXPECT_STREQ("Cue", autoName);
  EXPECT_EQ(0u, gw.uploadFlags.back());
  // Position -1 becomes 4294967295 as unsigned, past the end of any index, so no node to insert
  // before is named.
  EXPECT_EQ("", gw.uploadBefore.back());
  EXPECT_EQ("Create Cue", gw.batchNames.back());

  // nextID is the ID the fake gives out next, so the one before it belongs to the cue just
  // uploaded.
  const int made = gw.nextID - 1;
  gw.Deliver();
  EXPECT_EQ(made, autoID);
  EXPECT_EQ("NewItem", autoTag);
  EXPECT_EQ(0, t.GetAutoSelectDepth());
  const QModelIndexList rows = t.selectionModel()->selectedRows(0);
  ASSERT_EQ(1, rows.size());
  EXPECT_EQ(made, t.GetRowID(rows.first().row()));
  // The current cell may be set later than the selection, hence the wait instead of a direct
  // check.
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.currentIndex().column() == 2; }, 5000));
  EXPECT_EQ(t.GetRowForID(made), t.currentIndex().row());

  // A given automatic name, and the duplicate tag.
  t.NewItemRequested("Named \xC3\xA9", false);
  // The name goes from UTF-8 to QString and back, so the two-byte character must arrive unchanged.
  // The false argument changes only the auto-select tag.
  ASSERT_EQ(0, gw.sent.back()->FindString("autoname", autoName));
  EXPECT_STREQ("Named \xC3\xA9", autoName);
  EXPECT_EQ(1u, gw.Only("ping begin_auto:DupItem").size());
}

TEST_F(VexoTableObjectsTest, UploadNewObjectPlacesByTheIndexOnlyOnOrderedTables) {
  TestEntryTable entries(&gw);
  // Nodes and index entries are grouped into one server message; entry I1 goes to index 0, I2 to 1
  // and I3 to 2.
  gw.BeginServerMessage();
  for (int id = 1; id <= 3; id++) {
    gw.SetNode("default/cuelists/1/I" + std::to_string(id), EntryArchive(id));
    gw.InsertIndexEntry("default/cuelists/1", id - 1, "I" + std::to_string(id));
  }
  gw.EndServerMessage();
  ASSERT_NO_FATAL_FAILURE(Start(entries));
  ASSERT_EQ(3u, entries.GetModelRowCount());
  TestCueTable cues(&gw);
  ASSERT_NO_FATAL_FAILURE(Start(cues));

  VexoCueEntry entry;
  VexoCue named;
  // An object that has a name never gets "autoname", even when the caller supplies one; the
  // unnamed entry does if the text is not empty.
  ASSERT_EQ(0, named.SetName(korvel::String("Has A Name")));
  struct Case {
    VexoTableWidget* table;
    const VexoDBObject* object;
    int32 position;
    const char* autoName;
    uint32 flags;
    const char* before;
    bool autoNameSent;
  } cases[] = {
      {&entries, &entry, 1, "", 1, "I2", false},
      {&entries, &entry, 0, "E", 1, "I1", true},
      {&entries, &entry, -1, "", 1, "", false},
      {&entries, &entry, 3, "", 1, "", false},   // the number of entries: appended
      {&entries, &entry, 99, "", 1, "", false},
      {&cues, &named, 0, "Cue", 0, "", false},   // unordered; named already
      {&cues, &named, 5, "", 0, "", false},
  };
  // Position 1 finds I2 in the index and is sent as "before I2". Positions -1, 3 and 99 lie
  // outside the three entries and send no such name, but still carry the index flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + c.before);
    const size_t n = gw.sent.size();
    ASSERT_EQ(0, c.table->UploadNewObject(*c.object, c.position, QString::fromUtf8(c.autoName)));
    ASSERT_EQ(n + 1, gw.sent.size());
    // Skips the seven characters of "upload " to leave the path.
    EXPECT_EQ(c.table->GetBasePath().Cstr(), gw.Only("upload").back().substr(7));
    EXPECT_EQ(c.flags, gw.uploadFlags.back());
    EXPECT_EQ(c.before, gw.uploadBefore.back());
    EXPECT_EQ(c.autoNameSent, gw.sent.back()->HasName("autoname"));
  }

  // The server puts the new entry where it was asked to.
  gw.Deliver();
  // The position is looked up in the index as it stands after the uploads above were delivered.
  // The new entry goes before whatever is second by then and so becomes row 1 itself.
  ASSERT_EQ(0, entries.UploadNewObject(entry, 1, QString()));
  const int made = gw.nextID - 1;
  gw.Deliver();
  EXPECT_EQ(1, entries.GetRowForID(made));

  // Disconnected: the gateway's failure comes back.
  gw.SetConnected(false);
  EXPECT_EQ(-1, cues.UploadNewObject(named, -1, QString()));
}

TEST_F(VexoTableObjectsTest, AFailedCreateSendsNothingNotEvenTheBatch) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Start(t));
  t.failCreate = true;
  const size_t first = gw.calls.size();
  // NewItemRequested gives up before opening the batch, yet NewRequested still returns 0, so only
  // the empty call list shows the failure.
  EXPECT_EQ(0, t.NewRequested());
  EXPECT_TRUE(CallsFrom(first).empty());
}

TEST_F(VexoTableObjectsTest, DuplicateAndDeleteListTheSelectionLastFirst) {
  ReferencedCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  AddCue(3, "Charlie");
  AddCue(5, "Alpha");
  AddCue(9, "Bravo");  // rows: 5, 9, 3
  // Selected in an order that differs from the rows, so the expected 9, 5, 3 is the selection
  // reversed; reversed rows would give 3, 9, 5.
  SelectRowsInOrder(t, {3, 5, 9});

  size_t first = gw.calls.size();
  EXPECT_EQ(0, t.DuplicateRequested());
  EXPECT_EQ((std::vector<std::string>{"ping begin_auto:DupItem", "begin Duplicate Cues",
                                      "send " + std::to_string(korvel::FourCC("CueF")), "end",
                                      "ping end_auto"}),
            CallsFrom(first));
  EXPECT_EQ((std::vector<std::string>{"default/cues/9", "default/cues/5", "default/cues/3"}),
            CommandPaths(gw.sent.back()));
  // Only deletion asks for the reference check, although the table has a key.
  EXPECT_FALSE(gw.sent.back()->HasName("checkrefs"));

  EXPECT_EQ(0, t.DeleteRequested(false));
  EXPECT_EQ(korvel::FourCC("CueH"), gw.sent.back()->what);
  EXPECT_EQ((std::vector<std::string>{"default/cues/9", "default/cues/5", "default/cues/3"}),
            CommandPaths(gw.sent.back()));
  const char* refs = nullptr;
  ASSERT_EQ(0, gw.sent.back()->FindString("checkrefs", refs));
  EXPECT_STREQ("cues", refs);
  EXPECT_EQ("Delete Cues", gw.batchNames.back());

  // One object: duplicated under the plural name, deleted under the singular.
  SelectRowsInOrder(t, {5});
  // Duplicate uses the plural name whatever the count, while Delete picks its name by the number
  // of objects that really go.
  EXPECT_EQ(0, t.DuplicateRequested());
  EXPECT_EQ("Duplicate Cues", gw.batchNames.back());
  EXPECT_EQ(0, t.DeleteRequested(true));
  EXPECT_EQ("Delete Cue", gw.batchNames.back());
  EXPECT_EQ(std::vector<std::string>{"default/cues/5"}, CommandPaths(gw.sent.back()));

  // The base table has no reference key.
  TestCueTable plain(&gw);
  ASSERT_NO_FATAL_FAILURE(Start(plain));
  plain.selectAll();
  EXPECT_EQ(0, plain.DeleteRequested(false));
  EXPECT_FALSE(gw.sent.back()->HasName("checkrefs"));

  // Nothing selected: Delete -1 and nothing sent; Duplicate pings around nothing.
  t.clearSelection();
  first = gw.calls.size();
  // DeleteRequested returns the error before building a command. Duplicate has already entered
  // auto-select mode when its command turns out empty, so its two pings go out with no batch
  // between them.
  EXPECT_EQ(-1, t.DeleteRequested(false));
  EXPECT_TRUE(CallsFrom(first).empty());
  EXPECT_EQ(0, t.DuplicateRequested());
  EXPECT_EQ((std::vector<std::string>{"ping begin_auto:DupItem", "ping end_auto"}), CallsFrom(first));
}

TEST_F(VexoTableObjectsTest, DeleteAndDuplicateCheckTheRightsThemselves) {
  TestCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  AddCue(1, "Free");
  AddCue(2, "Locked", VEXO_DB_PERMISSIONS_ALL & ~0x0Au);
  AddCue(3, "Refused");
  AddCue(4, "Undeletable", VEXO_DB_PERMISSIONS_ALL & ~0x08u);
  // Cue 3 keeps all its permission bits and is refused by the gateway instead, so both conditions
  // in DeleteObjectsAux are exercised.
  gw.Deny(25, 3);
  SelectRowsInOrder(t, {1, 2, 3, 4});
  EXPECT_EQ(0, t.DeleteRequested(false));
  EXPECT_EQ(std::vector<std::string>{"default/cues/1"}, CommandPaths(gw.sent.back()));
  // Four cues are selected but one passes the checks, and the name follows that one.
  EXPECT_EQ("Delete Cue", gw.batchNames.back());

  // None may go: nothing is sent.
  SelectRowsInOrder(t, {2, 3});
  size_t first = gw.calls.size();
  // Still 0, because the selection is not empty; the filtered set is, so no command is made.
  EXPECT_EQ(0, t.DeleteRequested(false));
  EXPECT_TRUE(CallsFrom(first).empty());

  // A read-only table neither deletes nor duplicates.
  TestCueTable readOnly(&gw, true);
  ASSERT_NO_FATAL_FAILURE(Start(readOnly));
  readOnly.selectAll();
  first = gw.calls.size();
  EXPECT_EQ(0, readOnly.DeleteRequested(false));
  // Refused before auto-select mode begins, so unlike with an empty selection not even the pings
  // are sent.
  EXPECT_EQ(0, readOnly.DuplicateRequested());
  EXPECT_TRUE(CallsFrom(first).empty());
}

}  // namespace
}  // namespace vexo
