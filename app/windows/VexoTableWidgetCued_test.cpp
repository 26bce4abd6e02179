// The project table over "default/cues/*" against the simulator's cued run as a process, through
// the project gateway of a window connected to it: rows come only from the server's echoes,
// pending marks clear with them, sorting follows renames and removals drop rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "korvel/regex/StringQueryFilter.h"

namespace vexo {
namespace {

using testing::CueArchive;
using testing::TestCueTable;

class VexoTableWidgetCuedTest : public testing::WindowLinksTest {
 protected:
  // The row of the cue with that name, or -1.
  static int RowOf(const VexoTableWidget& t, const QString& name) {
    for (int r = 0; r < t.GetModel()->rowCount(); r++) {
      if (t.GetModel()->index(r, 1).data().toString() == name) return r;
    }
    return -1;
  }
  static int IDOf(const VexoTableWidget& t, const QString& name) {
    const int r = RowOf(t, name);
    return (r < 0) ? -1 : t.GetModel()->index(r, 0).data().toInt();
  }
  // Servers and a connected window started, then the table shown on its project gateway until it
  // knows the server.
  void StartTable(TestCueTable& table) {
    table.resize(480, 240);
    table.show();
    table.ReadyToRun();
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetServerID() != 0; }));
  }
  void StartAll() {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  }
};

TEST_F(VexoTableWidgetCuedTest, RowsFollowTheServersEchoesOfUploads) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());

  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  TestCueTable table(gw);
  ASSERT_NO_FATAL_FAILURE(StartTable(table));
  EXPECT_TRUE(table.IsSubscribed());
  EXPECT_TRUE(table.IsConnected());

  // New cues: nothing until the server has made them.
  gw->BeginGatewayOperationBatch(korvel::String("New Cues"));
  for (const char* name : {"Table Bravo", "Table Alpha", "Table Charlie"}) {
    ASSERT_EQ(0, gw->UploadAutomationNodeValue(korvel::String("default/cues/"), CueArchive(name), 0,
                                               nullptr, nullptr));
  }
  EXPECT_EQ(-1, RowOf(table, QStringLiteral("Table Alpha")));
  ASSERT_EQ(0, gw->EndGatewayOperationBatch());
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return RowOf(table, QStringLiteral("Table Alpha")) >= 0 &&
           RowOf(table, QStringLiteral("Table Bravo")) >= 0 &&
           RowOf(table, QStringLiteral("Table Charlie")) >= 0;
  })) << _servers->Outputs();
  EXPECT_LT(RowOf(table, QStringLiteral("Table Alpha")), RowOf(table, QStringLiteral("Table Bravo")));
  EXPECT_LT(RowOf(table, QStringLiteral("Table Bravo")), RowOf(table, QStringLiteral("Table Charlie")));

  // A rename is pending until its echo, then moves the row to its sorted place.
  const int alpha = IDOf(table, QStringLiteral("Table Alpha"));
  ASSERT_GE(alpha, 0);
  ASSERT_EQ(0, gw->UploadAutomationNodeValue(table.GetPathForID(alpha), CueArchive("Table Delta"),
                                             0, nullptr, nullptr));
  table.MarkObjectAsPending(alpha);
  EXPECT_TRUE(table.IsPending(alpha));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !table.IsPending(alpha); }));
  EXPECT_EQ(alpha, IDOf(table, QStringLiteral("Table Delta")));
  EXPECT_LT(RowOf(table, QStringLiteral("Table Charlie")), RowOf(table, QStringLiteral("Table Delta")));
  (void)table.grab().toImage().save(QDir::current().filePath("VexoTableWidget_cued.png"));

  // A removal drops the row.
  const int bravo = IDOf(table, QStringLiteral("Table Bravo"));
  ASSERT_EQ(0, gw->UploadAutomationNodeValue(table.GetPathForID(bravo), korvel::MessageRef(), 0,
                                             nullptr, nullptr));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return RowOf(table, QStringLiteral("Table Bravo")) < 0; }));
  EXPECT_EQ(nullptr, table.GetObject(bravo));

  // The window lets go of the servers: the rows stay but cannot be edited, and the server id is
  // forgotten. Connected again, the table empties and the server fills it anew.
  const int rows = table.GetModel()->rowCount();
  _w->DisconnectFromServers();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !table.IsConnected(); }));
  EXPECT_EQ(rows, table.GetModel()->rowCount());
  EXPECT_FALSE(table.GetModel()->flags(table.GetModel()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(0u, table.GetServerID());
  int changed = 0;
  QObject::connect(&table, &VexoTableWidget::TableContentsChanged, [&] { changed++; });
  _w->ConnectTo(testing::Text(_servers->Instance()).c_str());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.IsConnected(); }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return RowOf(table, QStringLiteral("Table Delta")) >= 0 &&
           RowOf(table, QStringLiteral("Table Charlie")) >= 0;
  }));
  EXPECT_EQ(rows, table.GetModel()->rowCount());
  EXPECT_GE(changed, 1);
  // Rows may arrive before the access ping's answer, until which nothing may be edited.
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));
  EXPECT_TRUE(table.GetModel()->flags(table.GetModel()->index(0, 1)) & Qt::ItemIsEditable);
}

// An edited Name cell goes up to cued and the row changes with its echo; an upload between the
// auto-select pongs selects the cue cued makes.
TEST_F(VexoTableWidgetCuedTest, EditsAndAutoSelectThroughCued) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());

  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  TestCueTable table(gw);
  ASSERT_NO_FATAL_FAILURE(StartTable(table));
  ASSERT_EQ(0, gw->UploadAutomationNodeValue(korvel::String("default/cues/"), CueArchive("Edit Me"),
                                             0, nullptr, nullptr));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return RowOf(table, QStringLiteral("Edit Me")) >= 0; }));
  const int id = IDOf(table, QStringLiteral("Edit Me"));

  // The commit the editor makes: pending until cued's echo, then renamed.
  QAbstractItemModel* m = table.GetModel();
  ASSERT_TRUE(m->setData(m->index(RowOf(table, QStringLiteral("Edit Me")), kTableColumnName),
                         QStringLiteral("Edited"), Qt::EditRole));
  EXPECT_TRUE(table.IsPending(id));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !table.IsPending(id); })) << _servers->Outputs();
  EXPECT_EQ(id, IDOf(table, QStringLiteral("Edited")));
  EXPECT_EQ(-1, RowOf(table, QStringLiteral("Edit Me")));

  // Auto-select around an upload of a new cue.
  int autoID = -1;
  korvel::String autoTag;
  QObject::connect(&table, &VexoTableWidget::AutoSelectedID,
                   [&](int32 got, const korvel::String& tag) {
                     autoID = got;
                     autoTag = tag;
                   });
  ASSERT_EQ(0, table.BeginAutoSelectMode(VexoTableWidget::GetNewItemAutoSelectTag()));
  gw->BeginGatewayOperationBatch(korvel::String("New Cue"));
  ASSERT_EQ(0, gw->UploadAutomationNodeValue(korvel::String("default/cues/"), CueArchive("Arrived"),
                                             0, nullptr, nullptr));
  (void)gw->EndGatewayOperationBatch();
  ASSERT_EQ(0, table.EndAutoSelectMode());
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return table.GetAutoSelectDepth() == 0 && RowOf(table, QStringLiteral("Arrived")) >= 0;
  }));
  const int arrived = IDOf(table, QStringLiteral("Arrived"));
  EXPECT_EQ(arrived, autoID);
  EXPECT_STREQ("NewItem", autoTag.Cstr());
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return table.currentIndex().row() == table.GetRowForID(arrived);
  }));
  const QModelIndexList rows = table.selectionModel()->selectedRows(0);
  ASSERT_EQ(1, rows.size());
  EXPECT_EQ(arrived, rows.first().data().toInt());
  EXPECT_EQ(0, table.currentIndex().column());
  (void)table.grab().toImage().save(QDir::current().filePath("VexoTableWidget_cued_autoselect.png"));
}

// ---- Creating, duplicating and deleting through cued ------------------------------------------

// Follows cued's undo status node: the title and token of the newest undo step.
class UndoWatcher : public IAutomationSubscriber {
 public:
  explicit UndoWatcher(IAutomationUpdateGateway* gw) : IAutomationSubscriber(gw) {
    (void)gw->AddAutomationSubscription(korvel::String("default/undo"), korvel::QueryFilterRef(),
                                        this, false);
  }
  void AutomationEntryUpdated(const korvel::String&, const korvel::MessageRef& msg) override {
    const char* t = nullptr;
    title = (msg.IsValid() && msg->FindString("undotitle", t) == 0) ? t : "";
    token = -1;
    if (msg.IsValid()) (void)msg->FindInt32("undotoken", token);
  }
  std::string title;
  korvel::int32 token = -1;
};

TEST_F(VexoTableWidgetCuedTest, NewDuplicateAndDeleteAreUndoStepsOfCued) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());

  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  TestCueTable table(gw);
  UndoWatcher undo(gw);
  ASSERT_NO_FATAL_FAILURE(StartTable(table));
  std::vector<std::string> autoTags;
  QObject::connect(&table, &VexoTableWidget::AutoSelectedID,
                   [&](int32, const korvel::String& tag) { autoTags.push_back(tag.Cstr()); });
  auto selected = [&] { return testing::SelectedIDs(table); };

  // New: cued names the cue after the item and its id; it arrives selected.
  EXPECT_EQ(0, table.NewRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetModelRowCount() == 1 && !selected().empty(); }))
      << _servers->Outputs();
  const int first = table.GetRowID(0);
  EXPECT_EQ(QStringLiteral("Cue %1").arg(first), table.GetTextForCell(0, kTableColumnName));
  EXPECT_EQ(std::set<int>{first}, selected());
  EXPECT_EQ(std::vector<std::string>{"NewItem"}, autoTags);
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return undo.title == "Create Cue"; }));
  EXPECT_EQ(0, table.NewRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetModelRowCount() == 2; }));

  // Duplicate both: two copies, named by cued, selected as they come.
  table.selectAll();
  EXPECT_EQ(0, table.DuplicateRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetModelRowCount() == 4; }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return undo.title == "Duplicate Cues"; }));
  EXPECT_EQ("DupItem", autoTags.back());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return selected().size() == 1 && !selected().count(first); }));

  // Delete two: gone from the table; undo brings them back.
  std::set<int> doomed;
  for (uint32 r = 0; r < 2; r++) doomed.insert(table.GetRowID(r));
  const int d0 = *doomed.begin(), d1 = *doomed.rbegin();
  testing::SelectRowsInOrder(table, {d0, d1});
  const std::vector<int> before = testing::ShownIDs(table);
  EXPECT_EQ(0, table.DeleteRequested(false));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetModelRowCount() == 2; }));
  for (int id : doomed) EXPECT_EQ(-1, table.GetRowForID(id));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return undo.title == "Delete Cues" && undo.token >= 0; }));

  korvel::MessageRef undoCommand = korvel::GetMessageFromPool(korvel::FourCC("CueR"));
  ASSERT_EQ(0, undoCommand->AddInt32("undotoken", undo.token));
  ASSERT_EQ(0, table.SendMessageToGateway(undoCommand, QString()));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetModelRowCount() == 4; }));
  EXPECT_EQ(before, testing::ShownIDs(table));
  (void)table.grab().toImage().save(QDir::current().filePath("VexoTableWidget_cued_objects.png"));
}

// A cue table that applies the replies of its server-side selects.
class ServerSelectCueTable : public TestCueTable {
 public:
  using TestCueTable::TestCueTable;
  void AutomationNodesRequestReturned(const korvel::String& tag, const korvel::MessageRef& msg) override {
    if (tag.StartsWith("CL_DSO")) SelectControlPointServerSideIDs(this, tag, msg);
  }
};

TEST_F(VexoTableWidgetCuedTest, LocksValueMenusAndServerSideSelectsThroughCued) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());

  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  ServerSelectCueTable table(gw);
  UndoWatcher undo(gw);
  ASSERT_NO_FATAL_FAILURE(StartTable(table));
  gw->BeginGatewayOperationBatch(korvel::String("New Cues"));
  for (const char* name : {"Lock A", "Lock B", "Lock C"}) {
    ASSERT_EQ(0, gw->UploadAutomationNodeValue(korvel::String("default/cues/"), CueArchive(name), 0,
                                               nullptr, nullptr));
  }
  ASSERT_EQ(0, gw->EndGatewayOperationBatch());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return table.GetModelRowCount() == 3; }));
  const int a = IDOf(table, QStringLiteral("Lock A"));
  const int b = IDOf(table, QStringLiteral("Lock B"));
  const int c = IDOf(table, QStringLiteral("Lock C"));
  auto selected = [&] { return testing::SelectedIDs(table); };

  // Lock two: cued stores the cleared bits; the Edit menu then offers Unlock and no Delete.
  testing::SelectRowsInOrder(table, {a, b});
  ASSERT_EQ(0, table.LockItemsRequested());
  EXPECT_TRUE(table.IsPending(a));
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return !table.IsPending(a) && !table.IsPending(b) && !table.GetObject(a)->IsChangeable() &&
           !table.GetObject(b)->IsChangeable();
  })) << _servers->Outputs();
  EXPECT_FALSE(table.GetObject(a)->IsDeletable());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return undo.title == "Lock Cues"; }));
  uint32 count = 0, marked = 0;
  const uint32 actions = table.GetAvailableClipboardActions(count, marked);
  EXPECT_TRUE(actions & kClipboardActionUnlock);
  EXPECT_FALSE(actions & (kClipboardActionLock | kClipboardActionDelete));

  // The unselected cue's Enabled cell: its value menu disables it alone.
  const QPoint p = table.visualRect(table.GetModel()->index(table.GetRowForID(c), kTableColumnEnabled)).center();
  QTest::mousePress(table.viewport(), Qt::RightButton, Qt::NoModifier, p);
  const QList<VexoPopupMenu*> menus = table.findChildren<VexoPopupMenu*>();
  ASSERT_EQ(1, menus.size());
  for (QAction* act : menus.first()->actions()) {
    if (act->text() == QStringLiteral("Disabled")) act->trigger();
  }
  menus.first()->hide();  // the choice is reported as the menu closes
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return !table.GetObject(c)->IsEnabled(); }));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return undo.title == "Modify Cues"; }));
  EXPECT_EQ((std::set<int>{a, b}), selected());
  EXPECT_TRUE(table.GetObject(a)->IsEnabled());

  // cued evaluates the select's filter, and its negation.
  const korvel::QueryFilterRef startsLock(new korvel::StringQueryFilter(
      korvel::String("o_name"), korvel::SQF_OP_STARTS_WITH, korvel::String("Lock ")));
  table.clearSelection();
  ASSERT_EQ(0, StartControlPointServerSideQuery(&table, "CL_DSO", startsLock, 0, gw,
                                                korvel::String("default/cues/*"), false));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return selected() == std::set<int>{a, b, c}; }));
  const korvel::QueryFilterRef isB(new korvel::StringQueryFilter(
      korvel::String("o_name"), korvel::SQF_OP_EQUAL_TO, korvel::String("Lock B")));
  ASSERT_EQ(0, StartControlPointServerSideQuery(&table, "CL_DSO", isB, 2, gw,
                                                korvel::String("default/cues/*"), true));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return selected() == std::set<int>{b}; }));
}

}  // namespace
}  // namespace vexo

namespace vexo {
namespace {

// The subtrees cued sends for a request, caught.
class SubtreeCatcher : public IAutomationSubscriber {
 public:
  explicit SubtreeCatcher(IAutomationUpdateGateway* gw) : IAutomationSubscriber(gw) {}
  void AutomationNodesRequestReturned(const korvel::String&, const korvel::MessageRef& msg) override {
    reply = msg;
  }
  korvel::MessageRef reply;
};

TEST_F(VexoTableWidgetCuedTest, CopiedCuesArePastedWithTheirEntries) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartAll());

  IAutomationUpdateGateway* gw = _w->GetProjectGateway();
  TestCueTable source(gw), target(gw);
  UndoWatcher undo(gw);
  ASSERT_NO_FATAL_FAILURE(StartTable(source));
  ASSERT_NO_FATAL_FAILURE(StartTable(target));
  EXPECT_EQ(0, source.NewRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return source.GetModelRowCount() == 1; }));
  const int cue = source.GetRowID(0);
  const std::string cuePath = "default/cues/" + std::to_string(cue);
  ASSERT_EQ(0, gw->UploadAutomationNodeValue((cuePath + "/3").c_str(), testing::EntryArchive(9), 0,
                                             nullptr, nullptr));

  // Copy: the clipboard fills when cued's subtrees come; paste (nothing selected: the plural
  // name) makes a second cue with the entry.
  testing::SelectRowsInOrder(source, {cue});
  ASSERT_EQ(0, source.CopyRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return target.IsPasteAvailable(); }));
  target.clearSelection();
  ASSERT_EQ(0, target.PasteRequested());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return target.GetModelRowCount() == 2; }))
      << _servers->Outputs();
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return undo.title == "Paste Cues"; })) << undo.title;
  const int pasted = (target.GetRowID(0) == cue) ? target.GetRowID(1) : target.GetRowID(0);
  SubtreeCatcher catcher(gw);
  korvel::Queue<korvel::String> paths;
  ASSERT_EQ(0, paths.AddTail(korvel::String(("default/cues/" + std::to_string(pasted)).c_str())));
  ASSERT_EQ(0, gw->RequestAutomationNodeSubtrees(paths, korvel::Queue<korvel::QueryFilterRef>(),
                                                 "check", 4294967295u, &catcher));
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return catcher.reply.IsValid(); }));
  korvel::MessageRef node, kids, entry;
  ASSERT_EQ(0, catcher.reply->FindMessage(paths[0], node)) << catcher.reply->ToString().Cstr();
  ASSERT_EQ(0, node->FindMessage("kids", kids));
  EXPECT_EQ(0, kids->FindMessage("3", entry));

  (void)target.grab().toImage().save(QDir::current().filePath("VexoTableWidget_cued_paste.png"));
}

}  // namespace
}  // namespace vexo
