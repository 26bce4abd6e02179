// Fuzz target: the serial gateway's packet reader. The first byte picks the mode (bit 0: the
// checksum of every gateway packet is made right first, so that its fields reach the stream
// logic; bit 1: plain mode); the rest is split after each F7 into the sysexes read from the line.
// The gateway has messages of its own in transit, so acknowledgements, negative ones and
// mismatches meet real packets; a clock moves 100 ms and the gateway ticks after each message.
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kz700/subsys/SerialGateway.h"

namespace {

int64_t g_micros = 0;

struct timeval FuzzClock(void*) {
  return {static_cast<time_t>(g_micros / 1000000), static_cast<suseconds_t>(g_micros % 1000000)};
}

class FuzzGateway : public SerialGateway {
 public:
  FuzzGateway() : SerialGateway(FuzzClock, nullptr) { SetRandomSeed(1); }
  void SendSerialBytes(const uint8_t* bytes, uint32_t length) override {
    FUZZ_CHECK(length >= 2 && bytes[0] == 0xF0 && bytes[length - 1] == 0xF7);
    written += length;
  }
  void ProcessIncomingSysex(const uint8_t* payload, uint32_t length, bool) override {
    for (uint32_t i = 0; i < length; i++) sum += payload[i];
    delivered++;
  }
  uint64_t written = 0, sum = 0, delivered = 0;
};

void Put7(std::string& out, uint32_t v, int groups) {
  for (int i = 0; i < groups; i++, v >>= 7) out += static_cast<char>(v & 0x7F);
}

std::string Packet(int type, uint16_t streamId, uint32_t seq, const std::string& payload) {
  std::string p("\xF0\x1F\x7E\x43", 4);
  p += static_cast<char>(type);
  Put7(p, streamId, 2);
  Put7(p, seq, 5);
  p += payload;
  Put7(p, SerialChecksum(reinterpret_cast<const uint8_t*>(p.data()), (uint32_t)p.size()), 4);
  p += '\xF7';
  return p;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string start = Packet(2, 77, 0, std::string(16, '\x05'));
  std::string seq1, seq3;
  Put7(seq1, 1, 5);
  Put7(seq3, 3, 5);
  seeds.Add("\x01" + start + Packet(0, 77, 1, "ab") + Packet(0, 77, 3, "cd") +
            Packet(1, 77, 2, "ef") + Packet(0, 77, 2, "ef"));
  seeds.Add("\x00" + Packet(0x40, 0, 0, seq1) + Packet(0x41, 0, 0, seq3 + "\x02") +
            Packet(0x42, 0, 0, std::string("\x11\x01", 2)));
  seeds.Add(std::string("\x02\xF0\x1F\x7E\x00\x3F\xF7\xF0\xF7", 9));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool fixChecksums = data[0] & 1;
  g_micros = 1000000000;
  FuzzGateway g;
  if (data[0] & 2) g.SetErrorCorrectionEnabled(false);
  const uint8_t hello[] = {0xF0, 0x10, 0x20, 0x30, 0xF7};
  for (int i = 0; i < 4; i++) g.AddOutgoingSysex(hello, sizeof(hello));

  uint32_t messages = 0;
  std::vector<uint8_t> m;
  for (size_t i = 1; i < size; i++) {
    m.push_back(data[i]);
    if (data[i] != 0xF7 && i + 1 < size) continue;
    if (fixChecksums && m.size() >= 17 && m[3] == 0x43) {
      const uint32_t n = static_cast<uint32_t>(m.size());
      uint32_t c = SerialChecksum(m.data(), n - 5);
      for (uint32_t k = 0; k < 4; k++, c >>= 7) m[n - 5 + k] = c & 0x7F;
    }
    g.SysexReceived(m.data(), static_cast<uint32_t>(m.size()));
    messages++;
    m.clear();
    g_micros += 100000;
    g.Tick();
    FUZZ_CHECK(g.GetNumHeld() <= SerialGateway::kMaxRememberedNumbers);
    FUZZ_CHECK(g.GetNumRememberedNumbers() <= SerialGateway::kMaxRememberedNumbers);
  }
  FUZZ_CHECK(g.delivered <= messages);
  return 0;
}
