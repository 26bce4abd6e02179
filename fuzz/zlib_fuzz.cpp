// Fuzz target: InflateMessage and the block codec. The first input byte picks the reader: even
// values hand the rest to InflateMessage as the "_zlib" field of a message; odd ones cut the rest
// into blocks (each after a 2-byte little-endian length) and inflate them in order on one codec,
// as a peer's compressed frames arrive. What inflates must be exactly the size the block stated,
// and a message that inflates must flatten and read back the same.
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibCodec.h"
#include "korvel/zlib/ZLibUtilityFunctions.h"

using namespace korvel;

namespace {

std::string RawField(const MessageRef& deflated) {
  const void* data = nullptr;
  uint32 size = 0;
  if (!deflated.IsValid() ||
      deflated->FindData(GetZLibFieldName(), TYPE_CODE_RAW, &data, &size) != B_NO_ERROR) {
    return std::string();
  }
  return std::string(static_cast<const char*>(data), size);
}

std::string LengthPrefixed(const ByteBufferRef& block) {
  std::string s;
  if (!block.IsValid()) return s;
  const uint32 n = block->GetSize();
  s += static_cast<char>(n & 0xFF);
  s += static_cast<char>((n >> 8) & 0xFF);
  s.append(reinterpret_cast<const char*>(block->GetData()), n);
  return s;
}

}  // namespace

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  for (const MessageRef& m : vantrel_fuzz::SampleMessages()) {
    for (int level : {1, 6, 9})
      seeds.Add(std::string(1, '\0') + RawField(DeflateMessage(m, level)));
  }
  // A stream of blocks: standalone, then continuing ones.
  ZLibCodec codec(6);
  std::string stream(1, '\x01');
  const std::vector<MessageRef> msgs = vantrel_fuzz::SampleMessages();
  for (size_t i = 0; i < msgs.size(); i++) {
    ByteBufferRef raw = msgs[i]->FlattenToByteBuffer();
    if (raw.IsValid()) stream += LengthPrefixed(codec.Deflate(*raw, i == 0));
  }
  seeds.Add(stream);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  if ((data[0] & 1) == 0) {
    MessageRef msg = GetMessageFromPool(FourCC("zmsg"));
    if (!msg.IsValid() || msg->AddData(GetZLibFieldName(), TYPE_CODE_RAW, data + 1,
                                       static_cast<uint32>(size - 1)) != B_NO_ERROR) {
      return 0;
    }
    // A small bound, so that refusing a body that inflates past it is reached too.
    MessageRef inflated = InflateMessage(msg, 1024 * 1024);
    if (inflated.IsValid()) vantrel_fuzz::CheckMessageRoundTrip(*inflated);
    return 0;
  }
  ZLibCodec codec(data[0] >> 1);
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t n = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    pos += 2;
    ByteBuffer block;
    if (block.SetBuffer(static_cast<uint32>(n), data + pos) != B_NO_ERROR) return 0;
    pos += n;
    ByteBufferRef out = codec.Inflate(block);
    if (out.IsValid()) {
      FUZZ_CHECK(static_cast<int32>(out->GetSize()) == codec.GetInflatedSize(block, nullptr));
    }
  }
  return 0;
}
