// ReflectServer.h: the single-threaded event loop on which every server and client link of the
// system runs: session factories by port, sessions by ID, pulses, I/O policies, output-stall
// timers, the low-memory reaction, and the process-wide termination-signal handling.
#ifndef KORVEL_REFLECTOR_REFLECTSERVER_H
#define KORVEL_REFLECTOR_REFLECTSERVER_H

#include "korvel/message/Message.h"
#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/reflector/AbstractSessionIOPolicy.h"
#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/reflector/ServerComponent.h"
#include "korvel/reflector/SocketPoller.h"
#include "korvel/system/MemoryAllocator.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/PulseNode.h"
#include "korvel/util/Queue.h"

namespace korvel {

// The library version the server banner names.
constexpr const char* KORVEL_VERSION_STRING = "3.31";

// The backlog of every listening socket.
constexpr int KORVEL_ACCEPT_BACKLOG = 20;

// Above this many bytes of queued output a session is dropped when memory runs out.
constexpr uint32 KORVEL_BOGGED_SESSION_BYTES = 0x500000;

// ReflectServer: owns its sessions and factories through the counted references in its tables
// and lame-duck queues. Nothing is removed while a cycle dispatches: an ended session stays in
// the table (and keeps being served) until the top of the next cycle, where it is detached and
// released.
//
// The loop waits with poll(), so sockets of any number work. Everything the loop calls runs on
// the thread that called ServerProcessLoop; the server and all it holds take no lock and belong
// to that thread. The signal flag and the registered server (SetSignalHandlingEnabled) are
// process-wide; only one server at a time is registered.
//
// Calling order: construct, SetSignalHandlingEnabled(true) if wanted, PutAcceptFactory and
// AddNewSession/AddNewConnectSession as needed, ServerProcessLoop(), Cleanup(), release. The
// destructor does not call Cleanup.
//
// The order of the virtual operations is part of the contract: do not reorder them.
class ReflectServer : public PulseNode, private PulseNodeManager {
 public:
  // allocator: not owned, may be null; it must outlive the server.
  explicit ReflectServer(MemoryAllocator* allocator = nullptr);
  // Unregisters this server from signal handling when it is the registered one.
  ~ReflectServer() override;

  // ServerProcessLoop: runs cycles until EndServer or a caught signal (0), or until ReadyToRun or
  // the wait fails (-1).
  virtual status_t ServerProcessLoop();

  // PutAcceptFactory: listens on port (0: a port the system chooses; also removes every factory
  // the server has) and attaches factory there, replacing a factory already on that port. The
  // chosen port is the factory's GetPort() afterwards. -1 for a null factory, when the socket
  // cannot be made, or when the factory's AttachedToServer fails.
  virtual status_t PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef& factory);

  // RemoveAcceptFactory: detaches the factory on port (port 0: every factory; always 0). -1 when
  // no factory is on that port. The factory is released at the top of the next cycle, so it may
  // remove itself from its own callbacks.
  virtual status_t RemoveAcceptFactory(uint16 port);

  // ReadyToRun: a hook run once when the loop starts; non-zero aborts the loop. Default 0.
  virtual status_t ReadyToRun();

  // AddNewSession: attaches session on socket (the session's stream then owns it; on failure the
  // caller keeps it). A socket of -1 attaches a session without connection. -1 for a null session,
  // a session already attached, or when the gateway, the stream or the attachment fails.
  virtual status_t AddNewSession(const AbstractReflectSessionRef& session, int socket);

  // Cleanup: detaches every session and factory, with a last flush of each session's output.
  virtual void Cleanup();

  // GetServerName: "KORVEL" by default.
  virtual const char* GetServerName() const;

  // AddNewSession: puts session (already given its gateway, if any) into the table and calls its
  // AttachedToServer. -1 for a null or already attached session, or when AttachedToServer fails.
  virtual status_t AddNewSession(const AbstractReflectSessionRef& session);

  // EndServer: the loop ends at the top of its next cycle. Never undone.
  void EndServer() { _keepServerGoing = false; }

  // AddNewConnectSession: starts a non-blocking connect to ip:port and attaches session on that
  // socket; the session's AsyncConnectCompleted runs once it is connected.
  status_t AddNewConnectSession(const AbstractReflectSessionRef& session, uint32 ip, uint16 port);

  // ReplaceSession: hands oldSession's gateway, host name and port to newSession, attaches it
  // and ends oldSession. On failure newSession is left without them; -1.
  status_t ReplaceSession(const AbstractReflectSessionRef& newSession,
                          AbstractReflectSession* oldSession);

  // EndSession: queues session for removal at the top of the next cycle; a session not in the
  // table is ignored.
  void EndSession(AbstractReflectSession* session);

  // DisconnectSession: tells session its connection closed (ClientConnectionClosed); true when
  // it is therefore being removed.
  bool DisconnectSession(AbstractReflectSession* session);

  AbstractReflectSessionRef GetSession(const char* id) const;
  ReflectSessionFactoryRef GetFactory(uint16 port) const;

  SessionTable::Iterator GetSessions() const { return _sessions.GetIterator(); }
  FactoryTable::Iterator GetFactories() const { return _factories.GetIterator(); }
  uint32 GetNumSessions() const { return _sessions.GetNumItems(); }
  uint32 GetNumFactories() const { return _factories.GetNumItems(); }

  Message& GetCentralState() { return _centralState; }

  // GetServerUptime: microseconds since the loop started (the whole run time before it did).
  uint64 GetServerUptime() const;

  // The allocator's figures, or 0 used and no limit without one.
  uint32 GetNumUsedBytes() const;
  uint32 GetMaxNumBytes() const;
  uint32 GetNumAvailableBytes() const;

  // SetSignalHandlingEnabled: enabled installs the handler for SIGINT, SIGTERM and SIGHUP (once)
  // and makes this the registered server, whose loop ends within a second of a caught signal;
  // disabled restores the default actions and forgets the registered server. Clears the
  // signal-caught flag first. Returns 0.
  status_t SetSignalHandlingEnabled(bool enabled);

  // SetLoggingEnabled: gates every log line of the loop except the signal lines.
  void SetLoggingEnabled(bool enabled) { _doLogging = enabled; }
  bool IsLoggingEnabled() const { return _doLogging; }

  // SetAcceptInterfaceAddress: the local IPv4 address that listening sockets made from now on
  // bind to (0, the default: every interface). A server that serves only this computer sets
  // 127.0.0.1.
  void SetAcceptInterfaceAddress(uint32 ip) { _acceptInterfaceIP = ip; }
  uint32 GetAcceptInterfaceAddress() const { return _acceptInterfaceIP; }

  MemoryAllocator* GetMemoryAllocator() const { return _allocator; }

 private:
  using PolicyTable = Hashtable<AbstractSessionIOPolicyRef, bool>;

  uint32 CheckPolicy(const AbstractSessionIOPolicyRef& policy, const PolicyHolder& holder,
                     uint64 now);
  status_t DoAccept(uint16 port, int acceptSocket, ReflectSessionFactory* factory);
  status_t FinalizeAsyncConnect(AbstractReflectSession* session);
  status_t ClearLameDucks();
  // DetachSession: the last steps for a session leaving the table under the key id: its detach
  // hook, a final flush of its output, the log line (for one that failed to start, or one closed)
  // and its removal.
  void DetachSession(AbstractReflectSession& session, const char* id, bool abortedStartup);
  void AddLameDuckSession(const AbstractReflectSessionRef& session);
  void AddLameDuckSession(AbstractReflectSession* session);
  void CheckForOutOfMemory(AbstractReflectSession* session);
  void DumpBoggedSessions();
  void RemoveAcceptFactoryAux(const ReflectSessionFactoryRef& factory);
  static int GetSocketFor(const AbstractReflectSession& session);
  static void ShutdownIOFor(AbstractReflectSession& session);
  void LogBanner();
  // RunPulse: sets node's cycle start to now (the cycle's one clock reading) and runs its pulse
  // when it is due.
  void RunPulse(PulseNode& node, uint64 now);

  FactoryTable _factories;
  Queue<ReflectSessionFactoryRef> _lameDuckFactories;
  Message _centralState;
  SessionTable _sessions;
  Queue<AbstractReflectSessionRef> _lameDuckSessions;
  bool _keepServerGoing;
  uint64 _serverStartTime;
  bool _doLogging;
  MemoryAllocator* _allocator;
  uint32 _acceptInterfaceIP;
  PolicyTable _policies;
  SocketPoller _poller;
};

// WasSignalCaught: whether SIGINT, SIGTERM or SIGHUP was caught since signal handling was last
// switched on or off.
bool WasSignalCaught();

// KorvelSignalHandlerCallbackFunc: the installed handler; it only sets the signal-caught flag.
void KorvelSignalHandlerCallbackFunc(int signalNumber);

}  // namespace korvel

#endif
