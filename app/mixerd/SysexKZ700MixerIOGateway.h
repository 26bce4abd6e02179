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
// What the frames send back reaches ReceiveSysex, which does nothing here; a frame session that
// takes replies overrides it.
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_SYSEXKZ700MIXERIOGATEWAY_H
#define VEXO_MIXERD_SYSEXKZ700MIXERIOGATEWAY_H

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/ControlPointAddressSet.h"
#include "app/controlpoints/ControlPointValueSet.h"
#include "app/kz700/TQSysexMessageIOGateway.h"
#include "korvel/util/Queue.h"

namespace vexo {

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
  status_t SysexReceived(korvel::AbstractGatewayMessageReceiver& receiver, const uint8* data,
                         uint32 length, int32 mode, uint64* timeStamp) override;
  // Queued Messages are not turned into sysexes here: -1 (the gateway logs and drops them).
  status_t ParseMessage(const korvel::MessageRef& msg) override;

  // ReceiveSysex: one sysex from the hub (mode and bytes as SysexReceived gets them). Does
  // nothing; 0.
  virtual status_t ReceiveSysex(korvel::AbstractGatewayMessageReceiver& receiver, const uint8* data,
                                uint32 length, int32 mode);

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
};

}  // namespace vexo

#endif
