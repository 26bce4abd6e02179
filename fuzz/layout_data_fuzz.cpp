// Fuzz target: the reader of layout data that a pong or the project server carries ("filedata":
// a flattened layout, compressed up to twice). What reads must be a message that flattens and
// reads back the same; nothing may read past the bytes or inflate beyond the message size cap.
#include "app/windows/VexoStandardWindow.h"
#include "app/windows/VexoWindowTypes.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibCodec.h"

using namespace vexo;

namespace {

korvel::Message Carrier(const uint8_t* data, size_t size) {
  korvel::Message carrier;
  (void)carrier.AddData("filedata", korvel::TYPE_CODE_RAW, data, static_cast<korvel::uint32>(size));
  return carrier;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message layout(VexoStandardWindow::kLayoutFileCode);
  korvel::MessageRef window = korvel::GetMessageFromPool(kLogWindowType);
  (void)window()->AddString("ctitle", "Log");
  (void)layout.AddMessage("_subs", window);
  korvel::ByteBufferRef bytes = korvel::GetByteBufferFromPool(layout.FlattenedSize());
  layout.Flatten(bytes()->GetData());
  for (int i = 0; i < 3 && bytes.IsValid(); i++) {
    seeds.Add(bytes()->GetData(), bytes()->GetSize());
    korvel::ZLibCodec codec(9);
    bytes = codec.Deflate(*bytes(), true);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024 * 1024) return 0;
  const korvel::MessageRef layout = VexoStandardWindow::DecodeLayoutData(Carrier(data, size));
  if (layout.IsValid()) vantrel_fuzz::CheckMessageRoundTrip(*layout());
  return 0;
}
