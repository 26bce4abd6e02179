#include "app/qtsupport/VexoQtMeteringSocketObject.h"

#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

VexoQtMeteringSocketObject::VexoQtMeteringSocketObject(uint32 sourceAddress, int socket,
                                                       UDPBroadcastUpdateGateway* gateway)
    : QSocketNotifier(static_cast<qintptr>(socket), QSocketNotifier::Read),
      _source(sourceAddress),
      _socket(socket),
      _gateway(gateway) {
  connect(this, &QSocketNotifier::activated, this, &VexoQtMeteringSocketObject::ReadReady);
}

VexoQtMeteringSocketObject::~VexoQtMeteringSocketObject() {
  setEnabled(false);
  korvel::CloseSocket(_socket);
}

uint32 VexoQtMeteringSocketObject::ReadReady() {
  // The gateway's subscribers may change the metering source while values are delivered, which
  // drops the gateway and this object with it: both stay alive until the pass is done.
  const UDPBroadcastUpdateGatewayRef held(_gateway,
                                          _gateway != nullptr && _gateway->GetRefCount() > 0);
  return ReceiveBroadcastDatagrams(_socket, _source, _gateway, kMeteringBytesPerPass);
}

}  // namespace vexo
