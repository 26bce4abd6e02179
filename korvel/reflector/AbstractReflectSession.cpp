/*
 * Carries messages between a server and one connection through the session's gateway.
 * AddOutgoingMessage fills the gateway's queue under a byte cap, DoOutput writes from it to the
 * stream, and DoInput passes what arrives to a receiver. Without a gateway or its stream these two
 * steps return 0. SetGateway and Reconnect both clear the cap's state, because its count belongs
 * to one gateway's queue. Work that concerns the server, such as ending the session or
 * broadcasting, goes through the owner or its tables.
 */
#include "korvel/reflector/AbstractReflectSession.h"

#include <cstdio>

#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"
#include "korvel/util/MiscUtilityFunctions.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace korvel {

namespace {
// The process-wide session counter, shared by every server of the process; guarded by the global
// lock when the process uses threads.
unsigned long gSessionIDCounter = 0;

unsigned long TakeSessionID() {
  RecursiveLockGuard guard(GetGlobalKorvelLock());
  return gSessionIDCounter++;
}
}  // namespace

AbstractReflectSession::AbstractReflectSession()
    : _port(0),
      _connecting(false),
      _connectIP(0),
      _connectPort(0),
      _stallTimer(0),
      _inputAllowance(KORVEL_NO_BYTE_LIMIT),
      _outputAllowance(KORVEL_NO_BYTE_LIMIT),
      _outputStallLimit(KORVEL_TIME_NEVER),
      _reconnected(false),
      _rawPeerIPAddress(0),
      _maxOutputQueueBytes(KORVEL_DEFAULT_MAX_OUTPUT_QUEUE_BYTES),
      _queuedBytesBound(0),
      _outputQueueOverflowed(false),
      _polledSocket(-1) {
  // A 64-bit number has at most 20 digits, so the text and its terminator fit the 32 bytes of
  // _idString.
  std::snprintf(_idString, sizeof(_idString), "%lu", TakeSessionID());
}

// Each policy is given a PolicyHolder with a plain pointer to this session, so both must be told
// before the session is gone.
AbstractReflectSession::~AbstractReflectSession() {
  SetInputPolicy(AbstractSessionIOPolicyRef());
  SetOutputPolicy(AbstractSessionIOPolicyRef());
  _gateway.Reset();
}

const char* AbstractReflectSession::GetSessionIDString() const { return _idString; }

bool AbstractReflectSession::ClientConnectionClosed() { return true; }

void AbstractReflectSession::AsyncConnectCompleted() {}

bool AbstractReflectSession::HasBytesToOutput() const {
  return _gateway.IsValid() && _gateway->HasBytesToOutput();
}

bool AbstractReflectSession::IsReadyForInput() const {
  return _gateway.IsValid() && _gateway->IsReadyForInput();
}

int32 AbstractReflectSession::DoInput(AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) {
  // The gateway's input step raises and lowers the receiver's batch depth and closes the batch.
  if (!_gateway.IsValid() || !_gateway->GetDataIO().IsValid()) return 0;
  return _gateway->DoInput(receiver, maxBytes);
}

int32 AbstractReflectSession::DoOutput(uint32 maxBytes) {
  if (!_gateway.IsValid() || !_gateway->GetDataIO().IsValid()) return 0;
  return _gateway->DoOutput(maxBytes);
}

AbstractMessageIOGatewayRef AbstractReflectSession::CreateGateway() {
  MessageIOGateway* gateway = TryNew<MessageIOGateway>(MESSAGE_ENCODING_DEFAULT);
  if (gateway == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  // When the allocation failed, this wraps a null pointer and the caller gets a null reference.
  return AbstractMessageIOGatewayRef(gateway);
}

DataIORef AbstractReflectSession::CreateDataIO(int socket) {
  TCPSocketDataIO* dio = TryNew<TCPSocketDataIO>(socket, false);
  if (dio == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return DataIORef(dio);
}

String AbstractReflectSession::GetDefaultHostName() const { return String("<unknown>"); }

const String& AbstractReflectSession::GetSessionRootPath() const { return _rootPath; }

status_t AbstractReflectSession::AddOutgoingMessage(const MessageRef& msg) {
  // A session dropped for its queue takes nothing more: it is being removed.
  if (!_gateway.IsValid() || _outputQueueOverflowed) return B_ERROR;
  // Queued before the cap is checked, because the check counts what waits behind the head and must
  // see the new message in its place. An error from the check therefore does not mean that the
  // message was kept out of the queue.
  if (_gateway->AddOutgoingMessage(msg) != B_NO_ERROR) return B_ERROR;
  return CheckOutputQueueLimit(msg);
}

status_t AbstractReflectSession::CheckOutputQueueLimit(const MessageRef& justAdded) {
  if (_maxOutputQueueBytes == 0xFFFFFFFF) return B_NO_ERROR;
  // Nothing is subtracted when output is written, and the head is counted too, so the bound can
  // only be too high. With a cap of 100 and messages of 40 bytes, the third add raises it to 120
  // and forces a recount. If nothing was written, two messages wait behind the head, the exact
  // figure is 80 and the session goes on. The fourth add gives 120 again, now exact, and the
  // session is dropped.
  if (justAdded.IsValid()) _queuedBytesBound += MessageIOGateway::GetFlattenedSize(justAdded);
  if (_queuedBytesBound <= _maxOutputQueueBytes) return B_NO_ERROR;

  // The bound passed the cap: count exactly what waits behind the head. A session that keeps up
  // gets here only once per cap's worth of traffic, since the bound restarts from the exact
  // figure.
  const Queue<MessageRef>& queue = _gateway->GetOutgoingMessageQueue();
  uint64 exact = 0;
  // Starts at 1 to leave out the head, so that a single message larger than the cap still passes.
  for (uint32 i = 1; i < queue.GetNumItems(); i++) {
    if (queue[i].IsValid()) exact += MessageIOGateway::GetFlattenedSize(queue[i]);
  }
  _queuedBytesBound = exact;
  if (exact <= _maxOutputQueueBytes) return B_NO_ERROR;

  // Set before the log line and EndSession, so that an add made while the session is being ended
  // is refused at once and cannot come back here.
  _outputQueueOverflowed = true;
  ReflectServer* owner = GetOwner();
  // A session without an owner logs too; only an owner with logging switched off silences the
  // warning.
  if (owner == nullptr || owner->IsLoggingEnabled()) {
    LogTime(LOG_LEVEL_WARNING,
            "Connection for %s dropped (%llu bytes of output queued, the limit is %lu).\n",
            GetSessionDescriptionString().Cstr(), static_cast<unsigned long long>(exact),
            static_cast<unsigned long>(_maxOutputQueueBytes));
  }
  EndSession();
  return B_ERROR;
}

String AbstractReflectSession::GetSessionDescriptionString() const {
  String s;
  const char* typeName = GetTypeName();
  if (typeName != nullptr) s += typeName;
  s += " ";
  s += GetSessionIDString();
  // A nonzero _port marks a session made by a factory. One of type "Foo" with ID 5 gives "Foo 5
  // from [host:2000]"; with _port 0 and connect port 3000 it gives "Foo 5 to [host:3000]".
  s += (_port != 0) ? " from [" : " to [";
  s += _hostName;
  char portText[16];
  std::snprintf(portText, sizeof(portText), ":%u]",
                static_cast<unsigned>((_port != 0) ? _port : _connectPort));
  s += portText;
  return s;
}

int AbstractReflectSession::GetSessionSelectSocket() const {
  if (!_gateway.IsValid()) return -1;
  const DataIORef& dio = _gateway->GetDataIO();
  return dio.IsValid() ? dio->GetSelectSocket() : -1;
}

void AbstractReflectSession::SetGateway(const AbstractMessageIOGatewayRef& gateway) {
  _gateway = gateway;
  _outputStallLimit = _gateway.IsValid() ? _gateway->GetOutputStallLimit() : KORVEL_TIME_NEVER;
  // The old count described the previous gateway's queue, and a session refused for its overflow
  // may send again through the new one.
  _queuedBytesBound = 0;
  _outputQueueOverflowed = false;
}

void AbstractReflectSession::SetInputPolicy(const AbstractSessionIOPolicyRef& policy) {
  if (policy == _inputPolicy) return;
  // The old policy is told first, and the new one only after the field and the allowance are set,
  // so its callback finds the session already switched over. With a policy the allowance starts at
  // 0, without one there is no limit.
  if (_inputPolicy.IsValid()) _inputPolicy->PolicyHolderRemoved(PolicyHolder(this, true));
  _inputPolicy = policy;
  _inputAllowance = _inputPolicy.IsValid() ? 0 : KORVEL_NO_BYTE_LIMIT;
  if (_inputPolicy.IsValid()) _inputPolicy->PolicyHolderAdded(PolicyHolder(this, true));
}

void AbstractReflectSession::SetOutputPolicy(const AbstractSessionIOPolicyRef& policy) {
  if (policy == _outputPolicy) return;
  // The flag false marks the output side, so a policy that serves both directions can tell the two
  // holders apart.
  if (_outputPolicy.IsValid()) _outputPolicy->PolicyHolderRemoved(PolicyHolder(this, false));
  _outputPolicy = policy;
  _outputAllowance = _outputPolicy.IsValid() ? 0 : KORVEL_NO_BYTE_LIMIT;
  if (_outputPolicy.IsValid()) _outputPolicy->PolicyHolderAdded(PolicyHolder(this, false));
}

status_t AbstractReflectSession::Reconnect() {
  // A connect address of 0 means that there is no outgoing connect to repeat.
  if (_connectIP == 0 || !_gateway.IsValid()) return B_ERROR;
  // The old stream is let go before the new connect. If a later step fails, the gateway stays
  // without a stream and DoInput and DoOutput return 0.
  _gateway->SetDataIO(DataIORef());
  _gateway->Reset();
  _connecting = false;
  _queuedBytesBound = 0;
  _outputQueueOverflowed = false;

  bool isReady = false;
  const int sock = ConnectAsync(_connectIP, _connectPort, isReady);
  if (sock < 0) return B_ERROR;
  DataIORef dio = CreateDataIO(sock);
  if (!dio.IsValid()) {
    // The socket belongs to the stream only once a stream exists, so here it still has to be
    // closed by hand.
    CloseSocket(sock);
    return B_ERROR;
  }
  _gateway->SetDataIO(dio);
  // A connect can finish at once, and then the callback runs directly from here. Otherwise
  // _connecting records that completion is still awaited.
  if (isReady) {
    AsyncConnectCompleted();
  } else {
    _connecting = true;
  }
  _reconnected = true;
  return B_NO_ERROR;
}

bool AbstractReflectSession::DisconnectSession() {
  ReflectServer* owner = GetOwner();
  return (owner != nullptr) && owner->DisconnectSession(this);
}

void AbstractReflectSession::EndSession() {
  ReflectServer* owner = GetOwner();
  if (owner != nullptr) owner->EndSession(this);
}

status_t AbstractReflectSession::ReplaceSession(const AbstractReflectSessionRef& newSession) {
  ReflectServer* owner = GetOwner();
  return (owner != nullptr) ? owner->ReplaceSession(newSession, this) : B_ERROR;
}

void AbstractReflectSession::BroadcastToAllSessions(const MessageRef& msg, void* userData,
                                                    bool includeSelf) {
  // A registered iterator, and a reference held per target, keep the walk safe when a target
  // ends sessions or adds new ones from its callback.
  for (SessionTable::Iterator it = GetSessions(); it.HasData();) {
    AbstractReflectSessionRef* target = it.GetNextValue();
    (void)it.GetNextKey();
    if (target == nullptr || !target->IsValid()) continue;
    if (target->GetItemPointer() == this && !includeSelf) continue;
    // The table's entry may vanish during the callback; this copy keeps the target alive until the
    // call returns.
    AbstractReflectSessionRef hold = *target;
    hold->MessageReceivedFromSession(*this, msg, userData);
  }
}

// A session is not a factory, so there is no sender to leave out here. The held reference serves
// the same purpose as in BroadcastToAllSessions.
void AbstractReflectSession::BroadcastToAllFactories(const MessageRef& msg, void* userData) {
  for (FactoryTable::Iterator it = GetFactories(); it.HasData();) {
    ReflectSessionFactoryRef* target = it.GetNextValue();
    (void)it.GetNextKey();
    if (target == nullptr || !target->IsValid()) continue;
    ReflectSessionFactoryRef hold = *target;
    hold->MessageReceivedFromSession(*this, msg, userData);
  }
}

}  // namespace korvel
