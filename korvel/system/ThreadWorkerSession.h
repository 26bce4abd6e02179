// ThreadWorkerSession.h: one connection inside a MessageTransceiverThread's server. It passes its
// client's messages to the owner as 'mcr0' events, reports its state changes, and obeys the
// commands the supervisor distributes to it. The application derives its own workers from it.
#ifndef KORVEL_SYSTEM_THREADWORKERSESSION_H
#define KORVEL_SYSTEM_THREADWORKERSESSION_H

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/DrainTag.h"
#include "korvel/util/Queue.h"

namespace korvel {

// ThreadWorkerSession: each event is a pooled message broadcast to every session of the server,
// this one included; the supervisor forwards it to the owner and the workers ignore it. A
// client's messages are never treated as storage commands. Used only by the thread that runs its
// server's loop (or the owner before the start).
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ThreadWorkerSession : public StorageReflectSession {
 public:
  ThreadWorkerSession();
  ~ThreadWorkerSession() override;

  // AttachedToServer: the storage session's attach, then 'mcr1' (only when accepted; the flag is
  // cleared) and 'mcr2'. -1, with no event, when the attach failed.
  status_t AttachedToServer() override;
  // AboutToDetachFromServer: 'mcr5', the drain tags released, then the storage session's detach.
  void AboutToDetachFromServer() override;
  // MessageReceivedFromSession: obeys the distributed commands ('mcc0', 'mcc5' to 'mcc9'),
  // ignores the others and every event; any other message goes to this session's client.
  void MessageReceivedFromSession(AbstractReflectSession& from, const MessageRef& msg,
                                  void* userData) override;
  // ClientConnectionClosed: 'mcr4', the drain tags released, then the inherited result.
  bool ClientConnectionClosed() override;
  // AsyncConnectCompleted: the inherited step, then 'mcr3'.
  void AsyncConnectCompleted() override;
  // DoOutput: the inherited output step; once nothing is left to write, the held drain tags are
  // released.
  int32 DoOutput(uint32 maxBytes) override;
  const char* GetTypeName() const override { return "ThreadWorker"; }
  // MessageReceivedFromGateway: 'mcr0' with the client's message as "mssg".
  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override;

  // The accepted flag: set by the factory for the sessions it makes.
  void SetAccepted(bool accepted) { _accepted = accepted; }
  bool IsAccepted() const { return _accepted; }

 protected:
  // BroadcastEvent: a pooled event of code what (with "mssg" when given) to every session, this
  // one included. Out of memory is logged and nothing is sent.
  void BroadcastEvent(uint32 what, const MessageRef& optMessage = MessageRef(),
                      void* userData = nullptr);

 private:
  Queue<DrainTagRef> _drainNotifiers;
  bool _accepted;
};

using ThreadWorkerSessionRef = Ref<ThreadWorkerSession>;

}  // namespace korvel

#endif
