// OSCUDPSessionMapping.cpp: the user-mapped OSC controls of the UDP session: the per-client
// methods and their commands, the address-space callbacks that lead a device's message to its
// own mapping, the decoding of incoming arguments into values and the encoding of a method's
// state into the message sent back.
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/mixerd/OSCArguments.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/osc/OSCStrings.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::String;

namespace {

constexpr uint32 kUserMethodBufferBytes = 1024;
const char kUserMethodDescription[] = "Custom mapped OSC method";

uint64 ArgumentBit(uint32 argumentIndex) { return 1ULL << (argumentIndex % 64); }

}  // namespace

// ---- OSCPerClientUserMethod

OSCUDPSession::OSCPerClientUserMethod::OSCPerClientUserMethod(MappedUDPClient& client,
                                                              const String& name)
    : _client(client), _name(name), _replyAddress(String("/") + name) {
  _referenced = (_client.GetSession().ReferenceMethod(_name.Cstr()) == korvel::B_NO_ERROR);
}

OSCUDPSession::OSCPerClientUserMethod::~OSCPerClientUserMethod() {
  if (_referenced) (void)_client.GetSession().UnreferenceMethod(_name.Cstr());
}

OSCUDPSession::OSCUserCommand* OSCUDPSession::OSCPerClientUserMethod::GetCommand(
    uint32 argumentIndex) const {
  const OSCUserCommandRef* command = _commands.GetValue(argumentIndex);
  return (command != nullptr) ? command->GetItemPointer() : nullptr;
}

void OSCUDPSession::OSCPerClientUserMethod::InvokeAux(uint32 argumentIndex,
                                                      const ControlPointValue& value) {
  if (OSCUserCommand* command = GetCommand(argumentIndex)) command->Invoke(value);
}

void OSCUDPSession::OSCPerClientUserMethod::Invoke(int argumentLength, const char* arguments) {
  if (argumentLength <= 0 || arguments == nullptr || arguments[0] != ',') return;
  const char* end = arguments + argumentLength;
  const char* errorText = nullptr;
  const char* cursor = OSCDataAfterAlignedString(arguments, end, &errorText);
  if (cursor == nullptr) return;
  // The tags end at the type-tag string's NUL, which lies before cursor.
  uint32 argumentIndex = 0;
  for (const char* tag = arguments + 1; *tag != '\0'; tag++, argumentIndex++) {
    ControlPointValue value;
    switch (*tag) {
      case 'F': value.SetBool(false); break;
      case 'T': value.SetBool(true); break;
      case 'N': break;
      case 'f': {
        float f = 0.0f;
        if (!ReadOSCFloat(cursor, end, f)) return;
        value.SetFloat(f);
        break;
      }
      case 'i': {
        int32 i = 0;
        if (!ReadOSCInt32(cursor, end, i)) return;
        value.SetInt32(i);
        break;
      }
      case 'h':
      case 't': {
        uint64 h = 0;
        if (!ReadOSCUint64(cursor, end, h)) return;
        value.SetInt64(static_cast<int64>(h));
        break;
      }
      case 'P': {
        float x = 0.0f, y = 0.0f;
        if (!HasOSCBytes(cursor, end, 8) || !ReadOSCFloat(cursor, end, x) ||
            !ReadOSCFloat(cursor, end, y)) {
          return;
        }
        value.SetPoint(korvel::Point(x, y));
        break;
      }
      case 's': {
        // A string must end with its NUL inside the message.
        if (memchr(cursor, '\0', static_cast<size_t>(end - cursor)) == nullptr) return;
        const char* next = OSCDataAfterAlignedString(cursor, end, &errorText);
        const String text(cursor);
        cursor = (next != nullptr) ? next : end;
        value = ControlPointValue(text.Cstr());
        break;
      }
      default:
        korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                        "Error, Unknown OSC argument type [%c] for method [%s]!\n", *tag,
                        _name.Cstr());
        return;
    }
    InvokeAux(argumentIndex, value);
  }
}

status_t OSCUDPSession::OSCPerClientUserMethod::PutUserCommand(uint32 argumentIndex,
                                                               const OSCUserCommandRef& command) {
  if (!command()) {
    OSCUserCommandRef gone;
    if (_commands.Remove(argumentIndex, gone) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    gone->SetMethod(nullptr);
    return korvel::B_NO_ERROR;
  }
  if (_commands.Put(argumentIndex, command) != korvel::B_NO_ERROR) return korvel::B_ERROR;
  _commands.SortByKey();
  command->SetMethod(this);
  MarkDirty();
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::OSCPerClientUserMethod::MarkDirty() {
  if (_dirty) return;
  if (_client._dirty.Put(_name, this) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  _dirty = true;
  _client.GetSession().InvalidatePulseTime();
}

void OSCUDPSession::OSCPerClientUserMethod::Write() {
  if (!_dirty) return;
  _dirty = false;
  String typeTags(",");
  char buffer[kUserMethodBufferBytes];
  char* cursor = buffer;
  const char* const end = buffer + sizeof(buffer);
  uint32 written = 0;
  for (auto it = _commands.GetIterator(); it.HasData();) {
    const uint32 argumentIndex = *it.GetNextKey();
    const OSCUserCommandRef& command = *it.GetNextValue();
    const ControlPointValue& state = command->GetState();
    if (state.GetType() == CPV_TYPE_UNSET) continue;
    // Arguments before this one that have nothing to send keep its position with "N".
    for (; written < argumentIndex; written++) typeTags += 'N';
    if (AddOSCValueToBuffer(cursor, end, typeTags, state) != korvel::B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Error adding UserMethod value [%s] to OSC buffer!\n",
                      state.ToString().Cstr());
      break;
    }
    written++;
  }
  if (written == 0) return;
  if (_client.GetSession().AddOSCMessageToBundle(
          _replyAddress.Cstr(), typeTags.Cstr(), buffer, static_cast<uint32>(cursor - buffer),
          _client.GetIP(), _client.GetPort()) != korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OSCPerClientUserMethod::Write():  AddOSCMessageToBundle() Failed for "
                    "method [%s]\n",
                    _replyAddress.Cstr());
  }
}

// ---- MappedUDPClient

OSCUDPSession::MappedUDPClient::~MappedUDPClient() {
  _dirty.Clear();
  _methods.Clear();
}

void OSCUDPSession::MappedUDPClient::Write() {
  // Writing never adds to the dirty table, so the table is walked once and emptied.
  auto it = _dirty.GetIterator();
  for (OSCPerClientUserMethod** method; (method = it.GetNextValue()) != nullptr;) {
    (*method)->Write();
  }
  _dirty.Clear();
  GetSession().FlushOSCMessageBundle();
}

OSCUDPSession::OSCPerClientUserMethod* OSCUDPSession::MappedUDPClient::GetMethod(
    const String& name) const {
  const OSCPerClientUserMethodRef* method = _methods.GetValue(name);
  return (method != nullptr) ? method->GetItemPointer() : nullptr;
}

void OSCUDPSession::MappedUDPClient::MarkAllDirty() {
  auto it = _methods.GetIterator();
  for (OSCPerClientUserMethodRef* method; (method = it.GetNextValue()) != nullptr;) {
    (*method)->MarkDirty();
  }
}

status_t OSCUDPSession::MappedUDPClient::RemovePerClientUserMethod(const String& name) {
  (void)_dirty.Remove(name);
  return _methods.Remove(name);
}

status_t OSCUDPSession::MappedUDPClient::PutUserCommand(const String& name,
                                                        uint32 argumentIndex,
                                                        const OSCUserCommandRef& command) {
  OSCPerClientUserMethod* method = GetMethod(name);
  if (!command()) {
    if (method == nullptr) return korvel::B_NO_ERROR;
    if (method->PutUserCommand(argumentIndex, command) == korvel::B_NO_ERROR &&
        method->GetNumCommands() == 0) {
      return RemovePerClientUserMethod(name);
    }
    return korvel::B_NO_ERROR;
  }
  const bool made = (method == nullptr);
  if (made) {
    OSCPerClientUserMethodRef ref(new (std::nothrow) OSCPerClientUserMethod(*this, name));
    if (!ref() || _methods.Put(name, ref) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return korvel::B_ERROR;
    }
    method = ref();
  }
  if (method->PutUserCommand(argumentIndex, command) == korvel::B_NO_ERROR) {
    return korvel::B_NO_ERROR;
  }
  if (made) (void)RemovePerClientUserMethod(name);
  return korvel::B_ERROR;
}

// ---- OSCMethodCallback

OSCUDPSession::OSCMethodCallback::OSCMethodCallback(OSCUDPSession& session, const String& name)
    : _session(session), _name(name) {
  _registered =
      (_session.CreateNewMethod(_name.Cstr(), &OSCUDPSession::OSCMethodCallbackFunc,
                                kUserMethodDescription, this) == korvel::B_NO_ERROR &&
       _session.ReferenceMethod(_name.Cstr()) == korvel::B_NO_ERROR);
}

OSCUDPSession::OSCMethodCallback::~OSCMethodCallback() {
  if (_registered) (void)_session.UnreferenceMethod(_name.Cstr());
}

void OSCUDPSession::OSCMethodCallback::Invoke(uint32 ip, uint16 port, int argumentLength,
                                              const char* arguments) {
  MappedUDPClient* client = _session.GetMappedClient(ip, port);
  OSCPerClientUserMethod* method = (client != nullptr) ? client->GetMethod(_name) : nullptr;
  if (method != nullptr) method->Invoke(argumentLength, arguments);
}

void OSCUDPSession::OSCMethodCallbackFunc(void* context, int argumentLength,
                                          const char* arguments, OSCTimeTag, uint32 ip,
                                          uint16 port) {
  if (context == nullptr) return;
  static_cast<OSCMethodCallback*>(context)->Invoke(ip, port, argumentLength, arguments);
}

// ---- The session's mapping operations

OSCUDPSession::MappedUDPClient* OSCUDPSession::GetMappedClient(uint32 ip, uint16 port) const {
  const UDPClientRef* ref = _clients.GetValue(ClientKey(ip, port, false));
  return (ref != nullptr) ? static_cast<MappedUDPClient*>(ref->GetItemPointer()) : nullptr;
}

void OSCUDPSession::ForgetMappedClient(uint64 key) {
  korvel::Queue<String> empty;
  for (auto it = _callbacks.GetIterator(); it.HasData();) {
    const String& name = *it.GetNextKey();
    OSCMethodCallbackRef& callback = *it.GetNextValue();
    (void)callback->GetClients().Remove(key);
    if (callback->GetClients().IsEmpty() && empty.AddTail(name) != korvel::B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
    }
  }
  for (uint32 i = 0; i < empty.GetNumItems(); i++) (void)_callbacks.Remove(empty[i]);
}

status_t OSCUDPSession::SetOSCUserCommand(uint32 ip, uint16 port, const char* name,
                                          uint32 argumentIndex,
                                          const OSCUserCommandRef& command) {
  if (name == nullptr) return korvel::B_ERROR;
  if (command() &&
      SetOSCUserCommand(ip, port, name, argumentIndex, OSCUserCommandRef()) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  const String methodName(name);
  if (IsBuiltInName(methodName)) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "OSC Method name [%s] is hard-coded and can't be overridden by user-level "
                    "OSC methods!\n",
                    name);
    return korvel::B_ERROR;
  }
  // Creating the address space first keeps the built-in methods ahead of any user method.
  (void)GetTopLevelOSCContainer();
  MappedUDPClient* client =
      static_cast<MappedUDPClient*>(GetUDPClient(ip, port, command() != nullptr, false));
  if (client == nullptr) return korvel::B_NO_ERROR;
  const uint64 key = ClientKey(ip, port, false);

  OSCMethodCallbackRef* existing = _callbacks.GetValue(methodName);
  if (!command()) {
    if (existing != nullptr) {
      korvel::Hashtable<uint64, uint64>& clients = (*existing)->GetClients();
      if (uint64* mask = clients.GetValue(key)) {
        *mask &= ~ArgumentBit(argumentIndex);
        if (*mask == 0) (void)clients.Remove(key);
      }
    }
  } else {
    if (existing == nullptr) {
      OSCMethodCallbackRef made(new (std::nothrow) OSCMethodCallback(*this, methodName));
      if (made() && _callbacks.Put(methodName, made) == korvel::B_NO_ERROR) {
        existing = _callbacks.GetValue(methodName);
      }
    }
    if (existing == nullptr || !(*existing)->IsRegistered()) {
      (void)_callbacks.Remove(methodName);
      KORVEL_WARN_OUT_OF_MEMORY;
    } else {
      korvel::Hashtable<uint64, uint64>& clients = (*existing)->GetClients();
      uint64* mask = clients.GetValue(key);
      if (mask == nullptr) mask = clients.PutAndGet(key, 0);
      if (mask != nullptr) {
        *mask |= ArgumentBit(argumentIndex);
      } else {
        KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
  }

  (void)client->PutUserCommand(methodName, argumentIndex, command);
  if (client->GetNumMethods() == 0) RemoveClient(key);
  if (const OSCMethodCallbackRef* callback = _callbacks.GetValue(methodName)) {
    if ((*callback)->GetClients().IsEmpty()) (void)_callbacks.Remove(methodName);
  }
  return korvel::B_NO_ERROR;
}

void OSCUDPSession::UnmapOSCControl(uint32 ip, uint16 port, const String& name) {
  String methodName = name;
  uint32 argumentIndex = 0;
  const int32 colon = name.IndexOf(':');
  if (colon >= 0) {
    methodName = String(name.Cstr(), static_cast<uint32>(colon));
    argumentIndex = static_cast<uint32>(strtoul(name.Cstr() + colon + 1, nullptr, 10));
  }
  (void)SetOSCUserCommand(ip, port, methodName.Cstr(), argumentIndex, OSCUserCommandRef());
}

status_t OSCUDPSession::PutOSCControlNameAlias(const char* name, const char* alias) {
  OSCReceiveState* state = GetOSCReceiveState(true);
  if (state == nullptr) return korvel::B_ERROR;
  return vexo::PutOSCControlNameAlias(state, name, alias);
}

void OSCUDPSession::ClearOSCControlNameAliases() {
  if (OSCReceiveState* state = GetOSCReceiveState(false)) vexo::ClearOSCControlNameAliases(state);
}

}  // namespace vexo
