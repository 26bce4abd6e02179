/*
 * Drives VexoFileDialog the way a user would and checks what it shows, signals and stores. Each
 * dialog has an id, and its state lives in registry records named after it: "dir_" plus the id for
 * the last choice, with "_recent" or "_hot" added for the recent list and the hot buttons. A test
 * can therefore write records before it builds a dialog, or build a second dialog with the same id
 * to see what was kept. The dialog reacts to some changes later, from the event loop, so Settle
 * has to run between such a change and the check of its effect.
 */
#include "app/qtsupport/VexoFileDialog.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "app/qtsupport/QtSupportTestSupport.h"
#include "app/qtsupport/VexoMessageBox.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/util/SettingsFolder.h"
#include "app/util/SettingsTestSupport.h"
#include "korvel/system/SystemInfo.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::String;

// Gives each test its own home folder and the helpers that press, watch and read the dialog. The
// static helpers that use ASSERT leave only themselves on failure; the test that called them runs
// on.
class FileDialog : public ::testing::Test {
 protected:
  // Widgets need an application object, so it is fetched before a test body can build a dialog.
  void SetUp() override { (void)testing::TestApplication(); }

  QString Home() const { return QString::fromStdString(home.Path()); }
  // MakeFile: an empty file (and its folders) below the home folder; its full path.
  QString MakeFile(const QString& relative) {
    // Opening a file for writing does not create its folders, hence mkpath first. A relative name
    // of "s/a" gives Home()/s/a. The check is EXPECT because ASSERT cannot be used in a function
    // that returns a value. The file is closed when f goes out of scope.
    const QString path = Home() + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
  }
  QString MakeFolder(const QString& relative) {
    const QString path = Home() + "/" + relative;
    QDir().mkpath(path);
    return path;
  }

  // Runs the event loop until the dialog has no change check pending, and fails after 5000 ms.
  // Call it after a change of folder, name or recent row, before looking at the result.
  static void Settle(VexoFileDialog& d) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QCoreApplication::processEvents();
          return !d.IsChangeCheckPending();
        },
        5000));
  }

  // Both lambdas hold references, and the connections last as long as the dialog, so chosen and
  // cancelled must still exist whenever d can emit. The callers declare them before the dialog for
  // that reason.
  static void Follow(VexoFileDialog& d, std::vector<QStringList>& chosen, int& cancelled) {
    QObject::connect(&d, &VexoFileDialog::FilesSelected,
                     [&](const QStringList& sl) { chosen.push_back(sl); });
    QObject::connect(&d, &VexoFileDialog::Cancelled, [&] { cancelled++; });
  }

  // Choose: what a press of the dialog's accept button does with name in the file-name field.
  static void Choose(VexoFileDialog& d, const QString& name) {
    d.selectFile(name);
    auto* buttons = d.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(nullptr, buttons);
    // The button is found by its role, since its label is not the same in every mode. It must be
    // enabled, because click() on a disabled button does nothing and the test would fail later
    // with a less clear message.
    for (QAbstractButton* b : buttons->buttons()) {
      if (buttons->buttonRole(b) != QDialogButtonBox::AcceptRole) continue;
      ASSERT_TRUE(b->isEnabled()) << name.toStdString();
      b->click();
      return;
    }
    FAIL() << "no accept button";
  }

  static QLineEdit* NameField(VexoFileDialog& d) { return d.findChild<QLineEdit*>("fileNameEdit"); }

  // Message boxes are children of the dialog, and one that was answered may still be among them.
  // Counting the visible ones gives the boxes that wait for an answer now.
  static std::vector<VexoMessageBox*> Boxes(VexoFileDialog& d) {
    std::vector<VexoMessageBox*> boxes;
    for (VexoMessageBox* b : d.findChildren<VexoMessageBox*>())
      if (b->isVisible()) boxes.push_back(b);
    return boxes;
  }

  // Reads the values of field from index 0 until the first lookup that fails. An empty result
  // means either that the record could not be loaded or that it has no such field; tests that must
  // tell these apart load the record themselves.
  static std::vector<std::string> Strings(const char* key, const char* field) {
    Message msg;
    std::vector<std::string> out;
    if (LoadMessageFromRegistry(key, msg) != 0) return out;
    String s;
    for (korvel::uint32 i = 0; msg.FindString(field, i, s) == 0; i++) out.push_back(s.Cstr());
    return out;
  }

  // Built with the fixture, so it is in place before SetUp asks for the application.
  testing::ScopedHome home;
};

// With no record for the id, everything comes from defaults. One filter was passed in but two are
// expected, as the dialog adds "Any File (*)" at the end.
TEST_F(FileDialog, ANewIdStartsAtHomeWithTheDefaultButtonsAndNoRecentFiles) {
  VexoFileDialog d("fresh", QString("Projects (*.okvProject)"), QFileDialog::ExistingFile, nullptr);
  Settle(d);
  EXPECT_EQ(QDir(Home()).absolutePath(), d.directory().absolutePath());
  EXPECT_EQ(QStringList({"Projects (*.okvProject)", "Any File (*)"}), d.nameFilters());
  EXPECT_EQ(QFileDialog::AcceptOpen, d.acceptMode());
  String exe;
  ASSERT_EQ(0, korvel::GetSystemPath(korvel::SYSTEM_PATH_EXECUTABLE, exe));
  // One row per hot button, in button order. The loop below indexes this table up to
  // kNumHotButtons, so a new button needs a new row here.
  const struct {
    const char* label;
    std::string location;
  } expected[] = {{"Home", home.Path() + "/"},
                  {"Desktop", home.Path() + "/Desktop/"},
                  {"Documents", home.Path() + "/Documents/"},
                  {"vexo_qtsupport_test", exe.Cstr()},
                  {"Root", "/"}};
  for (int i = 0; i < VexoFileDialog::kNumHotButtons; i++) {
    EXPECT_EQ(QString(expected[i].label), d.GetHotButton(i)->text());
    EXPECT_EQ(expected[i].location, d.GetHotButtonLocation(i).Cstr());
  }
  EXPECT_EQ(0, d.GetRecentList()->topLevelItemCount());
  EXPECT_EQ(3, d.GetRecentList()->columnCount());
  EXPECT_EQ(QString("Recent Files"), d.GetRecentList()->headerItem()->text(1));
  // The first checks work on a dialog that was never shown. Visibility can only be true once the
  // window is shown, so the remaining checks come after this.
  d.show();
  Settle(d);
  EXPECT_TRUE(d.GetHotButton(0)->isChecked()) << "the Home button follows the folder";
  EXPECT_FALSE(d.GetHotButton(4)->isChecked());
  EXPECT_TRUE(d.GetRecentList()->isVisible());
  // Qt::Dialog consists of more than one bit, the one for Qt::Window among them. Comparing the
  // masked value with the whole constant makes sure that all of them are set.
  EXPECT_EQ(Qt::Dialog, d.windowFlags() & Qt::Dialog);
}

// Unreadable records and incomplete ones must both lead to the same dialog as no record at all.
TEST_F(FileDialog, RecordsThatDoNotLoadGiveTheDefaults) {
  const String folder = GetSettingsFolder(SETTINGS_REGISTRY_FOLDER, true);
  // The five bytes are written straight to the record files, because WriteRegistryKey would store
  // a proper message. The file of a record carries the registry key with "key_" in front.
  for (const char* key : {"key_dir_bad", "key_dir_bad_hot", "key_dir_bad_recent"})
    ASSERT_TRUE(testing::WriteFileBytes(std::string(folder.Cstr()) + "/" + key, {1, 2, 3, 4, 5}));
  // A hot record with labels but no locations counts as absent per button.
  Message hot(0);
  (void)hot.AddString("hotlab", "Only A Label");
  ASSERT_TRUE(testing::WriteRegistryKey("dir_half_hot", hot));
  // "bad" meets three records that cannot be loaded, "half" a hot record that loads but holds a
  // label only. In the second case button 0 must read "Home" and not "Only A Label".
  for (const char* id : {"bad", "half"}) {
    VexoFileDialog d(id, QStringList(), QFileDialog::ExistingFile, nullptr);
    Settle(d);
    EXPECT_EQ(QDir(Home()).absolutePath(), d.directory().absolutePath()) << id;
    EXPECT_EQ(QString("Home"), d.GetHotButton(0)->text()) << id;
    EXPECT_EQ(0, d.GetRecentList()->topLevelItemCount());
  }
}

// Six files go through a list that holds five, so show1 drops out and rows 0 to 4 are show2 to
// show6, oldest first. The inner block ends the first dialog before the second one with the same
// id reads the records.
TEST_F(FileDialog, AChoiceGivesTheNextStartAndTheLastFiveStayListed) {
  std::vector<QStringList> chosen;
  int cancelled = 0;
  std::vector<QString> files;
  for (int i = 1; i <= 6; i++) files.push_back(MakeFile(QString("shows/show%1.txt").arg(i)));
  QPoint position;
  {
    VexoFileDialog d("open", QStringList(), QFileDialog::ExistingFile, nullptr);
    Follow(d, chosen, cancelled);
    d.show();
    d.move(140, 90);
    // Read back instead of assuming 140, 90, since the window system may place the window
    // differently. The later dialog is compared with the position that really applied.
    position = d.pos();
    // An accepted choice hides the dialog, so it is shown again for each file.
    for (const QString& f : files) {
      d.show();
      Choose(d, f);
      EXPECT_FALSE(d.isVisible());
    }
    ASSERT_EQ(6u, chosen.size());
    EXPECT_EQ(QStringList(files[5]), chosen[5]);
    ASSERT_EQ(5, d.GetRecentList()->topLevelItemCount());
    EXPECT_EQ(QString("show2.txt"), d.GetRecentList()->topLevelItem(0)->text(1)) << "oldest dropped";
    EXPECT_EQ(QString("Ctrl+5"), d.GetRecentList()->topLevelItem(4)->text(0));
    // Choosing a listed entry again does not move it.
    d.show();
    // files[2] is show3.txt, which sits in row 1. It has to stay there, with show6.txt still in
    // row 4, though it is now the latest choice.
    Choose(d, files[2]);
    EXPECT_EQ(QString("show3.txt"), d.GetRecentList()->topLevelItem(1)->text(1));
    EXPECT_EQ(QString("show6.txt"), d.GetRecentList()->topLevelItem(4)->text(1));
  }
  // Seven choices were made, yet the record holds one path: each choice replaces the one before
  // it. The next dialog starts from this path, with its folder as the directory and show3.txt in
  // the name field.
  EXPECT_EQ(std::vector<std::string>({files[2].toStdString()}), Strings("dir_open", "path"));
  Message record;
  ASSERT_EQ(0, LoadMessageFromRegistry("dir_open", record));
  EXPECT_TRUE(record.HasName("geometry"));

  VexoFileDialog again("open", QStringList(), QFileDialog::ExistingFile, nullptr);
  Settle(again);
  EXPECT_EQ(QDir(Home() + "/shows").absolutePath(), again.directory().absolutePath());
  EXPECT_EQ(QString("show3.txt"), NameField(again)->text());
  EXPECT_EQ(5, again.GetRecentList()->topLevelItemCount());
  EXPECT_EQ(position, again.pos());
  EXPECT_EQ(0, cancelled);
}

// The signal carries the name as the user gave it, while the records carry the name with the
// default extension. "p/b" goes out as "p/b" and is stored as "p/b.okvProject"; "p/a.okvProject"
// has its extension already and is stored unchanged.
TEST_F(FileDialog, TheDefaultExtensionIsRecordedWhileTheChoiceGoesOutAsMade) {
  const QString existing = MakeFile("p/a.okvProject");
  const struct {
    QString chosen;
    std::string recorded;
  } cases[] = {
      {existing, existing.toStdString()},
      {Home() + "/p/b", (Home() + "/p/b.okvProject").toStdString()},
  };
  // Both passes use the id "ext", so the second starts with what the first one stored.
  for (const auto& c : cases) {
    std::vector<QStringList> chosen;
    int cancelled = 0;
    VexoFileDialog d("ext", QString("Projects (*.okvProject)"), QFileDialog::AnyFile, nullptr);
    d.SetDefaultExtension(".okvProject");
    Follow(d, chosen, cancelled);
    d.show();
    Choose(d, c.chosen);
    // The existing file asks first; say yes.
    if (QFileInfo(c.chosen).exists()) {
      ASSERT_EQ(1u, Boxes(d).size());
      Boxes(d)[0]->button(QMessageBox::Ok)->click();
    }
    ASSERT_EQ(1u, chosen.size()) << c.chosen.toStdString();
    EXPECT_EQ(QStringList(c.chosen), chosen[0]);
    EXPECT_EQ(std::vector<std::string>({c.recorded}), Strings("dir_ext", "path"));
    Message recent;
    ASSERT_EQ(0, LoadMessageFromRegistry("dir_ext_recent", recent));
    Message last;
    // New entries are added at the end of the recent record, so the last index belongs to the
    // choice of this pass. Index 0 would still be a.okvProject in the second pass.
    ASSERT_EQ(0, recent.FindMessage("recent", recent.GetNumValuesInName("recent") - 1, last));
    String path;
    ASSERT_EQ(0, last.FindString("recent", path));
    EXPECT_EQ(c.recorded, path.Cstr());
  }
}

// The same two files appear in three forms: sorted paths a, b in the record, "b, a" in the recent
// row, and quoted names in the name field. The names are typed as b, a so that the sorting shows.
TEST_F(FileDialog, SeveralFilesAreStoredSortedShownReversedAndChosenAgainAsQuotedNames) {
  const QString b = MakeFile("x/b");
  const QString a = MakeFile("x/a");
  std::vector<QStringList> chosen;
  int cancelled = 0;
  {
    VexoFileDialog d("multi", QStringList(), QFileDialog::ExistingFiles, nullptr);
    Follow(d, chosen, cancelled);
    // The quoted names are relative, so the dialog must be in their folder before they are chosen.
    d.setDirectory(Home() + "/x");
    d.show();
    Choose(d, "\"b\" \"a\"");
    ASSERT_EQ(1u, chosen.size());
    // The count alone is checked here; the order of the emitted list is left open.
    EXPECT_EQ(2, chosen[0].size());
    EXPECT_EQ(std::vector<std::string>({a.toStdString(), b.toStdString()}),
              Strings("dir_multi", "path"));
    ASSERT_EQ(1, d.GetRecentList()->topLevelItemCount());
    EXPECT_EQ(QString("b, a"), d.GetRecentList()->topLevelItem(0)->text(1));
  }
  VexoFileDialog d("multi", QStringList(), QFileDialog::ExistingFiles, nullptr);
  Settle(d);
  EXPECT_EQ(QString("\"a\" \"b\""), NameField(d)->text());
  // Choosing the row from the list: its folder and both names.
  EXPECT_TRUE(d.GetRecentList()->topLevelItem(0)->isSelected()) << "the row of the selection";
  // Moving away and clearing the name makes the selection differ from the row, which loses its
  // highlight. Selecting the row afterwards must then bring back the folder and both names by
  // itself.
  d.setDirectory(Home());
  NameField(d)->clear();
  Settle(d);
  EXPECT_FALSE(d.GetRecentList()->topLevelItem(0)->isSelected());
  d.GetRecentList()->topLevelItem(0)->setSelected(true);
  Settle(d);
  EXPECT_EQ(QDir(Home() + "/x").absolutePath(), d.directory().absolutePath());
  EXPECT_EQ(QString("\"a\" \"b\""), NameField(d)->text());
  EXPECT_TRUE(d.GetRecentList()->topLevelItem(0)->isSelected());
}

// The stored path has "/" as its folder. Selecting its row empties the name field but neither
// moves the dialog to the root nor fills in the file's name.
TEST_F(FileDialog, AnEntryInTheRootFolderOnlyClearsTheNameField) {
  // The recent list is a message of messages: each entry is a message of its own with its paths
  // under "recent", added to the outer one under the same name.
  Message recent(0), entry(0);
  (void)entry.AddString("recent", "/vantrel-not-there.txt");
  (void)recent.AddMessage("recent", korvel::GetMessageFromPool(entry));
  ASSERT_TRUE(testing::WriteRegistryKey("dir_root_recent", recent));
  VexoFileDialog d("root", QStringList(), QFileDialog::ExistingFile, nullptr);
  Settle(d);
  ASSERT_EQ(1, d.GetRecentList()->topLevelItemCount());
  // Puts something into the name field, so that the empty field checked below must be the work of
  // the row.
  d.selectFile("typed.txt");
  d.GetRecentList()->topLevelItem(0)->setSelected(true);
  Settle(d);
  EXPECT_EQ(QString(), NameField(d)->text());
  EXPECT_EQ(QDir(Home()).absolutePath(), d.directory().absolutePath());
}

// Immutable: a file that even root cannot write (root writes past mode bits); released at the end.
class Immutable {
 public:
  // Tries the immutable flag first. It takes special rights and a file system that knows it, so on
  // failure the file gets mode 0444, which stops an ordinary user but not root. The present flags
  // are read first and kept. Reading access is enough for both ioctl calls.
  explicit Immutable(const QString& path) : _path(QFile::encodeName(path).toStdString()) {
    const int fd = open(_path.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      _set = (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    }
    if (fd >= 0) close(fd);
    if (!_set) (void)chmod(_path.c_str(), 0444);
  }
  // An immutable file can be neither written nor deleted, so the flag has to go before the folder
  // around it can be removed. Opening for reading still works on such a file. A mode set by the
  // fallback stays as it is.
  ~Immutable() {
    const int fd = open(_path.c_str(), O_RDONLY);
    int flags = 0;
    if (_set && fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
  }
  // Asks the system instead of trusting _set, as the mode fallback may or may not bind this user.
  // For root with mode 0444 alone it returns false, and the test that depends on it is skipped.
  bool Unwritable() const { return access(_path.c_str(), W_OK) != 0; }

 private:
  std::string _path;
  // True when this object put the flag on; only then does the destructor take it off.
  bool _set = false;
};

// Three presses in one dialog: a question answered with Cancel, a refusal, and a question answered
// with Ok. Only the last may send out a choice, so chosen must hold exactly one entry at the end.
TEST_F(FileDialog, SavingOverAnExistingFileAsksAndAnUnwritableOneIsRefused) {
  const QString show = MakeFile("s/show.okvProject");
  const QString locked = MakeFile("s/locked.okvProject");
  // A local of the test body, so its destructor runs before the fixture's home goes, on the skip
  // path below as well.
  Immutable guard(locked);
  if (!guard.Unwritable()) GTEST_SKIP() << "no way to make a file this user cannot write";
  std::vector<QStringList> chosen;
  int cancelled = 0;
  VexoFileDialog d("save", QStringList(), QFileDialog::AnyFile, nullptr);
  Follow(d, chosen, cancelled);
  // Nobody set the accept mode; the file mode AnyFile alone makes it a save dialog.
  EXPECT_EQ(QFileDialog::AcceptSave, d.acceptMode());
  d.show();

  Choose(d, show);
  ASSERT_EQ(1u, Boxes(d).size());
  VexoMessageBox* ask = Boxes(d)[0];
  EXPECT_EQ(QString("File Overwrite Check"), ask->windowTitle());
  EXPECT_EQ("The file\n\n" + show + "\n\nalready exists.\n\nAre you sure you want to replace it?",
            ask->text());
  EXPECT_TRUE(d.isVisible()) << "shown again while it asks";
  ask->button(QMessageBox::Cancel)->click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(Strings("dir_save", "path").empty()) << "declining records nothing";

  // A single box appears, the refusal. The overwrite question is not asked for a file that cannot
  // be written.
  Choose(d, locked);
  ASSERT_EQ(1u, Boxes(d).size());
  VexoMessageBox* refused = Boxes(d)[0];
  EXPECT_EQ(QString("Can't write to file"), refused->windowTitle());
  EXPECT_EQ("Unable to write to the following file(s):\n\n\n" + locked, refused->text());
  EXPECT_TRUE(d.isVisible());
  refused->button(QMessageBox::Ok)->click();
  EXPECT_TRUE(chosen.empty());

  Choose(d, show);
  ASSERT_EQ(1u, Boxes(d).size());
  Boxes(d)[0]->button(QMessageBox::Ok)->click();
  ASSERT_EQ(1u, chosen.size());
  EXPECT_EQ(QStringList(show), chosen[0]);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(0, cancelled);
}

// A file is selected before Escape, so there is something that could be stored by mistake. Neither
// record may exist afterwards, hence the loads are expected to fail.
TEST_F(FileDialog, CancelReportsAndRecordsNothing) {
  std::vector<QStringList> chosen;
  int cancelled = 0;
  VexoFileDialog d("cancel", QStringList(), QFileDialog::ExistingFile, nullptr);
  Follow(d, chosen, cancelled);
  d.show();
  d.selectFile(MakeFile("c.txt"));
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_EQ(1, cancelled);
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(d.isVisible());
  Message any;
  EXPECT_NE(0, LoadMessageFromRegistry("dir_cancel", any));
  EXPECT_NE(0, LoadMessageFromRegistry("dir_cancel_recent", any));
}

// Hiding the recent list must not take the extras area with it, because the hot buttons live there
// too. The dialog is shown first, as no child of a hidden window counts as visible.
TEST_F(FileDialog, ADirectoryModeHidesTheRecentListButKeepsTheButtons) {
  VexoFileDialog d("folders", QStringList(), QFileDialog::Directory, nullptr);
  d.show();
  Settle(d);
  EXPECT_FALSE(d.GetRecentList()->isVisible());
  EXPECT_TRUE(d.GetHotButton(0)->isVisible());
  EXPECT_TRUE(d.GetExtrasArea()->isVisible());
}

// Writes an "_recent" record of one file per entry.
void WriteRecent(const char* key, const std::vector<QString>& files) {
  // Entries are added in the order of files, and the dialog lists them in that order: files[0]
  // becomes row 0, reached with Ctrl+1.
  Message recent(0);
  for (const QString& f : files) {
    Message entry(0);
    (void)entry.AddString("recent", QFile::encodeName(f).constData());
    (void)recent.AddMessage("recent", korvel::GetMessageFromPool(entry));
  }
  ASSERT_TRUE(testing::WriteRegistryKey(key, recent));
}

// A second press of the same hotkey counts as a choice only when it comes soon enough and no other
// hotkey came between. A gap of 200000 on the test clock is quick, one of 300000 is too late.
TEST_F(FileDialog, HotkeysSelectRecentRowsAndASecondQuickPressChooses) {
  std::vector<QString> files;
  for (int i = 1; i <= 5; i++) files.push_back(MakeFile(QString("h/f%1").arg(i)));
  WriteRecent("dir_keys_recent", files);
  std::vector<QStringList> chosen;
  int cancelled = 0;
  VexoFileDialog d("keys", QStringList(), QFileDialog::ExistingFile, nullptr);
  korvel::uint64 now = 1000000;
  // The dialog reads its time through this lambda, which returns the present value of now. Adding
  // to now moves the clock without any waiting, so the gaps between presses are exact.
  d.SetClock([&] { return now; });
  Follow(d, chosen, cancelled);
  QTreeWidget* list = d.GetRecentList();
  ASSERT_EQ(5, list->topLevelItemCount());

  // Used for both rounds because a choice hides the dialog. The keys are sent once the window is
  // active and the checks that showing it started are done.
  const auto open = [&] {
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    Settle(d);
  };
  open();
  QTest::keyClick(&d, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(list->topLevelItem(1)->isSelected());
  EXPECT_EQ(1, list->selectedItems().size());
  now += 300000;  // too late for a double press
  // The late press chooses nothing but counts as a first press itself: the next one comes at
  // 1500000, 200000 after this one at 1300000, and does choose.
  QTest::keyClick(&d, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(chosen.empty());
  Settle(d);
  EXPECT_EQ(QString("f2"), NameField(d)->text()) << "the row's file is in the field";
  now += 200000;
  QTest::keyClick(&d, Qt::Key_2, Qt::ControlModifier);
  ASSERT_EQ(1u, chosen.size());
  EXPECT_EQ(QStringList(files[1]), chosen[0]);
  EXPECT_FALSE(d.isVisible());

  open();
  QTest::keyClick(&d, Qt::Key_4, Qt::ControlModifier);
  ASSERT_TRUE(list->topLevelItem(3)->isSelected());
  now += 100000;
  QTest::keyClick(&d, Qt::Key_6, Qt::ControlModifier);  // no sixth row: consumed, nothing else
  EXPECT_TRUE(list->topLevelItem(3)->isSelected());
  EXPECT_EQ(1, list->selectedItems().size());
  now += 100000;
  // Only 200000 have passed since the first Ctrl+4, a gap that was quick enough above. The press
  // of Ctrl+6 is therefore what keeps this from being a choice, even though there is no row for
  // it.
  QTest::keyClick(&d, Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(1u, chosen.size()) << "Ctrl+6 came between the two presses of Ctrl+4";
  // Return takes the selected row's file, so the second choice is files[3].
  QTest::keyClick(&d, Qt::Key_Return);
  ASSERT_EQ(2u, chosen.size());
  EXPECT_EQ(QStringList(files[3]), chosen[1]);
  EXPECT_EQ(0, cancelled);
}

TEST_F(FileDialog, TheEjectIconRemovesARow) {
  std::vector<QString> files = {MakeFile("e/one"), MakeFile("e/two"), MakeFile("e/three")};
  WriteRecent("dir_eject_recent", files);
  VexoFileDialog d("eject", QStringList(), QFileDialog::ExistingFile, nullptr);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTreeWidget* list = d.GetRecentList();
  ASSERT_EQ(3, list->topLevelItemCount());
  // Row 1 is "two" and column 2 holds the icon. visualRect gives viewport coordinates, so the
  // click has to go to the viewport as well, and the window must be exposed for the layout to be
  // valid.
  const QRect eject = list->visualRect(list->model()->index(1, 2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, eject.center());
  ASSERT_EQ(2, list->topLevelItemCount());
  EXPECT_EQ(QString("three"), list->topLevelItem(1)->text(1));
  // The removal is stored at once, while the dialog is still open.
  Message recent;
  ASSERT_EQ(0, LoadMessageFromRegistry("dir_eject_recent", recent));
  EXPECT_EQ(2u, recent.GetNumValuesInName("recent"));
  // A click on the name is no removal.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualRect(list->model()->index(0, 1)).center());
  EXPECT_EQ(2, list->topLevelItemCount());
}

// The hot-button menu of button i, opened by a right click.
VexoPopupMenu* OpenMenu(VexoFileDialog& d, int i) {
  QTest::mouseClick(d.GetHotButton(i), Qt::RightButton);
  // The newest child: menus already answered delete themselves later.
  const QList<VexoPopupMenu*> menus = d.GetHotButton(i)->findChildren<VexoPopupMenu*>();
  // Null when the click opened no menu. The menu must be fetched before the next click on the same
  // button, since that adds a newer child.
  return menus.isEmpty() ? nullptr : menus.last();
}

// Ids used by the tests: 0 assigns the present folder, 1 resets to the default, 2 unassigns.
// Triggering an action from code does not close its menu, so it is hidden here. The menu must not
// be null.
void Pick(VexoPopupMenu* menu, int id) {
  menu->GetActionForID(id)->trigger();
  menu->hide();
}

// Two dialogs with one id: the first changes buttons through the menu, the second shows what was
// kept and what a left click does. Throughout, the checked state tells whether a button's location
// is the dialog's folder, not whether it was clicked.
TEST_F(FileDialog, HotButtonsAreAssignedResetAndUnassignedThroughTheirMenu) {
  const QString shows = MakeFolder("Shows");
  {
    VexoFileDialog d("hot", QStringList(), QFileDialog::ExistingFile, nullptr);
    d.show();
    Settle(d);
    EXPECT_FALSE(d.GetHotButton(1)->isChecked());
    // A right click never toggles the button.
    VexoPopupMenu* menu = OpenMenu(d, 1);
    ASSERT_NE(nullptr, menu);
    EXPECT_FALSE(d.GetHotButton(1)->isChecked());
    EXPECT_EQ(QString("Reassign Button to ") + QFileInfo(Home()).fileName(),
              menu->GetActionForID(0)->text());
    EXPECT_FALSE(menu->GetActionForID(1)->isEnabled()) << "at its default already";
    EXPECT_EQ(QString("Reset Button to Desktop"), menu->GetActionForID(1)->text());
    EXPECT_TRUE(menu->GetActionForID(2)->isEnabled());
    menu->hide();

    // The assign action takes the folder the dialog is in, so the dialog moves there first and
    // settles.
    d.setDirectory(shows);
    Settle(d);
    Pick(OpenMenu(d, 1), 0);
    EXPECT_EQ(QString("Shows"), d.GetHotButton(1)->text());
    EXPECT_EQ((shows + "/").toStdString(), d.GetHotButtonLocation(1).Cstr());
    EXPECT_TRUE(d.GetHotButton(1)->isChecked());
    EXPECT_EQ("Shows", Strings("dir_hot_hot", "hotlab")[1]) << "saved at once";

    menu = OpenMenu(d, 1);
    EXPECT_TRUE(menu->GetActionForID(1)->isEnabled());
    Pick(menu, 1);
    EXPECT_EQ(QString("Desktop"), d.GetHotButton(1)->text());
    // The dialog is still in Shows while the button points to Desktop again, so the check mark
    // goes.
    EXPECT_FALSE(d.GetHotButton(1)->isChecked());

    Pick(OpenMenu(d, 3), 2);
    EXPECT_EQ(QString("Unassigned"), d.GetHotButton(3)->text());
    EXPECT_EQ(0u, d.GetHotButtonLocation(3).Length());
    // The root folder reads "Root"; a wide folder name is cut to a fifth of the extras.
    d.setDirectory("/");
    Settle(d);
    Pick(OpenMenu(d, 2), 0);
    EXPECT_EQ(QString("Root"), d.GetHotButton(2)->text());
    EXPECT_TRUE(d.GetHotButton(2)->isChecked());
    // Sixty wide letters cannot fit. Only the label is shortened; the location must keep the full
    // name, or the button would lead nowhere.
    const QString wide = MakeFolder(QString(60, QChar('W')));
    d.setDirectory(wide);
    Settle(d);
    Pick(OpenMenu(d, 0), 0);
    EXPECT_TRUE(d.GetHotButton(0)->text().endsWith("..."));
    EXPECT_LT(d.GetHotButton(0)->text().length(), 60);
    EXPECT_EQ((wide + "/").toStdString(), d.GetHotButtonLocation(0).Cstr());
  }
  EXPECT_EQ("", Strings("dir_hot_hot", "hotloc")[3]);

  // Loaded again: the unassigned button stays so, grey, and offers to be assigned.
  VexoFileDialog d("hot", QStringList(), QFileDialog::ExistingFile, nullptr);
  d.show();
  Settle(d);
  VexoFileDialogHotButton* b = d.GetHotButton(3);
  EXPECT_EQ(QString("Unassigned"), b->text());
  EXPECT_EQ(QColor(Qt::lightGray), b->palette().color(QPalette::Active, b->foregroundRole()));
  VexoPopupMenu* menu = OpenMenu(d, 3);
  EXPECT_TRUE(menu->GetActionForID(0)->text().startsWith("Assign Button to "));
  EXPECT_FALSE(menu->GetActionForID(2)->isEnabled());
  menu->hide();
  QTest::mouseClick(b, Qt::LeftButton);
  std::vector<VexoMessageBox*> boxes = Boxes(d);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QString("Unassigned Button"), boxes[0]->windowTitle());
  EXPECT_FALSE(b->isChecked()) << "the checked state follows the folder, not the click";
  boxes[0]->button(QMessageBox::Ok)->click();

  // Its folder gone, a button keeps its location and the dialog its folder.
  const QString wide = Home() + "/" + QString(60, QChar('W'));
  // Makes sure that the button really points to the folder that is deleted next; otherwise the box
  // below would prove nothing.
  ASSERT_EQ((wide + "/").toStdString(), d.GetHotButtonLocation(0).Cstr());
  ASSERT_TRUE(QDir(wide).removeRecursively());
  const QString before = d.directory().absolutePath();
  QTest::mouseClick(d.GetHotButton(0), Qt::LeftButton);
  boxes = Boxes(d);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QString("Unknown Directory"), boxes[0]->windowTitle());
  EXPECT_TRUE(boxes[0]->text().contains(wide));
  EXPECT_EQ(before, d.directory().absolutePath());
  EXPECT_EQ((wide + "/").toStdString(), d.GetHotButtonLocation(0).Cstr());
  EXPECT_FALSE(d.GetHotButton(0)->isChecked());
  boxes[0]->button(QMessageBox::Ok)->click();

  // A working button moves the dialog to its folder.
  QTest::mouseClick(d.GetHotButton(4), Qt::LeftButton);
  Settle(d);
  EXPECT_EQ(QString("/"), d.directory().absolutePath());
  EXPECT_TRUE(d.GetHotButton(4)->isChecked());
}

// Checks where the extras area sits and leaves a picture in the working directory to be looked at.
// Whether the picture was saved is not checked.
TEST_F(FileDialog, AScreenshotWithHotButtonsAndRecentRows) {
  std::vector<QString> files = {MakeFile("Shows/Monday.okvProject"),
                                MakeFile("Shows/Tuesday.okvProject"),
                                MakeFile("Shows/Matinee.okvProject")};
  WriteRecent("dir_shot_recent", files);
  VexoFileDialog d("shot", QString("Projects (*.okvProject)"), QFileDialog::ExistingFile, nullptr);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  Settle(d);
  // The extras sit below the dialog's own controls, across its width.
  const QRect extras = d.GetExtrasArea()->geometry();
  // The field's own geometry is relative to its parent, so its corner is mapped to the dialog
  // before the two heights are compared.
  EXPECT_GT(extras.top(), d.findChild<QLineEdit*>("fileNameEdit")->mapTo(&d, QPoint(0, 0)).y());
  EXPECT_GT(extras.width(), d.width() / 2);
  d.grab().save(QDir::current().filePath("VexoFileDialog_extras.png"));
}

}  // namespace
}  // namespace vexo
