// Fuzz target: SixPack streams from a peer through the decoder, into room whose size the first
// two bytes choose; and the input itself compressed and decompressed back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kz700/subsys/SixPack.h"

// Seeds: two room bytes, then a stream the encoder made (text, a run, binary bytes).
void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  std::string binary;
  for (int i = 0; i < 300; i++) binary += static_cast<char>((i * 37) & 0xFF);
  const std::string sources[] = {"", "abc", "speakerarray\nspeakerarrays\nspeakerbank\n",
                                 std::string(500, 'x'), "the cue, the fade, the cue, the fade",
                                 binary};
  for (const std::string& source : sources) {
    const uint32_t len = static_cast<uint32_t>(source.size());
    std::vector<uint8_t> stream(len * 2 + 16);
    const int32_t c = SixPackCompressBuffer(reinterpret_cast<const uint8_t*>(source.data()), len,
                                            stream.data(), static_cast<uint32_t>(stream.size()));
    if (c < 0) continue;
    std::string seed(1, static_cast<char>(len >> 8));
    seed += static_cast<char>(len & 0xFF);
    seed.append(reinterpret_cast<const char*>(stream.data()), static_cast<size_t>(c));
    seeds.Add(seed);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t room = static_cast<uint32_t>(data[0]) << 8 | data[1];
  // Exact heap blocks, so that any access past either end is caught.
  std::vector<uint8_t> src(data + 2, data + size);
  uint8_t* dst = static_cast<uint8_t*>(malloc(room == 0 ? 1 : room));
  const int32_t n = SixPackUncompressBuffer(src.data(), static_cast<uint32_t>(src.size()), dst, room);
  FUZZ_CHECK(n <= static_cast<int32_t>(room));
  free(dst);

  const uint32_t len = static_cast<uint32_t>(src.size());
  std::vector<uint8_t> stream(len * 2 + 16);
  const int32_t c = SixPackCompressBuffer(src.data(), len, stream.data(),
                                          static_cast<uint32_t>(stream.size()));
  FUZZ_CHECK(c > 0);
  std::vector<uint8_t> back(len + 1);
  FUZZ_CHECK(SixPackUncompressBuffer(stream.data(), static_cast<uint32_t>(c), back.data(), len) ==
             static_cast<int32_t>(len));
  FUZZ_CHECK(len == 0 || memcmp(back.data(), src.data(), len) == 0);
  return 0;
}
