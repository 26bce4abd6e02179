// ReducerControlPointValueUpdateGateway.h: the gateway between the basic gateway and the network
// gateway of a link. Inside an operation batch it holds back every subscription change, nets the
// additions and removals of each address against each other, and at the end of the outermost
// batch sends what is left as at most one removal and then one addition, each in the most
// compact set form; copies made inside a batch are merged into one where that keeps each source
// paired with its destination. Outside a batch everything passes straight down. Value writes are
// never held back, but a held copy leaves before a later write so that the write is not undone.
//
// Its proxy target is the gateway below (towards the server); upward callbacks go to the
// upstream reference. One thread, no lock.
#ifndef VEXO_GATEWAYS_REDUCERCONTROLPOINTVALUEUPDATEGATEWAY_H
#define VEXO_GATEWAYS_REDUCERCONTROLPOINTVALUEUPDATEGATEWAY_H

#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

class ReducerControlPointValueUpdateGateway : public ProxyControlPointValueUpdateGateway {
 public:
  ReducerControlPointValueUpdateGateway();
  // below is the gateway towards the server, above the one towards the widgets (either empty).
  ReducerControlPointValueUpdateGateway(const ControlPointValueUpdateGatewayRef& below,
                                        const ControlPointValueUpdateGatewayRef& above);
  ~ReducerControlPointValueUpdateGateway() override;

  void SetUpstream(const ControlPointValueUpdateGatewayRef& above) { _upstream = above; }
  uint32 GetBatchDepth() const { return _batchDepth; }
  uint32 GetNumNetChanges() const { return _netChanges.GetNumItems(); }

  void BeginGatewayOperationBatch(const korvel::String& name) override;
  // At the end of the outermost batch: 0, or -1 when a removal, addition or copy could not be
  // sent below. An end without an open batch is logged and ignored.
  status_t EndGatewayOperationBatch() override;
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override;
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override;
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override;
  // Inside a batch the sets are united into the pending copy; they must stay unchanged until the
  // copy is sent. The union is made only while the pending copy has as many sources as
  // destinations (concatenating then keeps every i-th source with its i-th destination);
  // otherwise the pending copy is sent first and this one becomes the pending copy.
  status_t CopyControlPointValues(const ControlPointAddressSetRef& source,
                                  const ControlPointAddressSetRef& destination) override;
  // Writes go down at once, after any copy held in the open batch, so that they reach the server
  // in the order the caller made them. A held copy that fails to go out makes the end of the
  // batch return -1; the write's own result is returned.
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* originator, uint32 flags) override;
  status_t AddControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& deltas,
                                 const IControlPointValueSet* minimums,
                                 const IControlPointValueSet* maximums,
                                 IControlPointValueSubscriber* originator) override;

  void ControlPointsUpdated(const IControlPointAddressSet& addresses,
                            const IControlPointValueSet& values) override;
  void ControlPointValuesRequestReturned(const korvel::String& tag,
                                         const IControlPointAddressSet* addresses,
                                         const IControlPointValueSet* values) override;
  void GatewayConnected() override;
  void GatewayDisconnected() override;
  void BeginGatewayMessageReceivedBatch() override;
  void EndGatewayMessageReceivedBatch() override;
  void GatewayShutdown() override {}
  // Answered by the basic gateway above; never asked of the reducer.
  bool IsUpdateFromLocal() const override { return false; }
  const ControlPointValue* GetSubscribedLocalValue(const ControlPointAddress&) const override {
    return nullptr;
  }

 private:
  status_t NoteChanges(const IControlPointAddressSet& addresses, int32 delta);
  status_t SendBatch();
  // Sends the pending copy (when both sets are present) and releases it, sent or not; a failure
  // is remembered for the end of the batch.
  status_t SendPendingCopy();

  ControlPointValueUpdateGatewayRef _upstream;
  uint32 _batchDepth;
  korvel::Hashtable<ControlPointAddress, int32> _netChanges;
  ControlPointAddressSetRef _pendingCopySource;
  ControlPointAddressSetRef _pendingCopyDestination;
  bool _pendingCopyFailed;
};

}  // namespace vexo

#endif
