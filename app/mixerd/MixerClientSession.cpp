/*
 * Serves one client connection of the mixer server and makes a session for each accepted client.
 * Client messages are dispatched on their command code: value commands go straight to the mixer
 * gateway, while subscription changes pass through a queue that is drained within a time budget
 * and continued in pulses. Value updates, request results and log lines flow back to the client
 * through the session's IO gateway. A session must attach, and so find the mixer session, before
 * it can use the mixer's gateway. In host mode, attach and last-client notices let the factory end
 * the server after a delay.
 */
#include "app/mixerd/MixerClientSession.h"

#include <cstdio>

#include "app/controlpoints/FilterAddressSet.h"
#include "app/controlpoints/FilterValueSet.h"
#include "app/gateways/NetworkControlPointValueUpdateGateway.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/mixerd/ClientLoggingSession.h"
#include "app/mixerd/MixerServerProtocol.h"
#include "app/mixerd/MixerSession.h"
#include "app/util/SetsCommand.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

const char* const MIXER_PARAMETER_SERVER_ID = "serverid";
const char* const MIXER_FIELD_LOG_LEVEL = "loglevel";
const char* const MIXER_FIELD_LOG_MESSAGE = "logmessage";
const char* const MIXER_FIELD_HOST = "host";
const char* const MIXER_FIELD_PORT = "port";

namespace {

// Picks out the commands that a remove-all request makes pointless while they are still waiting in
// the queue.
bool IsSubscriptionCommand(uint32 what) {
  return what == MIXER_COMMAND_ADD_SUBSCRIPTION || what == MIXER_COMMAND_REMOVE_SUBSCRIPTION ||
         what == MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS;
}

// A message without the flags field counts as having flags 0; the uninitialized local is read only
// when the lookup succeeded.
int32 FindFlags(const korvel::Message& msg) {
  int32 flags;
  return (msg.FindInt32(MIXER_FIELD_FLAGS, flags) == korvel::B_NO_ERROR) ? flags : 0;
}

}  // namespace

// ---- Session
// -------------------------------------------------------------------------------------

MixerClientSession::MixerClientSession(bool hostMode, uint64 serverID,
                                       const MixerServerTimings& timings)
    : IControlPointValueSubscriber(nullptr, false),
      _hostMode(hostMode),
      _serverID(serverID),
      _timings(timings),
      _wantsCueReports(false),
      _logLevel(0),
      _closed(false),
      _ended(false),
      _announced(false),
      _mixerGateway(nullptr),
      _inInputBatch(false),
      _sliceStart(0) {
  // The parameters are the storage part's own; a set-parameters command is how they grow, and
  // before attachment it only stores the field.
  korvel::MessageRef params = korvel::GetMessageFromPool(korvel::PR_COMMAND_SETPARAMETERS);
  if (params.IsValid() && params->AddInt64(MIXER_PARAMETER_SERVER_ID,
                                           static_cast<int64>(serverID)) == korvel::B_NO_ERROR) {
    // The qualified call goes to the storage base directly and so bypasses this class's own
    // command switch.
    korvel::StorageReflectSession::MessageReceivedFromGateway(params, nullptr);
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
}

// The log registry holds a reference that does not own this object, so the registration must be
// gone before the memory is. Repeating this after a detach is harmless: with the level already 0
// no registry call is made.
MixerClientSession::~MixerClientSession() { SetLogLevel(0); }

// Returns the first session in the server's table that casts to a mixer session, or null if there
// is none. The caller does not own the result.
MixerSession* MixerClientSession::FindMixerSession() const {
  korvel::SessionTable::Iterator it = GetSessions();
  for (const korvel::AbstractReflectSessionRef* session;
       (session = it.GetNextValue()) != nullptr;) {
    MixerSession* mixer = dynamic_cast<MixerSession*>(session->GetItemPointer());
    if (mixer != nullptr) return mixer;
  }
  return nullptr;
}

uint32 MixerClientSession::CountClientSessions() const {
  uint32 count = 0;
  korvel::SessionTable::Iterator it = GetSessions();
  for (const korvel::AbstractReflectSessionRef* session;
       (session = it.GetNextValue()) != nullptr;) {
    if (dynamic_cast<MixerClientSession*>(session->GetItemPointer()) != nullptr) count++;
  }
  return count;
}

status_t MixerClientSession::AttachedToServer() {
  if (korvel::StorageReflectSession::AttachedToServer() != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  // LogLine compares against this thread and accepts lines from no other, so it has to be recorded
  // on the thread that runs the session.
  _loopThread = std::this_thread::get_id();
  // A session that already holds a real mixer gateway refuses to attach; the dummy gateway counts
  // as not being attached.
  if (GetAttachedMixerGateway() != nullptr && GetAttachedMixerGateway() != GetDummyMixerGateway()) {
    return korvel::B_ERROR;
  }
  MixerSession* mixer = FindMixerSession();
  if (mixer == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "MixerClientSession couldn't find the gateway!\n");
    return korvel::B_ERROR;
  }
  // The ID is kept rather than the pointer, and HandleRecall looks the session up again by it, so
  // a mixer session that has left the table is noticed instead of being used through a stale
  // pointer.
  _mixerSessionID = mixer->GetSessionIDString();
  SetMixerGateway(&mixer->GetClientGateway(), false);
  // The notice reaches the factory's MessageReceivedFromSession, where it calls off a pending
  // server end. _announced is set only here, after every step that can refuse the attach, so a
  // refused session cannot later report itself as the last one gone.
  if (_hostMode) {
    korvel::MessageRef notice = korvel::GetMessageFromPool(MIXER_NOTICE_CLIENT_ATTACHED);
    if (notice.IsValid()) BroadcastToAllFactories(notice);
    _announced = true;
  }
  return korvel::B_NO_ERROR;
}

void MixerClientSession::AboutToDetachFromServer() {
  // Unregistering comes first, so lines logged during the rest of the detach are no longer queued
  // for this client.
  SetLogLevel(0);
  // Only a client that announced itself counts as leaving: a refused attach says nothing.
  if (_hostMode && _announced && CountClientSessions() < 2) {
    korvel::MessageRef notice = korvel::GetMessageFromPool(MIXER_NOTICE_LAST_CLIENT_GONE);
    if (notice.IsValid()) BroadcastToAllFactories(notice);
  }
  _announced = false;
  // A session ended by the server (not by its client) still holds its registration.
  SetMixerGateway(nullptr, false);
  korvel::StorageReflectSession::AboutToDetachFromServer();
}

void MixerClientSession::MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                                    const korvel::MessageRef& msg, void* userData) {
  if (_closed || !msg.IsValid()) return;
  // Filters only what other sessions send. Their mixer commands and notices are dropped here, and
  // cue reports pass only after this client has switched them on; a session's messages to itself
  // are not filtered.
  if (&from != this) {
    const uint32 what = msg->what;
    if (IsMixerCommandCode(what) || IsMixerNoticeCode(what)) return;
    if (IsCueReportCode(what) && !_wantsCueReports) return;
  }
  korvel::StorageReflectSession::MessageReceivedFromSession(from, msg, userData);
}

bool MixerClientSession::ClientConnectionClosed() {
  (void)korvel::StorageReflectSession::ClientConnectionClosed();
  // The end is put off to a pulse: _closed makes GetPulseTime answer "now", and Pulse then removes
  // the subscriptions before it calls EndSession. Until then the flag also stops further messages
  // from being handled. Returning false keeps the session in place for that last pulse.
  _closed = true;
  InvalidatePulseTime();
  return false;
}

korvel::AbstractMessageIOGatewayRef MixerClientSession::CreateGateway() {
  MixerIOMessageGateway* gateway = korvel::TryNew<MixerIOMessageGateway>(
      MIXER_REPLY_VALUES_UPDATED, korvel::MESSAGE_ENCODING_DEFAULT);
  if (gateway == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractMessageIOGatewayRef(gateway);
}

MixerIOMessageGateway* MixerClientSession::GetMixerIOGateway() {
  // Asked once per value update: the cast is made again only when the gateway was replaced.
  const korvel::AbstractMessageIOGatewayRef& current = GetGateway();
  // The result may be null, either because no gateway is set or because it is of another type, and
  // callers must check for that. The null is remembered too, so a failed cast is not repeated for
  // the same gateway.
  if (current != _castGateway) {
    _castGateway = current;
    _mixerGateway = dynamic_cast<MixerIOMessageGateway*>(current.GetItemPointer());
  }
  return _mixerGateway;
}

// ---- Requests
// ------------------------------------------------------------------------------------

void MixerClientSession::MessageReceivedFromGateway(const korvel::MessageRef& msgRef,
                                                    void* userData) {
  if (_closed || !msgRef.IsValid()) return;
  const korvel::Message& msg = *msgRef;
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  // Only subscription commands wait in the queue; the other mixer commands act at once. A value
  // command can therefore take effect before a subscription command that arrived earlier and is
  // still queued.
  switch (msg.what) {
    case MIXER_COMMAND_ADD_SUBSCRIPTION:
    case MIXER_COMMAND_REMOVE_SUBSCRIPTION:
      QueueCommand(msgRef);
      break;
    case MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS: {
      // Whatever was still waiting would only be undone by this command.
      for (uint32 i = _incoming.GetNumItems(); i > 0; i--) {
        if (IsSubscriptionCommand(_incoming[i - 1]->what)) (void)_incoming.RemoveItemAt(i - 1);
      }
      QueueCommand(msgRef);
      break;
    }
    case MIXER_COMMAND_SET_VALUES: {
      ControlPointAddressSetRef addresses = GetAddressSet(msg);
      ControlPointValueSetRef values = GetValueSet(msg);
      if (!addresses() || !values()) break;
      (void)gateway->SetControlPointValues(*addresses, *values, this,
                                           static_cast<uint32>(FindFlags(msg)));
      break;
    }
    case MIXER_COMMAND_REQUEST_VALUES: {
      korvel::String tag;
      if (msg.FindString(MIXER_FIELD_TAG, tag) != korvel::B_NO_ERROR) break;
      (void)gateway->RequestControlPointValues(tag, GetAddressSet(msg),
                                               static_cast<uint32>(FindFlags(msg)), this);
      break;
    }
    case MIXER_COMMAND_CUE_REPORTS_ON:
      // Read by MessageReceivedFromSession, which lets cue reports from other sessions through
      // only while this is set.
      _wantsCueReports = true;
      break;
    case MIXER_COMMAND_CUE_REPORTS_OFF:
      _wantsCueReports = false;
      break;
    case MIXER_COMMAND_CANCEL_REQUEST: {
      korvel::String tag;
      if (msg.FindString(MIXER_FIELD_TAG, tag) != korvel::B_NO_ERROR) break;
      (void)gateway->CancelControlPointValuesRequest(tag, this);
      break;
    }
    case MIXER_COMMAND_SET_LOG_LEVEL: {
      int32 level;
      // A missing level means 0, which turns forwarding off. Negative levels are raised to 0
      // before the cast, because -1 would otherwise become 4294967295 and let every line with a
      // non-negative level through.
      if (msg.FindInt32(MIXER_FIELD_LOG_LEVEL, level) != korvel::B_NO_ERROR) level = 0;
      SetLogLevel(static_cast<uint32>(level < 0 ? 0 : level));
      break;
    }
    case MIXER_COMMAND_COPY_VALUES:
      HandleCopy(msg);
      break;
    case MIXER_COMMAND_ADD_VALUES:
      HandleAdd(msg);
      break;
    case MIXER_COMMAND_START_LOGGING:
      if (_hostMode) HandleStartLogging(msg);
      break;
    case MIXER_COMMAND_RECALL_VALUES:
      HandleRecall(msg);
      break;
    // Everything that is not a mixer command, such as the storage part's own commands, is left to
    // the base class.
    default:
      korvel::StorageReflectSession::MessageReceivedFromGateway(msgRef, userData);
      break;
  }
}

void MixerClientSession::HandleCopy(const korvel::Message& msg) {
  // Both sets travel in the same message: index 0 is the source and index 1 the destination. If
  // either is absent the copy is dropped without a reply.
  ControlPointAddressSetRef source = GetAddressSet(msg, 0);
  ControlPointAddressSetRef destination = GetAddressSet(msg, 1);
  if (!source() || !destination()) return;
  (void)GetMixerGateway()->CopyControlPointValues(source, destination);
}

void MixerClientSession::HandleAdd(const korvel::Message& msg) {
  ControlPointAddressSetRef addresses = GetAddressSet(msg);
  ControlPointValueSetRef deltas = GetValueSet(msg);
  if (!addresses() || !deltas()) return;
  // The limits are optional, unlike the addresses and deltas: a set the message lacks is handed on
  // as a null pointer.
  ControlPointValueSetRef minimums = GetValueSet(msg, 0, MIXER_FIELD_MINIMUMS);
  ControlPointValueSetRef maximums = GetValueSet(msg, 0, MIXER_FIELD_MAXIMUMS);
  (void)GetMixerGateway()->AddControlPointValues(*addresses, *deltas, minimums(), maximums(), this);
}

void MixerClientSession::HandleRecall(const korvel::Message& msg) {
  ControlPointAddressSetRef addresses = GetAddressSet(msg);
  ControlPointValueSetRef values = GetValueSet(msg);
  if (!addresses() || !values()) return;
  MixerSession* mixer =
      dynamic_cast<MixerSession*>(GetSession(_mixerSessionID.Cstr()).GetItemPointer());
  if (mixer == nullptr) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "MixerClientSession:  Couldn't find mixer session!\n");
    return;
  }
  // Null in host mode, and also when the mixer session is not of the scheduler type; both cases
  // recall the complete set. Only a scheduler outside host mode leads to the filtered recall.
  const KZ700SubscriptionScheduler* scheduler =
      _hostMode ? nullptr : dynamic_cast<const KZ700SubscriptionScheduler*>(mixer);
  // From here on no path returns early, so BeginRecall is always matched by the EndRecall below,
  // even when the filter cannot be allocated and nothing is set.
  mixer->BeginRecall();
  if (scheduler == nullptr) {
    (void)GetMixerGateway()->SetControlPointValues(*addresses, *values, this,
                                                   static_cast<uint32>(FindFlags(msg)));
  } else {
    // mixerd recalls only the virtual points (the wait/fade cells); the frames keep the rest.
    const AddressFilterRef virtualsOnly(new (std::nothrow) VirtualsOnlyFilter(*scheduler));
    FilterAddressSet filteredAddresses;
    FilterValueSet filteredValues;
    if (virtualsOnly()) {
      // Both views use the same addresses and the same filter, so the values that remain still
      // line up with the addresses that remain. The filter refers to the scheduler without owning
      // it, which is fine as long as it is used only within this call.
      filteredAddresses.SetFilter(addresses, virtualsOnly);
      filteredValues.SetFilter(addresses, virtualsOnly, values);
      (void)GetMixerGateway()->SetControlPointValues(filteredAddresses, filteredValues, this,
                                                     static_cast<uint32>(FindFlags(msg)));
    }
  }
  mixer->EndRecall();
}

bool VirtualsOnlyFilter::DoesAddressMatch(const ControlPointAddress& address) const {
  return _scheduler.GetControlPointAddressAffinity(address) == SCHEDULER_LOCATION_VIRTUAL;
}

void MixerClientSession::HandleStartLogging(const korvel::Message& msg) {
  korvel::String host;
  int16 portField;
  if (msg.FindString(MIXER_FIELD_HOST, host) != korvel::B_NO_ERROR ||
      msg.FindInt16(MIXER_FIELD_PORT, portField) != korvel::B_NO_ERROR) {
    return;
  }
  // The message carries the port as a signed 16-bit number, so ports above 32767 arrive negative.
  // The cast restores them: 40000 is sent as -25536 and becomes 40000 again.
  const uint16 port = static_cast<uint16>(portField);
  const korvel::String serverName = MakeLoggingServerName(host, port);

  // The node name, built from host and port, identifies a logging connection. Finding it in some
  // session means one exists already, so a repeated start command does not create a second one.
  korvel::String nodeName(LOGGING_SESSION_NODE_PREFIX);
  nodeName += serverName;
  korvel::SessionTable::Iterator it = GetSessions();
  for (const korvel::AbstractReflectSessionRef* session;
       (session = it.GetNextValue()) != nullptr;) {
    korvel::StorageReflectSession* storage =
        dynamic_cast<korvel::StorageReflectSession*>(session->GetItemPointer());
    if (storage == nullptr || storage->GetDataNode(nodeName) == nullptr) continue;
    ClientLoggingSession* logger = dynamic_cast<ClientLoggingSession*>(storage);
    // The node belongs to a session of another kind; the name is taken, so no logger is started.
    if (logger == nullptr) return;
    // An existing logger is told to reconnect only if its last pong is older than the timeout.
    // Whether or not it is, the search ends the request here.
    if (korvel::GetRunTime64() - logger->GetLastPongTime() > _timings.pongTimeout) {
      printf("Reconnect!!!\n");
      fflush(stdout);
      (void)logger->ReconnectToServer();
    }
    return;
  }

  // The host is resolved only after the search, so a repeated request for a known server costs no
  // lookup. An address of 0 means the name could not be resolved.
  const uint32 ip = korvel::GetHostByName(host.Cstr(), false);
  if (ip == 0) return;
  ClientLoggingSession* logger = korvel::TryNew<ClientLoggingSession>(serverName, _timings);
  if (logger == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // The reference owns the logger from here on, so if the server does not take the session it is
  // released when this function returns.
  const korvel::AbstractReflectSessionRef ref(logger);
  if (AddNewConnectSession(ref, ip, port) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "MixerClientSession:  couldn't start logging [%s] on port %u\n", host.Cstr(),
                    static_cast<unsigned>(port));
  }
}

// ---- Subscription command queue
// ------------------------------------------------------------------

void MixerClientSession::QueueCommand(const korvel::MessageRef& msg) {
  if (_incoming.AddTail(msg) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  // Only the step from empty to one item changes what GetPulseTime answers, so later items need no
  // new invalidation. The pulse is asked for even though the drain below may already empty the
  // queue.
  if (_incoming.GetNumItems() == 1) InvalidatePulseTime();
  DrainCommands(0);
}

// The status decides whether the command leaves the queue. Only a failed remove-all is reported
// and so retried; results of single adds and removals are ignored, and a command without an
// address set counts as done.
status_t MixerClientSession::HandleQueuedCommand(const korvel::Message& msg) {
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  if (msg.what == MIXER_COMMAND_REMOVE_ALL_SUBSCRIPTIONS) {
    return gateway->RemoveAllMixerSubscriptions(this);
  }
  ControlPointAddressSetRef addresses = GetAddressSet(msg);
  if (!addresses()) return korvel::B_NO_ERROR;
  if (msg.what == MIXER_COMMAND_ADD_SUBSCRIPTION) {
    (void)gateway->AddMixerSubscription(*addresses, this);
  } else {
    (void)gateway->RemoveMixerSubscription(*addresses, this);
  }
  return korvel::B_NO_ERROR;
}

// minCount commands are handled whatever the time; after that the budget decides. A call with 0
// may handle nothing, while a pulse passes 1 so that the queue advances even when the budget is 0
// or already spent.
void MixerClientSession::DrainCommands(uint32 minCount) {
  if (_incoming.IsEmpty()) return;
  IControlPointValueUpdateGateway* gateway = GetMixerGateway();
  gateway->BeginGatewayOperationBatch(korvel::String());
  // The slice is measured from the start of the input step or pulse, not of this drain: each
  // command that arrives drains, and a burst of them must not add one budget per command.
  const uint64 deadline =
      (_inInputBatch ? _sliceStart : korvel::GetRunTime64()) + _timings.drainBudget;
  while (!_incoming.IsEmpty()) {
    // With a slice start of 50000 and a budget of 10000 the deadline is 60000, so a command that
    // arrives in the same batch at 58000 has 2000 left. The time is checked only between commands;
    // one that has begun runs to its end.
    if (minCount == 0 && (_timings.drainBudget == 0 || korvel::GetRunTime64() > deadline)) break;
    // A copy of the reference, not a view into the queue: it keeps the message alive if handling
    // removes it, and it is what the identity check below compares with.
    const korvel::MessageRef head = _incoming.Head();
    // A removal that failed stays at the head and is tried again at the next pulse.
    if (HandleQueuedCommand(*head) != korvel::B_NO_ERROR) break;
    // The handling may have queued or discarded commands: remove this one by identity.
    if (!_incoming.IsEmpty() && _incoming.Head() == head) (void)_incoming.RemoveHead();
    if (minCount > 0) minCount--;
  }
  (void)gateway->EndGatewayOperationBatch();
}

// ---- Batches and subscriber callbacks
// ------------------------------------------------------------

void MixerClientSession::BeginMessageReceivedFromGatewayBatch() {
  // Sets the common start time for all drains in this input step and opens a gateway batch around
  // them. DrainCommands opens its own batch inside this one, so batches nest, and each begin needs
  // its matching end.
  _inInputBatch = true;
  _sliceStart = korvel::GetRunTime64();
  GetMixerGateway()->BeginGatewayOperationBatch(korvel::String());
}

void MixerClientSession::EndMessageReceivedFromGatewayBatch() {
  _inInputBatch = false;
  (void)GetMixerGateway()->EndGatewayOperationBatch();
}

void MixerClientSession::ControlPointValueUpdated(const ControlPointAddress& address,
                                                  const ControlPointValue& value) {
  // The value is only handed to the IO gateway as pending; it is dropped if the session has no
  // gateway of the mixer type.
  MixerIOMessageGateway* gateway = GetMixerIOGateway();
  if (gateway != nullptr) (void)gateway->PutPendingValue(address, value);
}

void MixerClientSession::ControlPointValuesRequestResultsReturned(
    const korvel::String& tag, const IControlPointAddressSet* addresses,
    const IControlPointValueSet* values) {
  if (addresses == nullptr || values == nullptr) return;
  // The tag from the request goes back with the results, so that a client with several requests
  // open can tell the replies apart. If the tag cannot be added, no reply is sent.
  korvel::MessageRef reply = MakeSetsCommand(MIXER_REPLY_REQUEST_RESULTS, addresses, values);
  if (!reply.IsValid() || reply->AddString(MIXER_FIELD_TAG, tag) != korvel::B_NO_ERROR) return;
  (void)AddOutgoingMessage(reply);
}

// ---- Log forwarding
// ------------------------------------------------------------------------------

void MixerClientSession::SetLogLevel(uint32 level) {
  // The registry is touched only when forwarding switches between off and on. Going from 0 to 2
  // registers, from 2 to 5 merely changes the threshold, and from 5 to 0 unregisters. If
  // registering fails the level stays 0, so a later call tries again.
  if ((_logLevel == 0) != (level == 0)) {
    // The registry must not own the session: the server does.
    const korvel::LogCallbackRef self(this, false);
    if (level != 0) {
      if (korvel::PutLogCallback(self) != korvel::B_NO_ERROR) return;
    } else {
      (void)korvel::RemoveLogCallback(self);
    }
  }
  _logLevel = level;
}

void MixerClientSession::LogLine(long, int level, const char* line) {
  // The level is an upper limit: at 3, lines of level 0 to 3 are kept and 4 is dropped.
  if (level < 0 || static_cast<uint32>(level) > _logLevel) return;
  // The pending list has no lock, so lines logged on other threads are discarded rather than
  // queued.
  if (std::this_thread::get_id() != _loopThread) return;
  if (_pendingLogEntries.AddTail(VexoLogEntry(static_cast<uint8>(level), korvel::String(line),
                                              VEXO_LOG_SOURCE_MIXERD)) != korvel::B_NO_ERROR) {
    return;
  }
  // Lines are not sent from inside the log callback but at the next pulse, which this asks for
  // when the list stops being empty.
  if (_pendingLogEntries.GetNumItems() == 1) InvalidatePulseTime();
}

void MixerClientSession::SendPendingLogEntries() {
  korvel::MessageRef lines = korvel::GetMessageFromPool(MIXER_REPLY_LOG_LINES);
  if (lines.IsValid()) {
    for (uint32 i = 0; i < _pendingLogEntries.GetNumItems(); i++) {
      korvel::MessageRef archive = korvel::GetMessageFromPool();
      // An entry that cannot be archived is skipped without losing the others.
      if (!archive.IsValid() ||
          _pendingLogEntries[i].SaveToArchive(*archive) != korvel::B_NO_ERROR) {
        continue;
      }
      (void)lines->AddMessage(MIXER_FIELD_LOG_MESSAGE, archive);
    }
  }
  // Emptied before sending: a line logged while the reply is queued waits for the next pulse.
  _pendingLogEntries.Clear();
  if (lines.IsValid()) (void)AddOutgoingMessage(lines);
}

// ---- Pulses
// --------------------------------------------------------------------------------------

uint64 MixerClientSession::GetPulseTime(uint64 now, uint64 prevResult) {
  // After EndSession no further pulse is wanted. This test must precede the next one, because
  // _closed stays set and would keep asking for immediate pulses.
  if (_ended) return korvel::KORVEL_TIME_NEVER;
  // Waiting work asks for a pulse right away. A command left in the queue by a spent budget or a
  // failed removal is picked up again this way.
  if (_closed || _incoming.HasItems() || _pendingLogEntries.HasItems()) return now;
  return korvel::StorageReflectSession::GetPulseTime(now, prevResult);
}

void MixerClientSession::Pulse(uint64 now, uint64 scheduledTime) {
  korvel::StorageReflectSession::Pulse(now, scheduledTime);
  if (_ended) return;
  if (_closed) {
    (void)GetMixerGateway()->RemoveAllMixerSubscriptions(this);
    _ended = true;
    EndSession();
    return;
  }
  if (_pendingLogEntries.HasItems()) SendPendingLogEntries();
  // Borrows the input batch's slice so that the budget runs from the start of the pulse; the time
  // spent sending log lines above therefore counts against it. The flag must be cleared again, or
  // later drains would measure from this old start.
  _sliceStart = now;
  _inInputBatch = true;
  DrainCommands(1);
  _inInputBatch = false;
}

// ---- Factory
// -------------------------------------------------------------------------------------

MixerClientSessionFactory::MixerClientSessionFactory(bool hostMode, uint64 serverID,
                                                     const MixerServerTimings& timings)
    : _hostMode(hostMode),
      _lastClientGone(false),
      _serverID(serverID),
      _timings(timings),
      _maxOutputQueueBytes(korvel::KORVEL_DEFAULT_MAX_OUTPUT_QUEUE_BYTES) {}

MixerClientSessionFactory::~MixerClientSessionFactory() = default;

korvel::AbstractReflectSessionRef MixerClientSessionFactory::CreateSession(
    const korvel::String& clientHostIP) {
  // In host mode only loopback clients are accepted. The numeric peer address decides when it is
  // known; 0 means it is not, and then the host string is compared. An empty reference means that
  // no session is created.
  if (_hostMode) {
    const uint32 raw = GetPendingPeerIPAddress();
    const bool local =
        (raw != 0) ? (raw == korvel::KORVEL_LOOPBACK_IP) : (clientHostIP == "127.0.0.1");
    if (!local) return korvel::AbstractReflectSessionRef();
  }
  MixerClientSession* session = korvel::TryNew<MixerClientSession>(_hostMode, _serverID, _timings);
  if (session == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
  } else {
    session->SetMaxOutputQueueBytes(_maxOutputQueueBytes);
  }
  return korvel::AbstractReflectSessionRef(session);
}

void MixerClientSessionFactory::MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                                           const korvel::MessageRef& msg,
                                                           void* userData) {
  // The two notices set and clear the wish to end the server. Each invalidates the pulse time, so
  // GetPulseTime is asked again; a client that attaches during the delay thus cancels the
  // shutdown.
  if (msg.IsValid() && msg->what == MIXER_NOTICE_LAST_CLIENT_GONE) {
    _lastClientGone = true;
    InvalidatePulseTime();
  } else if (msg.IsValid() && msg->what == MIXER_NOTICE_CLIENT_ATTACHED) {
    _lastClientGone = false;
    InvalidatePulseTime();
  } else {
    korvel::ReflectSessionFactory::MessageReceivedFromSession(from, msg, userData);
  }
}

uint64 MixerClientSessionFactory::GetPulseTime(uint64 now, uint64 prevResult) {
  // Without this answer the server would end while clients are present. It also resets the
  // previous result, so the next departure starts a full delay: leaving at 1000 with a delay of
  // 500 gives 1500, and asking again at 1200 still gives 1500.
  if (!_hostMode || !_lastClientGone) return korvel::KORVEL_TIME_NEVER;
  // The deadline is fixed when the last client leaves, not pushed back by each new question.
  return (prevResult != korvel::KORVEL_TIME_NEVER) ? prevResult : now + _timings.serverEndDelay;
}

// GetPulseTime schedules this only in host mode with the last client gone, so no further check is
// made here.
void MixerClientSessionFactory::Pulse(uint64, uint64) { EndServer(); }

}  // namespace vexo
