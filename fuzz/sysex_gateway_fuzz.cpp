// Fuzz target: bytes from a peer through the sysex framing gateway. The input is cut into reads
// of varying size (each chunk's length is taken from the byte before it), optionally with the
// skip-checksum setting; every delivery must lie within the gateway's input and keep to the
// framing rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/kz700/TQSysexMessageIOGateway.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"

namespace {

class CheckingGateway : public tqserverd::TQSysexMessageIOGateway {
 public:
  korvel::status_t SysexReceived(korvel::AbstractGatewayMessageReceiver&, const korvel::uint8* data,
                                 korvel::uint32 length, korvel::int32 mode,
                                 korvel::uint64*) override {
    if (length > static_cast<korvel::uint32>(kInputBufferSize)) abort();
    if (mode == tqserverd::SYSEX_MODE_QUARTER && length != 1) abort();
    if (mode == tqserverd::SYSEX_MODE_CHECKSUMMED &&
        (length < 2 || data[0] != 0x1F || data[1] != 0x7E)) {
      abort();
    }
    // Touch every byte so that the sanitizer sees a delivery reaching outside the input.
    volatile korvel::uint8 sum = 0;
    for (korvel::uint32 i = 0; i < length; i++) sum = static_cast<korvel::uint8>(sum + data[i]);
    (void)sum;
    return (length % 5 == 0) ? korvel::B_ERROR : korvel::B_NO_ERROR;  // exercise the error logs
  }
  korvel::status_t ParseMessage(const korvel::MessageRef&) override { return korvel::B_ERROR; }
};

}  // namespace

// Seeds: the first byte picks the checksum setting, the rest is what a peer sends: a registration,
// quarter frames, a sysex with noise before it, an unterminated one.
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string registration("\xF0\x1F\x7E\x30\x3F\x00\x0B\x04\x00\x65\xF7", 11);
  const std::string quarters("\xF1\x04\xF1\x10\xF1\x23\xF1\x30", 8);
  for (char flag : {'\0', '\1'}) {
    seeds.Add(std::string(1, flag) + registration);
    seeds.Add(std::string(1, flag) + "noise" + registration + quarters + registration);
    seeds.Add(std::string(1, flag) + std::string("\xF0\xF7\xF0\x1F\x7E\x00", 6));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CheckingGateway gw;
  gw.SetSkipChecksumCheck((data[0] & 1) != 0);
  auto* io = new korvel::testing::ScriptedDataIO;
  gw.SetDataIO(korvel::DataIORef(io));
  size_t pos = 1;
  size_t total = 0;
  while (pos < size) {
    const size_t want = 1 + (static_cast<size_t>(data[pos - 1]) * 97) % 20000;
    const size_t n = (size - pos < want) ? size - pos : want;
    io->AddChunk(std::string(reinterpret_cast<const char*>(data + pos), n));
    pos += n;
    total += n;
  }
  korvel::testing::RecordingReceiver rx;
  for (size_t guard = 0; io->GetBytesRead() < total && guard < total + 16; guard++) {
    if (gw.DoInput(rx) < 0) abort();
    if (gw.GetInputCount() > tqserverd::TQSysexMessageIOGateway::kInputBufferSize) abort();
  }
  if (io->GetBytesRead() != total) abort();
  return 0;
}
