// The support files table over the fake project gateway: columns, the control menu, imports
// from real files (regular, empty, missing, folders, named pipes, non-local URLs), drops, the
// painting of shared names, and exports into a real folder (names cut to their last component,
// overwrites, links replaced, refused names, unwritable folders, contents that lie).
#include "app/widgets/SupportFileHeadersTableWidget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <string>
#include <vector>

#include "app/cued/SupportFileTestData.h"
#include "app/db/VexoSupportFileHeader.h"
#include "app/qtsupport/GUIFunctions.h"
#include "app/qtsupport/SelectDialogTestSupport.h"
#include "app/qtsupport/VexoFileDialog.h"
#include "app/qtsupport/VexoTableTestSupport.h"
#include "app/util/SettingsTestSupport.h"
#include "app/widgets/SupportFileTestSupport.h"
#include "app/widgets/SupportFileTransfer.h"
#include "app/widgets/WidgetTestSupport.h"
#include "korvel/zlib/ZLibCodec.h"

namespace vexo {
namespace {

using testing::FakeGatewayTableTest;
using Table = SupportFileHeadersTableWidget;

// Archives a header node whose size hint is whatever the caller passes. Nothing ties the hint to
// real contents, so a test can store a header that disagrees with its data, as liar.txt does with
// a hint of 4 for ten bytes.
korvel::MessageRef HeaderArchive(const std::string& name, uint32 size,
                                 const std::string& comment = std::string(), bool locked = false) {
  VexoSupportFileHeader h;
  (void)h.SetName(korvel::String(name.c_str()));
  (void)h.SetComment(korvel::String(comment.c_str()));
  h.SetLocked(locked);
  h.SetExpandedSizeHint(size);
  korvel::MessageRef msg(new korvel::Message);
  (void)h.SaveToArchive(*msg);
  return msg;
}

korvel::MessageRef DataNode(const std::string& bytes) {
  return korvel::MessageRef(new korvel::Message(testing::SupportFileData(bytes)));
}

// The bytes of an "sfd" message's block, inflated; "<none>" when they do not inflate.
std::string Inflated(const korvel::MessageRef& sfd) {
  const void* data = nullptr;
  uint32 size = 0;
  if (!sfd.IsValid() || sfd->FindData("filedata", korvel::FourCC("RAWT"), &data, &size) != 0) {
    return "<none>";
  }
  korvel::ByteBufferRef block =
      korvel::GetByteBufferFromPool(size, static_cast<const korvel::uint8*>(data));
  korvel::ZLibCodec codec(9);
  korvel::ByteBufferRef out = codec.Inflate(*block);
  if (!out.IsValid()) return "<none>";
  return std::string(reinterpret_cast<const char*>(out->GetData()), out->GetSize());
}

// Gives each test a fresh disk folder, a table fed through the fake gateway and no boxes left from
// before. Store plays the server's side by setting nodes, while the tests drive the table and read
// what it sent back from gw.
class SupportFileTableTest : public FakeGatewayTableTest {
 protected:
  void SetUp() override {
    // The base class goes first because the lines below already use gw.
    FakeGatewayTableTest::SetUp();
    ASSERT_TRUE(_work.isValid());
    gw.SetServerID(7);
    (void)testing::TakeShownBoxes();
  }
  // TakeShownBoxes looks at the top-level widgets of the whole application, so a box left open
  // here would be counted by a later test.
  void TearDown() override { (void)testing::TakeShownBoxes(); }
  QString Work(const QString& name) const { return _work.path() + QLatin1Char('/') + name; }
  // A stored file: header id with name (and comment and lock) and its "sfd" child holding bytes.
  void Store(int id, const std::string& name, const std::string& bytes,
             const std::string& comment = std::string(), bool locked = false) {
    // Header and contents travel in one server message, and Deliver runs before Store returns, so
    // a test can look the row up by id at once.
    gw.BeginServerMessage();
    // The hint is the true byte count here: 1200 letters show as "1200 bytes". Tests that need a
    // false hint overwrite this node afterwards.
    gw.SetNode("default/sfiles/" + std::to_string(id),
               HeaderArchive(name, bytes.size(), comment, locked));
    gw.SetNode("default/sfiles/" + std::to_string(id) + "/sfd", DataNode(bytes));
    gw.EndServerMessage();
    gw.Deliver();
  }
  // Finds the first row whose Name cell (column 1) equals name, case included, or returns -1.
  // Imported files need this because their ids are made by the server and the test does not know
  // them.
  int RowOf(const Table& t, const QString& name) const {
    for (int r = 0; r < t.GetModel()->rowCount(); r++) {
      if (t.GetModel()->index(r, 1).data().toString() == name) return r;
    }
    return -1;
  }

  testing::ScopedHome _home;
  QTemporaryDir _work;
};

// File Size stands at column 2 between Name and Comment, so the base columns after it are shifted
// by one. The checks on columns 3 to 7 and the Comment edit at the end catch a wrong shift.
TEST_F(SupportFileTableTest, ColumnsShowSizesAndMapTheBaseColumns) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(1, "big.bin", std::string(1200, 'b'));
  Store(2, "small.bin", std::string(90, 's'));
  EXPECT_EQ(korvel::String("default/sfiles/*"), t.GetSubscriptionString());
  EXPECT_EQ(32, t.GetEditTableRowsAccessCode());
  const char* titles[] = {"ID #",    "Name",     "File Size", "Comment",
                          "Created", "Modified", "Enabled",   "Locked"};
  // The loop runs to the table's own column count, so titles must have an entry for each column; a
  // new column needs a new title here.
  for (uint32 c = 0; c < Table::kNumColumns; c++)
    EXPECT_EQ(QString(titles[c]), t.GetColumnName(c)) << c;
  EXPECT_FALSE(t.IsColumnVisibleByDefault(4));
  EXPECT_FALSE(t.IsColumnVisibleByDefault(5));
  EXPECT_TRUE(t.IsColumnVisibleByDefault(2));
  EXPECT_TRUE(t.IsColumnVisibleByDefault(6));
  EXPECT_EQ(QStringLiteral("1200 bytes"),
            t.GetModel()->index(t.GetRowForID(1), 2).data().toString());
  EXPECT_EQ(QStringLiteral("8888888 bytes"), t.GetExpectedCellContents(2));
  EXPECT_TRUE(t.GetAlignmentForColumn(2) & Qt::AlignRight);
  EXPECT_FALSE(t.IsCellEditable(0, 2));
  EXPECT_TRUE(t.IsCellEditable(0, 3));       // Comment
  EXPECT_TRUE(t.IsColumnAlwaysEditable(7));  // Locked
  EXPECT_FALSE(t.IsColumnAlwaysEditable(6));
  // Sorted by size as numbers ("90" after "1200" as text).
  t.SortColumn(2, true);
  // Ascending by number, 90 comes before 1200, hence id 2 before id 1.
  EXPECT_EQ((std::vector<int>{2, 1}), testing::ShownIDs(t));
  // A Comment edit lands in the comment, not in another field.
  t.CellContentsChanged(static_cast<uint32>(t.GetRowForID(1)), 3, QStringLiteral("layout"));
  gw.Deliver();
  EXPECT_EQ(QStringLiteral("layout"), t.GetModel()->index(t.GetRowForID(1), 3).data().toString());
}

// The select dialog matches each column as the table shows it: the base columns after File Size
// compare their own field (not the column before), File Size compares as a number.
TEST_F(SupportFileTableTest, TheSelectDialogAndSortingUseTheShownColumn) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(1, "big.bin", std::string(1200, 'b'), "layout");
  Store(2, "small.bin", std::string(90, 's'), "", true);
  Store(3, "tiny.bin", std::string(40, 't'), "amp rack");
  // Each case is column, operator, typed text and expected ids. Comment below "b" takes the empty
  // one and "amp rack" but not "layout". File Size above 100 leaves only 1200, though as text "90"
  // and "40" would also pass. Contains and Wildcard see the shown text, unit included, so "90 b"
  // finds "90 bytes".
  testing::ExpectSelectDialogCases(
      t, {
             {3, kTableMatchEqual, "layout", {1}},     // Comment
             {3, kTableMatchContains, "a", {1, 3}},    // Comment as text
             {3, kTableMatchLessThan, "b", {2, 3}},    // Comment ordered as text
             {7, kTableMatchEqual, "Locked", {2}},     // Locked
             {1, kTableMatchStartsWith, "sm", {2}},    // Name
             {2, kTableMatchGreaterThan, "100", {1}},  // File Size as a number
             {2, kTableMatchLessThan, "90", {3}},
             {2, kTableMatchContains, "90 b", {2}},
             {2, kTableMatchWildcard, "*00 bytes", {1}},
         });
  // Sorting on Comment orders by the comments, not by the sizes beside them.
  t.SortColumn(3, true);
  // The empty comment sorts first, then "amp rack", then "layout". The order by size is 3, 2, 1,
  // so the two sorts cannot be mistaken for each other.
  EXPECT_EQ((std::vector<int>{2, 3, 1}), testing::ShownIDs(t));
  t.SortColumn(2, true);
  EXPECT_EQ((std::vector<int>{3, 2, 1}), testing::ShownIDs(t));
}

// Follows the menu from its texts to its effects: a read-only table gets no items, the selection
// decides what is enabled, and the triggered items open the dialogs whose signals start the work.
TEST_F(SupportFileTableTest, ControlMenuItemsAndTheirStates) {
  Table ro(&gw, nullptr, true, nullptr);
  Start(ro);
  EXPECT_TRUE(ro.CreateControlMenu()->actions().isEmpty());

  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(1, "a.txt", "aaa");
  QMenu* menu = t.CreateControlMenu();
  QStringList texts;
  // Separators are written as "-", so the comparison also fixes where the dividing line stands.
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  // The closing character depends on font metrics, so the expected texts get it from the same
  // function with the menu's own font.
  const QString dots = GetSpecialChar(11, menu->fontMetrics());
  EXPECT_EQ((QStringList{"&Import Files" + dots, "&Export Selected Files" + dots, "&Duplicate File",
                         "-", "&Delete File"}),
            texts);
  // FindMenuItem goes by the item's id and not by its position: 0 is Import and 555 is Export.
  EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+I")), FindMenuItem(menu, 0)->shortcut());
  EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+E")), FindMenuItem(menu, 555)->shortcut());
  // Emitting aboutToShow stands in for opening the menu. It is emitted again after the selection
  // changes, because the enabled states are checked as of the latest opening.
  emit menu->aboutToShow();
  EXPECT_FALSE(FindMenuItem(menu, 555)->isEnabled());
  EXPECT_TRUE(FindMenuItem(menu, 0)->isEnabled());
  testing::SelectRowsInOrder(t, {1});
  emit menu->aboutToShow();
  EXPECT_TRUE(FindMenuItem(menu, 555)->isEnabled());
  EXPECT_TRUE(FindMenuItem(menu, 2)->isEnabled());

  // Import and New open the import dialog (made once); Export its folder dialog.
  FindMenuItem(menu, 0)->trigger();
  VexoFileDialog* dlg = t.GetImportDialog();
  ASSERT_NE(nullptr, dlg);
  EXPECT_EQ(QFileDialog::ExistingFiles, dlg->fileMode());
  EXPECT_EQ(QStringLiteral("Choose Files to Import into Project"), dlg->windowTitle());
  EXPECT_TRUE(dlg->isVisible());
  // Hidden first, so that the visibility check below proves NewRequested showed the dialog again.
  // The equal pointer proves that it was not built a second time.
  dlg->hide();
  EXPECT_EQ(korvel::B_NO_ERROR, t.NewRequested());
  EXPECT_EQ(dlg, t.GetImportDialog());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(gw.Only("upload").empty());  // no empty row was made
  // The dialog's choice is imported.
  testing::WriteFileBytes(Work("chosen.txt"), "chosen");
  // Emitting the dialog's signal takes the same route as a user's choice without operating the
  // dialog itself.
  emit dlg->FilesSelected({Work("chosen.txt")});
  gw.Deliver();
  EXPECT_EQ("Import Support File", gw.batchNames.back());
  EXPECT_GE(RowOf(t, QStringLiteral("chosen.txt")), 0);
  FindMenuItem(menu, 555)->trigger();
  ASSERT_NE(nullptr, t.GetExportDialog());
  EXPECT_EQ(QFileDialog::Directory, t.GetExportDialog()->fileMode());
  EXPECT_EQ(QStringLiteral("Choose Directory to save exported file(s) to"),
            t.GetExportDialog()->windowTitle());
}

// Covers both import paths: a name already in the table reuses its id, a new name gets one from
// the server. The stored names differ only in case, so importing "notes.txt" must change id 4 and
// leave id 5 alone.
TEST_F(SupportFileTableTest, ImportReplacesAFileOfTheSameNameAndUploadsNewOnesWithTheirContents) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(4, "notes.txt", "old notes");
  Store(5, "Notes.TXT", "other case");
  testing::WriteFileBytes(Work("notes.txt"), "new notes, longer than before");
  testing::WriteFileBytes(Work("fresh.cfg"), "fresh");

  // Cleared so that the upload list below holds this import only.
  gw.calls.clear();
  t.AddFileStringList({Work("notes.txt")});
  EXPECT_EQ("Import Support File", gw.batchNames.back());
  gw.Deliver();
  EXPECT_EQ(2u, t.GetModelRowCount());
  const auto* header = dynamic_cast<const VexoSupportFileHeader*>(t.GetObject(4));
  ASSERT_NE(nullptr, header);
  // The new text is 29 bytes long, against 9 for "old notes", so the header's hint must have been
  // updated along with the contents.
  EXPECT_EQ(29u, header->GetExpandedSizeHint());
  EXPECT_EQ("new notes, longer than before", Inflated(*gw.Node("default/sfiles/4/sfd")));
  EXPECT_EQ("other case", Inflated(*gw.Node("default/sfiles/5/sfd")));
  // A replacement writes header and contents straight to the known id, with no generated id
  // involved.
  EXPECT_EQ((std::vector<std::string>{"upload default/sfiles/4", "upload default/sfiles/4/sfd"}),
            gw.Only("upload"));

  // Two new files: one batch with the plural name; each header is appended, then its contents
  // go to the path of the id the server generates in the batch.
  testing::WriteFileBytes(Work("second.cfg"), std::string(5000, 'z'));
  gw.calls.clear();
  gw.sent.clear();
  t.AddFileStringList({Work("fresh.cfg"), Work("second.cfg")});
  EXPECT_EQ("Import Support Files", gw.batchNames.back());
  // Both contents uploads use the same placeholder path, so only the order ties each one to its
  // header: a file's contents must be sent before the next file's header.
  EXPECT_EQ((std::vector<std::string>{
                "begin Import Support Files", "ping begin_auto:NewItem", "upload default/sfiles/",
                "ping end_auto", "upload default/sfiles/%lgid=default_sfiles%/sfd",
                "ping begin_auto:NewItem", "upload default/sfiles/", "ping end_auto",
                "upload default/sfiles/%lgid=default_sfiles%/sfd", "end"}),
            gw.calls);
  // The messages alternate header, contents, header, contents, so index 3 is the contents of
  // second.cfg.
  ASSERT_EQ(4u, gw.sent.size());
  EXPECT_EQ(std::string(5000, 'z'), Inflated(gw.sent[3]));
  // Level 9 compression in a standalone block.
  const void* data = nullptr;
  uint32 size = 0;
  ASSERT_EQ(0, gw.sent[3]->FindData("filedata", korvel::FourCC("RAWT"), &data, &size));
  // The block begins with its type code as a little-endian 32-bit number, and the independent type
  // is the one that can be inflated without any earlier block.
  EXPECT_EQ(korvel::ZLIB_CODEC_HEADER_INDEPENDENT,
            korvel::ReadLE32(static_cast<const uint8*>(data)));
  gw.Deliver();
  // Ids 4 and 5 were there before, and the two new files bring the count to four.
  EXPECT_EQ(4u, t.GetModelRowCount());
  const int row = RowOf(t, QStringLiteral("second.cfg"));
  ASSERT_GE(row, 0);
  EXPECT_EQ(QStringLiteral("5000 bytes"), t.GetModel()->index(row, 2).data().toString());
  EXPECT_TRUE(testing::TakeShownBoxes().empty());
}

// Puts one good file among seven that must fail for different reasons. The good one has to arrive,
// and the others have to be reported together.
TEST_F(SupportFileTableTest, FilesThatCannotBeImportedAreListedInOneBoxAfterTheBatch) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  testing::WriteFileBytes(Work("good.txt"), "good");
  testing::WriteFileBytes(Work("empty.txt"), "");
  ASSERT_TRUE(QDir().mkpath(Work("folder")));
  // Nobody writes to this pipe, so an import that opened it in blocking mode would hang the test
  // here.
  ASSERT_EQ(0, mkfifo(QFile::encodeName(Work("pipe")).constData(), 0600));
  // The link itself exists, but opening it follows it to a target that does not.
  ASSERT_EQ(0, symlink("/nonexistent/target", QFile::encodeName(Work("dangling")).constData()));
  // One byte above the cap, sparse so that it costs no disk.
  testing::WriteFileBytes(Work("huge.bin"), "");
  // The cap is 64 MiB, or 67108864 bytes, so this file has 67108865 and is the smallest that must
  // be refused for its size.
  ASSERT_EQ(0, truncate(QFile::encodeName(Work("huge.bin")).constData(),
                        static_cast<off_t>(kSupportFileMaxBytes) + 1));
  const QStringList bad = {Work("empty.txt"), Work("folder"),      Work("pipe"),
                           Work("dangling"),  Work("missing.txt"), QStringLiteral("/dev/zero"),
                           Work("huge.bin")};
  QStringList all = bad;
  // Index 2 puts the good file after two failures and before five, so neither an earlier nor a
  // later failure may stop it.
  all.insert(2, Work("good.txt"));
  gw.batchNames.clear();
  t.AddFileStringList(all);
  gw.Deliver();
  EXPECT_EQ(1, static_cast<int>(gw.batchNames.size()));
  EXPECT_GE(RowOf(t, QStringLiteral("good.txt")), 0);
  EXPECT_EQ(1u, t.GetModelRowCount());
  std::vector<testing::ShownBox> boxes = testing::TakeShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("Couldn't import support files"), boxes[0].title);
  EXPECT_EQ(QMessageBox::Critical, boxes[0].icon);
  // Lists the failed paths in the order they were given, each on its own line with a closing
  // newline. The good file must not appear.
  EXPECT_EQ(QStringLiteral("There the following files were not imported, due to an error while "
                           "reading them:\n\n") +
                bad.join(QLatin1Char('\n')) + QLatin1Char('\n'),
            boxes[0].text);

  // Twelve failures: ten listed, then "[...]".
  QStringList twelve;
  // The names run from gone0 to gone11, so gone9 is the tenth and last one listed, and gone10 is
  // the first to be left out.
  for (int i = 0; i < 12; i++) twelve << Work(QStringLiteral("gone%1").arg(i));
  t.AddFileStringList(twelve);
  boxes = testing::TakeShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_TRUE(boxes[0].text.endsWith(Work("gone9") + QStringLiteral("\n[...]")))
      << boxes[0].text.toStdString();
  EXPECT_FALSE(boxes[0].text.contains(Work("gone10")));
}

// Sends the drag events to the viewport by hand, in the order enter, move, drop. The mix of two
// local files and one web address shows that the odd one is reported while the others still
// arrive.
TEST_F(SupportFileTableTest, DroppedLocalFilesAreImportedInOneBatchOtherURLsFail) {
  Table t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t));
  testing::WriteFileBytes(Work("one.txt"), "1");
  testing::WriteFileBytes(Work("two words.txt"), "22");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(Work("one.txt")), QUrl::fromLocalFile(Work("two words.txt")),
                QUrl(QStringLiteral("http://h/x"))});
  // A file that the URL's text would name as a path relative to the working folder.
  struct BackHome {
    // Puts the working folder back on leaving the test, also after a failed ASSERT, which returns
    // at once. The setting belongs to the whole process, and the folder it points to is deleted
    // with the fixture.
    QString folder = QDir::currentPath();
    ~BackHome() { (void)QDir::setCurrent(folder); }
  } backHome;
  ASSERT_TRUE(QDir::setCurrent(_work.path()));
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("http:/h")));
  testing::WriteFileBytes(QStringLiteral("http:/h/x"), "not to be read");
  const QPoint at = t.viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  // Cleared after the enter and move events, so the list shows what the drop alone started.
  gw.batchNames.clear();
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ((std::vector<std::string>{"Import Support Files"}), gw.batchNames);
  gw.Deliver();
  EXPECT_GE(RowOf(t, QStringLiteral("one.txt")), 0);
  EXPECT_GE(RowOf(t, QStringLiteral("two words.txt")), 0);  // the escape decoded
  std::vector<testing::ShownBox> boxes = testing::TakeShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  // The blank line directly before the URL shows that it is the only entry, so neither local file
  // was reported as failed.
  EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("\n\nhttp://h/x\n")))
      << boxes[0].text.toStdString();
  // If the URL had been read as a path, its last component "x" would have become a row.
  EXPECT_EQ(-1, RowOf(t, QStringLiteral("x")));

  // A read-only table takes no file drops.
  Table ro(&gw, nullptr, true, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(ro));
  QDragEnterEvent refused(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ro.viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// Two equal names count as shared, while "Layout.xml" with a capital does not. The colour is
// checked first through the table's answer and then in real pixels.
TEST_F(SupportFileTableTest, SharedNamesArePaintedUntilOneIsRenamed) {
  Table t(&gw, nullptr, false, nullptr);
  ASSERT_NO_FATAL_FAILURE(Show(t, 560, 160));
  Store(1, "layout.xml", "a");
  Store(2, "layout.xml", "b");
  Store(3, "Layout.xml", "c");
  EXPECT_TRUE(t.IsDuplicateName(1));
  EXPECT_TRUE(t.IsDuplicateName(2));
  EXPECT_FALSE(t.IsDuplicateName(3));
  const QColor pink(255, 200, 200);
  EXPECT_EQ(pink, t.GetDuplicateNameColor());
  bool asIs = true;
  // Column 4 is Created, so the colour is expected beyond the name cell itself.
  EXPECT_EQ(pink,
            t.GetColorForCell(t.GetModel()->index(t.GetRowForID(2), 4), *t.GetObject(2), asIs));
  EXPECT_NE(pink,
            t.GetColorForCell(t.GetModel()->index(t.GetRowForID(3), 1), *t.GetObject(3), asIs));
  // Handles pending layout and paint events before the picture is taken.
  QCoreApplication::processEvents();
  const QImage shot = t.grab().toImage();
  EXPECT_TRUE(shot.save(testing::ScreenshotPath(QStringLiteral("support-files-duplicates.png"))));
  // The name cell of a painted row shows the colour (shaded at most a little when not editable).
  const QRect cell = t.visualRect(t.GetModel()->index(t.GetRowForID(1), 2));
  // Samples 3 pixels inside the left edge of the File Size cell, whose text is right-aligned, so
  // the point shows background and not a letter. The cell's position is relative to the viewport
  // and the picture covers the whole table, hence mapTo.
  const QColor seen =
      shot.pixelColor(t.viewport()->mapTo(&t, cell.center() + QPoint(-cell.width() / 2 + 3, 0)));
  // The pink has red 255 and blue 200, a gap of 55. Asking for more than 20 leaves room for
  // shading, while white or grey has no gap at all.
  EXPECT_GT(seen.red(), seen.blue() + 20) << seen.name().toStdString();

  t.CellContentsChanged(static_cast<uint32>(t.GetRowForID(2)), 1, QStringLiteral("layout2.xml"));
  gw.Deliver();
  // Renaming one of the pair frees both, since the remaining name is no longer shared.
  EXPECT_FALSE(t.IsDuplicateName(1));
  EXPECT_FALSE(t.IsDuplicateName(2));
}

class SupportFileExportTest : public SupportFileTableTest {
 protected:
  // Selects the rows and hands the folder over as the export dialog would. Deliver then lets the
  // gateway answer before the caller looks at the disk.
  void Export(Table& t, std::initializer_list<int> ids, const QString& folder) {
    testing::SelectRowsInOrder(t, ids);
    t.ExportDirectoryChosen({folder});
    gw.Deliver();
  }
};

TEST_F(SupportFileExportTest, SelectedFilesLandInTheFolderUnderTheirLastNameComponent) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(1, "/x.txt", "slash x");
  Store(2, "sub/y.txt", "sub y");
  Store(3, "unselected.txt", "no");
  const QString out = Work("out");
  ASSERT_TRUE(QDir().mkpath(out));
  // The old text is longer than the new "sub y", so overwriting without cutting the file would
  // leave a tail that the comparison catches.
  testing::WriteFileBytes(out + "/y.txt", "old y that is longer");
  // The link stands where x.txt will be exported and leads to victim. A write that followed it
  // would change victim's bytes.
  ASSERT_EQ(0, symlink(QFile::encodeName(Work("victim")).constData(),
                       QFile::encodeName(out + "/x.txt").constData()));
  testing::WriteFileBytes(Work("victim"), "must stay");

  Export(t, {1, 2}, out);
  // The folder is kept with its closing slash, because the export joins folder and file name with
  // nothing between them.
  EXPECT_EQ(out + "/", t.GetExportFolder());
  EXPECT_EQ("slash x", testing::ReadFileBytes(out + "/x.txt"));
  EXPECT_EQ("sub y", testing::ReadFileBytes(out + "/y.txt"));
  EXPECT_EQ("must stay", testing::ReadFileBytes(Work("victim")));
  struct stat st;
  // lstat looks at the name itself; stat would follow a link that was still there and report a
  // regular file anyway.
  ASSERT_EQ(0, lstat(QFile::encodeName(out + "/x.txt").constData(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(QFile::exists(out + "/unselected.txt"));
  // Hidden entries are included because the export's temporary file has a name starting with a
  // dot.
  EXPECT_EQ((QStringList{"x.txt", "y.txt"}),
            QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System));
  std::vector<testing::ShownBox> boxes = testing::TakeShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("File Export Complete"), boxes[0].title);
  EXPECT_EQ(QStringLiteral("Successfully exported 2 files to\ndirectory ") + out + "/",
            boxes[0].text);
}

// An empty selection must end the export before anything happens: no folder kept, no contents
// requested, no box shown.
TEST_F(SupportFileExportTest, NothingSelectedDoesNothingAndRemembersNoFolder) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(1, "a.txt", "a");
  t.clearSelection();
  t.ExportDirectoryChosen({_work.path()});
  gw.Deliver();
  EXPECT_TRUE(t.GetExportFolder().isEmpty());
  EXPECT_TRUE(gw.Only("subtrees").empty());
  EXPECT_TRUE(testing::TakeShownBoxes().empty());
}

// Of eight files only id 1 can be written. Ids 2 to 5 fail over their name or target and get an
// error box each; ids 6 to 8 have unusable contents and are passed over without a write error.
TEST_F(SupportFileExportTest, BadNamesUnwritableFilesAndBadContents) {
  Table t(&gw, nullptr, false, nullptr);
  Start(t);
  Store(1, "good.txt", "good");
  Store(2, "..", "dots");
  Store(3, "bad\nname", "ctl");
  Store(4, "sub/", "empty last part");
  Store(5, "folder", "a folder stands there");
  // Contents that lie: a block that states more than the header allows, and raw bytes.
  Store(6, "liar.txt", "1234567890");
  // The block still states ten bytes, but this header now allows four, so the file is refused
  // before one is created.
  gw.SetNode("default/sfiles/6", HeaderArchive("liar.txt", 4));
  Store(7, "raw.txt", "x");
  gw.SetNode("default/sfiles/7/sfd",
             korvel::MessageRef(new korvel::Message(testing::SupportFileData("raw bytes", true))));
  // A header without "sfd".
  gw.SetNode("default/sfiles/8", HeaderArchive("nodata.txt", 3));
  gw.Deliver();
  const QString out = Work("out");
  ASSERT_TRUE(QDir().mkpath(out + "/folder"));
  // A file cannot be renamed over a folder, so id 5 fails at the last step, after its temporary
  // file was written. This file shows that the folder was left alone.
  testing::WriteFileBytes(out + "/folder/keep", "k");

  Export(t, {1, 2, 3, 4, 5, 6, 7, 8}, out);
  EXPECT_EQ("good", testing::ReadFileBytes(out + "/good.txt"));
  EXPECT_EQ("k", testing::ReadFileBytes(out + "/folder/keep"));
  EXPECT_FALSE(QFile::exists(out + "/liar.txt"));
  EXPECT_FALSE(QFile::exists(out + "/raw.txt"));
  EXPECT_FALSE(QFile::exists(out + "/nodata.txt"));
  // No temporary file stays behind.
  EXPECT_EQ(
      (QStringList{"folder", "good.txt"}),
      QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
  std::vector<testing::ShownBox> boxes = testing::TakeShownBoxes();
  QStringList errors;
  int complete = 0;
  for (const testing::ShownBox& b : boxes) {
    if (b.title == QStringLiteral("Export file write error")) errors << b.text;
    if (b.title == QStringLiteral("File Export Complete")) {
      complete++;
      EXPECT_TRUE(b.text.startsWith(QStringLiteral("Successfully exported 1 files")))
          << b.text.toStdString();
    }
  }
  EXPECT_EQ(1, complete);
  // The order in which the boxes are found is not fixed, so the texts are sorted before they are
  // compared.
  errors.sort();
  const QString prefix = QStringLiteral("Error writing exported support file to: ") + out + "/";
  // The boxes quote the stored name and not the cut one, hence "sub/", and the line break in
  // "bad\nname" is shown as "?".
  EXPECT_EQ((QStringList{prefix + "..", prefix + "bad?name", prefix + "folder", prefix + "sub/"}),
            errors);

  // An unwritable folder: every file gets its box, none counts.
  Export(t, {1}, Work("no/such/folder"));
  boxes = testing::TakeShownBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("Export file write error"), boxes[0].title);
}

TEST(SupportFileTransfer, ExportNames) {
  // An empty second entry means the name is refused. "a/.." and "a/" are refused only once the
  // folder part is cut off; the tab and 0x7F entries stand for control characters, and plain
  // spaces are kept.
  const struct {
    const char* stored;
    const char* file;
  } cases[] = {{"x.txt", "x.txt"},
               {"/x.txt", "x.txt"},
               {"sub/x.txt", "x.txt"},
               {"/a/b/c.cfg", "c.cfg"},
               {"", ""},
               {".", ""},
               {"..", ""},
               {"a/..", ""},
               {"a/", ""},
               {"tab\there", ""},
               {"del\x7f", ""},
               {" spaced .txt", " spaced .txt"}};
  for (const auto& c : cases) {
    // A refused name comes back as a null QString, which compares equal to an empty one.
    EXPECT_EQ(QString::fromUtf8(c.file), MakeExportFileName(QString::fromUtf8(c.stored)))
        << c.stored;
  }
}

}  // namespace
}  // namespace vexo
