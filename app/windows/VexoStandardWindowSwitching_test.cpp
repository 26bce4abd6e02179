// The console's windows reaching each other through a real host daemon, offscreen: F12 and F11
// step through the windows (in this process and in a second console process), Hide All Windows
// minimises them all, the window types are shown, minimised, closed and created as asked, Reset
// replaces a window, Quit All ends the other process's window too; and, without a daemon, the
// capture request of F1 to F4 and the paging keys of a table view.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/util/SettingsFolder.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowSwitchingTestSupport.h"

namespace vexo {
namespace {

using korvel::Message;
using korvel::MessageRef;
using testing::RecordingWindow;
using testing::RecordingWindowsOfType;
using testing::WaitFor;

constexpr uint32 kTypeA = WindowTypeCode('9');
constexpr uint32 kTypeB = WindowTypeCode('8');
constexpr uint32 kTypeC = WindowTypeCode('7');
constexpr uint32 kNote = korvel::FourCC("Tst2");

// The recording window types of these tests, for the scope.
struct ScopedTypes : testing::ScopedRecordingTypes {
  ScopedTypes()
      : testing::ScopedRecordingTypes(
            {{kTypeA, &testing::CreateRecordingWindow<kTypeA>},
             {kTypeB, &testing::CreateRecordingWindow<kTypeB>},
             {kTypeC, &testing::CreateRecordingWindow<kTypeC>},
             {kCaptureWindowType, &testing::CreateRecordingWindow<kCaptureWindowType>}}) {}
};

RecordingWindow* NewWindow(uint32 type) {
  return dynamic_cast<RecordingWindow*>(
      CreateVexoWindow(testing::ConsoleArguments(), type, kAllWindowTypesMask));
}

bool Connected(const VexoStandardWindow& w) {
  return w.IsLinkConnected(kHostDaemonLinkTag) && w.GetWindowID() >= 0;
}

// Others: how many of the windows in w's table have type (0: any).
int Others(const VexoStandardWindow& w, uint32 type = 0) {
  int n = 0;
  auto it = w.GetOtherWindows().GetIterator();
  for (const MessageRef* m; (m = it.GetNextValue()) != nullptr;) {
    if (type == 0 || (*m)()->what == type) n++;
  }
  return n;
}

// OnHost: every window's host link is up and each sees all the others.
bool OnHost(const std::vector<VexoStandardWindow*>& windows) {
  bool all = true;
  for (VexoStandardWindow* w : windows) {
    w->ScheduleUpdateWindowStatus();  // sets the host link up, or keeps trying
    all = all && Connected(*w) && Others(*w) == static_cast<int>(windows.size()) - 1;
  }
  return all;
}

void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
}

struct HostTest {
  HostTest() : setup(false) {
    testing::StartHostd(korvel::String(VANTREL_EXECUTABLE));
    started = WaitFor([&] { return testing::Accepts(setup.home.TestPort()); });
  }
  testing::HostSetup setup;
  testing::ApplicationDeleter deleter;
  ScopedTypes types;
  bool started = false;
};

TEST(VexoStandardWindowSwitchingTest, F12AndF11StepThroughTheWindowsInOrderAndWrapAround) {
  if (testing::RunInOwnProcess()) return;
  HostTest host;
  ASSERT_TRUE(host.started);
  std::vector<std::unique_ptr<RecordingWindow>> windows;
  windows.emplace_back(NewWindow(kTypeA));
  ASSERT_NE(windows[0], nullptr);
  ASSERT_TRUE(WaitFor([&] { return OnHost({windows[0].get()}); }));
  // Alone on the computer: nothing to step to.
  windows[0]->SkipToAdjacentWindow(1);
  windows[0]->SkipToAdjacentWindow(-1);
  EXPECT_TRUE(windows[0]->isHidden());
  // Nothing to send, and no window with that session: nothing happens.
  EXPECT_EQ(-1, windows[0]->SendMessageToWindow(5, MessageRef()));
  windows[0]->ClientWindowSelected(-1);
  windows[0]->ClientWindowSelected(99999);

  for (int i = 0; i < 2; i++) {
    windows.emplace_back(NewWindow(kTypeA));
    ASSERT_NE(windows.back(), nullptr);
  }
  ASSERT_TRUE(WaitFor([&] {
    return OnHost({windows[0].get(), windows[1].get(), windows[2].get()});
  }));
  // One type: the order is that of the sessions.
  std::sort(
      windows.begin(), windows.end(),
      [](const std::unique_ptr<RecordingWindow>& a, const std::unique_ptr<RecordingWindow>& b) {
        return a->GetWindowID() < b->GetWindowID();
      });
  struct Step {
    int from;
    int key;
    int raised;
  };
  // The keys go to a text field that has the focus.
  for (const Step& s : {Step{1, Qt::Key_F12, 2}, Step{1, Qt::Key_F11, 0}, Step{2, Qt::Key_F12, 0},
                        Step{0, Qt::Key_F11, 2}}) {
    RecordingWindow* from = windows[static_cast<size_t>(s.from)].get();
    QLineEdit* field = new QLineEdit(from->GetContentArea());
    PressKey(field, s.key);
    RecordingWindow* raised = windows[static_cast<size_t>(s.raised)].get();
    ASSERT_TRUE(WaitFor([&] { return raised->isVisible(); })) << s.from << " " << s.key;
    for (auto& w : windows) EXPECT_EQ(w->isVisible(), w.get() == raised);
    raised->hide();
    delete field;
  }
  // A menu action whose data is a session shows that window; one without a number shows none.
  QAction bad(QStringLiteral("bad"));
  bad.setData(QStringLiteral("two"));
  QObject::connect(&bad, SIGNAL(triggered()), windows[0].get(), SLOT(ClientWindowSelectedAux()));
  bad.trigger();
  QAction good(QStringLiteral("good"));
  good.setData(static_cast<int>(windows[1]->GetWindowID()));
  QObject::connect(&good, SIGNAL(triggered()), windows[0].get(), SLOT(ClientWindowSelectedAux()));
  good.trigger();
  ASSERT_TRUE(WaitFor([&] { return windows[1]->isVisible(); }));
  EXPECT_TRUE(windows[2]->isHidden());
  EXPECT_TRUE(windows[0]->isHidden());
  for (auto& w : windows) w->AboutToDelete();
}

TEST(VexoStandardWindowSwitchingTest,
     HideAllMinimisesAndWindowTypesAreShownMinimisedClosedAndCreated) {
  if (testing::RunInOwnProcess()) return;
  HostTest host;
  ASSERT_TRUE(host.started);
  // Two windows of type A, the caller of type B.
  std::vector<QPointer<RecordingWindow>> a = {NewWindow(kTypeA), NewWindow(kTypeA)};
  RecordingWindow* caller = NewWindow(kTypeB);
  ASSERT_TRUE(a[0] && a[1] && caller);
  ASSERT_TRUE(WaitFor([&] { return OnHost({a[0], a[1], caller}); }));

  // Hide All Windows minimises every window: this one at once, the others through the daemon.
  for (RecordingWindow* w : {a[0].data(), a[1].data(), caller}) w->ShowWindow();
  caller->HideAllWindows();
  ASSERT_TRUE(WaitFor([&] {
    for (RecordingWindow* w : {a[0].data(), a[1].data(), caller}) {
      if ((w->GetWindowMode() & (kWindowModeMinimized | kWindowModeHidden)) !=
          kWindowModeMinimized) {
        return false;
      }
    }
    return true;
  }));

  // Show (action 0) with a message: both windows of the type, each with the message once; no
  // window is made.
  for (RecordingWindow* w : {a[0].data(), a[1].data()}) w->hide();
  caller->ShowHideWindowType(0, static_cast<int>(kTypeA), korvel::GetMessageFromPool(kNote), true,
                             true);
  ASSERT_TRUE(WaitFor([&] {
    return a[0]->isVisible() && a[1]->isVisible() && a[0]->Received(kNote) == 1 &&
           a[1]->Received(kNote) == 1;
  }));
  EXPECT_EQ(RecordingWindowsOfType(kTypeA).size(), 2u);
  EXPECT_EQ(caller->Received(kNote), 0);
  // Minimise (action 1).
  caller->ShowHideWindowType(1, static_cast<int>(kTypeA), MessageRef(), false, false);
  ASSERT_TRUE(WaitFor([&] {
    return (a[0]->GetWindowMode() & kWindowModeMinimized) != 0 &&
           (a[1]->GetWindowMode() & kWindowModeMinimized) != 0;
  }));
  // This window's own type: it shows itself and handles the message as from the host.
  caller->ShowHideWindowType(0, static_cast<int>(kTypeB), korvel::GetMessageFromPool(kNote), false,
                             false);
  EXPECT_TRUE(caller->isVisible());
  EXPECT_FALSE(caller->isMinimized());
  EXPECT_EQ(caller->Received(kNote), 1);

  // An absent type: show creates nothing; show-or-create makes one from the saved settings, with
  // this window's server, no custom title or desktop, and the message as its initial message.
  Message saved(kTypeC);
  ASSERT_EQ(0, saved.AddString("ctitle", "Old Name"));
  ASSERT_EQ(0, saved.AddInt32("desktop", 3));
  ASSERT_EQ(0, saved.AddString("server", "127.0.0.1:55"));
  ASSERT_EQ(0, SaveMessageToRegistry(("wintype_" + std::to_string(kTypeC)).c_str(), saved));
  caller->NoteServerText("127.0.0.1:97");
  caller->ShowHideWindowType(0, static_cast<int>(kTypeC), MessageRef(), true, true);
  EXPECT_TRUE(RecordingWindowsOfType(kTypeC).empty());
  caller->ShowHideWindowType(3, static_cast<int>(kTypeC), korvel::GetMessageFromPool(kNote), true,
                             true);
  std::vector<RecordingWindow*> c = RecordingWindowsOfType(kTypeC);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(c[0]->isVisible());
  EXPECT_TRUE(c[0]->GetCustomWindowTitle().isNull());
  EXPECT_STREQ(c[0]->GetCurrentServerText().Cstr(), "127.0.0.1:97");
  EXPECT_FALSE(c[0]->IsLinkConnecting(kMixerLinkTag));
  ASSERT_TRUE(WaitFor([&] { return c[0]->Received(kNote) == 1; }));

  // The Windows menu's entry of a type that exists makes no other window unless Shift is held.
  QAction* entryA = nullptr;
  for (QAction* action : caller->GetWindowsMenu()->actions()) {
    bool ok = false;
    if (action->data().toInt(&ok) == static_cast<int>(kTypeA) && ok) entryA = action;
  }
  ASSERT_NE(entryA, nullptr);
  entryA->trigger();
  EXPECT_EQ(RecordingWindowsOfType(kTypeA).size(), 2u);
  PressKey(caller, Qt::Key_Shift, Qt::ShiftModifier);
  entryA->trigger();
  PressKey(caller, Qt::Key_A);
  std::vector<RecordingWindow*> all = RecordingWindowsOfType(kTypeA);
  ASSERT_EQ(all.size(), 3u);
  for (RecordingWindow* w : all) {
    if (w != a[0] && w != a[1]) a.emplace_back(w);
  }
  // Create (action 2) makes one even of this window's own type, and leaves this one alone.
  caller->hide();
  caller->ShowHideWindowType(2, static_cast<int>(kTypeB), MessageRef(), false, false);
  EXPECT_EQ(RecordingWindowsOfType(kTypeB).size(), 2u);
  EXPECT_TRUE(caller->isHidden());

  // Close (action 4): every window of the type quits, also the one just made.
  ASSERT_TRUE(WaitFor([&] {
    caller->ScheduleUpdateWindowStatus();
    return Others(*caller, kTypeA) == 3;
  }));
  caller->ShowHideWindowType(4, static_cast<int>(kTypeA), MessageRef(), false, false);
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return a[0].isNull() && a[1].isNull() && a[2].isNull();
  }));
  for (RecordingWindow* w : RecordingWindowsOfType(kTypeB)) delete w;
  for (RecordingWindow* w : RecordingWindowsOfType(kTypeC)) delete w;
}

TEST(VexoStandardWindowSwitchingTest, ResetReplacesTheWindowOnlyWhileTheHostLinkIsUp) {
  if (testing::RunInOwnProcess()) return;
  HostTest host;
  ASSERT_TRUE(host.started);
  QPointer<RecordingWindow> w(NewWindow(kTypeA));
  ASSERT_TRUE(w);
  w->SetCustomWindowTitle(QStringLiteral("Stage Left"));
  w->NoteServerText("127.0.0.1:96");
  w->ShowWindow();
  // The host link is not up yet: nothing at all.
  ASSERT_FALSE(w->IsLinkConnected(kHostDaemonLinkTag));
  w->ResetThisWindow();
  EXPECT_EQ(RecordingWindowsOfType(kTypeA).size(), 1u);
  EXPECT_TRUE(w->isVisible());

  ASSERT_TRUE(WaitFor([&] { return OnHost({w.data()}); }));
  w->ResetThisWindow();
  std::vector<RecordingWindow*> fresh;
  for (RecordingWindow* r : RecordingWindowsOfType(kTypeA)) {
    if (r != w) fresh.push_back(r);
  }
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(fresh[0]->GetCustomWindowTitle().isNull());
  EXPECT_STREQ(fresh[0]->GetCurrentServerText().Cstr(), "127.0.0.1:96");
  EXPECT_TRUE(fresh[0]->isVisible());
  // The old one is hidden at once and goes once its host output has drained.
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull() || w->isHidden();
  }));
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
  }));
  delete fresh[0];
}

// The window of the other console process, as this one's table shows it (null: none).
MessageRef OtherProcessWindow(const VexoStandardWindow& w, uint32 type) {
  auto it = w.GetOtherWindows().GetIterator();
  for (const MessageRef* m; (m = it.GetNextValue()) != nullptr;) {
    if ((*m)()->what == type) return *m;
  }
  return MessageRef();
}

TEST(VexoStandardWindowSwitchingTest,
     AWindowOfAnotherConsoleProcessIsListedRaisedAndQuitByQuitAll) {
  if (testing::RunInOwnProcess()) return;
  HostTest host;
  ASSERT_TRUE(host.started);
  QPointer<RecordingWindow> w(NewWindow(kTypeA));
  ASSERT_TRUE(w);
  ASSERT_TRUE(WaitFor([&] { return OnHost({w.data()}); }));
  const size_t processesBefore = testing::ProcessesWithHome(host.setup.home.Path()).size();

  // A hidden Log window in a console process of its own.
  Message archive(kLogWindowType);
  ASSERT_EQ(0, archive.AddInt32("wmode", static_cast<korvel::int32>(kWindowModeHidden)));
  Message layout;
  ASSERT_EQ(0, layout.AddMessage("_subs", korvel::GetMessageFromPool(archive)));
  ASSERT_EQ(1, ExecuteVexoSettings(true, testing::ConsoleArguments(), layout, nullptr, false, false,
                                   kAllWindowTypesMask));
  ASSERT_TRUE(WaitFor(
      [&] {
        w->ScheduleUpdateWindowStatus();
        return OtherProcessWindow(*w, kLogWindowType).IsValid();
      },
      30000));
  EXPECT_EQ(testing::ProcessesWithHome(host.setup.home.Path()).size(), processesBefore + 1);
  korvel::int32 mode = 0;
  ASSERT_EQ(0, OtherProcessWindow(*w, kLogWindowType)()->FindInt32("wmode", mode));
  EXPECT_NE(mode & static_cast<korvel::int32>(kWindowModeHidden), 0);

  // The Windows menu checks the type that is open in the other process.
  w->RefreshWindowMenu();
  QAction* logEntry = nullptr;
  for (QAction* action : w->GetWindowsMenu()->actions()) {
    bool ok = false;
    if (action->data().toInt(&ok) == static_cast<int>(kLogWindowType) && ok) logEntry = action;
  }
  ASSERT_NE(logEntry, nullptr);
  EXPECT_TRUE(logEntry->isChecked());

  // F12 raises it: its next state upload says it is shown.
  PressKey(w, Qt::Key_F12);
  ASSERT_TRUE(WaitFor(
      [&] {
        const MessageRef state = OtherProcessWindow(*w, kLogWindowType);
        korvel::int32 m = 1;
        return state.IsValid() && state()->FindInt32("wmode", m) == 0 &&
               (m & static_cast<korvel::int32>(kWindowModeHidden)) == 0;
      },
      30000));

  // Quit All ends this window and the other process.
  w->QuitAll();
  ASSERT_TRUE(WaitFor(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull() &&
               testing::ProcessesWithHome(host.setup.home.Path()).size() == processesBefore;
      },
      30000));
}

// The capture requests the fields of a request, by name.
std::map<std::string, std::string> Fields(const Message& m) {
  std::map<std::string, std::string> out;
  korvel::int32 i = 0;
  bool b = false;
  for (const char* name : {"pane", "cuelistid", "cueid", "daction", "playerid"}) {
    if (m.FindInt32(name, i) == 0) out[name] = std::to_string(i);
  }
  if (m.FindBool("atcl", b) == 0) out["atcl"] = b ? "true" : "false";
  return out;
}

TEST(VexoStandardWindowSwitchingTest, F1ToF4SendTheCaptureWindowItsRequest) {
  if (testing::RunInOwnProcess()) return;
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  ScopedTypes types;
  std::unique_ptr<RecordingWindow> withIDs(NewWindow(kTypeA));
  std::unique_ptr<RecordingWindow> plain(NewWindow(kTypeB));
  ASSERT_TRUE(withIDs && plain);
  withIDs->hasCaptureIDs = true;
  using F = std::map<std::string, std::string>;
  struct Case {
    RecordingWindow* from;
    int key;
    F expected;
  };
  const std::vector<Case> cases = {
      {withIDs.get(), Qt::Key_F1,
       F{{"pane", "0"}, {"atcl", "false"}, {"cueid", "11"}, {"daction", "2"}, {"playerid", "3"}}},
      {withIDs.get(), Qt::Key_F2,
       F{{"pane", "0"}, {"atcl", "false"}, {"cueid", "11"}, {"daction", "1"}, {"playerid", "3"}}},
      {withIDs.get(), Qt::Key_F3,
       F{{"pane", "0"}, {"atcl", "false"}, {"cueid", "-1"}, {"daction", "0"}, {"playerid", "3"}}},
      {withIDs.get(), Qt::Key_F4,
       F{{"pane", "0"},
         {"atcl", "true"},
         {"cuelistid", "7"},
         {"cueid", "-1"},
         {"daction", "0"},
         {"playerid", "3"}}},
      {plain.get(), Qt::Key_F1,
       F{{"pane", "0"}, {"atcl", "false"}, {"cueid", "-2"}, {"daction", "2"}, {"playerid", "-1"}}},
      {plain.get(), Qt::Key_F4,
       F{{"pane", "0"},
         {"atcl", "true"},
         {"cuelistid", "-1"},
         {"cueid", "-1"},
         {"daction", "0"},
         {"playerid", "-1"}}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    c.from->DoCapturePopup(c.key);
    // The first request opens the capture window; the others go to it.
    std::vector<RecordingWindow*> capture = RecordingWindowsOfType(kCaptureWindowType);
    ASSERT_EQ(capture.size(), 1u) << c.key;
    ASSERT_TRUE(WaitFor(
        [&] { return capture[0]->Received(kCapturePopupRequest) > static_cast<int>(seen); }));
    seen++;
    const MessageRef& last = capture[0]->received.back();
    EXPECT_EQ(last()->what, kCapturePopupRequest);
    EXPECT_EQ(Fields(*last()), c.expected) << c.key;
    EXPECT_TRUE(capture[0]->isVisible());
  }
  // In the capture window itself the request is handled there; no second one opens.
  RecordingWindow* capture = RecordingWindowsOfType(kCaptureWindowType)[0];
  capture->DoCapturePopup(Qt::Key_F4);
  EXPECT_EQ(RecordingWindowsOfType(kCaptureWindowType).size(), 1u);
  EXPECT_EQ(capture->Received(kCapturePopupRequest), static_cast<int>(seen) + 1);
  delete capture;
}

TEST(VexoStandardWindowSwitchingTest, F5ToF8PageATableViewButNotWhileAMenuIsOpen) {
  if (testing::RunInOwnProcess()) return;
  testing::NoHostSetup setup;
  testing::ApplicationDeleter deleter;
  ScopedTypes types;
  std::unique_ptr<RecordingWindow> w(NewWindow(kTypeA));
  ASSERT_NE(w, nullptr);
  QTableWidget* table = new QTableWidget(200, 40, w->GetContentArea());
  QVBoxLayout* layout = new QVBoxLayout(w->GetContentArea());
  layout->addWidget(table);
  w->resize(400, 300);
  w->ShowWindow();
  ASSERT_TRUE(WaitFor([&] { return w->isActiveWindow(); }));
  QScrollBar* v = table->verticalScrollBar();
  QScrollBar* h = table->horizontalScrollBar();
  ASSERT_TRUE(WaitFor(
      [&] { return v->maximum() > 2 * v->pageStep() && h->maximum() > 2 * h->pageStep(); }));
  auto key = [&](int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    return w->HandleTablePagingKeys(table, &e);
  };
  EXPECT_TRUE(key(Qt::Key_F6));
  EXPECT_TRUE(key(Qt::Key_F6));
  EXPECT_EQ(v->value(), 2 * v->pageStep());
  EXPECT_TRUE(key(Qt::Key_F5));
  EXPECT_EQ(v->value(), v->pageStep());
  EXPECT_TRUE(key(Qt::Key_F8));
  EXPECT_EQ(h->value(), h->pageStep());
  EXPECT_TRUE(key(Qt::Key_F7));
  EXPECT_EQ(h->value(), 0);
  EXPECT_FALSE(key(Qt::Key_F9));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F6, Qt::NoModifier);
  EXPECT_FALSE(w->HandleTablePagingKeys(table, &release));

  // With one of the window's menus open the keys are left alone.
  w->GetWindowsMenu()->popup(w->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(WaitFor([&] { return w->AreWindowMenusActive(); }));
  EXPECT_FALSE(key(Qt::Key_F6));
  EXPECT_EQ(v->value(), v->pageStep());
  w->GetWindowsMenu()->hide();
  ASSERT_TRUE(WaitFor([&] { return !w->AreWindowMenusActive(); }));
  EXPECT_TRUE(key(Qt::Key_F6));
}

}  // namespace
}  // namespace vexo
