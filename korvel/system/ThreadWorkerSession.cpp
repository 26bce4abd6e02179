// ThreadWorkerSession.cpp: a transceiver thread's connection: events out, distributed commands in.
#include "korvel/system/ThreadWorkerSession.h"

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/system/MessageTransceiverConstants.h"

namespace korvel {

// The accepted flag starts false, so a worker that nobody marked afterwards reports only its
// attachment.
ThreadWorkerSession::ThreadWorkerSession() : _accepted(false) {}

ThreadWorkerSession::~ThreadWorkerSession() = default;

void ThreadWorkerSession::BroadcastEvent(uint32 what, const MessageRef& optMessage,
                                         void* userData) {
  MessageRef event = GetMessageFromPool(what);
  // The or stops at the first failure, so a null event is never touched. If only the payload
  // cannot be added, the event is dropped whole rather than sent without it.
  if (!event.IsValid() ||
      (optMessage.IsValid() && event->AddMessage(MTT_NAME_MESSAGE, optMessage) != B_NO_ERROR)) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Because the last argument includes this session, the event also comes back to its own
  // MessageReceivedFromSession, where the range check at the end discards it.
  BroadcastToAllSessions(event, userData, true);
}

status_t ThreadWorkerSession::AttachedToServer() {
  if (StorageReflectSession::AttachedToServer() != B_NO_ERROR) return B_ERROR;
  if (_accepted) {
    // Cleared before the event goes out, so attaching the same object again does not report a
    // second acceptance.
    _accepted = false;
    BroadcastEvent(MTT_EVENT_SESSION_ACCEPTED);
  }
  BroadcastEvent(MTT_EVENT_SESSION_ATTACHED);
  return B_NO_ERROR;
}

void ThreadWorkerSession::AboutToDetachFromServer() {
  // The event goes out while the session is still attached; the inherited detach comes last.
  BroadcastEvent(MTT_EVENT_SESSION_DETACHED);
  // This session will write no more output, so a drain request must not go on waiting for it.
  _drainNotifiers.Clear();
  StorageReflectSession::AboutToDetachFromServer();
}

bool ThreadWorkerSession::ClientConnectionClosed() {
  BroadcastEvent(MTT_EVENT_SESSION_DISCONNECTED);
  _drainNotifiers.Clear();
  return StorageReflectSession::ClientConnectionClosed();
}

void ThreadWorkerSession::AsyncConnectCompleted() {
  StorageReflectSession::AsyncConnectCompleted();
  BroadcastEvent(MTT_EVENT_SESSION_CONNECTED);
}

int32 ThreadWorkerSession::DoOutput(uint32 maxBytes) {
  // The write comes first so that the check below sees what is left after it. A session without a
  // gateway counts as drained.
  const int32 result = StorageReflectSession::DoOutput(maxBytes);
  if (_drainNotifiers.HasItems()) {
    const AbstractMessageIOGatewayRef& gateway = GetGateway();
    if (!gateway.IsValid() || !gateway->HasBytesToOutput()) _drainNotifiers.Clear();
  }
  return result;
}

void ThreadWorkerSession::MessageReceivedFromGateway(const MessageRef& msg, void* userData) {
  // The inherited handler is not called: the client's message travels only as the payload of an
  // event.
  BroadcastEvent(MTT_EVENT_INCOMING_MESSAGE, msg, userData);
}

void ThreadWorkerSession::MessageReceivedFromSession(AbstractReflectSession& from,
                                                     const MessageRef& msgRef, void* userData) {
  const Message* msg = msgRef.GetItemPointer();
  if (msg == nullptr) return;
  const uint32 what = msg->what;
  switch (what) {
    case MTT_COMMAND_SEND_USER_MESSAGE: {
      MessageRef user;
      if (msg->FindMessage(MTT_NAME_MESSAGE, user) == B_NO_ERROR) (void)AddOutgoingMessage(user);
      return;
    }

    case MTT_COMMAND_NOTIFY_ON_OUTPUT_DRAIN: {
      RefCountableRef generic;
      DrainTagRef tag;
      // A request without a tag, with a tag of another type or with a null tag is ignored.
      if (msg->FindTag(MTT_NAME_DRAIN_TAG, generic) != B_NO_ERROR ||
          tag.SetFromGeneric(generic) != B_NO_ERROR || !tag.IsValid()) {
        return;
      }
      const MessageRef& reply = tag->GetReplyMessage();
      // The path is added before the check for pending output, so a session that has nothing to
      // write is named in the reply too. If adding fails, the tag is still held or released as
      // usual.
      if (reply.IsValid() &&
          reply->AddString(MTT_NAME_FROM_SESSION, GetSessionRootPath()) != B_NO_ERROR) {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
      // Without output pending the tag is simply released. A tag that finds no room here (the
      // queue logs that) lets the request finish early, which is better than never.
      const AbstractMessageIOGatewayRef& gateway = GetGateway();
      if (gateway.IsValid() && gateway->HasBytesToOutput()) (void)_drainNotifiers.AddTail(tag);
      return;
    }

    case MTT_COMMAND_SET_INPUT_POLICY:
    case MTT_COMMAND_SET_OUTPUT_POLICY: {
      RefCountableRef generic;
      AbstractSessionIOPolicyRef policy;
      // A missing tag or one of another type gives a null policy, and the setter below is still
      // called with it.
      if (msg->FindTag(MTT_NAME_POLICY_TAG, generic) != B_NO_ERROR ||
          policy.SetFromGeneric(generic) != B_NO_ERROR) {
        policy.Reset();
      }
      if (what == MTT_COMMAND_SET_INPUT_POLICY) {
        SetInputPolicy(policy);
      } else {
        SetOutputPolicy(policy);
      }
      return;
    }

    case MTT_COMMAND_REMOVE_SESSIONS:
      EndSession();
      return;

    case MTT_COMMAND_SET_OUTGOING_ENCODING: {
      int32 encoding;
      // The cast gives null for a missing gateway and for one of another kind, and the command
      // then does nothing. The encoding is used only after FindInt32 has filled it in.
      MessageIOGateway* gateway = dynamic_cast<MessageIOGateway*>(GetGateway().GetItemPointer());
      if (gateway != nullptr && msg->FindInt32(MTT_NAME_ENCODING, encoding) == B_NO_ERROR) {
        gateway->SetOutgoingEncoding(encoding);
      }
      return;
    }

    default:
      break;
  }
  // Commands obeyed above have already returned. The remaining command codes and the events stop
  // here, since the inherited handler would treat them as ordinary messages for the client. The
  // test relies on the numeric order of the constants: a new code outside these ranges would get
  // through.
  const bool otherCommand =
      (what >= MTT_COMMAND_ADD_NEW_SESSION && what <= MTT_COMMAND_SET_DEFAULT_PATH) ||
      what == MTT_LAST_COMMAND;
  const bool event = (what >= MTT_EVENT_INCOMING_MESSAGE && what <= MTT_LAST_EVENT);
  if (otherCommand || event) return;
  StorageReflectSession::MessageReceivedFromSession(from, msgRef, userData);
}

}  // namespace korvel
