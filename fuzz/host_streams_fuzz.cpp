// Fuzz target: batch streams of the frame's host protocol. Byte 0 picks a plain (115) or packed
// (120) stream; the rest is the uploaded content (its first four bytes the announced length),
// sent as begin, low bits, high bits and an end with the right checksum. The frames inside reach
// the dispatcher again, uploads, downloads and subscriptions included, so HOME points at a fresh
// folder. The content is also read as packed subscription data. Every frame sent must be whole.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FrameFuzzSupport.h"
#include "kz700/prax/PraxMixer.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/MIDISubSystemManager.h"
#include "kz700/subsys/PraxSub.h"
#include "kz700/subsys/VT4Sub.h"

namespace {

void CheckingSender(void*, const MIDISysEx* sysex, const MIDITimedMsg* msg) { vantrel_fuzz::CheckSentFrame(sysex, msg); }

void Send(vantrel_fuzz::HostFuzzFrame& f, int command, int id, uint32_t number, const uint8_t* data, size_t n) {
  MIDISysEx frame;
  frame.ReallocBuffer((int)n + 20);
  frame.BeginFrame();
  const uint8_t head[] = {0x1F, 0x7E, 0x31, 0x38, (uint8_t)command, (uint8_t)id};
  frame.PutBytes(head, (int)sizeof head);
  frame.PutN(number, 5);
  frame.PutBytes(data, (int)n);
  frame.Finish();
  f.Sysex(&frame);
}

std::string Stream(int which, const std::vector<uint8_t>& frames) {
  const uint32_t n = (uint32_t)frames.size();
  std::string s = {(char)which, (char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)};
  s.append(frames.begin(), frames.end());
  return s;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // Two echoes; a subscribe and a get; a cut frame.
  seeds.Add(Stream(0, {0xF0, 0x1F, 0x7E, 0x31, 0x38, 30, 1, 1, 0x21, 0xF7, 0xF0, 0x1F, 0x7E, 0x31, 0x38, 30, 2, 2,
                       0x23, 0xF7}));
  seeds.Add(Stream(0, {0xF0, 0x1F, 0x7E, 0x31, 0x38, 0, 0, 0, 14, 1, 0, 0, 0, 0, 0x7F, 0, 0xF7, 0xF0, 0x1F, 0x7E,
                       0x31, 0x38, 4, 0, 5, 0, 0, 14, 1, 0, 0, 0, 0, 0x7F, 0, 0xF7}));
  seeds.Add(Stream(0, {0xF0, 0x1F, 0x7E, 0x31, 0x38, 30, 1}));
  seeds.Add(Stream(1, {0, 0, 0, 0, 0x41, 0x42}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  static bool homed = false;
  if (!homed) {
    const char* tmp = getenv("TMPDIR");
    std::string home = std::string(tmp != nullptr ? tmp : "/tmp") + "/host-streams-fuzz-XXXXXX";
    if (mkdtemp(&home[0]) == nullptr) return 0;
    setenv("HOME", home.c_str(), 1);
    homed = true;
  }
  vantrel_fuzz::HostFuzzFrame f(CheckingSender);

  const int id = (data[0] & 1) ? 120 : 115;
  const uint8_t* content = data + 1;
  const size_t n = size - 1;
  std::vector<uint8_t> low(content, content + n), high((n + 6) / 7, 0);
  for (size_t i = 0; i < n; i++) {
    low[i] &= 0x7F;
    if (content[i] & 0x80) high[i / 7] |= (uint8_t)(1 << (i % 7));
  }
  Send(f, 12, id, (uint32_t)n, nullptr, 0);
  Send(f, 13, id, 0, low.data(), n);
  Send(f, 14, id, 0, high.data(), high.size());
  Send(f, 15, id, VT4FileChecksum(content, (uint32_t)n), nullptr, 0);
  f.Poll();
  uint16_t values[64], positions[64];
  FUZZ_CHECK(UnpackSubscriptionData(content, (int)n, values, positions, 64) <= 64);
  return 0;
}
