/*
 * Moves sysexes between the links of the hub and tracks which client types are connected. A record
 * from a session's gateway is sorted by kind; a plain sysex is retagged with its direction and
 * broadcast with a null Message, and each receiving session filters it before queuing it on its
 * own gateway. Registering a type broadcasts the old and new type masks, from which the upstream
 * session counts clients per type and sends the resulting chord on. Records and masks travel as
 * raw pointers, valid only while the broadcast runs.
 */
#include "kztcpcomd/KZTCPComSession.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "korvel/message/Message.h"
#include "korvel/reflector/TCPSocketDataIO.h"
#include "korvel/system/Log.h"
#include "kzgrxd/SkewDetection.h"
#include "kztcpcomd/HubSkewTest.h"
#include "kztcpcomd/KZTCPComIOGateway.h"

namespace kztcpcomd {

using korvel::LOG_LEVEL_ERROR;
using korvel::LogTime;

namespace {

constexpr uint8 kSubsystemSystem = 0x00;
constexpr uint8 kSubsystemMIDIShowControl = 0x02;
constexpr uint8 kSubsystemSimulator = 0x14;
constexpr uint8 kSubsystemTQConfig = 0x1E;
constexpr uint8 kSubsystemHub = 0x30;
constexpr uint8 kSubsystemHostProtocol = 0x31;
constexpr uint8 kSubsystemControlSurface = 0x32;
constexpr uint8 kSubsystemUpstreamOnly = 0x7E;
// Marks the end of a registered prefix in the tree, so it cannot also serve as a prefix byte.
constexpr uint8 kEndMarkKey = 0xFF;
constexpr uint32 kNodesPerBlock = 50;

// Types that are tested without looking at the record's tag.
bool SkipsWhatTest(uint8 type) {
  // Client traffic carries the to-frames tag, while client sessions receive on the from-frames
  // tag. The types listed here hear other clients too, so FilterMessage does not compare tags for
  // them. A console, by contrast, sees another client's sysex only when that client is a
  // kzpraxemu.
  switch (type) {
    case HUB_CLIENT_TQCONFIG:
    case HUB_CLIENT_CUED:
    case HUB_CLIENT_MIXERD:
    case HUB_CLIENT_TPLMD:
    case HUB_CLIENT_TQD:
    case HUB_CLIENT_KZPRAXEMU:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A node of the prefix tree: it maps the next byte to its child node. A node that also holds the
// end-mark key is one where a registered prefix ends.
class KZTCPComSession::CustomSysexParseNode
    : public korvel::Hashtable<uint8, CustomSysexParseNode*> {};

// Nodes are handed out in order and freed only with their block. The array never moves, so child
// pointers kept in other nodes stay good.
class KZTCPComSession::CustomSysexParseNodeBlock {
 public:
  uint32 used = 0;
  CustomSysexParseNode nodes[kNodesPerBlock];
};

const tqserverd::SysexBufferRef& TCPComIOGatewayInfo::GetSysexBuffer() {
  // A failed attempt leaves the cache empty, so the next session that asks tries again.
  if (cachedBuffer.IsValid() || bytes == nullptr || numBytes == 0) return cachedBuffer;
  tqserverd::SysexBufferRef buf = tqserverd::GetSysexBufferFromPool(numBytes, mmt);
  // The size is checked too, because the copy below writes numBytes bytes into the payload.
  if (!buf.IsValid() || buf()->GetNumSysexBytes() < numBytes) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return cachedBuffer;
  }
  memcpy(buf()->GetPayload(), bytes, numBytes);
  buf()->Finalize();
  cachedBuffer = buf;
  return cachedBuffer;
}

void TCPComIOGatewayInfo::PrintToStream() const {
  printf("Info %p: mmt=%i what=%lu timestamp=%llu ss=%p, numBytes=%lu\n",
         static_cast<const void*>(this), static_cast<int>(mmt), static_cast<unsigned long>(what),
         static_cast<unsigned long long>(timestamp != nullptr ? *timestamp : 0),
         static_cast<const void*>(ss), static_cast<unsigned long>(numBytes));
  for (uint32 i = 0; i < numBytes; i++) printf("%02x ", bytes[i]);
  printf("\n");
}

KZTCPComSession::KZTCPComSession(uint32 receiveWhat, uint32 sendWhat)
    : _receiveWhat(receiveWhat), _sendWhat(sendWhat), _root(nullptr), _endMark(nullptr) {
  // If either allocation fails the session still runs: RegisterCustomPrefix then returns an error,
  // and without a root PrefixMatches accepts nothing.
  _root = new (std::nothrow) CustomSysexParseNode;
  _endMark = new (std::nothrow) CustomSysexParseNode;
  if (_root == nullptr || _endMark == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
}

KZTCPComSession::KZTCPComSession(uint32 receiveWhat, uint32 sendWhat, uint16 c, uint16 s)
    : KZTCPComSession(receiveWhat, sendWhat) {
  // Going through SetClientFilterType would cut c to 8 bits.
  _clientType = HUB_CLIENT_KNET;
  _index = c;
  _knetS = s;
}

KZTCPComSession::~KZTCPComSession() {
  // Apart from the root and the end mark, which were allocated alone, the tree's nodes live in
  // these blocks. The tables hold bare pointers, so nothing is freed twice.
  for (uint32 i = 0; i < _nodeBlocks.GetNumItems(); i++) delete _nodeBlocks[i];
  delete _root;
  delete _endMark;
}

void KZTCPComSession::AboutToDetachFromServer() {
  // Must run while the session is still attached: the notice it broadcasts takes this client's
  // types out of the upstream counts. After the base call there may be no owner to broadcast
  // through.
  SetClientFilterType(HUB_CLIENT_DEAF, 0, 0);
  korvel::AbstractReflectSession::AboutToDetachFromServer();
}

korvel::AbstractMessageIOGatewayRef KZTCPComSession::CreateGateway() {
  KZTCPComIOGateway* gw = new (std::nothrow) KZTCPComIOGateway;
  if (gw == nullptr) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::AbstractMessageIOGatewayRef();
  }
  // The flag is read at this moment; changing it later does not alter a gateway already made.
  gw->SetSkipChecksumCheck(!_upstream);
  return korvel::AbstractMessageIOGatewayRef(gw);
}

korvel::DataIORef KZTCPComSession::CreateDataIO(int socket) {
  if (_presetDataIO.IsValid()) {
    // The local reference keeps the stream alive across the Reset. A second call finds no preset
    // and uses its socket argument.
    korvel::DataIORef io = _presetDataIO;
    _presetDataIO.Reset();
    return io;
  }
  korvel::DataIO* io = new (std::nothrow) korvel::TCPSocketDataIO(socket, false);
  if (io == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::DataIORef(io);
}

const char* KZTCPComSession::ClientTypeName(uint8 type) {
  // Indexed by type value, so the order must match the HubClientType enum. A type added there
  // without a name here would leave a null entry.
  static const char* const names[NUM_HUB_CLIENT_TYPES] = {
      "Deaf",       "Vantrel", "Custom", "All-Hearing", "knet",  "upstream", "tqconfig",
      "stresstest", "cued",    "mixerd", "tplmd",       "multi", "tqd",      "kzpraxemu"};
  return (type < NUM_HUB_CLIENT_TYPES) ? names[type] : "<Unknown>";
}

uint32 KZTCPComSession::TypeMask(uint8 type, uint16 index, uint16 sub) {
  if (type == HUB_CLIENT_MULTI) {
    // The two values hold seven bits each: index 4 with sub 0 gives 200 hex, which is bit 9,
    // mixerd.
    return ((static_cast<uint32>(index) << 7) | sub) & ~(1u << HUB_CLIENT_MULTI);
  }
  // Shifting by 32 or more is undefined, so such a type gets an empty mask.
  return (type < 32) ? (1u << type) : 0;
}

bool KZTCPComSession::IsCommandHighPriority(uint8 command) {
  return command == 3 || command == 17 || command == 18;
}

void KZTCPComSession::SetClientFilterType(uint8 type, uint8 index, uint8 sub) {
  if (type == _clientType && index == _index && sub == _subIndex) return;
  // Built before the fields are overwritten, since the old mask is computed from them.
  HubTypeChange change{TypeMask(_clientType, _index, _subIndex), TypeMask(type, index, sub)};
  _clientType = type;
  _index = index;
  _subIndex = sub;
  _typeList.Clear();
  if (type == HUB_CLIENT_MULTI) {
    // Leaving multi out keeps the recursion in FilterMessage one level deep. Mask bits beyond the
    // known types are dropped here.
    for (uint8 t = 0; t < NUM_HUB_CLIENT_TYPES; t++) {
      if (t != HUB_CLIENT_MULTI && (change.newMask & (1u << t)) != 0) (void)_typeList.AddTail(t);
    }
  }
  // Without a server there is nobody to tell: the values stay stored, but no type count changes.
  if (GetOwner() == nullptr) return;
  korvel::MessageRef notice = korvel::GetMessageFromPool(HUB_TYPE_CHANGE_NOTICE);
  if (!notice.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  BroadcastToAllSessions(notice, &change, true);
}

void KZTCPComSession::MessageReceivedFromGateway(const korvel::MessageRef& /*msg*/,
                                                 void* userData) {
  TCPComIOGatewayInfo* record = static_cast<TCPComIOGatewayInfo*>(userData);
  if (record == nullptr) return;
  if (record->timestamp != nullptr) _lastReceiveTimeStamp = *record->timestamp;
  if (record->what == HUB_RECORD_SYSEX) {
    HandleSysexFromGateway(*record);
  } else if (record->what == HUB_RECORD_HUB_COMMAND) {
    HandleHubCommand(*record);
  } else if (record->what == HUB_RECORD_FULL_TIME_CODE) {
    HandleFullTimeCode(*record);
  } else if ((record->what & 0xFFFFFF00u) == HUB_RECORD_QUARTER_FRAME) {
    // The data byte sits in the low eight bits of what, so the test masks them off: 80000035 hex
    // is a quarter frame with data 35.
    HandleQuarterFrame(*record, static_cast<uint8>(record->what & 0xFF));
  } else {
    LogTime(LOG_LEVEL_ERROR, "KZTCPComSession: Unknown message type %x!\n",
            static_cast<unsigned>(record->what));
  }
}

void KZTCPComSession::HandleHubCommand(TCPComIOGatewayInfo& /*record*/) {}

void KZTCPComSession::HandleForceFailoverNotice() {}

void KZTCPComSession::HandleSysexFromGateway(TCPComIOGatewayInfo& record) {
  const int32 threshold = kzgrxd::GetMinimumSkewDetectionMillis();
  // Bytes 2 and 4 are read only after the length test; a threshold of -1 turns the skew test off.
  if (record.numBytes > 6 && threshold != -1 && record.bytes[2] == kSubsystemHostProtocol &&
      IsCommandHighPriority(record.bytes[4])) {
    DoLatencyTest(record.bytes, record.numBytes, threshold);
  }
  // From here on what holds the direction and no longer the record kind. A kzpraxemu client plays
  // the part of the frames, so its traffic takes the from-frames tag, which other clients accept
  // and the upstream link refuses.
  record.what = (_clientType == HUB_CLIENT_KZPRAXEMU) ? _receiveWhat : _sendWhat;
  // Filters of the receiving sessions look through ss at the sender's type (for tqd) and nesting
  // depth (for kzpraxemu).
  record.ss = this;
  BroadcastToAllSessions(korvel::MessageRef(), &record, false);
}

void KZTCPComSession::HandleNestedSysex(const uint8* bytes, uint32 count, uint64* timestamp) {
  const bool isCommand =
      count >= 5 && bytes[0] == 0x1F && bytes[1] == 0x7E && bytes[2] == kSubsystemHub;
  TCPComIOGatewayInfo inner(tqserverd::SYSEX_MODE_CHECKSUMMED,
                            isCommand ? HUB_RECORD_HUB_COMMAND : HUB_RECORD_SYSEX, bytes, count,
                            timestamp);
  // The kzpraxemu filter reads the depth during the broadcast made inside this call. Because it is
  // a counter, it stays above zero when a command nested deeper returns.
  _nestingDepth++;
  MessageReceivedFromGateway(korvel::MessageRef(), &inner);
  _nestingDepth--;
}

void KZTCPComSession::MessageReceivedFromSession(korvel::AbstractReflectSession& /*from*/,
                                                 const korvel::MessageRef& msg, void* userData) {
  // A null Message marks a forwarded record. Notices have a real Message, and their what code
  // decides how the user data is cast.
  if (!msg.IsValid()) {
    if (userData != nullptr) DeliverForwarded(*static_cast<TCPComIOGatewayInfo*>(userData));
    return;
  }
  if (!_upstream) return;
  if (msg()->what == HUB_TYPE_CHANGE_NOTICE && userData != nullptr) {
    HandleTypeChange(*static_cast<const HubTypeChange*>(userData));
  } else if (msg()->what == HUB_FORCE_FAILOVER_NOTICE) {
    HandleForceFailoverNotice();
  }
}

void KZTCPComSession::DeliverForwarded(TCPComIOGatewayInfo& record) {
  if (record.timestamp != nullptr) _lastReceiveTimeStamp = *record.timestamp;
  bool highPriority = false;
  // Filtering comes before GetSysexBuffer, so a body that no session accepts is never copied.
  if (!FilterMessage(record, _clientType, highPriority)) return;
  const tqserverd::SysexBufferRef& buf = record.GetSysexBuffer();
  if (!buf.IsValid()) return;
  tqserverd::AbstractSysexIOGateway* gw =
      dynamic_cast<tqserverd::AbstractSysexIOGateway*>(GetGateway().GetItemPointer());
  if (gw != nullptr) (void)gw->AddOutgoingSysex(buf, highPriority);
}

bool KZTCPComSession::FilterMessage(const TCPComIOGatewayInfo& record, uint8 type,
                                    bool& highPriority) const {
  if (record.bytes == nullptr || record.numBytes == 0) return false;
  switch (type) {
    case HUB_CLIENT_DEAF:
    case HUB_CLIENT_KNET:
      return false;
    case HUB_CLIENT_ALL_HEARING:
      return record.what == _receiveWhat;
    case HUB_CLIENT_MULTI:
      // The first member type that accepts ends the search, so a body that suits two member types
      // is still queued once.
      for (uint32 i = 0; i < _typeList.GetNumItems(); i++) {
        if (FilterMessage(record, _typeList[i], highPriority)) return true;
      }
      return false;
    default:
      break;
  }
  if (!SkipsWhatTest(type) && record.what != _receiveWhat) return false;
  const uint8* b = record.bytes;
  const uint32 n = record.numBytes;
  // Bodies of one or two bytes skip this form test. Of the types that get this far, only the
  // upstream one accepts subsystem 7E.
  if (n > 2) {
    const bool framed = b[0] == 0x1F && b[1] == 0x7E &&
                        (b[2] != kSubsystemUpstreamOnly || type == HUB_CLIENT_UPSTREAM);
    if (!framed && b[0] != 0x7F && b[2] != kSubsystemMIDIShowControl) return false;
  }
  return FilterByType(record, type, highPriority);
}

bool KZTCPComSession::FilterByType(const TCPComIOGatewayInfo& record, uint8 type,
                                   bool& highPriority) const {
  const uint8* b = record.bytes;
  const uint32 n = record.numBytes;
  // A missing byte reads as FF, which is none of the subsystems tested below. The top two bits of
  // the target byte are ignored.
  const uint8 S = (n > 2) ? b[2] : 0xFF;
  const uint8 T = (n > 3) ? static_cast<uint8>(b[3] & 0x3F) : 0xFF;
  const uint8 hubID = GetFrameID();
  // Replies to the host come from the frames side; from a client they would be forged.
  const bool hostReply = S == kSubsystemHostProtocol && T == HUB_FRAME_ID_HOST;
  const bool fromFramesSide = record.what == HUB_WHAT_FROM_FRAMES;
  switch (type) {
    case HUB_CLIENT_CONSOLE:
      if (n <= 5) return true;
      // A body of 16 bytes has no byte 16: it counts as 0.
      if (b[5] == 3) return n <= 16 || b[16] == 0;
      return b[5] != 0x14;
    case HUB_CLIENT_CUSTOM:
      return PrefixMatches(b, n);
    case HUB_CLIENT_UPSTREAM:
      if (n >= 5 && S == kSubsystemHostProtocol && IsCommandHighPriority(b[4])) {
        highPriority = true;
      }
      return true;
    case HUB_CLIENT_TQCONFIG:
      return n >= 4 && S == kSubsystemTQConfig && (T == HUB_FRAME_ID_ALL || T == hubID);
    case HUB_CLIENT_STRESSTEST:
      return n >= 6 && S == kSubsystemHostProtocol && b[5] == 0x37;
    case HUB_CLIENT_CUED: {
      if (n < 6) return false;
      if (S == kSubsystemSystem) {
        return T == HUB_FRAME_ID_HOST && (b[5] == 0 || b[5] == 1 || b[5] == 0x25);
      }
      if (S != kSubsystemHostProtocol || (hostReply && !fromFramesSide)) return false;
      // Replies to the host have an id in byte 4 and the command in byte 5; other traffic has the
      // command in byte 4. So 1F 7E 31 3E 05 60 and 1F 7E 31 3F 60 00 both yield command 60.
      const uint8 command = (T == HUB_FRAME_ID_HOST) ? b[5] : b[4];
      return command >= 0x50 && command <= 0x7F;
    }
    case HUB_CLIENT_MIXERD:
      if (n < 5 || T != HUB_FRAME_ID_HOST) return false;
      if (S == kSubsystemSystem) return n >= 6 && b[5] == 0x21;
      return S == kSubsystemHostProtocol && fromFramesSide;
    case HUB_CLIENT_TPLMD: {
      if (n < 5) return false;
      if (T == HUB_FRAME_ID_ALL || T == _index) {
        if (S == kSubsystemSystem) return b[4] == 0x21;
        if (S != kSubsystemHostProtocol) return false;
        switch (b[4]) {
          case 0:
          case 1:
          case 3:
          case 4:
          case 17:
          case 18:
            return n >= 6 && (b[5] & 0x40) != 0;
          case 8: {
            // Byte 6 is the number of mask bytes that start at byte 7. A body too short to hold
            // them all is refused before any is read.
            if (n < 7 || n <= static_cast<uint32>(b[6]) + 7) return false;
            // Each mask byte covers seven indices, the first being 7 * b5 - 64. The arithmetic is
            // signed so that an index below the window turns negative and is refused. Index 20
            // with b5 = 9 and b6 = 4 gives k = 21, which is bit 0 of byte 10.
            const int32 k = static_cast<int32>(_index) - 7 * b[5] + 64;
            if (k < 0 || k >= 7 * b[6]) return false;
            return (b[7 + k / 7] & (1u << (k % 7))) != 0;
          }
          default:
            // The remaining commands pass when sent to all ids, but not when sent to this index
            // alone.
            return T == HUB_FRAME_ID_ALL;
        }
      }
      if (T == HUB_FRAME_ID_HOST) return n >= 6 && b[5] == 0x32 && b[4] == _index;
      return false;
    }
    case HUB_CLIENT_TQD: {
      // The sender's own type is tested, so a multi client with mixerd among its members does not
      // qualify.
      const KZTCPComSession* src = record.ss;
      if (src == nullptr ||
          (src->_clientType != HUB_CLIENT_KZPRAXEMU && src->_clientType != HUB_CLIENT_MIXERD)) {
        return false;
      }
      return n >= 5 && S == kSubsystemControlSurface && (T == HUB_FRAME_ID_ALL || T == hubID);
    }
    case HUB_CLIENT_KZPRAXEMU: {
      if (n < 4) return false;
      if (S == kSubsystemSimulator) return true;
      if (b[0] == 0x7F && S == kSubsystemMIDIShowControl) return true;
      const KZTCPComSession* src = record.ss;
      // Simulator and show-control bodies have already passed above, so nesting holds back only
      // the rest.
      if (src != nullptr && src->_nestingDepth != 0) return false;
      if (T == _index || T == HUB_FRAME_ID_ALL) return true;
      return T == HUB_FRAME_ID_FLASH && _index == HUB_FRAME_ID_HOST_FRAME &&
             GetUpstreamConnectionType() == HUB_UPSTREAM_NONE;
    }
    default:
      return false;
  }
}

// Follows the body down the tree until a byte has no child or the body ends, and accepts if the
// node reached ends a prefix. Shorter prefixes passed on the way do not count: with 1F 7E 31 and
// 1F 7E 31 3E 05 registered, 1F 7E 31 3E 07 stops at 3E and is refused, while 1F 7E 31 05 stops at
// 31 and passes.
bool KZTCPComSession::PrefixMatches(const uint8* bytes, uint32 count) const {
  if (_root == nullptr) return false;
  const CustomSysexParseNode* node = _root;
  for (uint32 i = 0; i < count; i++) {
    CustomSysexParseNode* const* child = node->GetValue(bytes[i]);
    if (child == nullptr) break;
    node = *child;
  }
  return node->GetNumItems() > 0 && node->ContainsKey(kEndMarkKey);
}

// Takes the next unused node of the last block, the only one that can have room, and adds a block
// when that is full. A node counts towards the limit as soon as it is handed out.
KZTCPComSession::CustomSysexParseNode* KZTCPComSession::AllocateCustomSysexParseNode() {
  CustomSysexParseNodeBlock* block =
      _nodeBlocks.HasItems() ? _nodeBlocks[_nodeBlocks.GetNumItems() - 1] : nullptr;
  if (block == nullptr || block->used == kNodesPerBlock) {
    block = new (std::nothrow) CustomSysexParseNodeBlock;
    if (block == nullptr || _nodeBlocks.AddTail(block) != korvel::B_NO_ERROR) {
      delete block;
      KORVEL_WARN_OUT_OF_MEMORY;
      return nullptr;
    }
  }
  _numNodes++;
  return &block->nodes[block->used++];
}

status_t KZTCPComSession::RegisterCustomPrefix(const uint8* bytes, uint32 count) {
  if (_root == nullptr || _endMark == nullptr) return korvel::B_ERROR;
  // Where a prefix ends, the child under FF is the one shared end-mark node. Nodes added below it
  // would appear at the end of every registered prefix.
  for (uint32 i = 0; i < count; i++) {
    if (bytes[i] == kEndMarkKey) {
      LogTime(LOG_LEVEL_ERROR, "KZTCPComSession: refused a sysex prefix holding the byte ff.\n");
      return korvel::B_ERROR;
    }
  }
  // Count the nodes the prefix needs first, so that a refused prefix leaves nothing behind.
  CustomSysexParseNode* node = _root;
  uint32 reached = 0;
  for (; reached < count; reached++) {
    CustomSysexParseNode** child = node->GetValue(bytes[reached]);
    if (child == nullptr) break;
    node = *child;
  }
  if (_numNodes + (count - reached) > HUB_MAX_CUSTOM_PREFIX_NODES) {
    LogTime(LOG_LEVEL_ERROR,
            "KZTCPComSession: refused a sysex prefix of %lu bytes: the prefix tree would pass %lu "
            "nodes.\n",
            static_cast<unsigned long>(count),
            static_cast<unsigned long>(HUB_MAX_CUSTOM_PREFIX_NODES));
    return korvel::B_ERROR;
  }
  // At this point node is the deepest existing node on the path, so only the missing tail is
  // added.
  for (uint32 i = reached; i < count; i++) {
    CustomSysexParseNode* child = AllocateCustomSysexParseNode();
    if (child == nullptr) return korvel::B_ERROR;
    if (node->Put(bytes[i], child) != korvel::B_NO_ERROR) return korvel::B_ERROR;
    node = child;
  }
  // Registering a prefix again changes nothing. With a count of 0 the mark goes on the root.
  if (!node->ContainsKey(kEndMarkKey) && node->Put(kEndMarkKey, _endMark) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return korvel::B_NO_ERROR;
}

// Adjusts only the types whose bit differs: a multi client going from type 1 to types 1 and 8
// raises just count 8. Starting at 1 leaves Deaf out, so bit 0 of the chord stays clear. The chord
// is sent after each notice, even when it has not changed.
void KZTCPComSession::HandleTypeChange(const HubTypeChange& change) {
  for (uint8 t = 1; t < NUM_HUB_CLIENT_TYPES; t++) {
    const uint32 bit = 1u << t;
    if (((change.oldMask ^ change.newMask) & bit) == 0) continue;
    _typeCounts[t] += ((change.newMask & bit) != 0) ? 1 : -1;
  }
  uint16 chord = 0;
  for (uint8 t = 0; t < NUM_HUB_CLIENT_TYPES; t++) {
    if (_typeCounts[t] != 0) chord = static_cast<uint16>(chord | (1u << t));
  }
  _typeChord = chord;
  (void)SendCurrentTypeChordUpstream();
}

status_t KZTCPComSession::SendCurrentTypeChordUpstream() {
  // Sysex data bytes must stay below 80 hex, so the chord goes out in two 7-bit halves, the same
  // split that TypeMask joins.
  const uint8 body[] = {0x1F,
                        0x7E,
                        kSubsystemHub,
                        HUB_FRAME_ID_ALL,
                        0x00,
                        static_cast<uint8>(_typeChord != 0 ? HUB_CLIENT_MULTI : HUB_CLIENT_DEAF),
                        static_cast<uint8>((_typeChord >> 7) & 0x7F),
                        static_cast<uint8>(_typeChord & 0x7F)};
  return ForwardMessage(*this, body, sizeof(body));
}

status_t KZTCPComSession::ForwardMessage(korvel::AbstractReflectSession& target, const uint8* bytes,
                                         uint32 count) {
  // The Message bears this session's tag, even when it is queued on another target.
  korvel::MessageRef msg = korvel::GetMessageFromPool(_sendWhat);
  if (!msg.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return korvel::B_ERROR;
  }
  if (msg()->AddData("sysex", korvel::TYPE_CODE_RAW, bytes, count) != korvel::B_NO_ERROR) {
    return korvel::B_ERROR;
  }
  return target.AddOutgoingMessage(msg);
}

korvel::AbstractReflectSessionRef KZTCPComSessionFactory::CreateSession(const korvel::String&) {
  // The upstream link has the same two tags swapped; that is how client traffic matches its filter
  // and frame traffic matches the clients'.
  KZTCPComSession* s = new (std::nothrow) KZTCPComSession(HUB_WHAT_FROM_FRAMES, HUB_WHAT_TO_FRAMES);
  if (s == nullptr) KORVEL_WARN_OUT_OF_MEMORY;
  return korvel::AbstractReflectSessionRef(s);
}

}  // namespace kztcpcomd
