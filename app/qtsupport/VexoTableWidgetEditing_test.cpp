// Editing the project table's cells in place against the fake project gateway: the parsed copy
// goes up in one "Modify" batch, the row waits for the echo, and cells that may not be edited open
// no editor.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <string>

#include "app/db/VexoCue.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "korvel/util/MiscUtilityFunctions.h"

namespace vexo {
namespace {

using testing::CueArchive;
using testing::TestCueTable;

// A cue table whose double click recalls.
class RecallCueTable : public TestCueTable {
 public:
  using TestCueTable::TestCueTable;
  bool IsDoubleClickSupported() const override { return true; }
  void RecallItemRequested() override { recalls++; }
  int recalls = 0;
};

class VexoTableEditingTest : public testing::FakeGatewayTableTest {
 protected:
  // Cues 1 "Alpha", 2 "Bravo", 3 "Charlie" (sorted by name: rows 0, 1, 2).
  void AddCues(uint32 permissionsOf1 = VEXO_DB_PERMISSIONS_ALL) {
    gw.BeginServerMessage();
    gw.SetNode("default/cues/1", CueArchive("Alpha", "", permissionsOf1, 5000000));
    gw.SetNode("default/cues/2", CueArchive("Bravo"));
    gw.SetNode("default/cues/3", CueArchive("Charlie"));
    gw.EndServerMessage();
  }
  // Cues added, the table shown, the editor opened on (row, col) and text typed; null when no
  // editor opened.
  QLineEdit* TypeInto(TestCueTable& t, int row, int col, const QString& text) {
    AddCues();
    Show(t, 520, 200);
    QLineEdit* editor = OpenEditor(t, row, col);
    if (editor != nullptr) editor->setText(text);
    return editor;
  }
  // Opens the editor on (row, col); null when none opened.
  static QLineEdit* OpenEditor(VexoTableWidget& t, int row, int col) {
    t.setCurrentIndex(t.GetModel()->index(row, col));
    t.edit(t.currentIndex());
    if (!t.IsEditing()) return nullptr;
    return t.findChild<QLineEdit*>();
  }
  // Return in the editor: the delegate commits on the next pass of the event loop.
  static bool Commit(VexoTableWidget& t, QLineEdit* editor) {
    QTest::keyClick(editor, Qt::Key_Return);
    return QTest::qWaitFor([&] { return !t.IsEditing(); }, 5000);
  }
  // A click first: the view takes a double click only over the index its press went to.
  static void DoubleClick(VexoTableWidget& t, const QPoint& at) {
    QTest::mouseClick(t.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(t.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  static QString Cell(const VexoTableWidget& t, int row, int col) {
    return t.GetModel()->index(row, col).data().toString();
  }
  // The cue last uploaded.
  VexoCue LastUploaded() const {
    VexoCue cue;
    EXPECT_FALSE(gw.sent.empty());
    if (!gw.sent.empty()) {
      EXPECT_EQ(0, cue.SetFromArchive(*gw.sent.back()));
    }
    return cue;
  }
};

TEST_F(VexoTableEditingTest, EditedNameGoesUpInOneModifyBatchAndTheRowWaitsForTheEcho) {
  TestCueTable t(&gw);
  AddCues();
  ASSERT_NO_FATAL_FAILURE(Show(t, 520, 200));
  QLineEdit* editor = OpenEditor(t, 0, kTableColumnName);
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(QStringLiteral("Alpha"), editor->text());
  EXPECT_EQ(editor->text(), editor->selectedText());  // typing replaces it

  gw.calls.clear();
  editor->setText(QStringLiteral("Zulu"));
  ASSERT_TRUE(Commit(t, editor));
  EXPECT_EQ((std::vector<std::string>{"begin Modify Cue", "upload default/cues/1", "end"}),
            gw.calls);
  ASSERT_EQ(1u, gw.uploadFlags.size());
  EXPECT_EQ(0u, gw.uploadFlags.back());
  EXPECT_EQ("Modify Cue", gw.batchNames.back());
  const VexoCue up = LastUploaded();
  EXPECT_STREQ("Zulu", up.GetName().Cstr());
  EXPECT_EQ(5000000, up.GetCreationTime());  // the copy carries the other fields
  // Until the echo the row shows the server's value, marked pending.
  EXPECT_TRUE(t.IsPending(1));
  EXPECT_EQ(QStringLiteral("Alpha"), Cell(t, 0, kTableColumnName));
  gw.Deliver();
  EXPECT_FALSE(t.IsPending(1));
  EXPECT_EQ(QStringLiteral("Zulu"), Cell(t, 2, kTableColumnName));  // re-sorted last

  // Committing the unchanged text sends nothing.
  editor = OpenEditor(t, 0, kTableColumnName);
  ASSERT_NE(nullptr, editor);
  gw.calls.clear();
  ASSERT_TRUE(Commit(t, editor));
  EXPECT_TRUE(gw.calls.empty());
  EXPECT_FALSE(t.IsPending(2));
  t.grab().save(QDir::current().filePath("VexoTableEditing_after.png"));
}

TEST_F(VexoTableEditingTest, TypedTextsParseIntoTheirColumns) {
  const uint32 locked = VEXO_DB_PERMISSIONS_ALL & ~0x0Au;
  const int64 when =
      static_cast<int64>(korvel::ParseHumanReadableTimeString(korvel::String("2020/01/02 03:04:05"), 1));
  struct Case {
    uint32 col;
    uint32 permissions;
    const char* text;
    uint32 wantPermissions;  // of the uploaded copy (masked by 0x0E)
    int64 wantCreated;
  };
  const Case cases[] = {
      {kTableColumnLocked, VEXO_DB_PERMISSIONS_ALL, "l", 0x04, 5000000},
      {kTableColumnLocked, VEXO_DB_PERMISSIONS_ALL, "LOCK", 0x04, 5000000},
      {kTableColumnLocked, VEXO_DB_PERMISSIONS_ALL, "", 0x04, 5000000},
      {kTableColumnLocked, locked, "open", 0x0E, 5000000},
      {kTableColumnEnabled, VEXO_DB_PERMISSIONS_ALL, "d", 0x0A, 5000000},
      {kTableColumnEnabled, VEXO_DB_PERMISSIONS_ALL, "on", 0x0E, 5000000},
      {kTableColumnCreated, VEXO_DB_PERMISSIONS_ALL, "", 0x0E, 0},
      {kTableColumnCreated, VEXO_DB_PERMISSIONS_ALL, "2020/01/02 03:04:05", 0x0E, when},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("column ") + std::to_string(c.col) + " text '" + c.text + "'");
    testing::FakeProjectGateway server;
    TestCueTable t(&server);
    server.SetNode("default/cues/1", CueArchive("Alpha", "", c.permissions, 5000000));
    t.ReadyToRun();
    server.Deliver();
    // The commit the editor makes.
    EXPECT_TRUE(t.GetModel()->setData(t.GetModel()->index(0, static_cast<int>(c.col)),
                                      QString::fromUtf8(c.text), Qt::EditRole));
    ASSERT_EQ(1u, server.sent.size());
    VexoCue up;
    ASSERT_EQ(0, up.SetFromArchive(*server.sent.back()));
    EXPECT_EQ(c.wantPermissions, up.GetPermissions() & 0x0Eu);
    EXPECT_EQ(c.wantCreated, up.GetCreationTime());
    server.Deliver();
    if (c.col == kTableColumnCreated && c.wantCreated == 0) {
      EXPECT_TRUE(t.GetModel()->index(0, kTableColumnCreated).data().toString().isEmpty());
    }
  }
}

TEST_F(VexoTableEditingTest, WhichCellsOpenAnEditor) {
  // Cue 1 is locked: only its Locked cell stays editable.
  {
    TestCueTable t(&gw);
    AddCues(VEXO_DB_PERMISSIONS_ALL & ~0x0Au);
    ASSERT_NO_FATAL_FAILURE(Show(t, 520, 200));
    EXPECT_EQ(nullptr, OpenEditor(t, 0, kTableColumnName));
    EXPECT_EQ(nullptr, OpenEditor(t, 0, kTableColumnID));
    EXPECT_EQ(nullptr, OpenEditor(t, 0, kTableColumnCreated));
    EXPECT_NE(nullptr, OpenEditor(t, 0, kTableColumnLocked));
    t.TerminateCurrentCellEdit(false);
    EXPECT_NE(nullptr, OpenEditor(t, 1, kTableColumnComment));
  }
  // Read-only, right denied, disconnected: no editor; the double click recalls when right 36 is
  // allowed.
  enum { kReadOnly, kDenied, kDisconnected };
  for (int how : {kReadOnly, kDenied, kDisconnected}) {
    SCOPED_TRACE(how);
    testing::FakeProjectGateway server;
    server.SetNode("default/cues/1", CueArchive("Alpha"));
    RecallCueTable t(&server, how == kReadOnly);
    if (how == kDenied) server.Deny(25, 1);
    t.resize(520, 200);
    t.show();
    t.ReadyToRun();
    server.Deliver();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    if (how == kDisconnected) server.SetConnected(false);
    EXPECT_EQ(nullptr, OpenEditor(t, 0, kTableColumnName));
    const QRect cell = t.visualRect(t.GetModel()->index(0, kTableColumnName));
    DoubleClick(t, cell.center());
    EXPECT_EQ(1, t.recalls);
    EXPECT_FALSE(t.IsEditing());
    server.Deny(36);
    DoubleClick(t, cell.center());
    EXPECT_EQ(1, t.recalls);
  }
  // An editable cell: the double click edits and does not recall.
  RecallCueTable t(&gw);
  ASSERT_NO_FATAL_FAILURE(Show(t, 520, 200));
  const QRect cell = t.visualRect(t.GetModel()->index(1, kTableColumnName));
  DoubleClick(t, cell.center());
  EXPECT_EQ(0, t.recalls);
  EXPECT_TRUE(t.IsEditing());
}

TEST_F(VexoTableEditingTest, ArrowKeysCommitAndReopenTheEditorInTheNeighbouringRow) {
  TestCueTable t(&gw);
  QLineEdit* editor = TypeInto(t, 0, kTableColumnComment, QStringLiteral("first"));
  ASSERT_NE(nullptr, editor);
  QTest::keyClick(editor, Qt::Key_Down);
  ASSERT_EQ(1u, gw.sent.size());
  EXPECT_STREQ("first", LastUploaded().GetComment().Cstr());
  EXPECT_EQ(std::vector<std::string>{"upload default/cues/1"}, gw.Only("upload"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.IsEditing(); }, 5000));
  EXPECT_EQ(1, t.currentIndex().row());
  EXPECT_EQ(static_cast<int>(kTableColumnComment), t.currentIndex().column());

  editor = t.findChild<QLineEdit*>();
  ASSERT_NE(nullptr, editor);
  editor->setText(QStringLiteral("second"));
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_STREQ("second", LastUploaded().GetComment().Cstr());
  EXPECT_EQ("upload default/cues/2", gw.Only("upload").back());
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.IsEditing(); }, 5000));
  EXPECT_EQ(0, t.currentIndex().row());
}

TEST_F(VexoTableEditingTest, FailedEditsLeaveTheRowUnmarkedAndCloseTheirBatch) {
  TestCueTable t(&gw);
  AddCues();
  ASSERT_NO_FATAL_FAILURE(Show(t, 520, 200));
  QAbstractItemModel* m = t.GetModel();

  // A column the base does not parse.
  VexoCue cue;
  EXPECT_EQ(-1, t.UpdateObjectFromText(kTableColumnID, cue, QStringLiteral("7")));
  EXPECT_EQ(-1, t.UpdateObjectFromText(kTableColumnNotBase, cue, QStringLiteral("7")));

  // No copy can be made: nothing sent, no batch.
  t.failCreate = true;
  gw.calls.clear();
  (void)m->setData(m->index(0, kTableColumnName), QStringLiteral("Nope"), Qt::EditRole);
  EXPECT_TRUE(gw.calls.empty());
  EXPECT_FALSE(t.IsPending(1));
  t.failCreate = false;

  // The gateway refuses the upload: -1, unmarked, the batch closed.
  gw.SetConnected(false);
  gw.calls.clear();
  EXPECT_EQ(-1, t.UploadObjectForID(1, cue));
  EXPECT_EQ((std::vector<std::string>{"begin Modify Cue", "end"}), gw.calls);
  EXPECT_FALSE(t.IsPending(1));
  EXPECT_EQ(QStringLiteral("Alpha"), m->index(0, kTableColumnName).data().toString());
}

TEST_F(VexoTableEditingTest, AConnectionChangeClosesTheEditorAndLosesItsText) {
  TestCueTable t(&gw);
  QLineEdit* editor = TypeInto(t, 1, kTableColumnName, QStringLiteral("Lost"));
  ASSERT_NE(nullptr, editor);
  gw.calls.clear();
  gw.SetConnected(false);
  EXPECT_FALSE(t.IsEditing());
  EXPECT_TRUE(gw.Only("upload").empty());
  gw.SetConnected(true);
  gw.Deliver();
  EXPECT_TRUE(gw.Only("upload").empty());
  EXPECT_EQ(QStringLiteral("Bravo"), t.GetModel()->index(1, kTableColumnName).data().toString());
}

TEST(VexoTableParsing, IDsAndTimes) {
  const struct {
    const char* text;
    int32 id;
  } ids[] = {{"  12ab", 12}, {"7", 7}, {"\t0", 0}, {"a12", -1}, {"-5", -1}, {"+5", -1},
             {"", -1},       {"   ", -1}, {"2147483647", 2147483647}, {"2147483648", -1},
             {"99999999999999999999", -1}};
  for (const auto& c : ids) EXPECT_EQ(c.id, VexoTableWidget::ParseID(c.text)) << c.text;
  EXPECT_EQ(-1, VexoTableWidget::ParseID(nullptr));

  const struct {
    const char* text;
    double value;
  } times[] = {{" 1.5s", 1.5}, {".25", 0.25}, {"3", 3.0}, {"x1", 0.0}, {"-2", 0.0},
               {"", 0.0},      {"1e999", 0.0}, {"2e2", 200.0}};
  for (const auto& c : times) EXPECT_DOUBLE_EQ(c.value, VexoTableWidget::ParseTime(c.text)) << c.text;
  EXPECT_DOUBLE_EQ(0.0, VexoTableWidget::ParseTime(nullptr));
}

}  // namespace
}  // namespace vexo
