/*
 * Compresses short texts with ZLibCodec and inflates the blocks again, on the same codec or on
 * others, to pin down the block format and the state each stream carries. Continuing blocks depend
 * on what the codec handled before, so the order of Deflate and Inflate calls is part of what is
 * tested. Where a test needs a clean inflate stream it makes a temporary codec. Further tests
 * alter headers or data and expect a null reference, and the last one sends a large input through
 * at several levels.
 */
#include "korvel/zlib/ZLibCodec.h"

#include <gtest/gtest.h>

#include <string>

#include "korvel/system/TestSetup.h"

namespace korvel {
namespace {

// In calls such as Deflate(*Bytes(raw)(), true) the second pair of parentheses gets the buffer
// pointer from the reference. The temporary reference lives to the end of the full expression, so
// the buffer outlasts the call.
ByteBufferRef Bytes(const std::string& s) {
  return GetByteBufferFromPool(static_cast<uint32>(s.size()),
                               reinterpret_cast<const uint8*>(s.data()));
}

std::string Text(const ByteBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

std::string Repeated(const char* piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; i++) s += piece;
  return s;
}

// A zlib stream header: compression method 8 and a check value that makes the pair a multiple
// of 31.
bool StartsWithZlibHeader(const ByteBuffer& block) {
  const uint8* p = block.GetData() + ZLIB_CODEC_BLOCK_HEADER_SIZE;
  // The size is tested first, so p[0] and p[1] are read only when 8 header bytes and 2 data bytes
  // exist. For example 0x78 0x9C passes: the low nibble is 8 and 0x789C = 30876 = 31 * 996.
  return block.GetSize() >= 10 && (p[0] & 0x0F) == 8 && ((p[0] << 8) | p[1]) % 31 == 0;
}

TEST(ZLibCodec, LevelsAreClampedIntoZeroToNine) {
  EXPECT_EQ(0, ZLibCodec(-3).GetCompressionLevel());
  EXPECT_EQ(9, ZLibCodec(12).GetCompressionLevel());
  EXPECT_EQ(4, ZLibCodec(4).GetCompressionLevel());

  const std::string raw = Repeated("mute group 4 ", 200);
  // zlib accepts neither -3 nor 12 as a level, so both codecs can deflate only if the clamped
  // value is what reaches deflateInit.
  ZLibCodec stored(-3), best(12);
  ByteBufferRef s = stored.Deflate(*Bytes(raw)(), true);
  ByteBufferRef b = best.Deflate(*Bytes(raw)(), true);
  ASSERT_TRUE(s.IsValid());
  ASSERT_TRUE(b.IsValid());
  EXPECT_GT(s()->GetSize(), raw.size());  // level 0 stores
  EXPECT_LT(b()->GetSize(), raw.size() / 10);
}

TEST(ZLibCodec, BlockHeaderCarriesMagicAndSize) {
  ZLibCodec codec(6);
  const std::string raw = Repeated("scene ", 50);
  ByteBufferRef alone = codec.Deflate(*Bytes(raw)(), true);
  ByteBufferRef cont = codec.Deflate(*Bytes(raw)(), false);
  ASSERT_TRUE(alone.IsValid());
  ASSERT_TRUE(cont.IsValid());
  // The magic is stored little-endian, so 0x7A6C6963 appears as 63 69 6C 7A.
  EXPECT_EQ("\x63\x69\x6C\x7A", Text(*alone()).substr(0, 4));
  EXPECT_EQ("\x62\x69\x6C\x7A", Text(*cont()).substr(0, 4));
  EXPECT_EQ(raw.size(), ReadLE32(alone()->GetData() + 4));
  bool independent = false;
  EXPECT_EQ(static_cast<int32>(raw.size()), codec.GetInflatedSize(*alone(), &independent));
  EXPECT_TRUE(independent);
  // Reading the size needs the header alone, so it works for a continuing block without inflating
  // anything. The flag is still true from the call above, so the false expected next must have
  // been written by this one.
  EXPECT_EQ(static_cast<int32>(raw.size()), codec.GetInflatedSize(*cont(), &independent));
  EXPECT_FALSE(independent);
  EXPECT_EQ(alone()->GetSize(), alone()->GetCapacity());  // shrunk to fit
}

TEST(ZLibCodec, FirstAndStandaloneBlocksStartAFreshStream) {
  ZLibCodec codec(5);
  const std::string raw = Repeated("bus 12 ", 40);
  ByteBufferRef first = codec.Deflate(*Bytes(raw)(), false);
  ByteBufferRef second = codec.Deflate(*Bytes(raw)(), false);
  ByteBufferRef alone = codec.Deflate(*Bytes(raw)(), true);
  ASSERT_TRUE(first.IsValid() && second.IsValid() && alone.IsValid());
  EXPECT_TRUE(StartsWithZlibHeader(*first()));
  EXPECT_TRUE(StartsWithZlibHeader(*alone()));

  // Each of these inflates on a fresh codec; the second continuing block does not.
  EXPECT_EQ(raw, Text(*ZLibCodec(5).Inflate(*first())()));
  EXPECT_EQ(raw, Text(*ZLibCodec(5).Inflate(*alone())()));
  // The second block has no zlib stream header, which a fresh inflater expects first.
  EXPECT_FALSE(ZLibCodec(5).Inflate(*second()).IsValid());
}

TEST(ZLibCodec, ContinuingBlocksInflateInOrderOnAnotherCodec) {
  ZLibCodec sender(3), receiver(3);
  const std::string a = Repeated("fader 1 -10 dB ", 30), b = Repeated("fader 1 -12 dB ", 30);
  ByteBufferRef ba = sender.Deflate(*Bytes(a)(), false);
  ByteBufferRef bb = sender.Deflate(*Bytes(b)(), false);
  ASSERT_TRUE(ba.IsValid() && bb.IsValid());
  EXPECT_LT(bb()->GetSize(), ba()->GetSize());  // the second compresses against the first

  // The blocks must be inflated in the order they were made, since the second refers back to data
  // of the first.
  ByteBufferRef ra = receiver.Inflate(*ba());
  ByteBufferRef rb = receiver.Inflate(*bb());
  ASSERT_TRUE(ra.IsValid() && rb.IsValid());
  EXPECT_EQ(a, Text(*ra()));
  EXPECT_EQ(b, Text(*rb()));
}

TEST(ZLibCodec, StandaloneBlockResetsAStreamThatFailed) {
  ZLibCodec sender(6), receiver(6);
  const std::string raw = Repeated("cue 7 go ", 30);
  (void)sender.Deflate(*Bytes(raw)(), false);
  // The block before this one was dropped, so the receiver is handed the middle of a stream it
  // never saw begin. That failure leaves its inflater in an error state, which only the reset for
  // a standalone block clears.
  ByteBufferRef orphan = sender.Deflate(*Bytes(raw)(), false);
  EXPECT_FALSE(receiver.Inflate(*orphan()).IsValid());
  ByteBufferRef alone = sender.Deflate(*Bytes(raw)(), true);
  ByteBufferRef back = receiver.Inflate(*alone());
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(raw, Text(*back()));
}

TEST(ZLibCodec, EmptyInputMakesABlockThatKeepsTheStreamInStep) {
  ZLibCodec sender(6), receiver(6);
  ByteBuffer empty;
  // Deflate refuses a buffer whose data pointer is null, so the buffer is given one byte of
  // storage before its size is set back to 0.
  ASSERT_EQ(B_NO_ERROR, empty.SetNumBytes(1, false));
  ASSERT_EQ(B_NO_ERROR, empty.SetNumBytes(0, false));  // a block, but no bytes
  ByteBufferRef e = sender.Deflate(empty, false);
  ASSERT_TRUE(e.IsValid());
  const std::string raw = Repeated("x", 100);
  // The empty block already carried the stream header, so this one inflates only on a receiver
  // that has taken the empty block first.
  ByteBufferRef next = sender.Deflate(*Bytes(raw)(), false);
  ByteBufferRef re = receiver.Inflate(*e());
  ASSERT_TRUE(re.IsValid());
  EXPECT_EQ(0u, re()->GetSize());
  ByteBufferRef rn = receiver.Inflate(*next());
  ASSERT_TRUE(rn.IsValid());
  EXPECT_EQ(raw, Text(*rn()));
}

TEST(ZLibCodec, BuffersThatAreNoBlockAreRefused) {
  ZLibCodec codec(6);
  ByteBufferRef good = codec.Deflate(*Bytes(Repeated("ab", 100))(), true);
  ASSERT_TRUE(good.IsValid());
  std::string otherMagic = Text(*good());
  otherMagic[0] = 'X';
  std::string hugeSize = Text(*good());
  WriteLE32(reinterpret_cast<uint8*>(&hugeSize[4]), 0x80000000);
  // These are one byte short of the 8-byte header, a wrong magic, and 0x80000000, the smallest
  // stated size that is refused.
  const std::string cases[] = {Text(*good()).substr(0, 7), otherMagic, hugeSize};
  for (const std::string& c : cases) {
    EXPECT_EQ(-1, codec.GetInflatedSize(*Bytes(c)(), nullptr));
    EXPECT_FALSE(codec.Inflate(*Bytes(c)()).IsValid());
  }
  EXPECT_EQ(-1, codec.GetInflatedSize(ByteBuffer(), nullptr));
  EXPECT_FALSE(codec.Deflate(ByteBuffer(), true).IsValid());
}

TEST(ZLibCodec, BlockThatLiesAboutItsSizeIsRefused) {
  ZLibCodec codec(6);
  const std::string raw = Repeated("ab", 100);
  ByteBufferRef good = codec.Deflate(*Bytes(raw)(), true);
  ASSERT_TRUE(good.IsValid());
  // The data hold 200 bytes. For 199 the output buffer has one spare byte, so all 200 come out and
  // do not match; for 201 only 200 come out. 0x7FFFFFFF passes the header check but not the ratio
  // check: Deflate's buffer leaves at most 215 data bytes here, and 216 * 1032 = 222912, so no
  // output buffer is requested.
  const uint32 lies[] = {199, 201, 0x7FFFFFFF};
  for (uint32 lie : lies) {
    std::string bad = Text(*good());
    WriteLE32(reinterpret_cast<uint8*>(&bad[4]), lie);
    EXPECT_FALSE(ZLibCodec(6).Inflate(*Bytes(bad)()).IsValid()) << lie;
  }
  std::string corrupt = Text(*good());
  // Starting at 10 skips the block header and the two bytes of the zlib header, so the damage lies
  // in the deflate data itself.
  for (size_t i = 10; i < corrupt.size(); i++) corrupt[i] ^= 0x33;
  EXPECT_FALSE(ZLibCodec(6).Inflate(*Bytes(corrupt)()).IsValid());
}

TEST(ZLibCodec, LargeIncompressibleInputRoundTrips) {
  std::string raw(1 << 20, '\0');
  uint32 x = 99;
  for (char& c : raw) {
    // A generator with a fixed seed, of which only the top byte is used because the low bits
    // repeat in short cycles. Such bytes hardly compress, so the block comes out about as large as
    // the input and tests the room Deflate reserves: 1059082 bytes for 1048576.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  for (int level : {0, 1, 9}) {
    ZLibCodec a(level), b(level);
    ByteBufferRef block = a.Deflate(*Bytes(raw)(), false);
    ASSERT_TRUE(block.IsValid()) << level;
    ByteBufferRef back = b.Inflate(*block());
    ASSERT_TRUE(back.IsValid()) << level;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of a megabyte each.
    EXPECT_TRUE(Text(*back()) == raw) << level;
  }
}

}  // namespace
}  // namespace korvel
