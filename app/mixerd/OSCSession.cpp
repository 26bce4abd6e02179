// OSCSession.cpp: the session's life, the address space and the built-in methods that do not
// touch control-point values.
#include "app/mixerd/OSCSession.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/controlpoints/IndexRange.h"
#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/OSCArguments.h"
#include "app/osc/OSCStrings.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/system/Log.h"

namespace vexo {

using korvel::String;

namespace {

// The process-wide data of the OSC sessions.
struct OSCSessionGlobals {
  // Counted up by the constructor and down by the destructor; reaching 0 frees receiveState only,
  // while the container and the name table outlive the sessions.
  uint32 numSessions = 0;
  OSCReceiveState* receiveState = nullptr;
  OSCSession* udpSession = nullptr;
  // True until the first successful request for the container. It drops before the methods are
  // made, so a method whose creation failed is not tried again.
  bool builtInsToCreate = true;
  OSCContainerRef topLevel;
  korvel::Hashtable<String, bool> builtInNames;
};

OSCSessionGlobals& Globals() {
  // Built on the first call, so a session constructed early still finds the data ready.
  static OSCSessionGlobals globals;
  return globals;
}

// The data after the type-tag string, or null.
const char* DataAfterTags(int argumentLength, const char* arguments) {
  // An empty or negative length yields null here, and the methods below treat null like a missing
  // argument.
  if (argumentLength <= 0) return nullptr;
  const char* errorText = nullptr;
  return OSCDataAfterAlignedString(arguments, arguments + argumentLength, &errorText);
}

// One player as a player set.
IndexRangeSet OnePlayer(int32 player) {
  IndexRangeSet players;
  // Only the low 16 bits of the client's integer count: 65537 (0x10001) becomes player 1, and
  // 65535 becomes -1.
  const int16 p = static_cast<int16>(static_cast<uint16>(player));
  if (players.AddRange(IndexRange(p, p)) != 0) KORVEL_WARN_OUT_OF_MEMORY;
  return players;
}

// The player of go and stop: the integer of ",i" when it can be read.
bool ReadLeadingInt(int argumentLength, const char* arguments, int32& out) {
  // This is a prefix test, so ",ii" or ",is" also passes and only the first integer is used. On
  // false, out keeps the caller's value.
  if (!OSCTagsBeginWith(arguments, argumentLength, ",i")) return false;
  const char* data = DataAfterTags(argumentLength, arguments);
  return data != nullptr && ReadOSCInt32(data, arguments + argumentLength, out);
}

// The callbacks from here on share one pattern: the stored context and the sender are resolved to
// a session, and the call is dropped when there is none. The time tag is ignored.
void GoFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCGoMethod(n, a);
}
void StopFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCStopMethod(n, a);
}
void MoveByFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCMoveByMethod(n, a);
}
void LogFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCLogMethod(n, a);
}
void RecallFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCRecallMethod(n, a);
}
// The flags are template parameters because the callback signature has no room for them; each
// combination becomes a function of its own, so one method body can serve "set", "setwf",
// "setblock" and "setblockwf".
template <bool kBlock, bool kWaitFade>
void SetFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) {
    s->OSCSetMethod(n, a, kBlock, kWaitFade, ip, port);
  }
}
template <bool kBlock>
void GetFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) {
    s->OSCGetMethod(n, a, kBlock, ip, port);
  }
}
void PingFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCPingMethod(n, a, ip, port);
}
void PythonFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) s->OSCPythonMethod(n, a);
}
template <bool kBlock>
void SubscribeFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) {
    s->OSCSubscribeMethod(n, a, kBlock, ip, port);
  }
}
template <bool kBlock>
void UnsubscribeFunc(void* c, int n, const char* a, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) {
    s->OSCUnsubscribeMethod(n, a, kBlock, ip, port);
  }
}
void UnsubscribeAllFunc(void* c, int, const char*, OSCTimeTag, uint32 ip, uint16 port) {
  if (OSCSession* s = OSCSession::GetContextSession(c, ip, port)) {
    s->OSCUnsubscribeAllMethod(ip, port);
  }
}

// One row of the table below, which GetTopLevelOSCContainer walks once to fill the address space.
// A new built-in needs a row here and a callback with the common signature.
struct BuiltIn {
  const char* name;
  OSCMethodCallback callback;
  const char* description;
};

// The built-in methods in creation order.
const BuiltIn kBuiltIns[] = {
    {"go", &GoFunc, "Recall next cue in current cue list"},
    {"stop", &StopFunc, "Stop all autofollows, fades, Tape Loom playback, etc"},
    {"moveby", &MoveByFunc, "Move next-cue pointer up or down in current cue list"},
    {"log", &LogFunc, "Write a text message to the system log"},
    {"recall", &RecallFunc, "Recall a cue or subcue"},
    {"set", &SetFunc<false, false>, "Set the value(s) of one or more control points"},
    {"setwf", &SetFunc<false, true>,
     "Set the value(s) of one or more control points with wait and fade times"},
    {"setblock", &SetFunc<true, false>, "Set the value(s) of one or more blocks of control points"},
    {"setblockwf", &SetFunc<true, true>,
     "Set the value(s) of one or more blocks of control points with wait and fade times"},
    {"get", &GetFunc<false>, "Retrieve the value(s) of one or more control points"},
    {"getblock", &GetFunc<true>, "Retrieve the value(s) of one or more blocks of contol points"},
    {"ping", &PingFunc, "Ping the server and cause a /pong packet to be sent back to you"},
    {"python", &PythonFunc, "Send a command string to an executing Python script"},
    {"subscribe", &SubscribeFunc<false>,
     "Subscribe to one or more control points to get 'live updates'"},
    {"subscribeblock", &SubscribeFunc<true>,
     "Subscribe to one or more blocks of control points to get 'live updates'"},
    {"unsubscribe", &UnsubscribeFunc<false>, "Cancel your subscription to one or more control points"},
    {"unsubscribeblock", &UnsubscribeFunc<true>,
     "Cancel your subscription to one or more blocks of control points"},
    {"unsubscribeall", &UnsubscribeAllFunc, "Cancel all your subscriptions"},
};

}  // namespace

OSCSession* GetOSCUDPSession() { return Globals().udpSession; }

String OSCTrimmedLogText(const char* text, uint32 length) {
  char buffer[kOSCPacketBufferSize + 1];
  // Longer text is cut to fit; the extra byte of buffer is for the terminating NUL.
  if (length > kOSCPacketBufferSize) length = kOSCPacketBufferSize;
  for (uint32 i = 0; i < length; i++) {
    // Going through unsigned char keeps bytes from 0x80 up unchanged; as negative chars they would
    // pass the test for < 0x20 and be blanked. For example, "a\tb\n" becomes "a b " and, after the
    // trim, "a b". An embedded NUL turns into a blank too, so it does not end the text early.
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    buffer[i] = (ch < 0x20 || ch == 0x7F) ? ' ' : static_cast<char>(ch);
  }
  buffer[length] = '\0';
  return String(buffer).Trim();
}

OSCSession::OSCSession() { Globals().numSessions++; }

OSCSession::~OSCSession() {
  SetMixerGateway(nullptr, false);
  OSCSessionGlobals& g = Globals();
  // GetContextSession reaches the server through this pointer, so it must not outlast the session
  // it names.
  if (g.udpSession == this) g.udpSession = nullptr;
  if (--g.numSessions == 0) {
    FreeOSCReceiveState(g.receiveState);
    // Must return to null, because GetOSCReceiveState allocates a new state only when it finds
    // null; a later first session would otherwise use freed memory.
    g.receiveState = nullptr;
  }
}

IControlPointValueSubscriber* OSCSession::GetClientSubscriber(uint32, uint16) { return nullptr; }

status_t OSCSession::AttachedToServer() {
  if (StorageReflectSession::AttachedToServer() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  // A gateway attached beforehand is kept and the search is skipped. _mixerSession then stays as
  // it was, so code that uses it has to test it for null, as the built-in methods do.
  if (GetAttachedMixerGateway() != nullptr) return korvel::B_NO_ERROR;
  auto it = GetSessions();
  for (const korvel::AbstractReflectSessionRef* r; (r = it.GetNextValue()) != nullptr;) {
    // The frame session is recognised by its type, not by an ID, and the first match wins. It must
    // therefore be on the server before an OSC session attaches.
    KZ700MixerSession* mixer = dynamic_cast<KZ700MixerSession*>(r->GetItemPointer());
    if (mixer != nullptr) {
      _mixerSession = mixer;
      SetMixerGateway(&mixer->GetClientGateway(), false);
      return korvel::B_NO_ERROR;
    }
  }
  korvel::LogTime(korvel::LOG_LEVEL_ERROR, "OSCSession couldn't find the gateway!\n");
  return korvel::B_ERROR;
}

void OSCSession::AboutToDetachFromServer() {
  // With the queue empty, HasBytesToOutput turns false; the half-filled bundle goes as well, so
  // nothing gathered before the detach can be sent later.
  _outgoing.Clear();
  _bundle.Reset();
  StorageReflectSession::AboutToDetachFromServer();
}

void OSCSession::MessageReceivedFromSession(korvel::AbstractReflectSession&,
                                            const korvel::MessageRef&, void*) {}

OSCContainer* OSCSession::GetTopLevelOSCContainer() {
  OSCSessionGlobals& g = Globals();
  // If the allocation fails, builtInsToCreate is still true, so the next call tries both the
  // container and the built-in methods again.
  if (!g.topLevel()) {
    g.topLevel.SetRef(new (std::nothrow) OSCContainer());
    if (!g.topLevel()) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return nullptr;
    }
  }
  if (g.builtInsToCreate) {
    g.builtInsToCreate = false;
    // The container is already in place here, so CreateNewMethod finds it directly and does not
    // call back into this function.
    for (const BuiltIn& b : kBuiltIns) (void)CreateBuiltInMethod(b.name, b.callback, b.description);
  }
  return g.topLevel();
}

status_t OSCSession::CreateNewMethod(const char* name, OSCMethodCallback callback,
                                     const char* description, void* context) {
  // When there is no container yet, asking for it creates the built-in methods first. A caller's
  // method of the same name is then put after the built-in and replaces it, rather than the other
  // way round.
  OSCContainer* top = Globals().topLevel();
  if (top == nullptr) top = GetTopLevelOSCContainer();
  if (top == nullptr) return korvel::B_ERROR;
  OSCMethodRef method(new (std::nothrow)
                          OSCMethod(name, callback, (context != nullptr) ? context : this,
                                    description));
  // One test covers both failures: the reference is empty when the allocation failed, and
  // PutMethod reports its own error.
  if (!method() || top->PutMethod(method) != korvel::B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

status_t OSCSession::CreateBuiltInMethod(const char* name, OSCMethodCallback callback,
                                         const char* description) {
  // The name is recorded before the method exists, and nothing here takes it back. IsBuiltInName
  // consults this table and not the container, so a name stays built-in even if its method could
  // not be created, was replaced or was removed.
  if (Globals().builtInNames.Put(String(name), true) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return CreateNewMethod(name, callback, description, nullptr);
}

bool OSCSession::IsBuiltInName(const String& name) {
  return Globals().builtInNames.ContainsKey(name);
}

status_t OSCSession::ReferenceMethod(const char* name) {
  OSCContainer* top = Globals().topLevel();
  OSCMethodRef method = (top != nullptr) ? top->GetMethod(name) : OSCMethodRef();
  if (!method()) return korvel::B_ERROR;
  // A method starts at 0, so each successful call here needs one UnreferenceMethod to balance it.
  method->SetUsageCount(method->GetUsageCount() + 1);
  return korvel::B_NO_ERROR;
}

status_t OSCSession::UnreferenceMethod(const char* name) {
  OSCContainer* top = Globals().topLevel();
  OSCMethodRef method = (top != nullptr) ? top->GetMethod(name) : OSCMethodRef();
  if (!method()) return korvel::B_ERROR;
  const int count = method->GetUsageCount();
  method->SetUsageCount(count - 1);
  // The count from before the decrement decides: 2 to 1 keeps the method, 1 to 0 removes it from
  // the container. A method that was never referenced goes from 0 to -1 and stays.
  return (count == 1) ? top->RemoveMethod(name) : korvel::B_NO_ERROR;
}

OSCSession* OSCSession::GetContextSession(void* context, uint32 ip, uint16 port) {
  if (context == nullptr) return nullptr;
  // The cast from void* adjusts nothing, and OSCSession has two bases, so the context must have
  // been stored as an OSCSession pointer, as CreateNewMethod does with this. With port 0 the
  // pointer is replaced below without being dereferenced.
  OSCSession* session = static_cast<OSCSession*>(context);
  if (port == 0) {
    // The UDP session serves only as the way to the server here. While none is set, or it has no
    // owner, calls that came over TCP are dropped.
    OSCSession* udp = Globals().udpSession;
    korvel::ReflectServer* server = (udp != nullptr) ? udp->GetOwner() : nullptr;
    if (server == nullptr) return nullptr;
    char id[16];
    // The largest 32-bit value, 4294967295, takes ten digits and a NUL, so it fits the 16 bytes.
    snprintf(id, sizeof(id), "%u", static_cast<unsigned>(ip));
    korvel::AbstractReflectSessionRef found = server->GetSession(id);
    // The ID may belong to a session of another kind or to none; both give null here.
    session = dynamic_cast<OSCSession*>(found.GetItemPointer());
    if (session == nullptr) return nullptr;
  }
  // The transport hears of the client before the method body runs, so anything it records about
  // the sender is in place by then.
  session->HeardFromClient(ip, port);
  return session;
}

OSCReceiveState* OSCSession::GetOSCReceiveState(bool create) {
  OSCSessionGlobals& g = Globals();
  // With create false this only looks, and the result may be null; with create true it is null
  // only when the allocation failed.
  if (g.receiveState == nullptr && create) g.receiveState = AllocateOSCReceiveState();
  return g.receiveState;
}

void OSCSession::OSCPacketReceived(const OSCPacketBufferRef& packet) {
  OSCReceiveState* state = GetOSCReceiveState(true);
  if (state == nullptr) return;
  OSCAcceptPacket(state, GetTopLevelOSCContainer(), packet);
  // The receive state is shared by all OSC sessions, so the UDP session is told even when the
  // packet came in through another one.
  if (OSCSession* udp = Globals().udpSession) udp->InvalidatePulseTime();
}

void OSCSession::SetOSCUDPSession(OSCSession* session) {
  OSCSessionGlobals& g = Globals();
  OSCContainer* top = GetTopLevelOSCContainer();
  // g.udpSession must still hold the previous session here, as it is the context to be replaced;
  // the assignment has to follow. On detach the new context is null, at which GetContextSession
  // gives up instead of using a session that is going away.
  if (top != nullptr) top->RecursiveChangeMethodContexts(g.udpSession, session);
  g.udpSession = session;
}

void OSCSession::QueuePacket(const OSCPacketBufferRef& packet) {
  if (_outgoing.AddTail(packet) != korvel::B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
}

status_t OSCSession::SendNybblizedOSCPacket(uint32 ip, uint16 port, const uint8* nybbles,
                                            uint32 count) {
  if (count > kOSCMaxNybbles) return korvel::B_ERROR;
  // Two nybbles make one byte, so the limit of 4096 gives 2048 bytes. With an odd count the last
  // nybble is left out, both here and in the loop: 5 nybbles give 2 bytes.
  OSCPacketBufferRef packet = OSCAllocPacketBuffer(count / 2, ip, port);
  if (!packet()) return korvel::B_ERROR;
  for (uint32 i = 0; i + 1 < count; i += 2) {
    // The high nybble comes first: 4 and 1 give 0x41. The mask cuts what a first value above 15
    // would shift past the byte, but the second value is not masked and would spill into the high
    // half.
    packet->data[i / 2] = static_cast<char>(((nybbles[i] << 4) | nybbles[i + 1]) & 0xFF);
  }
  QueuePacket(packet);
  return korvel::B_NO_ERROR;
}

void OSCSession::OSCGoMethod(int argumentLength, const char* arguments) {
  int32 player = 0;
  // A missing or truncated player means player 0, unlike OSCStopMethod, which then passes an empty
  // player set.
  if (!ReadLeadingInt(argumentLength, arguments, player)) player = 0;
  if (_mixerSession != nullptr) _mixerSession->TellFramesToGo(OnePlayer(player));
}

void OSCSession::OSCStopMethod(int argumentLength, const char* arguments) {
  int32 player = 0;
  const IndexRangeSet players =
      ReadLeadingInt(argumentLength, arguments, player) ? OnePlayer(player) : IndexRangeSet();
  if (_mixerSession != nullptr) _mixerSession->TellFramesToStop(players);
}

void OSCSession::OSCMoveByMethod(int argumentLength, const char* arguments) {
  if (!OSCTagsBeginWith(arguments, argumentLength, ",i")) return;
  const char* end = arguments + argumentLength;
  const char* data = DataAfterTags(argumentLength, arguments);
  int32 steps = 0;
  // The step count is required, the player after it is optional. The read moves data forward, so
  // the next read starts at the player.
  if (data == nullptr || !ReadOSCInt32(data, end, steps)) return;
  int32 player = 0;
  // The tags can promise a player that the data no longer holds; the move then goes to player 0.
  if (OSCTagsBeginWith(arguments, argumentLength, ",ii") && !ReadOSCInt32(data, end, player)) {
    player = 0;
  }
  if (_mixerSession != nullptr) _mixerSession->TellFramesToMoveBy(OnePlayer(player), steps);
}

void OSCSession::OSCRecallMethod(int argumentLength, const char* arguments) {
  if (!OSCTagsBeginWith(arguments, argumentLength, ",ii")) return;
  const char* end = arguments + argumentLength;
  const char* data = DataAfterTags(argumentLength, arguments);
  int32 kind = 0, number = 0, player = 0;
  // The order is kind, number, then an optional player. Without both of the first two nothing is
  // recalled.
  if (data == nullptr || !ReadOSCInt32(data, end, kind) || !ReadOSCInt32(data, end, number)) {
    return;
  }
  if (OSCTagsBeginWith(arguments, argumentLength, ",iii") && !ReadOSCInt32(data, end, player)) {
    player = 0;
  }
  // A recall is a write to a control point through the gateway, not a call on the frame session.
  // Arguments 0, 12, 1 write 12 to the cue ID of player 1; any kind other than 0 addresses the
  // subcue instead.
  SingleAddressSet address(ControlPointAddress(kz::Automation, kz::Active,
                                               (kind == 0) ? kz::Cue : kz::Subcue, kz::ID,
                                               static_cast<int16>(static_cast<uint16>(player))));
  ControlPointValue value;
  value.SetInt32(number);
  ListValueSet values(value);
  (void)GetMixerGateway()->SetControlPointValues(address, values, nullptr, 0);
}

void OSCSession::OSCLogMethod(int argumentLength, const char* arguments) {
  const char* end = arguments + argumentLength;
  const char* data = DataAfterTags(argumentLength, arguments);
  int32 level = korvel::LOG_LEVEL_INFO;
  String text;
  const char* string = nullptr;
  uint32 length = 0;
  if (data != nullptr && OSCTagsBeginWith(arguments, argumentLength, ",is")) {
    int32 given = 0;
    if (ReadOSCInt32(data, end, given) && ReadOSCText(data, end, string, length)) {
      // The level is forced into 1 to 6. The unsigned comparison catches negative numbers too: -1
      // becomes 4294967295 and so gives 6, as does 9, while 0 gives 1. The level changes only when
      // the text could be read as well.
      level = (given == 0) ? 1 : ((static_cast<uint32>(given) > 6) ? 6 : given);
      text = OSCTrimmedLogText(string, length);
    }
  } else if (data != nullptr && OSCTagsBeginWith(arguments, argumentLength, ",s")) {
    if (ReadOSCText(data, end, string, length)) text = OSCTrimmedLogText(string, length);
  }
  // The line is written even when no text could be read, and is then empty after the time stamp.
  // Client text is passed as an argument, never as the format, so a percent sign in it stays
  // literal.
  korvel::LogTime(level, "%s\n", text.Cstr());
}

void OSCSession::OSCPythonMethod(int argumentLength, const char* arguments) {
  if (!OSCTagsBeginWith(arguments, argumentLength, ",is")) return;
  const char* end = arguments + argumentLength;
  const char* data = DataAfterTags(argumentLength, arguments);
  int32 index = 0;
  const char* string = nullptr;
  uint32 length = 0;
  // Both the index and the text are required. The cursor moves on past the index, so the order of
  // the two reads matters.
  if (data == nullptr || !ReadOSCInt32(data, end, index) ||
      !ReadOSCText(data, end, string, length)) {
    return;
  }
  // The text may run to the end of the message without a NUL, so its length goes along with it.
  // Only the low 16 bits of the index are used.
  if (_mixerSession != nullptr) {
    (void)_mixerSession->SendPythonCommandMessage(static_cast<uint16>(index),
                                                  String(string, length));
  }
}

void OSCSession::OSCPingMethod(int argumentLength, const char* arguments, uint32 ip,
                               uint16 port) {
  // The sign is tested first because a negative length would turn into a huge unsigned one. The 8
  // bytes are the reply's address, so at most 2039 argument bytes are echoed (2039 + 8 = 2047); a
  // longer ping gets no answer.
  if (argumentLength < 0 || static_cast<uint32>(argumentLength) + 8 > kOSCMaxReplyPacketBytes) {
    return;
  }
  OSCPacketBufferRef reply =
      OSCAllocPacketBuffer(static_cast<uint32>(argumentLength) + 8, ip, port);
  if (!reply()) return;
  // OSC pads an address with NULs to a multiple of four: five characters and three NULs make 8
  // bytes. The type tags and data follow unchanged, so the client gets its own arguments back and
  // can match the reply to its ping.
  memcpy(reply->data, "/pong\0\0\0", 8);
  if (argumentLength > 0) memcpy(reply->data + 8, arguments, static_cast<size_t>(argumentLength));
  QueuePacket(reply);
}

}  // namespace vexo
