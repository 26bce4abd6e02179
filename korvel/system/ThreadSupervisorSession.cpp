// ThreadSupervisorSession.cpp: carrying out the owner's commands inside the transceiver thread's
// server and forwarding events to the owner.
#include "korvel/system/ThreadSupervisorSession.h"

#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"
#include "korvel/system/MessageTransceiverConstants.h"
#include "korvel/system/MessageTransceiverThread.h"
#include "korvel/system/SignalMessageIOGateway.h"
#include "korvel/system/SocketHolder.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

ThreadSupervisorSession::ThreadSupervisorSession() : _thread(nullptr) {}

// AboutToDetachFromServer clears the same table, so this loop finds entries only if requests were
// registered with no detach after them.
ThreadSupervisorSession::~ThreadSupervisorSession() {
  // A tag that outlives this session must not call back into it.
  for (auto it = _drainTags.GetIterator(); it.HasData();) {
    DrainTag* tag = *it.GetNextKey();
    (void)it.GetNextValue();
    tag->SetNotify(nullptr);
  }
}

AbstractMessageIOGatewayRef ThreadSupervisorSession::CreateGateway() {
  SignalMessageIOGateway* gateway = TryNew<SignalMessageIOGateway>(MessageRef());
  if (gateway == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return AbstractMessageIOGatewayRef();
  }
  return AbstractMessageIOGatewayRef(gateway);
}

void ThreadSupervisorSession::MessageReceivedFromGateway(const MessageRef& /*msg*/,
                                                         void* /*userData*/) {
  if (_thread == nullptr) return;
  // The owner's side signals only when the queue goes from empty to non-empty, so one wake-up can
  // stand for many commands. Leaving the loop with commands still queued would strand them,
  // because later sends to a non-empty queue signal nothing.
  for (;;) {
    MessageRef next;
    // A wake-up time of 0 polls, so the server's loop is not held up here. With three commands
    // queued the calls return 2, 1, 0 and then -1; 0 still delivers a message, and only a negative
    // value means that none came.
    const int32 numLeft = _thread->WaitForNextMessageFromOwner(next, 0);
    if (numLeft < 0) return;
    // The null message has to be caught here, because the status of MessageReceivedFromOwner is
    // ignored below. Commands queued behind it are not taken by this call.
    if (!next.IsValid()) {
      EndServer();
      return;
    }
    (void)MessageReceivedFromOwner(next, static_cast<uint32>(numLeft));
  }
}

status_t ThreadSupervisorSession::MessageReceivedFromOwner(const MessageRef& msgRef,
                                                           uint32 /*numLeft*/) {
  const Message* msg = msgRef.GetItemPointer();
  if (msg == nullptr) return B_ERROR;
  switch (msg->what) {
    case MTT_COMMAND_SEND_USER_MESSAGE:
    case MTT_COMMAND_SET_INPUT_POLICY:
    case MTT_COMMAND_SET_OUTPUT_POLICY:
    case MTT_COMMAND_REMOVE_SESSIONS:
    case MTT_COMMAND_SET_OUTGOING_ENCODING:
      // These commands are not interpreted here: the message is passed on unchanged, and the
      // sessions that receive it act on it.
      DistributeMessageToWorkers(msgRef);
      break;

    case MTT_COMMAND_ADD_NEW_SESSION:
      HandleAddNewSession(*msg);
      break;

    case MTT_COMMAND_PUT_ACCEPT_FACTORY: {
      RefCountableRef tag;
      ReflectSessionFactoryRef factory;
      if (msg->FindTag(MTT_NAME_FACTORY, tag) == B_NO_ERROR &&
          factory.SetFromGeneric(tag) == B_NO_ERROR && factory.IsValid()) {
        // Ports travel as int16 and are cast back to uint16, so 40000 is stored as -25536 and
        // comes out as 40000 again. Without the field the factory is put on port 0.
        int16 port = 0;
        (void)msg->FindInt16(MTT_NAME_PORT, port);
        (void)PutAcceptFactory(static_cast<uint16>(port), factory);
      } else {
        LogTime(LOG_LEVEL_ERROR, "ThreadSupervisorSession:  Couldn't get ReflectSessionFactory!\n");
      }
      break;
    }

    case MTT_COMMAND_REMOVE_ACCEPT_FACTORY: {
      int16 port;
      // Unlike the put command, a missing port has no fallback: nothing is removed, and the
      // uninitialized variable is not read.
      if (msg->FindInt16(MTT_NAME_PORT, port) == B_NO_ERROR) {
        (void)RemoveAcceptFactory(static_cast<uint16>(port));
      }
      break;
    }

    case MTT_COMMAND_SET_DEFAULT_PATH: {
      // Without a path field the string stays empty, so such a command resets the default to an
      // empty path.
      String path;
      (void)msg->FindString(MTT_NAME_PATH, path);
      _defaultDistributionPath = path;
      break;
    }

    case MTT_COMMAND_NOTIFY_ON_OUTPUT_DRAIN:
      HandleDrainRequest(msgRef);
      break;

    default:
      // The owner drives the server's node tree as this session's client would.
      StorageReflectSession::MessageReceivedFromGateway(msgRef, nullptr);
      break;
  }
  // The status says only that there was a message to handle. Commands that failed above also end
  // here with 0.
  return B_NO_ERROR;
}

// The connection source is chosen in a fixed order: socket, then IP address, then host name, then
// none. A message that carries several uses the first of these.
void ThreadSupervisorSession::HandleAddNewSession(const Message& msg) {
  RefCountableRef tag;
  AbstractReflectSessionRef session;
  if (msg.FindTag(MTT_NAME_SESSION, tag) != B_NO_ERROR ||
      session.SetFromGeneric(tag) != B_NO_ERROR || !session.IsValid()) {
    LogTime(LOG_LEVEL_ERROR, "ThreadSupervisorSession:  Couldn't get Session!\n");
    return;
  }
  int16 port = 0;
  (void)msg.FindInt16(MTT_NAME_PORT, port);
  bool expandLocalhost = false;
  (void)msg.FindBool(MTT_NAME_EXPAND_LOCALHOST, expandLocalhost);

  RefCountableRef socketTag;
  if (msg.FindTag(MTT_NAME_SOCKET, socketTag) == B_NO_ERROR) {
    SocketHolderRef holder;
    // A socket field of the wrong type ends the command; it does not fall through to the address
    // fields.
    if (holder.SetFromGeneric(socketTag) != B_NO_ERROR || !holder.IsValid()) {
      LogTime(LOG_LEVEL_ERROR, "ThreadSupervisorSession: Couldn't get SocketHolder!\n");
      return;
    }
    // Once released, the descriptor is no longer the holder's to close, so this function must
    // close it when the session cannot be added.
    const int sock = holder->ReleaseSocket();
    if (AddNewSession(session, sock) != B_NO_ERROR) CloseSocket(sock);
    return;
  }
  int32 ip;
  const char* host;
  if (msg.FindInt32(MTT_NAME_IP_ADDRESS, ip) == B_NO_ERROR) {
    (void)AddNewWorkerConnectSession(session, static_cast<uint32>(ip), static_cast<uint16>(port));
  } else if (msg.FindString(MTT_NAME_HOSTNAME, host) == B_NO_ERROR) {
    (void)AddNewWorkerConnectSession(session, GetHostByName(host, expandLocalhost),
                                     static_cast<uint16>(port));
  } else {
    // Neither socket nor address: attached without connection, as the owner's direct call
    // before the start does.
    (void)AddNewSession(session, -1);
  }
}

void ThreadSupervisorSession::HandleDrainRequest(const MessageRef& msgRef) {
  RefCountableRef generic;
  DrainTagRef tag;
  if (msgRef->FindTag(MTT_NAME_DRAIN_TAG, generic) != B_NO_ERROR ||
      tag.SetFromGeneric(generic) != B_NO_ERROR || !tag.IsValid()) {
    return;
  }
  // The tag is registered before it can notify this session, since DrainTagIsBeingDeleted ignores
  // tags missing from the table. If the put fails, the request is not distributed.
  if (_drainTags.Put(tag.GetItemPointer(), true) != B_NO_ERROR) return;
  tag->SetNotify(this);
  DistributeMessageToWorkers(msgRef);
  // The local reference keeps the tag alive through the distribution, so its reply cannot have
  // been sent yet and can still be given the request's path. A session name already in the reply
  // is kept.
  const MessageRef& reply = tag->GetReplyMessage();
  const char* path;
  if (reply.IsValid() && !reply->HasName(MTT_NAME_FROM_SESSION) &&
      msgRef->FindString(MTT_NAME_PATH, path) == B_NO_ERROR) {
    (void)reply->AddString(MTT_NAME_FROM_SESSION, path);
  }
}

void ThreadSupervisorSession::DistributeMessageToWorkers(const MessageRef& msg) {
  String path;
  if (msg->FindString(MTT_NAME_PATH, path) != B_NO_ERROR) path = _defaultDistributionPath;
  (void)SendMessageToMatchingSessions(msg, path, QueryFilterRef(), false);
}

status_t ThreadSupervisorSession::AddNewWorkerConnectSession(
    const AbstractReflectSessionRef& session, uint32 ip, uint16 port) {
  if (ip != 0 && AddNewConnectSession(session, ip, port) == B_NO_ERROR) return B_NO_ERROR;
  // The event takes the same route as one sent by the session itself, so it reaches the owner with
  // that session's root path added.
  MessageRef failed = GetMessageFromPool(MTT_EVENT_SESSION_DISCONNECTED);
  if (failed.IsValid()) {
    MessageReceivedFromSession(*session, failed, nullptr);
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  return B_ERROR;
}

void ThreadSupervisorSession::MessageReceivedFromSession(AbstractReflectSession& from,
                                                         const MessageRef& msg,
                                                         void* /*userData*/) {
  // This session's own replies (to commands the owner sent) are meant for a client it does not
  // have; dropping them here keeps them from piling up in a gateway that never writes.
  if (&from == this) return;
  // The field is added to the shared message itself. If that fails, the message is still
  // forwarded, only without the field; a null message is forwarded as it is.
  if (msg.IsValid() &&
      msg->AddString(MTT_NAME_FROM_SESSION, from.GetSessionRootPath()) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  if (_thread != nullptr) (void)_thread->SendMessageToOwner(msg);
}

void ThreadSupervisorSession::MessageReceivedFromFactory(ReflectSessionFactory& from,
                                                         const MessageRef& msg,
                                                         void* /*userData*/) {
  if (msg.IsValid() &&
      msg->AddInt16(MTT_NAME_PORT, static_cast<int16>(from.GetPort())) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  if (_thread != nullptr) (void)_thread->SendMessageToOwner(msg);
}

bool ThreadSupervisorSession::ClientConnectionClosed() {
  EndServer();
  return StorageReflectSession::ClientConnectionClosed();
}

void ThreadSupervisorSession::AboutToDetachFromServer() {
  for (auto it = _drainTags.GetIterator(); it.HasData();) {
    DrainTag* tag = *it.GetNextKey();
    (void)it.GetNextValue();
    // Requests still pending at this point send no reply to the owner: their tags lose the way
    // back before the table is cleared.
    tag->SetNotify(nullptr);
  }
  _drainTags.Clear();
  StorageReflectSession::AboutToDetachFromServer();
}

void ThreadSupervisorSession::DrainTagIsBeingDeleted(DrainTag* tag) {
  // Removing the entry is also the test for a pending request. It takes the raw pointer out of the
  // table before the tag is gone, and a second call for the same tag would send nothing.
  if (_drainTags.Remove(tag) != B_NO_ERROR) return;
  if (_thread != nullptr) (void)_thread->SendMessageToOwner(tag->GetReplyMessage());
}

}  // namespace korvel
