// Keeping the frames' copy of the project complete: the delayed resend to frames that come
// online, the checksum pings that follow it, and the session's pulse that drives both.
#include "app/cued/KZ700CueProjectSession.h"

#include "korvel/system/Log.h"
#include "korvel/system/Time.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::status_t;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

void KZ700CueProjectSession::SetRunTimeClock(RunTimeClock clock) {
  // Null selects the system's run time clock, so _clock can be called without a check afterwards.
  _clock = (clock != nullptr) ? clock : &korvel::GetRunTime64;
}

// Queues the frame and starts the wait for all queued frames afresh. Unless forced, a frame
// already recorded with the same online value is skipped; a different value counts as a new
// arrival.
void KZ700CueProjectSession::ScheduleProjectResend(uint8 frame, bool sendVersion, bool force,
                                                   uint32 onlineValue) {
  if (!force) {
    const uint32* held = _framesWithProject.GetValue(frame);
    if (held != nullptr && *held == onlineValue) return;  // it has the project already
  }
  if (_pendingResends.Put(frame, onlineValue) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  (void)_pendingPongs.Remove(frame);
  if (sendVersion) SendVersionSysex(frame);
  // One due time serves the whole table, and each call pushes it back. With a delay of 4 s, frames
  // reported at 0 s and 1 s are both sent the project at 5 s.
  _resendTime = _clock() + KZ700_RESEND_DELAY;
  InvalidatePulseTime();
}

// Forces a resend under the online value already recorded, and fails for a frame that has no
// record.
status_t KZ700CueProjectSession::ScheduleProjectResend(uint8 frame) {
  const uint32* held = _framesWithProject.GetValue(frame);
  if (held == nullptr) return B_ERROR;
  ScheduleProjectResend(frame, false, true, *held);
  return B_NO_ERROR;
}

// Gives each frame its own ping ID and replaces the one it was awaiting, so a late answer to the
// older ping no longer matches. A cycle already planned keeps its time.
void KZ700CueProjectSession::StartProjectPings(const FrameTable& frames) {
  auto it = frames.GetIterator();
  for (const uint8* frame; (frame = it.GetNextKey()) != nullptr;) {
    if (_pendingPongs.Put(*frame, _nextPingID) != B_NO_ERROR) {
      KORVEL_WARN_OUT_OF_MEMORY;
      return;
    }
    _nextPingID++;
  }
  if (_pingTime == KZ700_NEVER) {
    // Zero lies in the past, so the next check of the ping time finds it due.
    _pingTime = 0;
    InvalidatePulseTime();
  }
}

void KZ700CueProjectSession::CheckProjectPongReceived(uint8 frame, uint32 pingID, bool matched) {
  const uint32* awaited = _pendingPongs.GetValue(frame);
  if (awaited == nullptr || *awaited != pingID) return;  // an older ping's answer
  (void)_pendingPongs.Remove(frame);
  if (matched) return;
  korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                  "%s appears not to have got the project I sent him.  I'll send it to him again "
                  "in a few moments...\n",
                  TargetDSPSet::GetDSPName(frame).Cstr());
  (void)ScheduleProjectResend(frame);
}

void KZ700CueProjectSession::RepublishToPendingDSPs() {
  if (_pendingResends.IsEmpty()) return;
  // Starts from an empty set, so the republish reaches only the frames added in the loop. They
  // also join the base set and therefore stay targeted after the pop.
  if (PushTargetSet(TargetDSPSet()) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  const bool autoSend = (GetOptions() & CUE_OPTION_AUTO_PROJECT) != 0;
  // The frames not yet told that their automatic send was suppressed with this online value.
  TargetDSPSet unannounced;
  auto it = _pendingResends.GetIterator();
  for (const uint8* frame; (frame = it.GetNextKey()) != nullptr;) {
    const uint32 online = *_pendingResends.GetValue(*frame);
    GetBaseTargetSet().SetDSPTargetted(*frame, true);
    _targetStack.Tail().SetDSPTargetted(*frame, true);
    // Recorded even when automatic sending is off, because a later mismatch needs this value to
    // schedule its resend.
    if (_framesWithProject.Put(*frame, online) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
    if (!autoSend) {
      const uint32* logged = _suppressionLogged.GetValue(*frame);
      if (logged == nullptr || *logged != online) {
        unannounced.SetDSPTargetted(*frame, true);
        if (_suppressionLogged.Put(*frame, online) != B_NO_ERROR) KORVEL_WARN_OUT_OF_MEMORY;
      }
    }
  }
  if (autoSend) {
    // Saved and put back rather than set to true, so a session that had it disabled keeps it
    // disabled.
    const bool sendConfiguration = _sendConfigurationEnabled;
    _sendConfigurationEnabled = false;
    RepublishProject(true);
    _sendConfigurationEnabled = sendConfiguration;
  } else if (unannounced.GetCount() > 0) {
    korvel::LogTime(korvel::LOG_LEVEL_WARNING, "Auto-send-project to %s was suppressed.\n",
                    unannounced.ToString().Cstr());
  }
  PopTargetSet();
  // Pings start whether or not the project was sent. The table is cleared only afterwards, since
  // its keys are what is being read here.
  StartProjectPings(_pendingResends);
  _pendingResends.Clear();
}

status_t KZ700CueProjectSession::RepublishTo(const TargetDSPSet& set, bool log) {
  if (PushTargetSet(set) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  const bool sendConfiguration = _sendConfigurationEnabled;
  _sendConfigurationEnabled = false;
  RepublishProject(log);
  _sendConfigurationEnabled = sendConfiguration;
  PopTargetSet();
  return B_NO_ERROR;
}

uint64 KZ700CueProjectSession::GetPulseTime(uint64 now, uint64 prevResult) {
  // Waiting multitrack work makes the pulse due now, whatever the timers say.
  if (!_tapeloomSubcuesToTag.IsEmpty() || !_tapeloomCuesToRefresh.IsEmpty()) return now;
  uint64 next = CueProjectSession::GetPulseTime(now, prevResult);
  if (_pingTime < next) next = _pingTime;
  if (_resendTime < next) next = _resendTime;
  return (next < now) ? now : next;
}

void KZ700CueProjectSession::Pulse(uint64 now, uint64 scheduledTime) {
  CueProjectSession::Pulse(now, scheduledTime);
  RunTapeloomPulseWork();
  // Must come before the ping check: the resend can set the ping time to zero, and the pings then
  // follow the project within the same pulse.
  if (now >= _resendTime) {
    _resendTime = KZ700_NEVER;
    RepublishToPendingDSPs();
  }
  if (now >= _pingTime) {
    if (_pendingPongs.IsEmpty()) {
      _pingTime = KZ700_NEVER;
    } else {
      // Computed once per cycle from the project as it is now. Frames that have not answered get
      // the same ID again each time.
      const uint32 checksum = RecalculateProjectChecksum();
      auto it = _pendingPongs.GetIterator();
      for (const uint8* frame; (frame = it.GetNextKey()) != nullptr;) {
        SendCheckProjectPing(*frame, *_pendingPongs.GetValue(*frame), checksum);
      }
      _pingTime = now + KZ700_PING_INTERVAL;
    }
  }
}

}  // namespace vexo
