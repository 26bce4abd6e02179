// GatewayFuzzSupport.h: feeds a fuzz input to a gateway the way a peer's socket would.
#ifndef VANTREL_FUZZ_GATEWAYFUZZSUPPORT_H
#define VANTREL_FUZZ_GATEWAYFUZZSUPPORT_H

#include <algorithm>
#include <string>
#include <vector>

#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"
#include "korvel/util/MemoryBufferDataIO.h"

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

// FramesFor: the bytes a sending gateway writes for msgs in the given encoding (at most 1 MiB).
inline std::string FramesFor(const std::vector<korvel::MessageRef>& msgs,
                             korvel::int32 encoding = korvel::MESSAGE_ENCODING_DEFAULT) {
  std::vector<korvel::uint8> out(1024 * 1024);
  korvel::DataIORef io(new korvel::MemoryBufferDataIO(nullptr, 0, out.data(),
                                                      static_cast<korvel::int32>(out.size())));
  korvel::MessageIOGateway sender(encoding);
  sender.SetDataIO(io);
  for (const korvel::MessageRef& m : msgs) (void)sender.AddOutgoingMessage(m);
  size_t total = 0;
  while (sender.HasBytesToOutput()) {
    const korvel::int32 w = sender.DoOutput();
    if (w <= 0) break;
    total += static_cast<size_t>(w);
  }
  return std::string(reinterpret_cast<const char*>(out.data()), total);
}

}  // namespace vantrel_fuzz

#endif
