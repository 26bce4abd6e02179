// Fuzz target: what the frames send to cued over its hub link, through the frame session's reply
// gateway. The input is a run of items, each a selector byte, a 2-byte little-endian length and
// that many body bytes: the body becomes a message of the host protocol in its host form
// (selector % 4 of 0: F0 1F 7E 31 3E body), in its other form (1: F0 1F 7E 31 body), of the
// system subsystem (2: F0 1F 7E 00 3E body) or follows the header alone (3: F0 1F 7E body). A
// console wants the hardware description. Every message must be taken without a fault, and a
// flash file being received must stay within its bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/cued/CueClientSession.h"
#include "app/cued/CueProtocol.h"
#include "app/cued/SysexKZ700CueProjectIOGateway.h"
#include "app/cued/SysexKZ700CueProjectSession.h"
#include "app/gateways/ProxyControlPointValueUpdateGateway.h"
#include "app/kz700/SysexCodecs.h"
#include "fuzz/FuzzSupport.h"

using namespace vexo;

namespace {

using vantrel_fuzz::Item;

std::string Groups(uint32_t value) {
  uint8_t g[5];
  PutSevenBitGroups(g, value, 5);
  return std::string(reinterpret_cast<const char*>(g), 5);
}
std::string Field(const std::string& s) { return (s + std::string(12, ' ')).substr(0, 12); }

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string log = std::string("\x03\x01\x08", 3) + "&wDisk 7";
  const std::string aliases = std::string("\x00\x63\x01", 3) + Field("CONSOLES") +
                              Field("010000000001") + "\x7F" + Field("010000000002");
  const std::string window = std::string("\x00\x52", 2) + Field("CONSOLES") + "\x01" + Groups(7) +
                             std::string("\x01\x05\x00\x01\x02\x00\x01\x03\x00\x09", 10);
  const std::string capture =
      std::string("\x00\x55", 2) + Field("CONSOLES") + "\x05" +
      std::string("a, b,,c\x00\x7F\x7F\x7F\x01\x02\x03\x04\x05\x06\x07\x08", 19);
  const std::string button = std::string("\x00\x64", 2) + Field("CONSOLES") +
                             std::string("Mixer\x00Key\x00\x01\x09\x08", 13);
  const std::string hardware = std::string("\x05\x25", 2) + std::string(5, '\0') +
                               std::string(
                                   "\x04\x04\x04\x07\x0A\x06\x0B\x00\x02\x00\x06\x02\x01"
                                   "\x7F\x14\x15\x16\x40\x51\x02\x50\x00",
                                   22);
  // Custom-button options: both labels, on-click version 2, colours, an address, a macro and an
  // on-release version 1.
  const std::string options = std::string("\x01Go\x00\x01Stop\x00\x02\x09\x01\x02\x7F\x01", 16) +
                              std::string(
                                  "\x01"
                                  "255,128\x00\x01"
                                  "3 5\x00\x00\x01\x03\x04m\x00",
                                  20) +
                              std::string("\x01k\x00\x01\x04\x05\x03\x01\x01t\x00", 11);
  seeds.Add(Item(1, aliases) + Item(1, std::string("\x00\x64", 2) + Field("CONSOLES") +
                                           std::string("Mixer\x00Key\x00\x01", 11) + options));
  seeds.Add(Item(2, log) + Item(1, aliases) + Item(1, window) + Item(1, capture) + Item(1, button) +
            Item(2, hardware));
  // A flash file of four bytes 81 02 83 04: begin, low bits, high bits, checksum.
  const std::string begin = std::string("\x3B\x56\x01", 3) + Groups(4);
  const std::string low =
      std::string("\x3B\x57\x01", 3) + Groups(0) + std::string("\x01\x02\x03\x04", 4);
  const std::string high = std::string("\x3B\x58\x01", 3) + Groups(0) + "\x05";
  const std::string end = std::string("\x3B\x59\x01", 3) + Groups(0x81 + 0x02 + 0x83 + 0x04);
  seeds.Add(Item(0, begin) + Item(0, low) + Item(0, high) + Item(0, end));
  seeds.Add(Item(0, std::string("\x02\x5A\x72", 3)) +
            Item(0, std::string("\x04\x5E", 2) + Groups(9) + "\x01") +
            Item(1, std::string("\x00\x50\x7F\x7F\x01\x01", 6)) + Item(1, "\x00\\SAVE") +
            Item(1, std::string("\x00\x60\x7F\x7F\x04\x00\x02", 7)) +
            Item(0, std::string("\x02\x5B\x5B\x2C\x01\x05", 6) + "1,2") +
            Item(0, std::string("\x46\x5F\x02\x01\x00\x05", 6)) +
            Item(3, std::string("\x31\x3E", 2)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A mixer side that takes every subscription and answers nothing; it outlives every session.
  static ProxyControlPointValueUpdateGateway mixer(korvel::B_NO_ERROR);
  CueServer server;
  korvel::Message projectState, logState;
  korvel::Ref<SysexKZ700CueProjectSession> session(new SysexKZ700CueProjectSession(
      "", &mixer, 1, projectState, logState, "default", CUE_DEFAULT_OPTIONS));
  korvel::Ref<CueClientSession> console(new CueClientSession);
  FUZZ_CHECK(server.AddNewSession(session, -1) == 0);
  FUZZ_CHECK(server.AddNewSession(console, -1) == 0);
  console->MessageReceivedFromGateway(korvel::GetMessageFromPool(CUE_COMMAND_HELLO), nullptr);
  console->MessageReceivedFromGateway(korvel::GetMessageFromPool(CUE_COMMAND_WANT_HW_CONFIG),
                                      nullptr);
  SysexKZ700CueProjectIOGateway gateway(session());
  vantrel_fuzz::Input in(data, size);
  static const std::string kHeads[4] = {
      std::string("\x1F\x7E\x31\x3E", 4), std::string("\x1F\x7E\x31", 3),
      std::string("\x1F\x7E\x00\x3E", 4), std::string("\x1F\x7E", 2)};
  for (int items = 0; in.Left() > 0 && items < 64; items++) {
    uint8_t selector = 0;
    const std::string body = in.Item(selector);
    const std::string message = kHeads[selector % 4] + body;
    (void)gateway.SysexReceived(*session, reinterpret_cast<const uint8_t*>(message.data()),
                                static_cast<uint32>(message.size()), 0, nullptr);
    FUZZ_CHECK(gateway.GetFlashBuffer().GetSize() <= FLASH_FILE_MAX_BYTES);
  }
  gateway.EndSysexReceivedBatch(*session);
  FUZZ_CHECK(!gateway.IsPushPending());
  server.Cleanup();
  session->SetMixerGateway(nullptr, false);
  return 0;
}
