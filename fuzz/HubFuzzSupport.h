// HubFuzzSupport.h: what the hub's fuzz targets share: a hub link over a scripted stream, and the
// check that what a link wrote is well framed.
#ifndef FUZZ_HUBFUZZSUPPORT_H
#define FUZZ_HUBFUZZSUPPORT_H

#include <string>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/reflector/ReflectServer.h"
#include "kztcpcomd/KZTCPComSession.h"

namespace vantrel_fuzz {

struct HubLink {
  kztcpcomd::KZTCPComSession* session;
  korvel::testing::ScriptedDataIO* io;
};

// AttachHubLink: s (owned by the server from now on) with gw over a new scripted stream.
inline HubLink AttachHubLink(korvel::ReflectServer& server, kztcpcomd::KZTCPComSession* s,
                             const korvel::AbstractMessageIOGatewayRef& gw) {
  korvel::AbstractReflectSessionRef ref(s);
  auto* io = new korvel::testing::ScriptedDataIO;
  gw->SetDataIO(korvel::DataIORef(io));
  s->SetGateway(gw);
  FUZZ_CHECK(server.AddNewSession(ref) == korvel::B_NO_ERROR);
  return {s, io};
}

// CheckHubFraming: out is a run of F0 ... F7 messages (or F1 and a byte) with 7-bit data whose
// checksummed ones add up.
inline void CheckHubFraming(const std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    const korvel::uint8 b = static_cast<korvel::uint8>(out[i]);
    if (b == 0xF1) {
      FUZZ_CHECK(i + 1 < out.size());
      i += 2;
      continue;
    }
    FUZZ_CHECK(b == 0xF0);
    const size_t end = out.find('\xF7', i);
    FUZZ_CHECK(end != std::string::npos);
    const korvel::uint8* m = reinterpret_cast<const korvel::uint8*>(out.data()) + i;
    const size_t n = end - i + 1;
    if (n > 4 && m[1] == 0x1F && m[2] == 0x7E) {
      FUZZ_CHECK(tqserverd::TQSysexMessageIOGateway::CalculateChecksum(
                     m + 1, static_cast<korvel::uint32>(n - 3)) == m[n - 2]);
    }
    i = end + 1;
  }
}

}  // namespace vantrel_fuzz

#endif
