/*
 * Runs a mixer session: it takes commands from other sessions, passes them on to the hardware
 * frames and publishes its own state as virtual control points. MessageReceivedFromSession sorts
 * the commands and HandleFrameCommand carries out the larger group. A new configuration goes
 * through TakeOnConfiguration, which empties the old state, generates the mappings, publishes them
 * and then sends the configuration on. Script updates and an extra configuration message wait in
 * members until their batch ends or the next configuration is sent. Pulse drives the base session,
 * the scheduler and the server meters.
 */
#include "app/mixerd/KZ700MixerSession.h"

#include <stdlib.h>

#include "app/controlpoints/KZTokens.h"
#include "app/controlpoints/SingleAddressSet.h"
#include "app/controlpoints/SingleValueSet.h"
#include "app/gateways/TableAddressSet.h"
#include "app/gateways/TableValueSet.h"
#include "app/mixerd/OSCUDPSession.h"
#include "korvel/reflector/SharedFilterSessionFactory.h"
#include "korvel/system/KorvelAlloc.h"
#include "korvel/system/Log.h"
#include "korvel/system/SharedUsageLimitProxyMemoryAllocator.h"
#include "korvel/system/Time.h"
#include "korvel/util/NetworkUtilityFunctions.h"

namespace vexo {

const char* const kRescanSCSIRefusedLogLine =
    "Sorry, Rescan SCSI is deprecated!  Use Mount/Unmount drives, instead\n";
// Used directly as a format string, with one int argument for the script index, so the single %i
// has to stay.
const char* const kScriptsUnavailableLogLine =
    "Script %i cannot run: scripts are not available in this mixerd\n";

namespace {

// One second, in the microseconds that the pulse times use.
constexpr uint64 kMeterIntervalMicros = 1000000;
constexpr uint64 kNever = ~static_cast<uint64>(0);

const char* const kFieldIsAutoSent = "isautosent";
const char* const kFieldJunk = "junk";
const char* const kFieldPlayer = "clplayerid";
const char* const kFieldPlayerRanges = "irs";
const char* const kFieldDelta = "delta";
const char* const kFieldFrame = "frameid";
const char* const kFieldDrive = "driveid";
const char* const kFieldExternals = "ssd";

// A path with a space is put in double quotes so that it reads as one word; a path without one
// comes back unchanged.
korvel::String QuotedWhenBlank(const korvel::String& path) {
  if (strchr(path.Cstr(), ' ') == nullptr) return path;
  korvel::String quoted("\"");
  quoted += path;
  quoted += "\"";
  return quoted;
}

uint64 Earliest(uint64 a, uint64 b) { return (a < b) ? a : b; }

}  // namespace

// A next meter time of 0 makes the first Pulse publish the meters at once. The script slot count
// starts at 0, so a first configuration with scripts counts as a change.
KZ700MixerSession::KZ700MixerSession(const korvel::String& sharedMemoryKey,
                                     const korvel::String& executablePath, ISysexSender& sender,
                                     uint32 options)
    : MixerSession(sharedMemoryKey, options),
      KZ700ConfigGenerator(sender),
      _nextMeterTime(0),
      _executablePath(QuotedWhenBlank(executablePath)),
      _numScriptSlots(0),
      _networkCardAddress(0),
      _networkCardNetmask(0),
      _meterBasePort(kUDPBroadcastMeteringBasePort),
      _meterPort(0) {}

KZ700MixerSession::~KZ700MixerSession() = default;

// Creates an empty configuration before the base class attaches, so the member is set by the time
// base code runs. If the message cannot be had, the base class is not attached at all.
status_t KZ700MixerSession::AttachedToServer() {
  _currentConfiguration = korvel::GetMessageFromPool(MIXER_COMMAND_CONFIGURE);
  if (!_currentConfiguration()) return korvel::B_ERROR;
  return MixerSession::AttachedToServer();
}

IndexRangeSet KZ700MixerSession::GetPlayerSet(const korvel::Message& msg) {
  IndexRangeSet players;
  int32 player = 0;
  // A single id takes precedence: with id 5 the result is the range 5-5 and a range field in the
  // same message is not read.
  if (msg.FindInt32(kFieldPlayer, player) == korvel::B_NO_ERROR) {
    (void)players.AddRange(IndexRange(static_cast<int16>(player), static_cast<int16>(player)));
  } else if (players.SetFromArchive(kFieldPlayerRanges, msg) != korvel::B_NO_ERROR) {
    // Clears whatever a failed read may have left, so the caller gets an empty set and not part of
    // one.
    players.Clear();
  }
  return players;
}

void KZ700MixerSession::MessageReceivedFromSession(korvel::AbstractReflectSession& from,
                                                   const korvel::MessageRef& msg, void* userData) {
  if (!msg()) return;
  switch (msg()->what) {
    // Keep this list in step with the switch in HandleFrameCommand. A command missing here goes to
    // the base class, and one listed here without a case there is dropped by its empty default.
    case MIXER_COMMAND_CONFIGURE:
    case MIXER_COMMAND_STOP_PLAYERS:
    case MIXER_COMMAND_GO_PLAYERS:
    case MIXER_COMMAND_REGENERATE_LABELS:
    case MIXER_COMMAND_MOVE_PLAYERS:
    case MIXER_COMMAND_CANCEL_FADES:
    case MIXER_COMMAND_FINISH_FADES:
    case MIXER_COMMAND_CLEAR_SCHEDULER:
    case MIXER_COMMAND_CONFIG_EXTRA:
    case MIXER_COMMAND_AUDITION_EXTERNALS:
    case MIXER_COMMAND_FORMAT_DRIVE:
    case MIXER_COMMAND_RESCAN_SCSI:
    case MIXER_COMMAND_COPY_DRIVE:
    case MIXER_COMMAND_SAVE_TO_FLASH:
    case MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD:
    case MIXER_COMMAND_CREATE_VIRTUAL_DRIVE_FILE:
    case MIXER_COMMAND_UPDATE_DRIVE_STATS:
    case MIXER_COMMAND_MOUNT_DRIVES:
    case MIXER_COMMAND_UNMOUNT_DRIVES:
    case MIXER_COMMAND_REPAIR_DRIVE:
      HandleFrameCommand(from, msg);
      return;
    case MIXER_COMMAND_EVICT_CLIENTS:
      EvictDisallowedClients();
      return;
    case MIXER_COMMAND_RESEND_OSC_STATE:
      // The cast gives null if there is no OSC session or it is of another class, and the request
      // is then ignored.
      if (OSCUDPSession* osc = dynamic_cast<OSCUDPSession*>(GetOSCUDPSession())) {
        // Without an "ip" field the -1 is passed on as 0xFFFFFFFF, and without a "port" field the
        // port is 0.
        int32 ip = -1;
        int16 port = 0;
        (void)msg()->FindInt32("ip", ip);
        (void)msg()->FindInt16("port", port);
        osc->ResendOSCState(static_cast<uint32>(ip), static_cast<uint16>(port));
      }
      return;
    default:
      MixerSession::MessageReceivedFromSession(from, msg, userData);
  }
}

void KZ700MixerSession::EvictDisallowedClients() {
  // The name of the access list is built from the session name, so an unnamed session has no list
  // to check against and nobody is turned out.
  if (GetName().IsEmpty()) return;
  const korvel::String area = GetName() + "_allowedips";
  // Sessions are collected first and ended after the loop, which keeps the walk over the session
  // table apart from any change that ending a session brings.
  korvel::Queue<korvel::AbstractReflectSessionRef> refused;
  for (auto it = GetSessions(); it.HasData();) {
    const korvel::AbstractReflectSessionRef* s = it.GetNextValue();
    (void)it.GetNextKey();
    // Only the sessions accepted on a listening port; a host name that is no address stays.
    if (s == nullptr || !s->IsValid() || (*s)->GetPort() == 0) continue;
    // The result is 0 for a host name that is not a numeric address, and the test below lets such
    // sessions stay.
    const uint32 ip = korvel::Inet_AtoN((*s)->GetHostName().Cstr());
    if (ip != 0 && !korvel::SharedFilterSessionFactory::IsAccessAllowedForIP(area, ip, true, true)) {
      (void)refused.AddTail(*s);
    }
  }
  for (uint32 i = 0; i < refused.GetNumItems(); i++) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Ending the session of %s: no longer allowed\n",
                    refused[i]->GetHostName().Cstr());
    refused[i]->EndSession();
  }
  // OSC over UDP has no connections: its subscribers from outside the list go instead.
  if (OSCUDPSession* osc = dynamic_cast<OSCUDPSession*>(GetOSCUDPSession())) {
    osc->DropDisallowedSubscribers();
  }
}

// Reads the frame and drive once for the whole switch. The two flags are needed because a missing
// field leaves 0, which is also a valid frame number; a command without a field it needs is
// dropped without a reply.
void KZ700MixerSession::HandleFrameCommand(korvel::AbstractReflectSession& from,
                                           const korvel::MessageRef& ref) {
  const korvel::Message& msg = *ref();
  int32 frame = 0, drive = 0, other = 0;
  const bool hasFrame = (msg.FindInt32(kFieldFrame, frame) == korvel::B_NO_ERROR);
  const bool hasDrive = (msg.FindInt32(kFieldDrive, drive) == korvel::B_NO_ERROR);
  switch (msg.what) {
    case MIXER_COMMAND_CONFIGURE:
      TakeOnConfiguration(ref);
      break;
    case MIXER_COMMAND_STOP_PLAYERS:
      TellFramesToStop(GetPlayerSet(msg));
      break;
    case MIXER_COMMAND_GO_PLAYERS:
      TellFramesToGo(GetPlayerSet(msg));
      break;
    case MIXER_COMMAND_REGENERATE_LABELS:
      RegenerateDefaultMixerLabels();
      break;
    case MIXER_COMMAND_MOVE_PLAYERS:
      // A missing or zero delta moves nothing, so no message is sent for it.
      if (msg.FindInt32(kFieldDelta, other) == korvel::B_NO_ERROR && other != 0) {
        TellFramesToMoveBy(GetPlayerSet(msg), other);
      }
      break;
    case MIXER_COMMAND_CANCEL_FADES:
      TellFramesToStopFades(false);
      break;
    case MIXER_COMMAND_FINISH_FADES:
      TellFramesToStopFades(true);
      break;
    case MIXER_COMMAND_CLEAR_SCHEDULER:
      TellFramesToClearScheduler(GetPlayerSet(msg));
      break;
    case MIXER_COMMAND_CONFIG_EXTRA:
      // Only stored here: it goes out with the next configuration sent by SendConfigToAll. A
      // second one that arrives before then replaces the first.
      _pendingExtra = ref;
      break;
    case MIXER_COMMAND_AUDITION_EXTERNALS: {
      korvel::MessageRef archive;
      for (uint32 i = 0; msg.FindMessage(kFieldExternals, i, archive) == korvel::B_NO_ERROR; i++) {
        // Declared inside the loop so that no field of one archive carries over into the next. An
        // archive that cannot be read is skipped and the rest are still sent.
        SysexSubcueData data;
        if (archive() && data.SetFromArchive(*archive()) == korvel::B_NO_ERROR) {
          TellFramesToAuditionExternals(data);
        }
      }
      break;
    }
    case MIXER_COMMAND_FORMAT_DRIVE:
      if (hasFrame && hasDrive) (void)TellFrameToFormatDrive(frame, drive);
      break;
    case MIXER_COMMAND_RESCAN_SCSI:
      // Nothing is rescanned; the command just leaves a line in the log.
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "%s", kRescanSCSIRefusedLogLine);
      break;
    case MIXER_COMMAND_COPY_DRIVE:
      // The drive field holds two values here. With 2 and 5, drive is 2 and other is 5, and if the
      // second is missing nothing is copied.
      if (hasFrame && hasDrive && msg.FindInt32(kFieldDrive, 1, other) == korvel::B_NO_ERROR) {
        (void)TellFrameToCopyDrive(frame, drive, other);
      }
      break;
    case MIXER_COMMAND_SAVE_TO_FLASH:
      SaveConfigToFlash();
      break;
    case MIXER_COMMAND_PREPARE_FIRMWARE_UPLOAD:
      PrepareForFirmwareUpload();
      break;
    case MIXER_COMMAND_CREATE_VIRTUAL_DRIVE_FILE:
      if (hasFrame) {
        // The session id is text, so it is turned into a number that names the requester to the
        // frame.
        const int32 requester = static_cast<int32>(atol(from.GetSessionIDString()));
        // One request goes out per drive value, so 0 and 3 give two. No check of hasDrive is
        // needed, as the loop does not run without values.
        for (uint32 i = 0; msg.FindInt32(kFieldDrive, i, other) == korvel::B_NO_ERROR; i++) {
          (void)TellFrameToCreateVirtualDriveFile(requester, frame, other);
        }
      }
      break;
    case MIXER_COMMAND_UPDATE_DRIVE_STATS:
      if (hasFrame) (void)TellFrameToForceUpdateDriveStats(frame);
      break;
    case MIXER_COMMAND_MOUNT_DRIVES:
      // Mounting and unmounting apply to the frame as a whole; a drive field in the message has no
      // effect.
      if (hasFrame) (void)TellFrameToChangeDriveMountStatus(frame, true);
      break;
    case MIXER_COMMAND_UNMOUNT_DRIVES:
      if (hasFrame) (void)TellFrameToChangeDriveMountStatus(frame, false);
      break;
    case MIXER_COMMAND_REPAIR_DRIVE:
      if (hasFrame && hasDrive) (void)TellFrameToRepairDrive(frame, drive);
      break;
    default:
      break;
  }
}

// The reference may be empty: generation returns an empty one if a required count is missing, and
// PrepareForFirmwareUpload passes one to withdraw the published configuration.
void KZ700MixerSession::PublishConfig(const ConfigRef& cfg) {
  ControlPointValue value;
  value.SetConfig(cfg);
  SetVirtualControlPoint(ControlPointAddress(kz::System, kz::Config), value, true);
}

void KZ700MixerSession::TakeOnConfiguration(const korvel::MessageRef& msg) {
  // Keeps a reference and not a copy, so the removal of the auto-sent flag below also takes it out
  // of the stored configuration. The flag is read first because it is still needed for sending.
  _currentConfiguration = msg;
  bool isAutoSent = false;
  (void)msg()->FindBool(kFieldIsAutoSent, isAutoSent);
  (void)msg()->RemoveName(kFieldIsAutoSent);

  // The generator adds to these maps by reference. Without clearing them, entries for frames and
  // units of the previous configuration would remain beside the new ones.
  GetAffinityMap().Clear();
  GetUnitMap().Clear();
  ResetScriptEngine();
  _networkCardAddress = 0;
  _networkCardNetmask = 0;
  (void)GetBusOutputWaitFadeArray().SetSize(0, 0);
  (void)GetInputAuxWaitFadeArray().SetSize(0, 0);

  VirtualValueTable virtuals;
  uint32 numBuses = 0, numOutputs = 0, numInputs = 0, numAuxes = 0, numScripts = 0;
  // There is no early return for an empty result: it is published like any other, and the
  // remaining steps still run.
  const ConfigRef cfg =
      GetMixerConfig(*msg(), GetAffinityMap(), GetUnitMap(), virtuals, numBuses, numOutputs,
                     numInputs, numAuxes, numScripts, _networkCardAddress, _networkCardNetmask);
  PublishConfig(cfg);
  // Has to come after the generator, which writes both fields; clearing them earlier would be
  // undone.
  if (IsPureVirtualKZ()) {
    _networkCardAddress = 0;
    _networkCardNetmask = 0;
  }
  {
    // Both sets look at the same table, which pairs addresses with values by position. The inner
    // block ends them before the table itself goes away.
    TableAddressSet<ControlPointValue> addresses(&virtuals);
    TableValueSet values(&virtuals);
    SetVirtualControlPoints(addresses, values, true);
  }
  (void)GetBusOutputWaitFadeArray().SetSize(numBuses, numOutputs);
  (void)GetInputAuxWaitFadeArray().SetSize(numInputs, numAuxes);
  // Another reset beyond the one above, needed only if the number of slots changes, such as from 0
  // to 32 with the first configuration.
  if (numScripts != _numScriptSlots) {
    _numScriptSlots = numScripts;
    ResetScriptEngine();
  }
  ResetFakeTapeloomDecks();
  // Sent after the maps, virtual values and array sizes are in place. Labels and subscriptions
  // follow, so they are renewed against the new state.
  SendConfigToAll(isAutoSent);
  RegenerateDefaultMixerLabels();
  (void)ResubscribeAllSubscriptions();
}

void KZ700MixerSession::SendConfigToAll(bool isAutoSent) {
  // The local reference keeps the message alive while its raw pointer is in use. The member is
  // emptied before sending, so the extra goes out with one configuration and not again; with none
  // waiting, the pointer is null.
  const korvel::MessageRef extra = _pendingExtra;
  _pendingExtra.Reset();
  ResendConfigToAll(isAutoSent, extra());
}

void KZ700MixerSession::PrepareForFirmwareUpload() {
  // A configuration without fields is already switched off, so repeating the command does nothing.
  if (!_currentConfiguration() || !_currentConfiguration()->HasNames()) return;
  // Starts a new message instead of emptying the old one, which leaves other holders of the old
  // reference undisturbed.
  _currentConfiguration = korvel::GetMessageFromPool(MIXER_COMMAND_CONFIGURE);
  if (!_currentConfiguration()) return;
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "Disabling all audio processing in preparation for firmware upload!\n");
  (void)_currentConfiguration()->AddBool(kFieldJunk, true);
  // The message carries the marker field just for this send. Once it is removed the stored
  // configuration has no names again, which is what the check at the top looks for. The null means
  // that a waiting extra is kept for the next real configuration.
  ResendConfigToAll(false, nullptr);
  (void)_currentConfiguration()->RemoveName(kFieldJunk);
  PublishConfig(ConfigRef());
  ResetFakeTapeloomDecks();
}

// The waiting answers are all the script state held here, so answers meant for the previous
// configuration are dropped.
void KZ700MixerSession::ResetScriptEngine() { _pendingScriptUpdates.Clear(); }

void KZ700MixerSession::HandleScriptUpdate(const ControlPointAddress& address,
                                           const ControlPointValue& value) {
  if (address.GetSlot(1) != kz::Status || value.GetType() != CPV_TYPE_INT32) return;
  const int32 status = value.GetInt32();
  // Only 1 and 2 are answered. The 0 queued as the answer does not pass this test, so publishing
  // it cannot set off another round.
  if (status != 1 && status != 2) return;
  // The answer is stored under the address of the request, so several requests for one script in a
  // batch end in a single update.
  korvel::LogTime(korvel::LOG_LEVEL_WARNING, kScriptsUnavailableLogLine,
                  static_cast<int>(address.GetSlot(2)));
  (void)_pendingScriptUpdates.Put(address, MakeInt32Value(0));
}

void KZ700MixerSession::EndHandleScriptUpdateBatch() {
  if (_pendingScriptUpdates.IsEmpty()) return;
  korvel::Hashtable<ControlPointAddress, ControlPointValue> updates;
  // Moves the entries to a local table first. An update raised while these are published then
  // lands in the emptied member and not in the table being walked.
  updates.SwapContents(_pendingScriptUpdates);
  TableAddressSet<ControlPointValue> addresses(&updates);
  TableValueSet values(&updates);
  SetVirtualControlPoints(addresses, values, true);
}

void KZ700MixerSession::BeginGatewayOperationBatch(const korvel::String& name) {
  MixerSession::BeginGatewayOperationBatch(name);
  BeginSchedulerOperationBatch();
}

status_t KZ700MixerSession::EndGatewayOperationBatch() {
  EndSchedulerOperationBatch();
  return korvel::B_NO_ERROR;
}

// The subscriber is not used: the subscription is made for the addresses alone, and removal works
// the same way.
status_t KZ700MixerSession::AddMixerSubscription(const IControlPointAddressSet& addresses,
                                                 IControlPointValueSubscriber*) {
  return AddDSPSubscription(addresses);
}

status_t KZ700MixerSession::RemoveMixerSubscription(const IControlPointAddressSet& addresses,
                                                    IControlPointValueSubscriber*) {
  return RemoveDSPSubscription(addresses);
}

status_t KZ700MixerSession::RemoveAllMixerSubscriptions(IControlPointValueSubscriber* subscriber) {
  // Subscriptions are not recorded per subscriber, so just the request to drop them all, made with
  // null, can be met; any other gets an error.
  return (subscriber == nullptr) ? RemoveAllDSPSubscriptions() : korvel::B_ERROR;
}

void KZ700MixerSession::ClearCachedValues(const IControlPointAddressSet& addresses) {
  GetClientGateway().ClearCachedValues(addresses);
}

void KZ700MixerSession::ControlPointsChangedLocally(const IControlPointAddressSet& addresses,
                                                    const IControlPointValueSet& values) {
  // Feeds a local change through the base class as if it had come in from a gateway. The explicit
  // class names bypass overrides, and begin and end must stay paired around the update.
  MixerSession::BeginGatewayMessageReceivedBatch();
  MixerSession::ControlPointsUpdated(addresses, values);
  MixerSession::EndGatewayMessageReceivedBatch();
}

// Recalls a cue by writing its id to the active cue address of the player, through the client
// gateway. The cast keeps the bits, so an id of 0xFFFFFFFF is sent as -1.
void KZ700MixerSession::RecallCue(int16 player, uint32 cueID) {
  SingleAddressSet address(
      ControlPointAddress(kz::Automation, kz::Active, kz::Cue, kz::ID, player));
  SingleValueSet value(MakeInt32Value(static_cast<int32>(cueID)));
  (void)GetClientGateway().SetControlPointValues(address, value, nullptr, 0);
}

// Works like RecallCue, with the Subcue token in the address, so the two values are kept apart for
// the same player.
void KZ700MixerSession::RecallSubcue(int16 player, uint32 subcueID) {
  SingleAddressSet address(
      ControlPointAddress(kz::Automation, kz::Active, kz::Subcue, kz::ID, player));
  SingleValueSet value(MakeInt32Value(static_cast<int32>(subcueID)));
  (void)GetClientGateway().SetControlPointValues(address, value, nullptr, 0);
}

// Both base classes have a schedule of their own, so the earliest of the three times is returned;
// leaving one out would make its work run late.
uint64 KZ700MixerSession::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 base = MixerSession::GetPulseTime(now, prevResult);
  const uint64 scheduler = KZ700SubscriptionScheduler::GetPulseTime(now, prevResult);
  return Earliest(Earliest(base, scheduler), _nextMeterTime);
}

void KZ700MixerSession::Pulse(uint64 now, uint64 scheduledTime) {
  MixerSession::Pulse(now, scheduledTime);
  KZ700SubscriptionScheduler::Pulse(now, scheduledTime);
  if (now >= _nextMeterTime) {
    PublishServerMeters();
    // Counts from now and not from the time that was due, so a late pulse does not cause several
    // in a row. A pulse at 5300000 sets the next for 6300000.
    _nextMeterTime = now + kMeterIntervalMicros;
  }
}

void KZ700MixerSession::PublishServerMeters() {
  const float cpu = _cpuLoadMeter.GetCPULoad();
  float memory = 0.0f;
  // This reference is held for the whole method because the cast below yields a plain pointer into
  // the same object.
  const korvel::MemoryAllocatorRef allocator = korvel::GetCPlusPlusGlobalMemoryAllocator();
  const korvel::SharedUsageLimitProxyMemoryAllocator* shared =
      dynamic_cast<const korvel::SharedUsageLimitProxyMemoryAllocator*>(allocator());
  const uint32 maxBytes = shared ? shared->GetMaxNumBytes() : 0;
  // Without a shared allocator or a real limit there is nothing to measure against, so the memory
  // meter stays at 0. This also rules out a division by zero.
  if (shared != nullptr && maxBytes != 0 && maxBytes != korvel::KORVEL_NO_MEMORY_LIMIT) {
    const uint32 n = shared->GetNumCounters();
    // Asks for at least one element, so that zero counters do not lead to a request for zero
    // bytes, whose null result would look like a lack of memory.
    uint32* counts = static_cast<uint32*>(korvel::TryMalloc(sizeof(uint32) * (n ? n : 1)));
    if (counts == nullptr) {
      korvel::LogTime(korvel::LOG_LEVEL_CRITICAL, "ERROR--OUT OF MEMORY!  (%s:%i)\n",
                      "KZ700MixerSession", __LINE__);
    } else {
      if (shared->GetCurrentMemoryUsage(counts) == korvel::B_NO_ERROR) {
        // Summed in 64 bits because several 32-bit counters together can pass the 32-bit range.
        // Counters of 100 and 50 million against a limit of 600 million give 0.25.
        uint64 total = 0;
        for (uint32 i = 0; i < n; i++) total += counts[i];
        memory = static_cast<float>(static_cast<double>(total) / maxBytes);
      }
      korvel::TryFree(counts);
    }
  }
  ControlPointValueTable meters;
  (void)meters.Put(ControlPointAddress(kz::Server, kz::Memory), MakeFloatValue(memory));
  // A negative load is not published, so that round carries the memory meter alone.
  if (cpu >= 0.0f) (void)meters.Put(ControlPointAddress(kz::Server, kz::DSP), MakeFloatValue(cpu));
  TableAddressSet<ControlPointValue> addresses(&meters);
  TableValueSet values(&meters);
  SetVirtualControlPoints(addresses, values, true);
}

}  // namespace vexo
