// The console window's project title, clearing the project, the unsaved-changes question and the
// quit or close that waits for its backup to be written.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/qtsupport/VexoLineEdit.h"
#include "app/windows/ProjectFilesTestSupport.h"
#include "app/windows/VexoWindowTypes.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using korvel::String;
using testing::ProjectWindow;

// The message code by which BackupAnswer tells save requests from the other messages on the
// project link.
constexpr uint32 kCueK = korvel::FourCC("CueK");

// The tests drive a ProjectWindow and read back what it recorded: sent holds its outgoing
// messages, and questions holds the unsaved-changes questions, which answerYes answers without a
// modal box that would block the test.
class VexoStandardWindowProjectTitleTest : public ::testing::Test {
 protected:
  bool Start() { return testing::StartApplication(); }
  // A window with its project link up; deleted by the test or by itself.
  static ProjectWindow* Connected() { return testing::ConnectedProjectWindow(); }
  // Builds a node in the shape HandleNewProjectTitle reads. An empty text still gives a valid
  // node, but one that counts as no title.
  static MessageRef Title(const char* text) {
    MessageRef m = korvel::GetMessageFromPool();
    (void)m()->AddString("title", text);
    return m;
  }
  // The save request for the window's last backup, answered as the server does.
  static MessageRef BackupAnswer(const ProjectWindow& w) {
    for (const MessageRef& m : w.Flat(kProjectServerLinkTag)) {
      String saveTo;
      // Code and path must both match, so a save request for some other file is not taken for the
      // backup's.
      if (m()->what == kCueK && m()->FindString("saveto", saveTo) == 0 &&
          saveTo == w.GetLastBackupPath()) {
        // The answer starts as a copy: it keeps the request's fields, "saveto" among them, and the
        // recorded request stays unchanged.
        MessageRef answer = korvel::GetMessageFromPool(*m());
        answer()->what = korvel::FourCC("Creq");
        (void)answer()->AddInt32("proj_format", 9);
        return answer;
      }
    }
    // A null reference means no backup was requested, so the caller has to check IsValid before
    // using the answer.
    return MessageRef();
  }
};

TEST_F(VexoStandardWindowProjectTitleTest, TheTitleIsUploadedTrimmedAndBlanksRemoveIt) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<ProjectWindow> w(Connected());
  struct Case {
    const char* what;
    int result;
    const char* text;
    int uploads;           // 0 nothing, 1 the title, -1 a removal
    const char* uploaded;  // the title sent
  };
  // Trimming takes the outer blanks and the tab but keeps the space inside "Opening Night". Three
  // spaces trim to nothing, which asks for a removal rather than for an empty title.
  const Case cases[] = {
      {"trimmed", 1, "  Opening Night \t", 1, "Opening Night"},
      {"blanks", 1, "   ", -1, nullptr},
      {"cancelled", 0, "Ignored", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so the count of uploads below belongs to this case alone.
    w->sent.clear();
    w->SetProjectTitleComplete(c.result, QString::fromUtf8(c.text));
    const std::vector<MessageRef> titles = w->Uploaded("default/title");
    if (c.uploads == 0) {
      // A cancelled dialog returns before the batch is begun, so not even an empty undo step may
      // reach the server.
      EXPECT_TRUE(w->sent.empty());
      continue;
    }
    ASSERT_EQ(1u, titles.size());
    EXPECT_EQ((std::vector<std::string>{"Set Project Title"}), w->BatchNames(kProjectServerLinkTag));
    if (c.uploads < 0) {
      // The removal is still one upload to the same node, but with a null message as its value.
      EXPECT_FALSE(titles[0].IsValid());
    } else {
      String t;
      ASSERT_EQ(0, titles[0]()->FindString("title", t));
      EXPECT_STREQ(c.uploaded, t.Cstr());
    }
  }

  // The watched nodes: the user's title wins, its removal brings back the default title.
  w->ConnectedToMixer();
  // The flag picks which of the two titles changes while the other is kept. That is why removing
  // "Gala" further down can bring back "opening.night" without the default being sent again.
  w->HandleNewProjectTitle(Title("opening.night"), true);
  w->HandleNewProjectTitle(Title("Gala"), false);
  // The status text puts the user's title in brackets and shows the default title bare.
  EXPECT_TRUE(w->GetStatusString().contains(QStringLiteral("Project is [Gala]")));
  w->HandleNewProjectTitle(MessageRef(), false);
  EXPECT_TRUE(w->GetStatusString().contains(QStringLiteral("Project is opening.night")));
  // A valid node with an empty title clears the default just as a null node would. With both
  // titles now empty, the project part leaves the status text.
  w->HandleNewProjectTitle(Title(""), true);
  EXPECT_FALSE(w->GetStatusString().contains(QStringLiteral("Project is")));

  // The dialog starts from the default title when there is no title of the user's.
  w->HandleNewProjectTitle(Title("opening.night"), true);
  w->SetProjectTitle();
  VexoInputDialog* d = w->findChild<VexoInputDialog*>();
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(QStringLiteral("Set Project Title"), d->windowTitle());
  EXPECT_EQ(QStringLiteral("opening.night"), d->GetLineEdit()->text());
  d->reject();
  // Lets the rejected dialog finish before the window is taken down.
  testing::Settle();
  w->AboutToDelete();
}

TEST_F(VexoStandardWindowProjectTitleTest, ClearingAsksFirstThenForgetsThePathAndResets) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<ProjectWindow> w(Connected());
  // Cancel comes first on the same window, so the second round also shows that a refused clear can
  // be asked for again.
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    w->sent.clear();
    w->ClearProject();
    const std::vector<QMessageBox*> boxes =
        testing::BoxesTitled(QStringLiteral("Clear Project Warning"));
    ASSERT_EQ(1u, boxes.size());
    // ClearProject returns while its box is still open; nothing may be sent before a button is
    // chosen.
    EXPECT_TRUE(w->sent.empty());
    boxes[0]->button(yes ? QMessageBox::Yes : QMessageBox::Cancel)->click();
    testing::Settle();
    if (!yes) {
      EXPECT_TRUE(w->sent.empty());
      continue;
    }
    // The order counts: the stored path is emptied first, and only then does the reset command go
    // out.
    EXPECT_EQ((std::vector<uint32>{CUE_COMMAND_SET_DATA, korvel::FourCC("CueO")}),
              w->FlatCodes(kProjectServerLinkTag));
    const std::vector<MessageRef> paths = w->Uploaded("default/ppath/%clientip%");
    ASSERT_EQ(1u, paths.size());
    // Starts non-empty so that the check below can pass only if the message really carried an
    // empty path.
    String saveTo = "not empty";
    ASSERT_EQ(0, paths[0]()->FindString("saveto", saveTo));
    EXPECT_TRUE(saveTo.IsEmpty());
  }
  w->AboutToDelete();
}

TEST_F(VexoStandardWindowProjectTitleTest, TheUnsavedChangesQuestionComesOnlyWhenChangesCouldBeLost) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  std::unique_ptr<ProjectWindow> w(Connected());
  w->NoteServerText("127.0.0.1:99");  // the server text the other windows are compared with
  struct Case {
    const char* what;
    // With global set, the scan of the other windows is skipped, because quitting all of them
    // leaves none to hold the project open.
    bool connected, modified, backupPending, global;
    const char* otherServer;  // another window of this console, connected to it (null: none)
    bool asks;
  };
  // The first two cases are the plain ones that ask; each later case changes a condition to show
  // what silences the question or fails to.
  const Case cases[] = {
      {"changes, quitting all", true, true, false, true, nullptr, true},
      {"changes, closing this window", true, true, false, false, nullptr, true},
      {"no changes", true, false, false, true, nullptr, false},
      {"project link down", false, true, false, true, nullptr, false},
      {"backup under way", true, true, true, true, nullptr, false},
      {"another window holds the project", true, true, false, false, "127.0.0.1:99", false},
      {"another window on another server", true, true, false, false, "10.1.1.1", true},
      {"quit all asks whatever the others", true, true, false, true, "127.0.0.1:99", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An entry left from the case before could silence the question in this one.
    w->GetOtherWindows().Clear();
    if (c.otherServer != nullptr) {
      // The question looks only at the "connected" and "server" fields, so the window type and the
      // key used here do not affect the result.
      MessageRef other = korvel::GetMessageFromPool(WindowTypeCode('9'));
      (void)other()->AddString("server", c.otherServer);
      (void)other()->AddBool("connected", true);
      (void)w->GetOtherWindows().Put("/127.0.0.1/8/vexo", other);
    }
    w->SetLinkState(kProjectServerLinkTag, false, c.connected);
    w->SetProjectModified(c.modified);
    if (c.backupPending) {
      // While this backup is pending, the question is skipped and the call succeeds.
      ASSERT_EQ(0, w->SetupAutoExitBackup(SLOT(RefreshWindowMenu())));
    }
    for (bool yes : {false, true}) {
      w->questions.clear();
      w->answerYes = yes;
      // Preset to the opposite of the answer, so a stale value shows up: for No it starts true and
      // must come back false.
      bool confirmed = !yes;
      const status_t r = w->AskUserAboutUnsavedProjectData(QStringLiteral("Quit"), c.global, &confirmed);
      ASSERT_EQ(c.asks ? 1u : 0u, w->questions.size());
      // Only a refused question is an error. When nothing was asked the call succeeds but
      // confirmed stays false, so a caller can tell that from a Yes.
      EXPECT_EQ((c.asks && !yes) ? -1 : 0, r);
      EXPECT_EQ(c.asks && yes, confirmed);
      if (c.asks) {
        // The recorder joins title and text with a bar, and the action "Quit" has taken the place
        // of %1.
        EXPECT_EQ("Changed Project Warning|The current Project contains unsaved changes. \n\nAre "
                  "you sure you want to Quit?",
                  w->questions[0]);
      }
    }
    (void)w->SetupAutoExitBackup(nullptr);
  }
  w->AboutToDelete();
}

TEST_F(VexoStandardWindowProjectTitleTest, QuitAndCloseWaitForTheBackupFileWithoutAHostLink) {
  if (testing::RunInOwnProcess()) return;
  ASSERT_TRUE(Start());
  // No: nothing happens.
  std::unique_ptr<ProjectWindow> kept(Connected());
  kept->SetProjectModified(true);
  kept->answerYes = false;
  kept->QuitAll();
  kept->close();
  testing::Settle();
  EXPECT_FALSE(kept->IsQuitting());
  // One question for QuitAll and one for close: the first refusal is not remembered for the
  // second.
  EXPECT_EQ(2u, kept->questions.size());
  EXPECT_TRUE(kept->sent.empty());
  kept->AboutToDelete();
  kept.reset();

  for (bool quitAll : {true, false}) {
    SCOPED_TRACE(quitAll ? "Quit All" : "Close Window");
    // The window may delete itself while closing, and the QPointer then turns null instead of
    // dangling.
    QPointer<ProjectWindow> w(Connected());
    w->show();
    w->SetProjectModified(true);
    if (quitAll) {
      w->QuitAll();
    } else {
      w->close();
    }
    testing::Settle();
    // Asked once, the backup asked for, and the window still there until its file is written.
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(1u, w->questions.size());
    EXPECT_TRUE(w->IsAutoExitBackupPending());
    EXPECT_FALSE(w->IsQuitting());
    EXPECT_TRUE(w->isVisible());
    const MessageRef answer = BackupAnswer(*w);
    ASSERT_TRUE(answer.IsValid());
    // Taken before the answer is delivered, because the window may be gone by the time the file is
    // read.
    const String backup = w->GetLastBackupPath();
    w->MessageReceivedFromAutomation(answer);
    MessageRef file, project;
    // Reading the file back shows that handling the answer wrote a readable project, not merely
    // that the wait ended.
    EXPECT_EQ(0, VexoStandardWindow::ReadProjectFile(backup.Cstr(), file, project));
    // The follow-up asks nothing more and the window goes (a quit then waits for its link's
    // output, which this window's link, never set up, does not report).
    ASSERT_TRUE(testing::WaitFor([&] {
      // Deferred deletions are sent by hand so that a window released with deleteLater really goes
      // during the wait.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return w.isNull() || w->IsQuitting();
    }));
    // A window that is quitting but still exists is left to the test to delete; one that closed
    // has already deleted itself.
    if (!w.isNull()) {
      EXPECT_EQ(1u, w->questions.size());
      delete w.data();
    }
  }
}

}  // namespace
}  // namespace vexo
