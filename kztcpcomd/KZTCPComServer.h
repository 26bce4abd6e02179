// KZTCPComServer.h: the hub daemon's server: its log lines travel to the links as sysex, it
// launches the local master daemons on request, and its sessions execute the hub commands and
// carry the upstream link's keep-alive, version announcement and failover.
#ifndef KZTCPCOMD_KZTCPCOMSERVER_H
#define KZTCPCOMD_KZTCPCOMSERVER_H

#include <string>

#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"
#include "korvel/util/String.h"
#include "kztcpcomd/FailoverDataIO.h"
#include "kztcpcomd/KZTCPComSession.h"
#include "kztcpcomd/KZUDPComSession.h"

namespace kztcpcomd {

// HubTimings: the hub's timers in microseconds; tests shorten them.
struct HubTimings {
  uint64 keepAlive = 10000000;      // serial keep-alive on the upstream link
  uint64 announcement = 180000000;  // version announcement upstream
  uint64 restart = 2000000;         // pause before the server is built again
  uint64 connectTimeout = 5000000;  // upstream and KNet connects
  uint64 launchDelay = 2000000;     // hub command 14 to the launch of the local daemons
};
const HubTimings& GetHubTimings();
void SetHubTimings(const HubTimings& timings);

// The master daemon flag: this hub owns the local master daemons.
bool IsMasterDaemon();
void SetIsMasterDaemon(bool master);

// The longest log line text one sysex carries.
constexpr uint32 HUB_MAX_LOG_LINE_BYTES = 112;

// KZTCPComServer: one pass of the hub. Registers a log forwarder at construction (removed by the
// destructor): every logged line up to level 4 goes, as the system alert sysex
// 1F 7E 00 3E <hub id> 01 <n> <text>, to every session whose filter takes it (tag: towards the
// frames). One thread.
class KZTCPComServer : public korvel::ReflectServer {
 public:
  KZTCPComServer(const korvel::String& sharedMemoryKey, const korvel::String& programPath);
  ~KZTCPComServer() override;

  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;
  const char* GetServerName() const override { return "KZTCPCom"; }

  // LogText: one logging call's text (what the forwarder hands over).
  void LogText(int level, const char* text);

  // ArmLaunch: the local daemons are launched launchDelay from now, unless a launch is armed.
  void ArmLaunch();
  bool IsLaunchArmed() const { return _launchTime != korvel::KORVEL_TIME_NEVER; }

  const korvel::String& GetSharedMemoryKey() const { return _sharedMemoryKey; }
  // GetAllowListName: the key followed by "_allowedips"; empty without a key.
  korvel::String GetAllowListName() const;
  // IsAllowed: the allow-list test of one host-order address; true without a key.
  bool IsAllowed(uint32 ip) const;

  // EvictDisallowedClients: ends every session that came through the accept port whose address
  // the allow-list now refuses. Nothing without a key.
  void EvictDisallowedClients();

  // BroadcastDeath: queues the kill-daemons command (1F 7E 30 3F 0D), ahead of other traffic, on
  // every session but except whose type is not Deaf.
  void BroadcastDeath(const korvel::AbstractReflectSession* except);
  // KillDaemons: clears the master flag and stops the local master daemons (logged when any).
  static void KillDaemons();

  // GetHubSessions: every KZTCPComSession of the server, in table order.
  void GetHubSessions(korvel::Queue<korvel::AbstractReflectSessionRef>& out) const;

 private:
  class LogForwarder;

  std::string _pendingLogText;  // the text not yet ended by a newline
  uint64 _launchTime = korvel::KORVEL_TIME_NEVER;
  korvel::String _sharedMemoryKey;
  korvel::String _programPath;
  korvel::LogCallbackRef _forwarder;
};

// KZTCPComServerSession: a link of the daemon: a client, the upstream link or a KNet link. It
// executes the hub commands; on the upstream link it sends the kill message on attach (in master
// mode), the keep-alive and the version announcement, follows failovers of its stream and ends
// the server when the link is lost.
class KZTCPComServerSession : public KZTCPComSession, public korvel::IFailoverNotifyTarget {
 public:
  KZTCPComServerSession(uint32 receiveWhat, uint32 sendWhat)
      : KZTCPComSession(receiveWhat, sendWhat) {}
  KZTCPComServerSession(uint32 receiveWhat, uint32 sendWhat, uint16 c, uint16 s)
      : KZTCPComSession(receiveWhat, sendWhat, c, s) {}

  korvel::status_t AttachedToServer() override;
  bool ClientConnectionClosed() override;
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;
  void DataIOFailover(const korvel::FailoverDataIO& stream) override;

  void SetSerialKeepAlive(bool on) { _serialKeepAlive = on; }
  bool IsSerialKeepAlive() const { return _serialKeepAlive; }
  void SetVersionAnnouncement(bool on) { _announce = on; }

 protected:
  void HandleHubCommand(TCPComIOGatewayInfo& record) override;
  void HandleForceFailoverNotice() override;

 private:
  bool _serialKeepAlive = false;
  bool _announce = false;
  uint64 _nextKeepAlive = 0;
  uint64 _nextAnnouncement = 0;
};

// KZUDPComServerSession: the daemon's UDP session: datagrams from senders the allow-list refuses
// are dropped unread; hub commands are executed as on a client link.
class KZUDPComServerSession : public KZUDPComSession {
 public:
  KZUDPComServerSession(uint16 port, const korvel::String& allowListName)
      : KZUDPComSession(port), _allowListName(allowListName) {}
  korvel::DataIORef CreateDataIO(int socket) override;
  // GetLastSenderIP: the sender of the datagram read last (0 before the first).
  uint32 GetLastSenderIP() const;

 protected:
  void HandleHubCommand(TCPComIOGatewayInfo& record) override;

 private:
  korvel::String _allowListName;
};

// KZTCPComServerSessionFactory: a client link for every accepted connection.
class KZTCPComServerSessionFactory : public korvel::ReflectSessionFactory {
 public:
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientHostName) override;
};

// ExecuteHubCommand: a hub command received on session (whose owner is a KZTCPComServer).
// senderAllowed: whether the sender may kill or restart the local daemons, open KNet links and
// force failovers.
void ExecuteHubCommand(KZTCPComSession& session, TCPComIOGatewayInfo& record, bool senderAllowed);

// AddUpstreamDataIO: joins next into the accumulated upstream stream: nothing for a null next;
// next itself when accumulated is null; appended when accumulated is a FailoverDataIO; else a
// new FailoverDataIO of both. An allocation failure is logged and changes nothing.
void AddUpstreamDataIO(korvel::DataIORef& accumulated, const korvel::DataIORef& next);

// HubHost: one `host` word: a serial device, or a host name and port.
struct HubHost {
  bool serial = false;
  korvel::String name;  // the device, or the host
  uint16 port = 2980;
};
// ParseHubHost: "serial.<device>" or <host>[:<port>]. A name with a '.' is split at its first
// ':'; one without a '.' only at its last ':' when the rest is all digits. A missing port or one
// below 1 gives 2980.
HubHost ParseHubHost(const char* word);

}  // namespace kztcpcomd

// kztcpcomdmain: the hub daemon. Returns 0 when SIGTERM, SIGINT (or SIGHUP) ends it, 1 when its
// accept port is taken at start-up; otherwise it serves, rebuilding itself after every pass.
int kztcpcomdmain(int argc, char** argv);

#endif
