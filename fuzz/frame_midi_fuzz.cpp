// Fuzz target: bytes from the hub link into the simulated frame: the MIDI parser in reads of up
// to 256 bytes (each read's length taken from the byte before it), every complete message through
// the subsystem manager with the frame's five subsystems, and a tick's poll after every read.
// Every frame the frame sends must be a whole F0…F7 frame inside its buffer, and the parser's
// buffer never passes its largest size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FrameFuzzSupport.h"
#include "kz700/prax/PraxDocument.h"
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
  if (!vantrel_fuzz::CheckSentFrame(sysex, msg)) return;
  volatile uint8_t sum = 0;
  for (int i = 0; i < sysex->length; i++) sum = (uint8_t)(sum + sysex->data[i]);
  (void)sum;
}

// One read-length byte in front of every frame, so that each seed frame is one read.
std::string Framed(std::initializer_list<int> bytes) {
  std::string s(1, (char)(bytes.size() - 1));
  for (int b : bytes) s.push_back((char)b);
  return s;
}

// Prax: one read of a PRAX subsystem frame to this frame, with its checksum.
std::string Prax(int subsystem, int command, const std::vector<int>& data) {
  std::string f = {(char)0xF0, 0x1F, 0x7E, (char)subsystem, 0x38, (char)command};
  for (int b : data) f.push_back((char)b);
  unsigned sum = 0;
  for (size_t i = 1; i < f.size(); i++) sum += (uint8_t)f[i];
  f.push_back((char)(-(int)sum & 0x7F));
  f.push_back((char)0xF7);
  return std::string(1, (char)(f.size() - 1)) + f;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  seeds.Add(Framed({0xF0, 0x1F, 0x7E, 0x00, 0x38, 0x04, 0x00, 0x27, 0xF7}));  // version
  seeds.Add(Framed({0xF0, 0x1F, 0x7E, 0x7F, 0x38, 0x40, 0x00, 0x6C, 0xF7}));  // control 64
  seeds.Add(Framed({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x02, 0x03, 0x04, 0xF7}));  // full frame
  seeds.Add(Framed({0xF1, 0x04, 0xF1, 0x10, 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50,
                    0xF1, 0x61, 0xF1, 0x72, 0x90, 0x3C, 0x40, 0x3E, 0x00}));
  seeds.Add(Framed({0xF0, 0x1F, 0x7E, 0x7D, 0x38, 0x01, 0x00, 0x00, 0xF7}));  // DSP: end list
  seeds.Add(Framed({0xF0, 0x1F, 0x7E, 0x7D, 0x38, 0x0A, 0x00, 0x00, 0xF7}));  // DSP: dump
  // Mixer configuration, a cue list with an entry put and indexed, a GO, a mixer subcue's data.
  std::vector<int> config(34, 0);
  config[4] = 8, config[6] = 1, config[8] = 4, config[10] = 3, config[28] = 4;
  seeds.Add(Prax(16, 0, config));
  seeds.Add(Prax(17, 1, {5, 0}));
  seeds.Add(Prax(17, 106, {5, 0, 3, 0, 7, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0}));
  seeds.Add(Prax(17, 108, {5, 0, 3, 0, 'i', 0, 0}));
  seeds.Add(Prax(17, 80, {0}));
  seeds.Add(Prax(17, 104, {9, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  seeds.Add(Prax(17, 105, {9, 0, 0, 0, 0, 14, 1, 0, 0x43, 0, 1, 0, 2, 0, 1, 0, 1, 0, 2, 0x5C, 11}));
  seeds.Add(Framed({0xF0, 0x1F, 0x7E, 0x14, 0x3E, 0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x7F, 0xF7}));
  // A configured frame with a spatial map of three speakers and a triangle, a trajectory of two
  // nodes played on bus 0, a position, a range cancel, a sync map made active at once, and time
  // code from the host's command 11 and as quarter frames.
  const std::vector<int> zero = {0x40, 0x04, 0x3D};  // coordinate 0
  std::string show = Prax(16, 0, config);
  show += Prax(18, 1, {1, 0});
  for (int p = 1; p <= 3; p++) {
    std::vector<int> point = {1, 0, p, 0, 1, p - 1, 0, 0x40, 0x04, 0x3D, 0x40, 0x04, 0x3D, 0x78, 5};
    if (p == 2) point[7] = 0x50, point[8] = 0x52;  // x 10
    if (p == 3) point[10] = 0x50, point[11] = 0x52;
    show += Prax(18, 2, point);
  }
  show += Prax(18, 3, {1, 0, 1, 0, 1, 0, 2, 0, 3, 0});
  show += Prax(18, 0, {5, 0});
  for (int x : {0, 1})
    show += Prax(18, 4, {5, 0, 0, x ? 0x50 : 0x40, x ? 0x52 : 0x04, 0x3D, 0x40, 0x04, 0x3D, 0, 0x40, 0, 0x40, 0x68, 7,
                         0x7F, 0x7F, 0, 0, 0});
  show += Prax(18, 25, {5, 0, 1, 0, 0, 2});
  show += Prax(18, 17, {1, 0x41, 0x04, 0x3D, 0x41, 0x04, 0x3D, 64, 10, 127});
  show += Prax(18, 13, {1, 0, 2, 0, 1, 0, 3, 0, 100, 0});
  show += Prax(18, 23, {1, 0, 2, 0});
  std::vector<int> sync = {0x7F, 0x7F, 3, 0, 1, 0, 0, 0, 0, 1, 0};
  for (int b : {0, 0, 1, 0, 1, 0, 6, 0, 2, 0, 0, 0, 0, 0}) sync.push_back(b);
  sync.insert(sync.end(), zero.begin(), zero.end());
  sync.insert(sync.end(), zero.begin(), zero.end());
  for (int b : {127, 0, 0, 0, 0x64, 0x40, 0x64, 0x40, 0, 0x40, 64, 0, 127}) sync.push_back(b);
  show += Prax(17, 101, sync);
  show += Prax(49, 11, {0, 0, 0, 0, 0, 30, 0, 0, 5, 0, 0, 1, 1});
  seeds.Add(show + Framed({0xF1, 0x00, 0xF1, 0x10, 0xF1, 0x26, 0xF1, 0x30, 0xF1, 0x40, 0xF1, 0x50,
                           0xF1, 0x60, 0xF1, 0x76}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IOPoints points;
  vantrel_fuzz::FuzzFrame f(CheckingSender);
  MIDISubSystemManager& mgr = f.mgr;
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
    FUZZ_CHECK(parser.GetSysEx().length <= MIDISYSEX_MAX_SIZE);
    off += n;
    MIDISubSystemManager_Poll(&mgr);
    DSPSUB_TickStubDSP();
  }
  prax::PRAX_FreeCues();  // each input starts from an empty show
  DSPPlugInManager_Delete();
  return 0;
}
