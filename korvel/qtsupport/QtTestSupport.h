// QtTestSupport.h: what the Qt transceiver tests share: one QCoreApplication for the whole test
// program (made before the first test, on the main thread, without a display), running the event
// loop until a condition holds, and a thread whose listening sockets bind 127.0.0.1. For test
// programs only.
#ifndef KORVEL_QTSUPPORT_QTTESTSUPPORT_H
#define KORVEL_QTSUPPORT_QTTESTSUPPORT_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <thread>

#include "korvel/qtsupport/QMessageTransceiverThread.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace testing {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "korvel_qtsupport_test";
    static char* argv[] = {name, nullptr};
    _app = new QCoreApplication(argc, argv);
  }
  void TearDown() override {
    delete _app;
    _app = nullptr;
  }

 private:
  QCoreApplication* _app = nullptr;
};

inline ::testing::Environment* const gQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// ProcessEventsUntil: runs the owner's event loop until cond holds; false after timeoutMs.
inline bool ProcessEventsUntil(const std::function<bool()>& cond, int timeoutMs = 5000) {
  const uint64 deadline = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
  while (!cond()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (cond()) break;
    if (GetRunTime64() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// LoopbackQThread: a Qt transceiver thread whose factories listen on 127.0.0.1 only.
class LoopbackQThread : public QMessageTransceiverThread {
 public:
  ReflectServer* CreateReflectServer() override {
    ReflectServer* server = QMessageTransceiverThread::CreateReflectServer();
    if (server != nullptr) server->SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
    return server;
  }
};

}  // namespace testing
}  // namespace korvel

#endif
