// Fuzz target: the framed gateway fed as a peer's stream, plain ('Enc0') and compressed frames
// alike. The first input byte picks the largest chunk a read hands out, so frames also arrive cut
// at every point. Every message that arrives must flatten to bytes that read back the same.
#include "fuzz/FuzzSupport.h"
#include "fuzz/GatewayFuzzSupport.h"
#include "korvel/iogateway/MessageIOGateway.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::vector<MessageRef> msgs = vantrel_fuzz::SampleMessages();
  const int32 encodings[] = {MESSAGE_ENCODING_DEFAULT, MESSAGE_ENCODING_ZLIB_1,
                             MESSAGE_ENCODING_ZLIB_6, MESSAGE_ENCODING_ZLIB_9};
  for (int32 enc : encodings) {
    seeds.Add(std::string(1, '\xff') + vantrel_fuzz::FramesFor(msgs, enc));
    seeds.Add(std::string(1, '\x07') + vantrel_fuzz::FramesFor({msgs[1]}, enc));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024 * 1024) return 0;
  MessageIOGateway gw;
  gw.SetMaxIncomingMessageSize(4 * 1024 * 1024);
  testing::RecordingReceiver receiver;
  vantrel_fuzz::FeedGateway(gw, data, size, receiver);
  for (const MessageRef& m : receiver.messages) {
    FUZZ_CHECK(m.IsValid());
    vantrel_fuzz::CheckMessageRoundTrip(*m);
  }
  return 0;
}
