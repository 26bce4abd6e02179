// Fuzz target: what the frames send back to mixerd, through the hub gateway's reply reader. The
// input is a run of items, each a selector byte, a 2-byte little-endian length and that many
// body bytes: the body becomes a reply of the host protocol (selector % 4 of 0 or 1), of the
// system subsystem (2) or of the hub (3), from the source and with the command the body's first
// two bytes name. Every reply must be taken without a fault, and the partial long replies must
// stay within their bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

namespace {

using vantrel_fuzz::Item;

std::string Groups(uint32_t value, uint32_t k) {
  uint8_t g[10];
  PutSevenBitGroups(g, value, k);
  return std::string(reinterpret_cast<const char*>(g), k);
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  std::string pong("\x03\x21", 2);
  for (int i = 0; i < 16; i++) pong += std::string("\x05\x00", 2);
  const std::string update = std::string("\x03\x30", 2) + std::string("\x00\x01\x02\x00\x01\x00\x01", 7) +
                             std::string("\x02\x05", 2) + Groups(42, 5);
  const std::string fragment = std::string("\x03\x3B\x01", 3) + Groups(12, 5) + "\x1F\x7E\x31\x3E\x03\x30";
  const std::string rest = std::string("\x03\x3B\x00", 3) + Groups(6, 5) + std::string("\x02\x05", 2) +
                           Groups(7, 4);
  const std::string cues = std::string("\x03\x33\x05\x01\x7F\x02\x00\x04", 8);
  const std::string support = std::string("\x03\x41\x02\x00", 4) + "010000000007" + Groups(8000, 3) +
                              Groups(9000, 3) + std::string("show\x00\x00\x00\x00", 8);
  seeds.Add(Item(2, pong) + Item(0, update) + Item(0, fragment) + Item(1, rest) + Item(0, cues) +
            Item(0, support) + Item(3, std::string("\x38\x00\x05", 3)));
  seeds.Add(Item(0, std::string("\x03\x31\x01\x00", 4) + std::string("\x00\x01\x02\x00\x01\x00\x01", 7) +
                        std::string("\x00\x01\x02\x00\x05\x00\x01", 7) + std::string("\x02\x05", 2) +
                        Groups(1, 5)) +
            Item(0, std::string("\x03\x31\x01\x00", 4)) + Item(0, std::string("\x03\x3C", 2) +
            Groups(0x0A000005, 5) + Groups(0xFFFFFF00, 5)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SysexKZ700MixerSession session(korvel::String(), korvel::String("fuzz"), 0xFFFFFFC7);
  SysexKZ700MixerIOGateway gateway;
  gateway.SetSession(&session);
  vantrel_fuzz::Input in(data, size);
  static const uint8_t kSubsystems[4] = {VT4SUB, VT4SUB, SYSSUB, HUBSUB};
  for (int items = 0; in.Left() > 0 && items < 64; items++) {
    uint8_t selector = 0;
    const std::string body = in.Item(selector);
    std::string reply = {static_cast<char>(SYSEX_MANUFACTURER), static_cast<char>(SYSEX_SECOND_HEADER),
                         static_cast<char>(kSubsystems[selector % 4]),
                         static_cast<char>(SYSEX_TARGET_HOST)};
    reply += body;
    (void)gateway.SysexReceived(session, reinterpret_cast<const uint8_t*>(reply.data()),
                                static_cast<uint32>(reply.size()), 0, nullptr);
    FUZZ_CHECK(gateway.GetNumFragmentBytes() <= SysexKZ700MixerIOGateway::kMaxFragmentBytes);
  }
  gateway.EndSysexReceivedBatch(session);
  gateway.SetSession(nullptr);
  return 0;
}
