// TransceiverTestSupport.h: what the transceiver thread tests share: a thread whose listening
// sockets bind 127.0.0.1, and reading its events with a time limit. For test programs only.
#ifndef KORVEL_SYSTEM_TRANSCEIVERTESTSUPPORT_H
#define KORVEL_SYSTEM_TRANSCEIVERTESTSUPPORT_H

#include <poll.h>

#include <string>
#include <vector>

#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/MessageTransceiverThread.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {
namespace testing {

// LoopbackTransceiver: a transceiver thread that serves this computer only, and shuts itself down
// before it is destroyed.
class LoopbackTransceiver : public MessageTransceiverThread {
 public:
  ~LoopbackTransceiver() override { ShutdownInternalThread(true); }
  ReflectServer* CreateReflectServer() override {
    ReflectServer* server = MessageTransceiverThread::CreateReflectServer();
    if (server != nullptr) server->SetAcceptInterfaceAddress(KORVEL_LOOPBACK_IP);
    return server;
  }
};

// TransceiverEvent: one event as GetNextEventFromInternalThread reports it.
struct TransceiverEvent {
  uint32 code = 0;
  MessageRef msg;
  std::string from;
  uint16 port = 0;
};

// NextEvent: the next event within timeoutMs. While the thread runs it sleeps on the owner
// wake-up socket; once it has stopped only what is already queued is read.
inline bool NextEvent(MessageTransceiverThread& t, TransceiverEvent& e, int timeoutMs = 5000) {
  const uint64 deadline = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
  for (;;) {
    uint32 code = 0;
    MessageRef msg;
    String from;
    uint16 port = 0;
    if (t.GetNextEventFromInternalThread(code, &msg, &from, &port) >= 0) {
      e.code = code;
      e.msg = msg;
      e.from = from.Cstr();
      e.port = port;
      return true;
    }
    if (!t.IsInternalThreadRunning() || GetRunTime64() >= deadline) return false;
    pollfd p{t.GetOwnerWakeupSocket(), POLLIN, 0};
    (void)poll(&p, 1, 20);
  }
}

// WaitForEvent: reads events until one of code arrives (stored in e); every event read, that one
// included, is appended to optSeen. False on time-out.
inline bool WaitForEvent(MessageTransceiverThread& t, uint32 code, TransceiverEvent& e,
                         std::vector<TransceiverEvent>* optSeen = nullptr, int timeoutMs = 5000) {
  const uint64 deadline = GetRunTime64() + static_cast<uint64>(timeoutMs) * 1000;
  while (GetRunTime64() < deadline) {
    TransceiverEvent next;
    if (!NextEvent(t, next, timeoutMs)) return false;
    if (optSeen != nullptr) optSeen->push_back(next);
    if (next.code == code) {
      e = next;
      return true;
    }
  }
  return false;
}

// DrainEvents: every event readable within quietMs of the previous one.
inline std::vector<TransceiverEvent> DrainEvents(MessageTransceiverThread& t, int quietMs = 100) {
  std::vector<TransceiverEvent> all;
  TransceiverEvent e;
  while (NextEvent(t, e, quietMs)) all.push_back(e);
  return all;
}

// Codes: the what codes of events, in order.
inline std::vector<uint32> Codes(const std::vector<TransceiverEvent>& events) {
  std::vector<uint32> codes;
  for (const TransceiverEvent& e : events) codes.push_back(e.code);
  return codes;
}

}  // namespace testing
}  // namespace korvel

#endif
