// WindowsTestSupport.h: for this folder's tests, a standard window that records what the
// process-wide services hand to its hooks and answers them as the test sets. It leaves the
// process's log distribution when made, so that a test's own multiplexer is the only one that
// hands it lines.
#ifndef VEXO_WINDOWS_WINDOWSTESTSUPPORT_H
#define VEXO_WINDOWS_WINDOWSTESTSUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "app/windows/LogCallbackMultiplexer.h"
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"

namespace vexo {
namespace testing {

// ProgramArguments: an argument list of one word, the program.
inline korvel::Queue<korvel::String> ProgramArguments(const char* program = "vantrel") {
  korvel::Queue<korvel::String> args;
  (void)args.AddTail(korvel::String(program));
  return args;
}

class HookRecordingWindow : public VexoStandardWindow {
 public:
  // serverName null: the window answers a null name.
  explicit HookRecordingWindow(bool connected = false, const char* serverName = "")
      : VexoStandardWindow(WindowTypeCode('9'), ProgramArguments(), kAllWindowTypesMask, nullptr,
                           Qt::WindowFlags()),
        connected(connected),
        nullName(serverName == nullptr),
        serverName((serverName != nullptr) ? serverName : "") {
    LogCallbackMultiplexer::GetInstance().RemoveWindow(this);
  }

  bool IsConnectedToProjectServer() const override { return connected; }
  const char* GetProjectServerName() const override {
    return nullName ? nullptr : serverName.c_str();
  }
  void LogLine(long when, int level, const char* text) override {
    lines.push_back(text);
    levels.push_back(level);
    times.push_back(when);
    if (onLogLine) onLogLine(text);
  }
  bool eventFilterFromApp(QObject* object, QEvent* event) override {
    return filter ? filter(object, event) : false;
  }
  void AuxAutomationWatcherEntryUpdated(const korvel::String& path, const korvel::MessageRef& node,
                                        void* tag) override {
    auxPaths.push_back(path.Cstr());
    auxNodes.push_back(node);
    auxTags.push_back(tag);
  }
  int StartCustomUtilityButtonsDrag(QWidget* source) override {
    dragSources.push_back(source);
    return 0;
  }
  korvel::status_t PutCustomUtilityButtonsDragObject(const QMimeData& data) override {
    droppedFormats.push_back(data.formats().join(QLatin1Char(',')).toStdString());
    return putResult;
  }

  bool connected;
  bool nullName;
  std::string serverName;
  std::vector<std::string> lines;
  std::vector<int> levels;
  std::vector<long> times;
  std::function<void(const char*)> onLogLine;
  std::function<bool(QObject*, QEvent*)> filter;
  std::vector<std::string> auxPaths;
  std::vector<korvel::MessageRef> auxNodes;
  std::vector<void*> auxTags;
  std::vector<QWidget*> dragSources;
  std::vector<std::string> droppedFormats;
  korvel::status_t putResult = korvel::B_NO_ERROR;
};

}  // namespace testing
}  // namespace vexo

#endif
