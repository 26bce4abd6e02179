// SysexFuzzSetup.h: the set-up the sysex fuzz targets share: logging needs a CompleteSetupSystem,
// made once per process and kept, with console logging off so that the error lines of bad input
// do not slow the run.
#ifndef FUZZ_SYSEXFUZZSETUP_H
#define FUZZ_SYSEXFUZZSETUP_H

#include "korvel/system/Log.h"
#include "korvel/system/SetupSystem.h"

inline void EnsureQuietSysexFuzzSetup() {
  static korvel::CompleteSetupSystem* const setup = [] {
    auto* s = new korvel::CompleteSetupSystem;
    korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
    return s;
  }();
  (void)setup;
}

#endif
