// IMessageTransceiverMaster.h: what a QMessageTransceiverHandler gets its thread from and
// registers with: a single QMessageTransceiverThread, or a pool of them.
#ifndef KORVEL_QTSUPPORT_IMESSAGETRANSCEIVERMASTER_H
#define KORVEL_QTSUPPORT_IMESSAGETRANSCEIVERMASTER_H

#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/util/KorvelSupport.h"

namespace korvel {

class QMessageTransceiverThread;
class QMessageTransceiverHandler;

// IMessageTransceiverMaster: used only on the owner's (GUI) thread.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class IMessageTransceiverMaster {
 public:
  virtual ~IMessageTransceiverMaster() = default;

  // ObtainThread: the thread a new handler should use (not owned by the caller), or null.
  virtual QMessageTransceiverThread* ObtainThread() = 0;

  // RegisterHandler: registers handler (not owned) with thread under session's ID, so that the
  // session's events reach it. -1 when it cannot be registered (the handler is then unregistered).
  virtual status_t RegisterHandler(QMessageTransceiverThread& thread,
                                   QMessageTransceiverHandler* handler,
                                   const AbstractReflectSessionRef& session) = 0;

  // UnregisterHandler: the handler leaves thread (ending its session there); with
  // emitEndMessageBatchIfNecessary a handler inside a batch gets its EndMessageBatch.
  virtual void UnregisterHandler(QMessageTransceiverThread& thread,
                                 QMessageTransceiverHandler* handler,
                                 bool emitEndMessageBatchIfNecessary) = 0;
};

}  // namespace korvel

#endif
