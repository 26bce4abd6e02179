// GatewayFuzzSupport.h: feeds a fuzz input to a gateway the way a peer's socket would.
#ifndef VANTREL_FUZZ_GATEWAYFUZZSUPPORT_H
#define VANTREL_FUZZ_GATEWAYFUZZSUPPORT_H

#include <algorithm>
#include <string>

#include "korvel/iogateway/GatewayTestSupport.h"

namespace vantrel_fuzz {

// FeedGateway: the first byte of the input picks the largest chunk one read hands out (1 to
// 256), so frames arrive cut at every point; the rest is the stream. Runs the gateway's input
// step until the stream ends or breaks: bounded, since every step reads a chunk or ends.
inline void FeedGateway(korvel::AbstractMessageIOGateway& gw, const uint8_t* data, size_t size,
                        korvel::testing::RecordingReceiver& receiver) {
  if (size < 1) return;
  const size_t chunk = 1 + data[0];
  korvel::testing::ScriptedDataIO* scripted = new korvel::testing::ScriptedDataIO;
  korvel::DataIORef io(scripted);
  for (size_t pos = 1; pos < size; pos += chunk) {
    scripted->AddChunk(
        std::string(reinterpret_cast<const char*>(data + pos), std::min(chunk, size - pos)));
  }
  gw.SetDataIO(io);
  for (size_t guard = 0; guard < size + 2; guard++) {
    if (gw.DoInput(receiver) <= 0) break;
  }
}

}  // namespace vantrel_fuzz

#endif
