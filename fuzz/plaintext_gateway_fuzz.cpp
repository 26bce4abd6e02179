// Fuzz target: the plain-text gateway fed as a peer's stream. The first input byte picks the
// largest chunk a read hands out. No delivered line may hold a line end or a NUL, and the lines
// together never hold more characters than arrived.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/GatewayFuzzSupport.h"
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
  PlainTextMessageIOGateway gw;
  testing::RecordingReceiver receiver;
  vantrel_fuzz::FeedGateway(gw, data, size, receiver);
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
