// Drags of project tables over the fake project gateway: reorders of an ordered table, the drop
// line, refused own drags of an unordered table, copies between tables of one class, and deep
// drags whose subtrees travel through a host daemon (a second fake gateway here).
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <functional>
#include <memory>

#include "app/qtsupport/DragDropData.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableTestSupport.h"

namespace vexo {
namespace {

using korvel::MessageRef;
using testing::CopyOf;
using testing::CueArchive;
using testing::DragAndDrop;
using testing::EntryArchive;
using testing::FakeProjectGateway;
using testing::KeyMapArchive;
using testing::SelectRowsInOrder;
using testing::SendDrop;
using testing::SendEnter;
using testing::SendLeave;
using testing::SendMove;
using testing::TestCueTable;
using testing::TestEntryTable;
using testing::TestKeyMapTable;

// What the installed drag runner does with each drag (the data is freed after it).
std::function<void(QMimeData*)> gOnDrag;
int gDrags = 0;
status_t RunDrag(QWidget*, QMimeData* mime) {
  gDrags++;
  if (gOnDrag) gOnDrag(mime);
  delete mime;
  return korvel::B_NO_ERROR;
}

// The middle of id's row, or a point in the lower half of it.
QPoint RowMiddle(const VexoTableWidget& t, int id) {
  return t.visualRect(t.GetModel()->index(t.GetRowForID(id), 1)).center();
}
QPoint RowLowerHalf(const VexoTableWidget& t, int id) {
  return t.visualRect(t.GetModel()->index(t.GetRowForID(id), 1)).bottomLeft() + QPoint(4, -1);
}

// Starts a drag of the selection (or of pressedID) from the table by a right press on its ID cell.
void PressToDrag(VexoTableWidget& t, int pressedID) {
  t.RightMouseButtonPressed(t.GetRowForID(pressedID), 0, QPoint());
}

class TableDragTest : public testing::FakeGatewayTableTest {
 protected:
  void SetUp() override {
    FakeGatewayTableTest::SetUp();
    VexoTableWidget::SetDragRunner(RunDrag);
    gOnDrag = nullptr;
    gDrags = 0;
    gw.SetServerID(77);
    for (int id = 1; id <= 4; id++) {
      gw.SetNode("default/cuelists/1/I" + std::to_string(id), EntryArchive(10 + id));
      gw.InsertIndexEntry("default/cuelists/1", id - 1, "I" + std::to_string(id));
    }
    gw.SetNode("default/kmaps/1", KeyMapArchive("Alpha", 65));
    gw.SetNode("default/kmaps/2", KeyMapArchive("Bravo", 66));
    gw.SetNode("default/cues/1", CueArchive("Intro"));
    gw.SetNode("default/cues/1/4", EntryArchive(9));
    gw.SetNode("default/cues/2", CueArchive("Outro"));
    gw.nextID = 100;
  }
  void TearDown() override {
    VexoTableWidget::SetDragRunner(nullptr);
    gOnDrag = nullptr;
  }
  std::vector<std::string> EntryOrder() { return gw.Index("default/cuelists/1"); }
};

TEST_F(TableDragTest, EntriesDraggedInAnOrderedTableMoveBeforeTheDropRowInDragOrder) {
  struct Case {
    const char* name;
    std::vector<int> dragged;  // selected in this order
    int onID;                  // dropped on this entry's row
    bool lowerHalf;
    std::vector<std::string> order;
    const char* batch;
  };
  const Case cases[] = {
      {"two onto a third", {3, 1}, 2, false, {"I3", "I1", "I2", "I4"}, "Reorder Entries"},
      {"two to the end", {1, 2}, 4, true, {"I3", "I4", "I1", "I2"}, "Reorder Entries"},
      {"upper half of the last row", {1}, 4, false, {"I2", "I3", "I1", "I4"}, "Reorder Entry"},
      {"one onto itself", {2}, 2, false, {"I1", "I2", "I3", "I4"}, "Reorder Entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProjectGateway fresh;
    fresh.SetServerID(5);
    for (int id = 1; id <= 4; id++) {
      fresh.SetNode("default/cuelists/1/I" + std::to_string(id), EntryArchive(10 + id));
      fresh.InsertIndexEntry("default/cuelists/1", id - 1, "I" + std::to_string(id));
    }
    TestEntryTable table(&fresh);
    table.resize(520, 300);
    table.show();
    table.ReadyToRun();
    fresh.Deliver();
    fresh.batchNames.clear();
    ASSERT_EQ(4u, table.GetModelRowCount());
    table.clearSelection();
    for (int id : c.dragged) {
      table.selectionModel()->select(table.GetModel()->index(table.GetRowForID(id), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const QPoint at = c.lowerHalf ? RowLowerHalf(table, c.onID) : RowMiddle(table, c.onID);
    bool taken = false;
    gOnDrag = [&](QMimeData* mime) { taken = DragAndDrop(table, mime, at); };
    PressToDrag(table, c.dragged.front());
    ASSERT_EQ(1, gDrags);
    gDrags = 0;
    EXPECT_TRUE(taken);
    fresh.Deliver();
    EXPECT_EQ(c.order, fresh.Index("default/cuelists/1"));
    ASSERT_EQ(1u, fresh.batchNames.size());
    EXPECT_EQ(c.batch, fresh.batchNames[0]);
    EXPECT_EQ(-1, table.GetDropRow());
  }
}

TEST_F(TableDragTest, TheDropLineFollowsThePointerUntilLeaveOrDrop) {
  TestEntryTable table(&gw);
  Show(table);
  SelectRowsInOrder(table, {1});
  gOnDrag = [&](QMimeData* mime) {
    ASSERT_TRUE(SendEnter(table, mime, RowMiddle(table, 1)));
    SendMove(table, mime, RowMiddle(table, 3));
    EXPECT_EQ(2, table.GetDropRow());
    SendMove(table, mime, RowLowerHalf(table, 4));
    EXPECT_EQ(4, table.GetDropRow());
    SendMove(table, mime, RowMiddle(table, 2));
    EXPECT_EQ(1, table.GetDropRow());
    table.viewport()->repaint();
    table.grab().save(QDir::current().filePath("VexoTableWidget_drop_line.png"));
    SendLeave(table);
    EXPECT_EQ(-1, table.GetDropRow());
    ASSERT_TRUE(SendEnter(table, mime, RowMiddle(table, 2)));
    SendMove(table, mime, RowMiddle(table, 2));
    EXPECT_EQ(1, table.GetDropRow());
    EXPECT_TRUE(SendDrop(table, mime, RowMiddle(table, 2)));
    EXPECT_EQ(-1, table.GetDropRow());
  };
  PressToDrag(table, 1);
  EXPECT_EQ(1, gDrags);
  // Below the rows a drop appends.
  EXPECT_EQ(4, table.GetDragRowAt(table.viewport()->height() - 2));
}

TEST_F(TableDragTest, AnUnorderedTableRefusesItsOwnDragButTakesCopiesFromAnother) {
  TestKeyMapTable source(&gw), target(&gw);
  Show(source);
  Show(target);
  gw.batchNames.clear();
  source.selectAll();
  bool ownEnter = true, otherDrop = false;
  gOnDrag = [&](QMimeData* mime) {
    ownEnter = SendEnter(source, mime, RowMiddle(source, 1));
    EXPECT_FALSE(SendDrop(source, mime, RowMiddle(source, 1)));
    otherDrop = DragAndDrop(target, mime, RowMiddle(target, 2));
  };
  PressToDrag(source, 1);
  EXPECT_FALSE(ownEnter);
  EXPECT_TRUE(otherDrop);
  EXPECT_EQ(std::vector<std::string>{"Drop Key Maps"}, gw.batchNames);
  EXPECT_EQ(std::vector<std::string>({"upload default/kmaps/", "upload default/kmaps/"}),
            gw.Only("upload"));
  gw.Deliver();
  EXPECT_EQ(4u, target.GetModelRowCount());
}

TEST_F(TableDragTest, NoDragStartsBeforeTheServerIsKnownOrOverAReadOnlyTable) {
  FakeProjectGateway unknown;
  unknown.SetNode("default/kmaps/1", KeyMapArchive("Alpha", 65));
  TestKeyMapTable early(&unknown), readOnly(&gw, true);
  Start(readOnly);
  early.ReadyToRun();
  unknown.Deliver();
  ASSERT_EQ(1u, early.GetModelRowCount());
  ASSERT_EQ(0u, early.GetServerID());
  PressToDrag(early, 1);
  PressToDrag(readOnly, 1);
  EXPECT_EQ(0, gDrags);
}

// Deep drags: a cue table's drag carries a pending key; the subtrees go to the host daemon.
class DeepDragTest : public TableDragTest {
 protected:
  // The drag data of a drag of the selection of t (held by the test).
  QMimeData* Drag(VexoTableWidget& t, int pressedID) {
    QMimeData* kept = nullptr;
    gOnDrag = [&](QMimeData* mime) { kept = CopyOf(mime); };
    PressToDrag(t, pressedID);
    return kept;
  }
  // The host daemon reports a stored node under its host and session as every console sees it.
  void Publish(const std::string& key) {
    const MessageRef* node = host.Node(key);
    ASSERT_NE(nullptr, node);
    host.SetNode("/127.0.0.1/1/" + key, *node);
    host.Deliver();
  }
  static std::string Key(const VexoTableWidget& t, int slot) {
    return "__asyncdrag:" + std::to_string(t.GetDragSourceID()) + ":" + std::to_string(slot);
  }

  FakeProjectGateway host;
};

TEST_F(DeepDragTest, ADeepDropCompletesWhenTheSubtreesReachTheHostDaemon) {
  TestCueTable source(&gw, false, &host), target(&gw, false, &host);
  Start(source);
  Start(target);
  gw.batchNames.clear();
  SelectRowsInOrder(source, {1, 2});
  std::unique_ptr<QMimeData> mime(Drag(source, 1));
  ASSERT_TRUE(mime);
  DragOpData op(kDragOpDrop, *mime);
  MessageRef msg;
  int32 modifiers = 0;
  ASSERT_EQ(0, GetDroppedDataMessage(op, msg, modifiers));
  const char* key = nullptr;
  ASSERT_EQ(0, msg->FindString("__pendingkey", key));
  EXPECT_EQ(Key(source, 0), key);

  ASSERT_TRUE(target.DoDragOperationAux(false, -1, mime.get(), true));
  EXPECT_EQ(1u, target.GetPendingDropCount());
  EXPECT_TRUE(gw.Only("uploadvalues").empty());
  gw.Deliver();  // the source's subtrees arrive and go to the host daemon
  ASSERT_NE(nullptr, host.Node(Key(source, 0)));
  ASSERT_NO_FATAL_FAILURE(Publish(Key(source, 0)));
  EXPECT_EQ(0u, target.GetPendingDropCount());
  EXPECT_EQ(2u, gw.Only("uploadvalues").size());
  EXPECT_EQ(std::vector<std::string>{"Drop Cues"}, gw.batchNames);
  EXPECT_EQ(1u, host.Only("remove /*/*/" + Key(source, 0)).size());
  // A second report of the node finds no drop waiting.
  ASSERT_NO_FATAL_FAILURE(Publish(Key(source, 0)));
  EXPECT_EQ(2u, gw.Only("uploadvalues").size());
}

TEST_F(DeepDragTest, TheHostDaemonKeepsTheNodesOfATablesLastTenDeepDrags) {
  TestCueTable source(&gw, false, &host), other(&gw, false, &host);
  Start(source);
  EXPECT_NE(source.GetDragSourceID(), other.GetDragSourceID());
  SelectRowsInOrder(source, {1});
  for (int i = 0; i < 21; i++) {
    std::unique_ptr<QMimeData> mime(Drag(source, 1));
    gw.Deliver();
  }
  int kept = 0;
  for (int slot = 0; slot < 20; slot++) kept += (host.Node(Key(source, slot)) != nullptr);
  EXPECT_EQ(10, kept);
  EXPECT_EQ(nullptr, host.Node(Key(source, 10)));  // the eleventh-last drag's
  EXPECT_NE(nullptr, host.Node(Key(source, 0)));   // the last one's (slot 0 again)
  EXPECT_NE(nullptr, host.Node(Key(source, 11)));
}

TEST_F(DeepDragTest, APendingDropIsForgottenWhenItCannotWaitOrWaitsTooLong) {
  struct Case {
    const char* name;
    std::function<void(TestCueTable&)> forget;
  };
  const Case cases[] = {
      {"the timeout passes",
       [](TestCueTable& t) {
         EXPECT_TRUE(testing::WaitFor([&] { return t.GetPendingDropCount() == 0; }, 5000));
       }},
      {"the host link goes down", [this](TestCueTable&) { host.SetConnected(false); }},
      {"the server link goes down", [this](TestCueTable&) { gw.SetConnected(false); }},
  };
  // The source is on another host link, whose node this one never hears of.
  FakeProjectGateway sourceHost;
  TestCueTable source(&gw, false, &sourceHost);
  Start(source);
  SelectRowsInOrder(source, {1});
  std::unique_ptr<QMimeData> mime(Drag(source, 1));
  ASSERT_TRUE(mime);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.SetConnected(true);
    gw.SetConnected(true);
    TestCueTable target(&gw, false, &host);
    target.SetPendingDropTimeout(50);
    Start(target);
    host.calls.clear();
    ASSERT_TRUE(target.DoDragOperationAux(false, -1, mime.get(), true));
    ASSERT_EQ(1u, target.GetPendingDropCount());
    c.forget(target);
    EXPECT_EQ(0u, target.GetPendingDropCount());
    EXPECT_EQ(1u, host.Only("remove /*/*/").size());
  }
  // A subscription the host refuses leaves nothing waiting.
  host.SetConnected(true);
  gw.SetConnected(true);
  TestCueTable target(&gw, false, &host);
  Start(target);
  host.refusedPatterns.insert("/*/*/" + Key(source, 0));
  EXPECT_TRUE(target.DoDragOperationAux(false, -1, mime.get(), true));
  EXPECT_EQ(0u, target.GetPendingDropCount());
}

}  // namespace
}  // namespace vexo
