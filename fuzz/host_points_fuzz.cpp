// Fuzz target: point lists of the frame's host protocol on a configured mixer. Byte 0 picks the
// command (set, timed set, get, increment, decrement), byte 1 the flags; the rest is the frame's
// data after the flags. Every answer the frame sends must be a whole F0…F7 frame, and get replies
// stay within 512 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FrameFuzzSupport.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace {

void CheckingSender(void*, const MIDISysEx* sysex, const MIDITimedMsg* msg) {
  if (!vantrel_fuzz::CheckSentFrame(sysex, msg)) return;
  if (sysex->length > 6 && sysex->data[3] == 0x31 && sysex->data[6] == 0x31) FUZZ_CHECK(sysex->length <= 512);
}

const int kCommands[] = {3, 3, 4, 17, 18};

std::string Input(int which, int flags, const std::vector<int>& list) {
  std::string s = {(char)which, (char)flags};
  for (int b : list) s.push_back((char)b);
  return s;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // An address, an integer, a commit; a box of three; a text; a stamp; a get of a run.
  seeds.Add(Input(0, 0, {0, 14, 1, 0, 0, 0, 0, 2, 1, 0, 5, 0x7F}));
  seeds.Add(Input(0, 1, {0, 14, 3, 0, 0, 0, 0, 0, 14, 5, 0, 0, 0, 0, 0x7F}));
  seeds.Add(Input(1, 4, {0, 0, 10, 0, 0, 14, 2, 0, 0, 0, 0, 2, 2, 0, 0x5C, 11, 0x7F}));
  seeds.Add(Input(0, 0, {0, 1, 3, 0, 2, 0, 0, 1, 4, 0, 'K', 'i', 'c', 'k', 0x7F}));
  seeds.Add(Input(2, 8, {5, 0, 0, 14, 1, 0, 0, 0, 0, 0x7F, 0, 14, 2, 0, 0, 0, 0, 0x7E, 1, 2, 3, 4, 5}));
  seeds.Add(Input(3, 2, {0, 14, 1, 0, 0, 0, 0, 3, 2, 0, 1, 1, 0x7F, 4, 0, 0, 1, 0, 0, 0, 0, 9}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  vantrel_fuzz::HostFuzzFrame f(CheckingSender);

  MIDISysEx frame;
  frame.ReallocBuffer((int)size + 8);
  frame.BeginFrame();
  const uint8_t head[] = {0x1F, 0x7E, 0x31, 0x38, (uint8_t)kCommands[data[0] % 5],
                          (uint8_t)((data[0] % 5 == 1 ? 4 : 0) | (data[1] & 0x7F))};
  frame.PutBytes(head, (int)sizeof head);
  frame.PutBytes(data + 2, (int)size - 2);
  frame.Finish();
  f.Sysex(&frame);
  f.Poll();
  return 0;
}
