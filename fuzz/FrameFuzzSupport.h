// FrameFuzzSupport.h: what the simulated frame's fuzz targets share: the check of every frame the
// frame sends on its link.
#ifndef VANTREL_FUZZ_FRAMEFUZZSUPPORT_H
#define VANTREL_FUZZ_FRAMEFUZZSUPPORT_H

#include "fuzz/FuzzSupport.h"
#include <vector>

#include "kz700/prax/PraxMixer.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/MIDISysEx.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace vantrel_fuzz {

// CheckSentFrame: a sysex sent must be a whole F0…F7 frame inside its buffer; short messages
// pass. False when there is no frame to look at.
inline bool CheckSentFrame(const MIDISysEx* sysex, const MIDITimedMsg* msg) {
  if (msg != nullptr && msg->status != 0xF0) return false;
  if (sysex == nullptr || sysex->length == 0) return false;
  FUZZ_CHECK(sysex->length <= sysex->capacity);
  FUZZ_CHECK(sysex->data[0] == 0xF0 && sysex->data[sysex->length - 1] == 0xF7);
  return true;
}

inline void NoReboot() {}

// FuzzFrame: a manager for frame 56 whose frames go to sender, the frame's manager while it lives,
// with the system subsystem registered (its console echo off, its reboot doing nothing).
struct FuzzFrame {
  explicit FuzzFrame(MIDISubSender sender) {
    static MTC now;
    SYSSUB_SetConsoleEcho(false);
    SYSSUB_SetRebootAction(NoReboot);
    MIDISubSystemManager_Create(&mgr, 56, nullptr, sender, &now, nullptr);
    velmor = Velmor_Create(&mgr);
    mgr.velmor = velmor;
    mdsubsys_mgr = &mgr;
    SYSSUB_Init(&mgr, 57);
  }
  ~FuzzFrame() {
    SYSSUB_Free();
    mdsubsys_mgr = nullptr;
    Velmor_Free(velmor);
  }
  FuzzFrame(const FuzzFrame&) = delete;
  FuzzFrame& operator=(const FuzzFrame&) = delete;

  MIDISubSystemManager mgr;
  Velmor* velmor = nullptr;
};

// HostFuzzFrame: a FuzzFrame with the engine and the host protocol on a configured mixer of 16
// inputs, 4 buses and 3 players, the throttle at rest.
struct HostFuzzFrame : FuzzFrame {
  explicit HostFuzzFrame(MIDISubSender sender) : FuzzFrame(sender) {
    MDSERIAL_ResetThrottle();
    PRAXSUB_Init(&mgr);
    VT4SUB_Init(&mgr);
    std::vector<int32_t> config(15, 0);
    config[1] = 16, config[2] = 4, config[3] = 3, config[10] = 1000, config[11] = 4, config[14] = 1;
    prax::PRAX_MixerConfig(config.data());
  }
  ~HostFuzzFrame() {
    prax::PRAX_MixerFree();
    prax::PRAX_MixerClear();
  }
  // Sysex: the frame straight to the host protocol. Poll: four ticks, each with an empty throttle.
  void Sysex(MIDISysEx* frame) { VT4SUB_Sysex(&vt4sub_subsystem->header, &mgr, frame, -1); }
  void Poll() {
    for (int i = 0; i < 4; i++) {
      MDSERIAL_ResetThrottle();
      MIDISubSystemManager_Poll(&mgr);
    }
  }
};

}  // namespace vantrel_fuzz

#endif
