// Fuzz target: LZRW1-A blocks from a peer through the decompressor, into a destination whose size
// the first two bytes choose; and the input itself compressed and decompressed back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/support/LZRW1.h"
#include "fuzz/FuzzSupport.h"

using korvel::uint32;
using korvel::uint8;

// Seeds: two capacity bytes, then a block the compressor made (repeats, text, the copied form).
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  const std::string sources[] = {std::string(100, 'A'), "abcabcabcabcabc the frames the frames",
                                 std::string("\x01\x02", 2)};
  for (const std::string& source : sources) {
    const uint32 len = static_cast<uint32>(source.size());
    std::vector<uint8> block(len + vexo::LZRW_COMPRESS_SLACK);
    const korvel::int32 c = vexo::lzrw_compress(reinterpret_cast<const uint8*>(source.data()), len,
                                                block.data(), static_cast<uint32>(block.size()));
    if (c < 0) continue;
    const uint32 words = (len + 3) / 4;
    std::string seed(1, static_cast<char>(words >> 8));
    seed += static_cast<char>(words & 0xFF);
    seed.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(c));
    seeds.Add(seed);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32 capacity = (static_cast<uint32>(data[0]) << 8 | data[1]) * 4;
  // Exact heap blocks, so that any access past either end is caught.
  std::vector<uint8> src(data + 2, data + size);
  uint8* dst = static_cast<uint8*>(malloc(capacity == 0 ? 1 : capacity));
  const korvel::int32 n = vexo::lzrw_decompress(src.data(), static_cast<uint32>(src.size()), dst,
                                                capacity);
  if (n > static_cast<korvel::int32>(capacity)) abort();
  free(dst);

  const uint32 len = static_cast<uint32>(src.size());
  std::vector<uint8> block(len + vexo::LZRW_COMPRESS_SLACK);
  const korvel::int32 c = vexo::lzrw_compress(src.data(), len, block.data(),
                                              static_cast<uint32>(block.size()));
  if (c < 0 || static_cast<uint32>(c) > len + 4) abort();
  block.resize(static_cast<size_t>(c));
  std::vector<uint8> back(len);
  if (vexo::lzrw_decompress(block.data(), static_cast<uint32>(block.size()), back.data(), len) !=
      static_cast<korvel::int32>(len)) {
    abort();
  }
  if (len > 0 && memcmp(back.data(), src.data(), len) != 0) abort();
  return 0;
}
