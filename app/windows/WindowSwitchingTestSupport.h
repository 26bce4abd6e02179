// WindowSwitchingTestSupport.h: for this folder's archive and switching tests, a console window
// that records the messages that reach it as host messages and reports the capture IDs the test
// sets, the factory classes that make such windows for a few types, and look-ups of the
// process's windows by type.
#ifndef VEXO_WINDOWS_WINDOWSWITCHINGTESTSUPPORT_H
#define VEXO_WINDOWS_WINDOWSWITCHINGTESTSUPPORT_H

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "app/qtsupport/OwnProcessTestSupport.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowFactory.h"
#include "app/windows/WindowLinksTestSupport.h"
#include "app/windows/WindowsTestSupport.h"

namespace vexo {
namespace testing {

// ConsoleArguments: an argument list whose only word is the built console.
inline korvel::Queue<korvel::String> ConsoleArguments() {
  return ProgramArguments(VANTREL_EXECUTABLE);
}

class RecordingWindow : public VexoStandardWindow {
 public:
  RecordingWindow(uint32 type, const korvel::Queue<korvel::String>& args, uint32 mask)
      : VexoStandardWindow(type, args, mask, nullptr, Qt::WindowFlags()) {}
  void MessageReceivedFromHost(korvel::MessageRef msg) override {
    if (msg.IsValid()) received.push_back(msg);
    VexoStandardWindow::MessageReceivedFromHost(msg);
  }
  void GetCurrentCaptureIDs(int32& player, int32& cueList, int32& cue) const override {
    if (!hasCaptureIDs) return;
    player = 3;
    cueList = 7;
    cue = 11;
  }
  // Received: how many messages of what have arrived as host messages.
  int Received(uint32 what) const {
    int n = 0;
    for (const korvel::MessageRef& m : received) n += (m()->what == what) ? 1 : 0;
    return n;
  }
  using VexoStandardWindow::NoteServerText;
  using VexoStandardWindow::SetLinkState;
  using VexoStandardWindow::SetReconnectAttempts;

  std::vector<korvel::MessageRef> received;
  bool hasCaptureIDs = false;
};

template <uint32 kType>
VexoStandardWindow* CreateRecordingWindow(const korvel::Queue<korvel::String>& args, uint32 mask) {
  return new RecordingWindow(kType, args, mask);
}

// ScopedRecordingTypes: the factory makes RecordingWindows of these types for the scope.
struct ScopedRecordingTypes {
  ScopedRecordingTypes(std::initializer_list<std::pair<uint32, VexoWindowCreator>> types) {
    for (const auto& t : types) {
      (void)SetVexoWindowCreator(t.first, t.second);
      codes.push_back(t.first);
    }
  }
  ~ScopedRecordingTypes() {
    for (uint32 code : codes) (void)SetVexoWindowCreator(code, nullptr);
  }
  std::vector<uint32> codes;
};

// NoHostSetup: a home of the test's own for the registry, and no host daemon.
struct NoHostSetup : HostSetup {
  NoHostSetup() : HostSetup(false) { VexoStandardWindow::SetHostDaemonAccess(nullptr, nullptr); }
};

// RecordingWindowsOfType: the process's recording windows of type that are not quitting.
inline std::vector<RecordingWindow*> RecordingWindowsOfType(uint32 type) {
  std::vector<RecordingWindow*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    RecordingWindow* r = dynamic_cast<RecordingWindow*>(w);
    if (r != nullptr && r->TypeCode() == type && !r->IsQuitting()) found.push_back(r);
  }
  return found;
}

// RunEventLoopPass: returns once the events posted before it have been handled.
inline bool RunEventLoopPass() {
  bool done = false;
  QTimer::singleShot(0, [&] { done = true; });
  return WaitFor([&] { return done; });
}

// NewRecordingWindow: a factory-made window of type, which must be a recording type.
inline RecordingWindow* NewRecordingWindow(uint32 type) {
  return dynamic_cast<RecordingWindow*>(
      CreateVexoWindow(ConsoleArguments(), type, kAllWindowTypesMask));
}

// AllOnHost: every window's host link is up (asked for again on each call) and each window's
// table holds all the others.
inline bool AllOnHost(const std::vector<VexoStandardWindow*>& windows) {
  bool all = true;
  for (VexoStandardWindow* w : windows) {
    w->ScheduleUpdateWindowStatus();
    all = all && w->IsLinkConnected(kHostDaemonLinkTag) && w->GetWindowID() >= 0 &&
          w->GetOtherWindows().GetNumItems() == windows.size() - 1;
  }
  return all;
}

// SaveWindowsScreenshot: the windows side by side in "layout-screenshots" under the test's build
// folder.
inline void SaveWindowsScreenshot(const std::vector<VexoStandardWindow*>& windows, const QString& name) {
  int width = 0;
  int height = 0;
  for (VexoStandardWindow* w : windows) {
    width += w->width() + 10;
    height = std::max(height, w->height());
  }
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  QPainter painter(&image);
  int x = 0;
  for (VexoStandardWindow* w : windows) {
    painter.drawPixmap(x, 0, w->grab());
    x += w->width() + 10;
  }
  painter.end();
  ASSERT_TRUE(QDir().mkpath(QStringLiteral("layout-screenshots")));
  ASSERT_TRUE(image.save(QStringLiteral("layout-screenshots/") + name));
}

}  // namespace testing
}  // namespace vexo

#endif
