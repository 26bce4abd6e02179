// The support files table against the simulator's cued run as a process, through the project
// gateway of a connected window: a new file's header and contents go up in one batch (the
// contents at the id cued generates), a file of a stored name replaces that file's size and
// contents under the same id, and what is exported again is the imported file byte for byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "app/db/VexoSupportFileHeader.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoTableModel.h"
#include "app/widgets/SupportFileHeadersTableWidget.h"
#include "app/widgets/SupportFileTestSupport.h"
#include "app/windows/WindowLinksTestSupport.h"

namespace vexo {
namespace {

// Bytes that do not compress to nothing: text with a changing counter.
std::string Contents(const char* word, int lines) {
  std::string s;
  for (int i = 0; i < lines; i++) s += std::string(word) + " " + std::to_string(i * 7919) + "\n";
  return s;
}

class SupportFileTableCuedTest : public testing::WindowLinksTest {
 protected:
  static int IDOf(const VexoTableWidget& t, const QString& name) {
    for (int r = 0; r < t.GetModel()->rowCount(); r++) {
      if (t.GetModel()->index(r, 1).data().toString() == name) {
        return t.GetModel()->index(r, 0).data().toInt();
      }
    }
    return -1;
  }
  static uint32 SizeOf(const VexoTableWidget& t, int id) {
    const auto* h = dynamic_cast<const VexoSupportFileHeader*>(t.GetObject(id));
    return (h != nullptr) ? h->GetExpandedSizeHint() : 0;
  }
  // The shown message boxes as "title: text", closed.
  static QStringList TakeBoxes() {
    QStringList out;
    for (const testing::ShownBox& b : testing::TakeShownBoxes()) out << b.title + ": " + b.text;
    return out;
  }
  // Exports id's file into folder and waits for its completion box.
  void ExportInto(SupportFileHeadersTableWidget& table, int id, const QString& folder) {
    table.clearSelection();
    table.selectRow(table.GetRowForID(id));
    table.ExportDirectoryChosen({folder});
    QStringList boxes;
    ASSERT_TRUE(WaitUntil(*_servers, [&] {
      boxes += TakeBoxes();
      return !boxes.isEmpty();
    })) << _servers->Outputs();
    EXPECT_EQ((QStringList{"File Export Complete: Successfully exported 1 files to\ndirectory " +
                           folder + "/"}),
              boxes);
  }
};

TEST_F(SupportFileTableCuedTest, ImportReplaceAndExportRoundTrip) {
  if (testing::RunInOwnProcess(180)) return;
  ASSERT_NO_FATAL_FAILURE(StartServers());
  ASSERT_NO_FATAL_FAILURE(StartWindow(true));
  ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return _w->IsAccessPingAnswered(); }));

  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString notes = work.filePath(QStringLiteral("notes.txt"));
  const std::string first = Contents("first", 2000);
  testing::WriteFileBytes(notes, first);

  SupportFileHeadersTableWidget table(_w->GetProjectGateway(), nullptr, false, nullptr);
  table.resize(560, 200);
  table.show();
  table.ReadyToRun();
  ASSERT_TRUE(
      WaitUntil(*_servers, [&] { return table.GetServerID() != 0 && table.AcceptsEdits(); }));
  const int rowsBefore = table.GetModel()->rowCount();

  table.AddFileStringList({notes});
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return IDOf(table, QStringLiteral("notes.txt")) >= 0; }))
      << _servers->Outputs();
  const int id = IDOf(table, QStringLiteral("notes.txt"));
  EXPECT_EQ(first.size(), SizeOf(table, id));
  EXPECT_EQ(rowsBefore + 1, table.GetModel()->rowCount());
  // The new row is selected by the auto-select mode.
  ASSERT_TRUE(WaitUntil(*_servers, [&] {
    return table.selectionModel()->isRowSelected(table.GetRowForID(id), QModelIndex());
  }));
  EXPECT_TRUE(TakeBoxes().isEmpty());

  QTemporaryDir outA;
  ASSERT_NO_FATAL_FAILURE(ExportInto(table, id, outA.path()));
  EXPECT_EQ(first, testing::ReadFileBytes(outA.filePath(QStringLiteral("notes.txt"))));

  // The same name again: the stored file's size and contents change under the same id.
  const std::string second = Contents("second, longer", 3000);
  testing::WriteFileBytes(notes, second);
  table.AddFileStringList({notes});
  ASSERT_TRUE(WaitUntil(*_servers, [&] { return SizeOf(table, id) == second.size(); }));
  EXPECT_EQ(rowsBefore + 1, table.GetModel()->rowCount());
  EXPECT_EQ(id, IDOf(table, QStringLiteral("notes.txt")));
  (void)table.grab().toImage().save(QDir::current().filePath("SupportFileHeadersTable_cued.png"));

  QTemporaryDir outB;
  ASSERT_NO_FATAL_FAILURE(ExportInto(table, id, outB.path()));
  EXPECT_EQ(second, testing::ReadFileBytes(outB.filePath(QStringLiteral("notes.txt"))));
}

}  // namespace
}  // namespace vexo
