// UpdateGateway.h: what every update gateway and every subscriber of one share: the access check,
// the catch-all reply callback and the operations common to the control-point and project-tree
// gateways (operation batches, raw messages, received batches, shutdown, connection state).
//
// Ownership: gateways are reference counted; a gateway does not own its subscribers and a
// subscriber does not own its gateway. Gateways and subscribers are used from the one thread that
// runs their window or server loop and take no lock.
#ifndef VEXO_GATEWAYS_UPDATEGATEWAY_H
#define VEXO_GATEWAYS_UPDATEGATEWAY_H

#include "app/controlpoints/ControlPointAddress.h"
#include "korvel/message/Message.h"
#include "korvel/util/RefCount.h"
#include "korvel/util/String.h"

namespace vexo {

// IAccessPolicyProvider: answers whether the current access policy grants a right.
class IAccessPolicyProvider {
 public:
  virtual ~IAccessPolicyProvider() = default;

  // IsAccessAllowed: true when right (a code of the window's access-policy rights table) is
  // granted for address (null when no particular control point is concerned). Default: true.
  virtual bool IsAccessAllowed(int32 right, const ControlPointAddress* address) const;
};

// IUpdateGatewaySubscriber: the callback every subscriber shares.
class IUpdateGatewaySubscriber {
 public:
  virtual ~IUpdateGatewaySubscriber() = default;

  // MiscMessageReceivedFromGateway: a reply that no specific callback covers (msg shared, not
  // to be changed). Returns 0 when handled; the default returns -1.
  virtual status_t MiscMessageReceivedFromGateway(const korvel::MessageRef& msg);
};

// IUpdateGateway: the operations of every gateway. Status results are 0 or -1.
class IUpdateGateway : public korvel::RefCountable, public IAccessPolicyProvider {
 public:
  ~IUpdateGateway() override = default;

  // BeginGatewayOperationBatch: opens an operation batch (batches nest; only the outermost name
  // counts). Default: nothing.
  virtual void BeginGatewayOperationBatch(const korvel::String& name);

  // EndGatewayOperationBatch: closes the innermost batch. Returns -1 when what the batch
  // collected could not be sent on, so that the owner can tell the user; an end without an open
  // batch is logged and ignored (0). Default: 0.
  virtual status_t EndGatewayOperationBatch();

  // SendMessageToGateway: sends msg (shared) as it stands on behalf of subscriber.
  virtual status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                        IUpdateGatewaySubscriber* subscriber) = 0;

  // The received-message batch brackets. Default: nothing.
  virtual void BeginGatewayMessageReceivedBatch();
  virtual void EndGatewayMessageReceivedBatch();

  // GatewayShutdown: the gateway is going away; it tells its subscribers and lets go of
  // everything it is attached to.
  virtual void GatewayShutdown() = 0;

  // IsConnected: true while the gateway can reach its server.
  virtual bool IsConnected() const = 0;
};

using UpdateGatewayRef = korvel::Ref<IUpdateGateway>;

// The log line of an EndGatewayOperationBatch that finds no open batch.
extern const char* const kNoOpenBatchLogLine;  // "EndGatewayOperationBatch():  no batch is open\n"

}  // namespace vexo

#endif
