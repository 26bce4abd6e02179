/*
 * Runs a server loop on one thread that keeps sessions by ID and accept factories by port, moves
 * their data and fires their pulses. A cycle releases what has ended, gathers sockets, allowances
 * and wake-up times, waits, gives the sessions their turns, closes the policies' cycle, pulses the
 * server and then accepts new connections through DoAccept and AddNewSession. Ended sessions and
 * removed factories are held in lame-duck queues, so code still running in them keeps its object
 * until ClearLameDucks or Cleanup lets go. Signals merely set a flag, which a pulse node shared by
 * the whole process turns into EndServer.
 */
#include "korvel/reflector/ReflectServer.h"

#include <cerrno>
#include <csignal>

#include "korvel/system/Log.h"
#include "korvel/system/Time.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

namespace {

// Set only by the signal handler; cleared by SetSignalHandlingEnabled.
volatile sig_atomic_t gSignalCaught = 0;

// SignalHandlerNode: a pulse child of the registered server that looks at the signal flag once
// a second (at once when it is set) and ends that server.
class SignalHandlerNode : public PulseNode {
 public:
  uint64 GetPulseTime(uint64 now, uint64 /*prevResult*/) override {
    if (_server == nullptr) return KORVEL_TIME_NEVER;
    // Time 0 is already past, so the node is due at once when the flag is set.
    return (gSignalCaught != 0) ? 0 : (now + 1000000);
  }

  void Pulse(uint64 /*now*/, uint64 /*scheduledTime*/) override {
    if (gSignalCaught != 0 && _server != nullptr) {
      LogTime(LOG_LEVEL_INFO, "SignalHandler:  Signal caught, shutting down server!\n");
      _server->EndServer();
    }
  }

  // Null while no server is registered. The node does not own the server, which is why the
  // server's destructor unregisters itself.
  ReflectServer* _server = nullptr;
};

SignalHandlerNode& GetSignalNode() {
  static SignalHandlerNode node;
  return node;
}

// Room for this many sessions is reserved in the constructor, so that ending sessions when memory
// is short does not first need more memory.
constexpr uint32 kLameDuckQueueSize = 256;

}  // namespace

bool WasSignalCaught() { return gSignalCaught != 0; }

// A signal can arrive in the middle of almost any call, so the handler only stores a flag. Logging
// and shutdown are left to the node's pulse on the server's thread.
void KorvelSignalHandlerCallbackFunc(int /*signalNumber*/) { gSignalCaught = 1; }

ReflectServer::ReflectServer(MemoryAllocator* allocator)
    : _lameDuckSessions(kLameDuckQueueSize),
      _keepServerGoing(true),
      _serverStartTime(0),
      _doLogging(true),
      _allocator(allocator),
      _acceptInterfaceIP(0) {
  (void)_lameDuckSessions.EnsureSize(kLameDuckQueueSize);
}

ReflectServer::~ReflectServer() {
  // A registered server that goes away must not be ended by a later signal.
  if (GetSignalNode()._server == this) (void)SetSignalHandlingEnabled(false);
}

const char* ReflectServer::GetServerName() const { return "KORVEL"; }

status_t ReflectServer::ReadyToRun() { return B_NO_ERROR; }

void ReflectServer::LogBanner() {
  const uint32 ip = GetLocalIPAddress(0);
  if (ip != 0) {
    LogTime(LOG_LEVEL_DEBUG, "%s Server is active on %s", GetServerName(), Inet_NtoA(ip).Cstr());
  } else {
    LogTime(LOG_LEVEL_DEBUG, "%s Server is active", GetServerName());
  }
  if (_factories.IsEmpty()) {
    Log(LOG_LEVEL_DEBUG, " but not listening to any ports");
  } else {
    Log(LOG_LEVEL_DEBUG, " and listening on port%s ", (_factories.GetNumItems() > 1) ? "s" : "");
    // Counts down so that a comma follows each port but the last: two ports print as "ports
    // 4000,4001".
    uint32 remaining = _factories.GetNumItems();
    for (FactoryTable::Iterator it = _factories.GetIterator(); it.HasData();) {
      const uint16* port = it.GetNextKey();
      remaining--;
      Log(LOG_LEVEL_DEBUG, "%u%s", static_cast<unsigned>(*port), (remaining > 0) ? "," : "");
    }
  }
  Log(LOG_LEVEL_DEBUG, ".\n");
}

// The node learns the cycle's time even when it is not due. The pulse itself runs only once the
// aggregate time has been reached.
void ReflectServer::RunPulse(PulseNode& node, uint64 now) {
  PulseNodeManager::SetCycleStartTime(node, now);
  if (now >= node.GetAggregatePulseTime()) CallPulseAux(node, now);
}

// Returns B_NO_ERROR after an ordinary end, and B_ERROR when ReadyToRun refuses or the wait fails.
// Sessions and factories not yet ended stay in their tables on return, and Cleanup is what
// detaches them.
status_t ReflectServer::ServerProcessLoop() {
  _serverStartTime = GetRunTime64();
  if (_doLogging) {
    LogTime(LOG_LEVEL_DEBUG, "This %s server was compiled on %s %s\n", GetServerName(), __DATE__,
            __TIME__);
    LogTime(LOG_LEVEL_DEBUG, "The server was compiled with KORVEL version %s\n",
            KORVEL_VERSION_STRING);
  }
  if (ReadyToRun() != B_NO_ERROR) {
    if (_doLogging) LogTime(LOG_LEVEL_CRITICAL, "Server:  ReadyToRun() failed, aborting.\n");
    return B_ERROR;
  }
  if (_doLogging) LogBanner();
  // The table holds the policies met in the current cycle, so it must start out empty.
  _policies.Clear();

  while (true) {
    // The one safe point at which ended sessions and removed factories are released.
    if (ClearLameDucks() != B_NO_ERROR) {
      (void)ClearLameDucks();
      // ClearLameDucks drops factories before it detaches sessions, so the second call above
      // releases a factory that a session removed while it was being detached.
      return B_NO_ERROR;
    }

    // Which sockets to wait on, and until when.
    _poller.Clear();
    // The earliest time at which something needs attention. The pulse queries and stall deadlines
    // below can only bring it forward.
    uint64 wakeUp = KORVEL_TIME_NEVER;
    uint64 now = GetRunTime64();

    for (FactoryTable::Iterator it = _factories.GetIterator(); it.HasData();) {
      // GetNextKey is the call that moves the iterator on, so the value has to be fetched before
      // it. The other loops over values follow the same order.
      ReflectSessionFactoryRef* f = it.GetNextValue();
      (void)it.GetNextKey();
      if (f == nullptr || !f->IsValid()) continue;
      (*f)->_polledSocket = -1;
      // The socket is remembered only when the poller took it. After the wait this tells a socket
      // that was really polled from one that appeared in the meantime.
      if ((*f)->_socket >= 0 && _poller.Add((*f)->_socket, true, false) == B_NO_ERROR) {
        (*f)->_polledSocket = (*f)->_socket;
      }
      CallGetPulseTimeAux(*f->GetItemPointer(), now, wakeUp);
    }

    for (SessionTable::Iterator it = _sessions.GetIterator(); it.HasData();) {
      AbstractReflectSessionRef* ref = it.GetNextValue();
      (void)it.GetNextKey();
      if (ref == nullptr || !ref->IsValid()) continue;
      AbstractReflectSession* s = ref->GetItemPointer();
      // Allowances hold for one cycle. A session without a gateway or socket keeps these zeros and
      // gets only its pulses.
      s->_inputAllowance = 0;
      s->_outputAllowance = 0;
      s->_polledSocket = -1;
      AbstractMessageIOGateway* gateway = s->GetGateway().GetItemPointer();
      if (gateway != nullptr) {
        const int sock = GetSocketFor(*s);
        if (sock >= 0) {
          bool wantsInput = false;
          bool wantsOutput = false;
          if (s->_connecting) {
            // A pending connect reports its outcome by becoming writable, so nothing is read and
            // no policy is asked until it has completed.
            wantsOutput = true;
          } else {
            // A null session in the holder means that there is nothing to move. CheckPolicy then
            // notes the policy but does not count the session as a participant.
            s->_inputAllowance = CheckPolicy(
                s->_inputPolicy, PolicyHolder(s->IsReadyForInput() ? s : nullptr, true), now);
            s->_outputAllowance = CheckPolicy(
                s->_outputPolicy, PolicyHolder(s->HasBytesToOutput() ? s : nullptr, false), now);
            wantsInput = (s->_inputAllowance != 0);
            const DataIORef& dio = gateway->GetDataIO();
            // Bytes already buffered in the stream need a writable socket even when the policy
            // grants nothing or the session has no new output.
            wantsOutput = (s->_outputAllowance != 0) || (dio.IsValid() && dio->HasBufferedOutput());
          }
          // A timer of 0 means that no output is waiting. Otherwise it holds the time of the last
          // progress, or of the moment output was first wanted.
          if (!wantsOutput) s->_stallTimer = 0;
          if ((wantsInput || wantsOutput) &&
              _poller.Add(sock, wantsInput, wantsOutput) == B_NO_ERROR) {
            s->_polledSocket = sock;
          }
          if (wantsOutput) {
            if (s->_stallTimer == 0) s->_stallTimer = now;
            if (s->_outputStallLimit != KORVEL_TIME_NEVER) {
              // The sum is clamped because a very large limit would otherwise wrap to an early
              // deadline and wake the loop for nothing.
              const uint64 deadline = (s->_outputStallLimit > KORVEL_TIME_NEVER - s->_stallTimer)
                                          ? KORVEL_TIME_NEVER
                                          : (s->_stallTimer + s->_outputStallLimit);
              if (deadline < wakeUp) wakeUp = deadline;
            }
          }
        }
        CallGetPulseTimeAux(*gateway, now, wakeUp);
      }
      CallGetPulseTimeAux(*s, now, wakeUp);
    }

    CallGetPulseTimeAux(*this, now, wakeUp);

    // The shares need a second pass, because a policy knows how many holders it admitted only
    // after all sessions have been asked. Two holders admitted to 2048 free bytes get 1024 each.
    if (_policies.HasItems()) {
      for (SessionTable::Iterator it = _sessions.GetIterator(); it.HasData();) {
        AbstractReflectSessionRef* ref = it.GetNextValue();
        (void)it.GetNextKey();
        if (ref == nullptr || !ref->IsValid()) continue;
        AbstractReflectSession* s = ref->GetItemPointer();
        // A nonzero allowance is so far only a mark of admission. It is replaced here by the real
        // byte count, which may turn out to be 0.
        if (s->_inputPolicy.IsValid() && s->_inputAllowance != 0) {
          s->_inputAllowance = s->_inputPolicy->GetMaxTransferChunkSize(PolicyHolder(s, true));
        }
        if (s->_outputPolicy.IsValid() && s->_outputAllowance != 0) {
          s->_outputAllowance = s->_outputPolicy->GetMaxTransferChunkSize(PolicyHolder(s, false));
        }
      }
      // Policies are asked for their pulse time after this cycle's BeginIO calls, which may have
      // changed it.
      for (PolicyTable::Iterator it = _policies.GetIterator(); it.HasData();) {
        const AbstractSessionIOPolicyRef* p = it.GetNextKey();
        CallGetPulseTimeAux(*p->GetItemPointer(), now, wakeUp);
      }
    }

    // Wait; an interrupted wait (a signal) is an ordinary wake-up.
    uint64 timeout = KORVEL_TIME_NEVER;
    // A wake-up time already past gives a timeout of 0, so the sockets are checked without
    // waiting.
    if (wakeUp != KORVEL_TIME_NEVER) timeout = (wakeUp > now) ? (wakeUp - now) : 0;
    if (_poller.Wait(timeout) < 0 && errno != EINTR) {
      if (_doLogging) LogTime(LOG_LEVEL_CRITICAL, "select() failed, aborting!\n");
      (void)ClearLameDucks();
      return B_ERROR;
    }

    // The time of this cycle's turn: every pulse, policy and stall check below takes it, so the
    // clock is read once after the wait rather than once per session.
    now = GetRunTime64();
    PulseNodeManager::SetCycleStartTime(*this, now);
    // With no session given, a failed allocation from outside the sessions' turns is not blamed on
    // any one of them.
    CheckForOutOfMemory(nullptr);

    // Each session's turn.
    for (SessionTable::Iterator it = _sessions.GetIterator(); it.HasData();) {
      AbstractReflectSessionRef* ref = it.GetNextValue();
      (void)it.GetNextKey();
      if (ref == nullptr || !ref->IsValid()) continue;
      // This reference keeps the session alive for its whole turn, even if its own code takes it
      // out of the table.
      AbstractReflectSessionRef hold = *ref;
      AbstractReflectSession* s = hold.GetItemPointer();

      // Starting the turn with the flag down means that a failure found at the end of it belongs
      // to this session.
      if (_allocator != nullptr) _allocator->SetAllocationHasFailed(false);
      RunPulse(*s, now);
      {
        // Fetched after the session's pulse, which may have changed the gateway, and held while
        // the gateway's own pulse runs.
        AbstractMessageIOGatewayRef gateway = s->GetGateway();
        if (gateway.IsValid()) RunPulse(*gateway.GetItemPointer(), now);
      }

      const int sock = GetSocketFor(*s);
      // The poller's answer is used only for the descriptor that was registered before the wait. A
      // stream opened during the pulses waits for the next cycle.
      const bool polled = (sock >= 0) && (sock == s->_polledSocket);
      s->_polledSocket = -1;
      if (sock >= 0) {
        int32 readResult = 0;
        int32 writeResult = 0;
        if (polled && _poller.IsReadable(sock)) {
          readResult = s->DoInput(*s, s->_inputAllowance);
          // Zero or more is a byte count to charge to the policy. A negative result means that the
          // connection broke, and is handled below.
          if (s->_inputPolicy.IsValid() && readResult >= 0) {
            s->_inputPolicy->BytesTransferred(PolicyHolder(s, true),
                                              static_cast<uint32>(readResult));
          }
        }
        // The input step may have replaced or dropped the stream; only write to the socket
        // that was polled.
        if (polled && _poller.IsWritable(sock) && GetSocketFor(*s) == sock) {
          if (s->_connecting) {
            // A failed connect becomes -1 and so takes the same path as a broken connection.
            writeResult = (FinalizeAsyncConnect(s) == B_NO_ERROR) ? 0 : -1;
          } else {
            AbstractMessageIOGatewayRef gateway = s->GetGateway();
            // Buffered bytes go out ahead of new output, which keeps the stream in order.
            if (gateway.IsValid() && gateway->GetDataIO().IsValid()) {
              gateway->GetDataIO()->WriteBufferedOutput();
            }
            writeResult = s->DoOutput(s->_outputAllowance);
            if (s->_outputPolicy.IsValid() && writeResult >= 0) {
              s->_outputPolicy->BytesTransferred(PolicyHolder(s, false),
                                                 static_cast<uint32>(writeResult));
            }
          }
        }

        if (readResult < 0 || writeResult < 0) {
          // Saved first, because DisconnectSession clears the flag that decides between "failed"
          // and "was severed".
          const bool wasConnecting = s->_connecting;
          // True means that the session is ending and will get its "Closed" line when detached, so
          // this message is for sessions that stay on without their connection.
          if (!DisconnectSession(s) && _doLogging) {
            LogTime(LOG_LEVEL_DEBUG, "Connection for %s %s.\n",
                    s->GetSessionDescriptionString().Cstr(),
                    wasConnecting ? "failed" : "was severed");
          }
        } else if (s->_stallTimer != 0) {
          // Progress restarts the timer, and so does an allowance of 0: a session held back by its
          // rate policy is not a stalled one. What remains is output that was allowed but did not
          // move.
          if (writeResult > 0 || s->_outputAllowance == 0) {
            s->_stallTimer = now;
          } else if (now > s->_stallTimer && (now - s->_stallTimer) > s->_outputStallLimit) {
            if (_doLogging) {
              LogTime(LOG_LEVEL_WARNING,
                      "Connection for %s timed out (output stall, no data movement for %llu "
                      "seconds).\n",
                      s->GetSessionDescriptionString().Cstr(),
                      static_cast<unsigned long long>(s->_outputStallLimit / 1000000));
            }
            (void)DisconnectSession(s);
          }
        }
      }
      CheckForOutOfMemory(s);
    }

    // The policies' end of cycle and their pulses.
    if (_policies.HasItems()) {
      for (PolicyTable::Iterator it = _policies.GetIterator(); it.HasData();) {
        const AbstractSessionIOPolicyRef* p = it.GetNextKey();
        // Only policies that had BeginIO get EndIO. One whose holders had nothing to move is in
        // the table without having begun.
        if ((*p)->HasBegun()) {
          (*p)->EndIO(now);
          (*p)->SetBegun(false);
        }
      }
      // A loop of its own, so that the EndIO calls are all done before the first policy pulse.
      for (PolicyTable::Iterator it = _policies.GetIterator(); it.HasData();) {
        const AbstractSessionIOPolicyRef* p = it.GetNextKey();
        RunPulse(*p->GetItemPointer(), now);
      }
    }

    // The server's own pulse, with the signal node below it. A signal that cut the wait
    // short is acted on now rather than at the node's next once-a-second look.
    if (gSignalCaught != 0 && GetSignalNode()._server == this) {
      // The node's cached time may lie up to a second ahead. Marking it stale and asking through
      // the server again makes it answer 0, so the RunPulse below reaches it. The wake-up time is
      // thrown away because no wait follows.
      GetSignalNode().InvalidatePulseTime(true);
      uint64 ignored = KORVEL_TIME_NEVER;
      CallGetPulseTimeAux(*this, now, ignored);
    }
    RunPulse(*this, now);

    // Drops the table's references, so a policy that no session uses any more can go. Those still
    // in use are entered again in the next cycle.
    _policies.Clear();

    // No accepts in the cycle in which a signal is seen.
    if (gSignalCaught != 0) continue;
    for (FactoryTable::Iterator it = _factories.GetIterator(); it.HasData();) {
      ReflectSessionFactoryRef* ref = it.GetNextValue();
      const uint16* port = it.GetNextKey();
      if (ref == nullptr || !ref->IsValid() || port == nullptr) continue;
      // The factory and its port are copied out of the table, because a pulse or CreateSession may
      // remove the entry they came from.
      ReflectSessionFactoryRef f = *ref;
      const uint16 portNumber = *port;
      RunPulse(*f.GetItemPointer(), now);
      // Read after the pulse, since a factory removed during it has socket -1 and must not accept.
      const int acceptSocket = f->_socket;
      const bool polled = (acceptSocket >= 0) && (acceptSocket == f->_polledSocket);
      f->_polledSocket = -1;
      if (polled && _poller.IsReadable(acceptSocket)) {
        (void)DoAccept(portNumber, acceptSocket, f.GetItemPointer());
      }
    }
  }
}

// Returns 0 for "not now" and KORVEL_NO_BYTE_LIMIT for "admitted". The caller later turns an
// admission under a policy into a share of bytes.
uint32 ReflectServer::CheckPolicy(const AbstractSessionIOPolicyRef& policy,
                                  const PolicyHolder& holder, uint64 now) {
  // Entered before the test for an idle holder, so that the policy still gets its pulses while its
  // sessions have nothing to move.
  if (policy.IsValid()) (void)_policies.Put(policy, true);
  if (holder.GetSession() == nullptr) return 0;
  if (!policy.IsValid()) return KORVEL_NO_BYTE_LIMIT;
  // The first holder with something to move opens the policy's cycle. The flag keeps later holders
  // from doing so again, which would reset the count of participants.
  if (!policy->HasBegun()) {
    PulseNodeManager::SetCycleStartTime(*policy.GetItemPointer(), now);
    policy->BeginIO(now);
    policy->SetBegun(true);
  }
  return policy->OkayToTransfer(holder) ? KORVEL_NO_BYTE_LIMIT : 0;
}

// Takes one connection per call. Others still waiting keep the listening socket readable and are
// taken in later cycles. The accepted socket is closed here on each path where no session's stream
// took it.
status_t ReflectServer::DoAccept(uint16 port, int acceptSocket, ReflectSessionFactory* factory) {
  const int sock = Accept(acceptSocket);
  if (sock < 0) {
    // The listening socket is non-blocking: a client that gave up between poll() and accept()
    // leaves nothing to take, which is no error.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return B_ERROR;
    if (_doLogging) {
      LogTime(LOG_LEVEL_ERROR, "Accept() failed on port %u (socket %i)\n",
              static_cast<unsigned>(port), acceptSocket);
    }
    return B_ERROR;
  }
  const uint32 rawIP = GetPeerIPAddress(sock, false);
  const uint32 ip = GetPeerIPAddress(sock, true);
  if (ip == 0) {
    if (_doLogging) {
      LogTime(LOG_LEVEL_ERROR, "Couldn't get peer IP address for new accept session!\n");
    }
    CloseSocket(sock);
    return B_ERROR;
  }
  const String clientHost = Inet_NtoA(ip);
  AbstractReflectSessionRef session;
  if (factory != nullptr) {
    // The address is pending only while CreateSession runs, so the factory can read it but never
    // finds the one of an earlier client.
    factory->SetPendingPeerIPAddress(rawIP);
    session = factory->CreateSession(clientHost);
    factory->SetPendingPeerIPAddress(0);
  }
  if (session.IsValid()) {
    // Set before the session is added, so that they are already there when its AttachedToServer
    // runs.
    session->_port = port;
    session->_rawPeerIPAddress = rawIP;
    if (AddNewSession(session, sock) == B_NO_ERROR) {
      // A session that came with a stream of its own did not take the accepted socket.
      if (GetSocketFor(*session) != sock) CloseSocket(sock);
      return B_NO_ERROR;
    }
    // Close the socket exactly once: through the stream when one took it, else directly.
    if (GetSocketFor(*session) == sock) {
      ShutdownIOFor(*session);
    } else {
      CloseSocket(sock);
    }
    return B_ERROR;
  }
  if (_doLogging && factory != nullptr) {
    LogTime(LOG_LEVEL_DEBUG, "Session creation denied for [%s] on port %u.\n", clientHost.Cstr(),
            static_cast<unsigned>(port));
  }
  CloseSocket(sock);
  return B_ERROR;
}

// On failure the owner is cleared again, but the socket is not closed here. The caller compares it
// with the session's socket to find out whether a stream took it.
status_t ReflectServer::AddNewSession(const AbstractReflectSessionRef& session, int socket) {
  if (!session.IsValid()) return B_ERROR;
  // A session that already has an owner, or whose ID is in the table, is refused before anything
  // in it is changed.
  if (session->GetOwner() != nullptr || _sessions.ContainsKey(session->GetSessionIDString())) {
    return B_ERROR;
  }
  session->SetOwner(this);
  if (socket >= 0) {
    // A gateway or stream that the session brought along is kept, and just the missing parts are
    // created.
    AbstractMessageIOGatewayRef gateway = session->GetGateway();
    if (!gateway.IsValid()) {
      gateway = session->CreateGateway();
      if (!gateway.IsValid()) {
        session->SetOwner(nullptr);
        return B_ERROR;
      }
    }
    if (!gateway->GetDataIO().IsValid()) {
      DataIORef dio = session->CreateDataIO(socket);
      if (!dio.IsValid()) {
        session->SetOwner(nullptr);
        return B_ERROR;
      }
      gateway->SetDataIO(dio);
    }
    session->SetGateway(gateway);
  }
  // A name set beforehand stays, as AddNewConnectSession and ReplaceSession rely on. Otherwise it
  // comes from the peer's address, or from the session's default when there is none.
  if (session->_hostName.IsEmpty()) {
    const int sock = GetSocketFor(*session);
    uint32 ip = 0;
    if (sock >= 0) {
      ip = GetPeerIPAddress(sock, true);
      if (session->_rawPeerIPAddress == 0)
        session->_rawPeerIPAddress = GetPeerIPAddress(sock, false);
    }
    session->_hostName = (ip != 0) ? Inet_NtoA(ip) : session->GetDefaultHostName();
  }
  if (AddNewSession(session) != B_NO_ERROR) {
    session->SetOwner(nullptr);
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ReflectServer::AddNewSession(const AbstractReflectSessionRef& session) {
  if (!session.IsValid()) return B_ERROR;
  const char* id = session->GetSessionIDString();
  // This server is accepted as owner because the overload with a socket has already set it.
  if ((session->GetOwner() != nullptr && session->GetOwner() != this) ||
      _sessions.ContainsKey(id)) {
    return B_ERROR;
  }
  if (_sessions.Put(id, session) != B_NO_ERROR) return B_ERROR;
  session->SetOwner(this);
  // The session is in the table before this hook runs, so the hook can already find it there. If
  // it fails, DetachSession undoes the entry.
  if (session->AttachedToServer() == B_NO_ERROR) {
    if (_doLogging) {
      LogTime(LOG_LEVEL_DEBUG, "New %s (%lu total)\n",
              session->GetSessionDescriptionString().Cstr(),
              static_cast<unsigned long>(_sessions.GetNumItems()));
    }
    return B_NO_ERROR;
  }
  DetachSession(*session, id, true);
  return B_ERROR;
}

// The hook and the last unlimited output run while the session still has its owner and its place
// in the table. The entry goes last. The caller must hold a reference of its own, since the ID
// text belongs to the session.
void ReflectServer::DetachSession(AbstractReflectSession& session, const char* id,
                                  bool abortedStartup) {
  session.AboutToDetachFromServer();
  (void)session.DoOutput(KORVEL_NO_BYTE_LIMIT);
  if (_doLogging) {
    // The session is still in the table here, hence the one taken off.
    const unsigned long left = static_cast<unsigned long>(_sessions.GetNumItems() - 1);
    if (abortedStartup) {
      LogTime(LOG_LEVEL_DEBUG, "%s aborted startup (%lu left)\n",
              session.GetSessionDescriptionString().Cstr(), left);
    } else {
      LogTime(LOG_LEVEL_DEBUG, "Closed %s (%lu left)\n",
              session.GetSessionDescriptionString().Cstr(), left);
    }
  }
  session.SetOwner(nullptr);
  (void)_sessions.Remove(id);
}

status_t ReflectServer::AddNewConnectSession(const AbstractReflectSessionRef& session, uint32 ip,
                                             uint16 port) {
  if (!session.IsValid()) return B_ERROR;
  bool isReady = false;
  // The connect may finish at once, as isReady tells, or stay pending until the loop sees the
  // socket become writable.
  const int sock = ConnectAsync(ip, port, isReady);
  if (sock < 0) return B_ERROR;
  session->_connectIP = ip;
  session->_connectPort = port;
  // Set from the target address, because a connection still pending has no peer to ask.
  session->_hostName = (ip != 0) ? Inet_NtoA(ip) : String("<unknown>");
  session->_rawPeerIPAddress = ip;
  session->_connecting = !isReady;
  if (AddNewSession(session, sock) != B_NO_ERROR) {
    session->_connecting = false;
    if (GetSocketFor(*session) == sock) {
      ShutdownIOFor(*session);
    } else {
      CloseSocket(sock);
    }
    return B_ERROR;
  }
  // A connect that finished at once is announced here, after the session has been added. A pending
  // one is announced by FinalizeAsyncConnect from the loop.
  if (isReady) session->AsyncConnectCompleted();
  return B_NO_ERROR;
}

status_t ReflectServer::FinalizeAsyncConnect(AbstractReflectSession* session) {
  // The qualifier is needed because the member function hides the free function of the same name.
  if (session == nullptr || korvel::FinalizeAsyncConnect(GetSocketFor(*session)) != B_NO_ERROR) {
    return B_ERROR;
  }
  // Cleared before the hook, so that the session already counts as connected while it runs.
  session->_connecting = false;
  session->AsyncConnectCompleted();
  return B_NO_ERROR;
}

// Returns true when the session agrees to end and has been queued for it. With false it stays in
// the server, with its old stream shut down unless it made a new connection.
bool ReflectServer::DisconnectSession(AbstractReflectSession* session) {
  if (session == nullptr) return false;
  // The old gateway and stream are noted to be compared with those present after the hook.
  AbstractMessageIOGateway* gateway = session->GetGateway().GetItemPointer();
  DataIO* dio = (gateway != nullptr) ? gateway->GetDataIO().GetItemPointer() : nullptr;
  session->_connecting = false;
  session->_reconnected = false;
  if (session->ClientConnectionClosed()) {
    AddLameDuckSession(session);
    return true;
  }
  AbstractMessageIOGateway* nowGateway = session->GetGateway().GetItemPointer();
  DataIO* nowDio = (nowGateway != nullptr) ? nowGateway->GetDataIO().GetItemPointer() : nullptr;
  // The session may have reconnected inside the hook. Shutting down then would cut the new
  // connection, so it is done only if the flag is still down and both objects are unchanged.
  if (!session->_reconnected && nowGateway == gateway && nowDio == dio) ShutdownIOFor(*session);
  return false;
}

status_t ReflectServer::ReplaceSession(const AbstractReflectSessionRef& newSession,
                                       AbstractReflectSession* oldSession) {
  if (!newSession.IsValid() || oldSession == nullptr) return B_ERROR;
  // Both sessions share the gateway while the new one attaches, so the new one can use the
  // connection from its AttachedToServer on.
  newSession->SetGateway(oldSession->GetGateway());
  newSession->_hostName = oldSession->_hostName;
  newSession->_port = oldSession->_port;
  newSession->_rawPeerIPAddress = oldSession->_rawPeerIPAddress;
  if (AddNewSession(newSession) == B_NO_ERROR) {
    // Taken away before the old session ends, so that its final output on detaching cannot reach
    // the connection it handed over.
    oldSession->SetGateway(AbstractMessageIOGatewayRef());
    EndSession(oldSession);
    return B_NO_ERROR;
  }
  // The old session was not touched, so emptying the new one is enough to undo the exchange.
  newSession->SetGateway(AbstractMessageIOGatewayRef());
  newSession->_hostName = "";
  newSession->_port = 0;
  newSession->_rawPeerIPAddress = 0;
  return B_ERROR;
}

// Ending is deferred: the session stays in the table, and may still get its turn, until the next
// ClearLameDucks.
void ReflectServer::EndSession(AbstractReflectSession* session) { AddLameDuckSession(session); }

AbstractReflectSessionRef ReflectServer::GetSession(const char* id) const {
  const AbstractReflectSessionRef* ref = _sessions.GetValue(id);
  return (ref != nullptr) ? *ref : AbstractReflectSessionRef();
}

ReflectSessionFactoryRef ReflectServer::GetFactory(uint16 port) const {
  const ReflectSessionFactoryRef* ref = _factories.GetValue(port);
  return (ref != nullptr) ? *ref : ReflectSessionFactoryRef();
}

uint64 ReflectServer::GetServerUptime() const {
  const uint64 now = GetRunTime64();
  return (now >= _serverStartTime) ? (now - _serverStartTime) : 0;
}

uint32 ReflectServer::GetNumUsedBytes() const {
  return (_allocator != nullptr) ? GetNumAllocatedBytes() : 0;
}

uint32 ReflectServer::GetMaxNumBytes() const {
  // Without an allocator nothing is tracked: usage reads as 0 and the limit as none.
  return (_allocator != nullptr) ? _allocator->GetMaxNumBytes() : KORVEL_NO_MEMORY_LIMIT;
}

uint32 ReflectServer::GetNumAvailableBytes() const {
  return (_allocator != nullptr) ? _allocator->GetNumAvailableBytes(GetNumUsedBytes())
                                 : KORVEL_NO_MEMORY_LIMIT;
}

void ReflectServer::AddLameDuckSession(const AbstractReflectSessionRef& session) {
  // A session queued twice is held once, so several reasons to end it in one cycle do no harm.
  if (!session.IsValid() || _lameDuckSessions.IndexOf(session) >= 0) return;
  if (_lameDuckSessions.AddTail(session) != B_NO_ERROR && _doLogging) {
    LogTime(LOG_LEVEL_CRITICAL,
            "Server:  AddLameDuckSession() failed, I'm REALLY in trouble!  Aggh!\n");
  }
}

void ReflectServer::AddLameDuckSession(AbstractReflectSession* session) {
  if (session == nullptr) return;
  const AbstractReflectSessionRef* ref = _sessions.GetValue(session->GetSessionIDString());
  // The plain pointer is traded for the table's counted reference. Comparing the pointers rules
  // out a different session entered under the same ID.
  if (ref != nullptr && ref->GetItemPointer() == session) AddLameDuckSession(*ref);
}

status_t ReflectServer::ClearLameDucks() {
  _lameDuckFactories.Clear();
  // Detaching one session may end others, and the loop goes on until those are done too.
  while (_lameDuckSessions.HasItems()) {
    AbstractReflectSessionRef session;
    (void)_lameDuckSessions.RemoveHead(session);
    const char* id = session->GetSessionIDString();
    const AbstractReflectSessionRef* ref = _sessions.GetValue(id);
    // A session that has already left the table was detached elsewhere and must not get its hooks
    // a second time.
    if (ref != nullptr && ref->GetItemPointer() == session.GetItemPointer()) {
      DetachSession(*session, id, false);
    }
    // The reference taken here goes before the next one is taken, so the session is destroyed
    // now unless something else holds it.
  }
  // B_ERROR is not a failure here but the signal for the loop to stop.
  return _keepServerGoing ? B_NO_ERROR : B_ERROR;
}

void ReflectServer::CheckForOutOfMemory(AbstractReflectSession* session) {
  if (_allocator == nullptr || !_allocator->HasAllocationFailed()) return;
  // Lowered first, so that one failure is dealt with once.
  _allocator->SetAllocationHasFailed(false);
  if (session != nullptr) {
    if (_doLogging) {
      LogTime(LOG_LEVEL_CRITICAL, "Low Memory!  Aborting %s to get some back!\n",
              session->GetSessionDescriptionString().Cstr());
    }
    AddLameDuckSession(session);
  } else if (_doLogging) {
    LogTime(LOG_LEVEL_CRITICAL, "Low Memory!  Dumping bogged sessions!\n");
  }
  DumpBoggedSessions();
}

void ReflectServer::DumpBoggedSessions() {
  for (SessionTable::Iterator it = _sessions.GetIterator(); it.HasData();) {
    AbstractReflectSessionRef* ref = it.GetNextValue();
    (void)it.GetNextKey();
    if (ref == nullptr || !ref->IsValid() || !(*ref)->GetGateway().IsValid()) continue;
    const Queue<MessageRef>& queue = (*ref)->GetGateway()->GetOutgoingMessageQueue();
    // Summed in 64 bits, since the 32-bit total of a long queue could wrap and hide the very
    // session sought.
    uint64 sum = 0;
    for (uint32 i = 0; i < queue.GetNumItems(); i++) {
      if (queue[i].IsValid()) sum += queue[i]->FlattenedSize();
    }
    if (sum > KORVEL_BOGGED_SESSION_BYTES) {
      if (_doLogging) {
        LogTime(LOG_LEVEL_CRITICAL, "Low Memory!  Aborting %s to get some back!\n",
                (*ref)->GetSessionDescriptionString().Cstr());
      }
      // This only queues the session, so the table being iterated does not change.
      AddLameDuckSession(*ref);
    }
  }
}

status_t ReflectServer::PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef& factory) {
  (void)RemoveAcceptFactory(port);
  // A null factory is reported as an error, but the removal above has taken place by then.
  if (!factory.IsValid()) return B_ERROR;
  uint16 actualPort = 0;
  const int sock =
      CreateAcceptingSocket(port, KORVEL_ACCEPT_BACKLOG, &actualPort, _acceptInterfaceIP);
  if (sock < 0) return B_ERROR;
  // When the socket call reports no port, the one asked for is used. If that is 0 as well, there
  // is no key to file the factory under and the call fails.
  if (actualPort == 0) actualPort = port;
  // Non-blocking, so that a connection withdrawn between poll() and accept() cannot stall the
  // whole loop in accept().
  if (actualPort == 0 || SetSocketBlockingEnabled(sock, false) != B_NO_ERROR ||
      _factories.Put(actualPort, factory) != B_NO_ERROR) {
    CloseSocket(sock);
    return B_ERROR;
  }
  // Port, owner and socket are filled in before the hook, which may rely on them. If the hook
  // fails, removal through the ordinary path closes the socket as well.
  factory->_port = actualPort;
  factory->SetOwner(this);
  factory->_socket = sock;
  if (factory->AttachedToServer() != B_NO_ERROR) {
    (void)RemoveAcceptFactory(actualPort);
    return B_ERROR;
  }
  return B_NO_ERROR;
}

status_t ReflectServer::RemoveAcceptFactory(uint16 port) {
  if (port == 0) {
    // The first entry is looked up afresh each time, because a detach hook may itself change the
    // table.
    while (_factories.HasItems()) {
      const uint16 first = *_factories.GetFirstKey();
      ReflectSessionFactoryRef f = *_factories.GetFirstValue();
      RemoveAcceptFactoryAux(f);
      (void)_factories.Remove(first);
    }
    return B_NO_ERROR;
  }
  const ReflectSessionFactoryRef* ref = _factories.GetValue(port);
  if (ref == nullptr) return B_ERROR;
  ReflectSessionFactoryRef f = *ref;
  RemoveAcceptFactoryAux(f);
  (void)_factories.Remove(port);
  return B_NO_ERROR;
}

void ReflectServer::RemoveAcceptFactoryAux(const ReflectSessionFactoryRef& factory) {
  if (!factory.IsValid()) return;
  // The hook runs first, while the factory still has its port, socket and owner.
  factory->AboutToDetachFromServer();
  CloseSocket(factory->_socket);
  factory->SetOwner(nullptr);
  factory->_port = 0;
  factory->_socket = -1;
  // Keeps a reference until the next cycle, because the factory may be removing itself from inside
  // its own code.
  if (_lameDuckFactories.AddTail(factory) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

// Detaches the remaining sessions first and the factories after them, on the caller's thread and
// outside the loop's cycle.
void ReflectServer::Cleanup() {
  while (_sessions.HasItems()) {
    const char* id = *_sessions.GetFirstKey();
    AbstractReflectSessionRef session = *_sessions.GetFirstValue();
    session->AboutToDetachFromServer();
    (void)session->DoOutput(KORVEL_NO_BYTE_LIMIT);
    session->SetOwner(nullptr);
    // Detached sessions are kept until all are done, so that they are not destroyed while the
    // hooks of others still run.
    if (_lameDuckSessions.AddTail(session) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
    (void)_sessions.Remove(id);
  }
  (void)RemoveAcceptFactory(0);
  _lameDuckSessions.Clear();
  _lameDuckFactories.Clear();
}

int ReflectServer::GetSocketFor(const AbstractReflectSession& session) {
  return session.GetSessionSelectSocket();
}

void ReflectServer::ShutdownIOFor(AbstractReflectSession& session) {
  const AbstractMessageIOGatewayRef& gateway = session.GetGateway();
  // Shuts down the stream and leaves the gateway in place, so a session may live on without a
  // connection.
  if (gateway.IsValid() && gateway->GetDataIO().IsValid()) gateway->GetDataIO()->Shutdown();
}

status_t ReflectServer::SetSignalHandlingEnabled(bool enabled) {
  // A signal caught earlier is forgotten, or it would end the newly registered server at once.
  gSignalCaught = 0;
  SignalHandlerNode& node = GetSignalNode();
  if (enabled) {
    // The handlers belong to the process, so they are installed only when no server is registered
    // yet. A later server just takes over the node.
    if (node._server == nullptr) {
      struct sigaction action;
      action.sa_handler = KorvelSignalHandlerCallbackFunc;
      sigemptyset(&action.sa_mask);
      // Leaving out SA_RESTART lets a signal break off a blocking call with EINTR, which the loop
      // treats as an ordinary wake-up.
      action.sa_flags = 0;
      if (sigaction(SIGINT, &action, nullptr) != 0) {
        LogTime(LOG_LEVEL_WARNING, "Couldn't install SIGINT signal handler\n");
      }
      if (sigaction(SIGTERM, &action, nullptr) != 0) {
        LogTime(LOG_LEVEL_WARNING, "Couldn't install SIGTERM signal handler\n");
      }
      if (sigaction(SIGHUP, &action, nullptr) != 0) {
        LogTime(LOG_LEVEL_WARNING, "Couldn't install SIGHUP signal handler\n");
      }
    }
    node._server = this;
    (void)PutPulseChild(&node);
  } else {
    (void)RemovePulseChild(&node);
    // The default actions are restored only if a server was registered, so a call that has nothing
    // to disable leaves the program's own handlers alone.
    if (node._server != nullptr) {
      (void)signal(SIGINT, SIG_DFL);
      (void)signal(SIGTERM, SIG_DFL);
      (void)signal(SIGHUP, SIG_DFL);
    }
    node._server = nullptr;
  }
  // A handler that could not be installed is only logged, so the result does not tell the caller
  // about it.
  return B_NO_ERROR;
}

}  // namespace korvel
