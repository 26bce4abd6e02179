// The project table over "default/cues/*" against the simulator's cued run as a process, through
// the project gateway of a window connected to it: rows come only from the server's echoes,
// pending marks clear with them, sorting follows renames and removals drop rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <set>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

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

}  // namespace
}  // namespace vexo
