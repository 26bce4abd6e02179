// Fuzz target: bytes from the hub link into the simulated frame: the MIDI parser in reads of up
// to 256 bytes (each read's length taken from the byte before it), every complete message through
// the subsystem manager with the frame's five subsystems, and a tick's poll after every read.
// Every frame the frame sends must be a whole F0…F7 frame inside its buffer.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/SysexFuzzSetup.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/ExtSub.h"
#include "kz700/subsys/MIDIParser.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace {

void CheckingSender(void*, const MIDISysEx* sysex, const MIDITimedMsg* msg) {
  if (msg != nullptr && msg->status != 0xF0) return;
  if (sysex == nullptr || sysex->length == 0) return;
  if (sysex->length > sysex->capacity || sysex->data[0] != 0xF0 ||
      sysex->data[sysex->length - 1] != 0xF7)
    abort();
  volatile uint8_t sum = 0;
  for (int i = 0; i < sysex->length; i++) sum = (uint8_t)(sum + sysex->data[i]);
  (void)sum;
}

void NoReboot() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    EnsureQuietSysexFuzzSetup();
    return freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)quiet;

  static MTC now;
  static IOPoints points;
  MIDISubSystemManager mgr;
  MIDISubSystemManager_Create(&mgr, 56, nullptr, CheckingSender, &now, nullptr);
  Velmor* velmor = Velmor_Create(&mgr);
  mgr.velmor = velmor;
  mdsubsys_mgr = &mgr;
  SYSSUB_SetRebootAction(NoReboot);
  SYSSUB_Init(&mgr, 57);
  MIDISubSystemManager_Enable(&mgr, 0, true);
  PRAXSUB_Init(&mgr);
  MIDISubSystemManager_Enable(&mgr, 16, true);
  EXTSUB_Init(&mgr);
  MIDISubSystemManager_Enable(&mgr, 37, true);
  DSPSUB_Init(&mgr, &points);
  MIDISubSystemManager_Enable(&mgr, 125, true);
  VT4SUB_Init(&mgr);
  MIDISubSystemManager_Enable(&mgr, 49, true);

  MIDIParser parser("fuzz");
  MIDITimedMsg msg;
  size_t off = 0;
  while (off < size) {
    size_t n = (size_t)data[off++] % 256 + 1;
    if (n > size - off) n = size - off;
    if (parser.EnsureHasRoomForMoreBytes((int)n)) {
      for (size_t i = 0; i < n; i++) {
        if (parser.Parse(data[off + i], &msg))
          MIDISubSystemManager_HandleMsg(&mgr, &parser.GetSysEx(), &msg, -1, -1);
      }
    }
    if (parser.GetSysEx().length > MIDISYSEX_MAX_SIZE) abort();
    off += n;
    MIDISubSystemManager_Poll(&mgr);
  }
  SYSSUB_Free();
  mdsubsys_mgr = nullptr;
  Velmor_Free(velmor);
  return 0;
}
