// QMessageTransceiverThreadPool.h: hands out QMessageTransceiverThreads to handlers, starting a
// new thread when the one on offer already serves its maximum number of handlers.
#ifndef KORVEL_QTSUPPORT_QMESSAGETRANSCEIVERTHREADPOOL_H
#define KORVEL_QTSUPPORT_QMESSAGETRANSCEIVERTHREADPOOL_H

#include "korvel/qtsupport/IMessageTransceiverMaster.h"
#include "korvel/qtsupport/QMessageTransceiverThread.h"
#include "korvel/util/Hashtable.h"

namespace korvel {

// QMessageTransceiverThreadPool: owns every thread it started, in a table whose last entry is the
// thread offered next (a full thread moves to the front, one with room again to the back). Used
// only on the owner's thread. A thread whose last handler leaves keeps running until
// ShutdownAllThreads or the pool's destruction; handlers still registered then are unregistered.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class QMessageTransceiverThreadPool : public IMessageTransceiverMaster {
 public:
  // maxSessionsPerThread: how many handlers one thread serves.
  explicit QMessageTransceiverThreadPool(uint32 maxSessionsPerThread);
  // ShutdownAllThreads().
  ~QMessageTransceiverThreadPool() override;

  QMessageTransceiverThreadPool(const QMessageTransceiverThreadPool&) = delete;
  QMessageTransceiverThreadPool& operator=(const QMessageTransceiverThreadPool&) = delete;

  // ObtainThread: the last thread of the table while it has room, else a new started one put at
  // the end. Null (logged as out of memory) when a thread cannot be made or started.
  QMessageTransceiverThread* ObtainThread() override;
  // RegisterHandler: registers with thread and makes this pool the handler's master; a thread
  // that is now full moves to the front of the table.
  status_t RegisterHandler(QMessageTransceiverThread& thread, QMessageTransceiverHandler* handler,
                           const AbstractReflectSessionRef& session) override;
  // UnregisterHandler: unregisters from thread; a thread with room again moves to the back.
  void UnregisterHandler(QMessageTransceiverThread& thread, QMessageTransceiverHandler* handler,
                         bool emitEndMessageBatchIfNecessary) override;

  // CreateThread: a new thread (owned by the pool from then on) or null; the default has no
  // parent and no name.
  virtual QMessageTransceiverThread* CreateThread();

  // ShutdownAllThreads: shuts down and destroys every thread, in table order; empties the table.
  void ShutdownAllThreads();

  uint32 GetMaxSessionsPerThread() const { return _maxSessionsPerThread; }
  uint32 GetNumThreads() const { return _threads.GetNumItems(); }

 private:
  uint32 _maxSessionsPerThread;
  Hashtable<QMessageTransceiverThread*, bool> _threads;
};

}  // namespace korvel

#endif
