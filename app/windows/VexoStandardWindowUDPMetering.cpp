// The console window's UDP metering: from the metering address the mixer server publishes, and
// the "Use UDP Metering" entry, the source the mixer gateway takes its meter values from; and the
// socket object that receives that source's datagrams on this thread.
#include <new>

#include "app/qtsupport/VexoQtMeteringSocketObject.h"
#include "app/windows/VexoStandardWindow.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

namespace {

korvel::uint16& MeteringBasePort() {
  static korvel::uint16 port = kUDPBroadcastMeteringBasePort;
  return port;
}

}  // namespace

void VexoStandardWindow::SetUDPMeteringBasePort(korvel::uint16 port) { MeteringBasePort() = port; }

korvel::uint16 VexoStandardWindow::GetUDPMeteringBasePort() { return MeteringBasePort(); }

korvel::uint32 VexoStandardWindow::GetUDPMeteringSource() const {
  if (!IsPreferenceChecked("Use UDP Metering") || _meteringAddress.IsEmpty()) return 0;
  // The mixer server publishes the address, a colon and the netmask.
  const int32 colon = _meteringAddress.IndexOf(':');
  const korvel::String address =
      (colon < 0) ? _meteringAddress
                  : korvel::String(_meteringAddress.Cstr(), static_cast<korvel::uint32>(colon));
  return korvel::Inet_AtoN(address.Cstr());
}

void VexoStandardWindow::UpdateUDPMeteringSource() {
  if (_gatewaysShutDown) return;
  (void)_mixerGateway()->SetUDPBroadcastMeteringSource(GetUDPMeteringSource(), this);
}

BroadcastUDPSocketObjectRef VexoStandardWindow::CreateUDPSocketObject(
    UDPBroadcastUpdateGateway* gateway, uint32 sourceAddress) {
  const korvel::uint32 port =
      static_cast<korvel::uint32>(GetUDPMeteringBasePort()) + (sourceAddress & 0x3FF);
  if (port > 0xFFFF) return BroadcastUDPSocketObjectRef();
  const int sock = IBroadcastUDPSocketObject::CreateUDPBroadcastReceiveSocket(
      sourceAddress, static_cast<int32>(port));
  if (sock < 0) return BroadcastUDPSocketObjectRef();
  VexoQtMeteringSocketObject* object =
      new (std::nothrow) VexoQtMeteringSocketObject(sourceAddress, sock, gateway);
  if (object == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    korvel::CloseSocket(sock);
    return BroadcastUDPSocketObjectRef();
  }
  return BroadcastUDPSocketObjectRef(object);
}

}  // namespace vexo
