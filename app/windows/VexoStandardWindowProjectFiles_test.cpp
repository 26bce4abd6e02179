// The console window's project files: what saving, backing up, opening, merging, the flash and
// reports send, and what the window writes from the server's answers (only what it asked for).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/FilterProjectFileDialog.h"
#include "app/windows/ProjectFilesTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using testing::ProjectWindow;

// The request and answer codes that the tests compare with the recorded traffic: 'CueK' asks for
// the project to save, 'CueJ' carries a whole project, 'CueN' carries an "enabled" switch and
// 'Cuee' carries a merge.
constexpr uint32 kCueK = korvel::FourCC("CueK");
constexpr uint32 kCueJ = korvel::FourCC("CueJ");
constexpr uint32 kCueN = korvel::FourCC("CueN");
constexpr uint32 kCuee = korvel::FourCC("Cuee");
// Plain data uploads. Paths, titles and configuration share this code, so the tests tell them
// apart by the node path given to Uploaded().
constexpr uint32 kSet = CUE_COMMAND_SET_DATA;

// Fixture with one connected window and a folder for its files. Nothing is set up until a test
// calls Start(). The base class needs its leading colons, because inside vexo a plain "testing"
// names the project's own helpers.
class VexoStandardWindowProjectFilesTest : public ::testing::Test {
 protected:
  // Returns false at the first step that fails. Callers wrap it in ASSERT_TRUE, so a test ends
  // before it can use a null _w.
  bool Start() {
    if (!testing::StartApplication()) return false;
    _folder = QDir::homePath().toStdString() + "/shows";
    if (!QDir().mkpath(QString::fromStdString(_folder))) return false;
    _w.reset(testing::ConnectedProjectWindow());
    return true;
  }
  // Joins by text alone and creates nothing, so it also serves for files that are expected to stay
  // absent.
  std::string Path(const char* name) const { return _folder + "/" + name; }
  // The server's answer to the last save request: the request with a project in it.
  MessageRef AnswerTo(const MessageRef& request) const {
    // Starting from a copy means "saveto" and "allowfilter" come back just as they were sent. The
    // window matches the first with the path it awaits, and the second lets a test prove that it
    // is dropped from the written file.
    MessageRef answer = korvel::GetMessageFromPool(*request());
    answer()->what = korvel::FourCC("Creq");
    const MessageRef project = testing::SampleProject();
    MessageRef kids;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    EXPECT_EQ(0, project()->FindMessage(korvel::PR_NAME_NODECHILDREN, kids));
    EXPECT_EQ(0, answer()->AddMessage(korvel::PR_NAME_NODECHILDREN, kids));
    EXPECT_EQ(0, answer()->AddInt32("proj_format", 9));
    return answer;
  }
  // Walks all of the flattened traffic and keeps the latest match, so it finds requests back to
  // the last sent.clear(). With no match the reference stays null, and callers use it at once, so
  // the request must have gone out first.
  MessageRef LastSent(uint32 what) const {
    MessageRef last;
    for (const MessageRef& m : _w->Flat(kProjectServerLinkTag)) {
      if (m()->what == what) last = m;
    }
    return last;
  }
  // A missing field gives an empty string, which then fails the caller's comparison with a real
  // path.
  static String SaveTo(const MessageRef& m) {
    String s;
    (void)m()->FindString("saveto", s);
    return s;
  }

  std::string _folder;
  // Null until Start() succeeds.
  std::unique_ptr<ProjectWindow> _w;
};

TEST_F(VexoStandardWindowProjectFilesTest, SaveAsRecordsThePathThenAsksForTheProjectWithItsTitle) {
  // Comes before Start(), since a true result leaves the body without starting the application in
  // this process.
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  struct Case {
    const char* chosen;
    const char* file;
    const char* title;
  };
  // The rules for the name: ".night" is not taken for the extension, so ".okvProject" is added; a
  // name that already has it is not given a second one; and the match ignores case, so "Rock &
  // Roll.OKVPROJECT" keeps its spelling while its title still becomes "Rock & Roll".
  const Case cases[] = {
      {"opening.night", "opening.night.okvProject", "opening.night"},
      {"gala.okvProject", "gala.okvProject", "gala"},
      {"Rock & Roll.OKVPROJECT", "Rock & Roll.OKVPROJECT", "Rock & Roll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // Each case starts from an empty record, so the exact code lists and the counts of one below
    // belong to that case alone.
    _w->sent.clear();
    _w->SaveProjectAs(QStringList() << QString::fromStdString(Path(c.chosen)));
    const std::string file = Path(c.file);
    // The path on the server first, then the title and the request inside one batch.
    const std::vector<uint32> codes = _w->FlatCodes(kProjectServerLinkTag);
    // The comparison is of the whole list, so an extra, missing or reordered message fails. It has
    // to hold before the elements below are indexed.
    ASSERT_EQ((std::vector<uint32>{kSet, kSet, kCueK}), codes);
    const std::vector<MessageRef> paths = _w->Uploaded("default/ppath/%clientip%");
    ASSERT_EQ(1u, paths.size());
    EXPECT_STREQ(file.c_str(), SaveTo(paths[0]).Cstr());
    const std::vector<MessageRef> titles = _w->Uploaded("default/deftitle");
    ASSERT_EQ(1u, titles.size());
    String title;
    ASSERT_EQ(0, titles[0]()->FindString("title", title));
    EXPECT_STREQ(c.title, title.Cstr());
    const MessageRef request = LastSent(kCueK);
    EXPECT_STREQ(file.c_str(), SaveTo(request).Cstr());
    bool allow = false;
    EXPECT_EQ(0, request()->FindBool("allowfilter", allow));
    EXPECT_TRUE(allow);
    // The window remembers the path it asked for. A later answer is written only if its "saveto"
    // agrees with this.
    EXPECT_STREQ(file.c_str(), _w->GetAwaitedProjectFile().Cstr());
  }
  // The request goes inside a progress operation.
  EXPECT_EQ(2u, _w->Markers().size());

  // As default: the settings folder's file, no title, no path recorded, the menu text unchanged.
  _w->SetProjectFileName(String(Path("opening.night.okvProject").c_str()));
  // Lets pending updates run before the menu text is read. Otherwise a late change caused by the
  // new file name could be mistaken for an effect of saving as default.
  testing::Settle();
  const QString menuText = _w->GetMenuAction("&Save Project")->text();
  _w->sent.clear();
  _w->SaveProjectAsDefault();
  testing::Settle();
  // A lone request: either upload that Save As makes, title or path, would show up here as kSet.
  EXPECT_EQ((std::vector<uint32>{kCueK}), _w->FlatCodes(kProjectServerLinkTag));
  EXPECT_EQ(String(GetSettingsFolder(nullptr, false)) + "/Default.okvProject",
            SaveTo(LastSent(kCueK)));
  EXPECT_FALSE(LastSent(kCueK)()->HasName("allowfilter"));
  EXPECT_STREQ(Path("opening.night.okvProject").c_str(), _w->GetProjectFileName().Cstr());
  EXPECT_EQ(menuText, _w->GetMenuAction("&Save Project")->text());

  // Save: to the known path with its title; without one the save dialog opens and nothing goes.
  _w->sent.clear();
  _w->SaveProject();
  // One kSet fewer than Save As: the title goes again, but the path is already known and is not
  // recorded a second time.
  EXPECT_EQ((std::vector<uint32>{kSet, kCueK}), _w->FlatCodes(kProjectServerLinkTag));
  _w->SetProjectFileName(String());
  _w->sent.clear();
  _w->SaveProject();
  EXPECT_TRUE(_w->FlatCodes(kProjectServerLinkTag).empty());
  // 5 selects the save dialog here, as 3 selects the open dialog and 7 the merge dialog in the
  // tests below.
  ASSERT_NE(nullptr, _w->GetProjectFileDialog(5));
  EXPECT_TRUE(_w->GetProjectFileDialog(5)->isVisible());
  EXPECT_NE(nullptr, qobject_cast<FilterProjectFileDialog*>(_w->GetProjectFileDialog(5)));

  // Without the project link nothing is asked for.
  _w->linkUp[kProjectServerLinkTag] = false;
  // The return value is how a caller learns that no answer will come.
  EXPECT_EQ(-1, _w->SaveProjectAux(String(Path("lost.okvProject").c_str()), true, false));
}

TEST_F(VexoStandardWindowProjectFilesTest, OnlyAnswersToRequestsOfThisWindowAreWritten) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  const std::string file = Path("opening.night.okvProject");
  // The window now awaits "opening.night.okvProject", with the extension added. Everything below
  // is measured against that one path.
  _w->SaveProjectAs(QStringList() << QString::fromStdString(Path("opening.night")));
  const MessageRef answer = AnswerTo(LastSent(kCueK));

  // Without "saveto": ignored, the path is still awaited.
  MessageRef bare = korvel::GetMessageFromPool(*answer());
  ASSERT_EQ(0, bare()->RemoveName("saveto"));
  _w->MessageReceivedFromAutomation(bare);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
  EXPECT_STREQ(file.c_str(), _w->GetAwaitedProjectFile().Cstr());

  // For a path this window did not ask for: nothing written.
  MessageRef elsewhere = korvel::GetMessageFromPool(*answer());
  // Complete in every other respect, project included, so the path alone decides that it is
  // refused.
  ASSERT_EQ(0, elsewhere()->ReplaceString(false, "saveto", Path("planted.okvProject").c_str()));
  _w->MessageReceivedFromAutomation(elsewhere);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("planted.okvProject"))));

  // The answer: the file holds the layout and the project as 'CueJ', without "allowfilter".
  _w->MessageReceivedFromAutomation(answer);
  // Writing ends the wait. With no path awaited, a repeat of the same answer has nothing to match,
  // which the end of this test relies on.
  EXPECT_TRUE(_w->GetAwaitedProjectFile().IsEmpty());
  MessageRef top, project;
  // Gives back the outer message and the project inside it separately, so the code of each can be
  // checked.
  ASSERT_EQ(0, VexoStandardWindow::ReadProjectFile(file.c_str(), top, project));
  EXPECT_EQ(VexoStandardWindow::kProjectFileCode, top()->what);
  MessageRef layout;
  ASSERT_EQ(0, top()->FindMessage("layout", layout));
  EXPECT_EQ(VexoStandardWindow::kLayoutFileCode, layout()->what);
  EXPECT_TRUE(layout()->HasName("_subs"));
  EXPECT_EQ(kCueJ, project()->what);
  // Unlike "allowfilter", "saveto" stays in the stored project.
  EXPECT_STREQ(file.c_str(), SaveTo(project).Cstr());
  EXPECT_FALSE(project()->HasName("allowfilter"));
  MessageRef kids, sentKids;
  ASSERT_EQ(0, project()->FindMessage(korvel::PR_NAME_NODECHILDREN, kids));
  // A freshly built sample: the comparison is by content, so the children must have survived the
  // trip through the answer and the file unchanged.
  ASSERT_EQ(0, testing::SampleProject()()->FindMessage(korvel::PR_NAME_NODECHILDREN, sentKids));
  EXPECT_TRUE(*kids() == *sentKids());
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  // Readable and writable by the owner only. The mask removes the file type bits that st_mode also
  // holds.
  EXPECT_EQ(0600u, st.st_mode & 0777u);

  // A second answer for the same request is not written again.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(file)));
  _w->MessageReceivedFromAutomation(AnswerTo(LastSent(kCueK)));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
  // The repeated answer is dropped silently and not reported as a failed write.
  EXPECT_TRUE(testing::BoxesTitled(QStringLiteral("Project write error")).empty());
}

TEST_F(VexoStandardWindowProjectFilesTest, AnExitBackupCompletesOnlyOnceItsFileIsWritten) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // Counts emissions of the signal, so the outcome can be checked without looking at what the
  // connected slot does.
  QSignalSpy completed(_w.get(), &VexoStandardWindow::AutoBackupComplete);
  struct Case {
    const char* what;
    bool blocked;  // a folder stands where the file should go
  };
  for (const Case& c : {Case{"written", false}, Case{"write fails", true}}) {
    SCOPED_TRACE(c.what);
    completed.clear();
    // Marked as changed in each round, so that the mark being cleared after success, or kept after
    // failure, can be seen.
    _w->SetProjectModified(true);
    _w->sent.clear();
    ASSERT_EQ(0, _w->SetupAutoExitBackup(SLOT(RefreshWindowMenu())));
    EXPECT_TRUE(_w->IsAutoExitBackupPending());
    // The path is fixed as soon as the request goes out, before any answer. That is what lets the
    // test put an obstacle there in time.
    const String path = _w->GetLastBackupPath();
    ASSERT_TRUE(path.HasChars());
    if (c.blocked) {
      ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(path.Cstr())));
    }
    // A user's save answered meanwhile does not count as the backup.
    _w->SaveProjectAs(QStringList() << QString::fromStdString(Path("meanwhile")));
    // The user's save was sent after the backup, so it is the latest 'CueK' and LastSent() finds
    // it. Two requests are open at this moment, and answering this one must leave the other
    // pending.
    _w->MessageReceivedFromAutomation(AnswerTo(LastSent(kCueK)));
    EXPECT_EQ(0, completed.count());
    MessageRef backupRequest;
    for (const MessageRef& m : _w->Flat(kProjectServerLinkTag)) {
      // LastSent() would return the user's save here, so the backup's request is picked out by its
      // path.
      if (m()->what == kCueK && SaveTo(m) == path) backupRequest = m;
    }
    ASSERT_TRUE(backupRequest.IsValid());
    _w->MessageReceivedFromAutomation(AnswerTo(backupRequest));
    // The pending state ends with the answer, whether or not the file could be written. Success is
    // told by the signal alone.
    EXPECT_FALSE(_w->IsAutoExitBackupPending());
    if (c.blocked) {
      // The lost backup keeps the changes marked and the exit from happening.
      EXPECT_EQ(0, completed.count());
      EXPECT_TRUE(_w->IsProjectModified());
      EXPECT_EQ(1u, testing::BoxesTitled(QStringLiteral("Project write error")).size());
    } else {
      EXPECT_EQ(1, completed.count());
      EXPECT_FALSE(_w->IsProjectModified());
      MessageRef top, project;
      EXPECT_EQ(0, VexoStandardWindow::ReadProjectFile(path.Cstr(), top, project));
    }
  }
  // Without a slot nothing starts.
  EXPECT_EQ(-1, _w->SetupAutoExitBackup(nullptr));
  EXPECT_FALSE(_w->IsAutoExitBackupPending());
}

TEST_F(VexoStandardWindowProjectFilesTest, BackupsAreTimeStampedAndNeverShareAName) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  ASSERT_EQ(0, _w->BackupProject());
  const String first = _w->GetLastBackupPath();
  // Asked for straight after the first, so both usually fall within the same second and the time
  // alone would not tell them apart.
  ASSERT_EQ(0, _w->BackupProject());
  const String second = _w->GetLastBackupPath();
  EXPECT_NE(first, second);
  // One group of four digits and five of two, down to the seconds, then an optional number such as
  // "_1" for a name that is already taken. The anchors at both ends rule out anything extra.
  const QRegularExpression name(
      QStringLiteral("^Backup_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d(_\\d+)?\\.okvProject$"));
  for (const String& p : {first, second}) {
    const QFileInfo info(QString::fromUtf8(p.Cstr()));
    EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << p.Cstr();
    EXPECT_EQ(QString::fromUtf8(GetSettingsFolder(SETTINGS_BACKUPS_FOLDER, false).Cstr()),
              info.absolutePath());
  }
  // The paths from the requests, in sending order. They must equal what GetLastBackupPath() gave
  // after each call, so the reported path is the one really asked for.
  std::vector<String> asked;
  for (const MessageRef& m : _w->Flat(kProjectServerLinkTag)) {
    if (m()->what == kCueK) asked.push_back(SaveTo(m));
  }
  EXPECT_EQ((std::vector<String>{first, second}), asked);

  // With the project link down the backup is not under way, and the user is told.
  _w->linkUp[kProjectServerLinkTag] = false;
  EXPECT_EQ(-1, _w->BackupProject());
  EXPECT_EQ(1u, testing::BoxesTitled(QStringLiteral("Project Backup Error")).size());
  EXPECT_EQ(-1, _w->SetupAutoExitBackup(SLOT(RefreshWindowMenu())));
  // A failed start must not leave the window pending, as there is no request whose answer could
  // end that state.
  EXPECT_FALSE(_w->IsAutoExitBackupPending());
}

TEST_F(VexoStandardWindowProjectFilesTest, OpenSendsWhatTheDialogsBoxesAsk) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  const std::string file = Path("show.okvProject");
  ASSERT_TRUE(testing::WriteProjectFile(file, VexoStandardWindow::kProjectFileCode,
                                        testing::SampleProject()));
  // The cast gives null for a dialog of another class, which the next line catches before the
  // boxes are used.
  auto* dialog = qobject_cast<OpenProjectFileDialog*>(_w->OpenProjectRequesterAux(3));
  ASSERT_NE(nullptr, dialog);
  EXPECT_TRUE(dialog->isVisible());
  dialog->GetVerifyBox()->setChecked(false);  // its request is the verification's own test
  struct Case {
    const char* what;
    bool load, send;
    std::vector<uint32> codes;  // what goes before the recorded path
  };
  // A project sent without its configuration is bracketed by two 'CueN' switches, while the
  // configuration on its own goes as ordinary data and no 'CueJ' is sent.
  const Case cases[] = {
      {"project and configuration", true, true, {kCueJ}},
      {"project without configuration", true, false, {kCueN, kCueJ, kCueN}},
      {"configuration only", false, true, {kSet}},
      {"nothing", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialog->GetLoadProjectBox()->setChecked(c.load);
    dialog->GetSendConfigurationBox()->setChecked(c.send);
    _w->sent.clear();
    ASSERT_EQ(0, _w->OpenProjectAux(String(file.c_str()), 3));
    std::vector<uint32> codes = c.codes;
    // Expected even when both boxes are off: for "nothing" the full list is just this one kSet.
    codes.push_back(kSet);  // the path, in every case
    EXPECT_EQ(codes, _w->FlatCodes(kProjectServerLinkTag));
    EXPECT_EQ((std::vector<std::string>{"Open Project"}), _w->BatchNames(kProjectServerLinkTag));
    const std::vector<MessageRef> paths = _w->Uploaded("default/ppath/%clientip%");
    ASSERT_EQ(1u, paths.size());
    EXPECT_STREQ(file.c_str(), SaveTo(paths[0]).Cstr());
    // Gathers the "enabled" values in sending order. "Project without configuration" gives {false,
    // true}: off before the project, on again after it. A switch lacking the field is left out and
    // so fails the comparison; the other three cases must give an empty list.
    std::vector<bool> switches;
    for (const MessageRef& m : _w->Flat(kProjectServerLinkTag)) {
      bool on = false;
      if (m()->what == kCueN && m()->FindBool("enabled", on) == 0) switches.push_back(on);
    }
    EXPECT_EQ(c.load && !c.send ? (std::vector<bool>{false, true}) : std::vector<bool>(), switches);
    if (!c.load && c.send) {
      // The configuration is cut out of the file's project and uploaded under its own node, so its
      // content is checked there.
      const std::vector<MessageRef> config = _w->Uploaded("default/config");
      ASSERT_EQ(1u, config.size());
      EXPECT_TRUE(config[0]()->HasName("mixer"));
    }
  }
  // Load Layout opens the same file's layout in place of the console's windows.
  dialog->GetLoadLayoutBox()->setChecked(true);
  ASSERT_EQ(0, _w->OpenProjectAux(String(file.c_str()), 3));
  EXPECT_STREQ(file.c_str(), _w->GetLayoutFileName().Cstr());

  // No dialog: the project with its configuration.
  _w->sent.clear();
  // 8 has no dialog behind it, so there are no boxes to read and the defaults apply: the project,
  // then the recorded path.
  ASSERT_EQ(0, _w->OpenProjectAux(String(file.c_str()), 8));
  EXPECT_EQ((std::vector<uint32>{kCueJ, kSet}), _w->FlatCodes(kProjectServerLinkTag));
}

TEST_F(VexoStandardWindowProjectFilesTest, ARestoredWindowUploadsItsProjectOnceWhenItConnects) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  const std::string file = Path("restored.okvProject");
  ASSERT_TRUE(testing::WriteProjectFile(file, VexoStandardWindow::kProjectFileCode,
                                        testing::SampleProject()));
  Message archive;
  // The window's own state is saved and only "uploadproject" is added, so the restore gets a full
  // archive and that field is the one difference.
  ASSERT_EQ(0, _w->SaveToArchive(archive));
  ASSERT_EQ(0, archive.AddString("uploadproject", file.c_str()));
  uint32 modes = 0;
  ASSERT_EQ(0, _w->SetFromArchive(archive, modes));
  // Emptied after the restore, so whatever is recorded next comes from connecting.
  _w->sent.clear();
  _w->ConnectProject();
  // The project with its configuration (behind the gateway's subscriptions, which go again on
  // the new connection), no dialog shown, no layout opened.
  std::vector<uint32> codes = _w->FlatCodes(kProjectServerLinkTag);
  codes.erase(std::remove(codes.begin(), codes.end(), korvel::PR_COMMAND_SETPARAMETERS),
              codes.end());
  EXPECT_EQ((std::vector<uint32>{kCueJ, kSet}), codes);
  // The path is used up by the first connection. This is what keeps the second ConnectProject()
  // below from sending the project again and overwriting later work on the server.
  EXPECT_TRUE(_w->GetProjectFileToUpload().IsEmpty());
  EXPECT_EQ(nullptr, _w->GetProjectFileDialog(3));
  _w->sent.clear();
  _w->ConnectProject();
  codes = _w->FlatCodes(kProjectServerLinkTag);
  // Looks for 'CueJ' alone, since the subscriptions may rightly go again on every connection.
  EXPECT_EQ(codes.end(), std::find(codes.begin(), codes.end(), kCueJ));
}

TEST_F(VexoStandardWindowProjectFilesTest, RefusedFilesSendNothingAndSayWhy) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  struct Case {
    const char* what;
    uint32 top;
    bool withProject;
  };
  // The first two hold a sound project but lack the outer project file code, so having a project
  // inside is not enough. The third has the right code and nothing in it.
  const Case cases[] = {
      {"bare project message", kCueJ, true},
      {"bare save answer", korvel::FourCC("Creq"), true},
      {"no project", VexoStandardWindow::kProjectFileCode, false},
  };
  int n = 0;
  std::vector<std::string> files;
  for (const Case& c : cases) {
    // The counter keeps the names apart: bad0, bad1 and bad2.
    const std::string file = Path(("bad" + std::to_string(n++) + ".okvProject").c_str());
    ASSERT_TRUE(testing::WriteProjectFile(file, c.top,
                                          c.withProject ? testing::SampleProject() : MessageRef()));
    files.push_back(file);
  }
  files.push_back(Path("missing.okvProject"));
  QFile garbage(QString::fromStdString(Path("garbage.okvProject")));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  ASSERT_EQ(7, garbage.write("qprj!!!", 7));
  // Closing writes out the buffered bytes. Without it the file could still be empty when the
  // window reads it.
  garbage.close();
  files.push_back(Path("garbage.okvProject"));

  // Boxes from earlier rounds stay in the count, so the expected number grows by one per file: 1
  // after the first, 5 after the last.
  size_t boxes = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    _w->sent.clear();
    EXPECT_EQ(-1, _w->OpenProjectAux(String(file.c_str()), 8));
    // Checks the raw record and not only the flattened project link, so an empty batch or a stray
    // marker would fail too.
    EXPECT_TRUE(_w->sent.empty());
    EXPECT_EQ(++boxes, testing::BoxesTitled(QStringLiteral("Project read error")).size());
    EXPECT_EQ(-1, _w->MergeProject(QStringList() << QString::fromStdString(file)));
    EXPECT_TRUE(_w->sent.empty());
    // Opening and merging report under different titles, so each title gains exactly one box per
    // file and both counts match.
    EXPECT_EQ(boxes, testing::BoxesTitled(QStringLiteral("Project merge read error")).size());
  }
  // Not connected: nothing, not even a box.
  const std::string good = Path("good.okvProject");
  // A file that would open normally, so the refusal below can only come from the missing
  // connection.
  ASSERT_TRUE(testing::WriteProjectFile(good, VexoStandardWindow::kProjectFileCode,
                                        testing::SampleProject()));
  _w->DisconnectFromServers();
  _w->sent.clear();
  EXPECT_EQ(-1, _w->OpenProjectAux(String(good.c_str()), 8));
  EXPECT_EQ(-1, _w->MergeProject(QStringList() << QString::fromStdString(good)));
  EXPECT_TRUE(_w->sent.empty());
  // Still the total from the loop above: the two calls without a connection added no box.
  EXPECT_EQ(boxes, testing::BoxesTitled(QStringLiteral("Project read error")).size());
}

TEST_F(VexoStandardWindowProjectFilesTest, MergeAlwaysKeepsTheConfigurationFromTheFrames) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  const std::string first = Path("first.okvProject");
  const std::string second = Path("second.okvProject");
  ASSERT_TRUE(testing::WriteProjectFile(first, VexoStandardWindow::kProjectFileCode,
                                        testing::SampleProject()));
  ASSERT_TRUE(testing::WriteProjectFile(second, VexoStandardWindow::kProjectFileCode,
                                        testing::SampleProject()));
  // Two files, yet one batch and one 'Cuee' result: they are joined before sending and not sent
  // one after the other.
  ASSERT_EQ(0, _w->MergeProject(QStringList() << QString::fromStdString(first)
                                              << QString::fromStdString(second)));
  // The same off and on bracket that opening uses when the configuration box is off, but here it
  // applies without any box being asked.
  EXPECT_EQ((std::vector<uint32>{kCueN, kCuee, kCueN}), _w->FlatCodes(kProjectServerLinkTag));
  EXPECT_EQ((std::vector<std::string>{"Merge Project"}), _w->BatchNames(kProjectServerLinkTag));
  const std::vector<MessageRef> flat = _w->Flat(kProjectServerLinkTag);
  // Starts as the opposite of the expected value, so the false below must have been read from the
  // message. The second read then starts from that false and must find true.
  bool on = true;
  ASSERT_EQ(0, flat[0]()->FindBool("enabled", on));
  EXPECT_FALSE(on);
  ASSERT_EQ(0, flat[2]()->FindBool("enabled", on));
  EXPECT_TRUE(on);
  EXPECT_TRUE(flat[1]()->HasName(korvel::PR_NAME_NODECHILDREN));
  // The merge dialog hides the open boxes.
  _w->MergeProjectRequester();
  auto* merge = qobject_cast<OpenProjectFileDialog*>(_w->GetProjectFileDialog(7));
  ASSERT_NE(nullptr, merge);
  EXPECT_FALSE(merge->GetLoadProjectBox()->isVisible());
}

TEST_F(VexoStandardWindowProjectFilesTest, FlashAndReportRequestsAndOnlyAskedReportsWritten) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // Unsaved changes do not hold the flash requests back.
  _w->SetProjectModified(true);
  _w->SaveProjectToFlash();
  _w->OpenProjectFromFlash();
  // The doubled backslash is an escape, so the second code is four characters long and ends in a
  // single backslash.
  EXPECT_EQ((std::vector<uint32>{korvel::FourCC("Cue]"), korvel::FourCC("Cue\\")}),
            _w->FlatCodes(kProjectServerLinkTag));
  // No question was put to the user, although the project is marked as changed.
  EXPECT_TRUE(_w->questions.empty());

  _w->sent.clear();
  _w->GenerateProjectReportAs(QStringList() << QString::fromStdString(Path("report")));
  const std::vector<MessageRef> flat = _w->Flat(kProjectServerLinkTag);
  ASSERT_EQ(1u, flat.size());
  EXPECT_EQ(korvel::FourCC("Cuec"), flat[0]()->what);
  String reportPath;
  ASSERT_EQ(0, flat[0]()->FindString("report_path", reportPath));
  // ".txt" is added to the chosen name, as the project extension is when saving. Answers must name
  // this full path to be accepted.
  EXPECT_STREQ(Path("report.txt").c_str(), reportPath.Cstr());

  // Builds the server's report answer. A null text leaves the field out altogether, which is
  // different from sending an empty text.
  auto Report = [](const std::string& path, const char* text) {
    MessageRef r = korvel::GetMessageFromPool(korvel::FourCC("Cre}"));
    (void)r()->AddString("report_path", path.c_str());
    if (text != nullptr) (void)r()->AddString("reporttext", text);
    return r;
  };
  // Missing text, then a path nobody asked for: nothing written.
  _w->MessageReceivedFromAutomation(Report(Path("report.txt"), nullptr));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("report.txt"))));
  _w->MessageReceivedFromAutomation(Report(Path("elsewhere.txt"), "planted"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("elsewhere.txt"))));
  _w->MessageReceivedFromAutomation(Report(Path("report.txt"), "Cue 1: Doors"));
  QFile written(QString::fromStdString(Path("report.txt")));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The text has 12 characters, and the length of 13 takes in the zero byte that ends the literal.
  // The file is therefore expected to hold that byte as well, and readAll() must return all 13.
  EXPECT_EQ(QByteArray("Cue 1: Doors", 13), written.readAll());
  // Answered once: a second report for the path is not written.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(Path("report.txt"))));
  _w->MessageReceivedFromAutomation(Report(Path("report.txt"), "again"));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("report.txt"))));
}

}  // namespace
}  // namespace vexo
