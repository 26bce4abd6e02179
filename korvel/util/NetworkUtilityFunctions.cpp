// NetworkUtilityFunctions.cpp: the socket layer declared in NetworkUtilityFunctions.h.
#include "korvel/util/NetworkUtilityFunctions.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace korvel {

namespace {

// In host byte order; 0 means that no override is set. ExpandLoopback prefers it to the address of
// an interface.
uint32 _localHostIPOverride = 0;

// dest must hold at least 128 bytes. A null src gives the empty text.
void CopyCut(char* dest, const char* src) {
  strncpy(dest, (src != nullptr) ? src : "", 127);
  // strncpy adds no terminator when src has 127 characters or more.
  dest[127] = '\0';
}

// Takes host byte order and stores network byte order. When the result is used for a bind, ip 0
// means every local interface and port 0 lets the system choose.
sockaddr_in MakeAddress(uint32 ip, uint16 port) {
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(ip);
  addr.sin_port = htons(port);
  return addr;
}

// Replaces the loopback address by one that other hosts can use: the override when set, else the
// first usable interface address. Other addresses pass through unchanged.
uint32 ExpandLoopback(uint32 ip, bool replaceLoopback) {
  if ((replaceLoopback) && (ip == KORVEL_LOOPBACK_IP)) {
    const uint32 replacement =
        (_localHostIPOverride != 0) ? _localHostIPOverride : GetLocalIPAddress(0);
    // With no replacement found the loopback address stays, so a non-zero ip never turns into 0
    // here.
    if (replacement != 0) return replacement;
  }
  return ip;
}

// LocalPort: the port a socket is bound to, 0 when it cannot be read.
uint16 LocalPort(int sock) {
  sockaddr_in addr;
  socklen_t len = sizeof(addr);
  // The family check keeps the port field from being read out of another kind of address, such as
  // that of a local socket.
  if ((getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) ||
      (addr.sin_family != AF_INET)) {
    return 0;
  }
  return ntohs(addr.sin_port);
}

// ResolveName: the first IPv4 address the resolver gives for name, 0 when none. getaddrinfo is
// used because it is safe to call from several threads at once.
uint32 ResolveName(const char* name) {
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Limits the lookup to IPv4, as addresses are held in 32 bits throughout.
  hints.ai_family = AF_INET;
  addrinfo* answers = nullptr;
  if ((getaddrinfo(name, nullptr, &hints, &answers) != 0) || (answers == nullptr)) return 0;
  uint32 result = 0;
  for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    if ((a->ai_family == AF_INET) && (a->ai_addr != nullptr)) {
      result = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  freeaddrinfo(answers);
  return result;
}

// An address of 0 stands for "none", and loopback means nothing to other hosts, so
// GetLocalIPAddress skips both.
bool IsUsableLocalAddress(uint32 ip) { return (ip != 0) && (ip != KORVEL_LOOPBACK_IP); }

// Gives 0 for a null pointer or another address family, so callers can pass optional fields
// straight in.
uint32 AddressOf(const sockaddr* sa) {
  return ((sa != nullptr) && (sa->sa_family == AF_INET))
             ? ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr)
             : 0;
}

}  // namespace

NetworkInterfaceInfo::NetworkInterfaceInfo() : _ip(0), _netmask(0), _broadcastIP(0) {
  _name[0] = '\0';
  _description[0] = '\0';
}

// Null texts become empty, and longer ones are cut to 127 characters.
NetworkInterfaceInfo::NetworkInterfaceInfo(const char* name, const char* description, uint32 ip,
                                           uint32 netmask, uint32 broadcastIP)
    : _ip(ip), _netmask(netmask), _broadcastIP(broadcastIP) {
  CopyCut(_name, name);
  CopyCut(_description, description);
}

bool NetworkInterfaceInfo::operator==(const NetworkInterfaceInfo& other) const {
  return (strcmp(_name, other._name) == 0) && (strcmp(_description, other._description) == 0) &&
         (_ip == other._ip) && (_netmask == other._netmask) && (_broadcastIP == other._broadcastIP);
}

// Reads up to four components into host byte order, the first in the top byte. Missing ones stay
// 0, so "10.1" gives 0x0A010000, and each is cut to its low 8 bits, so "256" counts as 0. Nothing
// is rejected; IsIPAddress does the strict check.
uint32 Inet_AtoN(const char* text) {
  uint32 result = 0;
  const char* p = text;
  for (int component = 0; component < 4; component++) {
    // strtol stops at the dot by itself and gives 0 when there is no number.
    const long value = strtol(p, nullptr, 10);
    result |= (static_cast<uint32>(value) & 0xFF) << (8 * (3 - component));
    const char* dot = strchr(p, '.');
    if (dot == nullptr) break;
    p = dot + 1;
  }
  return result;
}

void Inet_NtoA(uint32 address, char* buf) {
  snprintf(buf, 16, "%li.%li.%li.%li", static_cast<long>((address >> 24) & 0xFF),
           static_cast<long>((address >> 16) & 0xFF), static_cast<long>((address >> 8) & 0xFF),
           static_cast<long>(address & 0xFF));
}

bool IsIPAddress(const char* text) {
  if (text == nullptr) return false;
  const char* p = text;
  for (int component = 0; component < 4; component++) {
    if (component > 0) {
      if (*p != '.') return false;
      p++;
    }
    int digits = 0;
    int value = 0;
    while ((*p >= '0') && (*p <= '9')) {
      // The limit of three digits also keeps value at 999 or less, so it cannot overflow.
      if (++digits > 3) return false;
      value = value * 10 + (*p - '0');
      p++;
    }
    if ((digits == 0) || (value > 255)) return false;
  }
  // Anything left after the fourth number makes the text invalid.
  return (*p == '\0');
}

// Tries the text as a numeric address first, which saves a resolver call, and returns 0 when
// neither way gives an address.
uint32 GetHostByName(const char* name, bool replaceLoopback) {
  if (name == nullptr) return 0;
  uint32 ip = 0;
  const in_addr_t direct = inet_addr(name);
  if ((direct != 0) && (direct != INADDR_NONE)) {
    ip = ntohl(direct);
  } else {
    ip = ResolveName(name);
  }
  return (ip != 0) ? ExpandLoopback(ip, replaceLoopback) : 0;
}

uint32 GetPeerIPAddress(int sock, bool replaceLoopback) {
  if (sock < 0) return 0;
  // Large enough for any address family, since the socket may be a TCP one or half of a local
  // pair.
  sockaddr_storage addr;
  socklen_t len = sizeof(addr);
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  uint32 ip = 0;
  if (addr.ss_family == AF_INET) {
    ip = AddressOf(reinterpret_cast<const sockaddr*>(&addr));
  } else if (addr.ss_family == AF_UNIX) {
    // The peer of a local socket pair runs on this host; naming it loopback keeps the session
    // descriptions that the loopback pairs used to give.
    ip = KORVEL_LOOPBACK_IP;
  }
  return (ip != 0) ? ExpandLoopback(ip, replaceLoopback) : 0;
}

// Returns the usable address number index, counted from 0, or 0 when there is none. The interfaces
// are asked first, and the addresses of the host name serve as the fallback.
uint32 GetLocalIPAddress(uint32 index) {
  uint32 count = 0;
  // Nothing is sent through this socket; the ioctl below just needs a descriptor.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  if (probe >= 0) {
    struct if_nameindex* interfaces = if_nameindex();
    if (interfaces != nullptr) {
      // The array ends with an entry whose if_index is 0.
      for (const struct if_nameindex* i = interfaces; i->if_index != 0; i++) {
        struct ifreq request;
        memset(&request, 0, sizeof(request));
        // The cleared structure supplies the terminator after at most IFNAMSIZ - 1 characters.
        strncpy(request.ifr_name, i->if_name, IFNAMSIZ - 1);
        request.ifr_addr.sa_family = AF_INET;
        // The request fails for an interface without an IPv4 address, which then takes no index.
        if (ioctl(probe, SIOCGIFADDR, &request) != 0) continue;
        const uint32 ip = AddressOf(&request.ifr_addr);
        // count grows only for usable addresses. With loopback, A and B in the list, index 1 gives
        // B: loopback is skipped, A counts as 0 and B as 1.
        if ((IsUsableLocalAddress(ip)) && (count++ == index)) {
          if_freenameindex(interfaces);
          close(probe);
          return ip;
        }
      }
      if_freenameindex(interfaces);
    }
    close(probe);
  }

  char hostName[512];
  if (gethostname(hostName, sizeof(hostName)) != 0) return 0;
  // A name that was cut to fit may come back without a terminator.
  hostName[sizeof(hostName) - 1] = '\0';
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  addrinfo* answers = nullptr;
  if ((getaddrinfo(hostName, nullptr, &hints, &answers) != 0) || (answers == nullptr)) return 0;
  uint32 result = 0;
  // The fallback numbers its own list from 0 again.
  count = 0;
  for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    const uint32 ip = AddressOf(a->ai_addr);
    if ((IsUsableLocalAddress(ip)) && (count++ == index)) {
      result = ip;
      break;
    }
  }
  freeaddrinfo(answers);
  return result;
}

// Takes host byte order; 0 removes the override.
void SetLocalHostIPOverride(uint32 address) { _localHostIPOverride = address; }

uint32 GetLocalHostIPOverride() { return _localHostIPOverride; }

// Appends one entry per IPv4 address, loopback included, so an interface with two addresses
// appears twice. Entries already in results stay, also when an append fails.
status_t GetNetworkInterfaceInfos(Queue<NetworkInterfaceInfo>& results) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return B_ERROR;
  status_t status = B_NO_ERROR;
  for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // The list also holds entries of other families and interfaces without any address.
    if ((entry->ifa_addr == nullptr) || (entry->ifa_addr->sa_family != AF_INET)) continue;
    // ifa_broadaddr and ifa_dstaddr share storage; either way it is the "other end" address.
    const NetworkInterfaceInfo info(entry->ifa_name, "", AddressOf(entry->ifa_addr),
                                    AddressOf(entry->ifa_netmask), AddressOf(entry->ifa_broadaddr));
    if (results.AddTail(info) != B_NO_ERROR) {
      status = B_ERROR;
      break;
    }
  }
  // Reached on both outcomes, as the loop leaves by break. The entries copied their names, so the
  // list can go.
  freeifaddrs(list);
  return status;
}

// Returns a listening socket that the caller must close, or -1. With port 0 the system picks a
// free port, and boundPort is the way to learn which.
int CreateAcceptingSocket(uint16 port, int backlog, uint16* boundPort, uint32 localIP) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  const int trueValue = 1;
  const sockaddr_in addr = MakeAddress(localIP, port);
  // The option must be set before bind to have an effect; it lets a restarted server take its port
  // again while old connections still linger in TIME_WAIT.
  if ((setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &trueValue, sizeof(trueValue)) != 0) ||
      (bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) ||
      (listen(sock, backlog) != 0)) {
    // close may change errno, and the caller should see why the setup failed.
    const int savedErrno = errno;
    close(sock);
    errno = savedErrno;
    return -1;
  }
  if (boundPort != nullptr) *boundPort = LocalPort(sock);
  return sock;
}

// The new socket belongs to the caller. The peer address is dropped here; GetPeerIPAddress can ask
// for it later.
int Accept(int sock) {
  if (sock < 0) return -1;
  sockaddr_in addr;
  socklen_t len = sizeof(addr);
  return accept(sock, reinterpret_cast<sockaddr*>(&addr), &len);
}

// Returns a connected socket in blocking mode, or -1 with nothing left open. Without a time limit
// a plain connect does the work; otherwise ConnectAsync starts it and select waits for the
// outcome. A null logTitle silences the log, and failuresOnly drops the progress text.
int Connect(uint32 ip, uint16 port, const char* hostText, const char* logTitle, bool failuresOnly,
            uint64 timeLimit) {
  char dotted[16];
  Inet_NtoA(ip, dotted);
  const char* addressText = (hostText != nullptr) ? hostText : dotted;
  const bool logProgress = (logTitle != nullptr) && (!failuresOnly);

  // This line has no newline yet; the outcome logged further down completes it. The flush shows it
  // while the connect is still waiting.
  if (logProgress) {
    LogTime(LOG_LEVEL_INFO, "%s: Connecting to [%s:%u]: ", logTitle, addressText,
            static_cast<unsigned>(port));
    LogFlush();
  }

  int sock = -1;
  bool connected = false;
  if (timeLimit == KORVEL_TIME_NEVER) {
    sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock >= 0) {
      const sockaddr_in addr = MakeAddress(ip, port);
      connected = (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0);
    }
  } else {
    bool isReady = false;
    sock = ConnectAsync(ip, port, isReady);
    if (sock >= 0) {
      // A connect may complete at once, and then there is nothing to wait for.
      if (isReady) {
        connected = true;
      } else {
        // A fixed end time keeps interrupted waits from adding up to more than timeLimit. A limit
        // of 0 leaves the loop on the first pass.
        const uint64 deadline = GetRunTime64() + timeLimit;
        while (true) {
          const uint64 now = GetRunTime64();
          if (now >= deadline) break;
          const uint64 remaining = deadline - now;
          fd_set writeSet;
          FD_ZERO(&writeSet);
          FD_SET(sock, &writeSet);
          struct timeval timeout;
          // Splits microseconds for select: 2500000 becomes 2 seconds and 500000 microseconds.
          timeout.tv_sec = static_cast<time_t>(remaining / 1000000);
          timeout.tv_usec = static_cast<suseconds_t>(remaining % 1000000);
          const int ready = select(sock + 1, nullptr, &writeSet, nullptr, &timeout);
          if (ready < 0) {
            // A signal cut the wait short, so the next pass waits for the time that remains.
            if (errno == EINTR) continue;
            break;
          }
          if ((ready > 0) && (FD_ISSET(sock, &writeSet))) {
            // A socket turns writable when the connect fails as well, so being writable alone does
            // not prove success.
            connected = (FinalizeAsyncConnect(sock) == B_NO_ERROR);
            break;
          }
        }
      }
      // ConnectAsync left the socket non-blocking. If that cannot be undone, the attempt counts as
      // failed, since callers expect a blocking socket.
      if ((connected) && (SetSocketBlockingEnabled(sock, true) != B_NO_ERROR)) connected = false;
    }
  }

  if (sock < 0) {
    if (logTitle != nullptr) {
      // With failuresOnly no line was begun, so the message needs its own title and time;
      // otherwise it finishes the line already begun.
      if (failuresOnly) {
        LogTime(LOG_LEVEL_INFO, "%s: socket() failed!\n", logTitle);
      } else {
        Log(LOG_LEVEL_INFO, "socket() failed!\n");
      }
    }
    return -1;
  }
  if (!connected) {
    if (logTitle != nullptr) {
      if (failuresOnly) {
        LogTime(LOG_LEVEL_INFO, "%s: connect() to [%s:%u] failed!\n", logTitle, addressText,
                static_cast<unsigned>(port));
      } else {
        Log(LOG_LEVEL_INFO, "Connection failed!\n");
      }
    }
    CloseSocket(sock);
    return -1;
  }
  if (logProgress) Log(LOG_LEVEL_INFO, "Connected!\n");
  return sock;
}

// Looks the name up first and then passes it on as hostText, so the log shows the name and not the
// number.
int Connect(const char* hostName, uint16 port, const char* logTitle, bool failuresOnly,
            uint64 timeLimit, bool replaceLoopback) {
  const uint32 ip = GetHostByName(hostName, replaceLoopback);
  if (ip == 0) {
    if (logTitle != nullptr) {
      LogTime(LOG_LEVEL_INFO, "%s: hostname lookup for [%s] failed!\n", logTitle,
              (hostName != nullptr) ? hostName : "");
    }
    return -1;
  }
  return Connect(ip, port, hostName, logTitle, failuresOnly, timeLimit);
}

// On success the caller owns a non-blocking socket. When isReady is false, the caller waits until
// it is writable and then calls FinalizeAsyncConnect. On failure the result is -1 and isReady is
// left as it was.
int ConnectAsync(uint32 ip, uint16 port, bool& isReady) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  // Must come before connect, which would otherwise wait for the peer.
  if (SetSocketBlockingEnabled(sock, false) != B_NO_ERROR) {
    close(sock);
    return -1;
  }
  const sockaddr_in addr = MakeAddress(ip, port);
  if (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
    isReady = true;
    return sock;
  }
  // This is the normal course for a non-blocking connect and no failure.
  if (errno == EINPROGRESS) {
    isReady = false;
    return sock;
  }
  const int savedErrno = errno;
  close(sock);
  errno = savedErrno;
  return -1;
}

status_t FinalizeAsyncConnect(int sock) {
  if (sock < 0) return B_ERROR;
  // A zero-byte send succeeds only on a connected socket, so it tells whether the connect worked.
  char dummy = 0;
  return (send(sock, &dummy, 0, MSG_NOSIGNAL) == 0) ? B_NO_ERROR : B_ERROR;
}

int CreateUDPSocket() { return socket(AF_INET, SOCK_DGRAM, 0); }

// On failure the socket stays open and remains the caller's to close. With boundPort given, a port
// that cannot be read back counts as a failure too.
status_t BindUDPSocket(int sock, uint16 port, uint16* boundPort, uint32 senderIP, bool sharePort) {
  if (sock < 0) return B_ERROR;
  if (sharePort) {
    const int trueValue = 1;
    // Set before bind, because the option is looked at when the port is claimed.
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &trueValue, sizeof(trueValue)) != 0) {
      return B_ERROR;
    }
  }
  const sockaddr_in addr = MakeAddress(senderIP, port);
  if (bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return B_ERROR;
  if (boundPort != nullptr) {
    const uint16 bound = LocalPort(sock);
    if (bound == 0) return B_ERROR;
    *boundPort = bound;
  }
  return B_NO_ERROR;
}

// For a datagram socket, connect exchanges no packets. It records the peer, so that SendDataUDP
// works without a destination, and from then on only datagrams from that peer are received.
status_t SetUDPSocketTarget(int sock, uint32 ip, uint16 port) {
  if (sock < 0) return B_ERROR;
  const sockaddr_in addr = MakeAddress(ip, port);
  return (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) ? B_NO_ERROR
                                                                                      : B_ERROR;
}

status_t SetUDPSocketTarget(int sock, const char* hostName, uint16 port, bool replaceLoopback) {
  const uint32 ip = GetHostByName(hostName, replaceLoopback);
  return (ip != 0) ? SetUDPSocketTarget(sock, ip, port) : B_ERROR;
}

status_t CreateConnectedSocketPair(int& socket1, int& socket2, bool blocking, bool /*nagle*/) {
  // A local pair instead of a loopback TCP connection: no other process can connect to a
  // listening port in the short window before the accept and pose as the peer.
  int fds[2];
  // Set first, so that both read as invalid after any failure.
  socket1 = socket2 = -1;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return B_ERROR;
  if ((SetSocketBlockingEnabled(fds[0], blocking) != B_NO_ERROR) ||
      (SetSocketBlockingEnabled(fds[1], blocking) != B_NO_ERROR)) {
    // Neither descriptor has been handed out yet, so both must be closed here.
    close(fds[0]);
    close(fds[1]);
    return B_ERROR;
  }
  socket1 = fds[0];
  socket2 = fds[1];
  return B_NO_ERROR;
}

// Stops one or both directions while the descriptor stays open; CloseSocket is still needed.
// Asking for neither direction succeeds without a system call.
status_t ShutdownSocket(int sock, bool stopReading, bool stopWriting) {
  if (sock < 0) return B_ERROR;
  if ((!stopReading) && (!stopWriting)) return B_NO_ERROR;
  const int how = (stopReading && stopWriting) ? SHUT_RDWR : (stopReading ? SHUT_RD : SHUT_WR);
  return (shutdown(sock, how) == 0) ? B_NO_ERROR : B_ERROR;
}

void CloseSocket(int sock) {
  if (sock >= 0) close(sock);
}

// Returns the bytes accepted, which may be fewer than size, so the caller must send the rest. A
// non-blocking socket that cannot take data now gives 0; errors give -1.
int32 SendData(int sock, const void* buf, uint32 size, bool blocking) {
  if (sock < 0) return -1;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the process.
  const ssize_t sent = send(sock, buf, size, MSG_NOSIGNAL);
  if (sent < 0) {
    return ((!blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == EINTR))) ? 0
                                                                                              : -1;
  }
  if ((sent == 0) && (size > 0)) return -1;
  return static_cast<int32>(sent);
}

// Returns the bytes received, 0 when a non-blocking socket has nothing yet, and -1 on an error or
// at the end of the stream. The 0 that recv gives at the end is turned into -1 to keep the two
// cases apart.
int32 ReceiveData(int sock, void* buf, uint32 size, bool blocking) {
  if (sock < 0) return -1;
  const ssize_t received = recv(sock, buf, size, 0);
  if (received < 0) {
    return ((!blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == EINTR))) ? 0
                                                                                              : -1;
  }
  // A request for 0 bytes also receives 0, which says nothing about the connection.
  if ((received == 0) && (size > 0)) return -1;  // the peer closed the connection
  return static_cast<int32>(received);
}

// With destIP and destPort both 0 the datagram goes to the peer set by SetUDPSocketTarget. If just
// one is 0, it is taken from that peer: destIP 0 with port 9000 reaches the peer's host at port
// 9000.
int32 SendDataUDP(int sock, const void* buf, uint32 size, bool blocking, uint32 destIP,
                  uint16 destPort) {
  if (sock < 0) return -1;
  ssize_t sent;
  if ((destIP == 0) && (destPort == 0)) {
    sent = send(sock, buf, size, MSG_NOSIGNAL);
  } else {
    if ((destIP == 0) || (destPort == 0)) {
      sockaddr_in peer;
      socklen_t len = sizeof(peer);
      // Without an IPv4 peer there is nothing to fill the gap with.
      if ((getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) != 0) ||
          (peer.sin_family != AF_INET)) {
        return -1;
      }
      if (destIP == 0) destIP = ntohl(peer.sin_addr.s_addr);
      if (destPort == 0) destPort = ntohs(peer.sin_port);
    }
    const sockaddr_in addr = MakeAddress(destIP, destPort);
    sent = sendto(sock, buf, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                  sizeof(addr));
  }
  // An empty datagram is valid, so 0 is no error here, unlike in SendData.
  if (sent == 0) return 0;
  if (sent < 0) {
    return ((!blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == EINTR))) ? 0
                                                                                              : -1;
  }
  return static_cast<int32>(sent);
}

// A result of 0 means an empty datagram or, on a non-blocking socket, that nothing has arrived; it
// never marks an end. The sender is written only when a datagram was received.
int32 ReceiveDataUDP(int sock, void* buf, uint32 size, bool blocking, uint32* senderIP,
                     uint16* senderPort) {
  if (sock < 0) return -1;
  ssize_t received;
  if ((senderIP != nullptr) || (senderPort != nullptr)) {
    sockaddr_in from;
    socklen_t len = sizeof(from);
    // Cleared so that the sender reads as 0 if the system fills in no address.
    memset(&from, 0, sizeof(from));
    received = recvfrom(sock, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (received >= 0) {
      if (senderIP != nullptr) *senderIP = ntohl(from.sin_addr.s_addr);
      if (senderPort != nullptr) *senderPort = ntohs(from.sin_port);
    }
  } else {
    received = recv(sock, buf, size, 0);
  }
  if (received < 0) {
    return ((!blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == EINTR))) ? 0
                                                                                              : -1;
  }
  return static_cast<int32>(received);
}

status_t SetSocketBlockingEnabled(int sock, bool blocking) {
  if (sock < 0) return B_ERROR;
  const int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return B_ERROR;
  // Changes one bit of the current flags, as F_SETFL replaces the whole set.
  const int newFlags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return (fcntl(sock, F_SETFL, newFlags) == 0) ? B_NO_ERROR : B_ERROR;
}

status_t SetSocketNaglesAlgorithmEnabled(int sock, bool enabled) {
  if (sock < 0) return B_ERROR;
  // The option has the opposite sense: TCP_NODELAY set to 1 switches the algorithm off.
  const int noDelay = enabled ? 0 : 1;
  return (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) == 0) ? B_NO_ERROR
                                                                                      : B_ERROR;
}

namespace {
status_t SetIntOption(int sock, int level, int option, int value) {
  if (sock < 0) return B_ERROR;
  return (setsockopt(sock, level, option, &value, sizeof(value)) == 0) ? B_NO_ERROR : B_ERROR;
}
}  // namespace

status_t SetSocketSendBufferSize(int sock, uint32 bytes) {
  return SetIntOption(sock, SOL_SOCKET, SO_SNDBUF, static_cast<int>(bytes));
}

status_t SetSocketReceiveBufferSize(int sock, uint32 bytes) {
  return SetIntOption(sock, SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes));
}

// Without this option the system refuses to send to a broadcast address.
status_t SetUDPSocketBroadcastEnabled(int sock, bool enabled) {
  return SetIntOption(sock, SOL_SOCKET, SO_BROADCAST, enabled ? 1 : 0);
}

// select with no descriptors is just a timer. A signal can end the wait early, which gives
// B_ERROR.
status_t Snooze64(uint64 micros) {
  struct timeval timeout;
  timeout.tv_sec = static_cast<time_t>(micros / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  return (select(0, nullptr, nullptr, nullptr, &timeout) >= 0) ? B_NO_ERROR : B_ERROR;
}

}  // namespace korvel
