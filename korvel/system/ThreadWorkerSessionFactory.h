// ThreadWorkerSessionFactory.h: the accepting factory of a MessageTransceiverThread: it makes a
// ThreadWorkerSession for every accepted connection and reports its own attach and detach.
#ifndef KORVEL_SYSTEM_THREADWORKERSESSIONFACTORY_H
#define KORVEL_SYSTEM_THREADWORKERSESSIONFACTORY_H

#include "korvel/reflector/StorageReflectSessionFactory.h"
#include "korvel/system/ThreadWorkerSession.h"

namespace korvel {

// ThreadWorkerSessionFactory: used only by the thread that runs its server's loop (or the owner
// before the start).
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ThreadWorkerSessionFactory : public StorageReflectSessionFactory {
 public:
  ThreadWorkerSessionFactory() = default;
  ~ThreadWorkerSessionFactory() override = default;

  // AttachedToServer: the inherited attach (-1 on failure), then 'mcr6' to every session.
  status_t AttachedToServer() override;
  // AboutToDetachFromServer: 'mcr7' to every session, then the inherited detach.
  void AboutToDetachFromServer() override;
  // CreateSession: CreateThreadWorkerSession with the incoming size limit applied and the
  // accepted flag set; a null reference (logged as out of memory) refuses the connection.
  AbstractReflectSessionRef CreateSession(const String& clientHostIP) override;

  // CreateThreadWorkerSession: a new worker for the client, or a null reference; the default is
  // a plain ThreadWorkerSession.
  virtual ThreadWorkerSessionRef CreateThreadWorkerSession(const String& clientHostIP);

 private:
  void BroadcastEvent(uint32 what);
};

using ThreadWorkerSessionFactoryRef = Ref<ThreadWorkerSessionFactory>;

}  // namespace korvel

#endif
