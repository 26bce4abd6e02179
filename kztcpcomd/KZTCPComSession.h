// KZTCPComSession.h: one link of the hub (an accepted client, the upstream link towards the
// frames, a link to another hub, the UDP session). A session forwards every frame sysex its
// gateway delivers (hub commands aside) to all other sessions; each receiving session passes it on
// to its own link when its client type's filter accepts it. The hub registers the union of its
// clients' types (the type chord) with the next hub up through the upstream link.
#ifndef KZTCPCOMD_KZTCPCOMSESSION_H
#define KZTCPCOMD_KZTCPCOMSESSION_H

#include "app/kz700/SysexBuffer.h"
#include "korvel/reflector/AbstractReflectSession.h"
#include "korvel/reflector/ReflectSessionFactory.h"
#include "korvel/util/Hashtable.h"
#include "korvel/util/Queue.h"
#include "kztcpcomd/HubValues.h"

namespace kztcpcomd {

class KZTCPComSession;

// HubClientType: what a link has registered as (hub command 0). Values above 13 receive nothing.
enum : uint8 {
  HUB_CLIENT_DEAF = 0,
  HUB_CLIENT_CONSOLE = 1,
  HUB_CLIENT_CUSTOM = 2,
  HUB_CLIENT_ALL_HEARING = 3,
  HUB_CLIENT_KNET = 4,
  HUB_CLIENT_UPSTREAM = 5,
  HUB_CLIENT_TQCONFIG = 6,
  HUB_CLIENT_STRESSTEST = 7,
  HUB_CLIENT_CUED = 8,
  HUB_CLIENT_MIXERD = 9,
  HUB_CLIENT_TPLMD = 10,
  HUB_CLIENT_MULTI = 11,
  HUB_CLIENT_TQD = 12,
  HUB_CLIENT_KZPRAXEMU = 13,
  NUM_HUB_CLIENT_TYPES
};

// The tags of forwarded traffic: towards the frames, and from the frames.
enum : uint32 { HUB_WHAT_TO_FRAMES = 2, HUB_WHAT_FROM_FRAMES = 3 };

// The record kinds a gateway delivers (TCPComIOGatewayInfo::what before forwarding).
enum : uint32 {
  HUB_RECORD_SYSEX = 0,
  HUB_RECORD_HUB_COMMAND = 1,
  HUB_RECORD_FULL_TIME_CODE = 4,
  HUB_RECORD_QUARTER_FRAME = 0x80000000,  // plus the data byte
};

// Notices the sessions exchange (Message what codes).
enum : uint32 { HUB_TYPE_CHANGE_NOTICE = 6666, HUB_FORCE_FAILOVER_NOTICE = 6667 };

// The most prefix-tree nodes one Custom session may hold.
constexpr uint32 HUB_MAX_CUSTOM_PREFIX_NODES = 10000;

// TCPComIOGatewayInfo: the record that travels with every received and forwarded sysex. It lives
// for one delivery or broadcast; the bytes are not owned. The cached buffer is built once by
// GetSysexBuffer and then shared by every session that queues it.
struct TCPComIOGatewayInfo {
  TCPComIOGatewayInfo(int32 mmt_, uint32 what_, const uint8* bytes_, uint32 numBytes_,
                      uint64* timestamp_)
      : mmt(mmt_), what(what_), bytes(bytes_), numBytes(numBytes_), timestamp(timestamp_) {}

  // GetSysexBuffer: the body framed in mode mmt (mode 0 gets a fresh checksum) in a pooled buffer,
  // made on the first call; a null reference without bytes or when the pool fails (logged).
  const tqserverd::SysexBufferRef& GetSysexBuffer();

  // PrintToStream: diagnostics on standard output.
  void PrintToStream() const;

  int32 mmt;
  uint32 what;
  const uint8* bytes;
  uint32 numBytes;
  uint64* timestamp;  // the receive time of the first byte, or null
  tqserverd::SysexBufferRef cachedBuffer;
  KZTCPComSession* ss = nullptr;  // the forwarding session, or null
};

// The user data of a HUB_TYPE_CHANGE_NOTICE.
struct HubTypeChange {
  uint32 oldMask;
  uint32 newMask;
};

// KZTCPComSession. Client links are made with (HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES), the
// upstream link with (HUB_WHAT_TO_FRAMES, HUB_WHAT_FROM_FRAMES), type 5 and the upstream flag set
// before it is attached. Runs on its server's thread only.
class KZTCPComSession : public korvel::AbstractReflectSession {
 public:
  class CustomSysexParseNode;

  // A session of type 0 (Deaf), index and sub index 0.
  KZTCPComSession(uint32 receiveWhat, uint32 sendWhat);
  // A link to another hub: type 4 with index c and KNet s number s.
  KZTCPComSession(uint32 receiveWhat, uint32 sendWhat, uint16 c, uint16 s);
  ~KZTCPComSession() override;

  void AboutToDetachFromServer() override;
  // MessageReceivedFromSession: a null msg with user data is a forwarded TCPComIOGatewayInfo
  // (queued on this link when the filter of its type passes it); a HUB_TYPE_CHANGE_NOTICE updates
  // the type chord and a HUB_FORCE_FAILOVER_NOTICE calls HandleForceFailoverNotice, both on the
  // upstream link only; anything else is ignored.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  // CreateGateway: a KZTCPComIOGateway; on the upstream link it verifies frame-sysex checksums
  // (a corrupt one from the frames side is logged and dropped), on every other link it does not.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;
  // CreateDataIO: hands over the preset stream when one is set (keeping no reference), else a
  // non-blocking TCPSocketDataIO over socket.
  korvel::DataIORef CreateDataIO(int socket) override;
  const char* GetTypeName() const override { return "KZTCPCom"; }
  // MessageReceivedFromGateway: userData is the gateway's TCPComIOGatewayInfo; msg is null, or an
  // empty Message for a full time code. By the record's what: sysexes are forwarded, hub commands
  // go to HandleHubCommand, time code is assembled; anything else is logged and dropped.
  void MessageReceivedFromGateway(const korvel::MessageRef& msg, void* userData) override;

  // SetClientFilterType: registers the type, index and sub index. Nothing when all three are
  // unchanged; else stores them (a multi client's member types come from its mask) and, when
  // attached, broadcasts a HUB_TYPE_CHANGE_NOTICE to every session, this one included.
  void SetClientFilterType(uint8 type, uint8 index, uint8 sub);
  uint8 GetClientType() const { return _clientType; }
  uint16 GetIndex() const { return _index; }
  uint16 GetSubIndex() const { return _subIndex; }
  uint16 GetKNetSNumber() const { return _knetS; }
  uint32 GetReceiveWhat() const { return _receiveWhat; }
  uint32 GetSendWhat() const { return _sendWhat; }

  // ClientTypeName: "Deaf", "Vantrel", ... "kzpraxemu"; "<Unknown>" above 13.
  static const char* ClientTypeName(uint8 type);
  // TypeMask: bit t for type t; for a multi client (index << 7 | sub) without bit 11.
  static uint32 TypeMask(uint8 type, uint16 index, uint16 sub);
  // IsCommandHighPriority: host-protocol commands 3, 17 and 18.
  static bool IsCommandHighPriority(uint8 command);

  // FilterMessage: whether a session of this kind (its receive what and index) registered as type
  // would pass record on to its link; sets highPriority for what goes upstream first. No
  // allocation.
  bool FilterMessage(const TCPComIOGatewayInfo& record, uint8 type, bool& highPriority) const;

  // HandleSysexFromGateway: runs the skew test on high-priority host-protocol commands (when the
  // threshold is on), tags the record with this session's tag and broadcasts it to every other
  // session.
  void HandleSysexFromGateway(TCPComIOGatewayInfo& record);

  // HandleNestedSysex: the inner body of a nested hub command, handled as if the gateway had
  // delivered it (a hub command when it starts 1F 7E 30 and has 5 bytes, else forwarded) with
  // the nesting depth raised by one meanwhile.
  void HandleNestedSysex(const uint8* bytes, uint32 count, uint64* timestamp);
  uint32 GetNestingDepth() const { return _nestingDepth; }

  // ForwardMessage: queues bytes (a body without F0, checksum and F7, copied) on target, which
  // frames and checksums it. -1 when no Message can be had or target refuses it.
  status_t ForwardMessage(korvel::AbstractReflectSession& target, const uint8* bytes, uint32 count);

  // RegisterCustomPrefix: adds a prefix for the Custom filter; an empty prefix passes everything.
  // -1 (logged, nothing added) when the prefix holds the byte FF or would take the tree past
  // HUB_MAX_CUSTOM_PREFIX_NODES nodes; an allocation failure registers it as far as the nodes
  // reached (logged, -1).
  status_t RegisterCustomPrefix(const uint8* bytes, uint32 count);
  uint32 GetNumCustomPrefixNodes() const { return _numNodes; }

  // SendCurrentTypeChordUpstream: queues hub command 0 to all ids on this session: multi with the
  // chord, or Deaf when the chord is empty.
  status_t SendCurrentTypeChordUpstream();
  uint16 GetTypeChord() const { return _typeChord; }

  // The upstream link: the flag (set before attaching) and the preset byte stream.
  void SetUpstream(bool upstream) { _upstream = upstream; }
  bool IsUpstream() const { return _upstream; }
  void SetPresetDataIO(const korvel::DataIORef& io) { _presetDataIO = io; }

  // The time code: CalculateFrames counts frames at 30 fps; ForwardMTC sends the hub's time-code
  // message for an assembled time from the upstream link (elsewhere it does nothing).
  static uint32 CalculateFrames(uint32 packedTime);
  void ForwardMTC(const TCPComIOGatewayInfo& trigger, uint32 packedTime);
  uint64 GetLastReceiveTimeStamp() const { return _lastReceiveTimeStamp; }

 protected:
  // HandleHubCommand: a hub command (subsystem 30 hex) received on this link. The base drops it;
  // the daemon's session executes them.
  virtual void HandleHubCommand(TCPComIOGatewayInfo& record);
  // HandleForceFailoverNotice: the upstream link was asked to fail over. The base does nothing.
  virtual void HandleForceFailoverNotice();

 private:
  class CustomSysexParseNodeBlock;
  CustomSysexParseNode* AllocateCustomSysexParseNode();
  bool FilterByType(const TCPComIOGatewayInfo& record, uint8 type, bool& highPriority) const;
  bool PrefixMatches(const uint8* bytes, uint32 count) const;
  void DeliverForwarded(TCPComIOGatewayInfo& record);
  void HandleTypeChange(const HubTypeChange& change);
  void HandleQuarterFrame(const TCPComIOGatewayInfo& record, uint8 data);
  void HandleFullTimeCode(const TCPComIOGatewayInfo& record);
  void ResetTimeCodeAssembly() {
    _tcValue = 0;
    _tcShift = 0;
  }

  uint32 _receiveWhat;
  uint32 _sendWhat;
  uint8 _clientType = HUB_CLIENT_DEAF;
  uint16 _index = 0;
  uint16 _subIndex = 0;
  uint16 _knetS = 0;
  uint32 _tcValue = 0;
  uint8 _tcShift = 0;
  uint64 _lastQuarterFrameTime = 0;
  uint64 _lastReceiveTimeStamp = 0;
  korvel::DataIORef _presetDataIO;
  bool _upstream = false;
  int32 _typeCounts[NUM_HUB_CLIENT_TYPES] = {};
  uint32 _nestingDepth = 0;
  korvel::Queue<uint8> _typeList;
  uint32 _lastForwardedTimeCode = 0;
  uint64 _lastForwardTime = 0;
  CustomSysexParseNode* _root;
  CustomSysexParseNode* _endMark;
  korvel::Queue<CustomSysexParseNodeBlock*> _nodeBlocks;
  uint32 _numNodes = 0;
  uint16 _typeChord = 0;
};

// KZTCPComSessionFactory: a client session (receive what 3, send what 2) for every accepted
// connection; none (logged) when memory fails.
class KZTCPComSessionFactory : public korvel::ReflectSessionFactory {
 public:
  korvel::AbstractReflectSessionRef CreateSession(const korvel::String& clientHostName) override;
};

}  // namespace kztcpcomd

#endif
