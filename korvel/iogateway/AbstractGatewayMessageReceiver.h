// AbstractGatewayMessageReceiver.h: what every gateway hands its decoded messages to, in batches,
// and a receiver that simply queues them.
#ifndef KORVEL_IOGATEWAY_ABSTRACTGATEWAYMESSAGERECEIVER_H
#define KORVEL_IOGATEWAY_ABSTRACTGATEWAYMESSAGERECEIVER_H

#include "korvel/message/Message.h"
#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

namespace korvel {

class AbstractMessageIOGateway;

// AbstractGatewayMessageReceiver: the receiving end of a gateway's input step; every session is
// one. Messages arrive one at a time through DeliverMessage, grouped into batches: a batch opens
// before the first message an input step delivers and closes once when the outermost input step
// running for this receiver returns. A receiver belongs to the thread that runs its gateways and
// takes no lock.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class AbstractGatewayMessageReceiver {
 public:
  AbstractGatewayMessageReceiver() = default;
  virtual ~AbstractGatewayMessageReceiver() = default;
  AbstractGatewayMessageReceiver(const AbstractGatewayMessageReceiver&) = delete;
  AbstractGatewayMessageReceiver& operator=(const AbstractGatewayMessageReceiver&) = delete;

  // MessageReceivedFromGateway: called once for every message a gateway decodes. msg is shared
  // (counted); make a copy before changing it when others may hold it. userData is what the
  // gateway passed (the library's gateways always pass null).
  virtual void MessageReceivedFromGateway(const MessageRef& msg, void* userData) = 0;

  // AfterMessageReceivedFromGateway: called right after MessageReceivedFromGateway with the same
  // arguments. The default does nothing.
  virtual void AfterMessageReceivedFromGateway(const MessageRef& msg, void* userData);

  // BeginMessageReceivedFromGatewayBatch: called before the first message of a batch. The
  // default does nothing.
  virtual void BeginMessageReceivedFromGatewayBatch();

  // EndMessageReceivedFromGatewayBatch: called once when a batch ends. The default does nothing.
  virtual void EndMessageReceivedFromGatewayBatch();

  // DeliverMessage: the one step through which a gateway hands over a decoded message. Inside an
  // input step (batch depth above 0) it opens the batch first when none is open, calling
  // BeginMessageReceivedFromGatewayBatch; then MessageReceivedFromGateway and
  // AfterMessageReceivedFromGateway. Outside an input step no batch is opened.
  void DeliverMessage(const MessageRef& msg, void* userData);

  // Whether a batch is open, and how many input steps are running for this receiver.
  bool IsInBatch() const { return _inBatch; }
  uint32 GetBatchDepth() const { return _batchDepth; }

 private:
  // The input step of AbstractMessageIOGateway raises and lowers the depth around its work.
  friend class AbstractMessageIOGateway;
  void BeginInputStep() { _batchDepth++; }
  void EndInputStep();

  bool _inBatch = false;
  uint32 _batchDepth = 0;
};

// QueueGatewayMessageReceiver: a receiver that appends every message at the tail of its queue
// (a message the queue cannot take for lack of memory is dropped). A caller lets a gateway deliver
// into it and reads the queue afterwards; the queue holds counted references.
class QueueGatewayMessageReceiver : public AbstractGatewayMessageReceiver,
                                    public Queue<MessageRef> {
 public:
  QueueGatewayMessageReceiver() = default;
  ~QueueGatewayMessageReceiver() override = default;

  void MessageReceivedFromGateway(const MessageRef& msg, void* userData) override;
};

}  // namespace korvel

#endif
