#include "korvel/iogateway/AbstractGatewayMessageReceiver.h"

namespace korvel {

void AbstractGatewayMessageReceiver::AfterMessageReceivedFromGateway(const MessageRef& /*msg*/,
                                                                     void* /*userData*/) {}

void AbstractGatewayMessageReceiver::BeginMessageReceivedFromGatewayBatch() {}

void AbstractGatewayMessageReceiver::EndMessageReceivedFromGatewayBatch() {}

void AbstractGatewayMessageReceiver::DeliverMessage(const MessageRef& msg, void* userData) {
  if (_batchDepth > 0 && !_inBatch) {
    _inBatch = true;
    BeginMessageReceivedFromGatewayBatch();
  }
  MessageReceivedFromGateway(msg, userData);
  AfterMessageReceivedFromGateway(msg, userData);
}

void AbstractGatewayMessageReceiver::EndInputStep() {
  if (_batchDepth > 0) _batchDepth--;
  if (_batchDepth == 0 && _inBatch) {
    // Closed before the call, so that a receiver that runs another input step from inside its
    // end-of-batch handler starts a batch of its own.
    _inBatch = false;
    EndMessageReceivedFromGatewayBatch();
  }
}

void QueueGatewayMessageReceiver::MessageReceivedFromGateway(const MessageRef& msg,
                                                             void* /*userData*/) {
  (void)AddTail(msg);
}

}  // namespace korvel
