// MessageTransceiverThread.h: a Thread whose internal thread runs a whole ReflectServer, so that
// an owner keeps TCP links and small servers without ever blocking on the network. The owner sends
// command messages ('mcc0'..'mcc9') and reads event messages ('mcr0'..'mcr9'); see
// MessageTransceiverConstants.h for their fields.
#ifndef KORVEL_SYSTEM_MESSAGETRANSCEIVERTHREAD_H
#define KORVEL_SYSTEM_MESSAGETRANSCEIVERTHREAD_H

#include "korvel/message/Message.h"
#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/reflector/AbstractSessionIOPolicy.h"
#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/system/DrainTag.h"
#include "korvel/system/MessageTransceiverConstants.h"
#include "korvel/system/SocketHolder.h"
#include "korvel/system/Thread.h"
#include "korvel/util/String.h"

namespace korvel {

class ReflectServer;
class ThreadSupervisorSession;
class ThreadWorkerSession;
class ThreadWorkerSessionFactory;
using ThreadSupervisorSessionRef = Ref<ThreadSupervisorSession>;
using ThreadWorkerSessionRef = Ref<ThreadWorkerSession>;
using ThreadWorkerSessionFactoryRef = Ref<ThreadWorkerSessionFactory>;

// MessageTransceiverThread: owns its server (made on first need) and, through it, the supervisor
// session that carries the owner's commands out and forwards the sessions' events.
//
// Threads: before StartInternalThread and after the join the owner may act on the server
// directly (AddNewSession, AddNewConnectSession, PutAcceptFactory, RemoveAcceptFactory do so);
// while the thread runs, every change goes through a queued command and the server, its sessions,
// factories and tags belong to the internal thread. Objects handed over inside a command
// (sessions, factories, policies, drain tags, socket holders) must not be used by the owner
// afterwards. The owner's default distribution path is owner-only.
//
// Shared messages: a message handed over (to SendMessageToSessions, or as a storage command
// through SendMessageToInternalThread, which the supervisor handles as its own client's and may
// change in place) is read and flattened on the internal thread; the owner must not change it
// afterwards.
//
// Results: the owner operations report only whether their command was queued (or, before the
// start, whether the server took the object); the outcome arrives as events.
//
// Calling order: construct; optionally PutAcceptFactory, AddNewSession, AddNewConnectSession,
// SetDefaultDistributionPath; StartInternalThread(); commands; on each wake-up (the owner wake-up
// socket) call GetNextEventFromInternalThread until it returns -1; ShutdownInternalThread(true)
// or Reset(); destroy. The destructor releases the server but does not stop the thread.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class MessageTransceiverThread : public Thread {
 public:
  // No server, empty default distribution path.
  MessageTransceiverThread();
  // Cleans the server up and releases it. The thread must have been shut down first.
  ~MessageTransceiverThread() override;

  // StartInternalThread: -1 when already running or when the server cannot be made; otherwise
  // the start of Thread.
  status_t StartInternalThread() override;

  // SendMessageToSessions: queues 'mcc0': msg (shared) goes to the client of every worker whose
  // node matches optDistPath (or the default distribution path; empty means every worker).
  virtual status_t SendMessageToSessions(const MessageRef& msg, const char* optDistPath = nullptr);

  // AddNewSession: attaches session (a null one: CreateDefaultWorkerSession()) on a connected
  // socket, which the server then owns. Running, the socket travels in a SocketHolder and stays
  // the caller's when the command cannot be queued; a negative socket then attaches the session
  // without connection, as it does before the start.
  virtual status_t AddNewSession(
      int socket, const AbstractReflectSessionRef& session = AbstractReflectSessionRef());

  // AddNewConnectSession: a session (null: the default worker) that connects to targetIP:port
  // (host byte order). Address 0 cannot be connected to: -1 before the start, 'mcr4' while
  // running.
  virtual status_t AddNewConnectSession(
      uint32 targetIP, uint16 port,
      const AbstractReflectSessionRef& session = AbstractReflectSessionRef());

  // AddNewConnectSession: the same by host name. Before the start the name is resolved at once
  // (a failed lookup gives -1); while running it is resolved on the internal thread, and a failed
  // lookup arrives as 'mcr4' with an empty "sfrm".
  virtual status_t AddNewConnectSession(
      const String& targetHostName, uint16 port,
      const AbstractReflectSessionRef& session = AbstractReflectSessionRef(),
      bool expandLocalhost = false);

  // PutAcceptFactory: listens on port (0: a free port the system chooses) with factory (null:
  // CreateDefaultSessionFactory()).
  virtual status_t PutAcceptFactory(
      uint16 port, const ReflectSessionFactoryRef& factory = ReflectSessionFactoryRef());

  // RemoveAcceptFactory: stops listening on port. 0 without a server.
  virtual status_t RemoveAcceptFactory(uint16 port);

  // Reset: shuts the thread down, cleans up and releases the server, closes the wake-up sockets
  // and discards every queued command and event; the thread can then be started again.
  virtual void Reset();

  // The factory hooks; each returns a new object or a null reference (out of memory is logged).
  virtual ThreadSupervisorSessionRef CreateSupervisorSession();
  virtual ThreadWorkerSessionRef CreateDefaultWorkerSession();
  virtual ThreadWorkerSessionFactoryRef CreateDefaultSessionFactory();
  // CreateReflectServer: a new server (owned by this thread from then on) or null. The default
  // has no memory allocator.
  virtual ReflectServer* CreateReflectServer();

  // SetDefaultDistributionPath: the path used by commands that carry none. Once the server
  // exists the change is also queued for the supervisor ('mcc4'); -1 (and the path unchanged)
  // when that cannot be queued. The same path again sends nothing.
  status_t SetDefaultDistributionPath(const String& path);
  const String& GetDefaultDistributionPath() const { return _defaultDistributionPath; }

  // SetOutgoingMessageEncoding: queues 'mcc9'; encoding is one of the message stream encodings
  // ('Enc0' plain, 'Enc1'..'Enc9' compressed).
  status_t SetOutgoingMessageEncoding(int32 encoding, const char* optDistPath = nullptr);

  // SetNewInputPolicy, SetNewOutputPolicy: queue 'mcc6' / 'mcc7'; a null policy removes it.
  status_t SetNewInputPolicy(const AbstractSessionIOPolicyRef& policy,
                             const char* optDistPath = nullptr);
  status_t SetNewOutputPolicy(const AbstractSessionIOPolicyRef& policy,
                              const char* optDistPath = nullptr);

  // RemoveSessions: queues 'mcc8', which ends the matching workers.
  status_t RemoveSessions(const char* optDistPath = nullptr);

  // RequestOutputQueuesDrainedNotification: queues 'mcc5'. The owner gets one 'mcr8' (carrying
  // notifyRef as "mssg" when given) once every matching session has written what it had queued
  // when the request arrived, unless the server ends first. optDrainTag: a tag of the caller's
  // own class to use (its reply is set here); on success it belongs to its references, on
  // failure it stays the caller's with its reply cleared and is not destroyed.
  status_t RequestOutputQueuesDrainedNotification(const MessageRef& notifyRef,
                                                  const char* optDistPath = nullptr,
                                                  DrainTag* optDrainTag = nullptr);

  // GetNextEventFromInternalThread: polls for the next event. Clears the given outputs, then
  // stores the event's what code, its "mssg", its first "sfrm" and its "port" (each when asked
  // for and present). Returns the number of events still queued, or -1 when there was none.
  int32 GetNextEventFromInternalThread(uint32& code, MessageRef* optMessage = nullptr,
                                       String* optFromSession = nullptr,
                                       uint16* optFromFactory = nullptr);

  // EnsureServerAllocated: makes the server with the supervisor on the internal wake-up socket
  // when there is none. -1 (with nothing kept) when any step fails.
  status_t EnsureServerAllocated();

  // GetServer: the server, or null. For the owner only while the thread is not running.
  ReflectServer* GetServer() const { return _server; }

 protected:
  // InternalThreadEntry: runs the server's loop, cleans it up, then sends 'mcr9'.
  void InternalThreadEntry() override;

 private:
  status_t SendAddNewSessionMessage(const AbstractReflectSessionRef& session, int socket,
                                    const char* hostName, uint32 ip, uint16 port,
                                    bool expandLocalhost, bool connectByAddress);
  status_t SetNewPolicyAux(uint32 what, const AbstractSessionIOPolicyRef& policy,
                           const char* optDistPath);
  // QueueCommand: adds "path" to cmd when optDistPath is given and queues it; -1 for a null cmd
  // or when either step fails.
  status_t QueueCommand(MessageRef cmd, const char* optDistPath);
  void ReleaseServer();

  ReflectServer* _server;
  String _defaultDistributionPath;
};

}  // namespace korvel

#endif
