// OSCSession.h: the common base of mixerd's OSC sessions. It ties the OSC receive side to the
// mixer: it finds the frame session, registers with its update gateway, owns the queue of packets
// to send, creates the eighteen built-in methods once per process and carries them out: go, stop,
// moveby, recall, log, python and ping here, the control-point methods (set, get, subscribe and
// their variants), the "/got" replies and the outgoing bundle in OSCSessionControlPoints.cpp.
//
// A transport subclass feeds received packets to OSCPacketReceived, sends what GetOutgoingPackets
// holds, and supplies the four subscription operations.
//
// Every argument read checks that the bytes it needs lie inside the message; a message too short
// for its type tags counts as one with too few arguments.
//
// One thread, mixerd's server loop; the process-wide data is not locked.
#ifndef VEXO_MIXERD_OSCSESSION_H
#define VEXO_MIXERD_OSCSESSION_H

#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValue.h"
#include "app/gateways/ControlPointValueUpdateGateway.h"
#include "app/osc/OSCReceive.h"
#include "korvel/reflector/StorageReflectSession.h"

namespace vexo {

class KZ700MixerSession;
class OSCSession;

// The largest packet a reply or bundle may fill (one byte short of the buffer).
constexpr uint32 kOSCMaxReplyPacketBytes = 2047;
// The scratch area of one "/got" run, before the tag's length is taken off.
constexpr uint32 kOSCGotScratchBytes = 1024;
// The most nybbles SendNybblizedOSCPacket takes.
constexpr uint32 kOSCMaxNybbles = 4096;
// The longest client tag a "get" keeps.
constexpr uint32 kOSCMaxGetTagLength = 127;
// The most reply bytes one "get" may queue; the rest is dropped with one line.
constexpr uint32 kOSCMaxGetReplyBytes = 256 * 1024;

// GetOSCUDPSession: the process-wide UDP session, or null.
OSCSession* GetOSCUDPSession();

// AddOSCValueToBuffer: writes value's data at cursor (not past end), advances it and appends the
// value's tag to typeTags; -1, with nothing written or appended, when it does not fit or the value
// type has no OSC form.
status_t AddOSCValueToBuffer(char*& cursor, const char* end, korvel::String& typeTags,
                             const ControlPointValue& value);

// OSCTrimmedLogText: text with every control character turned into a blank, then trimmed of
// leading and trailing white space (what the "log" method writes).
korvel::String OSCTrimmedLogText(const char* text, uint32 length);

class OSCSession : public korvel::StorageReflectSession, public IControlPointValueSubscriber {
 public:
  OSCSession();
  // Unregisters from the gateway; the last OSC session frees the receive state.
  ~OSCSession() override;

  // ---- Subscriber callback: the values of a "get".
  void ControlPointValuesRequestResultsReturned(const korvel::String& tag,
                                                const IControlPointAddressSet* addresses,
                                                const IControlPointValueSet* values) override;

  // ---- What each transport supplies.
  virtual status_t OSCSubscribe(const ControlPointAddressSetRef& set, uint32 ip, uint16 port) = 0;
  virtual status_t OSCUnsubscribe(const ControlPointAddressSetRef& set, uint32 ip,
                                  uint16 port) = 0;
  virtual status_t OSCUnsubscribeAll(uint32 ip, uint16 port) = 0;
  virtual void HeardFromClient(uint32 ip, uint16 port) = 0;
  // The subscriber on whose behalf a client's "set" writes (not called back for it); null by
  // default, where every subscriber hears the write.
  virtual IControlPointValueSubscriber* GetClientSubscriber(uint32 ip, uint16 port);

  // ---- Session
  // The base's attach, then the frame session's gateway; without a frame session it logs
  // "OSCSession couldn't find the gateway!" and fails, so the server drops the session.
  status_t AttachedToServer() override;
  // Drops every packet not yet sent, then detaches.
  void AboutToDetachFromServer() override;
  // Messages from other sessions are ignored.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  bool HasBytesToOutput() const override { return _outgoing.HasItems(); }
  const char* GetTypeName() const override { return "OSCSession"; }

  // ---- Address space
  // The process-wide top-level container; the first call creates the built-in methods with this
  // session as their context.
  OSCContainer* GetTopLevelOSCContainer();
  // A method with usage count 0 under name, replacing one of that name; a null context means
  // this session. 0 or -1 (out-of-memory line).
  status_t CreateNewMethod(const char* name, OSCMethodCallback callback, const char* description,
                           void* context);
  // Records name among the built-in names, then CreateNewMethod with this session as context.
  // The names are kept for the process, like the methods, so that a later session knows them.
  status_t CreateBuiltInMethod(const char* name, OSCMethodCallback callback,
                               const char* description);
  static bool IsBuiltInName(const korvel::String& name);
  status_t ReferenceMethod(const char* name);
  status_t UnreferenceMethod(const char* name);
  // The session that carries out a call: for OSC over TCP (port 0) the OSC session of the server
  // whose ID is the ip in decimal, if any; otherwise context. Null context: null. Tells the
  // returned session HeardFromClient.
  static OSCSession* GetContextSession(void* context, uint32 ip, uint16 port);
  static OSCReceiveState* GetOSCReceiveState(bool create);
  // One complete packet from the transport: accepted with the top-level container, then the UDP
  // session's pulse time is invalidated.
  void OSCPacketReceived(const OSCPacketBufferRef& packet);
  // Called on the UDP session with itself on attach and null on detach.
  void SetOSCUDPSession(OSCSession* session);
  // The nybble pairs as bytes in one packet to ip:port; -1 above kOSCMaxNybbles or without a
  // packet buffer.
  status_t SendNybblizedOSCPacket(uint32 ip, uint16 port, const uint8* nybbles, uint32 count);

  // ---- The built-in methods (argument length and bytes: type-tag string and data).
  void OSCGoMethod(int argumentLength, const char* arguments);
  void OSCStopMethod(int argumentLength, const char* arguments);
  void OSCMoveByMethod(int argumentLength, const char* arguments);
  void OSCLogMethod(int argumentLength, const char* arguments);
  void OSCRecallMethod(int argumentLength, const char* arguments);
  void OSCPingMethod(int argumentLength, const char* arguments, uint32 ip, uint16 port);
  void OSCPythonMethod(int argumentLength, const char* arguments);
  void OSCSetMethod(int argumentLength, const char* arguments, bool block, bool waitFade,
                    uint32 ip, uint16 port);
  void OSCGetMethod(int argumentLength, const char* arguments, bool block, uint32 ip,
                    uint16 port);
  void OSCSubscribeMethod(int argumentLength, const char* arguments, bool block, uint32 ip,
                          uint16 port);
  void OSCUnsubscribeMethod(int argumentLength, const char* arguments, bool block, uint32 ip,
                            uint16 port);
  void OSCUnsubscribeAllMethod(uint32 ip, uint16 port);

  // ---- Argument parsing (the method name is for logs)
  // The address set at the start of the arguments. dataCursor starts at the type-tag string and
  // ends after the set's data; typeTagCursor starts after the "," and ends after its tags.
  ControlPointAddressSetRef ParseOSCAddressSet(const char* methodName, const char*& dataCursor,
                                               const char*& typeTagCursor, const char* end,
                                               bool block) const;
  // One address blob: at most 8 slots, the rest 0, flag 0.
  status_t ParseOSCControlPointAddress(const char*& cursor, const char* end,
                                       ControlPointAddress& address) const;
  status_t ParseOSCKorvelMessage(const char*& cursor, const char* end,
                                 korvel::MessageRef& message) const;
  status_t ParseOSCControlPointValue(const char* methodName, char typeTag, const char*& cursor,
                                     const char* end, ControlPointValue& value) const;
  status_t AddSingleAddressSet(const ControlPointAddress& address,
                               ControlPointAddressSetRef& set) const;

  // ---- Replies
  // An address blob without its trailing zero slots, then tag appended to typeTags.
  static status_t AddOSCAddressToBuffer(char*& cursor, const char* end, korvel::String& typeTags,
                                        const ControlPointAddress& address, char tag);
  static status_t AddOSCKorvelMessageToBuffer(char*& cursor, const char* end,
                                              korvel::String& typeTags,
                                              const korvel::Message* message, char tag);
  status_t SendGotReply(const korvel::String& tag, const IControlPointAddressSet& addresses,
                        const IControlPointValueSet& values, uint32 ip, uint16 port);
  // Queues one "/got" packet; while a "get" is answered, only within kOSCMaxGetReplyBytes.
  void FlushReplyBuffer(const korvel::String& tag, const korvel::String& typeTags,
                        const char* data, uint32 length, uint32 ip, uint16 port);
  status_t AddOSCMessageToBundle(const char* address, const char* typeTags,
                                 const char* arguments, uint32 argumentLength, uint32 ip,
                                 uint16 port);
  void FlushOSCMessageBundle();

  // ---- State
  KZ700MixerSession* GetMixerSession() const { return _mixerSession; }
  korvel::Queue<OSCPacketBufferRef>& GetOutgoingPackets() { return _outgoing; }
  // The "get" request counter of the process (the next "req-" number).
  static uint32 GetNextRequestNumber();

 protected:
  // Appends packet to the outgoing queue (a full queue drops it after the out-of-memory line).
  // A transport may refuse it (and drop it) when its own limit is reached.
  virtual void QueuePacket(const OSCPacketBufferRef& packet);

 private:
  void SubscriptionMethod(int argumentLength, const char* arguments, bool block, bool subscribe,
                          uint32 ip, uint16 port);

  korvel::Queue<OSCPacketBufferRef> _outgoing;
  KZ700MixerSession* _mixerSession = nullptr;
  OSCPacketBufferRef _bundle;
  // The reply bytes the "get" being answered may still queue (no limit outside one), and
  // whether its overflow was logged.
  uint32 _replyBudget = 0xFFFFFFFF;
  bool _replyBudgetExceeded = false;
};

}  // namespace vexo

#endif
