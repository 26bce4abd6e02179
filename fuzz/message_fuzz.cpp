// Fuzz target: Message::Unflatten and Flattenable::UnflattenFromDataIO. A message that reads must
// flatten to bytes that read back and flatten to the same bytes (bytes, since a NaN value never
// equals itself).
#include "fuzz/FuzzSupport.h"
#include "korvel/message/Message.h"
#include "korvel/util/MemoryBufferDataIO.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  for (const MessageRef& m : vantrel_fuzz::SampleMessages()) {
    const std::string body = vantrel_fuzz::Flattened(*m);
    seeds.Add(body);
    uint8 header[4];
    WriteLE32(header, static_cast<uint32>(body.size()));
    seeds.Add(std::string(reinterpret_cast<const char*>(header), 4) + body);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024 * 1024) return 0;
  Message msg;
  if (msg.Unflatten(data, static_cast<uint32>(size)) == B_NO_ERROR)
    vantrel_fuzz::CheckMessageRoundTrip(msg);

  // The same bytes as a stream that starts with a size header, read with a small limit so that
  // refusing a lying size is reached too.
  MemoryBufferDataIO io(data, static_cast<int32>(size), nullptr, 0);
  Message fromStream;
  if (fromStream.UnflattenFromDataIO(io, -1, 64 * 1024) == B_NO_ERROR)
    vantrel_fuzz::CheckMessageRoundTrip(fromStream);
  return 0;
}
