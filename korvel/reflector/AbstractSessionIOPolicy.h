// AbstractSessionIOPolicy.h: the interface through which a group of sessions of one server shares
// a budget of bytes per direction, and the holder value through which a policy sees a session.
#ifndef KORVEL_REFLECTOR_ABSTRACTSESSIONIOPOLICY_H
#define KORVEL_REFLECTOR_ABSTRACTSESSIONIOPOLICY_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/PulseNode.h"
#include "korvel/util/RefCount.h"

namespace korvel {

class AbstractReflectSession;

// PolicyHolder: one session in one direction, as a policy sees it. The session is null when it
// does not want to transfer in that direction this cycle. A plain value; it owns nothing.
class PolicyHolder {
 public:
  PolicyHolder() : _session(nullptr), _isInput(false) {}
  PolicyHolder(AbstractReflectSession* session, bool isInput)
      : _session(session), _isInput(isInput) {}

  AbstractReflectSession* GetSession() const { return _session; }
  bool IsInput() const { return _isInput; }

 private:
  AbstractReflectSession* _session;
  bool _isInput;
};

// AbstractSessionIOPolicy: decides each cycle which of its holders may transfer and how much. One
// policy may be shared by many sessions of one server (held by counted references); it is used
// only by the thread that runs that server and takes no lock. The server calls, per cycle:
// BeginIO once (before the first OkayToTransfer of a holder that wants to transfer),
// OkayToTransfer per such holder, GetMaxTransferChunkSize per admitted holder, BytesTransferred
// after every read or write that did not fail, then EndIO. The session calls PolicyHolderAdded
// and PolicyHolderRemoved when it takes or drops the policy.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class AbstractSessionIOPolicy : public PulseNode, public RefCountable {
 public:
  AbstractSessionIOPolicy() : _hasBegun(false) {}
  ~AbstractSessionIOPolicy() override = default;

  virtual void PolicyHolderAdded(const PolicyHolder& holder) = 0;
  virtual void PolicyHolderRemoved(const PolicyHolder& holder) = 0;
  virtual void BeginIO(uint64 now) = 0;
  virtual bool OkayToTransfer(const PolicyHolder& holder) = 0;
  virtual uint32 GetMaxTransferChunkSize(const PolicyHolder& holder) = 0;
  virtual void BytesTransferred(const PolicyHolder& holder, uint32 numBytes) = 0;
  virtual void EndIO(uint64 now) = 0;

  // The began flag: set by the server when it calls BeginIO in a cycle, cleared after EndIO.
  bool HasBegun() const { return _hasBegun; }
  void SetBegun(bool begun) { _hasBegun = begun; }

 private:
  bool _hasBegun;
};

using AbstractSessionIOPolicyRef = Ref<AbstractSessionIOPolicy>;

}  // namespace korvel

#endif
