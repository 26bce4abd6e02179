// SysexKZ700MixerIOGateway.h: mixerd's gateway on its link to the hub. Its outgoing side turns
// one control-point command (an address set, optionally with values) into value-block sysexes of
// the host protocol (VT4SUB): every address is converted to its legacy form, neighbouring legacy
// addresses that share a value are packed into blocks of two corners, each value is written once
// per run and sysex, and the sysexes are filled up to PREFERRED_OUTGOING_SYSEX_SIZE payload bytes
// before a new one is started. Value sets and additions go on the priority queue, requests and
// subscription commands on the normal one.
//
// Block sysex payload: the command header (WriteCommandHeader), then blocks of one or two
// address items, the value item in the first block of each value run, and an end byte (0x7F, or
// 0x7E followed by the value's time stamp in five groups). The closing sysex (the header alone)
// ends every value command and every command without addresses; the other address commands are
// preceded by an announcement of command 9 with the number of addresses.
//
// Its incoming side (SysexKZ700MixerIOGatewayReplies.cpp) takes what the frames, the hub and the
// disk-track processors send towards the host: value updates and request results, pongs and
// configuration pongs, cue reports, long replies in fragments, the meter server correction and
// the frames' requests towards the project server; and it turns a client's 'vxt6' raw sysex into
// sysexes for the frames.
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_SYSEXKZ700MIXERIOGATEWAY_H
#define VEXO_MIXERD_SYSEXKZ700MIXERIOGATEWAY_H

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/kz700/TQSysexMessageIOGateway.h"
#include "korvel/util/Queue.h"

namespace vexo {

class OSCUDPSession;
class ReceivingValuesRecord;
class SysexKZ700MixerSession;

using korvel::int16;
using korvel::uint16;

// Commands of the host protocol's value blocks.
enum : uint8 {
  MIXER_SYSEX_SUBSCRIBE = 0x00,
  MIXER_SYSEX_UNSUBSCRIBE = 0x01,
  MIXER_SYSEX_UNSUBSCRIBE_ALL = 0x02,
  MIXER_SYSEX_SET_VALUES = 0x03,
  MIXER_SYSEX_REQUEST_VALUES = 0x04,
  MIXER_SYSEX_ANNOUNCE = 0x09,
  MIXER_SYSEX_ADD_VALUES = 0x11,
  MIXER_SYSEX_SUBTRACT_VALUES = 0x12,
};

// The flags bit that asks for the wait and fade times (set command), and the bit the gateway sets
// in the sysexes of a command that touches multitrack decks or drives.
constexpr uint8 MIXER_SYSEX_FLAG_WAIT_FADE = 0x04;
constexpr uint8 MIXER_SYSEX_FLAG_TAPELOOM = 0x40;

// The smallest payload of a new block sysex.
constexpr uint32 PREFERRED_OUTGOING_SYSEX_SIZE = 384;

// The largest header: the wrapped form with wait and fade.
constexpr uint32 MIXER_SYSEX_MAX_HEADER_SIZE = 18;

class SysexKZ700MixerIOGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  SysexKZ700MixerIOGateway();
  ~SysexKZ700MixerIOGateway() override;

  // AddOutgoingSet: one command to target (0 to 132). addresses and values may be null; the n-th
  // value belongs to the n-th address. Addresses without a legacy form are left out. 0, or -1 when
  // a set cannot be walked or a buffer cannot be had or queued (sysexes already queued stay).
  status_t AddOutgoingSet(uint8 target, uint8 command, const IControlPointAddressSet* addresses,
                          const IControlPointValueSet* values, uint16 requestNumber, uint8 flags);

  // The wait and fade times, in seconds, that the next set commands with the wait/fade flag
  // carry (as tenths of a second, 0 to 16383).
  void SetPendingWaitFade(float waitSeconds, float fadeSeconds) {
    _waitSeconds = waitSeconds;
    _fadeSeconds = fadeSeconds;
  }
  float GetPendingWaitSeconds() const { return _waitSeconds; }
  float GetPendingFadeSeconds() const { return _fadeSeconds; }

  // WriteCommandHeader: writes the header of command to target into out (room for
  // MIXER_SYSEX_MAX_HEADER_SIZE bytes) and returns the index of its flags byte.
  uint8 WriteCommandHeader(uint8* out, uint8 target, uint8 command, uint16 requestNumber,
                           uint8 flags) const;
  // The length of that header.
  static uint32 GetCommandHeaderLength(uint8 target, uint8 command, uint8 flags);
  // Seconds as tenths, rounded half up and limited to 0 ... 16383.
  static uint16 SecondsToTenths(float seconds);

  // ---- Incoming side
  // One reply (mode 0, F0 and checksum stripped): 0 when handled or ignored, -1 on a parse error
  // (the framing gateway then logs the bytes).
  status_t SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver, const uint8* data,
                         uint32 length, int32 mode, uint64* timeStamp) override;
  // 'vxt6' raw sysex to the frames ("vb": whole sysexes, else bodies that get framed); items
  // addressed to the hub itself are refused. Other Messages produce nothing (0).
  status_t ParseMessage(const korvel::MessageRef& msg) override;
  void EndSysexReceivedBatch(korvel::AbstractGatewayMessageReceiver& receiver) override;
  // A pong: bytes from the reply's subsystem byte on, count = reply length - 2.
  void PongReceived(uint8 frameID, const uint8* bytes, uint32 count);

  // The session the replies go to (not owned; null: replies are ignored).
  void SetSession(SysexKZ700MixerSession* session) { _session = session; }
  // The run time of each identifier's last pong.
  korvel::Hashtable<uint8, uint64>& GetPongTimes() { return _pongTimes; }
  uint32 GetNumPendingReplyRequests() const { return _replyRequests.GetNumItems(); }
  uint32 GetNumFragmentBytes() const { return _fragmentBytes; }
  // Partial long replies: at most this many bytes in all, dropped after this silence.
  static constexpr uint32 kMaxFragmentBytes = 1024 * 1024;
  static constexpr uint64 kFragmentTimeoutMicros = 10000000;

 private:
  // Writes the pending blocks of one value run (value null for commands without values).
  status_t FlushOutgoingBlocks(const ControlPointValue* value, uint32 timeStamp,
                               tqserverd::SysexBufferRef& sysex, uint32& length, uint8 target,
                               uint8 command, uint16 requestNumber, uint8 flags);
  // Closes the sysex being filled (length payload bytes) and queues it; sysex becomes null.
  status_t SendOutgoingBlocksSysex(tqserverd::SysexBufferRef& sysex, uint32 length, bool priority);
  // Appends a new pending block with the two corners; -1 when none can be had.
  status_t AppendPendingBlock(const ControlPointAddress& first, const ControlPointAddress& last);
  // Puts a legacy address into pending: merged into the last block when it touches it.
  status_t AddPendingAddress(const ControlPointAddress& legacy);
  status_t QueueAnnouncement(uint8 target, uint8 command, uint32 count);
  status_t QueueClosingSysex(uint8 target, uint8 command, uint16 requestNumber, uint8 flags,
                             bool priority);
  void CheckSkew(uint32 timeStamp) const;

  struct PartialReply {
    korvel::ByteBufferRef bytes;
    uint64 lastTime = 0;
  };
  void OpenReceivedBatch();
  status_t ReceiveValueUpdates(const uint8* data, uint32 n);
  status_t ReceiveRequestResults(const uint8* data, uint32 n);
  void ReceiveRecallReport(const uint8* data, uint32 n, bool cues);
  status_t ReceiveFragment(korvel::AbstractGatewayMessageReceiver& receiver, const uint8* data,
                           uint32 n, uint64* timeStamp);
  void ReceiveMeterServerCorrection(const uint8* data);
  void ReceiveSupportFileRequest(const uint8* data, uint32 n);
  // OSC requests of the frames, carried out on the process-wide OSC UDP session: clearing
  // mapped devices (or the unknown-pattern warnings switch), a nybblized packet to devices, and
  // control-name aliases.
  void ReceiveOSCMapping(const uint8* data, uint32 n);
  void ReceiveOSCPacket(const uint8* data, uint32 n);
  void ReceiveOSCAliases(const uint8* data, uint32 n);
  // The mapping records of one device, from cursor to end.
  void ReceiveOSCMappingRecords(OSCUDPSession& osc, uint32 device, uint16 port,
                                const uint8* cursor, const uint8* end);
  void ReceiveOSCResend(const uint8* data);
  void DropPartialReply(uint8 source);
  void DropStaleFragments(uint64 now);

  korvel::Queue<ControlPointAddressSetRef> _pending;
  korvel::Queue<ControlPointAddressSetRef> _blocks;
  korvel::Queue<BlockAddressSet> _splits;
  ControlPointAddress _legacyAddress;
  ControlPointValue _legacyValue;
  ControlPointValue _runValue;
  uint32 _runTimeStamp;
  float _waitSeconds;
  float _fadeSeconds;
  bool _markNextSysex;
  bool _markClosingSysex;
  int32 _flagsPosition;

  korvel::Hashtable<uint8, uint64> _pongTimes;
  korvel::Hashtable<uint16, korvel::Ref<ReceivingValuesRecord>> _replyRequests;
  SysexKZ700MixerSession* _session;
  bool _inReceivedBatch;
  korvel::Hashtable<uint8, PartialReply> _fragments;
  uint32 _fragmentBytes;
  ListAddressSet _updateAddresses;
  ListValueSet _updateValues;
  ControlPointAddress _replyLegacy[2];
  ControlPointAddress _replyConverted[2];
  ControlPointValue _replyRaw;
  ControlPointValue _replyValue;
};

}  // namespace vexo

#endif
