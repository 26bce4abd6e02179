// CuedServicesTestSupport.h: for the tests of this folder only: a UDP peer on loopback (a console
// pinging, a stand-in controller), a TCP listener standing in for a device, and reading a TCP
// connection to its end (the log holder is in LogHolderTestSupport.h).
#ifndef VEXO_CUED_CUEDSERVICESTESTSUPPORT_H
#define VEXO_CUED_CUEDSERVICESTESTSUPPORT_H

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "app/cued/CueServer.h"
#include "app/cued/LogHolderTestSupport.h"
#include "korvel/reflector/ReflectorTestSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {
namespace testing {

inline korvel::uint32 Loopback() { return korvel::Inet_AtoN("127.0.0.1"); }

// WaitReadable: whether fd became readable within timeoutMs.
inline bool WaitReadable(int fd, int timeoutMs = 5000) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

// UdpPeer: a UDP socket bound to 127.0.0.1 on a port of the system's choice.
class UdpPeer {
 public:
  UdpPeer() {
    _sock = korvel::CreateUDPSocket();
    if (_sock >= 0) (void)korvel::BindUDPSocket(_sock, 0, &_port, Loopback());
  }
  ~UdpPeer() { korvel::CloseSocket(_sock); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;
  int GetSocket() const { return _sock; }
  korvel::uint16 GetPort() const { return _port; }
  bool SendTo(korvel::uint16 port, const std::string& bytes) const {
    return korvel::SendDataUDP(_sock, bytes.data(), static_cast<korvel::uint32>(bytes.size()),
                               true, Loopback(), port) == static_cast<korvel::int32>(bytes.size());
  }
  bool SendTo(korvel::uint16 port, const korvel::Message& msg) const {
    std::string bytes(msg.FlattenedSize(), '\0');
    msg.Flatten(reinterpret_cast<korvel::uint8*>(&bytes[0]));
    return SendTo(port, bytes);
  }
  // Receive: the next datagram within timeoutMs; false when none came.
  bool Receive(std::string& out, int timeoutMs = 5000) const {
    if (!WaitReadable(_sock, timeoutMs)) return false;
    char buf[70000];
    const ssize_t n = recv(_sock, buf, sizeof(buf), 0);
    if (n < 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
  }
  // ReceiveMessage: the next datagram read as a flattened Message.
  bool ReceiveMessage(korvel::Message& out, int timeoutMs = 5000) const {
    std::string bytes;
    return Receive(bytes, timeoutMs) &&
           out.Unflatten(reinterpret_cast<const korvel::uint8*>(bytes.data()),
                         static_cast<korvel::uint32>(bytes.size())) == korvel::B_NO_ERROR;
  }

 private:
  int _sock = -1;
  korvel::uint16 _port = 0;
};

// TcpListener: a listening socket on 127.0.0.1 where a device would be.
class TcpListener {
 public:
  TcpListener() { _listen = korvel::CreateAcceptingSocket(0, 5, &_port, Loopback()); }
  ~TcpListener() {
    korvel::CloseSocket(_link);
    korvel::CloseSocket(_listen);
  }
  korvel::uint16 GetPort() const { return _port; }
  bool Accept(int timeoutMs = 5000) {
    if (!WaitReadable(_listen, timeoutMs)) return false;
    _link = korvel::Accept(_listen);
    return _link >= 0;
  }
  int GetLink() const { return _link; }

 private:
  int _listen = -1;
  int _link = -1;
  korvel::uint16 _port = 0;
};

// ReadToEnd: everything fd carries until the peer closes (false on a time-out of timeoutMs).
inline bool ReadToEnd(int fd, std::string& out, int timeoutMs = 5000) {
  out.clear();
  char buf[65536];
  for (;;) {
    if (!WaitReadable(fd, timeoutMs)) return false;
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace testing
}  // namespace vexo

#endif
