// The key mappings, control-point sets and index sets tables against the simulator's cued run as
// a process, each shown in two consoles' windows connected to it: what one console creates,
// edits and deletes the other one sees, and deletes carry their reference check.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/widgets/ChannelSetsTableWidget.h"
#include "app/widgets/KeyMappingTableWidget.h"
#include "app/widgets/ParameterSetsTableWidget.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

using TableMaker = std::function<VexoTableWidget*(IAutomationUpdateGateway*)>;

// One table under test: the text typed into editColumn in the first console, and the text the
// second console must then show. The two differ for the key mapping, where " f5 " has to come back
// as "F5", so that case also proves the entry is tidied on its way.
struct TableCase {
  const char* name;
  TableMaker make;
  int editColumn;
  const char* typed;
  const char* shown;
};

class ObjectSetTablesCuedTest : public testing::WindowLinksTest {
 protected:
  // Brings up the servers and the first window, and then a second window on the same server
  // instance. It returns once both windows have their access ping answered, so the tables start on
  // working links.
  void StartBoth() {
    ASSERT_NO_FATAL_FAILURE(StartServers());
    ASSERT_NO_FATAL_FAILURE(StartWindow(true));
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    _w2 = testing::MakeWindow(false);
    ASSERT_NE(nullptr, _w2);
    // The counter is attached before ConnectTo, so it is already in place when the first batches
    // arrive.
    _batches2.reset(new testing::BatchCounter(*_w2));
    _w2->ConnectTo(testing::Text(_servers->Instance()).c_str());
    ASSERT_TRUE(WaitUntilBothDelivered(*_servers, *_w2, *_batches2)) << _servers->Outputs();
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return _w->IsAccessPingAnswered() && _w2->IsAccessPingAnswered();
    }));
  }
  // True once the table has a non-zero server ID, which the cases wait for before they compare or
  // edit rows.
  bool Start(VexoTableWidget& t) {
    t.resize(760, 200);
    t.show();
    t.ReadyToRun();
    return WaitUntil(*_servers, [&] { return t.GetServerID() != 0; });
  }

  // Declared before its counter, so that on teardown the counter, which was built on this window,
  // is destroyed first.
  std::unique_ptr<VexoStandardWindow> _w2;
  std::unique_ptr<testing::BatchCounter> _batches2;
};

TEST_F(ObjectSetTablesCuedTest, EachTableCreatesEditsAndDeletesSeenByTheOtherConsole) {
  if (testing::RunInOwnProcess(240)) return;
  ASSERT_NO_FATAL_FAILURE(StartBoth());
  const TableCase cases[] = {
      {"KeyMappings",
       [](IAutomationUpdateGateway* gw) { return new KeyMappingTableWidget(gw, nullptr, false, nullptr); },
       KeyMappingTableWidget::kColumnKey, " f5 ", "F5"},
      {"ParameterSets",
       [](IAutomationUpdateGateway* gw) { return new ParameterSetsTableWidget(gw, nullptr, false, nullptr); },
       static_cast<int>(kTableColumnName), "Aux Sends", "Aux Sends"},
      {"ChannelSets",
       [](IAutomationUpdateGateway* gw) { return new ChannelSetsTableWidget(gw, nullptr, false, nullptr); },
       ChannelSetsTableWidget::kColumnDefaultIndices, "2-4", "2-4"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VexoTableWidget> one(c.make(_w->GetProjectGateway()));
    std::unique_ptr<VexoTableWidget> two(c.make(_w2->GetProjectGateway()));
    ASSERT_TRUE(Start(*one));
    ASSERT_TRUE(Start(*two));

    // The default project may hold some already.
    const uint32 before = one->GetModelRowCount();
    // Both tables must agree on the starting count, because the later checks compare each of them
    // with before + 1.
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return two->GetModelRowCount() == before; }));
    EXPECT_EQ(0, one->NewRequested());
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return one->GetModelRowCount() == before + 1 && two->GetModelRowCount() == before + 1 &&
             testing::SelectedIDs(*one).size() == 1;
    })) << one->GetModelRowCount() << " " << two->GetModelRowCount() << "\n" << _servers->Outputs();
    // The creating table selects its new row, and that gives the ID. From here on rows are looked
    // up by ID in each table, since the same object may sit at different row numbers.
    const int id = *testing::SelectedIDs(*one).begin();
    ASSERT_GE(two->GetRowForID(id), 0);

    one->CellContentsChanged(static_cast<uint32>(one->GetRowForID(id)),
                             static_cast<uint32>(c.editColumn), QString::fromUtf8(c.typed));
    const QString shown = QString::fromUtf8(c.shown);
    // Looks the row up again at each poll, so a row that moves after the edit is still found.
    auto twoShows = [&] { return two->GetTextForCell(two->GetRowForID(id), c.editColumn); };
    ASSERT_TRUE(WaitUntil(*_servers, [&] { return twoShows() == shown; })) << twoShows().toStdString();
    two->EnsureRowVisible(two->GetRowForID(id), QAbstractItemView::PositionAtCenter);
    (void)two->grab().toImage().save(
        QDir::current().filePath(QStringLiteral("%1_cued.png").arg(QLatin1String(c.name))));

    // The delete comes from the console that did not create the object, so both directions between
    // the consoles are exercised.
    testing::SelectRowsInOrder(*two, {id});
    EXPECT_EQ(0, two->DeleteRequested(false));
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      return one->GetRowForID(id) < 0 && two->GetRowForID(id) < 0;
    })) << _servers->Outputs();
    EXPECT_EQ(before, one->GetModelRowCount());
  }
}

}  // namespace
}  // namespace vexo
