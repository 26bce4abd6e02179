// MessageTransceiverThread.cpp: the owner's side of the transceiver thread: the server's creation,
// the commands it queues and the events it reads.
#include "korvel/system/MessageTransceiverThread.h"

#include <cassert>

#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"
#include "korvel/system/ThreadSupervisorSession.h"
#include "korvel/system/ThreadWorkerSession.h"
#include "korvel/system/ThreadWorkerSessionFactory.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

MessageTransceiverThread::MessageTransceiverThread() : _server(nullptr) {}

MessageTransceiverThread::~MessageTransceiverThread() {
  // The assert vanishes when NDEBUG is defined, so the caller has to keep this order itself:
  // ReleaseServer deletes the server that a running internal thread would still be using.
  assert(!IsInternalThreadRunning() &&
         "a MessageTransceiverThread was destroyed before ShutdownInternalThread(true)");
  ReleaseServer();
}

// Nulling the pointer lets the destructor follow Reset without a second delete. After a normal run
// InternalThreadEntry has already called Cleanup, so Cleanup must tolerate being called again
// here.
void MessageTransceiverThread::ReleaseServer() {
  if (_server == nullptr) return;
  _server->Cleanup();
  delete _server;
  _server = nullptr;
}

ReflectServer* MessageTransceiverThread::CreateReflectServer() {
  ReflectServer* server = TryNew<ReflectServer>(nullptr);
  if (server == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return server;
}

ThreadSupervisorSessionRef MessageTransceiverThread::CreateSupervisorSession() {
  ThreadSupervisorSession* session = TryNew<ThreadSupervisorSession>();
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return ThreadSupervisorSessionRef(session);
}

ThreadWorkerSessionRef MessageTransceiverThread::CreateDefaultWorkerSession() {
  ThreadWorkerSession* session = TryNew<ThreadWorkerSession>();
  if (session == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return ThreadWorkerSessionRef(session);
}

ThreadWorkerSessionFactoryRef MessageTransceiverThread::CreateDefaultSessionFactory() {
  ThreadWorkerSessionFactory* factory = TryNew<ThreadWorkerSessionFactory>();
  if (factory == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return ThreadWorkerSessionFactoryRef(factory);
}

// _server is set only once the supervisor is attached, so the rest of the class can take a
// non-null _server to mean that it has one. A failure before that undoes what was built and leaves
// _server null, so a later call starts afresh.
status_t MessageTransceiverThread::EnsureServerAllocated() {
  if (_server != nullptr) return B_NO_ERROR;
  ReflectServer* server = CreateReflectServer();
  if (server == nullptr) return B_ERROR;
  server->SetLoggingEnabled(false);

  const int sock = GetInternalThreadWakeupSocket();
  if (sock < 0) {
    delete server;
    return B_ERROR;
  }
  ThreadSupervisorSessionRef supervisor = CreateSupervisorSession();
  if (supervisor.IsValid()) {
    // Both are set before the attach, so the supervisor already has its thread and path when the
    // server takes it in. Later path changes reach it through 'mcc4'.
    supervisor->SetThread(this);
    supervisor->SetDefaultDistributionPath(_defaultDistributionPath);
    if (server->AddNewSession(supervisor, sock) == B_NO_ERROR) {
      // The supervisor's data stream owns the internal-side socket now.
      SetOkayToCloseInternalThreadWakeupSocket(false);
      _server = server;
      return B_NO_ERROR;
    }
    // A stream made for the socket before the attach failed closes it when released; closing it
    // here too could close a descriptor that meanwhile belongs to someone else.
    const AbstractMessageIOGatewayRef& gateway = supervisor->GetGateway();
    if (gateway.IsValid() && gateway->GetDataIO().IsValid()) {
      SetOkayToCloseInternalThreadWakeupSocket(false);
    }
  }
  // Our reference goes before the sockets are closed, so a stream that owns the internal-side
  // socket can be released with the session.
  supervisor.Reset();
  CloseSockets();
  server->Cleanup();
  delete server;
  return B_ERROR;
}

status_t MessageTransceiverThread::StartInternalThread() {
  if (IsInternalThreadRunning()) return B_ERROR;
  if (EnsureServerAllocated() != B_NO_ERROR) return B_ERROR;
  // If this start fails the server is kept, along with what was added to it, and a retry reuses
  // it.
  return Thread::StartInternalThread();
}

void MessageTransceiverThread::InternalThreadEntry() {
  if (_server != nullptr) {
    (void)_server->ServerProcessLoop();
    // Cleaned up on the internal thread, to which the sessions, factories and tags belong while it
    // runs. The server object itself stays until the owner calls ReleaseServer.
    _server->Cleanup();
  }
  // Made after Cleanup, so events that Cleanup queues come ahead of 'mcr9'. If no message can be
  // had, the thread ends without sending it, so the owner cannot count on 'mcr9' alone to learn of
  // the end.
  MessageRef exited = GetMessageFromPool(MTT_EVENT_SERVER_EXITED);
  if (!exited.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  (void)SendMessageToOwner(exited);
}

// Null and empty paths differ: null adds no "path", so the default distribution path applies,
// while an empty string is added as a path of its own. The null check on cmd lets RemoveSessions
// pass on the pool's result unchecked.
status_t MessageTransceiverThread::QueueCommand(MessageRef cmd, const char* optDistPath) {
  if (!cmd.IsValid()) return B_ERROR;
  if (optDistPath != nullptr && cmd->AddString(MTT_NAME_PATH, optDistPath) != B_NO_ERROR) {
    return B_ERROR;
  }
  return SendMessageToInternalThreadAndRelease(cmd);
}

status_t MessageTransceiverThread::SendMessageToSessions(const MessageRef& msg,
                                                         const char* optDistPath) {
  MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SEND_USER_MESSAGE);
  if (!cmd.IsValid() || cmd->AddMessage(MTT_NAME_MESSAGE, msg) != B_NO_ERROR) return B_ERROR;
  return QueueCommand(cmd, optDistPath);
}

// Optional fields are left out at their default: socket 7 alone gives "sess" and "sock", a host
// with port 80 gives "sess", "host" and "port". The first failure clears ok, which skips the
// remaining steps and leads to the single failure exit.
status_t MessageTransceiverThread::SendAddNewSessionMessage(
    const AbstractReflectSessionRef& session, int socket, const char* hostName, uint32 ip,
    uint16 port, bool expandLocalhost, bool connectByAddress) {
  MessageRef cmd = GetMessageFromPool(MTT_COMMAND_ADD_NEW_SESSION);
  SocketHolderRef holder;
  if (socket >= 0) holder.SetRef(TryNew<SocketHolder>(socket));
  // A socket without a holder counts as a failure, since a command without "sock" would attach the
  // session with no connection.
  bool ok = session.IsValid() && cmd.IsValid() && (socket < 0 || holder.IsValid());
  ok = ok && cmd->AddTag(MTT_NAME_SESSION, session.GetRefCountableRef()) == B_NO_ERROR;
  if (ok && hostName != nullptr) ok = (cmd->AddString(MTT_NAME_HOSTNAME, hostName) == B_NO_ERROR);
  // A connect to address 0 still carries "addr", so that the supervisor reports it as a connect
  // that could not start instead of attaching a session without connection.
  if (ok && (ip != 0 || connectByAddress)) {
    // The cast keeps the bits: 0xC0A80001 is stored as -1062731775, and a cast back to uint32
    // restores it. Ports go the same way, 50000 as -15536.
    ok = (cmd->AddInt32(MTT_NAME_IP_ADDRESS, static_cast<int32>(ip)) == B_NO_ERROR);
  }
  if (ok && port != 0) ok = (cmd->AddInt16(MTT_NAME_PORT, static_cast<int16>(port)) == B_NO_ERROR);
  if (ok && expandLocalhost) ok = (cmd->AddBool(MTT_NAME_EXPAND_LOCALHOST, true) == B_NO_ERROR);
  if (ok && holder.IsValid()) {
    ok = (cmd->AddTag(MTT_NAME_SOCKET, holder.GetRefCountableRef()) == B_NO_ERROR);
  }
  if (ok && SendMessageToInternalThreadAndRelease(cmd) == B_NO_ERROR) return B_NO_ERROR;
  // Not queued: the caller keeps its socket.
  if (holder.IsValid()) (void)holder->ReleaseSocket();
  return B_ERROR;
}

status_t MessageTransceiverThread::AddNewSession(int socket,
                                                 const AbstractReflectSessionRef& optSession) {
  // Makes the server on the first call. While the thread runs, StartInternalThread has already
  // made it, so this returns at once and never replaces it under the internal thread.
  if (EnsureServerAllocated() != B_NO_ERROR) return B_ERROR;
  AbstractReflectSessionRef session = optSession;
  if (!session.IsValid()) session = CreateDefaultWorkerSession();
  if (!session.IsValid()) return B_ERROR;
  if (IsInternalThreadRunning()) {
    return SendAddNewSessionMessage(session, socket, nullptr, 0, 0, false, false);
  }
  return _server->AddNewSession(session, socket);
}

status_t MessageTransceiverThread::AddNewConnectSession(
    uint32 targetIP, uint16 port, const AbstractReflectSessionRef& optSession) {
  if (EnsureServerAllocated() != B_NO_ERROR) return B_ERROR;
  AbstractReflectSessionRef session = optSession;
  if (!session.IsValid()) session = CreateDefaultWorkerSession();
  if (!session.IsValid()) return B_ERROR;
  if (IsInternalThreadRunning()) {
    return SendAddNewSessionMessage(session, -1, nullptr, targetIP, port, false, true);
  }
  // Tested only on the direct route: while running, address 0 is sent on and the failure comes
  // back as an event.
  if (targetIP == 0) return B_ERROR;
  return _server->AddNewConnectSession(session, targetIP, port);
}

status_t MessageTransceiverThread::AddNewConnectSession(const String& targetHostName, uint16 port,
                                                        const AbstractReflectSessionRef& optSession,
                                                        bool expandLocalhost) {
  if (EnsureServerAllocated() != B_NO_ERROR) return B_ERROR;
  AbstractReflectSessionRef session = optSession;
  if (!session.IsValid()) session = CreateDefaultWorkerSession();
  if (!session.IsValid()) return B_ERROR;
  if (IsInternalThreadRunning()) {
    // The name travels unresolved, so the lookup does not hold up the owner; ip 0 with
    // connectByAddress false keeps "addr" out of the command.
    return SendAddNewSessionMessage(session, -1, targetHostName.Cstr(), 0, port, expandLocalhost,
                                    false);
  }
  const uint32 ip = GetHostByName(targetHostName.Cstr(), expandLocalhost);
  if (ip == 0) return B_ERROR;
  return _server->AddNewConnectSession(session, ip, port);
}

status_t MessageTransceiverThread::PutAcceptFactory(uint16 port,
                                                    const ReflectSessionFactoryRef& optFactory) {
  if (EnsureServerAllocated() != B_NO_ERROR) return B_ERROR;
  ReflectSessionFactoryRef factory = optFactory;
  if (!factory.IsValid()) factory = CreateDefaultSessionFactory();
  if (!factory.IsValid()) return B_ERROR;
  if (IsInternalThreadRunning()) {
    MessageRef cmd = GetMessageFromPool(MTT_COMMAND_PUT_ACCEPT_FACTORY);
    // Unlike in SendAddNewSessionMessage, "port" is added even when 0, because here 0 asks for a
    // free port.
    if (!cmd.IsValid() || cmd->AddInt16(MTT_NAME_PORT, static_cast<int16>(port)) != B_NO_ERROR ||
        cmd->AddTag(MTT_NAME_FACTORY, factory.GetRefCountableRef()) != B_NO_ERROR) {
      return B_ERROR;
    }
    return SendMessageToInternalThreadAndRelease(cmd);
  }
  return _server->PutAcceptFactory(port, factory);
}

status_t MessageTransceiverThread::RemoveAcceptFactory(uint16 port) {
  // Without a server nothing can be listening, so this succeeds without making one.
  if (_server == nullptr) return B_NO_ERROR;
  if (IsInternalThreadRunning()) {
    MessageRef cmd = GetMessageFromPool(MTT_COMMAND_REMOVE_ACCEPT_FACTORY);
    if (!cmd.IsValid() || cmd->AddInt16(MTT_NAME_PORT, static_cast<int16>(port)) != B_NO_ERROR) {
      return B_ERROR;
    }
    return SendMessageToInternalThreadAndRelease(cmd);
  }
  return _server->RemoveAcceptFactory(port);
}

status_t MessageTransceiverThread::SetDefaultDistributionPath(const String& path) {
  if (path == _defaultDistributionPath) return B_NO_ERROR;
  // Queued also before the start once the supervisor exists, so that its copy follows.
  if (_server != nullptr) {
    MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_DEFAULT_PATH);
    if (!cmd.IsValid() || cmd->AddString(MTT_NAME_PATH, path) != B_NO_ERROR ||
        SendMessageToInternalThreadAndRelease(cmd) != B_NO_ERROR) {
      return B_ERROR;
    }
  }
  // Stored only after the command is queued. Stored earlier, a failed send would leave this copy
  // equal to path, and a retry would return B_NO_ERROR at the first test without telling the
  // supervisor. With no server yet, EnsureServerAllocated passes this copy on later.
  _defaultDistributionPath = path;
  return B_NO_ERROR;
}

status_t MessageTransceiverThread::SetOutgoingMessageEncoding(int32 encoding,
                                                              const char* optDistPath) {
  MessageRef cmd = GetMessageFromPool(MTT_COMMAND_SET_OUTGOING_ENCODING);
  if (!cmd.IsValid() || cmd->AddInt32(MTT_NAME_ENCODING, encoding) != B_NO_ERROR) return B_ERROR;
  return QueueCommand(cmd, optDistPath);
}

status_t MessageTransceiverThread::SetNewPolicyAux(uint32 what,
                                                   const AbstractSessionIOPolicyRef& policy,
                                                   const char* optDistPath) {
  MessageRef cmd = GetMessageFromPool(what);
  if (!cmd.IsValid()) return B_ERROR;
  // A null policy sends the command without "ptag", and that absence is what asks for removal.
  if (policy.IsValid() &&
      cmd->AddTag(MTT_NAME_POLICY_TAG, policy.GetRefCountableRef()) != B_NO_ERROR) {
    return B_ERROR;
  }
  return QueueCommand(cmd, optDistPath);
}

status_t MessageTransceiverThread::SetNewInputPolicy(const AbstractSessionIOPolicyRef& policy,
                                                     const char* optDistPath) {
  return SetNewPolicyAux(MTT_COMMAND_SET_INPUT_POLICY, policy, optDistPath);
}

status_t MessageTransceiverThread::SetNewOutputPolicy(const AbstractSessionIOPolicyRef& policy,
                                                      const char* optDistPath) {
  return SetNewPolicyAux(MTT_COMMAND_SET_OUTPUT_POLICY, policy, optDistPath);
}

status_t MessageTransceiverThread::RemoveSessions(const char* optDistPath) {
  return QueueCommand(GetMessageFromPool(MTT_COMMAND_REMOVE_SESSIONS), optDistPath);
}

status_t MessageTransceiverThread::RequestOutputQueuesDrainedNotification(
    const MessageRef& notifyRef, const char* optDistPath, DrainTag* optDrainTag) {
  MessageRef cmd = GetMessageFromPool(MTT_COMMAND_NOTIFY_ON_OUTPUT_DRAIN);
  MessageRef reply = GetMessageFromPool(MTT_EVENT_OUTPUT_QUEUES_DRAINED);
  if (!cmd.IsValid() || !reply.IsValid()) return B_ERROR;
  if (notifyRef.IsValid() && reply->AddMessage(MTT_NAME_MESSAGE, notifyRef) != B_NO_ERROR) {
    return B_ERROR;
  }
  DrainTag* tag = (optDrainTag != nullptr) ? optDrainTag : TryNew<DrainTag>();
  if (tag == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // One count of our own while the command is built, so that a failure cannot destroy a
  // caller's tag that nobody else counts; it is given up before the command is queued, because
  // the tag must end on the internal thread, where its supervisor lives.
  tag->IncrementRefCount();
  tag->SetReplyMessage(reply);
  reply.Reset();
  const bool built =
      (optDistPath == nullptr || cmd->AddString(MTT_NAME_PATH, optDistPath) == B_NO_ERROR) &&
      cmd->AddTag(MTT_NAME_DRAIN_TAG, RefCountableRef(tag)) == B_NO_ERROR;
  // Counts for a tag made here: 1 of our own, 2 once the command holds it, 1 after our decrement.
  // Once the command is queued the internal thread may release the tag at any moment, so it is not
  // touched after a success.
  if (built) {
    (void)tag->DecrementRefCount();  // the command holds a count, so this is never the last
    if (SendMessageToInternalThreadAndRelease(cmd) == B_NO_ERROR) return B_NO_ERROR;
    // Takes our count back, which relies on cmd still holding its reference after the failed send.
    tag->IncrementRefCount();
  }
  // Cleared first, so a tag that ends here carries no event for a request that was never queued.
  tag->SetReplyMessage(MessageRef());
  cmd.Reset();
  // With cmd gone, our count is the last one on a tag made here, which is then deleted. A caller's
  // tag is left alone even when its count reaches 0.
  if (tag->DecrementRefCount() && optDrainTag == nullptr) delete tag;
  return B_ERROR;
}

int32 MessageTransceiverThread::GetNextEventFromInternalThread(uint32& code, MessageRef* optMessage,
                                                               String* optFromSession,
                                                               uint16* optFromFactory) {
  // Cleared before the poll, so after -1 they hold nothing from an earlier event; code keeps its
  // old value then.
  if (optMessage != nullptr) optMessage->Reset();
  if (optFromSession != nullptr) optFromSession->SetCstr("");
  if (optFromFactory != nullptr) *optFromFactory = 0;

  MessageRef event;
  // With three events queued and none arriving meanwhile, the calls return 2, 1, 0 and then -1, so
  // 0 still means that an event was delivered.
  const int32 numLeft = GetNextReplyFromInternalThread(event, 0);
  if (numLeft < 0) return numLeft;
  if (!event.IsValid()) return -1;
  code = event->what;
  if (optMessage != nullptr) (void)event->FindMessage(MTT_NAME_MESSAGE, *optMessage);
  if (optFromSession != nullptr) (void)event->FindString(MTT_NAME_FROM_SESSION, *optFromSession);
  if (optFromFactory != nullptr) {
    int16 port;
    if (event->FindInt16(MTT_NAME_PORT, port) == B_NO_ERROR) {
      *optFromFactory = static_cast<uint16>(port);
    }
  }
  return numLeft;
}

void MessageTransceiverThread::Reset() {
  // The join comes first, as only then may the owner touch the server. _defaultDistributionPath is
  // not cleared, so the next supervisor gets it again.
  ShutdownInternalThread(true);
  ReleaseServer();
  // The pair goes too (also when the thread never ran), so a new start makes a fresh one.
  CloseSockets();
  {
    // The queues are emptied last, so that 'mcr9' from the ending thread and events queued during
    // ReleaseServer go too and cannot be taken for news of the next run.
    Queue<MessageRef>& commands = LockAndReturnMessageQueue();
    commands.Clear();
    (void)UnlockMessageQueue();
  }
  {
    Queue<MessageRef>& events = LockAndReturnReplyQueue();
    events.Clear();
    (void)UnlockReplyQueue();
  }
}

}  // namespace korvel
