// OSCUDPSession.h: mixerd's one OSC over UDP session. It reads OSC datagrams from the OSC port,
// hands them to the receive library, runs time-tagged messages when they fall due and sends the
// queued replies back to their senders. It keeps a table of the OSC clients it has heard from,
// keyed by IPv4 address and UDP port: a subscription client gathers the changed values of its
// subscriptions and sends them as "/got" messages; a mapped client stands for a device whose OSC
// controls the frames have mapped. Subscription clients that fall silent expire; mapped clients
// live until the frames clear them.
//
// While attached it is the process-wide UDP session (GetOSCUDPSession): the built-in methods run
// in its context, so OSC over TCP works only while it exists.
//
// Admission: with an allow-list area name set, a datagram from a sender outside the area is
// dropped unanswered, unless a mapped client exists for its address and port. The area is read
// once per sender address per input call.
//
// Limits that keep a peer from sizing memory: kOSCMaxSubscriptionClients subscription clients;
// a datagram longer than a packet buffer is dropped whole.
//
// One thread, mixerd's server loop; nothing is locked.
#ifndef VEXO_MIXERD_OSCUDPSESSION_H
#define VEXO_MIXERD_OSCUDPSESSION_H

#include "app/controlpoints/ControlPointValueNormalizer.h"
#include "app/controlpoints/IndexedBlockAddressSet.h"
#include "app/mixerd/OSCSession.h"
#include "korvel/reflector/ReflectServer.h"
#include "korvel/util/Hashtable.h"

namespace vexo {

using korvel::uint64;

// The control-point addresses a user mapping names (in stored slot order), with its paging: the
// page group (0-based, -1 for none) whose position moves the addresses, and what one page step
// along the group's first (A) and second (B) axis adds to an address.
class OSCMappingInfo : public IndexedBlockAddressSet {
 public:
  int8 pageGroup = -1;
  ControlPointAddress pageDeltaA;
  ControlPointAddress pageDeltaB;
};

// The most subscription clients at once; a "subscribe" of a new client beyond fails.
constexpr uint32 kOSCMaxSubscriptionClients = 256;
// A subscription client silent for longer than this (microseconds) goes at the next cull.
constexpr uint64 kOSCClientSilenceLimit = 30000000;
// The time between two culls.
constexpr uint64 kOSCCullInterval = 60000000;
// The time from the first dropped packet to the report of the drops.
constexpr uint64 kOSCDropReportDelay = 1000000;

class OSCUDPSession : public OSCSession {
 public:
  // How the session sends one datagram (korvel::SendDataUDP's contract); tests replace it.
  using SendFunction = int32 (*)(int sock, const void* buffer, uint32 size, bool blocking,
                                 uint32 ip, uint16 port);

  // One client record: a sender at an IPv4 address (host order) and UDP port.
  class UDPClient : public korvel::RefCountable {
   public:
    UDPClient(OSCUDPSession& session, uint32 ip, uint16 port, uint64 now)
        : _session(session), _ip(ip), _port(port), _lastHeard(now) {}
    ~UDPClient() override = default;

    // True when the record may expire.
    virtual bool AllowCull() const = 0;
    // True when it has something to send.
    virtual bool IsReadyToWrite() const = 0;
    // Turns what it has to send into packets on the session's outgoing queue.
    virtual void Write() = 0;

    uint32 GetIP() const { return _ip; }
    uint16 GetPort() const { return _port; }
    uint64 GetLastHeard() const { return _lastHeard; }
    void SetLastHeard(uint64 when) { _lastHeard = when; }
    OSCUDPSession& GetSession() const { return _session; }

   private:
    OSCUDPSession& _session;
    uint32 _ip;
    uint16 _port;
    uint64 _lastHeard;
  };
  using UDPClientRef = korvel::Ref<UDPClient>;

  // The subscription client: the latest value of every subscribed point that changed since its
  // last write.
  class OKVUDPClient : public UDPClient, public IControlPointValueSubscriber {
   public:
    OKVUDPClient(OSCUDPSession& session, uint32 ip, uint16 port, uint64 now,
                 IControlPointValueUpdateGateway* gateway)
        : UDPClient(session, ip, port, now), IControlPointValueSubscriber(gateway, false) {}

    bool AllowCull() const override { return true; }
    bool IsReadyToWrite() const override { return _pending.HasItems(); }
    // The pending values as "/got" messages to the client; the table is emptied either way.
    void Write() override;
    void ControlPointValueUpdated(const ControlPointAddress& address,
                                  const ControlPointValue& value) override;

    uint32 GetNumPending() const { return _pending.GetNumItems(); }

   private:
    korvel::Hashtable<ControlPointAddress, ControlPointValue> _pending;
  };

  class OSCPerClientUserMethod;
  class OSCLocalAddressBridge;
  class OSCPagingSingleAddressSubscriber;
  class RangeOSCUserCommand;
  class OSCPointGlue;
  class MapButtonOSCUserCommand;
  using OSCLocalAddressBridgeRef = korvel::Ref<OSCLocalAddressBridge>;
  using RangeOSCUserCommandRef = korvel::Ref<RangeOSCUserCommand>;
  using OSCPointGlueRef = korvel::Ref<OSCPointGlue>;
  // The session's point glues by their control-point address.
  using GlueTable = korvel::Hashtable<ControlPointAddress, OSCPointGlueRef>;

  // What one argument of a user-mapped method does: it takes the values the device sends for
  // the argument and gives the value to send back. The method it belongs to is set when it is
  // put into one. A local bridge's command owns its bridge.
  class OSCUserCommand : public korvel::RefCountable {
   public:
    OSCUserCommand();
    ~OSCUserCommand() override;
    // A value has arrived for the command's argument.
    virtual void Invoke(const ControlPointValue& value) = 0;
    // The value to send for the argument; an unset value sends nothing.
    virtual const ControlPointValue& GetState() const = 0;

    OSCPerClientUserMethod* GetMethod() const { return _method; }
    void SetMethod(OSCPerClientUserMethod* method) { _method = method; }
    OSCLocalAddressBridge* GetBridge() const { return _bridge.GetItemPointer(); }
    void SetBridge(const OSCLocalAddressBridgeRef& bridge);

   private:
    OSCPerClientUserMethod* _method = nullptr;
    OSCLocalAddressBridgeRef _bridge;
  };
  using OSCUserCommandRef = korvel::Ref<OSCUserCommand>;

  class MappedUDPClient;

  // One method name of one mapped client: a command per mapped argument, in argument order.
  // While it lives, the address-space method of its name is referenced.
  class OSCPerClientUserMethod : public korvel::RefCountable {
   public:
    OSCPerClientUserMethod(MappedUDPClient& client, const korvel::String& name);
    ~OSCPerClientUserMethod() override;

    // Decodes one incoming message (type-tag string and data) into one value per argument.
    void Invoke(int argumentLength, const char* arguments);
    // Hands value to the command at argumentIndex, if any.
    void InvokeAux(uint32 argumentIndex, const ControlPointValue& value);
    // Puts command at argumentIndex (replacing what was there) and marks the method dirty; a
    // null command takes out what is there (-1 when nothing was) and out of the first glue of
    // glues that holds it (a glue left empty goes).
    status_t PutUserCommand(uint32 argumentIndex, const OSCUserCommandRef& command,
                            GlueTable* glues);
    // Adds to keys the method's name when one of its commands has a bridge that matches.
    status_t GetMatchingBridgeKeys(uint32 bits, const IndexedBlockAddressSet& set,
                                   korvel::Hashtable<korvel::String, bool>& keys) const;
    // Takes every range command of the method out of its glue (a glue left empty leaves glues).
    void RemoveAllMappingGlue(GlueTable& glues);
    // Puts the method in its client's dirty table, so that its state goes out with the next
    // output to the device.
    void MarkDirty();
    // When dirty: the commands' states as one message into the session's reply bundle.
    void Write();

    const korvel::String& GetName() const { return _name; }
    const korvel::String& GetReplyAddress() const { return _replyAddress; }
    bool IsDirty() const { return _dirty; }
    uint32 GetNumCommands() const { return _commands.GetNumItems(); }
    OSCUserCommand* GetCommand(uint32 argumentIndex) const;
    // True when a command sits at an argument of the same bit (modulo 64) as argumentIndex.
    bool HasCommandOnBit(uint32 argumentIndex) const;
    MappedUDPClient& GetClient() const { return _client; }

   private:
    MappedUDPClient& _client;
    korvel::String _name;
    korvel::String _replyAddress;
    korvel::Hashtable<uint32, OSCUserCommandRef> _commands;
    bool _dirty = false;
    bool _referenced = false;
  };
  using OSCPerClientUserMethodRef = korvel::Ref<OSCPerClientUserMethod>;

  // The mapped client: the record of a device whose OSC controls the frames map. It never
  // expires; it lives while it has at least one user method.
  class MappedUDPClient : public UDPClient {
   public:
    using UDPClient::UDPClient;
    ~MappedUDPClient() override;
    bool AllowCull() const override { return false; }
    bool IsReadyToWrite() const override { return _dirty.HasItems(); }
    // Writes every dirty method into the reply bundle, then sends the bundle.
    void Write() override;

    // Puts command at argumentIndex of the method name (made when missing), or with a null
    // command takes it out (the method goes with its last command). 0 or -1.
    status_t PutUserCommand(const korvel::String& name, uint32 argumentIndex,
                            const OSCUserCommandRef& command, GlueTable* glues);
    // The names of the methods with a bridge of exactly bits whose base address set holds, added
    // to keys; -1 when adding fails.
    status_t GetMatchingBridgeKeys(uint32 bits, const IndexedBlockAddressSet& set,
                                   korvel::Hashtable<korvel::String, bool>& keys) const;
    void RemoveAllMappingGlue(GlueTable& glues);
    status_t RemovePerClientUserMethod(const korvel::String& name);
    OSCPerClientUserMethod* GetMethod(const korvel::String& name) const;
    uint32 GetNumMethods() const { return _methods.GetNumItems(); }
    // Marks every method dirty (a resend of the whole state).
    void MarkAllDirty();

   private:
    friend class OSCPerClientUserMethod;
    korvel::Hashtable<korvel::String, OSCPerClientUserMethodRef> _methods;
    korvel::Hashtable<korvel::String, OSCPerClientUserMethod*> _dirty;
  };

  // The link between one method name in the OSC address space and the mapped clients that use
  // it: for each client (by key) one bit per mapped argument index (modulo 64).
  class OSCMethodCallback : public korvel::RefCountable {
   public:
    OSCMethodCallback(OSCUDPSession& session, const korvel::String& name);
    ~OSCMethodCallback() override;
    // The per-client method of this name of the mapped client at ip and port, if both exist.
    void Invoke(uint32 ip, uint16 port, int argumentLength, const char* arguments);

    bool IsRegistered() const { return _registered; }
    korvel::Hashtable<uint64, uint64>& GetClients() { return _clients; }

   private:
    OSCUDPSession& _session;
    korvel::String _name;
    bool _registered = false;
    korvel::Hashtable<uint64, uint64> _clients;
  };
  using OSCMethodCallbackRef = korvel::Ref<OSCMethodCallback>;

  // areaName: the allow-list area ("<key>_allowedips"); empty serves every sender.
  explicit OSCUDPSession(const korvel::String& areaName = korvel::String());
  ~OSCUDPSession() override;

  // ---- Session
  // The base's attach, then this session becomes the process-wide UDP session.
  status_t AttachedToServer() override;
  // Clears every mapped client, stops being the process-wide session, then the base's detach.
  void AboutToDetachFromServer() override;
  int32 DoInput(korvel::AbstractGatewayMessageReceiver& receiver, uint32 maxBytes) override;
  int32 DoOutput(uint32 maxBytes) override;
  bool HasBytesToOutput() const override;
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;
  const char* GetTypeName() const override { return "OSC/UDP"; }
  const char* GetTargetName() const { return "OSC/UDP"; }

  // ---- The transport's operations
  status_t OSCSubscribe(const ControlPointAddressSetRef& set, uint32 ip, uint16 port) override;
  status_t OSCUnsubscribe(const ControlPointAddressSetRef& set, uint32 ip, uint16 port) override;
  status_t OSCUnsubscribeAll(uint32 ip, uint16 port) override;
  void HeardFromClient(uint32 ip, uint16 port) override;
  IControlPointValueSubscriber* GetClientSubscriber(uint32 ip, uint16 port) override;

  // ---- Client records
  // The record of ip, port and kind, or null; with create a missing one is made (null when it
  // cannot be, or when a subscription client would pass kOSCMaxSubscriptionClients).
  UDPClient* GetUDPClient(uint32 ip, uint16 port, bool create, bool subscription);
  // The subscriber side of the existing subscription client of ip and port, or null.
  OKVUDPClient* GetOKVUDPSubscriber(uint32 ip, uint16 port) const;
  // Forgets every mapped client at ip (0xFFFFFFFF: every address) and port (0: every port).
  // Subscription clients are not touched.
  void ClearOSCSource(uint32 ip, uint16 port);
  // Forgets every mapped client.
  void ClearAllOSCSources();
  // Forgets the subscription clients whose senders the allow-list no longer admits (after the
  // area changed); a device with a mapped record at the same address and port stays.
  void DropDisallowedSubscribers();
  uint32 GetNumClients() const { return _clients.GetNumItems(); }

  // ---- User-mapped controls
  // The local-bridge bits of a control name: 1 for "okvin:", 2 for "okvout:", 3 for
  // "okvinout:" (any case), else 0. With bits, info gets the bridge address: the text after the
  // name's last ":", trimmed.
  static uint32 GetBridgeBitsFromString(const korvel::String& name, OSCMappingInfo& info);
  // Parses a mapping address: an address set in user-facing form whose index words may carry
  // a paging mark after "+" ("3+p1": page group 1, axis A, step 1; "3+p2b": group 2, axis B;
  // "1-8+p1*8": a step of 8). The steps land on the slots of their index words. 0 or -1.
  static status_t ParseOSCMappingInfo(const korvel::String& text, OSCMappingInfo& info);
  // Puts command at argumentIndex of the method name of the mapped client at ip and port (the
  // record made when missing), or with a null command takes out what is there. A built-in
  // method name is refused. Without a name the command is a local bridge of bridgeBits on
  // bridgeAddress (paged by bridgeInfo) under a made-up method name that no device can call.
  // With a glue address the (range) command joins the point glue of that address, on its Y
  // axis when secondAxis, paged by glueInfo. 0 or -1 (a bridge that cannot subscribe).
  status_t SetOSCUserCommand(uint32 ip, uint16 port, const char* name, uint32 bridgeBits,
                             const ControlPointAddress* bridgeAddress, uint32 argumentIndex,
                             const OSCUserCommandRef& command,
                             const ControlPointAddress* glueAddress, bool secondAxis,
                             const OSCMappingInfo* bridgeInfo, const OSCMappingInfo* glueInfo);
  // The same for a method name without bridge or glue.
  status_t SetOSCUserCommand(uint32 ip, uint16 port, const char* name, uint32 argumentIndex,
                             const OSCUserCommandRef& command) {
    return SetOSCUserCommand(ip, port, name, 0, nullptr, argumentIndex, command, nullptr, false,
                             nullptr, nullptr);
  }
  // Maps the control name onto the control points of addressText (one argument each from the
  // name's first, or one bridge command per pair of target and bridge address), with the
  // device's range, the target's range in its display units, averaging times (milliseconds)
  // and rates (per second) of both directions and the value kind (a value type code). 0 or -1.
  status_t MapRangeControl(uint32 ip, uint16 port, const korvel::String& name,
                           const korvel::String& addressText, const korvel::String& deviceRange,
                           uint32 outputTime, uint8 outputRate, const korvel::String& targetRange,
                           uint32 inputTime, uint8 inputRate, int32 kind);
  // One range command for one target address. 0 or -1.
  status_t MapRangeControlAux(uint32 ip, uint16 port, const char* name, uint32 bridgeBits,
                              const ControlPointAddress* bridgeAddress, uint32 argumentIndex,
                              const ControlPointAddress& target, const korvel::String& deviceRange,
                              uint32 outputTime, uint8 outputRate,
                              const korvel::String& targetRange, uint32 inputTime,
                              uint8 inputRate, int32 kind, const OSCMappingInfo* bridgeInfo,
                              const OSCMappingInfo* glueInfo);
  // text as a value: in the display units of address's category when it has one, else as a
  // value of type kind (perhaps unset).
  static ControlPointValue ParseRangeValue(const korvel::String& text, int32 kind,
                                           const ControlPointAddress* address);
  // The law a range control uses for address (perhaps none); type gets the value type code of
  // its normalized side.
  static ControlPointValueNormalizerRef GetAppropriateNormalizerForRangeControlAddress(
      const ControlPointAddress& address, int32* type);
  // normalizer becomes one that maps [low, high] of its raw values onto 0 to 1.
  static void WrapNormalizerForSubrange(ControlPointValueNormalizerRef& normalizer,
                                        const ControlPointValue& low,
                                        const ControlPointValue& high);
  // Maps the control name onto a button (or, for a bridge name, one button per bridge address)
  // with its press and release actions (kind, target, number) and its player.
  void MapButtonControl(uint32 ip, uint16 port, const korvel::String& name, int32 pressKind,
                        int32 pressTarget, int16 pressNumber, int32 releaseKind,
                        int32 releaseTarget, int16 releaseNumber, int16 player);
  // Every control of the mapped clients at ip (0xFFFFFFFF: all) and port (0: all) is sent again.
  void ResendOSCState(uint32 ip, uint16 port);
  // Hands msg to the project server's link (the session that publishes "mixermonitor").
  status_t SendMessageToAutomation(const korvel::MessageRef& msg);
  // The glues flush at the next pulse.
  void ScheduleGlueFlush();
  GlueTable& GetGlues() { return _glues; }
  // The method of "method:N" (argumentIndex gets N), or a plain name itself (and 0).
  static korvel::String SplitControlName(const korvel::String& name, uint32& argumentIndex);
  // Removes the control name ("method" for its argument 0, "method:N" for argument N) of the
  // mapped client at ip and port.
  void UnmapOSCControl(uint32 ip, uint16 port, const korvel::String& name);
  // An alias for a control name in the receive state (made when missing); an empty alias
  // removes the name's alias. 0 or -1.
  status_t PutOSCControlNameAlias(const char* name, const char* alias);
  void ClearOSCControlNameAliases();
  // The address-space callback of every user-mapped method; context is its OSCMethodCallback.
  static void OSCMethodCallbackFunc(void* context, int argumentLength, const char* arguments,
                                    OSCTimeTag timeTag, uint32 ip, uint16 port);
  // The mapped client of ip and port, or null.
  MappedUDPClient* GetMappedClient(uint32 ip, uint16 port) const;
  uint32 GetNumMethodCallbacks() const { return _callbacks.GetNumItems(); }
  uint32 GetNumSubscriptionClients() const { return _numSubscriptionClients; }

  // ---- What tests replace
  // The clock of last-heard times, culls and the drop report (korvel::GetRunTime64 by default;
  // null restores it). The server's own pulse times stay on the run-time clock.
  void SetClock(uint64 (*clock)()) { _clock = clock; }
  void SetSendFunction(SendFunction send);
  uint64 Now() const;

 private:
  // The client key: address in the low word, port in the high word, bit 63 for a subscription
  // client.
  static uint64 ClientKey(uint32 ip, uint16 port, bool subscription);
  // Whether a datagram from ip:port may be handled; verdicts of this input call are cached.
  bool IsSenderAllowed(uint32 ip, uint16 port);
  void RemoveClient(uint64 key);
  // Takes the mapped client of key out of every method callback; callbacks left without
  // clients go.
  void ForgetMappedClient(uint64 key);
  // Joins a range command to the point glue of glueAddress (made and subscribed when missing).
  void JoinPointGlue(const ControlPointAddress& glueAddress, OSCUserCommand* command,
                     bool secondAxis, const OSCMappingInfo* glueInfo);

  korvel::String _areaName;
  korvel::Hashtable<uint64, UDPClientRef> _clients;
  korvel::Hashtable<korvel::String, OSCMethodCallbackRef> _callbacks;
  GlueTable _glues;
  uint32 _bridgeCounter = 0;
  uint64 _nextGlueFlush = korvel::KORVEL_TIME_NEVER;
  uint32 _numSubscriptionClients = 0;
  uint64 _nextCull = 0;
  const OSCPacketBuffer* _lastFailed = nullptr;
  korvel::Hashtable<uint32, uint32> _droppedPackets;
  uint64 _dropReportTime = 0;
  // The allow-list verdicts of the current input call: address to verdict.
  korvel::Hashtable<uint32, bool> _verdicts;
  uint64 (*_clock)() = nullptr;
  SendFunction _send;
};

// AddOSCUDPSession: a non-blocking UDP socket bound to port on every interface (0: a port the
// system picks, stored back into port) with an OSCUDPSession on it, added to server; areaName as
// for the session. 0, or -1 with nothing left behind (the caller logs).
status_t AddOSCUDPSession(korvel::ReflectServer& server, uint16& port,
                          const korvel::String& areaName);

}  // namespace vexo

#endif
