// MixerClientSession.h: the server's side of one client connection of the mixer control
// protocol, and the factory that makes them. In the host daemon each console window's host link
// is one (host mode: local clients only, start-logging command, client-count notices); in mixerd
// each connection of a console, the project server, the control-surface server or the command
// tool's relay.
//
// The session is a storage session, so the whole storage protocol stays available on the same
// connection; it is a subscriber of the mixer session's client gateway, through which it
// subscribes, sets, adds, copies and requests values; and it is a log receiver that forwards the
// process's log lines on request. Subscription commands are queued and handled in time slices,
// so that one large subscription does not stall the server; value commands are handled as they
// arrive. Value updates are coalesced per address in its gateway (MixerIOMessageGateway.h).
//
// Output bound: the bytes queued for the client behind the message being written are capped at
// 64 MiB (the session base's cap); a client that passes it is disconnected with a log line.
// Coalesced value updates wait in the gateway's table and do not count, and queued replies are
// never dropped from the middle of the stream.
//
// One thread, the server loop's. Log lines that other threads of the process log are not
// forwarded (the daemons are single-threaded; this keeps a test's own lines out).
#ifndef VEXO_MIXERD_MIXERCLIENTSESSION_H
#define VEXO_MIXERD_MIXERCLIENTSESSION_H

#include <thread>

#include "app/controlpoints/FilterAddressSet.h"
#include "app/db/VexoLogEntry.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/mixerd/MixerIOMessageGateway.h"
#include "app/mixerd/MixerServerTimings.h"
#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/reflector/StorageReflectSession.h"
#include "korvel/system/Log.h"
#include "korvel/util/Queue.h"

namespace vexo {

class KZ700SubscriptionScheduler;

class MixerSession;

// The parameter that every client session publishes: the serving process's start time.
extern const char* const MIXER_PARAMETER_SERVER_ID;  // "serverid" (int64)

class MixerClientSession : public korvel::StorageReflectSession,
                           public IControlPointValueSubscriber,
                           public korvel::LogLineCallback {
 public:
  // hostMode: host-daemon behaviour; serverID goes into the parameters as "serverid".
  MixerClientSession(bool hostMode, uint64 serverID,
                     const MixerServerTimings& timings = MixerServerTimings());
  ~MixerClientSession() override;

  // ---- Session
  // Attaches as a storage session and registers with the first mixer session's client gateway;
  // -1 (the connection is dropped) when there is none. Host mode: 'mix2' to every factory.
  status_t AttachedToServer() override;
  // Stops log forwarding; host mode: 'mix1' to every factory when it was the last client.
  void AboutToDetachFromServer() override;
  // Forwards another session's message to the client, except the codes 'vxt0' to 'vxtX', the
  // notices 'mix0' to 'mix3', and the cue reports unless this client asked for them.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // Marks the session closed and keeps it until the next pulse has removed its subscriptions.
  bool ClientConnectionClosed() override;
  // A MixerIOMessageGateway writing 'vxr1' updates in plain frames.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  // Serves the mixer control requests; everything else goes to the storage protocol.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;
  const char* GetTypeName() const override { return "MixerClientSession"; }

  // ---- Received batches map to operation batches on the client gateway.
  void BeginMessageReceivedFromGatewayBatch() override;
  void EndMessageReceivedFromGatewayBatch() override;

  // ---- Subscriber
  // Enters the value into the gateway's pending table (replacing an older one of the address).
  void ControlPointValueUpdated(const ControlPointAddress& address,
                                const ControlPointValue& value) override;
  // Sends 'vxr2' with the sets and the tag; nothing when either set is missing.
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;

  // ---- Log receiver: queues lines up to the forwarded level for the next pulse.
  void LogLine(long when, int level, const char* line) override;

  // ---- Pulses: at once while closed, while commands are queued or log entries wait.
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;

  // SetLogLevel: the highest level forwarded (0: none); registers or unregisters the session as
  // a log receiver when the level goes from or to 0.
  void SetLogLevel(uint32 level);
  uint32 GetLogLevel() const { return _logLevel; }

  bool IsHostMode() const { return _hostMode; }
  bool IsClosed() const { return _closed; }
  bool WantsCueReports() const { return _wantsCueReports; }
  uint32 GetNumQueuedCommands() const { return _incoming.GetNumItems(); }
  const korvel::String& GetMixerSessionID() const { return _mixerSessionID; }
  uint64 GetServerID() const { return _serverID; }

 private:
  // Appends a subscription command and drains the queue once.
  void QueueCommand(const korvel::MessageRef& msg);
  // Handles queued commands inside one operation batch: at least minCount of them, then as
  // many as fit in the time budget.
  void DrainCommands(uint32 minCount);
  // One queued command; 0 when it is done and may leave the queue.
  status_t HandleQueuedCommand(const korvel::Message& msg);
  void HandleCopy(const korvel::Message& msg);
  void HandleAdd(const korvel::Message& msg);
  void HandleRecall(const korvel::Message& msg);
  void HandleStartLogging(const korvel::Message& msg);
  // Sends the pending log entries as one 'vxr5'.
  void SendPendingLogEntries();
  MixerIOMessageGateway* GetMixerIOGateway();
  MixerSession* FindMixerSession() const;
  uint32 CountClientSessions() const;

  bool _hostMode;
  uint64 _serverID;
  MixerServerTimings _timings;
  bool _wantsCueReports;
  korvel::Queue<VexoLogEntry> _pendingLogEntries;
  uint32 _logLevel;
  korvel::Queue<korvel::MessageRef> _incoming;
  bool _closed;
  bool _ended;
  bool _announced;
  korvel::String _mixerSessionID;
  std::thread::id _loopThread;
  // The gateway last looked at (held, so that its identity stays its own), and it as the mixer
  // gateway (null when it is none).
  korvel::AbstractMessageIOGatewayRef _castGateway;
  MixerIOMessageGateway* _mixerGateway;
  // Inside an input step or a pulse, and when it began: the start of the time slice.
  bool _inInputBatch;
  uint64 _sliceStart;
};

// VirtualsOnlyFilter: keeps the addresses that a scheduler holds as virtual control points.
class VirtualsOnlyFilter : public IAddressFilter {
 public:
  explicit VirtualsOnlyFilter(const KZ700SubscriptionScheduler& scheduler)
      : _scheduler(scheduler) {}
  bool DoesAddressMatch(const ControlPointAddress& address) const override;

 private:
  const KZ700SubscriptionScheduler& _scheduler;
};

// MixerClientSessionFactory: accepts or refuses connections and, in host mode, ends the server
// a while after the last client left ('mix1') unless a client comes back first ('mix2').
class MixerClientSessionFactory : public korvel::ReflectSessionFactory {
 public:
  MixerClientSessionFactory(bool hostMode, uint64 serverID,
                            const MixerServerTimings& timings = MixerServerTimings());
  ~MixerClientSessionFactory() override;

  // Host mode refuses every client but one from 127.0.0.1 (the raw peer address when the server
  // gives it, else the address text). Null also when memory runs out (logged).
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientHostIP) override;
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  // Ends the server loop.
  void Pulse(uint64 now, uint64 scheduledTime) override;

  bool IsLastClientGone() const { return _lastClientGone; }
  void SetTimings(const MixerServerTimings& timings) { _timings = timings; }
  // The output queue cap of the sessions made from now on (the session base's 64 MiB default).
  void SetMaxOutputQueueBytes(uint32 maxBytes) { _maxOutputQueueBytes = maxBytes; }

 private:
  bool _hostMode;
  bool _lastClientGone;
  uint64 _serverID;
  MixerServerTimings _timings;
  uint32 _maxOutputQueueBytes;
};

}  // namespace vexo

#endif
