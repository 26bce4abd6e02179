// SysexKZ700MixerSessionFrames.cpp: which frames are present, and the configuration they hold.
// The session registers with the hub, pings every five seconds, learns from pongs which frames
// are online with which boot identifier, declares a frame offline after twenty seconds of
// silence, sends the configuration four seconds after the last frame that needs it came online
// and checks through configuration pings that each frame holds it. A flash image of the
// configuration is captured instead of sent and uploaded as one file; fake meters stand in for
// the frames' meters.
#include <cstdlib>

#include "app/controlpoints/BlockAddressSet.h"
#include "app/controlpoints/KZTokens.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "korvel/system/Log.h"

namespace vexo {

namespace {

// Hub registration and state request, configuration ping and end, general ping.
constexpr uint8 HUB_REGISTER = 0x00;
constexpr uint8 HUB_STATE_REQUEST = 0x0C;
constexpr uint8 VT4_CONFIG_PING = 0x25;
constexpr uint8 VT4_CONFIG_END = 0x26;
constexpr uint8 VT4_BEFORE_CONFIG = 0x1B;
constexpr uint8 SYS_PING = 0x21;
constexpr uint8 PRAX_CONFIG_START = 0x03;
// The batch commands of a configuration pass, compressed and plain.
constexpr uint8 kConfigBatchCompressed = 0x7D;
constexpr uint8 kConfigBatchPlain = 0x73;

// A timer set to KORVEL_TIME_NEVER loses to a scheduled one, so idle timers need no special case
// in GetPulseTime.
uint64 Earliest(uint64 a, uint64 b) { return (a < b) ? a : b; }

// Five groups of 7 bits hold 35 bits, enough for a full 32-bit value while keeping each data byte
// below 0x80. Once ok is false nothing more is written, so callers can chain several calls and
// test ok once at the end.
void PutGroups(LegacySysex& sysex, bool& ok, uint32 value) {
  uint8 groups[5];
  PutSevenBitGroups(groups, value, 5);
  ok = ok && sysex.PutData(groups, 5) == korvel::B_NO_ERROR;
}

}  // namespace

// The base class attaches first, then the hub gets the registration and the state request. Each
// step hangs on ok, so a failed registration also holds back the request and the attach fails. A
// missing gateway is not an error: its setup is skipped and the session goes on to its first ping.
status_t SysexKZ700MixerSession::AttachedToServer() {
  if (KZ700MixerSession::AttachedToServer() != korvel::B_NO_ERROR) return korvel::B_ERROR;
  const bool surfaces = (GetOptions() & MIXER_OPTION_CONTROL_SURFACES) != 0;
  const uint8 registration[3] = {static_cast<uint8>(surfaces ? 11 : 9),
                                 static_cast<uint8>(surfaces ? 0x24 : 0x00), 0x00};
  LegacySysex sysex;
  bool ok = sysex.PutHead(SYSEX_TARGET_ALL, HUBSUB, HUB_REGISTER) == korvel::B_NO_ERROR &&
            sysex.PutData(registration, sizeof(registration)) == korvel::B_NO_ERROR &&
            sysex.PutTail() == korvel::B_NO_ERROR && SendSysex(sysex) == korvel::B_NO_ERROR;
  LegacySysex request;
  ok = ok && request.PutHead(SYSEX_TARGET_ALL, HUBSUB, HUB_STATE_REQUEST) == korvel::B_NO_ERROR &&
       request.PutTail() == korvel::B_NO_ERROR && SendSysex(request) == korvel::B_NO_ERROR;
  if (!ok) return korvel::B_ERROR;
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  if (gateway != nullptr) {
    gateway->SetSession(this);
    (void)gateway->AddOutgoingSet(SYSEX_TARGET_ALL, MIXER_SYSEX_UNSUBSCRIBE_ALL, nullptr, nullptr,
                                  0, 0);
  }
  PingFrames();
  InvalidatePulseTime();
  return korvel::B_NO_ERROR;
}

// Frames whose configuration is still unconfirmed get a ping with the serial expected of them; the
// general ping then goes to all targets. Entries stay in _configPongs until
// CheckConfigPongReceived or a new schedule removes them, so the question is repeated on each
// round.
void SysexKZ700MixerSession::PingFrames() {
  for (auto it = _configPongs.GetIterator(); it.HasData();) {
    const uint8 frame = *it.GetNextKey();
    const uint32 serial = *it.GetNextValue();
    TargetDSPSet target;
    target.SetDSPTargetted(frame, true);
    LegacySysex sysex;
    bool ok = sysex.PutHead(target, VT4SUB, VT4_CONFIG_PING) == korvel::B_NO_ERROR;
    PutGroups(sysex, ok, serial);
    if (ok && sysex.PutTail() == korvel::B_NO_ERROR) (void)SendSysex(sysex);
  }
  LegacySysex ping;
  if (ping.PutHead(SYSEX_TARGET_ALL, SYSSUB, SYS_PING) == korvel::B_NO_ERROR &&
      ping.PutTail() == korvel::B_NO_ERROR) {
    (void)SendSysex(ping);
  }
}

uint64 SysexKZ700MixerSession::GetPulseTime(uint64 now, uint64 prevResult) {
  uint64 t = Earliest(KZ700MixerSession::GetPulseTime(now, prevResult),
                      Earliest(_nextPingTime, _configSendTime));
  if ((GetOptions() & MIXER_OPTION_FAKE_METERS) != 0) {
    // The meter timer is armed here rather than in Pulse, which only sets it back to 0 after a
    // round. Zero therefore means "not armed".
    if (_nextFakeMeterTime == 0) _nextFakeMeterTime = now + kFakeMeterIntervalMicros;
    t = Earliest(t, _nextFakeMeterTime);
  }
  return t;
}

void SysexKZ700MixerSession::Pulse(uint64 now, uint64 scheduledTime) {
  // The test against 0 matters: an unarmed timer would otherwise count as due, since now is never
  // below 0.
  if ((GetOptions() & MIXER_OPTION_FAKE_METERS) != 0 && _nextFakeMeterTime != 0 &&
      now >= _nextFakeMeterTime) {
    _nextFakeMeterTime = 0;
    // The batch joins the updates of the three meter groups into one gateway operation.
    BeginGatewayOperationBatch(korvel::String());
    DoFakeMeters(kz::Input, 128);
    DoFakeMeters(kz::Output, 128);
    DoFakeMeters(kz::Aux, 8);
    (void)EndGatewayOperationBatch();
  }
  KZ700MixerSession::Pulse(now, scheduledTime);
  if (now >= _nextPingTime) {
    PingFrames();
    // Counted from now, not from the scheduled time, so a late pulse does not cause a burst of
    // catch-up pings.
    _nextPingTime = now + kFramePingIntervalMicros;
    SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
    if (gateway != nullptr) {
      const uint64 checkTime = Now();
      korvel::Hashtable<uint8, uint64>& pongs = gateway->GetPongTimes();
      // Silent frames are gathered first and removed afterwards, so the table does not change
      // while it is being iterated.
      korvel::Queue<uint8> silent;
      for (auto it = pongs.GetIterator(); it.HasData();) {
        const uint8 frame = *it.GetNextKey();
        const uint64 last = *it.GetNextValue();
        // The first comparison guards the unsigned subtraction: a pong stamped later than
        // checkTime would wrap to a huge age and drop a live frame.
        if (checkTime > last && checkTime - last > kFrameOfflineMicros) (void)silent.AddTail(frame);
      }
      // The pong entry goes before FrameWentOffline is called, because that method picks a new
      // primary frame from the same table. If it picks another frame of this list, that one is
      // replaced when its own turn comes.
      for (uint32 i = 0; i < silent.GetNumItems(); i++) {
        (void)pongs.Remove(silent[i]);
        FrameWentOffline(silent[i]);
      }
    }
  }
  if (now >= _configSendTime) {
    // Cleared before sending, so a new schedule made during the pass is kept instead of being
    // overwritten.
    _configSendTime = korvel::KORVEL_TIME_NEVER;
    SendPendingConfigs(true, nullptr);
    RethinkSubscriptions();
  }
}

void SysexKZ700MixerSession::FrameIsOnline(uint8 frame, const korvel::Queue<uint16>& status) {
  // The boot identifier is item 15, so a status needs at least 16 items; shorter ones are ignored.
  if (status.GetNumItems() <= 15) return;
  // Read before the calls below change the state, since the check for "now online" compares before
  // and after.
  const bool wasActive = IsDSPActive(frame);
  const uint16 bootID = status[15];
  const uint16* known = _bootIDs.GetValue(frame);
  // An unknown or changed identifier marks a frame that has started anew, so its configuration is
  // scheduled again. The identifier must be stored before ScheduleSendConfig, which ignores frames
  // without one. If storing fails, the method returns and the next status tries again.
  if (known == nullptr || *known != bootID) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s is now using boot ID %u.\n",
                    TargetDSPSet::GetDSPName(frame).Cstr(), static_cast<unsigned>(bootID));
    (void)SetDSPActive(frame, nullptr, true);
    if (_bootIDs.Put(frame, bootID) != korvel::B_NO_ERROR) return;
    ScheduleSendConfig(frame);
  }
  (void)SetDSPActive(frame, &status, !_pendingConfigTargets.IsDSPTargetted(frame));
  if (!wasActive && IsDSPActive(frame)) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s is now online+\n",
                    TargetDSPSet::GetDSPName(frame).Cstr());
    // 127 stands for "no primary frame". The first qualifying frame to come online takes the role,
    // and later ones leave it alone.
    if (GetPrimaryFrameID() == 127 && frame < SYSEX_FIRST_TPLM) SetPrimaryFrameID(frame);
  }
}

// Drops what was pending for the frame but keeps its boot identifier, so a frame returning with
// the same one is not treated as restarted by FrameIsOnline. A new primary frame is chosen only if
// the lost one held that role.
void SysexKZ700MixerSession::FrameWentOffline(uint8 frame) {
  (void)SetDSPActive(frame, nullptr, true);
  _pendingConfigTargets.SetDSPTargetted(frame, false);
  (void)_configPongs.Remove(frame);
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "%s is now OFFLINE\n", TargetDSPSet::GetDSPName(frame).Cstr());
  if (frame != GetPrimaryFrameID()) return;
  uint8 choice = 127;
  SysexKZ700MixerIOGateway* gateway = GetSysexGateway();
  if (gateway != nullptr) {
    const korvel::Hashtable<uint8, uint64>& pongs = gateway->GetPongTimes();
    // This target wins whenever it has a pong entry, however old that is. Otherwise the frame with
    // the most recent pong is taken.
    if (pongs.ContainsKey(SYSEX_TARGET_PRAXEMU)) {
      choice = SYSEX_TARGET_PRAXEMU;
    } else {
      uint64 latest = 0;
      bool any = false;
      for (auto it = pongs.GetIterator(); it.HasData();) {
        const uint8 f = *it.GetNextKey();
        const uint64 t = *it.GetNextValue();
        // On equal times the later entry in table order wins. With no entries, choice stays 127.
        if (!any || t >= latest) {
          choice = f;
          latest = t;
          any = true;
        }
      }
    }
  }
  SetPrimaryFrameID(choice);
}

void SysexKZ700MixerSession::ScheduleSendConfig(uint8 frame) {
  if (!_bootIDs.ContainsKey(frame)) return;
  _pendingConfigTargets.SetDSPTargetted(frame, true);
  (void)_configPongs.Remove(frame);
  // Each call moves the shared deadline back, so frames that start together are served in one
  // pass: with a delay of four seconds, calls at 0 s and 3 s lead to one send at 7 s. Dropping the
  // old pong entry above stops pings about a configuration that is about to be replaced.
  _configSendTime = Now() + kConfigSendDelayMicros;
  InvalidatePulseTime();
}

void SysexKZ700MixerSession::SendPendingConfigs(bool isAutoSent, const korvel::Message* extra) {
  if (_pendingConfigTargets.GetCount() == 0) return;
  // Works on a copy, so the set of frames stays the same from the start message to the pong
  // entries. The pending set is emptied at the end even if the send was suppressed or no
  // configuration exists; such frames wait until they are scheduled again.
  const TargetDSPSet targets = _pendingConfigTargets;
  if (!_captureBuffer()) {
    LegacySysex before;
    if (before.PutHead(SYSEX_TARGET_FLASH, VT4SUB, VT4_BEFORE_CONFIG) == korvel::B_NO_ERROR &&
        before.PutByte(0x01) == korvel::B_NO_ERROR && before.PutTail() == korvel::B_NO_ERROR) {
      (void)SendSysex(before);
    }
  }
  const uint32 options = GetOptions();
  const korvel::MessageRef& configuration = GetCurrentConfiguration();
  if (isAutoSent && (options & MIXER_OPTION_AUTO_CONFIG) == 0) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Auto-send-config to %s was suppressed.\n",
                    targets.ToString().Cstr());
  } else if (configuration()) {
    _numConfigSendRequests++;
    static const uint8 kStart[7] = {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    LegacySysex start;
    if (start.PutHead(targets, PRAXSUB, PRAX_CONFIG_START) == korvel::B_NO_ERROR &&
        start.PutData(kStart, sizeof(kStart)) == korvel::B_NO_ERROR &&
        start.PutTail() == korvel::B_NO_ERROR) {
      (void)SendSysex(start);
    }
    const bool batch = (options & MIXER_OPTION_BATCH_SEND) != 0;
    if (batch) {
      // The start message has already gone out by itself; the batch takes in the configuration and
      // the end message, and is closed after both.
      _batchSender.BeginBatch(targets, ((options & MIXER_OPTION_COMPRESSION) != 0)
                                           ? kConfigBatchCompressed
                                           : kConfigBatchPlain);
    }
    ConfigureMixer(targets, *configuration(), extra,
                   !targets.IsDSPTargetted(SYSEX_TARGET_PRAXEMU), true, &_configStatusByte);
    // A new serial for each pass lets a frame's answer be matched to this pass. The end message
    // carries it, and the same number is stored below as the one expected back.
    _configSerial++;
    LegacySysex end;
    bool ok = end.PutHead(targets, VT4SUB, VT4_CONFIG_END) == korvel::B_NO_ERROR;
    PutGroups(end, ok, _configSerial);
    PutGroups(end, ok, GetNetworkCardAddress());
    ok = ok && end.PutByte(static_cast<uint8>(_configStatusByte & 0x7F)) == korvel::B_NO_ERROR;
    PutGroups(end, ok, GetNetworkCardNetmask());
    if (ok) (void)SendBuilt(end, true);
    if (batch) (void)_batchSender.EndBatch();
    for (uint32 id = 0; id <= 127; id++) {
      if (targets.IsDSPTargetted(static_cast<uint8>(id))) {
        (void)_configPongs.Put(static_cast<uint8>(id), _configSerial);
      }
    }
    // Makes the next pulse ping at once, so the frames are asked about the new serial without
    // waiting out the ping interval.
    _nextPingTime = 0;
    InvalidatePulseTime();
  }
  _pendingConfigTargets = TargetDSPSet();
}

void SysexKZ700MixerSession::CheckConfigPongReceived(uint8 frame, uint32 askedSerial,
                                                     uint32 frameSerial) {
  // Answers to a ping from an earlier pass are ignored: if the serial has moved from 7 to 8, a
  // reply to 7 says nothing about the current configuration.
  if (askedSerial != _configSerial) return;
  const uint32* stored = _configPongs.GetValue(frame);
  // No entry means the frame has already confirmed or has been scheduled again, so a repeated
  // answer has no effect.
  if (stored == nullptr) return;
  if (*stored == frameSerial) {
    (void)_configPongs.Remove(frame);
    return;
  }
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "%s appears not to have got the config I sent him.  I'll send it to him again "
                  "in a few moments...\n",
                  TargetDSPSet::GetDSPName(frame).Cstr());
  // This also removes the pong entry, so further mismatching answers do not log or schedule a
  // second time.
  ScheduleSendConfig(frame);
}

// Adds the active frames with a known boot identifier to those already pending and sends without
// the usual delay. If a scheduled send is still due, it finds the pending set empty and returns.
void SysexKZ700MixerSession::ResendConfigToAll(bool isAutoSent, const korvel::Message* extra) {
  for (auto it = _bootIDs.GetIterator(); it.HasData();) {
    const uint8 frame = *it.GetNextKey();
    (void)it.GetNextValue();
    if (IsDSPActive(frame)) _pendingConfigTargets.SetDSPTargetted(frame, true);
  }
  SendPendingConfigs(isAutoSent, extra);
}

void SysexKZ700MixerSession::SaveConfigToFlash() {
  const korvel::MessageRef configuration = GetCurrentConfiguration();
  // While this reference is set, the session's output is collected instead of sent, so each early
  // return has to reset it or later messages would end up in the buffer.
  _captureBuffer = korvel::GetByteBufferFromPool(BATCH_SYSEX_COLLECTION_SIZE);
  if (!configuration() || !_captureBuffer()) {
    _captureBuffer.Reset();
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, no config present to save to flash!\n");
    return;
  }
  const TargetDSPSet dsps = GetAllDSPsInConfig(*configuration());
  if (dsps.GetCount() == 0) {
    _captureBuffer.Reset();
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Error, no DSPs enabled in the config!\n");
    return;
  }
  // The buffer arrives at its full size, so it is emptied to make GetSize count just the captured
  // bytes.
  _captureBuffer()->Clear(false);
  _batchSender.BeginBatch(dsps);
  ConfigureMixer(dsps, *configuration(), nullptr, false, false, nullptr);
  (void)_batchSender.EndBatch();
  // The local reference keeps the data alive while the member is cleared. That must happen before
  // the upload, whose own messages would otherwise be captured too.
  const korvel::ByteBufferRef captured = _captureBuffer;
  _captureBuffer.Reset();
  const uint32 count = captured()->GetSize();
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "Uploading %lu bytes of unmanaged mixer config data to KZ-700 flash storage...\n",
                  static_cast<unsigned long>(count));
  TargetDSPSet flash;
  flash.SetDSPTargetted(SYSEX_TARGET_FLASH, true);
  if (_batchSender.UploadBytesToFlash(flash, captured()->GetData(), count, kConfigFlashFile) !=
      korvel::B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Unmanaged mixer config data upload failed!\n");
  }
}

void SysexKZ700MixerSession::DoFakeMeters(int16 category, uint32 count) {
  // With a count of 0 the last address below would become -1.
  if (count == 0) return;
  korvel::Queue<ControlPointValue>& levels = _fakeLevels.GetValues();
  korvel::Queue<ControlPointValue>& dynamics = _fakeDynamics.GetValues();
  // The two queues are shared by the meter groups: 128 inputs and 128 outputs reuse them, 8 auxes
  // rebuild them, and the next inputs rebuild them again.
  if (levels.GetNumItems() != count) {
    levels.Clear();
    dynamics.Clear();
    for (uint32 i = 0; i < count; i++) {
      if (levels.AddTail(MakeFloatValue(0.0f)) != korvel::B_NO_ERROR ||
          dynamics.AddTail(MakeFloatValue(0.0f)) != korvel::B_NO_ERROR) {
        // Both queues are emptied on failure so their lengths stay equal; the next call sees the
        // wrong size and builds them afresh.
        levels.Clear();
        dynamics.Clear();
        return;
      }
    }
  }
  // The test comes before the decrement, so the unsigned index runs from count - 1 down to 0
  // without wrapping.
  for (uint32 i = count; i-- > 0;) {
    levels[i].SetFloat(static_cast<float>((_random() % 100) - 90));
    dynamics[i].SetFloat(static_cast<float>((_random() % 20) - 10));
  }
  // The block ends are inclusive: 128 values cover addresses 0 to 127, one for each item in the
  // queues.
  const int16 last = static_cast<int16>(count - 1);
  BlockAddressSet levelBlock(ControlPointAddress(category, kz::Meter, 0),
                             ControlPointAddress(category, kz::Meter, last));
  BlockAddressSet dynamicsBlock(ControlPointAddress(category, kz::Dynamics, kz::Meter, 0),
                                ControlPointAddress(category, kz::Dynamics, kz::Meter, last));
  (void)SetControlPointValues(levelBlock, _fakeLevels, nullptr, 0);
  (void)SetControlPointValues(dynamicsBlock, _fakeDynamics, nullptr, 0);
}

}  // namespace vexo
