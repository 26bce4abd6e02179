/*
 * Provides TCP and UDP sockets through tables of function pointers, built on thin wrappers over
 * BSD sockets. A caller looks up a driver by name in a map, and MapOp has it make a Socket whose
 * slots NewSocket fills. A Socket holds a connection in fd and, for a TCP server, a listener in
 * listenFd; −1 marks either as absent. A server object gets its connection only when canRead,
 * isConnected or one of the waits runs, so one of these has to come before read or write. A failed
 * read or write closes the connection but leaves the listener open for the next peer.
 */
#include "kz700/subsys/NetDriver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

// ---- socket_ functions ------------------------------------------------------------------------

void socket_init() { signal(SIGPIPE, SIG_IGN); }

static bool ResolveIPv4(const char* host, struct in_addr* out) {
  // Dotted text is converted directly, and only other names go through a lookup. The AF_INET hint
  // is what makes the cast to sockaddr_in below valid.
  if (inet_pton(AF_INET, host, out) == 1) return true;
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  *out = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

static bool WaitFd(int fd, bool forWrite, int ms) {
  // An fd_set has room for descriptors below FD_SETSIZE only; FD_SET on a larger one would write
  // outside it.
  if (fd < 0 || fd >= FD_SETSIZE) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  struct timeval tv;
  struct timeval* tvp = nullptr;
  // A negative ms leaves the pointer null and waits without limit. Otherwise 1500 ms, for example,
  // becomes 1 s and 500000 µs.
  if (ms >= 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    tvp = &tv;
  }
  int r;
  do {
    // A signal restarts only the unlimited wait; a timed wait that is interrupted counts as not
    // ready, so it cannot run past its limit.
    r = select(fd + 1, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, tvp);
  } while (r < 0 && errno == EINTR && ms < 0);
  return r > 0;
}

int socket_connect(const char* host, int port) {
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  if (!ResolveIPv4(host, &sa.sin_addr)) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL, 0);
  // Non-blocking mode makes connect return at once, so that WaitFd can bound the wait.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
  if (r != 0 && errno == EINPROGRESS) {
    if (WaitFd(fd, true, SOCKET_CONNECT_TIMEOUT_MS)) {
      int err = 0;
      socklen_t len = sizeof(err);
      // The descriptor turns writable when the connect ends, whether it worked or not; SO_ERROR
      // tells which.
      r = (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
    } else {
      r = -1;
    }
  }
  if (r != 0) {
    close(fd);
    return -1;
  }
  // Restores blocking mode, on which the later reads and writes rely.
  fcntl(fd, F_SETFL, flags);
  return fd;
}

int socket_server_setup(int port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int socket_server_accept(int fd) {
  int r;
  do {
    r = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  return r;
}

void socket_close(int fd) {
  if (fd >= 0) close(fd);
}

// Returns 0 when the peer has closed its side and −1 on an error; a signal only repeats the call.
int socket_read(int fd, void* buffer, int size) {
  ssize_t r;
  do {
    r = recv(fd, buffer, (size_t)size, 0);
  } while (r < 0 && errno == EINTR);
  return (int)r;
}

int socket_write(int fd, const void* data, int length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int done = 0;
  while (done < length) {
    // send may take only part of the data, hence the loop. On failure its result is returned and
    // the count of bytes already sent is lost.
    const ssize_t r = send(fd, p + done, (size_t)(length - done), MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return (int)r;
    done += (int)r;
  }
  return length;
}

int socket_write_string(int fd, const char* text) { return socket_write(fd, text, (int)strlen(text)); }

int socket_read_string(int fd, char* buffer, int size, const char* stop, const char* skip) {
  if (size < 1) return -1;
  int n = 0;
  while (n < size - 1) {
    char c;
    if (socket_read(fd, &c, 1) != 1) {
      buffer[n] = '\0';
      return -1;
    }
    // Skip is tested before stop, so a character in both is skipped. The zero test is needed
    // because strchr also finds the terminator of the set. Once the buffer is full, the rest of
    // the text stays in the socket for the next call.
    if (skip && c != '\0' && strchr(skip, c)) continue;
    if (stop && c != '\0' && strchr(stop, c)) break;
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  return n;
}

bool socket_can_read(int fd, int ms) { return WaitFd(fd, false, ms); }
bool socket_can_write(int fd, int ms) { return WaitFd(fd, true, ms); }

void socket_flush(int fd) {
  int on = 1, off = 0;
  // Setting TCP_NODELAY makes the kernel send the small writes it was holding back to merge;
  // clearing it afterwards lets later writes merge again.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  send(fd, "", 0, MSG_NOSIGNAL);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof(off));
}

// Address and port come back in host byte order; either pointer may be null, and neither is
// written on failure.
int socket_read_udp(int fd, uint32_t* address, uint16_t* port, void* buffer, int size) {
  struct sockaddr_in sa;
  socklen_t len = sizeof(sa);
  const ssize_t r = recvfrom(fd, buffer, (size_t)size, 0, reinterpret_cast<struct sockaddr*>(&sa), &len);
  if (r >= 0) {
    if (address) *address = ntohl(sa.sin_addr.s_addr);
    if (port) *port = ntohs(sa.sin_port);
  }
  return (int)r;
}

int socket_write_udp(int fd, uint32_t address, uint16_t port, const void* data, int length) {
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return (int)sendto(fd, data, (size_t)length, 0, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
}

static void FormatAddr(const struct sockaddr_in& sa, char* text) {
  const uint32_t a = ntohl(sa.sin_addr.s_addr);
  sprintf(text, "%d.%d.%d.%d:%u", (int)(a >> 24) & 255, (int)(a >> 16) & 255, (int)(a >> 8) & 255,
          (int)a & 255, (unsigned)ntohs(sa.sin_port));
}

void socket_getlocaladdr(int fd, char* text) {
  struct sockaddr_in sa;
  socklen_t len = sizeof(sa);
  // The text is emptied first, so a failed call leaves an empty string.
  text[0] = '\0';
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) == 0 && sa.sin_family == AF_INET)
    FormatAddr(sa, text);
}

void socket_getremoteaddr(int fd, char* text) {
  struct sockaddr_in sa;
  socklen_t len = sizeof(sa);
  text[0] = '\0';
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) == 0 && sa.sin_family == AF_INET)
    FormatAddr(sa, text);
}

// After a bind to port 0, this tells which port the system chose.
int socket_local_port(int fd) {
  struct sockaddr_in sa;
  socklen_t len = sizeof(sa);
  if (fd < 0 || getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// ---- Socket objects ---------------------------------------------------------------------------

static void CloseConnection(Socket* s) {
  socket_close(s->fd);
  s->fd = -1;
  s->needsFlush = false;
}

// A listening object takes a waiting peer before answering.
static void TakeWaitingPeer(Socket* s) {
  // One peer is served at a time: another stays in the listen queue until the current connection
  // is closed. Polling before the accept keeps it from blocking.
  if (s->fd >= 0 || s->listenFd < 0) return;
  if (socket_can_read(s->listenFd, 0)) s->fd = socket_server_accept(s->listenFd);
}

static void SockDestroy(Socket* s) {
  socket_close(s->fd);
  socket_close(s->listenFd);
  delete s;
}

// True also when the peer has closed, since the end of a stream counts as readable; the following
// read then drops the connection.
static bool SockCanRead(Socket* s) {
  TakeWaitingPeer(s);
  return s->fd >= 0 && socket_can_read(s->fd, 0);
}

static bool SockCanWrite(Socket* s) { return s->fd >= 0 && socket_can_write(s->fd, 0); }

static bool SockIsConnected(Socket* s) {
  TakeWaitingPeer(s);
  return s->fd >= 0;
}

static bool SockWaitReadable(Socket* s, int ms) {
  TakeWaitingPeer(s);
  // True here means that a peer is waiting, not that data is. The next call that runs
  // TakeWaitingPeer accepts it.
  if (s->fd < 0) return s->listenFd >= 0 && socket_can_read(s->listenFd, ms);
  return socket_can_read(s->fd, ms);
}

static bool SockWaitWritable(Socket* s, int ms) {
  TakeWaitingPeer(s);
  return s->fd >= 0 && socket_can_write(s->fd, ms);
}

static int SockUDPWrite(Socket* s, const NetAddress* to, const void* data, int length) {
  struct in_addr a;
  if (!ResolveIPv4(to->host, &a)) return -1;
  const int fd = s->fd >= 0 ? s->fd : s->listenFd;
  // The address goes back to host order because socket_write_udp converts it again.
  return socket_write_udp(fd, ntohl(a.s_addr), to->port, data, length);
}

// 0 stands for no connection, a timeout and a lost connection alike; only in the last case has fd
// just become −1.
static int SockRead(Socket* s, void* buffer, int length, int ms) {
  if (s->fd < 0 || length <= 0) return 0;
  if (!socket_can_read(s->fd, ms)) return 0;
  const int r = socket_read(s->fd, buffer, length);
  if (r <= 0) {
    CloseConnection(s);
    return 0;
  }
  return r;
}

static int SockWrite(Socket* s, const void* data, int length, int ms) {
  if (s->fd < 0 || length <= 0) return 0;
  // The limit covers only the wait until the socket takes data; socket_write may then block until
  // all of it has gone. A negative ms skips the wait.
  if (ms >= 0 && !socket_can_write(s->fd, ms)) return 0;
  const int r = socket_write(s->fd, data, length);
  if (r <= 0) {
    CloseConnection(s);
    return 0;
  }
  s->needsFlush = true;
  return r;
}

static void SockFlush(Socket* s) {
  if (!s->needsFlush || s->fd < 0) return;
  socket_flush(s->fd);
  s->needsFlush = false;
}

int NETDRIVER_ReadString(Socket* s, char* buffer, int size, int ms) {
  if (size < 1) return -1;
  int n = 0;
  while (n < size - 1) {
    char c;
    // The limit applies to each byte, not to the whole line. On a timeout the bytes already read
    // are consumed and stay in the buffer, terminated, with −1 returned.
    if (s->read(s, &c, 1, ms) != 1) {
      buffer[n] = '\0';
      return -1;
    }
    // For "OK\r\n" the CR ends the line with 2 returned, and the LF left in the stream is ignored
    // at the start of the next call. An LF alone does not end a line.
    if (c == '\n') continue;
    if (c == '\r') break;
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  return n;
}

int NETDRIVER_Print(Socket* s, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  // Text beyond 255 characters is cut.
  vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  int written = 0;
  for (const char* p = text; *p; p++) {
    if (*p == '\n') {
      // Each LF goes out as CR LF, the ending NETDRIVER_ReadString expects, and the added CR is
      // counted: "OK\n" returns 4.
      if (s->write(s, "\r", 1, 10000) != 1) return -1;
      written++;
    }
    if (s->write(s, p, 1, 10000) != 1) return -1;
    written++;
  }
  return written;
}

static Socket* NewSocket(NetDriver* driver, const NetAddress* address) {
  Socket* s = new (std::nothrow) Socket;
  if (s == nullptr) return nullptr;
  // Clearing the whole object this way is allowed only while Socket holds nothing but plain data
  // and pointers.
  memset(s, 0, sizeof(*s));
  s->driver = driver;
  s->address = *address;
  s->address.host[sizeof(s->address.host) - 1] = '\0';
  s->destroy = SockDestroy;
  s->canRead = SockCanRead;
  s->canWrite = SockCanWrite;
  s->isConnected = SockIsConnected;
  s->waitReadable = SockWaitReadable;
  s->waitWritable = SockWaitWritable;
  s->udpWrite = SockUDPWrite;
  s->udpWrite2 = SockUDPWrite;
  s->read = SockRead;
  s->write = SockWrite;
  s->flush = SockFlush;
  s->readString = NETDRIVER_ReadString;
  s->print = NETDRIVER_Print;
  // The zeros from memset will not do here, because 0 is a valid descriptor and SockDestroy would
  // close it.
  s->fd = -1;
  s->listenFd = -1;
  s->needsFlush = false;
  return s;
}

// ---- The TCP driver ---------------------------------------------------------------------------

static void DriverDestroy(NetDriver*) {}

// Copies the name without resolving it, cut to 63 characters; the port is left for the caller to
// set.
static int DriverGetAddress(NetDriver*, const char* host, NetAddress* address) {
  snprintf(address->host, sizeof(address->host), "%s", host ? host : "");
  return 0;
}

Socket* TCPIPNETDRIVER_Connect(NetDriver* driver, const NetAddress* address) {
  Socket* s = NewSocket(driver, address);
  // After a failed connect the object still holds its address, so TCPIPSocket_Reconnect can try
  // again later.
  if (s != nullptr) s->fd = socket_connect(s->address.host, s->address.port);
  return s;
}

Socket* TCPIPNETDRIVER_CreateServer(NetDriver* driver, const NetAddress* address) {
  // Only the port of the address is used. The listener is opened before the object is made, so it
  // has to be closed if memory runs out.
  const int fd = socket_server_setup(address->port, 1);
  if (fd < 0) return nullptr;
  Socket* s = NewSocket(driver, address);
  if (s == nullptr) {
    socket_close(fd);
    return nullptr;
  }
  s->listenFd = fd;
  return s;
}

Socket* TCPIPNETDRIVER_CreateUDPServer(NetDriver* driver, const NetAddress* address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address->port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0) {
    close(fd);
    return nullptr;
  }
  Socket* s = NewSocket(driver, address);
  if (s == nullptr) {
    close(fd);
    return nullptr;
  }
  s->listenFd = -1;
  // A datagram socket has no peers to accept, so it goes in fd, where read and udpWrite use it
  // directly.
  s->fd = fd;
  return s;
}

bool TCPIPSocket_Reconnect(Socket* s) {
  // The old descriptor is closed first, as the next line would overwrite and leak it. The host
  // name is resolved again on each call.
  if (s->fd >= 0) CloseConnection(s);
  s->fd = socket_connect(s->address.host, s->address.port);
  return s->fd >= 0;
}

static NetDriver s_tcpDriver;

// Repeated calls refill the same table with the same functions and return the same driver.
NetDriver* TCPIPNETDRIVER_Create() {
  s_tcpDriver.destroy = DriverDestroy;
  s_tcpDriver.getAddress = DriverGetAddress;
  s_tcpDriver.connect = TCPIPNETDRIVER_Connect;
  s_tcpDriver.createServer = TCPIPNETDRIVER_CreateServer;
  s_tcpDriver.createUDPServer = TCPIPNETDRIVER_CreateUDPServer;
  socket_init();
  return &s_tcpDriver;
}

// ---- Driver map -------------------------------------------------------------------------------

void NetDriverMap_Create(NetDriverMap* map) { memset(map, 0, sizeof(*map)); }

bool NetDriverMap_RegisterDriver(NetDriverMap* map, const char* name, NetDriver* driver) {
  if (map->count >= 16) return false;
  // Names are cut to 31 characters, and duplicates are not refused: the lookup returns the first
  // match, so the earlier driver wins. The map stores only the pointer, so the driver must outlive
  // it.
  snprintf(map->names[map->count], sizeof(map->names[0]), "%s", name);
  map->drivers[map->count++] = driver;
  return true;
}

NetDriver* NetDriverMap_GetDriver(NetDriverMap* map, const char* name) {
  for (int i = 0; i < map->count; i++)
    if (strcmp(map->names[i], name) == 0) return map->drivers[i];
  return nullptr;
}

static Socket* MapOp(NetDriverMap* map, const char* name, const char* host, int port, int which) {
  NetDriver* d = NetDriverMap_GetDriver(map, name);
  if (d == nullptr) return nullptr;
  NetAddress a;
  if (d->getAddress(d, host, &a) != 0) return nullptr;
  // Set after getAddress, which fills in only the host.
  a.port = (uint16_t)port;
  // 0 connects, 1 makes a TCP server and 2 a UDP server.
  return which == 0 ? d->connect(d, &a) : which == 1 ? d->createServer(d, &a) : d->createUDPServer(d, &a);
}

Socket* NetDriverMap_Connect(NetDriverMap* map, const char* driver, const char* host, int port) {
  return MapOp(map, driver, host, port, 0);
}
Socket* NetDriverMap_CreateServer(NetDriverMap* map, const char* driver, const char* host, int port) {
  return MapOp(map, driver, host, port, 1);
}
Socket* NetDriverMap_CreateUDPServer(NetDriverMap* map, const char* driver, const char* host,
                                     int port) {
  return MapOp(map, driver, host, port, 2);
}
