// QMessageTransceiverThread.h: the transceiver thread for programs whose owner thread runs a Qt
// event loop: the owner is woken by a posted QEvent instead of a wake-up byte, and each wake-up
// drains every queued event on the owner's thread as Qt signals, for the thread and for the
// per-session handlers registered with it.
#ifndef KORVEL_QTSUPPORT_QMESSAGETRANSCEIVERTHREAD_H
#define KORVEL_QTSUPPORT_QMESSAGETRANSCEIVERTHREAD_H

#include <QEvent>
#include <QMetaType>
#include <QObject>

#include "korvel/message/Message.h"
#include "korvel/qtsupport/IMessageTransceiverMaster.h"
#include "korvel/system/MessageTransceiverThread.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/String.h"

namespace korvel {

class QMessageTransceiverHandler;

// The user event type posted to wake the owner.
constexpr int KORVEL_QMTT_SIGNAL_EVENT_TYPE = 15837;

// QMessageTransceiverThread: belongs to the owner's thread (normally the GUI thread): its
// construction, signals, slots, handler registration and destruction all happen there. The one
// call from the internal thread is SignalOwner, which only allocates and posts an event (run
// under the signal lock of Thread); no lock is held while a signal is emitted.
//
// Batches: all events accumulated at a wake-up are handled in one Qt event, between one pair of
// BeginMessageBatch/EndMessageBatch per thread (when an 'mcr0' came) and per handler (when an
// 'mcr0' of its session came); handlers end in the reverse order of their first message, then
// the thread. Slots may reset handlers, or destroy handlers other than the sender, during a batch.
//
// The destructor shuts the internal thread down and clears the registration of every handler
// still registered (their operations then return -1).
class QMessageTransceiverThread : public QObject,
                                  public MessageTransceiverThread,
                                  public IMessageTransceiverMaster {
  Q_OBJECT

 public:
  // parent: the usual QObject parent (may be null); name: the object name (ASCII) when given.
  explicit QMessageTransceiverThread(QObject* parent = nullptr, const char* name = nullptr);
  ~QMessageTransceiverThread() override;

  // event: the wake-up event runs HandleQueuedIncomingEvents; every other event goes to QObject.
  bool event(QEvent* event) override;

  // SignalOwner: posts the wake-up event to this object (called from the internal thread).
  void SignalOwner() override;

  // The master interface: this thread is its own thread.
  QMessageTransceiverThread* ObtainThread() override;
  status_t RegisterHandler(QMessageTransceiverThread& thread, QMessageTransceiverHandler* handler,
                           const AbstractReflectSessionRef& session) override;
  void UnregisterHandler(QMessageTransceiverThread& thread, QMessageTransceiverHandler* handler,
                         bool emitEndMessageBatchIfNecessary) override;

  // RemoveFromSeenList: unlinks handler from the current batch's list (nothing when it is not
  // in it), emitting its EndMessageBatch when emitEndMessageBatch is true.
  void RemoveFromSeenList(QMessageTransceiverHandler* handler, bool emitEndMessageBatch);

  // GetNumRegisteredHandlers: how many handlers are registered now.
  uint32 GetNumRegisteredHandlers() const { return _handlers.GetNumItems(); }
  // GetRegisteredHandlers: the registered handlers by handler ID, in registration order.
  const Hashtable<uint32, QMessageTransceiverHandler*>& GetRegisteredHandlers() const {
    return _handlers;
  }

 signals:
  void BeginMessageBatch();
  void MessageReceived(const korvel::MessageRef& msg, const korvel::String& sessionID);
  void EndMessageBatch();
  void SessionAccepted(const korvel::String& sessionID, korvel::uint16 port);
  void SessionAttached(const korvel::String& sessionID);
  void SessionConnected(const korvel::String& sessionID);
  void SessionDisconnected(const korvel::String& sessionID);
  void SessionDetached(const korvel::String& sessionID);
  void FactoryAttached(korvel::uint16 port);
  void FactoryDetached(korvel::uint16 port);
  void ServerExited();
  void OutputQueuesDrained(const korvel::MessageRef& ref);
  void InternalThreadEvent(korvel::uint32 code, const korvel::MessageRef& optMsg,
                           const korvel::String& optFromSession, korvel::uint16 optFromFactory);

 public slots:
  // SendMessageToSessions: as the transceiver thread's (queues 'mcc0').
  korvel::status_t SendMessageToSessions(const korvel::MessageRef& msgRef,
                                         const char* optDistPath = nullptr) override;
  // HandleQueuedIncomingEvents: drains every queued event as signals (see the class comment).
  virtual void HandleQueuedIncomingEvents();
  // Reset: ends the current batch list (each handler gets its EndMessageBatch), clears every
  // handler's registration, then the transceiver thread's Reset.
  void Reset() override;

 private:
  // DispatchToHandler: the handler part of one event; sessionID is the event's "sfrm".
  void DispatchToHandler(uint32 code, const MessageRef& msg, const String& sessionID);
  // ClearAllRegistrations: every registered handler's registration is cleared; table emptied.
  void ClearAllRegistrations();

  Hashtable<uint32, QMessageTransceiverHandler*> _handlers;
  QMessageTransceiverHandler* _firstSeenHandler;
  QMessageTransceiverHandler* _lastSeenHandler;
};

}  // namespace korvel

Q_DECLARE_METATYPE(korvel::MessageRef)
Q_DECLARE_METATYPE(korvel::String)

#endif
