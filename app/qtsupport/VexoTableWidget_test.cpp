// The project table's subscriptions, mirroring, ordered index, batches, pending marks,
// connection and access changes, against the fake project gateway.
#include "app/qtsupport/VexoTableWidget.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <set>

#include "app/db/DBTestLogCapture.h"
#include "app/qtsupport/FakeProjectGatewayTestSupport.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "korvel/regex/NumericQueryFilter.h"

namespace vexo {
namespace {

using korvel::Hashtable;
using testing::CueArchive;
using testing::EntryArchive;
using testing::FakeProjectGateway;
using testing::ShownIDs;
using testing::TestCueTable;
using testing::TestEntryTable;

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  // The counter only watches the widget, and Qt drops the filter when the counter is destroyed, so
  // a counter local to a test may go before the widget does.
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints++;
    // False lets the event go on to the widget; true would swallow it and nothing would be
    // painted.
    return false;
  }
  int paints = 0;
};

// The gateway gw and Start() come from the base fixture. Tests that refuse subscriptions or deny
// rights build their own FakeProjectGateway for each case, so one case leaves nothing behind for
// the next.
class VexoTableWidgetTest : public testing::FakeGatewayTableTest {
 protected:
  // The ids of the selected rows, read from their ID cells.
  static std::set<int> SelectedIDs(const VexoTableWidget& t) {
    // selectedRows(0) gives the column 0 index of rows selected across all their columns, so a
    // lone selected cell would add nothing. The set makes comparisons independent of the order of
    // selection.
    std::set<int> ids;
    for (const QModelIndex& i : t.selectionModel()->selectedRows(0)) ids.insert(i.data().toInt());
    return ids;
  }
  // Sets count nodes from id first within one server message and then delivers it: AddCues(1, 2)
  // gives default/cues/1 "Cue 1" and default/cues/2 "Cue 2". Called again for the same ids with
  // another prefix, it changes the nodes already there. Tests that count contents changes rely on
  // the single message.
  void AddCues(int first, int count, const std::string& prefix = "Cue ") {
    gw.BeginServerMessage();
    for (int i = first; i < first + count; i++) {
      gw.SetNode("default/cues/" + std::to_string(i), CueArchive(prefix + std::to_string(i)));
    }
    gw.EndServerMessage();
    gw.Deliver();
  }
};

// The order of the calls is what is checked: the root comes first, then the children with the
// filter if one is set, and for the ordered entry table the index node last.
TEST_F(VexoTableWidgetTest, ReadyToRunSubscribesRootThenPatternThenIndexNode) {
  TestCueTable cues(&gw);
  korvel::QueryFilterRef filter(new korvel::Int32QueryFilter("n", korvel::NQF_OP_EQUAL_TO, 1));
  cues.SetQueryFilter(filter);
  // Calls logged so far are dropped, and Unsubscribe() then gives up what is held, so that
  // ReadyToRun() has to make each subscription anew.
  gw.calls.clear();
  cues.Unsubscribe();
  cues.ReadyToRun();
  EXPECT_EQ((std::vector<std::string>{"add default", "add default/cues/* filter"}),
            gw.Only("add"));
  EXPECT_TRUE(cues.IsSubscribed());

  TestEntryTable entries(&gw);
  gw.calls.clear();
  entries.ReadyToRun();
  EXPECT_EQ((std::vector<std::string>{"add default", "add default/cuelists/1/*",
                                      "add default/cuelists/1"}),
            gw.Only("add"));
  // Held subscriptions are not made again.
  gw.calls.clear();
  entries.ReadyToRun();
  EXPECT_TRUE(gw.Only("add").empty());
}

// Each subscription of the ordered table is refused in turn. The refused call is logged as an add
// too, hence the size less one: refusing the third gives three adds and two removes, refusing the
// first gives one add and no remove.
TEST_F(VexoTableWidgetTest, RefusedSubscriptionRemovesAllAndResubscribeFails) {
  for (const char* refused : {"default", "default/cuelists/1/*", "default/cuelists/1"}) {
    FakeProjectGateway g;
    // The refusal is set before the table exists, so its first attempt already meets it.
    g.refusedPatterns.insert(refused);
    TestEntryTable t(&g);
    EXPECT_EQ(-1, t.Resubscribe()) << refused;
    EXPECT_FALSE(t.IsSubscribed());
    // Every subscription that was made is removed again, and none after the refused one is tried.
    EXPECT_EQ(g.Only("add").size() - 1, g.Only("remove").size()) << refused;
    EXPECT_EQ(std::string("add ") + refused, g.Only("add").back());
  }
}

// Another filter means another set of rows, so the old rows go at once. Passing the filter already
// held must cost no gateway call, and a null filter brings back the plain pattern without the
// filter mark.
TEST_F(VexoTableWidgetTest, SetQueryFilterResubscribesOnlyForAnotherFilter) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 2);
  ASSERT_EQ(2, t.GetModel()->rowCount());
  korvel::QueryFilterRef filter(new korvel::Int32QueryFilter("n", korvel::NQF_OP_EQUAL_TO, 1));
  t.SetQueryFilter(filter);
  EXPECT_EQ(0, t.GetModel()->rowCount());  // cleared before the server answers again
  gw.Deliver();
  // The log is emptied after the answers to the first change are in, so a call seen next can come
  // only from setting the same filter again.
  gw.calls.clear();
  t.SetQueryFilter(filter);
  EXPECT_TRUE(gw.calls.empty());
  t.SetQueryFilter(korvel::QueryFilterRef());
  EXPECT_EQ((std::vector<std::string>{"add default", "add default/cues/*"}), gw.Only("add"));
}

// A table without a gateway still gets through ReadyToRun(); it then reports itself disconnected,
// refuses edits and has no rows.
TEST_F(VexoTableWidgetTest, NullGatewayGivesEmptyDisconnectedTable) {
  TestCueTable t(nullptr);
  t.ReadyToRun();
  EXPECT_FALSE(t.IsConnected());
  EXPECT_FALSE(t.AcceptsEdits());
  EXPECT_EQ(0, t.GetModel()->rowCount());
  EXPECT_EQ(-1, t.Resubscribe());  // the dummy gateway refuses every subscription
}

// Each case denies one right, notifies, checks, then allows it again and checks once more, so the
// answer must follow the rights both ways and not stay at its first value. An id of -1 stands for
// every id.
TEST_F(VexoTableWidgetTest, EditsFollowTheObjectRightThenTheRowsRight) {
  struct Case {
    korvel::int32 right, id;
    bool allowed;
  } cases[] = {
      {-2, -1, true},   // nothing denied
      {26, 7, false},   // the object right on the table's id
      {26, 8, true},    // the object right on another id
      {26, -1, false},  // the object right everywhere
      {25, -1, false},  // the rows right
  };
  for (const Case& c : cases) {
    FakeProjectGateway g;
    TestCueTable t(&g);
    // The table is tied to right 26 on id 7, so denying 26 on id 8 leaves it editable while
    // denying it on 7 or on -1 does not.
    t.objectRight = 26;
    t.objectRightID = 7;
    t.ReadyToRun();
    EXPECT_TRUE(t.AcceptsEdits());
    g.Deny(c.right, c.id);
    g.NotifyPoliciesChanged();
    EXPECT_EQ(c.allowed, t.AcceptsEdits()) << c.right << " " << c.id;
    g.Allow(c.right, c.id);
    g.NotifyPoliciesChanged();
    EXPECT_TRUE(t.AcceptsEdits());
  }
}

// A thousand nodes in one message must cost the same few steps as a single one. The second round
// uses the same ids with other names, so it takes the path for changed rows instead of new ones.
TEST_F(VexoTableWidgetTest, ThousandUpdatesGiveOneContentsChangeOneRepaintOneSort) {
  TestCueTable t(&gw);
  t.show();
  Start(t);
  QSignalSpy changed(&t, &VexoTableWidget::TableContentsChanged);
  PaintCounter paints(t.viewport());
  // The first paint after show() has to be over before counting starts, or it would be taken for a
  // repaint caused by the update.
  ASSERT_TRUE(testing::WaitFor([&] { return paints.paints > 0; }));

  for (const char* prefix : {"New ", "Renamed "}) {  // 1,000 new rows, then 1,000 changed ones
    changed.clear();
    // FullSorts() is a running total, so only the difference across the update says anything.
    const uint32 sortsBefore = t.FullSorts();
    // Events still queued are worked off before the paint count is set to zero, so that a late
    // repaint does not count against this round.
    QCoreApplication::processEvents();
    paints.paints = 0;
    QSignalSpy cellsChanged(t.GetModel(), &QAbstractItemModel::dataChanged);
    AddCues(1, 1000, prefix);
    EXPECT_EQ(1, changed.count()) << prefix;
    EXPECT_EQ(1, cellsChanged.count()) << prefix;
    EXPECT_LE(t.FullSorts() - sortsBefore, 1u) << prefix;
    ASSERT_TRUE(testing::WaitFor([&] { return paints.paints > 0; }));
    // Further rounds of the event loop after the first paint give a second repaint the chance to
    // show up; checking at once would miss it.
    for (int i = 0; i < 5; i++) QCoreApplication::processEvents();
    EXPECT_EQ(1, paints.paints) << prefix;
    ASSERT_EQ(1000, t.GetModel()->rowCount());
    // Sorted by name: "X 1", "X 10", "X 100", "X 1000", "X 101" ...
    const std::vector<int> shown = ShownIDs(t);
    EXPECT_EQ((std::vector<int>{1, 10, 100, 1000, 101}),
              std::vector<int>(shown.begin(), shown.begin() + 5));
  }
}

// The new archive is built just like the one AddCues() made for id 2, so the held object is
// already equal. Neither a new object, a removal nor a sort may follow.
TEST_F(VexoTableWidgetTest, UpdateEqualToHeldObjectChangesNoRow) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 3);
  QSignalSpy changed(&t, &VexoTableWidget::TableContentsChanged);
  // The counts already include the three rows from AddCues(), so they are compared with their
  // values from before the update.
  const int added = t.added;
  const uint32 sorts = t.FullSorts();
  gw.SetNode("default/cues/2", CueArchive("Cue 2"));
  gw.Deliver();
  EXPECT_EQ(added, t.added);
  EXPECT_EQ(0, t.removed);
  EXPECT_EQ(sorts, t.FullSorts());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ShownIDs(t));
  EXPECT_EQ(1, changed.count());  // still a change of the batch's contents
}

// Losing the connection keeps the rows on show but makes them read-only and sets the server id to
// 0. Only the new connection empties the table, and the delivery after it fills it again.
TEST_F(VexoTableWidgetTest, ReconnectEmptiesTableAndDisconnectedRowsAreNotEditable) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 2);
  // A plain QModelIndex is good only until the model changes, so the later checks ask the model
  // for a new one.
  const QModelIndex name = t.GetModel()->index(0, 1);
  EXPECT_TRUE(t.GetModel()->flags(name) & Qt::ItemIsEditable);
  gw.SetConnected(false);
  EXPECT_EQ(2, t.GetModel()->rowCount());
  EXPECT_FALSE(t.GetModel()->flags(t.GetModel()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(0u, t.GetServerID());
  gw.SetConnected(true);
  EXPECT_EQ(0, t.GetModel()->rowCount());  // before the server sends the nodes again
  gw.Deliver();
  EXPECT_EQ(2, t.GetModel()->rowCount());
  EXPECT_TRUE(t.GetModel()->flags(t.GetModel()->index(0, 1)) & Qt::ItemIsEditable);
}

// One row goes and one comes, so the count stays at 5 and the rows cannot be judged by number
// alone. Ids 3 and 4 start at rows 2 and 3; removing id 1 from row 0 and putting id 9 there leaves
// them in the same rows, still selected.
TEST_F(VexoTableWidgetTest, BalancedBatchKeepsSelectedObjectsAndCurrentCell) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 5);  // rows by name: Cue 1 .. Cue 5
  // Only the keys matter here, as the ids to select; the values are null.
  Hashtable<int32, VexoDBObject*> sel;
  (void)sel.Put(3, nullptr);
  (void)sel.Put(4, nullptr);
  ASSERT_EQ(0, t.SetSelectedIDs(sel, false));
  // NoUpdate moves the current cell to id 4, column 2, without touching the selection made just
  // before.
  t.selectionModel()->setCurrentIndex(t.GetModel()->index(3, 2), QItemSelectionModel::NoUpdate);

  gw.BeginServerMessage();
  gw.RemoveNode("default/cues/1");                     // above the selection, unselected
  gw.SetNode("default/cues/9", CueArchive("Cue 0"));   // sorts first
  gw.EndServerMessage();
  gw.Deliver();

  EXPECT_EQ((std::vector<int>{9, 2, 3, 4, 5}), ShownIDs(t));
  EXPECT_EQ((std::set<int>{3, 4}), SelectedIDs(t));
  // The current cell is checked by the id in its row, so a cell that kept its row number but lost
  // its object would fail.
  EXPECT_EQ(4, t.GetModel()->index(t.currentIndex().row(), 0).data().toInt());
  EXPECT_EQ(2, t.currentIndex().column());
}

// Id 2 starts at row 1 and ends at row 3, because "Zed" sorts after "Cue 4". Row 1 then holds id
// 3, so a selection kept by row number would give 3 instead of 2.
TEST_F(VexoTableWidgetTest, ResortedBatchMovesSelectionWithItsObjects) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 4);
  ASSERT_EQ(0, t.SetSelectedID(2, false, false));
  gw.SetNode("default/cues/2", CueArchive("Zed"));  // moves to the end
  gw.Deliver();
  EXPECT_EQ((std::vector<int>{1, 3, 4, 2}), ShownIDs(t));
  EXPECT_EQ((std::set<int>{2}), SelectedIDs(t));
}

// In an ordered table the index entry makes the row and the node only supplies its object, so the
// node has to arrive first.
TEST_F(VexoTableWidgetTest, OrderedTableMakesRowsOnlyFromIndexEntriesAfterNodes) {
  TestEntryTable t(&gw);
  Start(t);
  // An entry before its node makes no row, even when the node comes afterwards.
  gw.AnnounceIndexInserted("default/cuelists/1", 0, "I5");
  gw.SetNode("default/cuelists/1/I5", EntryArchive(1));
  gw.Deliver();
  EXPECT_EQ(0, t.GetModel()->rowCount());
  // Node first, then its entry: a row at the entry's place among the entries with rows
  // (the index now reads I5 I7 I6, and I5 has none).
  gw.BeginServerMessage();
  gw.SetNode("default/cuelists/1/I6", EntryArchive(2));
  // Both entries go in at place 1, so I7 pushes I6 back. I5 stands at place 0 without a row, which
  // puts I7 at row 0 and I6 at row 1, although their index places are 1 and 2.
  gw.InsertIndexEntry("default/cuelists/1", 1, "I6");
  gw.SetNode("default/cuelists/1/I7", EntryArchive(3));
  gw.InsertIndexEntry("default/cuelists/1", 1, "I7");
  gw.EndServerMessage();
  gw.Deliver();
  EXPECT_EQ((std::vector<int>{7, 6}), ShownIDs(t));
  // Index removal, then node removal: the object goes quietly.
  gw.RemoveNode("default/cuelists/1/I7");
  gw.Deliver();
  EXPECT_EQ((std::vector<int>{6}), ShownIDs(t));
  // A cue row's removal counts one in this counter; here the row has already gone with its index
  // entry, so the count stays at zero.
  EXPECT_EQ(0, t.removed);
  EXPECT_EQ(nullptr, t.GetObject(7));
}

// One good row, id 6 at place 0, has to survive every bad announcement. With a single entry only
// place 0 can be removed, and only places 0 and 1 can take an insertion.
TEST_F(VexoTableWidgetTest, OrderedTableIgnoresBadIndexChanges) {
  TestEntryTable t(&gw);
  Start(t);
  gw.BeginServerMessage();
  gw.SetNode("default/cuelists/1/I6", EntryArchive(2));
  gw.InsertIndexEntry("default/cuelists/1", 0, "I6");
  gw.EndServerMessage();
  gw.Deliver();
  // Capturing starts after the good row is in, so the message found comes from the mismatched
  // removal.
  testing::DBTestLogCapture log;
  gw.AnnounceIndexRemoved("default/cuelists/1", 0, "I9");  // wrong id at that place
  gw.Deliver();
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR,
                           "TableWidget:  index remove request has wrong id!  9 vs 6"));
  const struct {
    const char* path;
    uint32 pos;
    const char* name;
    // Place and name of the removal under cuelists/2 fit the existing row exactly, so it is the
    // path alone that keeps the row.
    bool insert;
  } ignored[] = {
      {"default/cuelists/1", 5, "I6", false},  // out of range
      {"default/cuelists/1", 3, "I8", true},   // out of range
      {"default/cuelists/2", 0, "I6", false},  // another path
      {"default/cuelists/1", 0, "Ix", true},   // no id
      {"default/cuelists/1", 0, "I", false},
  };
  for (const auto& c : ignored) {
    if (c.insert) {
      gw.AnnounceIndexInserted(c.path, c.pos, c.name);
    } else {
      gw.AnnounceIndexRemoved(c.path, c.pos, c.name);
    }
    // Delivering after each announcement ties a failure to the case that caused it.
    gw.Deliver();
    EXPECT_EQ((std::vector<int>{6}), ShownIDs(t)) << c.path << " " << c.name;
  }
}

// Three ways for a node to give no row: a message of the wrong type, a name without a usable id,
// and an object that cannot be created.
TEST_F(VexoTableWidgetTest, BadNodesAreDroppedAndLogged) {
  TestCueTable t(&gw);
  Start(t);
  testing::DBTestLogCapture log;
  korvel::MessageRef wrongType(new korvel::Message(VEXO_DB_TYPE_CUE_LIST + 99));
  gw.SetNode("default/cues/4", wrongType);
  gw.Deliver();
  EXPECT_TRUE(log.Contains(korvel::LOG_LEVEL_ERROR, "Error unpacking db object [default/cues/4]!"));
  // "I" and "Ix" have no digits where the id should be and "x12" starts with another letter. The
  // two long numbers do not fit in int32; 4294967296 is 2 to the 32nd and would become id 0 if it
  // were cut to 32 bits.
  for (const char* name : {"I", "Ix", "12345678901234567890", "x12", "4294967296"}) {
    gw.SetNode(std::string("default/cues/") + name, CueArchive("bad"));
    gw.Deliver();
  }
  EXPECT_EQ(0, t.GetModel()->rowCount());
  // Here both type and name are good, so the missing row and object come from the failed creation.
  t.failCreate = true;
  gw.SetNode("default/cues/5", CueArchive("no memory"));
  gw.Deliver();
  EXPECT_EQ(0, t.GetModel()->rowCount());
  EXPECT_EQ(nullptr, t.GetObject(5));
}

// The id is the root node's "serverid" field; a root node without it gives 0, as does a lost
// connection.
TEST_F(VexoTableWidgetTest, ServerIDFollowsTheRootNode) {
  TestCueTable t(&gw);
  Start(t);
  EXPECT_EQ(0u, t.GetServerID());
  gw.SetServerID(77);
  gw.Deliver();
  EXPECT_EQ(77u, t.GetServerID());
  gw.SetNode("default", korvel::MessageRef(new korvel::Message(1)));  // no "serverid"
  gw.Deliver();
  EXPECT_EQ(0u, t.GetServerID());
  // A nonzero id is set again first, since the 0 from the step before would otherwise hide a
  // disconnect that does not clear it.
  gw.SetServerID(78);
  gw.Deliver();
  gw.SetConnected(false);
  EXPECT_EQ(0u, t.GetServerID());
}

// An optional "I" is skipped and digits are read up to the first other character, so "12x" gives
// 12 while "II2" gives -1. The largest int32, 2147483647, is still accepted; one more gives -1
// instead of wrapping round.
TEST_F(VexoTableWidgetTest, NodeIDsAreReadWithARangeCheck) {
  TestCueTable t(&gw);
  const struct {
    const char* name;
    int32 id;
  } cases[] = {{"12", 12}, {"I12", 12}, {"12x", 12}, {"I", -1}, {"Ix", -1}, {"", -1},
               {"II2", -1}, {"2147483647", 2147483647}, {"2147483648", -1},
               {"12345678901234567890", -1}};
  for (const auto& c : cases) EXPECT_EQ(c.id, t.GetIDFromNodeName(c.name)) << c.name;
  EXPECT_EQ(-1, t.GetIDFromNodeName(nullptr));
  EXPECT_EQ(12, t.GetIDFromPath("default/cues/12"));
  EXPECT_EQ(-1, t.GetIDFromPath("default"));
  EXPECT_STREQ("default/cues/", t.GetBasePath().Cstr());
  EXPECT_STREQ("default/cues/12", t.GetPathForID(12).Cstr());
  TestEntryTable e(&gw);
  // The ordered table puts an "I" before the id in its node names, the cue table does not.
  EXPECT_STREQ("default/cuelists/1/I12", e.GetPathForID(12).Cstr());
}

// Id 55 was never there, so its removal must touch neither rows nor counter; the removal of id 1
// afterwards shows that the counter does move for a known node.
TEST_F(VexoTableWidgetTest, RemovalOfUnknownNodeChangesNothing) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 2);
  gw.RemoveNode("default/cues/55");
  gw.Deliver();
  EXPECT_EQ((std::vector<int>{1, 2}), ShownIDs(t));
  EXPECT_EQ(0, t.removed);
  gw.RemoveNode("default/cues/1");
  gw.Deliver();
  EXPECT_EQ((std::vector<int>{2}), ShownIDs(t));
  EXPECT_EQ(1, t.removed);
}

// Pending marks are counted, not just set: two marks need two updates from the server, and the
// first echo leaves one mark and the pending colour in place.
TEST_F(VexoTableWidgetTest, TwoUploadsStayPendingUntilTheSecondEcho) {
  TestCueTable t(&gw);
  Start(t);
  AddCues(1, 1);
  const QModelIndex cell = t.GetModel()->index(0, 1);
  const QColor normal = cell.data(Qt::BackgroundRole).value<QColor>();
  const QColor pending = t.palette().color(QPalette::Disabled, QPalette::Base);
  // If the palette gave both states the same colour, the colour checks below would prove nothing.
  ASSERT_NE(normal, pending);
  t.MarkObjectAsPending(1);
  t.MarkObjectAsPending(1);
  gw.SetNode("default/cues/1", CueArchive("First echo"));
  gw.Deliver();
  EXPECT_TRUE(t.IsPending(1));
  EXPECT_EQ(pending, t.GetModel()->index(0, 1).data(Qt::BackgroundRole).value<QColor>());
  gw.SetNode("default/cues/1", CueArchive("Second echo"));
  gw.Deliver();
  EXPECT_FALSE(t.IsPending(1));
  EXPECT_EQ(normal, t.GetModel()->index(0, 1).data(Qt::BackgroundRole).value<QColor>());
}

TEST_F(VexoTableWidgetTest, UploadsThroughTheGatewayComeBackAsRows) {
  TestCueTable t(&gw);
  Start(t);
  t.GetAutomationGateway()->BeginGatewayOperationBatch(korvel::String("New Cue"));
  // The path ends in a slash and names no id, so the new cue is looked up by row and not by id.
  ASSERT_EQ(0, t.GetAutomationGateway()->UploadAutomationNodeValue(
                   korvel::String("default/cues/"), CueArchive("Made"), 0, nullptr, nullptr));
  EXPECT_EQ(0, t.GetModel()->rowCount());  // nothing until the server answers
  // Ending the batch still puts no row in the table; that takes the delivery after it.
  ASSERT_EQ(0, t.GetAutomationGateway()->EndGatewayOperationBatch());
  gw.Deliver();
  ASSERT_EQ(1, t.GetModel()->rowCount());
  EXPECT_EQ("Made", t.GetModel()->index(0, 1).data().toString());
  EXPECT_EQ("New Cue", gw.batchNames.back());
}

// A null message is turned down, and so is any message while disconnected. A good one goes out
// between the begin and end of a batch that carries the given name.
TEST_F(VexoTableWidgetTest, SendMessageToGatewayWrapsItInTheNamedBatch) {
  TestCueTable t(&gw);
  Start(t);
  EXPECT_EQ(-1, t.SendMessageToGateway(korvel::MessageRef(), QStringLiteral("Delete Cues")));
  // Emptied here so that the exact list below holds the calls of one good send and nothing
  // earlier.
  gw.calls.clear();
  EXPECT_EQ(0, t.SendMessageToGateway(korvel::MessageRef(new korvel::Message(5)),
                                      QStringLiteral("Delete Cues")));
  EXPECT_EQ((std::vector<std::string>{"begin Delete Cues", "send 5", "end"}), gw.calls);
  gw.SetConnected(false);
  EXPECT_EQ(-1, t.SendMessageToGateway(korvel::MessageRef(new korvel::Message(5)), QString()));
}

// The table is called directly, with no server message around the change, so there is no end of a
// batch to wait for: the row and the single contents change must be there on return.
TEST_F(VexoTableWidgetTest, ChangeOutsideABatchIsShownAtOnce) {
  TestCueTable t(&gw);
  Start(t);
  QSignalSpy changed(&t, &VexoTableWidget::TableContentsChanged);
  t.AutomationEntryUpdated(korvel::String("default/cues/3"), CueArchive("Lone"));
  EXPECT_EQ((std::vector<int>{3}), ShownIDs(t));
  EXPECT_EQ(1, changed.count());
  // A null message stands for the removal of the node.
  t.AutomationEntryUpdated(korvel::String("default/cues/3"), korvel::MessageRef());
  EXPECT_EQ(0, t.GetModel()->rowCount());
}

}  // namespace
}  // namespace vexo
