// SysexKZ700MixerSession.h: mixerd's session on its link to the hub, the one object through which
// every client of mixerd reaches the frames. A client's set or add of control-point values is
// kept in the scheduler's virtual points and sent, as value-block sysexes, through the session's
// SysexKZ700MixerIOGateway to all frames; value requests are answered from the frames (a request
// message per unit that holds the addresses), from the virtual points and, for multitrack units
// that are not active, from built-in defaults, and the parts of one tag are delivered together;
// copies run through the same requests. Player, fade, externals and drive commands are built as
// fixed-layout sysexes and pass through one batch sender.
//
// Clients cannot write the virtual points that only mixerd itself sets (read-only points such as
// (System, Config), frame status and the server meters, and (System, Type)); such writes are
// dropped, while the checksum point (Server, Checksum, 0) stays writable.
//
// Never hold the session in a Ref of its own class (it has two counted bases). One thread, the
// server loop's; nothing is locked.
#ifndef VEXO_MIXERD_SYSEXKZ700MIXERSESSION_H
#define VEXO_MIXERD_SYSEXKZ700MIXERSESSION_H

#include "app/controlpoints/FilterAddressSet.h"
#include "app/controlpoints/FilterValueSet.h"
#include "app/controlpoints/ListAddressSet.h"
#include "app/controlpoints/ListValueSet.h"
#include "app/controlpoints/MultiAddressSet.h"
#include "app/controlpoints/MultiValueSet.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/KZ700MixerSession.h"
#include "app/mixerd/SysexKZ700MixerIOGateway.h"
#include "app/support/BatchSysexSender.h"

namespace vexo {

// The option bit that compresses batches (and picks the batch command 0x7F over 0x75).
constexpr uint32 MIXER_OPTION_COMPRESSION = 1u << 2;
// The other bits of the option word the frame session reads.
constexpr uint32 MIXER_OPTION_AUTO_CONFIG = 1u << 0;
constexpr uint32 MIXER_OPTION_BATCH_SEND = 1u << 1;
constexpr uint32 MIXER_OPTION_CONTROL_SURFACES = 1u << 3;
constexpr uint32 MIXER_OPTION_FAKE_METERS = 1u << 4;
constexpr uint32 MIXER_OPTION_OSC = 1u << 6;

// The frames' timers, in microseconds.
constexpr uint64 kFramePingIntervalMicros = 5000000;
constexpr uint64 kFrameOfflineMicros = 20000000;
constexpr uint64 kConfigSendDelayMicros = 4000000;
constexpr uint64 kFakeMeterIntervalMicros = 50000;
// The target that receives the configuration's flash image, and the image's file number.
constexpr uint8 SYSEX_TARGET_FLASH = 59;
constexpr uint8 kConfigFlashFile = 4;

// The number of request identifiers (14 bits) and of virtual-drive-file tags (1 to 16383).
constexpr uint32 kNumRequestIDs = 16384;
constexpr uint16 kMaxDriveFileTag = 0x3FFF;
// The highest frame that has a drive unit.
constexpr int32 kMaxDriveFrame = 56;
// The longest multitrack command text of a request tag.
constexpr uint32 kMaxTapeloomTagText = 1023;

// The frames' answer to one request message, filled by the gateway as it decodes: blocks of
// addresses and, in step, lists of values in run form (a list's count limit is its total; its
// last value stands for the positions beyond the stored ones).
class ReceivingValuesRecord : public korvel::RefCountable {
 public:
  ReceivingValuesRecord();

  // Appends count positions of value: to the last run when it ends with the same value, else
  // to the last list when no run is pending there, else in a new list. 0, or -1 (the lists as
  // they were) when memory fails.
  status_t AddNewValue(const ControlPointValue& value, uint32 count);
  // Merges block into the last address member (or appends it), then AddNewValue. -1 logged
  // when the value could not be added.
  status_t AddNewValueBlock(const BlockAddressSet& block, const ControlPointValue& value,
                            uint32 count);

  bool IsValid() const { return _addresses() != nullptr && _values() != nullptr; }
  const korvel::Ref<MultiAddressSet>& GetAddresses() const { return _addresses; }
  const korvel::Ref<MultiValueSet>& GetValues() const { return _values; }
  ControlPointValue& GetScratchValue() { return _scratch; }

 private:
  korvel::Ref<MultiAddressSet> _addresses;
  korvel::Ref<MultiValueSet> _values;
  ControlPointValue _scratch;
};
using ReceivingValuesRecordRef = korvel::Ref<ReceivingValuesRecord>;

// One request message in flight.
class PendingControlPointRequest : public korvel::RefCountable {
 public:
  korvel::String tag;
  // The part of the request that the virtual points answer (may be null).
  ControlPointAddressSetRef virtualSubsets;
  // Null until the frames' answer is complete.
  ReceivingValuesRecordRef record;
};
using PendingControlPointRequestRef = korvel::Ref<PendingControlPointRequest>;

class SysexKZ700MixerSession : public KZ700MixerSession, public ISysexSender {
 public:
  struct CopyValuesRecord {
    ControlPointAddressSetRef source;
    ControlPointAddressSetRef destination;
  };
  struct CreateDriveFileRecord {
    int32 sessionID = 0;
    int32 frame = 0;
    int32 drive = 0;
  };

  // The words of mixerd: its shared area, its program path, the option word, the project and
  // mixer server ports, the software surface count (-1 none) and the OSC port.
  SysexKZ700MixerSession(const korvel::String& sharedAreaName, const korvel::String& programPath,
                         uint32 options, uint16 projectServerPort = 0, uint16 mixerServerPort = 0,
                         int32 fakeModules = -1, uint16 oscPort = 0);
  ~SysexKZ700MixerSession() override;

  const char* GetTypeName() const override { return "SysexKZ700MixerSession"; }
  // A SysexKZ700MixerIOGateway with a 20 ms input slice; null (logged) when memory fails.
  korvel::AbstractMessageIOGatewayRef CreateGateway() override;

  // ---- The value road (gateway face of every client session)
  // Virtual points to the scheduler, then (unless a virtual subcue recall runs) command 3 to all
  // frames with the low 8 flag bits; flags bit 2 sends the pending wait and fade.
  status_t SetControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& values,
                                 IControlPointValueSubscriber* source, uint32 flags) override;
  // Bounded additions to the virtual points, then the deltas as command 0x11 to all frames.
  status_t AddControlPointValues(const IControlPointAddressSet& addresses,
                                 IControlPointValueSet& deltas,
                                 const IControlPointValueSet* minimums,
                                 const IControlPointValueSet* maximums,
                                 IControlPointValueSubscriber* source) override;
  status_t SendControlPointValuesWithWaitFade(const IControlPointAddressSet& addresses,
                                              IControlPointValueSet& values, float waitSeconds,
                                              float fadeSeconds) override;
  // Control surfaces are served by a later build: every message is dropped. 0.
  status_t SendMessageToGateway(const korvel::MessageRef& msg,
                                IUpdateGatewaySubscriber* subscriber) override;
  // True while a set made on behalf of a client runs.
  bool IsUpdateFromLocal() const override;
  // 'scd0' as command 2 without addresses, 'scd1' as 0, 'scd2' as 1.
  void SendCommandToDSPs(uint8 target, uint32 command, const IControlPointAddressSet& addresses,
                         uint8 flags) override;

  // Hands msg to the project server's link (the session publishing "mixermonitor"), which sends
  // it to that server; -1 (dropped) when there is none.
  status_t SendMessageToAutomation(const korvel::MessageRef& msg);
  // The frame names of the OSC outputs, to addresses or further names (the gateway fills it from
  // the frames' aliases setup).
  SysexAliasTable& GetAliasTable() { return _aliases; }
  // The addresses that the 12-byte IP field at data stands for, through the aliases.
  korvel::Queue<uint32> ResolveOSCIPsFromSysex(const uint8* data) const;

  // ---- Requests
  status_t RequestControlPointValues(const korvel::String& tag,
                                     const ControlPointAddressSetRef& addresses, uint32 flags,
                                     IControlPointValueSubscriber* source) override;
  // 0 when a pending request of the tag was removed, else -1; frees a copy's record.
  status_t CancelControlPointValuesRequest(const korvel::String& tag,
                                           IControlPointValueSubscriber* source) override;
  status_t CopyControlPointValues(const ControlPointAddressSetRef& source,
                                  const ControlPointAddressSetRef& destination) override;
  // Copies end here; every other answer goes to the client that asked.
  void ControlPointValuesRequestReturned(const korvel::String& tag,
                                         const IControlPointAddressSet* addresses,
                                         const IControlPointValueSet* values) override;
  // One request message to one target; -1 when no identifier is free or it cannot be sent.
  status_t RequestControlPointValuesAux(uint8 target, const korvel::String& tag,
                                        const ControlPointAddressSetRef& addresses, uint32 flags);
  // The part of set that the virtual points answer (wait/fade blocks trimmed to their
  // non-zero rows); null when memory fails.
  ControlPointAddressSetRef ExtractVirtualSubsets(const ControlPointAddressSetRef& set) const;
  // The frames' complete answer to one request message; unknown identifiers are ignored.
  void ControlPointValuesRequestReturnedByID(uint16 requestID,
                                             const ReceivingValuesRecordRef& record);

  // ---- The filters of the virtual part of answers
  // WaitTime / FadeTime points with a virtual int32 above 0; any other virtual point.
  bool DoesAddressMatch(const ControlPointAddress& address) const;
  // The virtual value, a deck's Media value carrying its Position in "tld_rof"; null for none.
  const ControlPointValue* GetValueForAddress(const ControlPointAddress& address) const;

  // ---- Commands to the frames
  void TellFramesToStop(const IndexRangeSet& players) override;
  void TellFramesToGo(const IndexRangeSet& players) override;
  void TellFramesToMoveBy(const IndexRangeSet& players, int32 delta) override;
  void TellFramesToStopFades(bool finish) override;
  void TellFramesToClearScheduler(const IndexRangeSet& players) override;
  void TellFramesToAuditionExternals(const SysexSubcueData& data) override;
  status_t TellFrameToFormatDrive(int32 frame, int32 drive) override;
  status_t TellFrameToRepairDrive(int32 frame, int32 drive) override;
  status_t TellFrameToCopyDrive(int32 frame, int32 firstDrive, int32 secondDrive) override;
  status_t TellFrameToForceUpdateDriveStats(int32 frame) override;
  status_t TellFrameToChangeDriveMountStatus(int32 frame, bool mount) override;
  status_t TellFrameToCreateVirtualDriveFile(int32 requesterSessionID, int32 frame,
                                             int32 drive) override;
  // The drive message of frame (0 to 56): action, drive, text and (when not 0) the tag.
  status_t SendDriveActionSysex(int32 frame, int32 drive, uint8 action, const char* text,
                                uint16 tag);
  // Tells every frame which frame is the primary one (nothing when it is already).
  void SetPrimaryFrameID(uint8 frame);
  uint8 GetPrimaryFrameID() const { return _primaryFrameID; }
  // A frame's virtual drive file: 'vxr7' to the client session that asked under tag.
  void VirtualDriveFileReceived(uint16 tag, const ControlPointValue& value);

  // ---- Frames online and offline, configuration sending (SysexKZ700MixerSessionFrames.cpp)
  // Registers with the hub (type 9, or 11 with index 0x24 when serving control surfaces), asks
  // for the hub's state, drops every DSP's subscriptions and pings; -1 when a message cannot go.
  status_t AttachedToServer() override;
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  // Fake meters, the base's pulse, the ping pass with the 20 s time-out, the configuration pass.
  void Pulse(uint64 now, uint64 scheduledTime) override;
  // A configuration ping to each frame that has not confirmed its configuration, then the
  // general ping.
  void PingFrames();
  // A pong with its status values (the 16th is the frame's boot identifier; shorter pongs do
  // nothing).
  void FrameIsOnline(uint8 frame, const korvel::Queue<uint16>& status);
  void FrameWentOffline(uint8 frame);
  // A configuration pass for frame 4 s from now (moved by every call); only for known frames.
  void ScheduleSendConfig(uint8 frame);
  void CheckConfigPongReceived(uint8 frame, uint32 askedSerial, uint32 frameSerial);
  // The configuration to the pending targets (automatic: suppressed when auto-sending is off).
  void SendPendingConfigs(bool isAutoSent, const korvel::Message* extra);
  // Every active frame that has reported gets the configuration now.
  void ResendConfigToAll(bool isAutoSent, const korvel::Message* extra) override;
  // Captures the configuration of every DSP in it and uploads it as flash file 4 to target 59.
  void SaveConfigToFlash() override;
  // count random levels and dynamics of category's meters through the value road.
  void DoFakeMeters(int16 category, uint32 count);
  uint32 GetNumConfigSendRequests() const { return _numConfigSendRequests; }
  uint32 GetConfigSerial() const { return _configSerial; }
  const TargetDSPSet& GetPendingConfigTargets() const { return _pendingConfigTargets; }
  uint64 GetConfigSendTime() const { return _configSendTime; }
  const korvel::Hashtable<uint8, uint32>& GetConfigPongTable() const { return _configPongs; }
  const korvel::Hashtable<uint8, uint16>& GetBootIDTable() const { return _bootIDs; }
  // True while a flash image is captured (sysexes land in the capture buffer).
  bool IsCapturing() const { return _captureBuffer() != nullptr; }
  // The run-time clock (microseconds) and the random source of fake meters; tests give their own.
  void SetClock(uint64 (*clock)()) { _clock = clock; }
  uint64 Now() const { return _clock(); }
  void SetRandom(int (*random)()) { _random = random; }

  // ---- ISysexSender: queues one finished sysex on the gateway (0 without a gateway; -1 when
  // no buffer can be had or queued).
  status_t SendSysex(const LegacySysex& sysex) override;

  SysexKZ700MixerIOGateway* GetSysexGateway() const;
  BatchSysexSender& GetBatchSender() { return _batchSender; }
  uint32 GetNumPendingRequests() const { return _pendingRequests.GetNumItems(); }
  uint32 GetNumCopyRecords() const { return _copyRecords.GetNumItems(); }
  uint32 GetNumDriveFileRecords() const { return _driveFileRecords.GetNumItems(); }
  uint16 GetNextRequestID() const { return _nextRequestID; }
  uint16 GetNextDriveFileTag() const { return _nextDriveFileTag; }
  // For tests: the next identifier a request takes (skipping pending ones).
  void SetNextRequestID(uint16 id) { _nextRequestID = static_cast<uint16>(id & 0x3FFF); }
  void SetNextDriveFileTag(uint16 tag) { _nextDriveFileTag = tag; }
  uint16 GetOSCPort() const { return _oscPort; }

  // True for the points only mixerd itself writes.
  bool IsProtectedFromClients(const ControlPointAddress& address) const;

 private:
  class AddressFilterFace : public IAddressFilter {
   public:
    explicit AddressFilterFace(const SysexKZ700MixerSession& s) : _s(s) {}
    bool DoesAddressMatch(const ControlPointAddress& a) const override {
      return _s.DoesAddressMatch(a);
    }

   private:
    const SysexKZ700MixerSession& _s;
  };
  class ValueFilterFace : public IValueFilter {
   public:
    explicit ValueFilterFace(const SysexKZ700MixerSession& s) : _s(s) {}
    const ControlPointValue* GetValueForAddress(const ControlPointAddress& a) const override {
      return _s.GetValueForAddress(a);
    }

   private:
    const SysexKZ700MixerSession& _s;
  };

  // Sends one finished builder through the batch sender; -1 when it was not finished.
  status_t SendBuilt(LegacySysex& sysex, bool headOk);
  void SendPlayerCommand(uint8 subsystem, uint8 command, const IndexRangeSet& players,
                         const uint8* prefix, uint32 prefixLength);
  // The multitrack command a request tag carries, to unit.
  void SendTapeloomTagCommand(uint8 unit, const korvel::String& tag);
  void HandleCopyAnswer(const korvel::String& tag, const IControlPointAddressSet* addresses,
                        const IControlPointValueSet* values);
  // The writes a client may make: false when nothing had to be dropped (use the given sets),
  // true when retAddresses / retValues hold what is left.
  bool DropProtectedWrites(const IControlPointAddressSet& addresses,
                           const IControlPointValueSet& values, ListAddressSet& retAddresses,
                           ListValueSet& retValues) const;
  status_t SetControlPointValuesAux2(const IControlPointAddressSet& addresses,
                                     IControlPointValueSet& values, bool fromClient, uint32 flags);
  // The next free request identifier, or -1 when all are pending.
  int32 TakeRequestID();

  BatchSysexSender _batchSender;
  korvel::Hashtable<uint16, PendingControlPointRequestRef> _pendingRequests;
  uint16 _nextRequestID;
  uint8 _primaryFrameID;
  korvel::Hashtable<uint32, CopyValuesRecord> _copyRecords;
  uint32 _nextCopyID;
  int32 _localSetDepth;
  korvel::Hashtable<uint16, CreateDriveFileRecord> _driveFileRecords;
  uint16 _nextDriveFileTag;
  mutable ControlPointValue _deckScratch;
  uint16 _projectServerPort;
  uint16 _mixerServerPort;
  int32 _fakeModules;
  uint16 _oscPort;
  uint32 _numConfigSendRequests;
  korvel::Hashtable<uint8, uint16> _bootIDs;
  uint64 _nextPingTime;
  uint64 _configSendTime;
  TargetDSPSet _pendingConfigTargets;
  uint32 _configSerial;
  korvel::Hashtable<uint8, uint32> _configPongs;
  uint64 _nextFakeMeterTime;
  uint8 _configStatusByte;
  korvel::ByteBufferRef _captureBuffer;
  uint64 (*_clock)();
  int (*_random)();
  ListValueSet _fakeLevels;
  ListValueSet _fakeDynamics;
  SysexAliasTable _aliases;
  AddressFilterFace _addressFilter;
  ValueFilterFace _valueFilter;
};

}  // namespace vexo

#endif
