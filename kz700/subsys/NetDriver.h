// NetDriver.h: the control layer's byte-stream drivers. A network driver is a table of operations
// that make socket objects; a socket object is a table of operations over one TCP connection or a
// listening socket. Beneath them sit thin socket_ functions over BSD sockets. Single-threaded:
// every wait is one select on one descriptor with a time limit.
#ifndef KZ700_SUBSYS_NETDRIVER_H
#define KZ700_SUBSYS_NETDRIVER_H

#include <stdint.h>

// The longest a connect waits before giving up, so that it never stalls the frame's loop.
constexpr int SOCKET_CONNECT_TIMEOUT_MS = 500;

struct NetAddress {
  uint16_t port;
  char host[64];  // dotted IPv4 text or a host name
};

struct NetDriver;
struct Socket;

struct NetDriver {
  void (*destroy)(NetDriver* driver);
  int (*getAddress)(NetDriver* driver, const char* host, NetAddress* address);
  Socket* (*connect)(NetDriver* driver, const NetAddress* address);
  Socket* (*createServer)(NetDriver* driver, const NetAddress* address);
  Socket* (*createUDPServer)(NetDriver* driver, const NetAddress* address);
};

struct Socket {
  NetDriver* driver;
  void* spare[2];
  NetAddress address;
  void (*destroy)(Socket* s);
  bool (*canRead)(Socket* s);
  bool (*canWrite)(Socket* s);
  bool (*isConnected)(Socket* s);
  bool (*waitReadable)(Socket* s, int ms);
  bool (*waitWritable)(Socket* s, int ms);
  int (*udpWrite)(Socket* s, const NetAddress* to, const void* data, int length);
  int (*udpWrite2)(Socket* s, const NetAddress* to, const void* data, int length);
  int (*read)(Socket* s, void* buffer, int length, int ms);
  int (*write)(Socket* s, const void* data, int length, int ms);
  void (*flush)(Socket* s);
  int (*readString)(Socket* s, char* buffer, int size, int ms);
  int (*print)(Socket* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
  int fd;        // the connection, −1 when none
  int listenFd;  // the listening socket, −1 when none
  bool needsFlush;
};

// TCPIPNETDRIVER_Create: the one TCP driver (ignores SIGPIPE on first use).
NetDriver* TCPIPNETDRIVER_Create();
// Connect: a socket object either way (its fd −1 when the connect failed); null only when memory
// runs out. CreateServer: a listening object on 127.0.0.1 and the address's port, null when
// listening fails. CreateUDPServer: a datagram socket bound to 127.0.0.1 and the port.
Socket* TCPIPNETDRIVER_Connect(NetDriver* driver, const NetAddress* address);
Socket* TCPIPNETDRIVER_CreateServer(NetDriver* driver, const NetAddress* address);
Socket* TCPIPNETDRIVER_CreateUDPServer(NetDriver* driver, const NetAddress* address);
// TCPIPSocket_Reconnect: closes the connection if any and connects again; true when connected.
bool TCPIPSocket_Reconnect(Socket* s);
// NETDRIVER_ReadString, NETDRIVER_Print: slots 12 and 13.
int NETDRIVER_ReadString(Socket* s, char* buffer, int size, int ms);
int NETDRIVER_Print(Socket* s, const char* format, ...) __attribute__((format(printf, 2, 3)));

struct NetDriverMap {
  char names[16][32];
  NetDriver* drivers[16];
  int count;
};
void NetDriverMap_Create(NetDriverMap* map);
bool NetDriverMap_RegisterDriver(NetDriverMap* map, const char* name, NetDriver* driver);
NetDriver* NetDriverMap_GetDriver(NetDriverMap* map, const char* name);
Socket* NetDriverMap_Connect(NetDriverMap* map, const char* driver, const char* host, int port);
Socket* NetDriverMap_CreateServer(NetDriverMap* map, const char* driver, const char* host,
                                  int port);
Socket* NetDriverMap_CreateUDPServer(NetDriverMap* map, const char* driver, const char* host,
                                     int port);

void socket_init();
// socket_connect: a connected TCP descriptor, or −1. The host is dotted IPv4 text or a name
// (first address); the connect waits at most SOCKET_CONNECT_TIMEOUT_MS.
int socket_connect(const char* host, int port);
// socket_server_setup: a TCP descriptor listening on 127.0.0.1 and port (0: any free port), with
// address reuse, or −1.
int socket_server_setup(int port, int backlog);
int socket_server_accept(int fd);
void socket_close(int fd);
int socket_read(int fd, void* buffer, int size);
int socket_write(int fd, const void* data, int length);
int socket_write_string(int fd, const char* text);
int socket_read_string(int fd, char* buffer, int size, const char* stop, const char* skip);
bool socket_can_read(int fd, int ms);
bool socket_can_write(int fd, int ms);
void socket_flush(int fd);
int socket_read_udp(int fd, uint32_t* address, uint16_t* port, void* buffer, int size);
int socket_write_udp(int fd, uint32_t address, uint16_t port, const void* data, int length);
void socket_getlocaladdr(int fd, char* text);
void socket_getremoteaddr(int fd, char* text);
// socket_local_port: the port a descriptor is bound to (0 when unknown).
int socket_local_port(int fd);

#endif
