/*
 * Supplies the do-nothing defaults that a gateway or subscriber inherits when it overrides
 * nothing: access is granted, the batch brackets have no effect, ending a batch succeeds, and a
 * miscellaneous reply comes back as an error, meaning unhandled.
 */
#include "app/gateways/UpdateGateway.h"

namespace vexo {

const char* const kNoOpenBatchLogLine = "EndGatewayOperationBatch():  no batch is open\n";

bool IAccessPolicyProvider::IsAccessAllowed(int32 /*right*/,
                                            const ControlPointAddress* /*address*/) const {
  return true;
}

status_t IUpdateGatewaySubscriber::MiscMessageReceivedFromGateway(
    const korvel::MessageRef& /*msg*/) {
  return korvel::B_ERROR;
}

void IUpdateGateway::BeginGatewayOperationBatch(const korvel::String& /*name*/) {}

status_t IUpdateGateway::EndGatewayOperationBatch() { return korvel::B_NO_ERROR; }

void IUpdateGateway::BeginGatewayMessageReceivedBatch() {}

void IUpdateGateway::EndGatewayMessageReceivedBatch() {}

}  // namespace vexo
