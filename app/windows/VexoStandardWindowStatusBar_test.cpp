// The console window's status line, its link- and right-dependent menu states and its alert
// icons, offscreen, with a window that records what its gateways send.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/controlpoints/KZTokens.h"
#include "app/qtsupport/ColorSets.h"
#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VexoPopupMenu.h"
#include "app/util/UtilTestSupport.h"
#include "app/windows/BlinkyStatusBarWidget.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"
#include "korvel/reflector/StorageReflectConstants.h"

namespace vexo {
namespace {

using testing::WaitFor;

korvel::Queue<korvel::String> Arguments() {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String("vantrel"));
  return args;
}

struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// A window whose links count as up or down as the test says, which records what its gateways
// send, counts its status updates and refuses the rights the test names.
class StatusWindow : public VexoStandardWindow {
 public:
  StatusWindow()
      : VexoStandardWindow(WindowTypeCode('9'), Arguments(), kAllWindowTypesMask, nullptr,
                           Qt::WindowFlags()) {}
  status_t SendMessageToNetwork(const korvel::MessageRef& msg, NetworkLinkTag tag) override {
    sent[tag].push_back(msg);
    return korvel::B_NO_ERROR;
  }
  bool IsAccessAllowed(int32 right, const ControlPointAddress*) const override {
    return denied.count(right) == 0;
  }
  void UpdateWindowStatus() override {
    updates++;
    VexoStandardWindow::UpdateWindowStatus();
  }
  // Link: the link's flags; a project link that comes up also tells its gateway.
  void Link(NetworkLinkTag tag, bool connecting, bool connected) {
    SetLinkState(tag, connecting, connected);
    if (tag == kProjectServerLinkTag && connected) GetProjectGateway()->ConnectedToNetwork(tag);
  }
  using VexoStandardWindow::NoteServerText;
  using VexoStandardWindow::SetReconnectAttempts;
  // Runs the scheduled status update (and anything queued before it).
  void Refresh() {
    ScheduleUpdateWindowStatus();
    bool done = false;
    QTimer::singleShot(0, this, [&] { done = true; });
    ASSERT_TRUE(WaitFor([&] { return done; }));
  }
  // SentWith: the messages sent on tag with what code.
  std::vector<korvel::MessageRef> SentWith(NetworkLinkTag tag, uint32 what) {
    std::vector<korvel::MessageRef> out;
    for (const korvel::MessageRef& m : sent[tag]) {
      if (m()->what == what) out.push_back(m);
    }
    return out;
  }

  std::map<NetworkLinkTag, std::vector<korvel::MessageRef>> sent;
  std::set<int32> denied;
  int updates = 0;
};

std::unique_ptr<StatusWindow> MakeWindow() {
  std::unique_ptr<StatusWindow> w(new StatusWindow);
  w->ReadyToRun();
  return w;
}

// The top-level console windows of the type, other than except.
std::vector<VexoStandardWindow*> WindowsOfType(uint32 type, const QWidget* except) {
  std::vector<VexoStandardWindow*> out;
  for (QWidget* t : QApplication::topLevelWidgets()) {
    VexoStandardWindow* w = qobject_cast<VexoStandardWindow*>(t);
    if (w != nullptr && w != except && w->TypeCode() == type) out.push_back(w);
  }
  return out;
}

TEST(VexoStandardWindowStatusTest, TheStatusLineShowsProjectConnectionAndSelection) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(Arguments()), nullptr);
  struct Case {
    const char* label;
    const char* server;  // given to ConnectTo; null: none
    bool mixerConnecting, mixerConnected, projectConnecting, projectConnected;
    uint32 attempts;
    bool modified;
    const char* batch;
    const char* title;
    const char* defaultTitle;
    const char* awaited;
    uint32 selected, marked;
    const char* expected;
  };
  const Case cases[] = {
      {"fresh", nullptr, false, false, false, false, 0, false, "", "", "", "", 0, 0,
       "Not connected."},
      {"empty host", "", false, false, false, false, 3, false, "", "", "", "", 0, 0,
       "Not connected."},
      {"waiting", "10.0.0.5:3", false, false, false, false, 2, false, "", "", "", "", 0, 0,
       "Not connected. (attempt #2)"},
      {"mixer connecting", "10.0.0.5:3", true, false, false, false, 2, false, "", "", "", "", 0, 0,
       "Connecting to 10.0.0.5:3..."},
      {"project connecting", "studio", false, true, true, false, 0, false, "", "", "", "", 0, 0,
       "Connecting to studio..."},
      {"mixer alone up", "studio", false, true, false, false, 1, false, "", "", "", "", 0, 0,
       "Not connected. (attempt #1)"},
      {"default title", "studio", false, true, false, true, 0, false, "", "", "Untitled", "", 0,
       0, "Project is Untitled"},
      {"custom title", "studio", false, true, false, true, 0, false, "", "Show", "Untitled", "",
       0, 0, "Project is [Show]"},
      {"awaited file", "studio", false, true, false, true, 0, false, "", "Show", "", "/p/a.okvProject",
       0, 0, "Awaiting Project File: [/p/a.okvProject]"},
      {"no title", "studio", false, true, false, true, 0, false, "", "", "", "", 0, 0, ""},
      {"busy and modified", "studio", false, true, false, true, 0, true, "Saving", "Show", "", "",
       0, 0, "* BUSY: [Saving] Project is [Show]"},
      {"selected and marked", "studio", false, true, false, true, 0, false, "", "Show", "", "", 3,
       1, "Project is [Show] 3 Cues selected, 1 marked."},
      {"selected only", nullptr, false, false, false, false, 0, false, "", "", "", "", 2, 0,
       "Not connected. 2 Cues selected."},
      {"marked only", nullptr, false, false, false, false, 0, false, "", "", "", "", 0, 4,
       "Not connected. 4 Cues marked."},
  };
  for (const Case& c : cases) {
    std::unique_ptr<StatusWindow> w = MakeWindow();
    if (c.server != nullptr) w->NoteServerText(c.server);
    w->SetReconnectAttempts(c.attempts);
    w->Link(kMixerLinkTag, c.mixerConnecting, c.mixerConnected);
    w->Link(kProjectServerLinkTag, c.projectConnecting, c.projectConnected);
    w->SetProjectModified(c.modified);
    w->CurrentBatchNameChanged(c.batch);
    w->SetProjectTitles(QString::fromUtf8(c.title), QString::fromUtf8(c.defaultTitle));
    w->SetAwaitedProjectFile(c.awaited);
    w->SetEditSelection(c.selected, c.marked, QStringLiteral("Cues"));
    w->Refresh();
    EXPECT_EQ(w->GetStatusString().toStdString(), c.expected) << c.label;
    EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), c.expected) << c.label;
    EXPECT_EQ(w->isWindowModified(), c.modified) << c.label;
    // Screenshots of a connected and a reconnecting window, with the network indicators.
    const std::string label(c.label);
    if (label == "custom title" || label == "waiting") {
      w->GetNetworkIndicators()->show();
      w->resize(640, 240);
      w->show();
      ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
      w->Refresh();
      EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), c.expected) << c.label;
      const QString name = QStringLiteral("VexoStandardWindow_status_%1.png")
                               .arg(label == "waiting" ? QStringLiteral("reconnecting")
                                                       : QStringLiteral("connected"));
      EXPECT_TRUE(w->grab().save(QDir::current().filePath(name)));
    }
    // An empty host leaves nothing to reconnect to.
    if (c.server != nullptr && *c.server == '\0') {
      EXPECT_TRUE(w->GetReconnectTarget().IsEmpty());
    }
  }
}

TEST(VexoStandardWindowStatusTest, ManyRequestsGiveOneUpdateAndADirectCallWarns) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(Arguments()), nullptr);
  std::unique_ptr<StatusWindow> w = MakeWindow();
  w->Refresh();
  w->updates = 0;
  korvel::String name("batch");
  for (int i = 0; i < 50; i++) {
    w->ScheduleUpdateWindowStatus();
    w->CurrentBatchNameChanged(name);
  }
  w->Refresh();
  EXPECT_EQ(w->updates, 1);

  const char* const kWarning =
      "UpdateWindowStatus() called unexpectedly... use ScheduleUpdateWindowStatus() instead of "
      "calling UpdateWindowStatus() directly!";
  testing::CollectedLog log;
  w->UpdateWindowStatus();  // carried out all the same
  EXPECT_EQ(w->updates, 2);
  EXPECT_EQ(w->statusBar()->currentMessage().toStdString(), "BUSY: [batch] Not connected.");
  w->Refresh();
  int warnings = 0;
  for (const std::string& line : log.Lines()) {
    warnings += (line.find(kWarning) != std::string::npos) ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
}

TEST(VexoStandardWindowStatusTest, MenuStatesFollowLinksRightsAndUndoSteps) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(Arguments()), nullptr);
  auto enabled = [](VexoStandardWindow& w, const char* entry) {
    return w.GetMenuAction(entry)->isEnabled();
  };
  auto menuEnabled = [](VexoStandardWindow& w, int index) {
    return w.menuBar()->actions()[index]->isEnabled();
  };

  // Links: Projects (1), Mixer (3) and Windows (5) follow the project, mixer and host links.
  struct LinkCase {
    bool mixerConnecting, mixerConnected, projectConnected, hostConnected;
    const char* target;
    bool disconnect, projects, mixer, windows;
  };
  const LinkCase linkCases[] = {
      {false, false, false, false, nullptr, false, false, false, false},
      {false, false, false, false, "studio", true, false, false, false},
      {true, false, false, false, nullptr, true, false, false, false},
      {false, true, false, true, nullptr, true, false, true, true},
      {false, false, true, false, nullptr, true, true, false, false},
      {false, true, true, true, "studio", true, true, true, true},
  };
  for (const LinkCase& c : linkCases) {
    std::unique_ptr<StatusWindow> w = MakeWindow();
    if (c.target != nullptr) w->NoteServerText(c.target);
    w->Link(kMixerLinkTag, c.mixerConnecting, c.mixerConnected);
    w->Link(kProjectServerLinkTag, false, c.projectConnected);
    w->Link(kHostDaemonLinkTag, false, c.hostConnected);
    w->Refresh();
    const std::string label = std::to_string(&c - linkCases);
    EXPECT_EQ(enabled(*w, "Disconnect"), c.disconnect) << label;
    EXPECT_EQ(enabled(*w, "Disconnect All"), c.hostConnected) << label;
    EXPECT_EQ(menuEnabled(*w, 1), c.projects) << label;
    EXPECT_EQ(menuEnabled(*w, 3), c.mixer) << label;
    EXPECT_EQ(menuEnabled(*w, 5), c.windows) << label;
  }

  // Rights: saving (2), fades (5) and the time-code control point (0).
  struct RightsCase {
    std::set<int32> denied;
    bool paused, timeCode;
    bool save, pause, resume, timeCodeEnabled;
  };
  const RightsCase rightsCases[] = {
      {{}, false, true, true, true, false, true},
      {{}, true, false, true, false, true, true},
      {{2, 5}, true, false, false, false, false, true},
      {{0}, false, true, true, true, false, false},
  };
  for (const RightsCase& c : rightsCases) {
    std::unique_ptr<StatusWindow> w = MakeWindow();
    w->denied = c.denied;
    ControlPointValue on;
    on.SetBool(!c.paused);
    w->ControlPointValueUpdated(ControlPointAddress(kz::Automation, kz::Enable), on);
    ControlPointValue tc;
    tc.SetBool(c.timeCode);
    w->ControlPointValueUpdated(ControlPointAddress(kz::System, kz::TimeCode, kz::Enable), tc);
    w->Refresh();
    const std::string label = std::to_string(&c - rightsCases);
    EXPECT_EQ(enabled(*w, "&Save Project"), c.save) << label;
    EXPECT_EQ(enabled(*w, "Save Project As &Default"), c.save) << label;
    EXPECT_EQ(enabled(*w, "Pause Fades"), c.pause) << label;
    EXPECT_EQ(enabled(*w, "Resume Fades"), c.resume) << label;
    EXPECT_EQ(enabled(*w, "Time Code Processing Enabled"), c.timeCodeEnabled) << label;
    EXPECT_EQ(w->GetMenuAction("Time Code Processing Enabled")->isChecked(), c.timeCode) << label;
  }

  // Undo steps: only those recorded by this console (the same client host text, empty here)
  // can be taken back or redone.
  std::unique_ptr<StatusWindow> w = MakeWindow();
  w->Refresh();
  EXPECT_EQ(w->GetMenuAction("Undo")->text().toStdString(), "Undo (Unavailable)");
  EXPECT_EQ(w->GetMenuAction("Redo")->text().toStdString(), "Redo (Unavailable)");
  EXPECT_FALSE(enabled(*w, "Undo"));
  EXPECT_FALSE(enabled(*w, "Clear Undo History"));
  w->SetUndoSteps(true, QStringLiteral("Move Cue"), "", true, QStringLiteral("Rename"),
                  "10.1.1.9");
  w->Refresh();
  EXPECT_EQ(w->GetMenuAction("Undo")->text().toStdString(), "Undo Move Cue");
  EXPECT_EQ(w->GetMenuAction("Redo")->text().toStdString(), "Redo Rename");
  EXPECT_TRUE(enabled(*w, "Undo"));
  EXPECT_FALSE(enabled(*w, "Redo"));
  EXPECT_TRUE(enabled(*w, "Clear Undo History"));
  // The shortcut stays with the entry.
  EXPECT_EQ(w->GetMenuAction("Undo")->shortcut().toString(QKeySequence::PortableText).toStdString(),
            "Ctrl+Z");

  // Save entries name their files; a layout that is a project file names none.
  struct SaveCase {
    const char* project;
    const char* layout;
    const char* projectText;
    const char* layoutText;
  };
  const SaveCase saveCases[] = {
      {"", "", "Save Project...", "Save Layout..."},
      {"/shows/Rock & Roll.okvProject", "/l/Main.okvLayout", "Save Project to Rock && Roll.okvProject",
       "Save Layout to Main.okvLayout"},
      {"plain.okvProject", "/l/Show.okvProject", "Save Project to plain.okvProject",
       "Save Layout..."},
  };
  for (const SaveCase& c : saveCases) {
    w->SetProjectFileName(c.project);
    w->SetLayoutFileName(c.layout);
    w->Refresh();
    EXPECT_EQ(w->GetMenuAction("&Save Project")->text().toStdString(), c.projectText);
    EXPECT_EQ(w->GetMenuAction("&Save Layout")->text().toStdString(), c.layoutText);
  }
}

// ShownText: what a rich-text tool tip reads as (markup that was text stays as text).
QString ShownText(const QWidget& w) {
  QTextDocument doc;
  doc.setHtml(w.toolTip());
  return doc.toPlainText().replace(QChar(QChar::Nbsp), QLatin1Char(' '));
}

korvel::MessageRef LogAlertEntry(int severity, const char* name) {
  korvel::MessageRef entry = korvel::GetMessageFromPool(korvel::FourCC("dbos"));
  if (severity >= -128) {
    EXPECT_EQ(0, entry()->AddInt8("le_sev", static_cast<korvel::int8>(severity)));
  }
  if (name != nullptr) {
    EXPECT_EQ(0, entry()->AddString("o_name", name));
  }
  return entry;
}

TEST(VexoStandardWindowStatusTest, TheLogAlertBlinksByThresholdAndSeverityUntilSeen) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(Arguments()), nullptr);
  std::unique_ptr<StatusWindow> w = MakeWindow();
  BlinkyStatusBarWidget* alert = w->GetLogAlert();
  struct Case {
    uint32 threshold;
    int severity;  // below -128: no "le_sev"
    bool blinks;
  };
  const Case cases[] = {
      {3, 3, true},  {3, 1, true},  {2, 3, false}, {2, 2, true}, {1, 2, false},
      {1, 1, true},  {0, 1, false}, {3, 4, false}, {3, -1000, false},
      // Levels outside critical to warning never count as unseen, "none" (0) included.
      {0, 0, false}, {3, 0, false}, {3, -5, false}, {3, 100, false},
  };
  for (const Case& c : cases) {
    w->SetLogNotifierThreshold(c.threshold, false);
    w->SetLogAlertEntry(LogAlertEntry(c.severity, "Disk full"));
    const std::string label = std::to_string(c.threshold) + "/" + std::to_string(c.severity);
    EXPECT_EQ(alert->IsBlinking(), c.blinks) << label;
    if (c.blinks) {
      EXPECT_EQ(alert->GetAlertColor(), GetLogColorForSeverity(c.severity, false)) << label;
    }
  }

  // Markup in the server's text shows literally.
  w->SetLogNotifierThreshold(3, false);
  w->SetLogAlertEntry(LogAlertEntry(2, "<b>Disk</b> & more"));
  ASSERT_TRUE(alert->IsBlinking());
  EXPECT_EQ(alert->toolTip(), Qt::convertFromPlainText(QStringLiteral("<b>Disk</b> & more")));
  EXPECT_EQ(ShownText(*alert).toStdString(), "<b>Disk</b> & more");

  // "Never Blink" chosen from the context menu stops it; "Blink on Error" brings it back.
  w->RespondToLogButtonPress(true);
  VexoPopupMenu* menu = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    menu = qobject_cast<VexoPopupMenu*>(QApplication::activePopupWidget());
    return menu != nullptr;
  }));
  std::vector<std::string> items;
  for (int id = 0; id < 4; id++) {
    QAction* a = menu->GetActionForID(id);
    ASSERT_NE(a, nullptr);
    items.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Never Blink", "Blink on Critical Error",
                                             "Blink on Error", "Blink on Warning [x]"}));
  menu->GetActionForID(0)->trigger();
  menu->hide();
  ASSERT_TRUE(WaitFor([&] { return w->GetLogAlertThreshold() == 0; }));
  EXPECT_FALSE(alert->IsBlinking());
  w->LogNotifierPopupMenuItemChosen(0, 0, -1);  // dismissed: nothing
  EXPECT_EQ(w->GetLogAlertThreshold(), 0u);
  w->LogNotifierPopupMenuItemChosen(0, 0, 2);
  EXPECT_TRUE(alert->IsBlinking());

  // A plain click clears an unseen error, tells the server, and opens the Log window.
  w->Link(kProjectServerLinkTag, false, true);
  w->sent.clear();
  const size_t logWindows = WindowsOfType(kLogWindowType, w.get()).size();
  w->RespondToLogButtonPress(false);
  EXPECT_FALSE(alert->IsBlinking());
  EXPECT_EQ(w->GetUnseenLogSeverity(), 4u);
  const std::vector<VexoStandardWindow*> opened = WindowsOfType(kLogWindowType, w.get());
  EXPECT_EQ(opened.size(), logWindows + 1);
  for (VexoStandardWindow* o : opened) delete o;
  ASSERT_FALSE(w->sent[kProjectServerLinkTag].empty());
  // The entry's removal: a remove-data command naming "logi".
  bool removed = false;
  for (const korvel::MessageRef& m : w->sent[kProjectServerLinkTag]) {
    korvel::String key;
    for (uint32 i = 0; m()->FindString(korvel::PR_NAME_KEYS, i, key) == 0; i++) {
      if (std::string(key.Cstr()).find("logi") != std::string::npos) removed = true;
    }
  }
  EXPECT_TRUE(removed);

  // With nothing unseen a click leaves the server alone (and still opens the window).
  w->sent.clear();
  w->RespondToLogButtonPress(false);
  EXPECT_TRUE(w->sent[kProjectServerLinkTag].empty());
  for (VexoStandardWindow* o : WindowsOfType(kLogWindowType, w.get())) delete o;
}

korvel::MessageRef Page(const char* user, int alertFlag = -1) {
  korvel::MessageRef page = korvel::GetMessageFromPool(kPageMessage);
  if (user != nullptr) {
    EXPECT_EQ(0, page()->AddString("uname", user));
  }
  if (alertFlag >= 0) {
    EXPECT_EQ(0, page()->AddBool("alertflag", alertFlag != 0));
  }
  return page;
}

bool IsCyan(const QWidget& w) {
  return w.autoFillBackground() && w.palette().color(QPalette::Window) == QColor(Qt::cyan);
}

// FlashUntilDone: runs the flashing's steps by hand; the number of steps until the window looks
// normal again, each step checked to alternate.
int FlashUntilDone(StatusWindow& w) {
  int steps = 0;
  while (w.GetPageFlashCounter() > 0) {
    const bool evenBefore = (w.GetPageFlashCounter() % 2) == 0;
    w.HandlePageNotifyFlash();
    EXPECT_EQ(IsCyan(w), evenBefore) << steps;
    steps++;
  }
  w.HandlePageNotifyFlash();
  EXPECT_FALSE(IsCyan(w));
  return steps;
}

TEST(VexoStandardWindowStatusTest, PagesBlinkTheIconFlashTheWindowAndAClickAnswers) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(Arguments()), nullptr);
  std::unique_ptr<StatusWindow> w = MakeWindow();
  BlinkyStatusBarWidget* alert = w->GetPageAlert();

  // One page: the icon blinks cyan, the window flashes at once, five times over ten steps.
  w->HandlePageMessage(*Page("<i>Ann</i>"));
  EXPECT_TRUE(alert->IsBlinking());
  EXPECT_EQ(alert->GetAlertColor(), QColor(Qt::cyan));
  EXPECT_EQ(w->GetPageFlashCounter(), 9);
  EXPECT_TRUE(IsCyan(*w));  // the step from 10 (even) is cyan
  EXPECT_TRUE(ShownText(*alert).endsWith(QStringLiteral(": <i>Ann</i> paged you")))
      << ShownText(*alert).toStdString();
  EXPECT_EQ(FlashUntilDone(*w) + 1, 10);

  // Three pages in a row flash three times as long; the unnamed one is "A user".
  w->HandlePageMessage(*Page("Bo"));
  w->HandlePageMessage(*Page(nullptr));
  w->HandlePageMessage(*Page(""));
  EXPECT_EQ(w->GetPageFlashCounter(), 29);
  EXPECT_EQ(FlashUntilDone(*w) + 1, 30);
  const QString tip = ShownText(*alert);
  EXPECT_NE(tip.indexOf(QStringLiteral("Bo paged you")), -1);
  EXPECT_EQ(tip.count(QStringLiteral("A user paged you")), 2);
  // A fourth page after the flashing has stopped starts it again at once.
  w->HandlePageMessage(*Page("Cy"));
  EXPECT_EQ(w->GetPageFlashCounter(), 9);

  // The text keeps the newest pages within 1024 characters.
  for (int i = 0; i < 200; i++) w->HandlePageMessage(*Page(("user" + std::to_string(i)).c_str()));
  const QString many = ShownText(*alert);
  EXPECT_NE(many.indexOf(QStringLiteral("user199 paged you")), -1);
  EXPECT_EQ(many.indexOf(QStringLiteral("user0 paged you")), -1);
  EXPECT_LE(many.size(), 1024);

  // "alertflag" false clears the alert.
  w->HandlePageMessage(*Page("Di", 0));
  EXPECT_FALSE(alert->IsBlinking());
  EXPECT_EQ(alert->GetAlertColor(), BlinkyStatusBarWidget::GetNormalColor());

  // A click opens the Chat window, clears the alert, stops the flashing and answers the console
  // windows of this client host.
  w->Link(kProjectServerLinkTag, false, true);
  w->HandlePageMessage(*Page("Ed"));
  w->sent.clear();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(alert, &press);
  EXPECT_FALSE(alert->IsBlinking());
  EXPECT_EQ(w->GetPageFlashCounter(), 0);
  std::vector<VexoStandardWindow*> chats = WindowsOfType(WindowTypeCode('A'), w.get());
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_TRUE(chats[0]->isVisible());
  std::vector<korvel::MessageRef> answers = w->SentWith(kProjectServerLinkTag, kPageMessage);
  ASSERT_EQ(answers.size(), 1u);
  bool flag = true;
  korvel::String key, session("x");
  EXPECT_EQ(0, answers[0]()->FindBool("alertflag", flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(0, answers[0]()->FindString(korvel::PR_NAME_KEYS, key));
  EXPECT_STREQ(key.Cstr(), "//*/guiclient");
  EXPECT_EQ(0, answers[0]()->FindString("session", session));
  EXPECT_STREQ(session.Cstr(), "");
  // The window's pending flash step finds nothing left and leaves the normal look.
  ASSERT_TRUE(WaitFor([&] { return !IsCyan(*w); }));
  // A second click shows the same Chat window again.
  w->RespondToPage();
  EXPECT_EQ(WindowsOfType(WindowTypeCode('A'), w.get()).size(), 1u);
  delete chats[0];
}

}  // namespace
}  // namespace vexo
