// Fuzz target: the plain-text gateway fed as a peer's stream. The first input byte picks the
// largest chunk a read hands out. No delivered line may hold a line end or a NUL, and the lines
// together never hold more characters than arrived.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "korvel/iogateway/GatewayTestSupport.h"
#include "korvel/iogateway/PlainTextMessageIOGateway.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  // The bytes the gateway itself writes for a message of lines, with each of the line ends.
  const char* const eols[] = {"\r\n", "\n", "\r"};
  for (const char* eol : eols) {
    MessageRef msg = GetMessageFromPool(PR_COMMAND_TEXT_STRINGS);
    (void)msg->AddString(PR_NAME_TEXT_LINE, "GET /status");
    (void)msg->AddString(PR_NAME_TEXT_LINE, "");
    (void)msg->AddString(PR_NAME_TEXT_LINE, "set fader 12 = -6.5");
    testing::ScriptedDataIO* out = new testing::ScriptedDataIO;
    DataIORef io(out);
    PlainTextMessageIOGateway gw;
    gw.SetOutgoingEndOfLineString(eol);
    gw.SetDataIO(io);
    (void)gw.AddOutgoingMessage(msg);
    for (int i = 0; i < 16 && gw.HasBytesToOutput(); i++) {
      if (gw.DoOutput() <= 0) break;
    }
    seeds.Add(std::string(1, '\x05') + out->GetWritten());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512 * 1024) return 0;
  const size_t chunk = 1 + data[0];
  testing::ScriptedDataIO* scripted = new testing::ScriptedDataIO;
  DataIORef io(scripted);
  for (size_t pos = 1; pos < size; pos += chunk) {
    scripted->AddChunk(
        std::string(reinterpret_cast<const char*>(data + pos), std::min(chunk, size - pos)));
  }
  PlainTextMessageIOGateway gw;
  gw.SetDataIO(io);
  testing::RecordingReceiver receiver;
  for (size_t guard = 0; guard < size + 2; guard++) {
    if (gw.DoInput(receiver) <= 0) break;
  }
  gw.FlushInput(receiver);
  size_t total = 0;
  for (const MessageRef& m : receiver.messages) {
    FUZZ_CHECK(m.IsValid());
    const char* line;
    for (uint32 i = 0; m->FindString(PR_NAME_TEXT_LINE, i, line) == B_NO_ERROR; i++) {
      FUZZ_CHECK(strpbrk(line, "\r\n") == nullptr);
      total += strlen(line);
    }
    vantrel_fuzz::CheckMessageRoundTrip(*m);
  }
  FUZZ_CHECK(total <= size - 1);
  return 0;
}
