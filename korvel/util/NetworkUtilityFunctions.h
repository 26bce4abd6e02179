// NetworkUtilityFunctions.h: a thin layer over the POSIX socket interface that every network
// part of the library uses: listening, connecting, datagram and paired sockets; sending and
// receiving with one would-block convention; socket options; name resolution with an optional
// substitute for the loopback address; IPv4 text conversion; the interface list; a sleep.
//
// Everything is IPv4. Addresses are uint32 in host byte order (0x7F000001 is 127.0.0.1, 0 means
// none or failure), ports uint16 in host byte order, sockets plain descriptors (-1 for none).
// Functions that take a socket fail for a negative descriptor. They report failure with -1 (or 0
// for address results) and leave errno as the system set it; only Connect logs, and only when
// given a log title.
//
// The would-block convention of the send and receive functions: a positive result is the number
// of bytes moved; 0 means nothing could be moved now (a non-blocking socket would block) and the
// caller tries again when select reports the socket ready; -1 means the socket is finished (an
// error, or the peer closed it) and the caller closes it.
//
// All functions may be called from any thread. The one piece of shared state is the local-host
// override, a plain variable meant to be set once at start-up before other threads run.
#ifndef KORVEL_UTIL_NETWORKUTILITYFUNCTIONS_H
#define KORVEL_UTIL_NETWORKUTILITYFUNCTIONS_H

#include "korvel/util/KorvelSupport.h"
#include "korvel/util/Queue.h"

namespace korvel {

// Loopback address 127.0.0.1 in host byte order.
constexpr uint32 KORVEL_LOOPBACK_IP = 0x7F000001;

// NetworkInterfaceInfo: one entry of the system's list of IPv4 interfaces.
class NetworkInterfaceInfo {
 public:
  // Empty texts and zero addresses.
  NetworkInterfaceInfo();
  // Texts are cut to 127 characters; null texts read as empty.
  NetworkInterfaceInfo(const char* name, const char* description, uint32 ip, uint32 netmask,
                       uint32 broadcastIP);

  const char* GetName() const { return _name; }
  const char* GetDescription() const { return _description; }
  uint32 GetLocalAddress() const { return _ip; }
  uint32 GetNetmask() const { return _netmask; }
  // The broadcast address, or the destination address of a point-to-point interface.
  uint32 GetBroadcastAddress() const { return _broadcastIP; }

  bool operator==(const NetworkInterfaceInfo& other) const;
  bool operator!=(const NetworkInterfaceInfo& other) const { return !(*this == other); }

 private:
  char _name[128];
  char _description[128];
  uint32 _ip;
  uint32 _netmask;
  uint32 _broadcastIP;
};

// ---- Address text and resolution --------------------------------------------------------------

// Inet_AtoN: up to four dot-separated decimal components, each contributing its low 8 bits (the
// first to bits 24-31). Validates nothing: missing components are 0, text after the fourth is
// ignored ("10.1" gives 10.1.0.0, "1.2.3.300" gives 1.2.3.44). Use IsIPAddress to validate.
uint32 Inet_AtoN(const char* text);

// Inet_NtoA: writes the dotted text of address into buf, which must hold 16 bytes. (The form that
// returns a String is in MiscUtilityFunctions.h.)
void Inet_NtoA(uint32 address, char* buf);

// IsIPAddress: true for exactly four components of one to three decimal digits, each at most 255,
// separated by single dots, and nothing else.
bool IsIPAddress(const char* text);

// GetHostByName: a dotted address converts directly; any other name goes to the system resolver
// (reentrant), whose first IPv4 answer is the result; 0 when the lookup fails. With
// replaceLoopback, a result of 127.0.0.1 becomes the local-host override, or else
// GetLocalIPAddress(0), when that is non-zero.
uint32 GetHostByName(const char* name, bool replaceLoopback = false);

// GetPeerIPAddress: the IPv4 address of the socket's peer, 0 on failure; 127.0.0.1 is expanded as
// GetHostByName does when replaceLoopback is true.
uint32 GetPeerIPAddress(int sock, bool replaceLoopback = false);

// GetLocalIPAddress: the index'th IPv4 address of this host other than 0 and 127.0.0.1, taken
// from the interfaces in index order, else from the addresses of the host's own name; 0 when
// there is none. Ignores the local-host override.
uint32 GetLocalIPAddress(uint32 index = 0);

// The local-host override (0 = none): the address that replaces 127.0.0.1 where a caller asks
// for loopback to be expanded. Set it at start-up, before other threads run.
void SetLocalHostIPOverride(uint32 address);
uint32 GetLocalHostIPOverride();

// GetNetworkInterfaceInfos: appends one entry per IPv4 interface address of the system (netmask
// and broadcast 0 where absent). -1 when the list cannot be read or an append fails.
status_t GetNetworkInterfaceInfos(Queue<NetworkInterfaceInfo>& results);

// ---- Creating and closing sockets --------------------------------------------------------------

// CreateAcceptingSocket: a listening TCP socket (SO_REUSEADDR) bound to localIP (0 = every
// interface) and port (0 = a free port chosen by the system), with the given backlog. boundPort,
// when given, receives the bound port (0 when it cannot be read). -1 on failure (nothing left
// open). The caller owns the descriptor.
int CreateAcceptingSocket(uint16 port, int backlog = 20, uint16* boundPort = nullptr,
                          uint32 localIP = 0);

// Accept: the descriptor of the next connection on a listening socket, or -1. Caller owns it.
int Accept(int sock);

// Connect: a connected TCP socket in blocking mode, or -1. hostText (or the dotted ip) names the
// destination in log lines. With a log title the attempt is logged at the info level: with
// failuresOnly only failures, otherwise "%s: Connecting to [%s:%u]: " and then "Connected!" or the
// failure. A timeLimit (microseconds) other than KORVEL_TIME_NEVER bounds the wait for the
// connection; without one the system's own connect time-out applies. The caller owns the result.
int Connect(uint32 ip, uint16 port, const char* hostText = nullptr, const char* logTitle = nullptr,
            bool failuresOnly = true, uint64 timeLimit = KORVEL_TIME_NEVER);

// Connect: resolves hostName with GetHostByName(hostName, replaceLoopback) first; a failed lookup
// is logged (with a title) and gives -1.
int Connect(const char* hostName, uint16 port, const char* logTitle = nullptr,
            bool failuresOnly = true, uint64 timeLimit = KORVEL_TIME_NEVER,
            bool replaceLoopback = false);

// ConnectAsync: a non-blocking TCP socket whose connect to ip:port has been started, or -1.
// isReady tells whether the connection completed at once; otherwise the caller waits for the
// socket to become writable and then calls FinalizeAsyncConnect.
int ConnectAsync(uint32 ip, uint16 port, bool& isReady);

// FinalizeAsyncConnect: 0 when the socket of an asynchronous connect is now connected, -1 when
// the connect failed.
status_t FinalizeAsyncConnect(int sock);

// CreateUDPSocket: an IPv4 datagram socket, or -1. The caller owns it.
int CreateUDPSocket();

// BindUDPSocket: binds to senderIP (0 = every interface) and port (0 = any); sharePort sets
// SO_REUSEADDR first. boundPort, when given, receives the bound port (-1 when it cannot be read).
status_t BindUDPSocket(int sock, uint16 port, uint16* boundPort = nullptr, uint32 senderIP = 0,
                       bool sharePort = false);

// SetUDPSocketTarget: connects the datagram socket to ip:port, so that plain sends go there.
status_t SetUDPSocketTarget(int sock, uint32 ip, uint16 port);
// SetUDPSocketTarget: resolves hostName with GetHostByName first (a failed lookup gives -1).
status_t SetUDPSocketTarget(int sock, const char* hostName, uint16 port,
                            bool replaceLoopback = false);

// CreateConnectedSocketPair: two connected stream sockets of this process (a local socket pair,
// so that no other process can take the place of the peer), in the requested blocking mode. The
// nagle flag is accepted for the callers' sake and has no meaning for a local pair. On failure
// both are -1 and nothing stays open. The caller owns both descriptors.
status_t CreateConnectedSocketPair(int& socket1, int& socket2, bool blocking = false,
                                   bool nagle = false);

// ShutdownSocket: neither flag gives 0 without a call; otherwise shuts down reception,
// transmission or both.
status_t ShutdownSocket(int sock, bool stopReading = true, bool stopWriting = true);

// CloseSocket: closes a descriptor >= 0; a negative one is ignored.
void CloseSocket(int sock);

// ---- Sending and receiving (the would-block convention above) ---------------------------------

// SendData: bytes sent, 0 when a non-blocking socket would block (EAGAIN, EINTR), -1 when the
// socket is finished (also when 0 bytes went out although size > 0).
int32 SendData(int sock, const void* buf, uint32 size, bool blocking);

// ReceiveData: bytes received, 0 when a non-blocking socket would block, -1 on error and when the
// peer has closed the connection.
int32 ReceiveData(int sock, void* buf, uint32 size, bool blocking);

// SendDataUDP: with destIP and destPort both 0 a plain send on a connected socket; otherwise a
// sendto, where a missing part is taken from the socket's connected peer (-1 when it has none).
// A datagram of 0 bytes gives 0; otherwise as SendData.
int32 SendDataUDP(int sock, const void* buf, uint32 size, bool blocking, uint32 destIP = 0,
                  uint16 destPort = 0);

// ReceiveDataUDP: one datagram; senderIP and senderPort, when given, receive its source whenever
// the call succeeds. A zero-length datagram gives 0; would-block as ReceiveData; -1 on failure.
int32 ReceiveDataUDP(int sock, void* buf, uint32 size, bool blocking, uint32* senderIP = nullptr,
                     uint16* senderPort = nullptr);

// ---- Socket options (each 0 or -1) ------------------------------------------------------------

status_t SetSocketBlockingEnabled(int sock, bool blocking);
status_t SetSocketNaglesAlgorithmEnabled(int sock, bool enabled);
status_t SetSocketSendBufferSize(int sock, uint32 bytes);
status_t SetSocketReceiveBufferSize(int sock, uint32 bytes);
status_t SetUDPSocketBroadcastEnabled(int sock, bool enabled);

// ---- Sleeping ---------------------------------------------------------------------------------

// Snooze64: waits that many microseconds; -1 when the wait is cut short (for example by a signal).
status_t Snooze64(uint64 micros);

}  // namespace korvel

#endif
