// Fuzz target: the OSC control mapping records that the frames send to mixerd, read by the hub
// gateway's reply reader and carried out on the UDP session: unmapping, buttons and ranges with
// their address, range and time texts. The input is the records of one mapping reply for one
// device (the reply's head is fixed). Every record must be taken without a fault; the device's
// mappings are cleared after each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/controlpoints/ControlPointSamples.h"
#include "app/kz700/SysexCodecs.h"
#include "app/mixerd/OSCUDPSession.h"
#include "app/mixerd/SysexKZ700MixerSession.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/system/Log.h"

using namespace vexo;

namespace {

// The reply's head: host target, source 3, command 0x3E, a spare byte, clear code 0, the IP field
// of 127.0.0.1 and port 9000 as three groups.
std::string Head() {
  std::string head = {static_cast<char>(SYSEX_MANUFACTURER), static_cast<char>(SYSEX_SECOND_HEADER),
                      static_cast<char>(VT4SUB), static_cast<char>(SYSEX_TARGET_HOST), 3, 0x3E, 0,
                      0};
  head += "127000000001";
  uint8_t port[3];
  PutSevenBitGroups(port, 9000, 3);
  head.append(reinterpret_cast<const char*>(port), 3);
  return head;
}

OSCUDPSession* Session() {
  static OSCUDPSession* session = [] {
    korvel::SetConsoleLogLevel(korvel::LOG_LEVEL_NONE);
    OSCUDPSession* s = new OSCUDPSession;
    s->IncrementRefCount();  // kept for the process
    s->SetOSCUDPSession(s);
    return s;
  }();
  return session;
}

std::string Time(uint32_t value) {
  uint8_t g[4];
  PutSevenBitGroups(g, value, 4);
  return std::string(reinterpret_cast<const char*>(g), 4) + std::string(1, '\x05');
}

}  // namespace

// text and its NUL.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// Seeds: a range, a button, an unmap, a bridge, a paged set, and records cut short.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string range =
      Z("/fader") + "\x01" + Z("Input 1 Level") + Z("0:127") + Time(500) + Z("-20:0") + Time(2000);
  const std::string button = Z("/btn") + std::string("\x05\x01\x00\x0c\x00\x02\x00\x07\x00", 9);
  seeds.Add(range + button + Z("/fader") + std::string(1, '\0'));
  seeds.Add(Z("okvinout:Input 9 Level") + "\x02" + Z("Input 1-8+p1*8 Level") + Z("") + Time(0) +
            Z("") + Time(100));
  seeds.Add(Z("/pos") + "\x01" + Z("Bus 1 Position X") + Z("") + Time(0) + Z("") + Time(0) +
            Z("okvout:Input 2 Level") + std::string("\x05\x01\x00\x01", 4));
  seeds.Add(Z("/x") + "\x03" + Z("Input 1 Level") + Z("") + std::string("\x01\x02", 2));
  seeds.Add(Z("/x") + "\x09");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::ScopedDefaultTranslator keywords(&testing::KeywordTranslator());
  OSCUDPSession& osc = *Session();
  SysexKZ700MixerSession session(korvel::String(), korvel::String("fuzz"), 0xFFFFFFC7);
  SysexKZ700MixerIOGateway gateway;
  gateway.SetSession(&session);
  const std::string reply = Head() + std::string(reinterpret_cast<const char*>(data), size);
  (void)gateway.SysexReceived(session, reinterpret_cast<const uint8_t*>(reply.data()),
                              static_cast<uint32>(reply.size()), 0, nullptr);
  gateway.EndSysexReceivedBatch(session);
  gateway.SetSession(nullptr);
  osc.ClearAllOSCSources();
  FUZZ_CHECK(osc.GetNumClients() == 0);
  FUZZ_CHECK(osc.GetGlues().IsEmpty());
  return 0;
}
