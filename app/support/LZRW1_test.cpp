// Tests of the block compression.
#include "app/support/LZRW1.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "korvel/system/TestSetup.h"

namespace vexo {
namespace {

using Bytes = std::vector<uint8>;

// The destination has room to spare, so a copied form in the result comes from the source not
// shrinking, not from lack of space.
Bytes Compress(const Bytes& src) {
  Bytes dst(src.size() + LZRW_COMPRESS_SLACK + 4);
  const int32 n = lzrw_compress(src.data(), static_cast<uint32>(src.size()), dst.data(),
                                static_cast<uint32>(dst.size()));
  EXPECT_GE(n, 0);
  dst.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return dst;
}

// Decompresses into a heap block of exactly capacity bytes (so that the sanitizer sees any write
// past it); -1 or the bytes.
int32 Decompress(const Bytes& block, uint32 capacity, Bytes* out = nullptr) {
  std::vector<uint8> src(block);
  uint8* dst = new uint8[capacity == 0 ? 1 : capacity];
  const int32 n = lzrw_decompress(src.data(), static_cast<uint32>(src.size()), dst, capacity);
  if (out && n >= 0) out->assign(dst, dst + n);
  delete[] dst;
  return n;
}

Bytes Repeat(const Bytes& unit, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; i++) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// One literal is followed by five copies of 18 bytes, and the last 9 bytes are literals. Bits 1 to
// 5 give 0x3E; the fifteen items leave bit 15 as a filler, hence 0x80. The first copy reaches back
// 1 byte, the later ones 18, to the previous item start.
TEST(LZRW1, RunOfOneByteCompressesToTheKnownBlock) {
  Bytes expected{0x00, 0x00, 0x00, 0x00, 0x3E, 0x80, 0x41, 0x0F, 0x01,
                 0x0F, 0x12, 0x0F, 0x12, 0x0F, 0x12, 0x0F, 0x12};
  expected.insert(expected.end(), 9, 0x41);
  EXPECT_EQ(26u, expected.size());
  EXPECT_EQ(expected, Compress(Bytes(100, 0x41)));
}

// Ten different letters offer nothing to copy, so bits 0 to 9 are clear. The six items after them
// are copies, which makes the control word 0xFC00.
TEST(LZRW1, RepeatedPatternStartsWithTenLiterals) {
  const Bytes b = Compress(Repeat({0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A}, 20));
  ASSERT_GE(b.size(), 6u);
  EXPECT_EQ(0, b[0]);
  EXPECT_EQ(0x00, b[4]);
  EXPECT_EQ(0xFC, b[5]);
}

// Sources under 6 bytes fall back at once, because the flags and the first control word already
// take 6. Random bytes rarely repeat, so the control words make the output outgrow the source.
TEST(LZRW1, ShortAndRandomSourcesAreCopied) {
  std::mt19937 rng(3);
  Bytes random(5000);
  for (uint8& b : random) b = static_cast<uint8>(rng());
  const Bytes cases[] = {{}, {0x61, 0x62, 0x63}, {1, 1, 1, 1, 1}, random};
  for (const Bytes& src : cases) {
    Bytes expected{0x01, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), src.begin(), src.end());
    EXPECT_EQ(expected, Compress(src)) << src.size();
  }
}

// The small alphabet gives many short matches, and bytes taken from 4095 back exercise the largest
// offset. Fixed seeds make a failing round repeatable.
TEST(LZRW1, EveryBlockRoundTrips) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    const size_t len = rng() % 6000;
    const uint32 alphabet = 1 + rng() % 8;
    Bytes src(len);
    for (size_t i = 0; i < len; i++) {
      // Mixed: runs, copies from far back and noise.
      src[i] = (i > 5000 && rng() % 2) ? src[i - 4095] : static_cast<uint8>(rng() % alphabet);
    }
    const Bytes block = Compress(src);
    Bytes back;
    ASSERT_EQ(static_cast<int32>(len), Decompress(block, static_cast<uint32>(len), &back));
    EXPECT_EQ(src, back);
  }
}

// Seven bytes need 7 + 4 = 11 in the copied form, so a capacity of 10 fails.
TEST(LZRW1, DestinationTooSmallForTheCopiedFormFails) {
  const Bytes src{1, 2, 3, 4, 5, 6, 7};
  Bytes dst(src.size() + 4, 0xEE);
  EXPECT_EQ(-1, lzrw_compress(src.data(), 7, dst.data(), 10));
  EXPECT_EQ(11, lzrw_compress(src.data(), 7, dst.data(), 11));
}

TEST(LZRW1, SmallDestinationStaysInBounds) {
  // A compressible source into a destination smaller than the slack: the compressor gives up
  // early rather than writing past it.
  const Bytes src(60, 0x41);
  // The block takes 18 bytes, but the 34 bytes of slack mean it is only reached from a capacity of
  // 52. Below that the fallback would need 64 bytes, so the result is -1.
  for (uint32 cap = 0; cap < 100; cap++) {
    std::vector<uint8> dst(cap == 0 ? 1 : cap);
    const int32 n = lzrw_compress(src.data(), 60, dst.data(), cap);
    if (n >= 0) {
      EXPECT_LE(static_cast<uint32>(n), cap);
      Bytes back;
      EXPECT_EQ(60, Decompress(Bytes(dst.begin(), dst.begin() + n), 60, &back));
      EXPECT_EQ(src, back);
    }
  }
}

// The compressed block fails at its last literal, the copied one before anything is written.
TEST(LZRW1, DestinationOneByteShortFails) {
  const Bytes compressed = Compress(Bytes(100, 0x41));
  EXPECT_EQ(-1, Decompress(compressed, 99));
  EXPECT_EQ(100, Decompress(compressed, 100));
  const Bytes copied = Compress({1, 2, 3});
  EXPECT_EQ(-1, Decompress(copied, 2));
  EXPECT_EQ(3, Decompress(copied, 3));
}

// Control word 0x0002 makes item 0 a literal and item 1 a copy, so one byte of output exists when
// the copy is checked. An offset of 2 then reaches before the start, and 0 would copy a byte onto
// itself.
TEST(LZRW1, MalformedBlocksFail) {
  const struct {
    const char* what;
    Bytes block;
  } cases[] = {
      {"shorter than its flags", {0x00, 0x00, 0x00}},
      {"unknown flag", {0x02, 0x00, 0x00, 0x00, 0x41}},
      {"control word cut", {0x00, 0x00, 0x00, 0x00, 0x01}},
      {"copy item cut", {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x41, 0x0F}},
      {"copy before the output", {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x41, 0x0F, 0x02}},
      {"copy of offset 0", {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x41, 0x0F, 0x00}},
      {"copy far back", {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF0, 0xFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(-1, Decompress(c.block, 4096)) << c.what;
}

TEST(LZRW1, TheEndOfTheBlockEndsTheDecoding) {
  Bytes back;
  // Control bits for copies that never come: the block ends after the literal.
  EXPECT_EQ(1, Decompress({0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x41}, 10, &back));
  // A control word with no item behind it.
  Bytes full{0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Sixteen literals complete the group and fill the destination. The control word 0xFFFF behind
  // them announces copies, but the source ends there, so the result is still 16.
  full.insert(full.end(), 16, 0x41);
  full.push_back(0xFF);
  full.push_back(0xFF);
  EXPECT_EQ(16, Decompress(full, 16, &back));
  EXPECT_EQ(0, Decompress({0x00, 0x00, 0x00, 0x00}, 10, &back));
}

}  // namespace
}  // namespace vexo
