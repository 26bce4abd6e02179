// DrainTag.h: the counted token of one request to hear when the output queues of a set of sessions
// have drained. Every session that still had output queued holds a reference until its queue is
// empty; the last reference to go tells the supervisor, which sends the tag's reply to the owner.
#ifndef KORVEL_SYSTEM_DRAINTAG_H
#define KORVEL_SYSTEM_DRAINTAG_H

#include "korvel/message/Message.h"
#include "korvel/util/RefCount.h"

namespace korvel {

class ThreadSupervisorSession;

// DrainTag: created by the owner, then handed over inside a command; from then on it lives as
// long as its references, which are all released on the transceiver thread. The owner must not
// keep a reference of its own once the command is queued, so that the tag ends on that thread.
class DrainTag : public RefCountable {
 public:
  DrainTag() : _notify(nullptr) {}
  // Tells the notify supervisor (when set) that this tag ends, then releases the reply.
  ~DrainTag() override;

  // The supervisor that distributed the tag and waits for its end; null when nobody waits.
  void SetNotify(ThreadSupervisorSession* notify) { _notify = notify; }
  ThreadSupervisorSession* GetNotify() const { return _notify; }

  // The 'mcr8' message the owner receives when the tag ends (shared; the sessions that take the
  // request add their root paths to it as "sfrm").
  void SetReplyMessage(const MessageRef& reply) { _reply = reply; }
  const MessageRef& GetReplyMessage() const { return _reply; }

 private:
  ThreadSupervisorSession* _notify;
  MessageRef _reply;
};

using DrainTagRef = Ref<DrainTag>;

}  // namespace korvel

#endif
