// ThreadLogTestSupport.h: for tests of lines logged on the console's I/O threads: a link session
// that runs a hook on its I/O thread once its connection completes, and a recorder of the thread
// log events that reach any object of the application.
#ifndef VEXO_QTSUPPORT_THREADLOGTESTSUPPORT_H
#define VEXO_QTSUPPORT_THREADLOGTESTSUPPORT_H

#include <QEvent>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "app/qtsupport/VexoMessageTransceiverThread.h"

namespace vexo {
namespace testing {

class ConnectHookSession : public InstrumentedThreadWorkerSession {
 public:
  // onConnected runs on the I/O thread; set it before the link starts.
  ConnectHookSession(const LinkTransferStateRef& state, std::function<void()> onConnected)
      : InstrumentedThreadWorkerSession(state, nullptr), _onConnected(std::move(onConnected)) {}
  void AsyncConnectCompleted() override {
    InstrumentedThreadWorkerSession::AsyncConnectCompleted();
    if (_onConnected) _onConnected();
  }

 private:
  const std::function<void()> _onConnected;
};

// Installed as an event filter of the application object, it sees every event of every object.
class ThreadLogEventRecorder : public QObject {
 public:
  std::vector<std::string> texts;
  std::vector<QObject*> receivers;
  long when = 0;
  int level = -1;

 protected:
  bool eventFilter(QObject* to, QEvent* e) override {
    if (e->type() == static_cast<QEvent::Type>(kThreadLogEventType)) {
      auto* log = static_cast<ThreadLogEvent*>(e);
      texts.push_back(log->text.Cstr());
      receivers.push_back(to);
      when = log->when;
      level = log->level;
    }
    return false;
  }
};

}  // namespace testing
}  // namespace vexo

#endif
