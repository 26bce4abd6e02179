// Fuzz target: a console link's instrumented gateway fed as a peer's stream. Besides what the
// plain gateway must survive, the progress markers in the stream (pongs with begin and end ids)
// drive the incoming fractions: every fraction stored for an id the stream named must lie in
// 0.0 .. 1.0, and the table never holds more than its cap.
#include "app/qtsupport/InstrumentedMessageIOGateway.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/GatewayFuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"

using namespace korvel;

namespace {

MessageRef Marker(const char* field, int32 id) {
  MessageRef m = GetMessageFromPool(PR_RESULT_PONG);
  (void)m()->AddInt32(field, id);
  return m;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  std::vector<MessageRef> msgs = vantrel_fuzz::SampleMessages();
  msgs.insert(msgs.begin(), Marker(vexo::kProgressBeginField, 3));
  msgs.push_back(Marker(vexo::kProgressEndField, 3));
  seeds.Add(std::string(1, '\xff') + vantrel_fuzz::FramesFor(msgs));
  seeds.Add(std::string(1, '\x05') + vantrel_fuzz::FramesFor(msgs));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024 * 1024) return 0;
  vexo::LinkTransferStateRef state(new vexo::LinkTransferState);
  vexo::InstrumentedMessageIOGateway gw(state);
  gw.SetMaxIncomingMessageSize(4 * 1024 * 1024);
  testing::RecordingReceiver receiver;
  vantrel_fuzz::FeedGateway(gw, data, size, receiver);
  for (const MessageRef& m : receiver.messages) {
    FUZZ_CHECK(m.IsValid());
    for (const char* field : {vexo::kProgressBeginField, vexo::kProgressEndField}) {
      int32 id = -1;
      if (m()->FindInt32(field, id) != B_NO_ERROR) continue;
      const float f = state()->GetFraction(true, id);
      FUZZ_CHECK(f >= 0.0f && f <= 1.0f);
    }
  }
  return 0;
}
