// Fuzz target: external-control frames and MIDI Show Control into a configured frame with a
// show on its player. The input is a run of items (a selector byte, a 2-byte length, the body):
// selector % 4 of 0 makes the body an external-control frame to this frame (its first byte the
// command, the rest its data, checksum added), 1 a Show Control message (F0 7F, the body, F7), 2
// a short message from serial port body[0] % 4, 3 a tick's poll with the body's first byte added
// to the ALC clock in seconds. Every frame the frame sends must be whole, and a text value it
// answers must carry its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FrameFuzzSupport.h"
#include "kz700/prax/PraxDocument.h"
#include "kz700/subsys/DSPSub.h"
#include "kz700/subsys/ExtSub.h"
#include "kz700/subsys/VT4MSC.h"

namespace {

using vantrel_fuzz::Item;

void CheckingSender(void*, const MIDISysEx* sysex, const MIDITimedMsg* msg) {
  if (!vantrel_fuzz::CheckSentFrame(sysex, msg)) return;
  const uint8_t* d = sysex->data;
  if (sysex->length > 16 && d[3] == 37 && d[4] == 0x3E && d[6] == 0x17) {
    FUZZ_CHECK(d[14] <= EXTSUB_TEXT_LIMIT + 1);
    FUZZ_CHECK(sysex->length == 15 + d[14] + 2);
  }
}

uint32_t s_count = 0;
uint32_t Count() { return s_count; }

std::string Frame(int subsystem, const std::string& body) {
  std::string f = {(char)0xF0, 0x1F, 0x7E, (char)subsystem, 0x38};
  for (char c : body) f.push_back((char)(c & 0x7F));
  unsigned sum = 0;
  for (size_t i = 1; i < f.size(); i++) sum += (uint8_t)f[i];
  f.push_back((char)(-(int)sum & 0x7F));
  f.push_back((char)0xF7);
  return f;
}

void Dispatch(MIDISubSystemManager* mgr, const std::string& bytes) {
  MIDISysEx s;
  if (!s.ReallocBuffer((int)bytes.size() + 1)) return;
  s.Empty();
  s.PutBytes(reinterpret_cast<const uint8_t*>(bytes.data()), (int)bytes.size());
  uint8_t accum = 0;
  for (size_t i = 1; i + 1 < bytes.size(); i++) accum = (uint8_t)(accum + (uint8_t)bytes[i]);
  s.accum = accum;
  MIDITimedMsg m = {0xF0, 0, 0, 0, 0};
  MIDISubSystemManager_HandleMsg(mgr, &s, &m, -1, -1);
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back((char)v);
  return s;
}

// Feed: one item of the input.
void Feed(vantrel_fuzz::HostFuzzFrame& f, uint8_t selector, const std::string& body) {
  switch (selector % 4) {
    case 0:
      if (!body.empty()) Dispatch(&f.mgr, Frame(37, body));
      return;
    case 1: Dispatch(&f.mgr, std::string(1, (char)0xF0) + body + std::string(1, (char)0xF7)); return;
    case 2: {
      if (body.size() < 4) return;
      MIDISysEx s;
      const uint8_t status = (uint8_t)(body[1] | 0x80);
      if (status >= 0xF0) return;
      MIDITimedMsg m = {status, (uint8_t)(body[2] & 0x7F), (uint8_t)(body[3] & 0x7F), 0, 0};
      MIDISubSystemManager_HandleMsg(&f.mgr, &s, &m, -1, (uint8_t)body[0] % 4);
      return;
    }
    default:
      s_count += (uint32_t)(body.empty() ? 0 : (uint8_t)body[0]) * (EXTSUB_ALC_SECOND_COUNTS + 1);
      f.Poll();
      return;
  }
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // A button with its message, a macro, an ALC set up, done and calibrated, the queries, a
  // batch, and Show Control GO, LOAD, STANDBY and MTC CHASE; a program change and ticks.
  seeds.Add(Item(0, Bytes({0, 9, 5, 1, 0x71, 9, 0, 60, 100, 63, 3, 0x1F, 0x7E, 0x00})) +
            Item(0, Bytes({1, 9, 2, 1, 1, 0xC, 0, 7, 0, 62, 0})) + Item(2, Bytes({0, 0xC0, 7, 0})) +
            Item(0, Bytes({2, 21, 0, 1, 0, 1, 0, 4, 0, 1, 0, 0, 100, 64, 14, 2, 0, 0, 0, 60, 100, 0, 0})) +
            Item(0, Bytes({3, 6, 0, 1, 1, 1, 1, 0})) + Item(3, Bytes({2})) + Item(0, Bytes({5, 2, 0, 70})) +
            Item(0, Bytes({4, 2, 2, 1})) + Item(2, Bytes({0, 0xB2, 0, 3})) + Item(2, Bytes({0, 0xC2, 5, 0})));
  seeds.Add(Item(0, Bytes({64, 2, 9, 0})) + Item(0, Bytes({65, 7, 1, 29, 0, 0, 0, 0, 6})) +
            Item(0, Bytes({66, 10, 1, 14, 3, 0, 0, 0, 3, 0, 5, 0})) +
            Item(0, Bytes({67, 10, 62, 49, 70, 9, 1, 14, 1, 0, 0, 0})) +
            Item(0, Bytes({6, 56, 1, 2, 3, 4, 0, 0x1F, 0x7E, 0x25, 0x38, 0x04, 0x02, 0x05, 0x03})));
  seeds.Add(Item(1, Bytes({0x7F, 0x02, 0x7F, 0x01, '1', '2', 0, '1'})) + Item(1, Bytes({0x7F, 0x02, 0x7F, 0x01, '3', '.', '1'})) +
            Item(1, Bytes({0x7F, 0x02, 0x7F, 0x05, '4', '.', '5', '.', '5', '1'})) +
            Item(1, Bytes({0x7F, 0x02, 0x7F, 0x04, 1, 2, 3, 4, 5, '5', 0, '0'})) +
            Item(1, Bytes({0x7F, 0x02, 0x7F, 0x11, '1'})) + Item(1, Bytes({0x7F, 0x02, 0x7F, 0x1A})) +
            Item(1, Bytes({0x7F, 0x02, 0x7F, 0x08})) + Item(1, Bytes({0x7F, 0x02, 0x7F, 0x0A})));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IOPoints points;
  vantrel_fuzz::HostFuzzFrame f(CheckingSender);
  EXTSUB_Init(&f.mgr);
  MIDISubSystemManager_Enable(&f.mgr, 37, true);
  DSPSUB_Init(&f.mgr, &points);
  MIDISubSystemManager_Enable(&f.mgr, 49, true);
  MIDISubSystemManager_Enable(&f.mgr, 16, true);
  s_count = 0;
  EXTSUB_SetCountClock(Count);
  // A show: cues 1 and 5, list 5 of entries 50 and 51 (cue 5), active on player 0; reception of
  // Show Control on for any device and format.
  Dispatch(&f.mgr, Frame(17, Bytes({0})));
  for (int cue : {1, 5}) Dispatch(&f.mgr, Frame(17, Bytes({2, cue, 0, 0})));
  Dispatch(&f.mgr, Frame(17, Bytes({1, 5, 0})));
  for (int k = 0; k < 2; k++) {
    Dispatch(&f.mgr, Frame(17, Bytes({106, 5, 0, 50 + k, 0, 5, 0, 0, 0, 0, 0, 0x7F, 0x7F, 0, 0, 0, 0, 0, 0})));
    Dispatch(&f.mgr, Frame(17, Bytes({108, 5, 0, 50 + k, 0, 'i', k, 0})));
  }
  Dispatch(&f.mgr, Frame(17, Bytes({36, 5, 0, 0})));
  Dispatch(&f.mgr, Frame(49, Bytes({62, 1, 127, 127})));

  vantrel_fuzz::Input in(data, size);
  for (int items = 0; in.Left() > 0 && items < 64; items++) {
    uint8_t selector = 0;
    const std::string body = in.Item(selector);
    Feed(f, selector, body);
  }
  EXTSUB_SetCountClock(nullptr);
  prax::PRAX_FreeCues();
  DSPPlugInManager_Delete();
  return 0;
}
