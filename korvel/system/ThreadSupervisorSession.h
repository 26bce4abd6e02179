// ThreadSupervisorSession.h: the session that sits on a MessageTransceiverThread's internal
// wake-up socket inside its server: each wake-up makes it carry out every queued owner command,
// and it forwards to the owner whatever the other sessions and the factories send it.
#ifndef KORVEL_SYSTEM_THREADSUPERVISORSESSION_H
#define KORVEL_SYSTEM_THREADSUPERVISORSESSION_H

#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/DrainTag.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/String.h"

namespace korvel {

class MessageTransceiverThread;

// ThreadSupervisorSession: made and attached by its thread (which sets the thread pointer and the
// default distribution path first). Runs only on the thread that runs the server's loop, except
// while that thread is not running, when the owner attaches sessions and factories directly and
// their events pass through here on the owner's thread.
//
// Owner messages with a what code other than the commands are handled as storage commands of this
// session's own client; the replies for that client are dropped.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ThreadSupervisorSession : public StorageReflectSession {
 public:
  ThreadSupervisorSession();
  ~ThreadSupervisorSession() override;

  // AboutToDetachFromServer: no pending drain tag will report to this session any more.
  void AboutToDetachFromServer() override;
  // MessageReceivedFromSession: msg (from another session) goes to the owner with "sfrm" added;
  // this session's own replies are dropped.
  void MessageReceivedFromSession(AbstractReflectSession& from, const MessageRef& msg,
                                  void* userData) override;
  // MessageReceivedFromFactory: msg goes to the owner with the factory's "port" added.
  void MessageReceivedFromFactory(ReflectSessionFactory& from, const MessageRef& msg,
                                  void* userData) override;
  // ClientConnectionClosed: the wake-up socket is gone, so the server ends.
  bool ClientConnectionClosed() override;
  // CreateGateway: a SignalMessageIOGateway with a null signal message.
  AbstractMessageIOGatewayRef CreateGateway() override;
  const char* GetTypeName() const override { return "ThreadSupervisor"; }
  // MessageReceivedFromGateway: a wake-up: takes every queued owner command (polling) and hands
  // each to MessageReceivedFromOwner; a null command ends the server.
  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override;

  // MessageReceivedFromOwner: carries out one owner message; -1 for a null one, else 0.
  virtual status_t MessageReceivedFromOwner(const MessageRef& msg, uint32 numLeft);

  // DistributeMessageToWorkers: msg to every session whose node matches msg's "path" (or the
  // default distribution path; empty: every session but this one).
  void DistributeMessageToWorkers(const MessageRef& msg);

  // AddNewWorkerConnectSession: connects session to ip:port through the server. When ip is 0 or
  // the connect cannot start, the owner gets 'mcr4' for the session; -1.
  status_t AddNewWorkerConnectSession(const AbstractReflectSessionRef& session, uint32 ip,
                                      uint16 port);

  // DrainTagIsBeingDeleted: called by a dying tag that names this session; when the tag was
  // pending, its reply goes to the owner.
  void DrainTagIsBeingDeleted(DrainTag* tag);

  void SetDefaultDistributionPath(const String& path) { _defaultDistributionPath = path; }
  const String& GetDefaultDistributionPath() const { return _defaultDistributionPath; }

  // The owning thread (not owned); null until the thread sets it.
  void SetThread(MessageTransceiverThread* thread) { _thread = thread; }
  MessageTransceiverThread* GetThread() const { return _thread; }

 private:
  void HandleAddNewSession(const Message& msg);
  void HandleDrainRequest(const MessageRef& msg);

  // The drain requests distributed and not yet finished (a set; the tags are not owned here).
  Hashtable<DrainTag*, bool> _drainTags;
  String _defaultDistributionPath;
  MessageTransceiverThread* _thread;
};

using ThreadSupervisorSessionRef = Ref<ThreadSupervisorSession>;

}  // namespace korvel

#endif
