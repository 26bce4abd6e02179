/*
 * Drives InflateStandaloneBlock with blocks made by ZLibCodec, some of them altered afterwards.
 * Block compresses a text, WithStatedSize rewrites the size in a block's header, and
 * InflateInPieces runs the inflation with a sink that gathers output and counts into a Result. The
 * tests check piece size, the caller's limit, refusal of damaged or misdescribed blocks, and the
 * stop when the sink fails.
 */
#include "korvel/zlib/ZLibBlockStream.h"

#include <gtest/gtest.h>

#include <string>

#include "korvel/zlib/ZLibCodec.h"

namespace korvel {
namespace {

// Each call uses a new codec, so even a continuing block starts a fresh stream and differs from a
// standalone one in its magic alone. An empty string means Deflate failed.
std::string Block(const std::string& raw, bool independent = true) {
  ByteBufferRef in = GetByteBufferFromPool(static_cast<uint32>(raw.size()),
                                           reinterpret_cast<const uint8*>(raw.data()));
  ZLibCodec codec(9);
  ByteBufferRef out = codec.Deflate(*in, independent);
  if (!out.IsValid()) return std::string();
  return std::string(reinterpret_cast<const char*>(out->GetData()), out->GetSize());
}

std::string WithStatedSize(std::string block, uint32 size) {
  WriteLE32(reinterpret_cast<uint8*>(&block[4]), size);
  return block;
}

// Inflates block into a string, counting the pieces and their largest size.
struct Result {
  status_t status;
  std::string out;
  int pieces = 0;
  uint32 largest = 0;
  uint32 stated = 0;
};

Result InflateInPieces(const std::string& block, uint32 maxBytes, uint32 pieceSize,
                       int failAtPiece = -1) {
  Result r;
  r.status = InflateStandaloneBlock(
      reinterpret_cast<const uint8*>(block.data()), static_cast<uint32>(block.size()), maxBytes,
      [&](const uint8* p, uint32 n) {
        // Pieces count from 0 and the refused one is counted too: failAtPiece 3 refuses the fourth
        // call and leaves pieces at 4. The default -1 matches no call.
        if (r.pieces++ == failAtPiece) return B_ERROR;
        r.out.append(reinterpret_cast<const char*>(p), n);
        if (n > r.largest) r.largest = n;
        return B_NO_ERROR;
      },
      &r.stated, pieceSize);
  return r;
}

std::string Sample(size_t n) {
  std::string s;
  // The fixed seed gives the same sample on each run; every seventh byte is pseudo-random and the
  // rest cycle through 13 letters, so the text compresses only in part.
  uint32 x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>((i % 7 == 0) ? (x >> 24) : 'a' + (i % 13));
  }
  return s;
}

TEST(ZLibBlockStream, InflatesInPiecesNoLargerThanAsked) {
  const std::string raw = Sample(300000);
  const Result r = InflateInPieces(Block(raw), 1u << 26, 4096);
  ASSERT_EQ(B_NO_ERROR, r.status);
  EXPECT_EQ(raw, r.out);
  EXPECT_EQ(raw.size(), r.stated);
  EXPECT_LE(r.largest, 4096u);
  // 300000 / 4096 is a little over 73, so at least 74 pieces are needed.
  EXPECT_GT(r.pieces, 70);
}

TEST(ZLibBlockStream, ExactLimitBlocks) {
  const std::string raw = Sample(1000);
  EXPECT_EQ(B_NO_ERROR, InflateInPieces(Block(raw), 1000, 0).status);
}

TEST(ZLibBlockStream, RefusesBlocksThatLieOrBreak) {
  const std::string raw = Sample(20000);
  const std::string good = Block(raw);
  // Deflate data of a second stream after the first: more bytes than the block states.
  const std::string trailing = good + Block(Sample(300)).substr(8);
  std::string corrupt = good;
  corrupt[8] ^= 0xFF;  // the stream header
  struct Case {
    const char* what;
    std::string block;
    uint32 maxBytes;
    // For a stated 5000 in pieces of 1024, four pieces (4096 bytes) pass; 904 are left, 905 are
    // asked for and produced, and the block is refused before the sink sees them. The bare header
    // gets 0 because its stated 20000 exceeds the (0 + 1) * 1032 bytes allowed for no data.
    uint32 mostProduced;  // what the sink may have been given at most
  } cases[] = {
      {"above the caller's limit", good, 19999, 0},
      {"states less than its data hold", WithStatedSize(good, 5000), 1u << 26, 5000},
      {"states more than its data hold", WithStatedSize(good, 30000), 1u << 26, 30000},
      {"states more than any data could hold", WithStatedSize(good, 0x7FFFFFF0u), 0xFFFFFFFFu, 0},
      {"continuing block", Block(raw, false), 1u << 26, 0},
      {"truncated", good.substr(0, good.size() / 2), 1u << 26, 20000},
      {"header only", good.substr(0, 8), 1u << 26, 0},
      {"shorter than a header", good.substr(0, 5), 1u << 26, 0},
      {"bytes after the data", trailing, 1u << 26, 20000},
      {"corrupt data", corrupt, 1u << 26, 20000},
  };
  for (const Case& c : cases) {
    const Result r = InflateInPieces(c.block, c.maxBytes, 1024);
    EXPECT_EQ(B_ERROR, r.status) << c.what;
    EXPECT_LE(r.out.size(), c.mostProduced) << c.what;
  }
}

TEST(ZLibBlockStream, StopsWhenTheSinkFails) {
  const std::string raw = Sample(50000);
  const Result r = InflateInPieces(Block(raw), 1u << 26, 1000, 3);
  EXPECT_EQ(B_ERROR, r.status);
  EXPECT_EQ(4, r.pieces);
  // Only accepted pieces are appended, so out must be an exact prefix of raw.
  EXPECT_EQ(raw.substr(0, r.out.size()), r.out);
}

}  // namespace
}  // namespace korvel
