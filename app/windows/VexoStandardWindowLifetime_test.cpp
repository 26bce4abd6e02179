// The console window's lifetime, title, mode entries and event filter, offscreen: quitting and
// closing (a close waits for the project link's queued output to go out to a real loopback
// peer), the title's server text, the mode entries, the click that activates the window, the key
// stages and layout changes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/qtsupport/VirtualDesktop.h"
#include "app/util/SettingsFolder.h"
#include "app/windows/WindowsTestSupport.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace {

using testing::WaitFor;

// The quit test builds its registry key from this value, "wintype_" followed by the number in
// decimal.
constexpr uint32 kType = WindowTypeCode('9');

// Each test declares this first, so it is destroyed last: windows on the test's stack go before
// the application they run in, also when an ASSERT leaves the test early. Deleting a null instance
// does nothing.
struct ApplicationDeleter {
  ~ApplicationDeleter() { delete VexoApplication::GetInstance(); }
};

// The fake time in microseconds. It is a global because the window takes a plain function pointer,
// which can carry no state of its own.
korvel::uint64 gNow = 0;
korvel::uint64 FakeNow() { return gNow; }

struct FakeClock {
  FakeClock() {
    // The start is not 0 because the window reports an activation time of 0 while it is inactive;
    // an activation at time 0 could not be told from that.
    gNow = 5000000;
    VexoStandardWindow::SetRunTimeFunction(&FakeNow);
  }
  ~FakeClock() { VexoStandardWindow::SetRunTimeFunction(nullptr); }
};

// A window whose key hooks record what reaches them and whose mappings the test sets.
class LifetimeWindow : public VexoStandardWindow {
 public:
  LifetimeWindow()
      : VexoStandardWindow(kType, testing::ProgramArguments(), kAllWindowTypesMask, nullptr,
                           Qt::WindowFlags()) {}
  using VexoStandardWindow::NoteServerText;
  using VexoStandardWindow::SetLinkState;
  using VexoStandardWindow::nativeEvent;
  // Calls for other keys are answered with false and leave no record, so mappingCalls shows just
  // the stages of the mapped key. The modifiers must match exactly. The initial key 0 matches no
  // key that the tests press.
  bool HandleKeyMapping(int key, Qt::KeyboardModifiers modifiers, bool execute) override {
    const bool mapped = (key == mappedKey && modifiers == mappedModifiers);
    if (mapped) mappingCalls.push_back(execute ? "run" : "ask");
    return mapped;
  }
  // Stored as the distance from F1, so F2 is recorded as 1 and F4 as 3.
  void DoCapturePopup(int key) override { captures.push_back(key - Qt::Key_F1); }
  // Only the direction is kept: false for a step back, true for a step forward.
  void SkipToAdjacentWindow(int delta) override { skips.push_back(delta > 0); }
  void WindowLayoutChanged() override { layoutChanges++; }

  int mappedKey = 0;
  Qt::KeyboardModifiers mappedModifiers = Qt::NoModifier;
  std::vector<std::string> mappingCalls;
  std::vector<int> captures;
  std::vector<bool> skips;
  int layoutChanges = 0;
};

// RunEventLoopPass: returns once the events posted before it have been handled.
void RunEventLoopPass() {
  bool done = false;
  QTimer::singleShot(0, [&] { done = true; });
  // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with its
  // next line.
  ASSERT_TRUE(WaitFor([&] { return done; }));
}

TEST(VexoStandardWindowLifetimeTest, TheTitleCarriesTheServerWhileBothServerLinksAreUp) {
  // A true result ends the test before any application object is made in this process.
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  LifetimeWindow w;
  // Only the server text counts here: no link is set up to that address.
  w.NoteServerText("10.0.0.7:2");
  // Taken while neither link is up, so it is the title without server text from which the cases
  // below build what they expect.
  const std::string plain = w.GetWindowTitleToDisplay().toStdString();
  struct Case {
    bool mixer, project;
    std::string title;
  };
  // All four combinations are tried, since one link alone must not bring the server text out. The
  // loop also goes from both links up to one, so the text has to disappear again.
  const Case cases[] = {{true, true, plain + " (10.0.0.7:2)"},
                        {true, false, plain},
                        {false, true, plain},
                        {false, false, plain}};
  for (const Case& c : cases) {
    w.SetLinkState(kMixerLinkTag, false, c.mixer);
    w.SetLinkState(kProjectServerLinkTag, false, c.project);
    EXPECT_EQ(w.GetWindowTitleToDisplay().toStdString(), c.title) << c.mixer << c.project;
    // The "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as it was set,
    // so it belongs in the expected string.
    EXPECT_EQ(w.windowTitle().toStdString(), "[*]" + c.title + " - VT4");
  }
  // The last case left both links down; they must be up again for the custom title to get the
  // server text behind it.
  w.SetLinkState(kMixerLinkTag, false, true);
  w.SetLinkState(kProjectServerLinkTag, false, true);
  w.SetCustomWindowTitle(QStringLiteral("Stage Left"));
  EXPECT_EQ(w.GetWindowTitleToDisplay().toStdString(), "Stage Left (10.0.0.7:2)");
  EXPECT_NE(w.windowTitle().toStdString().find("Stage Left (10.0.0.7:2)"), std::string::npos);
}

TEST(VexoStandardWindowLifetimeTest, TheModeEntriesFollowTheModeAndALimitedWindowCannotGoFullScreen) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  LifetimeWindow w;
  // The entries are looked up by their text. The ASSERTs stop the test here if one was renamed,
  // before a null pointer is used below.
  QAction* minimize = w.GetMenuAction("Minimize Window");
  QAction* zoom = w.GetMenuAction("Zoom Window");
  QAction* full = w.GetMenuAction("Full Screen Mode");
  ASSERT_NE(minimize, nullptr);
  ASSERT_NE(zoom, nullptr);
  ASSERT_NE(full, nullptr);

  w.SetWindowMode(kWindowModeMaximized);
  // The mode is a set of bits, so the one bit is tested rather than the whole value. The entries
  // are refreshed only after the window reports the mode, as they are to show the mode it is
  // really in.
  ASSERT_TRUE(WaitFor([&] { return (w.GetWindowMode() & kWindowModeMaximized) != 0; }));
  w.UpdateWindowModeMenuItems();
  EXPECT_TRUE(zoom->isChecked());
  EXPECT_FALSE(minimize->isChecked());
  EXPECT_FALSE(full->isChecked());
  EXPECT_TRUE(full->isEnabled());

  w.SetWindowMode(kWindowModeFullScreen);
  ASSERT_TRUE(WaitFor([&] { return (w.GetWindowMode() & kWindowModeFullScreen) != 0; }));
  w.UpdateWindowModeMenuItems();
  EXPECT_TRUE(full->isChecked());
  EXPECT_FALSE(zoom->isChecked());

  w.SetWindowMode(0);
  ASSERT_TRUE(WaitFor([&] { return (w.GetWindowMode() & kWindowModeFullScreen) == 0; }));
  // The maximum size is set after full screen has been left, so the refresh finds a window in
  // normal mode that can't grow to the screen. Without a limit the same entry was enabled above.
  w.setMaximumSize(200, 150);
  w.UpdateWindowModeMenuItems();
  EXPECT_FALSE(full->isChecked());
  EXPECT_FALSE(full->isEnabled());
}

TEST(VexoStandardWindowLifetimeTest, AClickRightAfterActivationOnlyActivatesButTheSizeGripResizes) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  FakeClock clock;
  LifetimeWindow w;
  auto* layout = new QVBoxLayout(w.GetContentArea());
  auto* button = new QPushButton(QStringLiteral("Go"), w.GetContentArea());
  auto* grip = new QSizeGrip(w.GetContentArea());
  layout->addWidget(button);
  layout->addWidget(grip);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { clicks++; });
  w.show();

  // sendEvent runs the application's event filter before the target sees the event. When the press
  // is swallowed, the button never goes down, and the release that follows gives no click.
  auto click = [&](QWidget* target) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  };
  // The deactivation comes first because an activation of an already active window would keep the
  // old time. It sets the time to 0, and the activation then stamps the current fake time.
  auto activate = [&] {
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w, &deactivate);
    EXPECT_EQ(w.GetActivationTime(), 0u);
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activation);
    EXPECT_EQ(w.GetActivationTime(), gNow);
  };

  struct Case {
    korvel::uint64 after;  // microseconds from the activation to the click
    int clicks;
  };
  // The limit of 100000 microseconds is inclusive: a click exactly that long after the activation
  // is still swallowed, and one microsecond later it reaches the button.
  const Case cases[] = {{0, 0}, {100000, 0}, {100001, 1}, {1000000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    activate();
    gNow += c.after;
    clicks = 0;
    click(button);
    EXPECT_EQ(clicks, c.clicks);
    // A second activation while active keeps the first time.
    QEvent again(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &again);
    // The clock was moved by c.after since the activation, so the difference is the activation's
    // time. In the third case the clock reads 5200001, and 5200001 - 100001 gives 5100000.
    EXPECT_EQ(w.GetActivationTime(), gNow - c.after);
  }

  // Right after activation the size grip still gets its press, and other buttons are let pass.
  activate();
  QMouseEvent gripPress(QEvent::MouseButtonPress, QPointF(1, 1), grip->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // The filter is called directly here: true means the event is swallowed, false that it goes on.
  // The same press is used for three targets, so the differing answers come from the target alone.
  EXPECT_FALSE(w.eventFilterFromApp(grip, &gripPress));
  EXPECT_TRUE(w.eventFilterFromApp(button, &gripPress));
  QMouseEvent rightPress(QEvent::MouseButtonPress, QPointF(1, 1),
                         button->mapToGlobal(QPointF(1, 1)), Qt::RightButton, Qt::RightButton,
                         Qt::NoModifier);
  EXPECT_FALSE(w.eventFilterFromApp(button, &rightPress));
  EXPECT_FALSE(w.eventFilterFromApp(&w, &gripPress));
}

TEST(VexoStandardWindowLifetimeTest, KeyMappingsComeFirstThenTheWindowKeysEvenInATextField) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  LifetimeWindow w;
  auto* field = new QLineEdit(w.GetContentArea());
  auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Only the letter carries text, which is what a line edit inserts. The events go straight to
    // the field, so it needs no keyboard focus.
    QKeyEvent e(QEvent::KeyPress, key, modifiers, key == Qt::Key_A ? QStringLiteral("a") : QString());
    QApplication::sendEvent(field, &e);
  };

  press(Qt::Key_F2);
  press(Qt::Key_F4);
  press(Qt::Key_F11);
  press(Qt::Key_F12);
  press(Qt::Key_A);
  // The function keys were sent to the field but ended in the window's hooks, while the letter was
  // left to the field.
  EXPECT_EQ(w.captures, (std::vector<int>{1, 3}));
  EXPECT_EQ(w.skips, (std::vector<bool>{false, true}));
  EXPECT_EQ(field->text().toStdString(), "a");

  // A mapping on F11 takes it before the window does (asked first at the shortcut override
  // that a key press sent by a program brings, then run at the press).
  w.mappedKey = Qt::Key_F11;
  press(Qt::Key_F11);
  // Still the two skips from the first F11 and F12: the mapping has taken this F11.
  EXPECT_EQ(w.skips.size(), 2u);
  EXPECT_EQ(w.mappingCalls, (std::vector<std::string>{"ask", "run"}));

  // A mapped key beats the menu's shortcut; an unmapped one reaches the entry.
  QAction* copy = w.GetMenuAction("Copy");
  ASSERT_NE(copy, nullptr);
  int copies = 0;
  QObject::connect(copy, &QAction::triggered, [&] { copies++; });
  // The mapping is still on F11 here, so Ctrl+C counts as unmapped, triggers the entry and leaves
  // no record in mappingCalls.
  QShortcutEvent shortcut(QKeySequence(QStringLiteral("Ctrl+C")), 0);
  QApplication::sendEvent(copy, &shortcut);
  EXPECT_EQ(copies, 1);
  w.mappedKey = Qt::Key_C;
  w.mappedModifiers = Qt::ControlModifier;
  QShortcutEvent mapped(QKeySequence(QStringLiteral("Ctrl+C")), 0);
  QApplication::sendEvent(copy, &mapped);
  EXPECT_EQ(copies, 1);
  // The shortcut adds one "ask" and no "run": the window only finds out whether the key is mapped
  // and keeps the event from the entry. No key press is sent here that would run the mapping.
  EXPECT_EQ(w.mappingCalls, (std::vector<std::string>{"ask", "run", "ask"}));
}

TEST(VexoStandardWindowLifetimeTest, ManyLayoutRequestsInOnePassGiveOneLayoutChange) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  LifetimeWindow w;
  // Lets layout changes left over from building the window arrive first, so that the count below
  // starts from a quiet window.
  RunEventLoopPass();
  w.layoutChanges = 0;
  auto* a = new QPushButton(w.GetContentArea());
  auto* b = new QPushButton(w.GetContentArea());
  // Each round makes four requests, three by event and one by direct call, and expects one report.
  // The second round shows that a report which has been delivered doesn't block the next one.
  for (int round = 1; round <= 2; round++) {
    for (QObject* o : {static_cast<QObject*>(a), static_cast<QObject*>(b),
                       static_cast<QObject*>(w.GetContentArea())}) {
      QEvent request(QEvent::LayoutRequest);
      QApplication::sendEvent(o, &request);
    }
    w.TriggerWindowLayoutChangedAsync();
    // Nothing has been reported yet: the requests only post the report, which comes with the next
    // event loop pass.
    EXPECT_EQ(w.layoutChanges, round - 1);
    RunEventLoopPass();
    EXPECT_EQ(w.layoutChanges, round);
  }
}

// A virtual desktop that reads what the test sets.
struct FakeDesktop : IVirtualDesktop {
  // The object registers itself for its own lifetime. In the test it is declared after the window
  // and so is destroyed before it, and the window then no longer reads from it.
  FakeDesktop() { SetVirtualDesktopInterface(this); }
  ~FakeDesktop() override { SetVirtualDesktopInterface(nullptr); }
  korvel::int32 ReadDesktop(unsigned long) override { return desktop; }
  korvel::status_t WriteDesktop(unsigned long, korvel::uint32) override { return -1; }
  korvel::int32 desktop = -1;
};

TEST(VexoStandardWindowLifetimeTest, MapAndUnmapFollowTheDesktopAndAMoveAsksForAnUpload) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  LifetimeWindow w;
  // Offscreen there is no desktop to read.
  EXPECT_EQ(w.GetVirtualDesktop(), -1);
  w.X11EventReceived(19);
  EXPECT_EQ(w.GetVirtualDesktop(), -1);

  FakeDesktop desktop;
  (void)w.winId();  // a native window, without showing it (a show asks for an upload)
  struct Step {
    const char* label;
    const char* eventType;
    unsigned char responseType;
    korvel::int32 desktop;
    int stored;
    bool upload;
  };
  // The steps build on each other: each starts with the desktop that the one before stored. A map
  // stores a new desktop without asking for an upload, while an unmap asks for one if the desktop
  // differs, as in the last step with 9 against 5.
  const Step steps[] = {
      {"map", "xcb_generic_event_t", 19, 2, 2, false},
      {"unmap on the same desktop", "xcb_generic_event_t", 18, 2, 2, false},
      {"another event", "xcb_generic_event_t", 12, 5, 2, false},
      {"a sent map", "xcb_generic_event_t", 19 | 0x80, 5, 5, false},
      {"not an xcb event", "windows_generic_MSG", 18, 9, 5, false},
      {"unmap on another desktop", "xcb_generic_event_t", 18, 9, 9, true},
  };
  for (const Step& s : steps) {
    desktop.desktop = s.desktop;
    // The response type is the first byte of an xcb event. Its top bit marks an event sent by
    // another client, so 19 | 0x80 must still count as 19.
    unsigned char event[32] = {s.responseType};
    qintptr result = 0;
    // False leaves the event to Qt, which needs it for its own handling.
    EXPECT_FALSE(w.nativeEvent(QByteArray(s.eventType), event, &result)) << s.label;
    EXPECT_EQ(w.GetVirtualDesktop(), s.stored) << s.label;
    // Nothing in the loop clears the deadline, so the step that sets it has to be the last.
    EXPECT_EQ(w.GetStateUploadDeadline() != 0, s.upload) << s.label;
  }
}

TEST(VexoStandardWindowLifetimeTest, QuitWritesTheDefaultTypeAndAPendingStateAndDeletesTheWindow) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  ASSERT_NE(VexoApplication::CreateVexoApplication(testing::ProgramArguments()), nullptr);
  // Quitting deletes the window, so it lives on the heap. The QPointer turns null at that moment,
  // which is how the test sees the deletion.
  QPointer<LifetimeWindow> w(new LifetimeWindow());
  QPointer<LifetimeWindow> other(new LifetimeWindow());
  w->show();
  other->show();
  // Showing asks for a delayed upload of the window's state.
  ASSERT_NE(w->GetStateUploadDeadline(), 0u);
  korvel::Message saved;
  const std::string stateKey = "wintype_" + std::to_string(kType);
  // The record must be missing now; otherwise the load after the quit could succeed with an older
  // one.
  ASSERT_NE(0, LoadMessageFromRegistry(stateKey.c_str(), saved));

  // Without a host link Quit All quits only this window.
  w->QuitAll();
  // The quit is not carried out within the call but later from the event loop, so the window is
  // not yet quitting here.
  EXPECT_FALSE(w->IsQuitting());
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  ASSERT_EQ(0, LoadMessageFromRegistry(stateKey.c_str(), saved));
  EXPECT_EQ(saved.what, kType);
  korvel::Message type;
  ASSERT_EQ(0, LoadMessageFromRegistry("defaultwintype", type));
  EXPECT_EQ(type.what, kType);
  // Gives a quit that was wrongly passed on to the other window the time to show.
  RunEventLoopPass();
  ASSERT_FALSE(other.isNull());
  EXPECT_FALSE(other->IsQuitting());

  // A second Quit of a quitting window changes nothing; its close is accepted at once.
  EXPECT_EQ(0, other->Quit());
  EXPECT_TRUE(other->IsQuitting());
  EXPECT_EQ(0, other->Quit());
  ASSERT_TRUE(WaitFor([&] { return other.isNull(); }));
}

// A loopback listener that takes one connection and reads nothing until asked.
class SlowPeer {
 public:
  SlowPeer() {
    // Port 0 lets the system choose a free port, which is written to _port.
    _listener = korvel::CreateAcceptingSocket(0, 1, &_port, korvel::Inet_AtoN("127.0.0.1"));
  }
  ~SlowPeer() {
    if (_peer >= 0) korvel::CloseSocket(_peer);
    if (_listener >= 0) korvel::CloseSocket(_listener);
  }
  // A listener that could not be opened gives 0, which the test checks before it connects.
  korvel::uint16 Port() const { return _listener >= 0 ? _port : 0; }
  bool Accepted() {
    // The poll has no timeout, so this can be called again and again from WaitFor without holding
    // up the event loop. After the one connection is taken, it just returns true.
    struct pollfd p = {_listener, POLLIN, 0};
    if (_peer < 0 && poll(&p, 1, 0) > 0) {
      _peer = korvel::Accept(_listener);
      // Without this the read loop in ReadSome would block as soon as it had emptied the socket,
      // and the window in the same thread could send no more.
      if (_peer >= 0) (void)fcntl(_peer, F_SETFL, O_NONBLOCK);
    }
    return _peer >= 0;
  }
  // ReadSome: reads what has arrived; the number of bytes read so far.
  size_t ReadSome() {
    char buf[65536];
    ssize_t n;
    while ((n = read(_peer, buf, sizeof(buf))) > 0) _read += static_cast<size_t>(n);
    return _read;
  }

 private:
  int _listener = -1;
  int _peer = -1;
  korvel::uint16 _port = 0;
  size_t _read = 0;
};

TEST(VexoStandardWindowLifetimeTest, ClosingWithQueuedProjectOutputHidesAtOnceAndDeletesOnceItHasGone) {
  if (testing::RunInOwnProcess()) return;
  ApplicationDeleter deleter;
  VexoApplication* app = VexoApplication::CreateVexoApplication(testing::ProgramArguments());
  ASSERT_NE(app, nullptr);
  SlowPeer peer;
  ASSERT_NE(peer.Port(), 0);
  QPointer<LifetimeWindow> w(new LifetimeWindow());
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  // Only the project link is connected, straight to the peer's port. ConnectTo would start a mixer
  // link as well and work out both ports from the base ports.
  ASSERT_EQ(0, w->GetProjectLink().SetupAsNewConnectSession(app->GetThreadPool(),
                                                            korvel::KORVEL_LOOPBACK_IP,
                                                            peer.Port()));
  ASSERT_TRUE(WaitFor([&] { return peer.Accepted(); }));
  w->SetLinkState(kProjectServerLinkTag, false, true);
  // More than the loopback socket buffers hold while the peer does not read.
  const std::string block(4 * 1024 * 1024, 'x');
  // Eight blocks of 4 MiB make 33554432 bytes.
  for (int i = 0; i < 8; i++) {
    korvel::MessageRef msg = korvel::GetMessageFromPool(1);
    ASSERT_EQ(0, msg()->AddString("data", block.c_str()));
    ASSERT_EQ(0, w->GetProjectLink().SendMessageToSession(msg));
  }

  w->close();
  EXPECT_TRUE(w->isHidden());
  EXPECT_TRUE(w->IsQuitting());
  EXPECT_TRUE(w->IsWaitingForProjectDrain());
  // A window that did not wait for its output would be deleted by now.
  RunEventLoopPass();
  ASSERT_FALSE(w.isNull());

  // The peer takes the output; the drain report ends the window.
  ASSERT_TRUE(WaitFor([&] {
    (void)peer.ReadSome();
    return w.isNull();
  }));
  // Bytes may still lie in the socket after the window has gone, so the peer reads once more. The
  // total is above 33554432 because the messages also carry their headers and field names.
  EXPECT_GT(peer.ReadSome(), 8 * block.size());
}

}  // namespace
}  // namespace vexo
