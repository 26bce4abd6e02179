// KZ700MixerSession.h: the part of mixerd's frame session that does not depend on how the frames
// are spoken to. It is the mixer session of the server (every client gateway chain ends in it),
// it turns the console's hardware configuration into the mixer configuration mapping (its base
// KZ700ConfigGenerator), and it places subscriptions and holds the virtual control points (its
// base KZ700SubscriptionScheduler). It dispatches the commands that clients address to mixerd
// itself (the codes below), takes on new configurations, makes the default labels, recalls cues
// and subcues for the simulated decks and publishes the server meters every second.
//
// Everything that reaches the frames is a pure operation, implemented by SysexKZ700MixerSession.
// Never hold the session in a Ref of its own class (it has two counted bases).
//
// One thread, the server loop's; nothing is locked.
#ifndef VEXO_MIXERD_KZ700MIXERSESSION_H
#define VEXO_MIXERD_KZ700MIXERSESSION_H

#include "app/controlpoints/IndexRange.h"
#include "app/db/SysexSubcueData.h"
#include "app/kz700/KZ700SubscriptionScheduler.h"
#include "app/mixerd/KZ700ConfigGenerator.h"
#include "app/mixerd/MixerSession.h"
#include "korvel/system/CPULoadMeter.h"

namespace vexo {

// The commands mixerd's frame session serves (the client session passes them on).
constexpr uint32 MIXER_COMMAND_CONFIGURE = korvel::FourCC("vxt5");
constexpr uint32 MIXER_COMMAND_STOP_PLAYERS = korvel::FourCC("vxt8");
constexpr uint32 MIXER_COMMAND_GO_PLAYERS = korvel::FourCC("vxt9");
constexpr uint32 MIXER_COMMAND_REGENERATE_LABELS = korvel::FourCC("vxt:");
constexpr uint32 MIXER_COMMAND_MOVE_PLAYERS = korvel::FourCC("vxt?");
constexpr uint32 MIXER_COMMAND_CANCEL_FADES = korvel::FourCC("vxt@");
constexpr uint32 MIXER_COMMAND_FINISH_FADES = korvel::FourCC("vxtA");
constexpr uint32 MIXER_COMMAND_CLEAR_SCHEDULER = korvel::FourCC("vxtB");
constexpr uint32 MIXER_COMMAND_CONFIG_EXTRA = korvel::FourCC("vxtD");
constexpr uint32 MIXER_COMMAND_AUDITION_EXTERNALS = korvel::FourCC("vxtG");
constexpr uint32 MIXER_COMMAND_FORMAT_DRIVE = korvel::FourCC("vxtH");
constexpr uint32 MIXER_COMMAND_RESCAN_SCSI = korvel::FourCC("vxtI");
constexpr uint32 MIXER_COMMAND_COPY_DRIVE = korvel::FourCC("vxtJ");
constexpr uint32 MIXER_COMMAND_SAVE_TO_FLASH = korvel::FourCC("vxtK");
constexpr uint32 MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD = korvel::FourCC("vxtL");
constexpr uint32 MIXER_COMMAND_CREATE_VIRTUAL_DRIVE_FILE = korvel::FourCC("vxtN");
constexpr uint32 MIXER_COMMAND_UPDATE_DRIVE_STATS = korvel::FourCC("vxtP");
constexpr uint32 MIXER_COMMAND_MOUNT_DRIVES = korvel::FourCC("vxtQ");
constexpr uint32 MIXER_COMMAND_UNMOUNT_DRIVES = korvel::FourCC("vxtR");
constexpr uint32 MIXER_COMMAND_REPAIR_DRIVE = korvel::FourCC("vxtS");
// Ends the clients that the allow-list no longer admits; resends the OSC state.
constexpr uint32 MIXER_COMMAND_EVICT_CLIENTS = korvel::FourCC("vxtT");
constexpr uint32 MIXER_COMMAND_RESEND_OSC_STATE = korvel::FourCC("vxtU");
// The reply that carries a virtual drive file to the client that asked for it.
constexpr uint32 MIXER_REPLY_VIRTUAL_DRIVE_FILE = korvel::FourCC("vxr7");

// The refusal line of 'vxtI'.
extern const char* const kRescanSCSIRefusedLogLine;
// The line a script start logs while the script engine is not built in.
extern const char* const kScriptsUnavailableLogLine;

// The most labels of one numbered category (buses, VGroups, EQ bands of a channel).
constexpr int32 kMaxLabelCount = 16384;

class KZ700MixerSession : public MixerSession,
                          public KZ700ConfigGenerator,
                          public KZ700SubscriptionScheduler {
 public:
  using LabelTable = korvel::Hashtable<ControlPointAddress, ControlPointValue>;

  // sharedMemoryKey: the simulator's shared area name; executablePath: where scripts start
  // from (wrapped in double quotes when it holds a blank); sender: the frame session's batch
  // sender, through which the configuration generator writes; options: the option word.
  KZ700MixerSession(const korvel::String& sharedMemoryKey, const korvel::String& executablePath,
                    ISysexSender& sender, uint32 options);
  ~KZ700MixerSession() override;

  // ---- The frame operations (player sets may be empty: every player).
  virtual void TellFramesToStop(const IndexRangeSet& players) = 0;
  virtual void TellFramesToGo(const IndexRangeSet& players) = 0;
  virtual void TellFramesToMoveBy(const IndexRangeSet& players, int32 delta) = 0;
  virtual void TellFramesToStopFades(bool finish) = 0;
  virtual void TellFramesToClearScheduler(const IndexRangeSet& players) = 0;
  virtual void TellFramesToAuditionExternals(const SysexSubcueData& data) = 0;
  // The drive operations: -1 for a frame outside 0 to 56 or a message that cannot be built.
  virtual status_t TellFrameToFormatDrive(int32 frame, int32 drive) = 0;
  virtual status_t TellFrameToRepairDrive(int32 frame, int32 drive) = 0;
  virtual status_t TellFrameToCopyDrive(int32 frame, int32 firstDrive, int32 secondDrive) = 0;
  virtual status_t TellFrameToForceUpdateDriveStats(int32 frame) = 0;
  virtual status_t TellFrameToChangeDriveMountStatus(int32 frame, bool mount) = 0;
  virtual status_t TellFrameToCreateVirtualDriveFile(int32 requesterSessionID, int32 frame,
                                                     int32 drive) = 0;
  virtual status_t SendControlPointValuesWithWaitFade(const IControlPointAddressSet& addresses,
                                                      IControlPointValueSet& values,
                                                      float waitSeconds, float fadeSeconds) = 0;
  // Configures every online frame with the current configuration; extra (may be null) is the
  // pending 'vxtD' message.
  virtual void ResendConfigToAll(bool isAutoSent, const korvel::Message* extra) = 0;
  virtual void SaveConfigToFlash() = 0;
  // Hands text to the script running in slot target (16383: runs text as a script). Scripts
  // cannot run in this build: logs one level-2 line naming the target and returns -1.
  status_t SendPythonCommandMessage(uint16 target, const korvel::String& text);

  // ---- Session
  // The current configuration becomes an empty 'vxt5'; -1 when none can be had.
  status_t AttachedToServer() override;
  // The commands of the table in KZ700MixerSession.cpp; the rest goes to the mixer session.
  void MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                  const korvel::MessageRef& msg, void* userData) override;
  const char* GetTypeName() const override { return "KZ700MixerSession"; }

  // ---- Gateway operations passed to the scheduler
  void BeginGatewayOperationBatch(const korvel::String& name) override;
  status_t EndGatewayOperationBatch() override;
  status_t AddMixerSubscription(const IControlPointAddressSet& addresses,
                                IControlPointValueSubscriber* subscriber) override;
  status_t RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                   IControlPointValueSubscriber* subscriber) override;
  // Only every subscription at once (a null subscriber); -1 for a particular one.
  status_t RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) override;

  // ---- UDP meter broadcast
  // A metering session on the server for sourceAddress, on the meter base port plus the low ten
  // bits of the address (base 0: a port the system chooses), and the socket object that keeps
  // it. Empty (logged) when the session is not attached or the socket or session cannot be had.
  BroadcastUDPSocketObjectRef CreateUDPSocketObject(UDPBroadcastUpdateGateway* gateway,
                                                    uint32 sourceAddress) override;
  void SetMeterBasePort(uint16 port) { _meterBasePort = port; }
  uint16 GetMeterBasePort() const { return _meterBasePort; }
  // The UDP port of the last metering socket opened (0 before the first).
  uint16 GetMeterPort() const { return _meterPort; }

  // ---- Pulses: the scheduler's and the server meters every second (the first pulse at once).
  uint64 GetPulseTime(uint64 now, uint64 prevResult) override;
  void Pulse(uint64 now, uint64 scheduledTime) override;

  // ---- The scheduler's owner side
  void ClearCachedValues(const IControlPointAddressSet& addresses) override;
  void ControlPointsChangedLocally(const IControlPointAddressSet& addresses,
                                   const IControlPointValueSet& values) override;
  // Scripts cannot run in this build: starting one (status 1 or 2) logs that and the status
  // goes back to 0 at the end of the update batch.
  void HandleScriptUpdate(const ControlPointAddress& address,
                          const ControlPointValue& value) override;
  void EndHandleScriptUpdateBatch() override;
  // (Automation, Active, Cue | Subcue, ID, player) to the ID, through the client gateway.
  void RecallCue(int16 player, uint32 cueID) override;
  void RecallSubcue(int16 player, uint32 subcueID) override;
  void InvalidateSchedulerPulseTime() override { InvalidatePulseTime(); }
  bool IsInVirtualSubcueRecall() const override { return GetRecallDepth() > 0; }

  // ---- Labels
  // Deletes the virtual labels, then sets the default labels of the current configuration.
  void RegenerateDefaultMixerLabels();
  // (category, Label, i) to "<i + 1>:<text>" for i below the int32 countField of configuration.
  void AddSimpleLabels(const korvel::Message& configuration, LabelTable& labels,
                       const char* countField, const char* text, int16 category) const;
  // Every default label of a configuration (no deletion, nothing set).
  void GatherDefaultMixerLabels(const korvel::Message& configuration, LabelTable& labels) const;

  // ---- State
  const korvel::MessageRef& GetCurrentConfiguration() const { return _currentConfiguration; }
  const korvel::MessageRef& GetPendingExtra() const { return _pendingExtra; }
  const korvel::String& GetScriptExecutablePath() const { return _executablePath; }
  uint32 GetNumScriptSlots() const { return _numScriptSlots; }
  uint32 GetNetworkCardAddress() const { return _networkCardAddress; }
  uint32 GetNetworkCardNetmask() const { return _networkCardNetmask; }
  // The stat file of the CPU meter (tests give a fixture).
  korvel::CPULoadMeter& GetCPULoadMeter() { return _cpuLoadMeter; }

  // Sets (Server, Memory) and, when the CPU load can be read, (Server, DSP), with notification.
  void PublishServerMeters();

  // 'vxtT': with a shared area, ends every session accepted on a port whose peer address the
  // area's allow-list no longer admits (a missing list admits everyone).
  void EvictDisallowedClients();

  // The player set of a command: "clplayerid", else the "irs" ranges, else empty.
  static IndexRangeSet GetPlayerSet(const korvel::Message& msg);

 protected:
  // Takes on a new hardware configuration (the message is kept, not copied).
  void TakeOnConfiguration(const korvel::MessageRef& msg);
  void PrepareForFirmwareUpload();
  // Sets (System, Config) to cfg (an empty reference included), with notification.
  void PublishConfig(const ConfigRef& cfg);
  // The scripts' reset: in this build only the pending script updates are dropped.
  void ResetScriptEngine();
  // Drops the pending extra and hands it to the configuration sending once.
  void SendConfigToAll(bool isAutoSent);

 private:
  void HandleFrameCommand(korvel::AbstractReflectSession& from, const korvel::MessageRef& msg);

  korvel::MessageRef _currentConfiguration;
  korvel::MessageRef _pendingExtra;
  uint64 _nextMeterTime;
  korvel::CPULoadMeter _cpuLoadMeter;
  korvel::String _executablePath;
  uint32 _numScriptSlots;
  uint32 _networkCardAddress;
  uint32 _networkCardNetmask;
  uint16 _meterBasePort;
  uint16 _meterPort;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> _pendingScriptUpdates;
};

}  // namespace vexo

#endif
