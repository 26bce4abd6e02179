// VexoQtMeteringSocketObject.h: reception of the frames' UDP meter broadcast on the GUI thread.
// The object watches its receive socket (which it owns and closes when destroyed) and, each time
// the socket becomes readable, reads the waiting datagrams in one pass: those from the source
// address go to the UDP metering gateway one by one, then one null hand-over ends the burst and
// lets the gateway decode; datagrams from other senders are dropped. A pass reads at most
// kMeteringBytesPerPass bytes, so that a flood cannot hold the event loop; the rest is read on
// the next pass.
//
// Reference counted (the gateway holds it); GUI thread only.
#ifndef VEXO_QTSUPPORT_VEXOQTMETERINGSOCKETOBJECT_H
#define VEXO_QTSUPPORT_VEXOQTMETERINGSOCKETOBJECT_H

#include <QSocketNotifier>

#include "app/gateways/UDPBroadcastUpdateGateway.h"

namespace vexo {

constexpr uint32 kMeteringBytesPerPass = 256 * 1024;

class VexoQtMeteringSocketObject : public QSocketNotifier, public IBroadcastUDPSocketObject {
  Q_OBJECT

 public:
  // socket: a non-blocking UDP socket, owned from now on; gateway: not owned (it holds this
  // object and so outlives it).
  VexoQtMeteringSocketObject(uint32 sourceAddress, int socket, UDPBroadcastUpdateGateway* gateway);
  ~VexoQtMeteringSocketObject() override;
  VexoQtMeteringSocketObject(const VexoQtMeteringSocketObject&) = delete;
  VexoQtMeteringSocketObject& operator=(const VexoQtMeteringSocketObject&) = delete;

  uint32 GetSourceAddress() const { return _source; }
  int GetSocket() const { return _socket; }

 public slots:
  // ReadReady: one reading pass; returns the number of datagrams handed over.
  uint32 ReadReady();

 private:
  uint32 _source;
  int _socket;
  UDPBroadcastUpdateGateway* _gateway;
};

}  // namespace vexo

#endif
