// Fuzz target: a byte stream of OSC over TCP, cut into segments and fed to the length-word
// framer; every packet it completes goes into a receive state. The first byte is the segment
// size (0: the whole rest at once). After a framing error the framer starts over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/mixerd/OSCTCPSession.h"
#include "app/osc/OSCReceive.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Framed(const std::string& packet) {
  const uint32_t n = static_cast<uint32_t>(packet.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         packet;
}

}  // namespace

// Seeds: two pings back to back whole and in one-byte segments, a length too large, a length 0.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string ping("/ping\0\0\0,\0\0\0", 12);
  const std::string two = Framed(ping) + Framed(ping);
  seeds.Add(std::string(1, '\0') + two);
  seeds.Add(std::string(1, '\1') + two);
  seeds.Add(std::string(1, '\3') + std::string("\0\0\x08\x01", 4) + ping);
  seeds.Add(std::string(1, '\0') + std::string("\0\0\0\0", 4) + Framed(ping));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t segment = (data[0] == 0) ? size : data[0];
  data++;
  size--;
  vexo::OSCReceiveState* state = vexo::AllocateOSCReceiveState();
  if (state == nullptr) return 0;
  vexo::OSCTCPFramer framer;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (size_t at = 0; at < size;) {
    const uint32_t piece = static_cast<uint32_t>((size - at < segment) ? size - at : segment);
    for (uint32_t done = 0; done < piece;) {
      uint32_t used = 0;
      const vexo::OSCTCPFramer::Result result = framer.Feed(bytes + at + done, piece - done, 5, used);
      FUZZ_CHECK(used <= piece - done);
      done += used;
      if (result == vexo::OSCTCPFramer::kPacket) {
        vexo::OSCPacketBufferRef packet = framer.TakePacket();
        FUZZ_CHECK(packet.IsValid() && packet->size == framer.GetLength() &&
                   packet->size <= vexo::kOSCPacketBufferSize && packet->port == 0);
        vexo::OSCAcceptPacket(state, nullptr, packet);
      } else if (result != vexo::OSCTCPFramer::kNeedMore) {
        FUZZ_CHECK(result != vexo::OSCTCPFramer::kTooLarge ||
                   framer.GetLength() > vexo::kOSCPacketBufferSize);
        framer.Reset();
      } else {
        FUZZ_CHECK(done == piece);
      }
    }
    at += piece;
  }
  vexo::FreeOSCReceiveState(state);
  return 0;
}
