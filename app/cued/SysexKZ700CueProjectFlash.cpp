// The local frame's flash: the project (managed, as a project message; unmanaged, as the
// publishing messages that rebuild it), the boot script, and the boot sequence that a boot script
// read back from flash starts: the project from flash, mixerd's go-ahead, the start-up delay, the
// start-up recalls and the completion text.
#include <atomic>
#include <cstring>

#include "app/cued/CueProtocol.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/cued/SysexKZ700CueProjectSessionCommands.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/system/Log.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

namespace vexo {

using korvel::B_ERROR;
using korvel::B_NO_ERROR;
using korvel::int32;
using korvel::Message;
using korvel::MessageRef;
using korvel::uint32;
using korvel::uint64;
using korvel::uint8;

namespace {

// Whether a boot script of action 0 may still load the project from flash in this process.
std::atomic<bool> gProjectBootPending{true};

constexpr uint8 kUnmanagedProjectFile = 3;
constexpr uint8 SX_HOST_FLASH_FILE_REQUEST = 0x10;
constexpr uint8 SX_SYSTEM_ANNOUNCE_TEXT = 0x0B;
constexpr uint8 SX_SHOW_CUE_LIST_AUTO_GO = 0x6E;
constexpr uint8 SX_SHOW_CUE_LIST_AUTO_GO_APPLY = 0x50;
constexpr uint32 kMixerSaveToFlash = korvel::FourCC("vxtK");
// The read-back refuses files larger than this, so none is written.
constexpr uint32 kMaxManagedProjectBytes = 16 * 1024 * 1024;
constexpr uint32 kUnmanagedCaptureRoom = 131072;
// Counts text characters only; the zero bytes before and after them come on top.
constexpr uint32 kCompletionTextLimit = 100;
constexpr uint64 kMicrosPerSecond = 1000000;

// The boot script's fields.
constexpr const char* kBootAction = "action";
constexpr const char* kBootStartupDelay = "startupdelay";
constexpr const char* kBootStartupCue = "startupcue";
constexpr const char* kBootStartupCueList = "startupcuelist";
constexpr const char* kBootAutoStartCueList = "autostartcuelist";
constexpr const char* kBootCompletionMessage = "completionmessage";
constexpr const char* kBootScriptPath = "vtproj/bootscript";

// A missing field yields fallback itself, whatever the failed lookup left in v.
int32 FindInt32Or(const Message& msg, const char* name, int32 fallback) {
  int32 v = fallback;
  return (msg.FindInt32(name, v) == B_NO_ERROR) ? v : fallback;
}

// Flattened: msg's flattened bytes in a pooled buffer (null when memory fails).
korvel::ByteBufferRef Flattened(const Message& msg) {
  korvel::ByteBufferRef flat = korvel::GetByteBufferFromPool(msg.FlattenedSize());
  if (flat.IsValid()) {
    msg.Flatten(flat->GetData());
  } else {
    KORVEL_WARN_OUT_OF_MEMORY;
  }
  return flat;
}

}  // namespace

// Arms the once-per-process project boot again, as a test needs before each of its sessions.
void SysexKZ700CueProjectSession::ForgetProjectBoot() { gProjectBootPending = true; }

status_t SysexKZ700CueProjectSession::UploadToLocalFrame(const uint8* bytes, uint32 count,
                                                         uint8 kind) {
  TargetDSPSet local;
  local.SetDSPTargetted(SX_LOCAL_FRAME, true);
  return _batchSender.UploadBytesToFlash(local, bytes, count, kind);
}

// Managed, the project becomes one deflated message in flash. Unmanaged, the flash file is the
// byte stream a republish would send, and mixerd is then asked to save its own state, so that path
// also needs the mixer link.
status_t SysexKZ700CueProjectSession::SaveProjectToFlash(bool managed) {
  if (managed) {
    // The message carries the load command's code, so what is inflated after a read-back is itself
    // a load command.
    MessageRef project = korvel::GetMessageFromPool(CUE_COMMAND_LOAD_PROJECT);
    if (!project.IsValid() || SaveProjectToMessage(*project, false) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Error generating project message, couldn't save to flash!\n");
      return B_ERROR;
    }
    const MessageRef deflated = korvel::DeflateMessage(project, 9);
    if (!deflated.IsValid()) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Error deflating project message, couldn't save to flash!\n");
      return B_ERROR;
    }
    // The limit applies to the deflated size and is checked before the flat buffer is allocated.
    // Exactly 16777216 bytes still pass; one more is refused.
    const uint32 size = deflated->FlattenedSize();
    if (size > kMaxManagedProjectBytes) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Managed project data of %lu bytes is larger than the %lu bytes flash "
                      "storage reads back, not saved!\n",
                      static_cast<unsigned long>(size),
                      static_cast<unsigned long>(kMaxManagedProjectBytes));
      return B_ERROR;
    }
    const korvel::ByteBufferRef flat = Flattened(*deflated);
    if (!flat.IsValid()) return B_ERROR;
    korvel::LogTime(korvel::LOG_LEVEL_INFO,
                    "Uploading %lu bytes of managed project data to KZ-700 flash storage...\n",
                    static_cast<unsigned long>(size));
    if (UploadToLocalFrame(flat->GetData(), size, FLASH_KIND_PROJECT) != B_NO_ERROR) {
      korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Managed project data upload failed!\n");
      return B_ERROR;
    }
    return B_NO_ERROR;
  }

  MessageRef save = korvel::GetMessageFromPool(kMixerSaveToFlash);
  korvel::ByteBufferRef capture = korvel::GetByteBufferFromPool(kUnmanagedCaptureRoom);
  if (!save.IsValid() || !capture.IsValid()) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  // Checked before the capture starts, so without a link neither flash nor mixerd is touched and
  // the two saved halves stay in step.
  if (!GetMixerGateway()->IsConnected()) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                    "No mixer link, unmanaged project data not saved!\n");
    return B_ERROR;
  }
  (void)capture->SetNumBytes(0, false);
  // While this buffer is set, the republish below is collected in it. The local reference keeps
  // the bytes alive after the session lets go of the buffer.
  SetFlashCaptureBuffer(capture);
  TargetDSPSet all;
  all.SetDSPTargetted(SYSEX_TARGET_ALL, true);
  (void)RepublishTo(all, false);
  // Capturing must end before the upload, whose own messages would otherwise be subject to it
  // while the same buffer is being read.
  SetFlashCaptureBuffer(korvel::ByteBufferRef());
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "Uploading %lu bytes of unmanaged project data to KZ-700 flash storage...\n",
                  static_cast<unsigned long>(capture->GetSize()));
  if (UploadToLocalFrame(capture->GetData(), capture->GetSize(), kUnmanagedProjectFile) !=
      B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Unmanaged project data upload failed!\n");
    return B_ERROR;
  }
  // mixerd is asked only after the upload has succeeded. The result tells whether the request was
  // handed to the gateway, not whether mixerd has finished saving.
  return GetMixerGateway()->SendMessageToGateway(save, this);
}

// Only sends the request. The file comes back later as separate messages from the local frame, so
// success here does not mean that anything has been loaded.
status_t SysexKZ700CueProjectSession::RequestFileFromFlash(uint8 kind) {
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "Requesting %s from FLASH memory...\n",
                  GetFlashKindName(kind));
  LegacySysex sx;
  // The mask keeps the kind within a sysex data byte, whose top bit must be clear.
  if (sx.PutHead(SX_LOCAL_FRAME, SX_HOST_SUBSYSTEM, SX_HOST_FLASH_FILE_REQUEST) != B_NO_ERROR ||
      sx.PutByte(static_cast<uint8>(kind & 0x7F)) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return B_ERROR;
  }
  return FinishAndSend(sx);
}

status_t SysexKZ700CueProjectSession::LoadProjectFromFlash() {
  return RequestFileFromFlash(FLASH_KIND_PROJECT);
}

// Storing the boot script node leads here, which is how a console's edit reaches flash.
// _bootScriptUploadEnabled is off while a script that came from flash is being stored.
void SysexKZ700CueProjectSession::SendBootPreferences(const MessageRef& params) {
  if (!params.IsValid() || !_bootScriptUploadEnabled) return;
  const uint32 what = params->what;
  // The caller's own message is stamped just for the flattening and gets its code back before the
  // null check, so a failure leaves it unchanged too. A script with code 0x1234 is written with
  // the boot code and still reads 0x1234 afterwards.
  params->what = CUE_INTERNAL_BOOT_PARAMETERS;
  const korvel::ByteBufferRef flat = Flattened(*params);
  params->what = what;
  if (!flat.IsValid()) return;
  korvel::LogTime(korvel::LOG_LEVEL_INFO,
                  "Uploading %lu bytes of Boot Script KZ-700 flash storage...\n",
                  static_cast<unsigned long>(flat->GetSize()));
  if (UploadToLocalFrame(flat->GetData(), flat->GetSize(), FLASH_KIND_BOOT_SCRIPT) !=
      B_NO_ERROR) {
    korvel::LogTime(korvel::LOG_LEVEL_ERROR, "Boot Script upload failed!\n");
  }
}

// Stores the script where consoles see it, then acts on its action field. Only action 0 goes on to
// boot; the other codes just log.
void SysexKZ700CueProjectSession::BootParametersFromFlash(const MessageRef& params) {
  if (!params.IsValid()) return;
  // Without this, storing the script would upload to flash the very file just read from it. The
  // flag must be set again right after the store, or later console edits would not be saved.
  _bootScriptUploadEnabled = false;
  (void)SetDataNode(kBootScriptPath, params, true, true, false);
  _bootScriptUploadEnabled = true;
  // A script without an action counts as 1, which boots nothing.
  const int32 action = FindInt32Or(*params, kBootAction, 1);
  switch (action) {
    case 0:
      // The exchange tests and clears the flag in one step. The flag belongs to the process, so a
      // second session cannot load the project from flash again either.
      if (gProjectBootPending.exchange(false)) {
        // Kept before the request goes out, so the parameters are already waiting when the project
        // arrives.
        _bootParamsAwaitingProject = params;
        (void)RequestFileFromFlash(FLASH_KIND_PROJECT);
      } else {
        korvel::LogTime(korvel::LOG_LEVEL_CRITICAL,
                        "Attempted to boot from flash a second time!  This shouldn't ever "
                        "happen!\n");
      }
      break;
    case 1:
      korvel::LogTime(korvel::LOG_LEVEL_INFO,
                      "FLASH Boot Script disabled, no further boot actions will be taken.\n");
      break;
    case 2:
      korvel::LogTime(korvel::LOG_LEVEL_WARNING,
                      "FLASH Boot Script Conflict:  DSPs set to boot in unmanaged mode, yet "
                      "daemons are running!\n");
      break;
    default:
      korvel::LogTime(korvel::LOG_LEVEL_ERROR,
                      "Unknown FLASH Boot Script code %li, FLASH boot disabled.\n",
                      static_cast<long>(action));
      break;
  }
}

// Sends the waiting parameters to mixerd once there are both a target frame and a mixer link.
// Either may come first, so this is called on changes of either kind, and the parameters stay put
// until both hold.
void SysexKZ700CueProjectSession::SendPendingBootParamsPing() {
  if (!_bootParamsAwaitingMixer.IsValid() || GetCurrentTargetSet().GetCount() == 0 ||
      !GetMixerGateway()->IsConnected()) {
    return;
  }
  const MessageRef params = _bootParamsAwaitingMixer;
  // Cleared before sending, so a later connection change does not ping a second time and start the
  // boot twice.
  _bootParamsAwaitingMixer.Reset();
  MessageRef ping = korvel::GetMessageFromPool(korvel::PR_COMMAND_PING);
  // The script travels inside the ping and returns with mixerd's answer, which is what starts
  // ExecuteBootParameters.
  if (!ping.IsValid() || ping->AddMessage(CUE_NAME_BOOT_PARAMETERS, params) != B_NO_ERROR) {
    KORVEL_WARN_OUT_OF_MEMORY;
    return;
  }
  (void)GetMixerGateway()->SendMessageToGateway(ping, this);
}

// Runs up to twice for one script: first with now false, which may only arm the delay, then from
// Pulse with now true, which skips the delay check and sends the commands. A delay of 0, a
// negative one or none sends them on the first call.
void SysexKZ700CueProjectSession::ExecuteBootParameters(const MessageRef& params, bool now) {
  if (!params.IsValid()) return;
  const int32 delay = FindInt32Or(*params, kBootStartupDelay, 0);
  if (!now && delay >= 1) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Auto-startup will begin in %li seconds\n",
                    static_cast<long>(delay));
    // The delay is in seconds and the clock in microseconds: 10 seconds from 1000000 gives
    // 11000000.
    _bootTime = GetRunTimeNow() + static_cast<uint64>(delay) * kMicrosPerSecond;
    _bootParamsAwaitingDelay = params;
    // The pulse time now depends on the new _bootTime, so the scheduler has to ask GetPulseTime
    // again.
    InvalidatePulseTime();
    return;
  }
  korvel::LogTime(korvel::LOG_LEVEL_INFO, "Sending auto-startup commands now.\n");
  // The fallback of -1 means no cue, because 0 is a valid cue number. The cue list below follows
  // the same rule.
  const int32 cue = FindInt32Or(*params, kBootStartupCue, -1);
  if (cue >= 0) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Auto-startup cue is #%li\n", static_cast<long>(cue));
    RecallCue(0, cue, false);
  }
  const int32 list = FindInt32Or(*params, kBootStartupCueList, -1);
  if (list >= 0) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Auto-startup cue list is #%li\n",
                    static_cast<long>(list));
    RecallCueList(0, list);
    bool autoGo = false;
    // Auto-go is considered only when a cue list was recalled, and follows that recall. A missing
    // field means off.
    if (params->FindBool(kBootAutoStartCueList, autoGo) == B_NO_ERROR && autoGo) {
      korvel::LogTime(korvel::LOG_LEVEL_INFO, "CueList Auto-go is active\n");
      SendNumbersMessage(SX_SHOW_SUBSYSTEM, SX_SHOW_CUE_LIST_AUTO_GO, {}, {0x00, 0x00});
      SendNumbersMessage(SX_SHOW_SUBSYSTEM, SX_SHOW_CUE_LIST_AUTO_GO_APPLY, {});
    }
  }
  korvel::String text;
  if (params->FindString(kBootCompletionMessage, text) == B_NO_ERROR && text.Length() > 0) {
    korvel::LogTime(korvel::LOG_LEVEL_INFO, "Auto-start completion message is [%s]\n",
                    text.Cstr());
    LegacySysex sx;
    if (!StartMessage(sx, SYSSUB, SX_SYSTEM_ANNOUNCE_TEXT)) return;
    // Of a 150-character text the first 100 are sent, while the log line above shows all of it.
    const uint32 n = (text.Length() < kCompletionTextLimit) ? text.Length() : kCompletionTextLimit;
    bool ok = (sx.PutByte(0) == B_NO_ERROR);
    // Each character is cut to seven bits to be a legal sysex data byte, so 0xC3 goes out as 0x43.
    // The first failed byte ends the loop, and the message is then not sent.
    for (uint32 i = 0; ok && i < n; i++) ok = (sx.PutByte(text.CharAt(i) & 0x7F) == B_NO_ERROR);
    if (ok && sx.PutByte(0) == B_NO_ERROR) (void)FinishAndSend(sx);
  }
}

// Returns the earlier of the base class's time and _bootTime. A boot time already past is raised
// to now: with _bootTime 11000000 and now 12000000 the result is 12000000, unless the base class
// wants an earlier pulse.
uint64 SysexKZ700CueProjectSession::GetPulseTime(uint64 now, uint64 prevResult) {
  const uint64 next = KZ700CueProjectSession::GetPulseTime(now, prevResult);
  if (_bootTime >= next) return next;
  return (_bootTime < now) ? now : _bootTime;
}

void SysexKZ700CueProjectSession::Pulse(uint64 now, uint64 scheduledTime) {
  KZ700CueProjectSession::Pulse(now, scheduledTime);
  // Pulses also come for the base class's own work, so an early one must not start the boot. With
  // _bootTime 11000000, a pulse at 10999999 returns here and one at 11000000 goes on.
  if (now < _bootTime) return;
  // The largest value means no boot is due. It is set before the commands run, so later pulses do
  // not repeat them.
  _bootTime = ~static_cast<uint64>(0);
  // The local reference keeps the script alive once the member is reset.
  const MessageRef params = _bootParamsAwaitingDelay;
  _bootParamsAwaitingDelay.Reset();
  ExecuteBootParameters(params, true);
}

}  // namespace vexo
