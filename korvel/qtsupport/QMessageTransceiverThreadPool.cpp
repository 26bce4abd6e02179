// QMessageTransceiverThreadPool.cpp: handing out threads with room for one more handler.
#include "korvel/qtsupport/QMessageTransceiverThreadPool.h"

#include "korvel/qtsupport/QMessageTransceiverHandler.h"

namespace korvel {

QMessageTransceiverThreadPool::QMessageTransceiverThreadPool(uint32 maxSessionsPerThread)
    : _maxSessionsPerThread(maxSessionsPerThread) {}

// The table holds plain pointers, so its own destruction would neither stop nor delete the
// threads.
QMessageTransceiverThreadPool::~QMessageTransceiverThreadPool() { ShutdownAllThreads(); }

QMessageTransceiverThread* QMessageTransceiverThreadPool::CreateThread() {
  QMessageTransceiverThread* thread = TryNew<QMessageTransceiverThread>(nullptr, nullptr);
  if (thread == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return thread;
}

QMessageTransceiverThread* QMessageTransceiverThreadPool::ObtainThread() {
  QMessageTransceiverThread* const* last = _threads.GetLastKey();
  // Looking at one entry is enough: full threads move to the front and threads with room to the
  // back, so if the last one is full, no thread has room.
  if (last != nullptr && (*last)->GetNumRegisteredHandlers() < _maxSessionsPerThread) {
    return *last;
  }
  QMessageTransceiverThread* thread = CreateThread();
  // The thread is started before it enters the table, so the table holds only started threads. If
  // Put fails, the thread is already running and has to be shut down before the delete below.
  if (thread != nullptr && thread->StartInternalThread() == B_NO_ERROR &&
      _threads.Put(thread, true) == B_NO_ERROR) {
    return thread;
  }
  KORVEL_WARN_OUT_OF_MEMORY;
  if (thread != nullptr) {
    thread->ShutdownInternalThread(true);
    delete thread;
  }
  return nullptr;
}

status_t QMessageTransceiverThreadPool::RegisterHandler(QMessageTransceiverThread& thread,
                                                        QMessageTransceiverHandler* handler,
                                                        const AbstractReflectSessionRef& session) {
  if (thread.RegisterHandler(thread, handler, session) != B_NO_ERROR) return B_ERROR;
  // Set only after the thread has accepted the handler, so a refused handler does not get this
  // pool as its master.
  handler->_master = this;
  // With a maximum of 2, the second registration gives 2 >= 2 and the thread moves to the front,
  // out of ObtainThread's sight.
  if (thread.GetNumRegisteredHandlers() >= _maxSessionsPerThread) {
    (void)_threads.MoveToFront(&thread);
  }
  return B_NO_ERROR;
}

void QMessageTransceiverThreadPool::UnregisterHandler(QMessageTransceiverThread& thread,
                                                      QMessageTransceiverHandler* handler,
                                                      bool emitEndMessageBatchIfNecessary) {
  thread.UnregisterHandler(thread, handler, emitEndMessageBatchIfNecessary);
  if (thread.GetNumRegisteredHandlers() < _maxSessionsPerThread) {
    (void)_threads.MoveToBack(&thread);
  }
}

void QMessageTransceiverThreadPool::ShutdownAllThreads() {
  for (auto it = _threads.GetIterator(); it.HasData();) {
    // The key is copied and both iterator calls are made before the thread is deleted.
    QMessageTransceiverThread* thread = *it.GetNextKey();
    (void)it.GetNextValue();
    thread->ShutdownInternalThread(true);
    delete thread;
  }
  _threads.Clear();
}

}  // namespace korvel
