// QMessageTransceiverHandler.h: a lightweight QObject that stands for one session inside a
// QMessageTransceiverThread: it receives only its session's events as its own signals and sends
// only to its own session. Many handlers share one thread.
#ifndef KORVEL_QTSUPPORT_QMESSAGETRANSCEIVERHANDLER_H
#define KORVEL_QTSUPPORT_QMESSAGETRANSCEIVERHANDLER_H

#include <QObject>

#include "korvel/message/Message.h"
#include "korvel/qtsupport/IMessageTransceiverMaster.h"
#include "korvel/qtsupport/QMessageTransceiverThread.h"
#include "korvel/reflector/AbstractSessionIOPolicy.h"
#include "korvel/system/DrainTag.h"
#include "korvel/util/String.h"

namespace korvel {

class QMessageTransceiverThreadPool;

// QMessageTransceiverHandler: belongs to the owner's thread. Unregistered after construction,
// after Reset, after a failed setup, and after its thread is reset or destroyed; registered after
// a successful setup. While unregistered every operation returns -1. It is not destroyed from a
// slot connected to its own signal (use deleteLater there).
//
// Calling order: construct; connect its signals; SetupAsNewConnectSession or SetupAsNewSession
// with a pool or a thread; SendMessageToSession as needed; Reset or destruction ends it (and its
// session).
//
// The order of the virtual operations is part of the contract: do not reorder them.
class QMessageTransceiverHandler : public QObject {
  Q_OBJECT

 public:
  explicit QMessageTransceiverHandler(QObject* parent = nullptr, const char* name = nullptr);
  // Reset(false): leaves its thread without an end-of-batch signal.
  ~QMessageTransceiverHandler() override;

  // SetupAsNewSession: Reset(true), then takes a thread from master, registers with it under
  // session's ID (a null session: CreateDefaultWorkerSession) and adds the session on socket.
  // -1 (unregistered) on any failure.
  virtual status_t SetupAsNewSession(
      IMessageTransceiverMaster& master, int socket,
      const AbstractReflectSessionRef& session = AbstractReflectSessionRef());
  // SetupAsNewConnectSession: the same with a session that connects to ip:port.
  virtual status_t SetupAsNewConnectSession(
      IMessageTransceiverMaster& master, uint32 ip, uint16 port,
      const AbstractReflectSessionRef& session = AbstractReflectSessionRef());
  // SetupAsNewConnectSession: the same by host name.
  virtual status_t SetupAsNewConnectSession(
      IMessageTransceiverMaster& master, const String& hostName, uint16 port,
      const AbstractReflectSessionRef& session = AbstractReflectSessionRef(),
      bool expandLocalhost = false);

 public slots:
  // Reset: ends its session in the thread and unregisters; inside a batch it gets its
  // EndMessageBatch only when emitEndMessageBatchIfNecessary. Nothing when unregistered.
  virtual void Reset(bool emitEndMessageBatchIfNecessary = true);

 public:
  // CreateDefaultWorkerSession: the session for a setup without one; the thread's default.
  virtual AbstractReflectSessionRef CreateDefaultWorkerSession(QMessageTransceiverThread& thread);

  // Operations on its own session ("/*/<session ID>"); -1 without a thread.
  status_t SetOutgoingMessageEncoding(int32 encoding);
  status_t SetNewInputPolicy(const AbstractSessionIOPolicyRef& policy);
  status_t SetNewOutputPolicy(const AbstractSessionIOPolicyRef& policy);
  status_t RequestOutputQueueDrainedNotification(const MessageRef& notifyRef,
                                                 DrainTag* optDrainTag = nullptr);

  // HandleIncomingEvent: called by the thread with one event of this handler's session.
  void HandleIncomingEvent(uint32 code, const MessageRef& msg);

  // ClearRegistrationFields: unregistered, without touching the thread.
  void ClearRegistrationFields();

  IMessageTransceiverMaster* GetMaster() const { return _master; }
  QMessageTransceiverThread* GetThread() const { return _thread; }
  int32 GetHandlerID() const { return _handlerID; }
  const String& GetSessionTarget() const { return _sessionTarget; }

 signals:
  void BeginMessageBatch();
  void MessageReceived(const korvel::MessageRef& msg);
  void EndMessageBatch();
  void SessionAttached();
  void SessionConnected();
  void SessionDisconnected();
  void SessionDetached();
  void OutputQueueDrained(const korvel::MessageRef& drainMsg);
  void InternalHandlerEvent(korvel::uint32 code, const korvel::MessageRef& optMsg);

 public slots:
  // SendMessageToSession: msgRef (shared) to its session's client. -1 without a thread.
  korvel::status_t SendMessageToSession(const korvel::MessageRef& msgRef);

 private:
  friend class QMessageTransceiverThread;
  friend class QMessageTransceiverThreadPool;

  // SetupAux: the common steps; add runs the thread's add operation for the session.
  template <typename AddFunc>
  status_t SetupAux(IMessageTransceiverMaster& master, const AbstractReflectSessionRef& session,
                    AddFunc add);

  IMessageTransceiverMaster* _master;
  QMessageTransceiverThread* _thread;
  int32 _handlerID;
  String _sessionTarget;
  QMessageTransceiverHandler* _prevSeen;
  QMessageTransceiverHandler* _nextSeen;
};

}  // namespace korvel

#endif
