// Fuzz target: the piecewise inflater of standalone blocks. The first input byte picks the limit
// (a power of two) and the piece size; the rest is the block. What it hands the sink never passes
// the block's stated size or the limit, and what it accepts is what the whole-block inflater
// gives for the same bytes.
#include "fuzz/FuzzSupport.h"
#include "korvel/zlib/ZLibBlockStream.h"
#include "korvel/zlib/ZLibCodec.h"

using namespace korvel;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  ZLibCodec codec(9);
  for (const char* text : {"", "x", "support file bytes support file bytes support file bytes"}) {
    ByteBufferRef raw = GetByteBufferFromPool(static_cast<uint32>(strlen(text)),
                                              reinterpret_cast<const uint8*>(text));
    ByteBufferRef block = raw.IsValid() ? codec.Deflate(*raw, true) : ByteBufferRef();
    if (block.IsValid()) {
      seeds.Add(std::string(1, '\x3f') +
                std::string(reinterpret_cast<const char*>(block->GetData()), block->GetSize()));
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint32 maxBytes = 1u << (data[0] & 0x1F);
  const uint32 pieceSize = 1u + ((data[0] >> 5) * 997u);
  const uint8* block = data + 1;
  const uint32 blockSize = static_cast<uint32>(size - 1);
  std::string out;
  uint32 stated = 0;
  const status_t ret = InflateStandaloneBlock(
      block, blockSize, maxBytes,
      [&](const uint8* p, uint32 n) {
        FUZZ_CHECK(n > 0 && n <= pieceSize);
        out.append(reinterpret_cast<const char*>(p), n);
        return B_NO_ERROR;
      },
      &stated, pieceSize);
  FUZZ_CHECK(out.size() <= stated && out.size() <= maxBytes);
  if (ret == B_NO_ERROR) {
    FUZZ_CHECK(out.size() == stated);
    ByteBufferRef whole = GetByteBufferFromPool(blockSize, block);
    if (whole.IsValid()) {
      ZLibCodec codec(6);
      ByteBufferRef again = codec.Inflate(*whole);
      FUZZ_CHECK(again.IsValid() && again->GetSize() == out.size() &&
                 memcmp(again->GetData(), out.data(), out.size()) == 0);
    }
  }
  return 0;
}
