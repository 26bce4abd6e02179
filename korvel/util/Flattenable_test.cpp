/*
 * Exercises the shared flattening code through Blob, a minimal class whose byte form is simply its
 * vector of bytes. Copies, byte buffers and memory streams each take a Blob out and, where it
 * applies, back again, and the bytes are compared. Sizes sit on either side of a limit, such as
 * 256 and 257 for the stack area. Injected allocation failures show which paths need a heap block
 * and that a failed call leaves its target alone.
 */
#include "korvel/util/Flattenable.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvel/system/SetupSystem.h"
#include "korvel/util/ByteBuffer.h"
#include "korvel/util/MemoryBufferDataIO.h"

namespace korvel {
namespace {

// A variable-length object of a chosen type code whose byte form is its bytes.
class Blob : public Flattenable {
 public:
  Blob(uint32 code, std::vector<uint8> bytes) : code_(code), bytes_(std::move(bytes)) {}

  bool IsFixedSize() const override { return false; }
  uint32 TypeCode() const override { return code_; }
  uint32 FlattenedSize() const override { return static_cast<uint32>(bytes_.size()); }
  void Flatten(uint8* buffer) const override {
    if (!bytes_.empty()) std::memcpy(buffer, bytes_.data(), bytes_.size());
  }
  status_t Unflatten(const uint8* buffer, uint32 numBytes) override {
    // Old contents are replaced and any bytes are accepted, so a B_ERROR seen in these tests comes
    // from the code around Unflatten and not from Blob.
    bytes_.assign(buffer, buffer + numBytes);
    return B_NO_ERROR;
  }

  const std::vector<uint8>& bytes() const { return bytes_; }

 private:
  uint32 code_;
  std::vector<uint8> bytes_;
};

// The bytes run 1, 8, 15 and so on, wrapping at 256. As 7 is odd, no value repeats within 256
// bytes, so shifted or lost bytes show up in a comparison.
std::vector<uint8> Pattern(size_t n) {
  std::vector<uint8> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8>(i * 7 + 1);
  return v;
}

// Out-of-memory paths log, which needs the set-up object; injected failures end with the test.
class FlattenableCopy : public ::testing::Test {
 protected:
  // The failure count outlives a single test, so an assertion that returns early must not leave it
  // set for the next one.
  void TearDown() override { SetFailingAllocations(0); }
  CompleteSetupSystem setup_;
};
using FlattenableStream = FlattenableCopy;

TEST(Flattenable, DefaultAllowsItsOwnCodeAndRawDataOnly) {
  const Blob point(FourCC("BPNT"), {});
  EXPECT_TRUE(point.AllowsTypeCode(FourCC("BPNT")));
  EXPECT_TRUE(point.AllowsTypeCode(FourCC("RAWT")));
  // The code holds its first character in the highest byte: R is 0x52, A 0x41, W 0x57 and T 0x54.
  EXPECT_TRUE(point.AllowsTypeCode(0x52415754));
  EXPECT_FALSE(point.AllowsTypeCode(FourCC("LONG")));
}

TEST(Flattenable, CopyFromRefusedTypeCodeFailsAndChangesNothing) {
  Blob target(FourCC("BPNT"), {1, 2, 3});
  const Blob source(FourCC("LONG"), {9, 9, 9, 9});
  EXPECT_EQ(B_ERROR, target.CopyFromFlattenable(source));
  EXPECT_EQ((std::vector<uint8>{1, 2, 3}), target.bytes());
}

TEST(Flattenable, CopyFromRawDataTakesItsBytes) {
  Blob target(FourCC("BPNT"), {});
  const Blob source(FourCC("RAWT"), Pattern(8));
  EXPECT_EQ(B_NO_ERROR, target.CopyFromFlattenable(source));
  EXPECT_EQ(Pattern(8), target.bytes());
}

// Making every allocation fail shows whether a copy needed a heap block at all.
TEST_F(FlattenableCopy, CopyOf256BytesNeedsNoHeapBlock) {
  Blob target(FourCC("BPNT"), {});
  const Blob source(FourCC("BPNT"), Pattern(256));
  SetFailingAllocations(1000);
  EXPECT_EQ(B_NO_ERROR, target.CopyFromFlattenable(source));
  SetFailingAllocations(0);
  EXPECT_EQ(Pattern(256), target.bytes());
}

TEST_F(FlattenableCopy, CopyOf257BytesNeedsAHeapBlockAndFailsUnchangedWithoutOne) {
  Blob target(FourCC("BPNT"), {4, 5});
  const Blob source(FourCC("BPNT"), Pattern(257));
  // Just one failure is injected, so the same copy succeeds when it is repeated below.
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, target.CopyFromFlattenable(source));
  EXPECT_EQ((std::vector<uint8>{4, 5}), target.bytes());

  EXPECT_EQ(B_NO_ERROR, target.CopyFromFlattenable(source));
  EXPECT_EQ(Pattern(257), target.bytes());
}

TEST(Flattenable, CopyOfEmptySourceGivesEmptyCopy) {
  Blob target(FourCC("BPNT"), {1});
  const Blob source(FourCC("BPNT"), {});
  EXPECT_EQ(B_NO_ERROR, target.CopyFromFlattenable(source));
  EXPECT_TRUE(target.bytes().empty());
}

TEST_F(FlattenableStream, FlattensIntoAByteBufferReplacingItsContents) {
  const Blob source(FourCC("BPNT"), Pattern(20));
  ByteBuffer target;
  // The target starts with 50 bytes, more than needed, so the size of 20 afterwards proves that it
  // was cut to fit and not just overwritten at the front.
  ASSERT_EQ(B_NO_ERROR, target.SetBuffer(50, nullptr));
  EXPECT_EQ(B_NO_ERROR, source.FlattenToByteBuffer(target));
  ASSERT_EQ(20u, target.GetSize());
  EXPECT_EQ(0, std::memcmp(Pattern(20).data(), target.GetData(), 20));

  ByteBuffer small;
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, source.FlattenToByteBuffer(small));
  EXPECT_EQ(0u, small.GetSize());
}

TEST_F(FlattenableStream, FlattensIntoAPooledByteBufferAndBack) {
  const Blob source(FourCC("BPNT"), Pattern(12));
  ByteBufferRef ref = source.FlattenToByteBuffer();
  ASSERT_TRUE(ref.IsValid());
  EXPECT_EQ(&GetByteBufferPool(), ref->GetManager());
  Blob back(FourCC("BPNT"), {});
  EXPECT_EQ(B_NO_ERROR, back.UnflattenFromByteBuffer(*ref));
  EXPECT_EQ(Pattern(12), back.bytes());

  const Blob empty(FourCC("BPNT"), {});
  ByteBufferRef none = empty.FlattenToByteBuffer();
  // An empty object still yields a valid reference to an empty buffer, because a null reference is
  // kept for a buffer that could not be obtained.
  ASSERT_TRUE(none.IsValid());
  EXPECT_EQ(0u, none->GetSize());
}

TEST_F(FlattenableStream, SizeHeaderPrecedesTheBytesAndReadsBack) {
  const Blob source(FourCC("BPNT"), Pattern(300));
  uint8 area[400];
  MemoryBufferDataIO out(nullptr, 0, area, sizeof(area));
  // With 7 bytes at a time the 304 bytes cannot go out in one write, so WriteFully has to continue
  // after each partial one. The limit of 5 below does the same for ReadFully.
  out.SetWriteChunkLimit(7);
  ASSERT_EQ(B_NO_ERROR, source.FlattenToDataIO(out, true));
  EXPECT_EQ(304, out.GetPosition());
  EXPECT_EQ(300u, ReadLE32(area));
  EXPECT_EQ(0, std::memcmp(Pattern(300).data(), area + 4, 300));

  MemoryBufferDataIO in(area, 304, nullptr, 0);
  in.SetReadChunkLimit(5);
  Blob back(FourCC("BPNT"), {});
  EXPECT_EQ(B_NO_ERROR, back.UnflattenFromDataIO(in, -1, 1000));
  EXPECT_EQ(Pattern(300), back.bytes());
}

TEST_F(FlattenableStream, WithoutHeaderOnlyTheBytesAreWrittenAndReadBySize) {
  const Blob source(FourCC("BPNT"), Pattern(10));
  uint8 area[16];
  MemoryBufferDataIO out(nullptr, 0, area, sizeof(area));
  ASSERT_EQ(B_NO_ERROR, source.FlattenToDataIO(out, false));
  EXPECT_EQ(10, out.GetPosition());

  MemoryBufferDataIO in(area, 10, nullptr, 0);
  Blob back(FourCC("BPNT"), {});
  EXPECT_EQ(B_NO_ERROR, back.UnflattenFromDataIO(in, 10));
  EXPECT_EQ(Pattern(10), back.bytes());
}

TEST_F(FlattenableStream, WriteThatDoesNotFitFails) {
  const Blob source(FourCC("BPNT"), Pattern(10));
  // Header and body need 14 bytes, one more than there is room for.
  uint8 area[13];
  MemoryBufferDataIO out(nullptr, 0, area, sizeof(area));
  EXPECT_EQ(B_ERROR, source.FlattenToDataIO(out, true));
}

TEST_F(FlattenableStream, HeaderAboveTheMaximumIsRefusedBeforeTheBody) {
  uint8 area[4 + 64];
  WriteLE32(area, 64);
  std::memcpy(area + 4, Pattern(64).data(), 64);

  MemoryBufferDataIO tooBig(area, sizeof(area), nullptr, 0);
  Blob back(FourCC("BPNT"), {1});
  EXPECT_EQ(B_ERROR, back.UnflattenFromDataIO(tooBig, -1, 63));
  // Position 4 means that the header was consumed and no body byte was touched.
  EXPECT_EQ(4, tooBig.GetPosition());
  EXPECT_EQ((std::vector<uint8>{1}), back.bytes());

  MemoryBufferDataIO exact(area, sizeof(area), nullptr, 0);
  // The limit is inclusive: a body of 64 passes a maximum of 64, whereas 63 refused it above.
  EXPECT_EQ(B_NO_ERROR, back.UnflattenFromDataIO(exact, -1, 64));
  EXPECT_EQ(Pattern(64), back.bytes());
}

TEST_F(FlattenableStream, ShortStreamsFailAndLeaveTheObjectUnchanged) {
  struct Case {
    uint32 available;  // bytes of a stream whose header announces 100
    int32 readSize;
  };
  // In order: no header at all, a header cut after 3 bytes, a header without a body, a body with
  // 99 of its 100 bytes, and a headerless read of 51 bytes from 50.
  const Case cases[] = {{0, -1}, {3, -1}, {4, -1}, {103, -1}, {50, 51}};
  uint8 area[104];
  WriteLE32(area, 100);
  for (const Case& c : cases) {
    MemoryBufferDataIO in(area, static_cast<int32>(c.available), nullptr, 0);
    Blob back(FourCC("BPNT"), {7});
    EXPECT_EQ(B_ERROR, back.UnflattenFromDataIO(in, c.readSize)) << c.available;
    EXPECT_EQ((std::vector<uint8>{7}), back.bytes());
  }
}

TEST_F(FlattenableStream, LyingHeaderWithinTheDefaultMaximumFailsAtTheEndOfTheData) {
  uint8 area[4 + 10];
  // 60 MiB is below the default limit of 64 MiB, so the size is accepted and the failure comes
  // from the first step, which wants 64 KiB and gets 10 bytes.
  WriteLE32(area, 60u * 1024 * 1024);
  MemoryBufferDataIO in(area, sizeof(area), nullptr, 0);
  Blob back(FourCC("BPNT"), {});
  EXPECT_EQ(B_ERROR, back.UnflattenFromDataIO(in, -1));

  // One byte above the default limit is refused from the header alone, hence the position of 4.
  WriteLE32(area, KORVEL_DEFAULT_MAX_UNFLATTEN_SIZE + 1);
  MemoryBufferDataIO over(area, sizeof(area), nullptr, 0);
  EXPECT_EQ(B_ERROR, back.UnflattenFromDataIO(over, -1));
  EXPECT_EQ(4, over.GetPosition());
}

TEST_F(FlattenableStream, LargeBodyArrivesWholeAcrossGrowthSteps) {
  // At 204803 bytes the body takes three reads, the last of them after the block has grown past
  // 128 KiB.
  const uint32 n = 200 * 1024 + 3;
  std::vector<uint8> area(4 + n);
  WriteLE32(area.data(), n);
  // Mixing in the higher bits makes neighbouring 256-byte blocks differ, which the low byte alone
  // would not.
  for (uint32 i = 0; i < n; i++) area[4 + i] = static_cast<uint8>(i ^ (i >> 8));
  MemoryBufferDataIO in(area.data(), static_cast<int32>(area.size()), nullptr, 0);
  Blob back(FourCC("BPNT"), {});
  ASSERT_EQ(B_NO_ERROR, back.UnflattenFromDataIO(in, -1));
  EXPECT_EQ(std::vector<uint8>(area.begin() + 4, area.end()), back.bytes());
}

TEST_F(FlattenableStream, ScratchAllocationFailureIsReported) {
  // 253 bytes would fit the 256-byte stack area, but the 4-byte header makes 257, so a heap block
  // is needed.
  const Blob source(FourCC("BPNT"), Pattern(253));
  uint8 area[300];
  MemoryBufferDataIO out(nullptr, 0, area, sizeof(area));
  SetFailingAllocations(1);
  EXPECT_EQ(B_ERROR, source.FlattenToDataIO(out, true));
  // The block is reserved before anything is written, so a failure leaves no stray header in the
  // stream and the call can be repeated.
  EXPECT_EQ(0, out.GetPosition());
  SetFailingAllocations(0);
  EXPECT_EQ(B_NO_ERROR, source.FlattenToDataIO(out, true));
}

}  // namespace
}  // namespace korvel
